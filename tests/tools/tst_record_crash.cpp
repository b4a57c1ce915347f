// A recording that survives its host: a host that dies of each fatal
// signal, SIGTERM or SIGKILL keeps what it recorded up to the moment, its
// recording says how it ended, and the session recorded until then checks
// "same up to the end of the recording". The hosts die in child processes:
// record_crash (a test helper) and carplay-sim, killed mid-session and
// restarted on the same path, which keeps both sessions' files. A session
// cut short by the size cap or a full disk reads the same way.
#include "json_lines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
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

// The recorded drive without its location, and taps on the screen in its
// place, some thousands: a session whose recording passes a megabyte in
// about a second, with no timer of the plug-in's among its events.
QString writeTapSession(const QString& file)
{
    QFile drive(QFINDTESTDATA("data/recorded_drive.json"));
    if (!drive.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject scenario = QJsonDocument::fromJson(drive.readAll()).object();
    QJsonArray steps;
    bool located = false;
    for (const QJsonValue& step : scenario.value("steps").toArray()) {
        const QString signal = step.toObject().value("signal").toString();
        if (signal == QLatin1String("start_location_info")) {
            located = true;
            // A short wait now and then lets the recorder's writer in on a busy machine.
            for (int i = 0; i < 4000; ++i) {
                for (int down : {1, 0})
                    steps.append(QJsonObject{{"hmi", "cpMouseAreaEvent"}, {"args", QJsonArray{i % 800, 230, down}}});
                if (i % 25 == 24)
                    steps.append(QJsonObject{{"wait_ms", 2}});
            }
        }
        if (signal == QLatin1String("dev_detach"))
            located = false;
        if (!located)
            steps.append(step);
    }
    scenario.insert("steps", steps);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(scenario).toJson()) <= 0)
        return QString();
    return file;
}

} // namespace

class TstRecordCrash : public QObject
{
    Q_OBJECT

private slots:
    void lastLinesKept_data();
    void lastLinesKept();
    void aHostsOwnDispositionInstalledLater_data();
    void aHostsOwnDispositionInstalledLater();
    void sessionChecksSameUpToTheEnd_data();
    void sessionChecksSameUpToTheEnd();
};

