/*
 * Turns the events recorded by the simulation into string lists that a test can compare with
 * literals. The functions differ in what they pick: calls by name, arguments of one call, error
 * texts, log texts, or signals and calls merged into one timeline. None of them calls
 * sim::clearEvents(), so a list reaches back to the last clearing done elsewhere.
 */
#include "trace.h"

#include <QJsonDocument>
#include <QMap>

#include "sim.h"

namespace tst {

// An empty filter lets every call through. Repeated calls are listed each time, in the order of
// the events.
QStringList callNames(const QStringList& only)
{
    QStringList names;
    for (const sim::Event& event : sim::events()) {
        if (event.kind != QLatin1String("call"))
            continue;
        const QString api = event.fields.value(QStringLiteral("api")).toString();
        if (only.isEmpty() || only.contains(api))
            names << api;
    }
    return names;
}

// One entry per call of this api, holding all its arguments as they were recorded; unlike
// timeline(), a leading device id is kept.
QStringList callArgs(const QString& api)
{
    QStringList args;
    for (const QJsonArray& array : sim::calls(api))
        args << json(array);
    return args;
}

QStringList errorTexts()
{
    QStringList texts;
    for (const QString& text : sim::errors())
        texts << text;
    return texts;
}

QStringList glogTexts()
{
    QStringList texts;
    for (const sim::Event& event : sim::events())
        if (event.kind == QLatin1String("glog"))
            texts << event.fields.value(QStringLiteral("text")).toString();
    return texts;
}

// The compact form has no spaces or line breaks, so an expected text must be written as
// ["phone",1].
QString json(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QStringList timeline()
{
    static const QMap<QString, QString> names = {
        {QStringLiteral("ov_dev_carplay_change_resource_mode"), QStringLiteral("res")},
        {QStringLiteral("ov_dev_carplay_change_app_mode"), QStringLiteral("app")},
        {QStringLiteral("ov_dev_carplay_request_ui"), QStringLiteral("ui")},
        {QStringLiteral("ov_dev_carplay_send_signal_touch"), QStringLiteral("touch")},
        {QStringLiteral("ov_dev_carplay_request_siri_button_down"), QStringLiteral("siri_down")},
        {QStringLiteral("ov_dev_carplay_request_siri_button_up"), QStringLiteral("siri_up")},
        {QStringLiteral("ov_dev_carplay_set_night_mode"), QStringLiteral("night")},
        {QStringLiteral("ov_dev_carplay_send_media_button"), QStringLiteral("media")},
        {QStringLiteral("ov_dev_carplay_send_phone_button"), QStringLiteral("phonekey")},
        {QStringLiteral("app_source_action_result"), QStringLiteral("ack")},
        {QStringLiteral("system"), QStringLiteral("system")},
    };
    QStringList out;
    for (const sim::Event& e : sim::events()) {
        if (e.kind == QLatin1String("signal")) {
            // Signals appear under their full entry text and are not filtered here; what the
            // SignalLog followed decides which ones exist.
            out << e.fields.value(QStringLiteral("name")).toString();
            continue;
        }
        if (e.kind != QLatin1String("call"))
            continue;
        const QString name = names.value(e.fields.value(QStringLiteral("api")).toString());
        // An api that is not in the table gives an empty name and is left out, so a new call has
        // to be added there to show up.
        if (name.isEmpty())
            continue;
        QJsonArray args = e.fields.value(QStringLiteral("args")).toArray();
        // Only a first argument is dropped: ["phone",1,2] becomes [1,2], while a later "phone"
        // stays.
        if (!args.isEmpty() && (args.first() == QJsonValue(QStringLiteral("phone")) ||
                                args.first() == QJsonValue(QStringLiteral("src"))))
            args.removeFirst();
        // A record alone shows as its bytes: res[0,3,2,0,3].
        const QJsonArray shown = args.size() == 1 && args.first().isArray() ? args.first().toArray() : args;
        // A call without remaining arguments shows as its name and []. Because a lone array is
        // unwrapped, [[1,2]] and [1,2] look the same here; callArgs() tells them apart.
        out << name + json(shown);
    }
    return out;
}

} // namespace tst
