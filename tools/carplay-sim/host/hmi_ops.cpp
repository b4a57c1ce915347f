/*
 * Runs one operation of the control object by name with JSON arguments and hands its result back
 * as JSON. A name is looked up first among the meta-object's own methods and invoked through Qt's
 * reflection; failing that, it goes to a static table of member-function pointers. Both routes
 * convert with the same argument() and result(). The scenario check is given the same two sources,
 * so an entry added to the table is both described and callable.
 */
#include "hmi_ops.h"

#include "host.h"

#include "CarplayCtrl.h"

#include <QMetaMethod>
#include <QVariant>

#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace cpsim::hmi {
namespace {

// Declared without a body: a table operation taking anything but int, bool or QString fails to
// link instead of being converted silently.
template <class T>
T argument(const QJsonValue& v);
// A missing, non-numeric or fractional value gives 0.
template <>
int argument<int>(const QJsonValue& v)
{
    return v.toInt();
}
template <>
bool argument<bool>(const QJsonValue& v)
{
    return v.toBool();
}
template <>
QString argument<QString>(const QJsonValue& v)
{
    return v.isNull() ? QString() : v.toString();
}

QJsonValue result(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
        return v.toInt();
    case QMetaType::QString:
        // An operation's empty QString may be a null one; either is "", as a qml step traces it.
        return QJsonValue(v.toString().isNull() ? QStringLiteral("") : v.toString());
    default:
        return QJsonValue::fromVariant(v);
    }
}

struct Plain
{
    // The parameters' meta-type ids in order, with const and reference stripped.
    std::vector<int> types;
    int returns; // QMetaType::Void: none
    std::function<std::optional<QJsonValue>(CCarplayCtrl*, const QJsonArray&)> call;
};

template <class R, class... A, size_t... I>
std::optional<QJsonValue> apply(CCarplayCtrl* c, R (CCarplayCtrl::*f)(A...), const QJsonArray& args,
                                std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        (c->*f)(argument<std::decay_t<A>>(args.at(int(I)))...);
        return std::nullopt;
    } else {
        return result(QVariant::fromValue((c->*f)(argument<std::decay_t<A>>(args.at(int(I)))...)));
    }
}

// R and A are deduced from the member pointer, so the described types cannot drift from the real
// signature. A const member function does not match this pointer type.
template <class R, class... A>
Plain plain(R (CCarplayCtrl::*f)(A...))
{
    int returns = QMetaType::Void;
    if constexpr (!std::is_void_v<R>)
        returns = qMetaTypeId<R>();
    return Plain{{qMetaTypeId<std::decay_t<A>>()...}, returns, [f](CCarplayCtrl* c, const QJsonArray& args) {
                     return apply(c, f, args, std::index_sequence_for<A...>());
                 }};
}

// The public operations outside the meta-object (the feed loop itself,
// carplay_ctrl_gps_socket, is left out: it never returns).
const std::map<QString, Plain>& plainOperations()
{
// One token gives both the key and the pointer, so a name cannot lead to another operation.
#define OP(name) {QStringLiteral(#name), plain(&CCarplayCtrl::name)}
    static const std::map<QString, Plain> table = {
        OP(doAction),
        OP(setcarplayconnectstatus),
        OP(carplay_registerCallBack),
        OP(set_bt_addressinfo),
        OP(cp_Ctrl_vrRequestSiri),
        OP(cp_Ctrl_set_night_mode),
        OP(cp_Ctrl_navi_start),
        OP(cp_Ctrl_navi_screen_close),
        OP(cp_Ctrl_navi_guidance_start),
        OP(cp_Ctrl_navi_guidance_stop),
        OP(cp_Ctrl_hardkeyRqMusic),
        OP(cp_Ctrl_hardkeyRqPhone),
        OP(get_cp_Ctrl_source_status),
        OP(get_Ctrl_carplay_phonestatus),
        OP(set_Ctrl_cp_req_carplaysrc),
        OP(carplay_Ctrl_screen_borrow_status),
        OP(cp_Ctrl_get_btcall_status),
        OP(carplay_ctrl_request_kt58_home),
        OP(cp_Ctrl_set_carplay_last_screen),
        OP(get_Ctrl_carplay_width),
        OP(get_Ctrl_carplay_height),
        OP(cp_Ctrl_music_status),
        OP(set_Ctrl_cp_music),
        OP(get_Ctrl_cp_music),
        OP(cp_Ctrl_get_gear_data),
        OP(carplay_Ctrl_stopLocation),
        OP(cp_Ctrl_write_gpsdata_to_file),
        OP(carplay_ctrl_get_speed),
        OP(ctrl_ov_restart),
        OP(ctrl_set_gps_num),
        OP(get_ctrl_gps_num),
    };
#undef OP
    return table;
}

} // namespace

std::optional<QJsonValue> call(CCarplayCtrl* control, const QString& name, const QJsonArray& args)
{
    if (const auto m = ownMethod(CCarplayCtrl::staticMetaObject, name)) {
        // Ten is the most arguments QMetaMethod::invoke takes. The generic arguments only point
        // into these values, which therefore have to outlive the call.
        QVariant values[10];
        QGenericArgument generic[10];
        for (int i = 0; i < m->parameterCount() && i < 10; ++i) {
            const int type = m->parameterType(i);
            if (type == QMetaType::Int)
                values[i] = argument<int>(args.at(i));
            else if (type == QMetaType::Bool)
                values[i] = argument<bool>(args.at(i));
            else
                values[i] = argument<QString>(args.at(i));
            generic[i] = QGenericArgument(QMetaType::typeName(type), values[i].constData());
        }
        // A direct connection runs the method on the calling thread before invoke returns.
        // Unfilled generic arguments stay empty, which ends the list for Qt.
        if (m->returnType() == QMetaType::Void) {
            m->invoke(control, Qt::DirectConnection, generic[0], generic[1], generic[2], generic[3], generic[4],
                      generic[5], generic[6], generic[7], generic[8], generic[9]);
            return std::nullopt;
        }
        // Holds a default-constructed value of the return type, which invoke overwrites in place.
        QVariant returned(m->returnType(), nullptr);
        m->invoke(control, Qt::DirectConnection, QGenericReturnArgument(m->typeName(), returned.data()), generic[0],
                  generic[1], generic[2], generic[3], generic[4], generic[5], generic[6], generic[7], generic[8],
                  generic[9]);
        return result(returned);
    }
    const auto& table = plainOperations();
    auto it = table.find(name);
    // An unknown name gives the same answer as a void operation; the caller cannot tell them
    // apart.
    if (it == table.end())
        return std::nullopt;
    return it->second.call(control, args);
}

} // namespace cpsim::hmi

void describeControlObject()
{
    cpsim::hmi::Operations operations;
    operations.meta = &CCarplayCtrl::staticMetaObject;
    // Only the signature is passed on; the callable stays in the table.
    for (const auto& [name, op] : cpsim::hmi::plainOperations())
        operations.plain.emplace(name, cpsim::hmi::PlainOperation{op.types, op.returns});
    cpsim::hmi::describe(std::move(operations));
}
