// carplay-sim --hmi from its command line: what it refuses, a screenshot
// rendered into a file at a point of the session, and a session recorded
// under the screen that replays the same.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The outcome of one finished process. The -1 stays in place when the process hung, crashed or
// could not be started. The tests here expect 0 or 2, so such a run fails their first check.
struct Run
{
    int code = -1;
    QByteArray out, err;
};

// Runs the binary named by the CARPLAY_SIM environment variable to its end, blocking for up to 60
// seconds. It asserts nothing itself: callers must look at the code first, because the output is
// empty after a timeout.
Run carplaySim(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // Qt warns on stderr without a runtime directory of the user's own.
    static QTemporaryDir runtime;
    // Works on a copy, so the caller's environment keeps its own XDG_RUNTIME_DIR. The static
    // directory is shared by all runs of this test process.
    QProcessEnvironment withRuntime = env;
    withRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess process;
    process.setProcessEnvironment(withRuntime);
    // A positioning service on a free port: other tests run alongside.
    process.start(qEnvironmentVariable("CARPLAY_SIM"), QStringList(args) << QStringLiteral("--feed-port") << QStringLiteral("0"));
    Run run;
    // A process that never started also ends up here. After the kill, the second wait lets it exit
    // before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // QProcess's exit code means something only after a normal exit, so a crash is mapped to -1.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TstHmiCommand : public QObject
{
    Q_OBJECT

private slots:
    // Each row sets its own platform, so the refusals do not depend on the platform the test
    // itself was launched with.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; "-": unset, with no display either
        QTest::addColumn<QString>("line");
        // This path is passed as an argument and also begins the expected message, so both must
        // come from the same lookup.
        const QString renamed = QFINDTESTDATA("hmi_renamed.json");
        QTest::newRow("screenshot without the screen")
            << QStringList{"--screenshot", "a.png", "--at", "5"} << "xcb" << "--screenshot and --at belong to --hmi";
        QTest::newRow("screenshot without a time")
            << QStringList{"--hmi", "--screenshot", "a.png"} << "xcb" << "--screenshot FILE.png and --at MS go together";
        QTest::newRow("time without a screenshot")
            << QStringList{"--hmi", "--at", "5"} << "xcb" << "--screenshot FILE.png and --at MS go together";
        QTest::newRow("not a png") << QStringList{"--hmi", "--screenshot", "a.jpg", "--at", "5"} << "xcb"
                                   << "--screenshot: needs a file name ending in .png";
        QTest::newRow("negative time") << QStringList{"--hmi", "--screenshot", "a.png", "--at", "-1"} << "xcb"
                                       << "--at: needs the milliseconds into the session, 0 or more";
        QTest::newRow("replay has no screen")
            << QStringList{"replay", "x.log", "--hmi"} << "xcb" << "--hmi belongs to run and the demo";
        QTest::newRow("no display") << QStringList{"--hmi"} << "-" << "--hmi: no display (DISPLAY is not set)";
        QTest::newRow("offscreen renders no frame")
            << QStringList{"--hmi", "--screenshot", "a.png", "--at", "5"} << "offscreen"
            << "--screenshot: the platform \"offscreen\" renders no Qt Quick frames";
        QTest::newRow("plug-in under another name") << QStringList{"run", renamed, "--hmi"} << "xcb"
                                                    << renamed + ": step 1: start: the reference screen binds";
        QTest::newRow("screenshot into a missing directory")
            << QStringList{"--hmi", "--screenshot", "/nonexistent/dir/a.png", "--at", "5"} << "xcb"
            << "carplay-sim: --screenshot: cannot write into \"/nonexistent/dir\"";
    }

    // One line on stderr, exit 2, nothing run.
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(QString, line);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing QT_QPA_PLATFORM alone would not do: on a desktop, the inherited DISPLAY or
        // WAYLAND_DISPLAY would still offer a screen.
        if (platform == QLatin1String("-")) {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }
        const Run run = carplaySim(args, env);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        // Trimming drops the final newline, which would otherwise count as a second, empty line.
        // An empty stderr still gives one empty element, so it is the text check below that
        // catches a silent refusal.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QVERIFY2(lines.size() == 1, run.err.constData());
        QVERIFY2(lines.first().contains(line.toUtf8()), run.err.constData());
    }

    // The demo stops where the screenshot is taken; the file holds the
    // window as rendered: the head unit's 800x480 screen and the phone panel.
    void screenshot()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("hmi.png"));
        // No environment is passed, so this run uses the inherited platform. It has to be one that
        // renders: under "offscreen" the command refuses with exit 2.
        const Run run = carplaySim({"--hmi", "--screenshot", file, "--at", "600"});
        QVERIFY2(run.code == 0, run.err.constData());
        const QImage image(file);
        QVERIFY2(!image.isNull(), "no PNG written");
        QCOMPARE(image.height(), 480);
        // Only a lower bound, so the width of the phone panel may change without breaking the
        // test.
        QVERIFY2(image.width() > 800, qPrintable(QString::number(image.width())));
        // Stopped at the screenshot: the demo's later steps did not run.
        QVERIFY2(!run.out.contains("The phone is unplugged"), "the session went on after the screenshot");
        // The check above would also pass on empty output; this one shows that the session really
        // ran and finished.
        QVERIFY2(run.out.contains("files"), "the run did not end with its files line");
    }

    // The screen calls into the control object from its signal handlers
    // (cp_Ctrl_set_night_mode in that of get_DayNightStatus): the recording
    // holds them as reactions, the import arms them, and the check plays them
    // inside their emissions. The session runs offscreen: the screen's QML
    // runs the same, and the session ends with its scenario (on a display it
    // stays open, and a screenshot's grab would hold the event loop at the
    // end, which no replay repeats).
    void recordedSessionChecksSame()
    {
#if !HMI_RECORDING
        QSKIP("a build without the recorder, or one whose timing a replay cannot repeat");
#endif
        // The plug-in's own timers (the navigation direction every 50 ms, the
        // touch repeat) tick at their recorded places in the replay, not on
        // the desk's clock: one session is enough.
        const QByteArray outcome = recordAndCheck();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome, QByteArray("same\n"));
    }

