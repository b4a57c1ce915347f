// Recordings of carplay-sim sessions, made as a car makes them
// (CARPLAY_RECORD in the host's environment): each inbound event is the
// scenario step that produced it, the outbound lines are the trace's own,
// and without the variable nothing is written.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>

#include "json_lines.h"
#include "recording.h"
#include "store_answers.h"

namespace {

// QJsonObject writes its keys in sorted order, so two objects with the same content give the same
// text however they were filled. The comparisons below rely on this to match steps as plain
// strings.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Runs a scenario in carplay-sim; the trace on stdout. `record` is
// CARPLAY_RECORD (empty: unset), `cap` CARPLAY_RECORD_MAX_MB (null: unset).
QByteArray runSim(const QString& scenario, const QString& record, const QString& cap = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CARPLAY_RECORD"));
    env.remove(QStringLiteral("CARPLAY_RECORD_MAX_MB"));
    if (!record.isEmpty())
        env.insert(QStringLiteral("CARPLAY_RECORD"), record);
    if (!cap.isNull())
        env.insert(QStringLiteral("CARPLAY_RECORD_MAX_MB"), cap);
    QProcess process;
    process.setProcessEnvironment(env);
    const QStringList args = {QStringLiteral("run"), scenario, QStringLiteral("--format"), QStringLiteral("jsonl"),
                              QStringLiteral("--trace"), QStringLiteral("-"), QStringLiteral("--feed-port"),
                              QStringLiteral("0")};
    process.start(qEnvironmentVariable("CARPLAY_SIM"), args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// What goes into the plug-in, as the scenario's steps name it, with the
// defaults the simulation applies and devices named in order of first
// appearance, as the recorder names them.
QStringList inboundSteps(const QJsonArray& steps, QMap<QString, QString>& names)
{
    // Numbers follow the size of the map: the first new address becomes d1, the next d2, and a
    // repeated one gets the name it already has. A null device stays null and uses up no number.
    auto device = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isNull())
            return v;
        if (!names.contains(v.toString()))
            names.insert(v.toString(), QStringLiteral("d%1").arg(names.size() + 1));
        return names.value(v.toString());
    };
    QStringList out;
    for (const QJsonValue& value : steps) {
        QJsonObject s = value.toObject();
        // A burst is flattened in place. The recursive call shares `names`, so numbering carries
        // on through the burst and after it.
        if (s.contains(QLatin1String("burst"))) {
            out += inboundSteps(s.value(QLatin1String("burst")).toArray(), names);
            continue;
        }
        if (s.contains(QLatin1String("attach"))) {
            s.insert(QStringLiteral("attach"), device(s.value(QLatin1String("attach"))));
            // Defaults are written out because the texts are compared whole: a field left out of
            // the scenario but present in the record would count as a difference.
            if (!s.contains(QLatin1String("event")))
                s.insert(QStringLiteral("event"), 0);
            s.remove(QStringLiteral("ref_fails")); // the platform's answer, recorded on ov_object_ref
        } else if (s.contains(QLatin1String("signal")) || s.contains(QLatin1String("status"))) {
            s.insert(QStringLiteral("dev"), device(s.value(QLatin1String("dev"))));
            if (s.contains(QLatin1String("signal")) && !s.contains(QLatin1String("args")))
                s.insert(QStringLiteral("args"), QJsonArray());
        } else if (s.contains(QLatin1String("detach"))) {
            s.insert(QStringLiteral("detach"), device(s.value(QLatin1String("detach"))));
        } else if (s.contains(QLatin1String("pb_info"))) {
            if (!s.contains(QLatin1String("data")))
                s.insert(QStringLiteral("data"), true);
        } else if (s.contains(QLatin1String("source"))) {
            for (const char* field : {"action", "power"})
                if (!s.contains(QLatin1String(field)))
                    s.insert(QLatin1String(field), 0);
        } else if (s.contains(QLatin1String("qml"))) {
            // Each QML call of the control object is an HMI call: "carplay.name(args)".
            static const QRegularExpression call(QStringLiteral("\\w+\\.(\\w+)\\(([^()]*)\\)"));
            for (auto it = call.globalMatch(s.value(QLatin1String("qml")).toString()); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // The brackets turn the argument text into a JSON array: `carplay.name("a", 1)`
                // gives hmi "name" with args ["a",1], and no arguments give []. Arguments that are
                // not valid JSON also end up as an empty array.
                const QJsonArray args = QJsonDocument::fromJson("[" + m.captured(2).toUtf8() + "]").array();
                out.append(compact(QJsonObject{{QStringLiteral("hmi"), m.captured(1)}, {QStringLiteral("args"), args}}));
            }
            continue;
        } else if (s.contains(QLatin1String("hmi"))) {
            QJsonArray args = s.value(QLatin1String("args")).toArray();
            for (int i = 0; i < args.size(); ++i)
                if (args.at(i).isNull())
                    args.replace(i, QString()); // recorded as ""
            // Inserted even when the step had no args, so such a step is expected with an empty
            // array.
            s.insert(QStringLiteral("args"), args);
        } else if (!s.contains(QLatin1String("core_event")) && !s.contains(QLatin1String("pb_status"))
                   && !s.contains(QLatin1String("gps"))) {
            continue; // host, time and service steps
        }
        out.append(compact(s));
    }
    return out;
}

// The trace's outbound lines without their times; devices renamed as recorded.
QStringList outbound(const QList<QJsonObject>& lines, const QMap<QString, QString>& names, bool recording)
{
    QStringList out;
    for (QJsonObject line : lines) {
        const QString kind = line.value(QLatin1String("kind")).toString();
        if (kind != QLatin1String("call") && kind != QLatin1String("qml") && kind != QLatin1String("error")
            && kind != QLatin1String("stdout") && kind != QLatin1String("host"))
            continue;
        // Calls the trace does not hold: the recorder adds what the platform answered.
        const QString api = line.value(QLatin1String("api")).toString();
        if (recording
            && (api == QLatin1String("ov_object_get_properties") || api == QLatin1String("open") || isStoreCall(line)))
            continue;
        line.remove(QStringLiteral("t"));
        line.remove(QStringLiteral("result"));
        QString text = compact(line);
        if (!recording)
            for (auto it = names.begin(); it != names.end(); ++it)
                text.replace(QLatin1Char('"') + it.key() + QLatin1Char('"'), QLatin1Char('"') + it.value() + QLatin1Char('"'));
        out.append(text);
    }
    return out;
}

// The first place two lists part, for a readable failure.
QString firstDifference(const QStringList& got, const QStringList& expected)
{
    // Reading past the end gives an empty string, so a length mismatch shows up too: with 3 lines
    // got and 4 expected, the report is "at 3" with nothing after "got". An empty return means the
    // lists agree.
    for (int i = 0; i < std::max(got.size(), expected.size()); ++i)
        if (got.value(i) != expected.value(i))
            return QStringLiteral("at %1:\n  got:      %2\n  expected: %3").arg(i).arg(got.value(i), expected.value(i));
    return QString();
}

} // namespace

class TstRecordSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString scenario(const QString& name)
    {
        return QDir(qEnvironmentVariable("CARPLAY_SCENARIO_DIR")).filePath(name);
    }

private slots:
    void session_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"session_connect.json", "session_known_devices.json", "session_restart.json",
                                 "arb_borrow.json", "arb_commands.json", "arb_session.json", "loc_navi_aa.json", "sim_session.json"})
            QTest::newRow(name) << scenario(QString::fromLatin1(name));
    }

    void session()
    {
        QFETCH(QString, file);
        const QString record = m_dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".jsonl"));
        const QByteArray trace = runSim(file, record);
        QVERIFY2(!trace.isEmpty(), "carplay-sim failed");
        const QList<QJsonObject> recorded = tst::jsonFileLines(record);
        QVERIFY(recorded.size() > 4);
        QCOMPARE(recorded.first().value(QLatin1String("kind")).toString(), QStringLiteral("run"));
        QCOMPARE(recorded.at(1).value(QLatin1String("kind")).toString(), QStringLiteral("load"));
        QCOMPARE(recorded.last().value(QLatin1String("kind")).toString(), QStringLiteral("end"));
        QCOMPARE(recorded.last().value(QLatin1String("dropped")).toInt(), 0);

        QFile scenarioFile(file);
        QVERIFY(scenarioFile.open(QIODevice::ReadOnly));
        QMap<QString, QString> names;
        const QByteArray scenarioText = scenarioFile.readAll();
        QStringList expected =
            inboundSteps(QJsonDocument::fromJson(scenarioText).object().value(QLatin1String("steps")).toArray(), names);
        // A signal nothing was connected to never reached the plug-in.
        for (const QJsonObject& line : tst::jsonLines(trace)) {
            if (line.value(QLatin1String("kind")) != QLatin1String("dropped"))
                continue;
            const QString dev = names.value(line.value(QLatin1String("dev")).toString());
            for (int i = 0; i < expected.size(); ++i) {
                const QJsonObject step = QJsonDocument::fromJson(expected.at(i).toUtf8()).object();
                if (step.value(QLatin1String("signal")) == line.value(QLatin1String("signal"))
                    && step.value(QLatin1String("dev")).toString() == dev) {
                    expected.removeAt(i);
                    break;
                }
            }
        }
        QStringList steps;
        for (const QJsonObject& line : recorded) {
            const QJsonObject step = line.value(QLatin1String("step")).toObject();
            // The service closing at the session's end is an event of its own, not a step's;
            // so is a tick of the plug-in's own timers.
            if (line.value(QLatin1String("kind")) == QLatin1String("in") && !step.contains(QLatin1String("gps_close"))
                && !step.contains(QLatin1String("tick")))
                steps.append(compact(step));
        }
        QString difference = firstDifference(steps, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        difference = firstDifference(outbound(recorded, names, true), outbound(tst::jsonLines(trace), names, false));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // The files at load and at the end, as the store's recorded answers and
        // the values set tell them, are the scenario's seeds and the trace's last state.
        QString why;
        const std::optional<Recording> parsed = loadRecording(record, why);
        QVERIFY2(parsed, qPrintable(why));
        const RecordedFiles files = filesFromStoreCalls(*parsed);
        QJsonObject traceFiles;
        for (const QJsonObject& line : tst::jsonLines(trace))
            if (line.value(QLatin1String("kind")) == QLatin1String("files"))
                traceFiles = line.value(QLatin1String("files")).toObject();
        QCOMPARE(files.final, traceFiles);
        const QJsonObject seeded =
            QJsonDocument::fromJson(scenarioText).object().value(QLatin1String("files")).toObject();
        for (auto it = seeded.begin(); it != seeded.end(); ++it)
            QCOMPARE(files.loaded.value(it.key()), it.value());
        struct stat st{};
        QVERIFY(::stat(record.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // A cap that is no size in MB, 0 among them, is refused: the default
    // holds, and the session is recorded whole.
    void badCapKeepsTheDefault()
    {
        for (const char* cap : {"0", "-1", "12x", ""}) {
            const QString record = m_dir.filePath(QStringLiteral("cap.jsonl"));
            QVERIFY(!runSim(scenario(QStringLiteral("session_connect.json")), record, QLatin1String(cap)).isEmpty());
            const QList<QJsonObject> recorded = tst::jsonFileLines(record);
            QVERIFY2(recorded.size() > 20, cap);
            QCOMPARE(recorded.last().value(QLatin1String("kind")).toString(), QStringLiteral("end"));
            QCOMPARE(recorded.last().value(QLatin1String("dropped")).toInt(), 0);
        }
    }

    // Compares the directory listing before and after the run, so records left there by session()
    // do not matter. The run itself must succeed, or an unchanged directory would prove nothing.
    void unsetWritesNothing()
    {
        const QDir before(m_dir.path());
        const QStringList files = before.entryList(QDir::Files);
        QVERIFY(!runSim(scenario(QStringLiteral("session_connect.json")), QString()).isEmpty());
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), files);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include follows because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstRecordSession)
#include "tst_record_session.moc"
