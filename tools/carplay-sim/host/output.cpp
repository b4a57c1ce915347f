/*
 * Formats trace events as JSON Lines or readable text and writes them to the trace file and
 * stdout. An event goes to the file first, if one is open, then to stdout in the form the options
 * choose; notes and timeline-only events reach stdout alone, and only in text form. Environment
 * ties this output to the run's directories, and its prepare() has to come before the first event,
 * since that opens the file. Each write is flushed at once, so lines already written survive an
 * abrupt exit.
 */
#include "host.h"

#include <QDir>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QStringList>

#include "core/cp_log.h"

namespace {

// QJsonDocument holds only an array or object, so a scalar is wrapped and the brackets cut off
// again: 5 becomes [5], then 5. A string keeps its quotes and escapes.
QString compact(const QJsonValue& v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The array's elements without the brackets, for "name(a, b)".
QString argumentList(const QJsonValue& v)
{
    // A value that is not an array counts as an empty one: "[]" leaves an empty list. ["a",2]
    // gives "a",2.
    const QString all = compact(v.toArray());
    return all.mid(1, all.size() - 2);
}

} // namespace

void silencePluginDebug()
{
    QLoggingCategory::setFilterRules(QLatin1String(kCpDebugOffRule));
}

// A kind without a branch of its own shows all its fields as compact JSON, so a new kind still
// prints. A missing text field reads as empty.
QString textLine(const sim::Event& e)
{
    const QJsonObject& f = e.fields;
    auto s = [&](const char* key) { return f.value(QLatin1String(key)).toString(); };
    QString what;
    if (e.kind == QLatin1String("call"))
        what = s("api") + QLatin1Char('(') + argumentList(f.value(QLatin1String("args"))) + QLatin1Char(')');
    else if (e.kind == QLatin1String("hmi"))
        what = s("call") + QLatin1Char('(') + argumentList(f.value(QLatin1String("args"))) + QLatin1Char(')');
    else if (e.kind == QLatin1String("qml"))
        what = s("signal") + QLatin1Char('(') + argumentList(f.value(QLatin1String("args"))) + QLatin1Char(')');
    else if (e.kind == QLatin1String("error") || e.kind == QLatin1String("stdout") || e.kind == QLatin1String("glog"))
        what = s("text").trimmed(); // a GLib message may end in its own line break
    else if (e.kind == QLatin1String("host"))
        what = QStringLiteral("status ") + compact(f.value(QLatin1String("status")));
    else if (e.kind == QLatin1String("return"))
        what = s("call") + QStringLiteral(" -> ") + compact(f.value(QLatin1String("value")));
    else if (e.kind == QLatin1String("qml_error"))
        what = s("call") + QStringLiteral(": ") + s("text");
    else if (e.kind == QLatin1String("dropped"))
        what = s("signal") + QStringLiteral(" on ") + s("dev") + QStringLiteral(" (not connected)");
    else if (e.kind == QLatin1String("files")) {
        // Names and sizes here; the JSON Lines trace has the contents.
        const QJsonObject files = f.value(QLatin1String("files")).toObject();
        QStringList names;
        // The size is counted in UTF-8, not in characters: "é" is 2 bytes.
        for (auto it = files.begin(); it != files.end(); ++it)
            names << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value().toString().toUtf8().size());
        what = names.isEmpty() ? QStringLiteral("no configuration files") : names.join(QStringLiteral(", "));
    } else if (e.kind == QLatin1String("run"))
        what = QStringLiteral("started ")
            + QDateTime::fromMSecsSinceEpoch(qint64(f.value(QLatin1String("utc")).toDouble()), Qt::UTC)
                  .toString(Qt::ISODateWithMs);
    else
        what = compact(f);
    // Time, thread and kind are padded to columns; a longer value pushes the rest along and is not
    // cut. The payload goes in last, so a "%1" inside it stays as it is.
    return QStringLiteral("%1  %2 %3 %4")
        .arg(e.t, 9, 'f', 1)
        .arg(e.thread, -10)
        .arg(e.kind, -8)
        .arg(what);
}

Output::Output(const Options& options, bool stdout) : m_options(options), m_stdout(stdout) {}

Output::~Output()
{
    if (m_file)
        std::fclose(m_file);
}

bool Output::open(QString& error)
{
    // With "-" no file is opened; event() then picks JSON for stdout.
    if (m_options.traceFile.isEmpty() || m_options.traceFile == QLatin1String("-"))
        return true;
    // Mode "w" empties an existing trace file.
    m_file = std::fopen(m_options.traceFile.toLocal8Bit().constData(), "w");
    if (!m_file)
        error = QStringLiteral("carplay-sim: --trace: cannot write \"%1\"").arg(m_options.traceFile);
    return m_file != nullptr;
}

void Output::event(const sim::Event& e)
{
    const QByteArray json = sim::toJsonLine(e) + '\n';
    if (m_file) {
        std::fwrite(json.constData(), 1, size_t(json.size()), m_file);
        std::fflush(m_file);
    }
    if (!m_stdout)
        return;
    const QByteArray line = m_options.traceFile == QLatin1String("-") || m_options.jsonl
        ? json
        : textLine(e).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void Output::note(const QString& text)
{
    // The eleven spaces match the time column and its gap, 9 + 2, so a note starts under the
    // thread names.
    timelineOnly(QStringLiteral("           -- %1").arg(text));
}

void Output::timelineOnly(const sim::Event& e)
{
    timelineOnly(textLine(e));
}

void Output::timelineOnly(const QString& text)
{
    // A JSON stream on stdout has to hold trace events alone, so extra lines are dropped there.
    if (!m_stdout || m_options.traceFile == QLatin1String("-") || m_options.jsonl)
        return;
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

Environment::Environment(const Options& o, bool stdout) : options(o), output(o, stdout)
{
    // The members are built before this body runs, so the temporary path already exists. It is
    // created even when a directory is given.
    dataDir = options.dataDir.isEmpty() ? tempData.path() : options.dataDir;
}

QString Environment::prepare()
{
    QString error;
    if (!output.open(error))
        return error;
    // mkpath also makes missing parents and succeeds on a directory that is already there.
    if (!root.isValid() || !tempData.isValid() || !QDir().mkpath(dataDir))
        return QStringLiteral("carplay-sim: --data-dir: cannot use \"%1\"").arg(dataDir);
    if (options.keep && options.dataDir.isEmpty()) {
        tempData.setAutoRemove(false);
        std::fprintf(stderr, "carplay-sim: data directory kept: %s\n", qPrintable(dataDir));
    }
    return QString();
}
