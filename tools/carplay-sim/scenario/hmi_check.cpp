/*
 * Keeps one description of the control object and judges names and JSON arguments against it.
 * describe() comes first: until then isKnown() is false for each name, while isSignal() is true. A
 * lookup tries the meta-object's own methods, then the plain map, so the meta-object wins when
 * both hold a name. Only a pointer to the meta-object is kept, so it must outlive the checks.
 * Faults come back as text, and an empty string means the arguments fit.
 */
#include "hmi_check.h"

#include <QJsonValue>
#include <QMetaObject>

#include <utility>

namespace cpsim::hmi {
namespace {

Operations& described()
{
    // Built on first use, so describe() may be called even while other static objects are being
    // set up.
    static Operations operations;
    return operations;
}

// Whether a JSON value can stand for an argument of the given type.
QString fits(int type, const QJsonValue& v, int index)
{
    const QString where = QStringLiteral("argument %1 ").arg(index + 1);
    switch (type) {
    case QMetaType::Int:
        // toInt() gives 0 for a number that is not a whole int, so 2.5 is compared with 0 and
        // refused, while 3.0 passes.
        if (v.isDouble() && v.toDouble() == double(v.toInt()))
            return QString();
        return where + QStringLiteral("must be an integer");
    case QMetaType::Bool:
        return v.isBool() ? QString() : where + QStringLiteral("must be true or false");
    case QMetaType::QString:
        return v.isString() || v.isNull() ? QString() : where + QStringLiteral("must be a string or null");
    default:
        return where + QStringLiteral("has a type no step can give");
    }
}

QString checkTypes(const std::vector<int>& types, const QJsonArray& args)
{
    // The count goes first, so args.at() below stays in range.
    if (int(types.size()) != args.size())
        return QStringLiteral("takes %1 argument(s), %2 given").arg(types.size()).arg(args.size());
    for (size_t i = 0; i < types.size(); ++i)
        if (QString wrong = fits(types[i], args.at(int(i)), int(i)); !wrong.isEmpty())
            return wrong;
    return QString();
}

std::optional<QMetaMethod> describedMethod(const QString& name)
{
    const QMetaObject* meta = described().meta;
    return meta ? ownMethod(*meta, name) : std::nullopt;
}

std::vector<int> parameterTypes(const QMetaMethod& m)
{
    std::vector<int> types;
    for (int i = 0; i < m.parameterCount(); ++i)
        types.push_back(m.parameterType(i));
    return types;
}

} // namespace

void describe(Operations operations)
{
    described() = std::move(operations);
}

std::optional<QMetaMethod> ownMethod(const QMetaObject& meta, const QString& name)
{
    // Starting at methodOffset() leaves out inherited methods such as QObject's deleteLater(). Of
    // several overloads the first one is returned, so check() judges by that one's parameters
    // alone.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() != QMetaMethod::Signal && QString::fromLatin1(m.name()) == name)
            return m;
    }
    return std::nullopt;
}

std::vector<Operation> operations()
{
    std::map<QString, Operation> all;
    auto add = [&](const QString& name, const std::vector<int>& parameters, int returns) {
        Operation op{name, {}, QString::fromLatin1(QMetaType::typeName(returns))};
        for (int type : parameters)
            op.parameters.push_back(QString::fromLatin1(QMetaType::typeName(type)));
        // emplace() keeps the entry already there, so the meta-object's methods, added first, win
        // over plain ones, as in check().
        all.emplace(name, op);
    };
    if (const QMetaObject* meta = described().meta) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                add(QString::fromLatin1(m.name()), parameterTypes(m), m.returnType());
        }
    }
    for (const auto& [name, op] : described().plain)
        add(name, op.types, op.returns);
    std::vector<Operation> list;
    for (auto& entry : all)
        list.push_back(entry.second);
    return list;
}

bool isSignal(const QString& name)
{
    const QMetaObject* meta = described().meta;
    if (!meta)
        return true;
    // Inherited signals, such as QObject's destroyed(), do not count.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal && QString::fromLatin1(meta->method(i).name()) == name)
            return true;
    return false;
}

bool isKnown(const QString& name)
{
    return describedMethod(name) || described().plain.count(name) > 0;
}

QString check(const QString& name, const QJsonArray& args)
{
    // A mismatch here is final: a plain operation of the same name is not tried.
    if (const auto m = describedMethod(name))
        return checkTypes(parameterTypes(*m), args);
    const auto& plain = described().plain;
    auto it = plain.find(name);
    if (it == plain.end())
        return QStringLiteral("the control object has no operation \"%1\"").arg(name);
    return checkTypes(it->second.types, args);
}

} // namespace cpsim::hmi
