// A recording that survives its host: a host that dies of each fatal
// signal, SIGTERM or SIGKILL keeps what it recorded up to the moment, its
// recording says how it ended, and the session recorded until then checks
// "same up to the end of the recording". The hosts die in child processes:
// record_crash (a test helper) and carplay-sim, killed mid-session and
// restarted on the same path, which keeps both sessions' files.
#include "json_lines.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

int signalNumber(const QString& name)
{
    static const QMap<QString, int> numbers = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},
                                               {"SIGFPE", SIGFPE},   {"SIGABRT", SIGABRT}, {"SIGTERM", SIGTERM},
                                               {"SIGKILL", SIGKILL}};
    return numbers.value(name);
}

// The host ended by the signal, not by itself: a crash, or (under a
// sanitizer's own handler, which the recorder's hands on to) an exit that is not 0.
bool diedOfIt(const QProcess& p)
{
    return p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0;
}

} // namespace

class TstRecordCrash : public QObject
{
    Q_OBJECT

private slots:
    void lastLinesKept_data();
    void lastLinesKept();
    void sessionChecksSameUpToTheEnd_data();
    void sessionChecksSameUpToTheEnd();
};

void TstRecordCrash::lastLinesKept_data()
{
    QTest::addColumn<QString>("signal");
    for (const char* name : {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGTERM", "SIGKILL"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every line recorded before the crash is in the file, then the end line
// naming the signal; SIGKILL, which no handler sees, loses what the writer
// had not yet written (at most its gathering period's lines, some ms).
void TstRecordCrash::lastLinesKept()
{
    QFETCH(QString, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("r.jsonl");
    const int count = 400;
    QProcess host;
    host.start(QStringLiteral(RECORD_CRASH), {signal, file, QString::number(count)});
    QVERIFY(host.waitForFinished(60000));
    QVERIFY2(diedOfIt(host), host.readAllStandardError().constData());

    const QList<QJsonObject> lines = tst::jsonFileLines(file);
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.first().value("kind").toString(), QStringLiteral("run"));
    int last = -1;
    for (const QJsonObject& line : lines)
        if (line.value("api") == QLatin1String("usleep")) {
            const int i = line.value("args").toArray().at(0).toInt();
            QCOMPARE(i, last + 1); // nothing lost in between
            last = i;
        }
    if (signal == "SIGKILL") {
        QVERIFY(lines.last().value("kind") != QLatin1String("end"));
        // The figure for the README: lines of the last moments the writer had not yet written.
        qInfo("SIGKILL: %d of %d lines lost, %.1f ms of them", count - 1 - last, count, (count - 1 - last) * 0.5);
        return;
    }
    QCOMPARE(last, count - 1);
    const QJsonObject end = lines.last();
    QCOMPARE(end.value("kind").toString(), QStringLiteral("end"));
    QCOMPARE(end.value("signal").toString(), signal);
    QCOMPARE(end.value("dropped").toInt(-1), 0);
}

void TstRecordCrash::sessionChecksSameUpToTheEnd_data()
{
    lastLinesKept_data();
}

// carplay-sim killed mid-session as a supervisor or a crash ends an HMI
// host: the recording imports and checks the same up to its end.
void TstRecordCrash::sessionChecksSameUpToTheEnd()
{
    QFETCH(QString, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("r.jsonl");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CARPLAY_RECORD", file);
    host.setProcessEnvironment(env);
    host.start(qEnvironmentVariable("CARPLAY_SIM"),
               {"run", QFINDTESTDATA("data/recorded_drive.json"), "--feed-port", "0", "--format", "jsonl"});
    QVERIFY(host.waitForStarted());
    // Mid-session: once the phone asked for location (the writer has a line on
    // the file within 20 ms), a second before the first location is sent, whose
    // moment within the wall clock's second a loaded machine's replay may miss.
    auto locationFlows = [&] {
        for (const QJsonObject& line : tst::jsonFileLines(file))
            if (line.value("step").toObject().value("signal") == QLatin1String("start_location_info"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(locationFlows(), 60000);
    QCOMPARE(host.state(), QProcess::Running);
    ::kill(pid_t(host.processId()), signalNumber(signal));
    QVERIFY(host.waitForFinished(60000));
    QVERIFY(diedOfIt(host));

    // The supervisor restarts the host on the same path: the crash's recording stays as it was.
    QFile crashed(file);
    QVERIFY(crashed.open(QIODevice::ReadOnly));
    const QByteArray before = crashed.readAll();
    crashed.close();
    QProcess restarted;
    restarted.setProcessEnvironment(env);
    restarted.start(qEnvironmentVariable("CARPLAY_SIM"),
                    {"run", QFINDTESTDATA("data/recorded_drive.json"), "--feed-port", "0", "--format", "jsonl"});
    QVERIFY(restarted.waitForFinished(60000));
    QCOMPARE(restarted.exitCode(), 0);
    QVERIFY(crashed.open(QIODevice::ReadOnly));
    QCOMPARE(crashed.readAll(), before);
    const QList<QJsonObject> second = tst::jsonFileLines(dir.filePath("r.1.jsonl"));
    QVERIFY(second.size() > 5);
    QCOMPARE(second.last().value("kind").toString(), QStringLiteral("end"));

    QProcess check;
    check.start(qEnvironmentVariable("CARPLAY_SIM"), {"check", file, "--feed-port", "0"});
    QVERIFY(check.waitForFinished(120000));
    const QByteArray said = check.readAllStandardOutput();
    QVERIFY2(check.exitCode() == 3, (said + check.readAllStandardError().right(2000)).constData());
    const QByteArray why = signal == "SIGKILL" ? QByteArray("without an end line: the host stopped")
                                               : ": the host got " + signal.toLatin1() + ")";
    QVERIFY2(said.startsWith("same up to the end of the recording (recording ends at line ") && said.contains(why),
             said.constData());
}

QTEST_GUILESS_MAIN(TstRecordCrash)
#include "tst_record_crash.moc"
