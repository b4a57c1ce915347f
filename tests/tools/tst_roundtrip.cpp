// The loop from the car to the desk on every scenario and the demo: a run
// recorded by the plug-in (CARPLAY_RECORD), imported and checked. The check
// says "same", and the replay's trace equals the recorded session's trace
// without times, platform answers and the location sentences' time fields.
#include "json_lines.h"
#include "recording.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The device IDs the steps name (attach, dev, detach), inside bursts too.
void collectDevices(const QJsonValue& v, QSet<QString>& ids)
{
    if (v.isArray()) {
        for (const QJsonValue item : v.toArray())
            collectDevices(item, ids);
        return;
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if ((it.key() == "attach" || it.key() == "dev" || it.key() == "detach") && it.value().isString())
            ids.insert(it.value().toString());
        collectDevices(it.value(), ids);
    }
}

// The run's trace names devices by the scenario's IDs, the replay by the
// recorder's: both renamed in order of first appearance, the recorder's own
// rule, so that the two compare. A device is always a call's first argument.
void renameDevices(QList<QJsonObject>& lines, const QSet<QString>& ids)
{
    QHash<QString, QString> names;
    for (QJsonObject& line : lines) {
        QJsonArray args = line.value("args").toArray();
        if (line.value("kind") != "call" || args.isEmpty() || !ids.contains(args.at(0).toString()))
            continue;
        const QString id = args.at(0).toString();
        if (!names.contains(id))
            names.insert(id, QStringLiteral("device %1").arg(names.size() + 1));
        args[0] = names.value(id);
        line.insert("args", args);
    }
}

// The recorder keeps what the store answered, not the files' text: a key
// the default contents lack comes back at the end of its file. So the final
// files compare as their lines in any order.
void sortFileLines(QList<QJsonObject>& lines)
{
    for (QJsonObject& line : lines) {
        if (line.value("kind") != "files")
            continue;
        QJsonObject files = line.value("files").toObject();
        for (auto it = files.begin(); it != files.end(); ++it) {
            QStringList text = it.value().toString().split('\n');
            std::sort(text.begin(), text.end());
            it.value() = text.join('\n');
        }
        line.insert("files", files);
    }
}

// The trace lines as a recording's lines, for the comparison.
Recording asRecording(const QString& path, const QList<QJsonObject>& lines)
{
    Recording trace;
    trace.file = path;
    int number = 0;
    for (const QJsonObject& o : lines)
        trace.lines.push_back({++number, o.value("t").toDouble(), o.value("thread").toString(), o.value("kind").toString(), o});
    return trace;
}

} // namespace

class TstRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
};

void TstRoundTrip::roundTrip_data()
{
    QTest::addColumn<QString>("scenario");
    const QDir dir(qEnvironmentVariable("CARPLAY_SCENARIO_DIR"));
    for (const QString& name : dir.entryList({"*.json"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    QTest::newRow("demo") << qEnvironmentVariable("CARPLAY_DATA_DIR") + "/demo.json";
}

void TstRoundTrip::roundTrip()
{
    QFETCH(QString, scenario);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recording = dir.filePath("r.jsonl"), recorded = dir.filePath("recorded.jsonl"),
                  replayed = dir.filePath("replayed.jsonl");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CARPLAY_RECORD", recording);
    run.setProcessEnvironment(env);
    run.start(qEnvironmentVariable("CARPLAY_SIM"), {"run", scenario, "--trace", recorded, "--feed-port", "0"});
    QVERIFY2(run.waitForFinished(180000), "the recorded run did not finish");
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().right(2000).constData());
    QVERIFY2(QFile::exists(recording), "CARPLAY_RECORD wrote no recording");

    QProcess check;
    check.start(qEnvironmentVariable("CARPLAY_SIM"), {"check", recording, "--trace", replayed, "--feed-port", "0"});
    QVERIFY2(check.waitForFinished(180000), "the check did not finish");
    const QByteArray said = check.readAllStandardOutput(), complaint = check.readAllStandardError().right(2000);
    const bool same = check.exitCode() == 0 && said == "same\n";
    if (!same) // in full: QtTest cuts a failure's message short
        qWarning().noquote() << said << complaint;
    QVERIFY2(same, (said + complaint).left(400).constData());

    QSet<QString> scenarioDevices, recordedDevices;
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::ReadOnly));
    collectDevices(QJsonDocument::fromJson(file.readAll()).object().value("steps"), scenarioDevices);
    for (const QJsonObject& line : tst::jsonFileLines(recording))
        collectDevices(line.value("step"), recordedDevices);
    QString fault;
    QList<QJsonObject> trace = tst::jsonFileLines(recorded, &fault), replay = tst::jsonFileLines(replayed, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!trace.empty() && !replay.empty());
    renameDevices(trace, scenarioDevices);
    renameDevices(replay, recordedDevices);
    sortFileLines(trace);
    sortFileLines(replay);
    const QString divergence = compareRecording(asRecording(recorded, trace), {replay.begin(), replay.end()});
    QVERIFY2(divergence.isEmpty(), qPrintable(divergence));
}

QTEST_GUILESS_MAIN(TstRoundTrip)
#include "tst_roundtrip.moc"
