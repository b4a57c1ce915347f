// The loop from the car to the desk on every scenario and the demo: a run
// recorded by the plug-in (CARPLAY_RECORD), imported and checked. The check
// says "same", and the replay's trace equals the recorded session's trace
// without times, platform answers and the location sentences' time fields.
#include "recording.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The trace lines of `path` as a recording's lines, for the comparison.
std::optional<Recording> traceAsRecording(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Recording trace;
    trace.file = path;
    int number = 0;
    for (const QByteArray& text : file.readAll().split('\n')) {
        ++number;
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        if (o.isEmpty())
            continue;
        trace.lines.push_back({number, o.value("t").toDouble(), o.value("thread").toString(), o.value("kind").toString(), o});
    }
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
    const QByteArray said = check.readAllStandardOutput();
    QVERIFY2(check.exitCode() == 0 && said == "same\n", (said + check.readAllStandardError().right(2000)).constData());

    const std::optional<Recording> trace = traceAsRecording(recorded);
    QVERIFY(trace);
    const std::optional<Recording> replay = traceAsRecording(replayed);
    QVERIFY(replay);
    std::vector<QJsonObject> lines;
    for (const RecordedLine& line : replay->lines)
        lines.push_back(line.object);
    const QString divergence = compareRecording(*trace, lines);
    QVERIFY2(divergence.isEmpty(), qPrintable(divergence));
}

QTEST_GUILESS_MAIN(TstRoundTrip)
#include "tst_roundtrip.moc"