private:
    // One session of the demo recorded under the screen, imported and
    // checked: check's output and status, or nothing after a failed QVERIFY.
    QByteArray recordAndCheck()
    {
        QTemporaryDir dir;
        [&] { QVERIFY(dir.isValid()); }();
        const QString recording = dir.filePath("r.jsonl");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CARPLAY_RECORD", recording);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Qt's offscreen platform keeps its screen until exit: under
        // AddressSanitizer the recorded run alone leaves leaks unchecked
        // (the replays and tst_roundtrip check the recorder's).
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
        const Run run = carplaySim({"run", qEnvironmentVariable("CARPLAY_DATA_DIR") + "/demo.json", "--hmi"}, env);
        [&] {
            QVERIFY2(run.code == 0, run.err.right(2000).constData());
            QFile file(recording);
            QVERIFY2(file.open(QIODevice::ReadOnly), "CARPLAY_RECORD wrote no recording");
            const QByteArray text = file.readAll();
            QVERIFY(text.contains(
                R"("step":{"hmi":"cp_Ctrl_set_night_mode","args":[0],"on":"get_DayNightStatus","emission":1})"));
            QVERIFY(text.contains(R"("step":{"tick":"navi_info_direction_slot"})"));
        }();
        if (QTest::currentTestFailed())
            return {};

        env.remove("CARPLAY_RECORD");
        env.insert("ASAN_OPTIONS", asan);
        QProcess import; // runs nothing: no port of its own
        import.start(qEnvironmentVariable("CARPLAY_SIM"), {"import", recording});
        [&] {
            QVERIFY(import.waitForFinished(60000));
            QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());
            QVERIFY(import.readAllStandardOutput().contains(
                R"({"args":[0],"emission":1,"hmi":"cp_Ctrl_set_night_mode","on":"get_DayNightStatus"})"));
        }();
        if (QTest::currentTestFailed())
            return {};

        const Run check = carplaySim({"check", recording}, env);
        return check.out + (check.code == 0 ? QByteArray() : "exit " + QByteArray::number(check.code) + "\n")
            + (check.out == "same\n" ? QByteArray() : check.err.right(2000));
    }
};

// No GUI application is needed here: the window belongs to the child process, and QImage can load
// a PNG without one.
QTEST_GUILESS_MAIN(TstHmiCommand)
#include "tst_hmi_command.moc"
