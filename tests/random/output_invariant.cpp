/*
 * Walks a run's trace in order and returns a description of the first call whose arguments break a
 * rule, or an empty text when none does. Only four calls are judged, each by a rule function from
 * the plug-in's headers; other calls and other kinds of event pass unread. It keeps no state
 * between runs.
 */
#include "output_invariant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "commands/middleware_values.h"
#include "location/nmea/output_rule.h"

namespace tst::rnd {

namespace {

// The value that follows `name` in a property call's name-value list.
std::optional<int> property(const QJsonArray& args, const char* name)
{
    // Starts behind the first argument and moves one place at a time, so the first match wins. A
    // name in the last place has no value and counts as absent.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i).toString() == QLatin1String(name))
            return args.at(i + 1).toInt();
    }
    return std::nullopt;
}

// The trace holds texts decoded from UTF-8; bytes that were not whole
// characters read as U+FFFD.
bool wholeText(const QString& text, int maxBytes)
{
    return !text.contains(QChar(0xfffd)) && cp::middlewareTextFits(text.toUtf8(), maxBytes);
}

} // namespace

QString outputFault(const QList<QJsonObject>& traceLines)
{
    int n = 0;
    for (const QJsonObject& e : traceLines) {
        // Counted before the kind is looked at, so the number reported is the line's place in the
        // whole trace.
        ++n;
        if (e.value("kind").toString() != QLatin1String("call"))
            continue;
        const QString api = e.value("api").toString();
        const QJsonArray args = e.value("args").toArray();
        const QString where = QStringLiteral("trace line %1: %2%3: ")
                                  .arg(n)
                                  .arg(api, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
        if (api == QLatin1String("ov_dev_write_location_data")) {
            const QString fault = sentence_fault(args.at(1).toString());
            if (!fault.isEmpty())
                return where + fault;
        } else if (api == QLatin1String("ov_dev_carplay_request_ui")) {
            if (!wholeText(args.at(1).toString(), cp::kMaxUiRequestBytes))
                return where + QStringLiteral("not a text of whole characters without control characters");
        } else if (api == QLatin1String("ov_misc_set_bluetoothids")) {
            if (!cp::bluetoothIdsFit(args.at(0).toString().toLatin1()))
                return where + QStringLiteral("not a Bluetooth address");
        } else if (api == QLatin1String("ov_object_set_properties")) {
            // Each side is judged alone, and one that the call does not set passes.
            const std::optional<int> w = property(args, "window_width"), h = property(args, "window_height");
            if ((w && !cp::videoSideFits(*w)) || (h && !cp::videoSideFits(*h)))
                return where + QStringLiteral("a window size no window can have");
        }
    }
    return QString();
}

} // namespace tst::rnd