void TstRecordCrash::lastLinesKept_data()
{
    QTest::addColumn<QString>("death"); // how the helper dies
    QTest::addColumn<QString>("signal"); // what its end line names
    for (const char* name : {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGTERM", "SIGKILL"})
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(name);
    // The handler runs on the alternate stack the recorder gave the thread.
    QTest::newRow("stack overflow") << "OVERFLOW" << "SIGSEGV";
}

// Every line recorded before the crash is in the file, then the end line
// naming the signal; SIGKILL, which no handler sees, loses what the writer
// had not yet written (at most its gathering period's lines, some ms).
void TstRecordCrash::lastLinesKept()
{
    QFETCH(QString, death);
    QFETCH(QString, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("r.jsonl");
    const int count = 400;
    QProcess host;
    host.start(QStringLiteral(RECORD_CRASH), {death, file, QString::number(count)});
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

void TstRecordCrash::aHostsOwnDispositionInstalledLater_data()
{
    QTest::addColumn<QString>("death");
    QTest::addColumn<QString>("host");      // what the host does with the signal after recording started (record_crash)
    QTest::addColumn<QString>("signal");    // the end line's; empty: the session goes on to its normal end
    QTest::addColumn<bool>("hostHandles");  // the host's handler runs, once, with its mask
    QTest::addColumn<bool>("dies");         // of the signal; otherwise the host exits 0
#ifdef __SANITIZE_ADDRESS__
    const bool faults = false; // the helper raises SIGSEGV there: a handler that returns lets the host go on
#else
    const bool faults = true;
#endif
    QTest::newRow("SIGSEGV, the host's handler") << "SIGSEGV" << "handler" << "SIGSEGV" << true << true;
    QTest::newRow("SIGBUS, the host's handler running the one it replaced")
        << "SIGBUS" << "siginfo" << "SIGBUS" << true << true;
    QTest::newRow("SIGABRT, the host's handler running the one it replaced")
        << "SIGABRT" << "siginfo" << "SIGABRT" << true << true;
    QTest::newRow("SIGILL, the default action put back") << "SIGILL" << "default" << "SIGILL" << false << true;
    QTest::newRow("SIGFPE, the host's handler installed and removed again")
        << "SIGFPE" << "restore" << "SIGFPE" << false << true;
    QTest::newRow("SIGSEGV, a one-shot handler that returns from the fault")
        << "SIGSEGV" << "oneshot" << "SIGSEGV" << true << faults;
    QTest::newRow("SIGTERM, the host's handler: the session goes on") << "SIGTERM" << "handler" << "" << true << false;
    QTest::newRow("SIGTERM, the host's handler running the default action")
        << "SIGTERM" << "siginfo" << "SIGTERM" << true << true;
    QTest::newRow("SIGTERM ignored: the session goes on") << "SIGTERM" << "ignore" << "" << false << false;
}

// A host that, after recording started, puts its own disposition in place of
// the recorder's handler: the recorder's is back in front of it, so every
// line recorded before the signal is kept with an end line naming it, and
// then what the host put in place runs as it would have (its handler once,
// the default action, the handler its own install replaced); a signal the
// host ignores stays ignored and ends nothing.
void TstRecordCrash::aHostsOwnDispositionInstalledLater()
{
    QFETCH(QString, death);
    QFETCH(QString, host);
    QFETCH(QString, signal);
    QFETCH(bool, hostHandles);
    QFETCH(bool, dies);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("r.jsonl");
    QProcess helper;
    helper.start(QStringLiteral(RECORD_CRASH), {death, file, "400", host});
    QVERIFY(helper.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(helper.readAllStandardError());
    QVERIFY2(!said.contains("record_crash:"), qPrintable(said)); // the helper's own fault
    QVERIFY2(dies ? diedOfIt(helper) : helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
             qPrintable(said));
    QCOMPARE(said.count("host handled " + death), hostHandles ? 1 : 0);
    if (hostHandles) // run as the kernel runs it, with its own mask
        QVERIFY2(said.contains("host handled " + death + " with its mask\n"), qPrintable(said));
    const QRegularExpressionMatch recorded = QRegularExpression("recorded (\\d+) lines").match(said);
    QVERIFY2(recorded.hasMatch(), qPrintable(said));

    const QList<QJsonObject> lines = tst::jsonFileLines(file);
    QVERIFY(lines.size() >= 2);
    int last = -1, ends = 0;
    for (const QJsonObject& line : lines) {
        if (line.value("api") == QLatin1String("usleep")) {
            QCOMPARE(line.value("args").toArray().at(0).toInt(), last + 1);
            ++last;
        }
        ends += line.value("kind") == QLatin1String("end");
    }
    QCOMPARE(last + 1, recorded.captured(1).toInt());
    QCOMPARE(ends, 1);
    const QJsonObject end = lines.last();
    QCOMPARE(end.value("kind").toString(), QStringLiteral("end"));
    QCOMPARE(end.value("signal").toString(), signal);
    QCOMPARE(end.value("dropped").toInt(-1), 0);
}

void TstRecordCrash::sessionChecksSameUpToTheEnd_data()
{
    QTest::addColumn<QString>("signal"); // carplay-sim is killed with it mid-session; empty: it runs to its end
    QTest::addColumn<QStringList>("environment"); // besides CARPLAY_RECORD; %1 is the test's directory
    QTest::addColumn<QString>("cause");           // of the end line's drop, empty for none
    QTest::addColumn<QString>("why");             // the reason check gives; %1 last line, %2 dropped, %3 from
    for (const char* name : {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGTERM", "SIGKILL"}) {
        const QString signal = QString::fromLatin1(name);
        QTest::newRow(name) << signal << QStringList() << QString()
                            << (signal == "SIGKILL" ? QStringLiteral("without an end line: the host stopped")
                                                    : ": the host got " + signal + ")");
    }
    // The smallest cap there is, a megabyte, and a disk with less room than that.
    QTest::newRow("cap") << QString() << QStringList{"CARPLAY_RECORD_MAX_MB=1"} << "cap"
                         << "recording ends at line %1: the cap was reached, %2 events dropped from line %3)";
    QTest::newRow("disk") << QString()
                          << QStringList{QStringLiteral("LD_PRELOAD=" FULL_DISK), "FULL_DISK_DIR=%1/",
                                         "FULL_DISK_BYTES=300000"}
                          << "disk" << "recording ends at line %1: %2 events dropped from line %3 (the disk was full))";
}

// carplay-sim killed mid-session as a supervisor or a crash ends an HMI
// host, or its recording cut short by the cap or a full disk: the recording
// imports and checks the same up to its end, which says why it ends there.
void TstRecordCrash::sessionChecksSameUpToTheEnd()
{
    QFETCH(QString, signal);
    QFETCH(QStringList, environment);
    QFETCH(QString, cause);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("r.jsonl");
    const QString scenario = signal.isEmpty() ? writeTapSession(dir.filePath("taps.json"))
                                              : QFINDTESTDATA("data/recorded_drive.json");
    QVERIFY(!scenario.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CARPLAY_RECORD", file);
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1).arg(dir.path()));
    // The preloaded disk comes before the sanitizer's runtime, which allows that when told.
    if (env.contains("LD_PRELOAD"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    const QStringList run = {"run", scenario, "--feed-port", "0", "--format", "jsonl"};
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(qEnvironmentVariable("CARPLAY_SIM"), run);
    QVERIFY(host.waitForStarted());
    if (signal.isEmpty()) {
        // What the recording lacks is no fault of the session's.
        QVERIFY(host.waitForFinished(120000));
        QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
                 host.readAllStandardError().right(2000).constData());
    } else {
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
    }
    const QList<QJsonObject> lines = tst::jsonFileLines(file);
    QVERIFY(lines.size() > 5);
    if (!cause.isEmpty()) {
        // The end line says how many are missing, from where and why.
        const QJsonObject end = lines.last();
        QCOMPARE(end.value("kind").toString(), QStringLiteral("end"));
        QCOMPARE(end.value("cause").toString(), cause);
        const int dropped = end.value("dropped").toInt(), from = end.value("from").toInt();
        QVERIFY2(dropped > 1000 && from > 1000 && from <= lines.size(), qPrintable(QJsonDocument(end).toJson()));
        why = why.arg(from - 1).arg(dropped).arg(from);
    }

    // The supervisor restarts the host on the same path: the first recording stays as it was.
    QFile first(file);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    first.close();
    QProcess restarted;
    restarted.setProcessEnvironment(env);
    restarted.start(qEnvironmentVariable("CARPLAY_SIM"), run);
    QVERIFY(restarted.waitForFinished(120000));
    QCOMPARE(restarted.exitCode(), 0);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), before);
    const QList<QJsonObject> second = tst::jsonFileLines(dir.filePath("r.1.jsonl"));
    QVERIFY(second.size() > 5);
    QCOMPARE(second.last().value("kind").toString(), QStringLiteral("end"));

    // import says the reason once (without check's parentheses round it) and writes the scenario up to the end.
    const QString bare = why.endsWith(')') ? why.chopped(1) : why;
    QProcess import;
    import.start(qEnvironmentVariable("CARPLAY_SIM"), {"import", file, "-o", dir.filePath("imported.json")});
    QVERIFY(import.waitForFinished(120000));
    const QByteArray told = import.readAllStandardError();
    QVERIFY2(import.exitCode() == 0 && told.startsWith(QFile::encodeName(file) + ": recording ends at line ")
                 && told.count('\n') == 1 && told.contains(bare.toUtf8()),
             told.constData());
    QVERIFY(QFileInfo(dir.filePath("imported.json")).size() > 0);

    QProcess check;
    check.start(qEnvironmentVariable("CARPLAY_SIM"), {"check", file, "--feed-port", "0"});
    QVERIFY(check.waitForFinished(120000));
    const QByteArray said = check.readAllStandardOutput();
    QVERIFY2(check.exitCode() == 3, (said + check.readAllStandardError().right(2000)).constData());
    QVERIFY2(said.startsWith("same up to the end of the recording (recording ends at line ") && said.contains(why.toUtf8()),
             said.constData());
}

QTEST_GUILESS_MAIN(TstRecordCrash)
#include "tst_record_crash.moc"
