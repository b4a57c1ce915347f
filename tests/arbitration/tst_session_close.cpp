// Session close, the UI request and the last-screen file.
#include <QProcess>

#include "sim_core.h"

// Drives a simulated phone and checks how CCarplayLib tears down a session, answers a UI request
// and keeps the last-screen value in memory and on disk. init() gives each data row its own
// started core with a connected session; the tests then write core members directly, send a phone
// event or call a core method, and compare the ordered signal log or the call timeline. take()
// drains the log, so a comparison covers what came since the previous take(). The restart test
// works differently: it runs the simulator twice as a separate process.
class TstSessionClose : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void close_data();
    void close();
    void closeRunsTwice();
    void uiRequest_data();
    void uiRequest();
    void lastScreenSetters_data();
    void lastScreenSetters();
    void lastScreenDefaultText();
    void lastScreenSurvivesRestart();

private:
    tst::SimCore f;
};

// Qt Test calls this before each test function and again before each data row, so the values one
// row writes into the core are followed by another start().
void TstSessionClose::init()
{
    f.start();
    f.connectSession();
}

// Also runs when a failed check made the test function return early, so the next init() still
// follows a stop().
void TstSessionClose::cleanup()
{
    f.stop();
}

// The expected signals follow a fixed order: the head, cpswitchoff unless the device detached,
// SourceChanged(5), then one entry for each state still open. Those are SourceChanged(6) for
// source class 2, SourceChanged(8) for alternate audio 4, carplay_duck_status(1) for duck 0, and
// carplaynaviclose for open navigation.
void TstSessionClose::close_data()
{
    QTest::addColumn<bool>("detach");
    QTest::addColumn<int>("sourceClass");
    QTest::addColumn<int>("alt");
    QTest::addColumn<int>("duck");
    QTest::addColumn<bool>("naviOpen");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("classAfter");

    const QStringList head = {"carpalyModesChanged", "carplayStatusChanged(0)"};
    QTest::newRow("phone ends CarPlay") << false << 3 << 3 << 3 << false
                                        << head + QStringList{"cpswitchoff", "SourceChanged(5)"} << 3;
    QTest::newRow("device detached") << true << 3 << 3 << 3 << false << head + QStringList{"SourceChanged(5)"} << 3;
    // Class 2 is the value the close rewrites: it becomes 6 and adds SourceChanged(6). Classes 3
    // and 0 stay as they were and add nothing.
    QTest::newRow("speech current") << false << 2 << 3 << 3 << false
                                    << head + QStringList{"cpswitchoff", "SourceChanged(5)", "SourceChanged(6)"} << 6;
    QTest::newRow("alternate audio playing")
        << false << 0 << 4 << 3 << false << head + QStringList{"cpswitchoff", "SourceChanged(5)", "SourceChanged(8)"}
        << 0;
    // 8 is the value the previous row ends with, so alternate audio that has already ended is not
    // reported a second time.
    QTest::newRow("alternate audio ended") << false << 0 << 8 << 3 << false
                                           << head + QStringList{"cpswitchoff", "SourceChanged(5)"} << 0;
    QTest::newRow("ducked") << false << 0 << 3 << 0 << false
                            << head + QStringList{"cpswitchoff", "SourceChanged(5)", "carplay_duck_status(1)"} << 0;
    QTest::newRow("unducked") << false << 0 << 3 << 1 << false
                              << head + QStringList{"cpswitchoff", "SourceChanged(5)"} << 0;
    QTest::newRow("navigation open") << false << 0 << 3 << 3 << true
                                     << head + QStringList{"cpswitchoff", "SourceChanged(5)", "carplaynaviclose"} << 0;
    // Combines the separate cases to pin their relative order: 6 before 8, then the duck release,
    // then the navigation close.
    QTest::newRow("everything at once, detached")
        << true << 2 << 4 << 0 << true
        << head + QStringList{"SourceChanged(5)", "SourceChanged(6)", "SourceChanged(8)", "carplay_duck_status(1)",
                              "carplaynaviclose"}
        << 6;
}

void TstSessionClose::close()
{
    QFETCH(bool, detach);
    QFETCH(int, sourceClass);
    QFETCH(int, alt);
    QFETCH(int, duck);
    QFETCH(bool, naviOpen);
    QFETCH(QStringList, emitted);
    QFETCH(int, classAfter);

    CCarplayLib* c = f.core;
    // Written straight into the core, so a row can start from any combination without playing the
    // events that would lead to it.
    c->m_cp_sourcestatus = sourceClass;
    c->m_alt_audio_status = alt;
    c->m_duck_status = duck;
    c->m_carplay_navi_status = naviOpen;
    // Raised beforehand so that the cleared checks further down show the work of the close and not
    // a start value.
    c->m_cp_req_carplaysrc = c->m_cp_source_granted = c->m_cp_music = true;
    c->m_screen_borrow = c->m_music_borrow = true;
    c->m_last_screen = 1;
    // These must outlive the session; they are set here so that a close which reset them would be
    // noticed.
    c->m_cp_navi_status = c->m_cp_music_status = true;
    c->m_app_source_action = 1;

    if (detach)
        QVERIFY(f.phoneSignal("dev_detach"));
    else
        QVERIFY(f.phoneSignal("carplay_session_status"));

    TST_COMPARE_LIST(f.log->take(), emitted);
    // The close must leave no timeline entry starting with res[, app[ or ui[. Other entries are
    // filtered out and not judged.
    TST_COMPARE_LIST(tst::timeline().filter(QRegularExpression("^(res|app|ui)\\[")), QStringList());
    QCOMPARE(c->m_carplay_Lib_connectStatus, cp::SessionClosed);
    QCOMPARE(c->m_cp_sourcestatus, classAfter);
    // Only an open state moves: 4 becomes 8 here, and duck 0 becomes 1 below. A value such as 3
    // comes through unchanged.
    QCOMPARE(c->m_alt_audio_status, alt == 4 ? 8 : alt);
    QCOMPARE(c->m_duck_status, duck == 0 ? 1 : duck);
    // Cleared per session ...
    QVERIFY(!c->m_cp_req_carplaysrc && !c->m_cp_out && !c->m_carplay_navi_status && !c->m_cp_source_granted &&
            !c->m_cp_music && !c->m_screen_borrow && !c->m_music_borrow);
    // ... and kept across it.
    QCOMPARE(c->m_last_screen, 1);
    QVERIFY(c->m_cp_navi_status && c->m_cp_music_status);
    QCOMPARE(c->m_app_source_action, 1);
}

// The phone ends CarPlay, then the device goes: the close repeats its
// signals, the second time without cpswitchoff().
void TstSessionClose::closeRunsTwice()
{
    // The log is not read between the two events, so one comparison covers both closes in order:
    // four entries, then three.
    QVERIFY(f.phoneSignal("carplay_session_status"));
    QVERIFY(f.phoneSignal("dev_detach"));
    const QStringList once = {"carpalyModesChanged", "carplayStatusChanged(0)"};
    // The outer parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    TST_COMPARE_LIST(f.log->take(),
                     (once + QStringList{"cpswitchoff", "SourceChanged(5)"} + once + QStringList{"SourceChanged(5)"}));
}

void TstSessionClose::uiRequest_data()
{
    QTest::addColumn<bool>("fromPhone");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QStringList>("timeline");

    QTest::newRow("phone asks") << true << true << QStringList{"carpalyModesChanged", "res[0,1,2,2,1]"};
    QTest::newRow("HMI home request") << false << true << QStringList{"carpalyModesChanged", "res[0,1,2,2,1]"};
    QTest::newRow("no session device") << false << false << QStringList{"carpalyModesChanged"};
}

void TstSessionClose::uiRequest()
{
    QFETCH(bool, fromPhone);
    QFETCH(bool, device);
    QFETCH(QStringList, timeline);

    // Without a device the res[...] request drops out, yet carpalyModesChanged is still emitted,
    // m_carplayqml_close still becomes true and no error text appears.
    if (!device)
        f.core->m_global_dev = nullptr;
    if (fromPhone)
        QVERIFY(f.phoneSignal("request_ui"));
    else
        f.core->cp_Lib_requestui(nullptr, nullptr);

    TST_COMPARE_LIST(tst::timeline(), timeline);
    QCOMPARE(f.core->m_carplayqml_close, true);
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
}

// set_carplay_last_screen() clears the value only outside a session: 1 stays 1 while the device is
// connected and becomes 0 once the session closed or the device is gone. set_last_screen_carplay()
// writes 0 even during a session.
void TstSessionClose::lastScreenSetters_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("stored");

    QTest::newRow("clear during a session") << "set_carplay_last_screen" << int(cp::DeviceConnected) << 1 << 1 << 1;
    QTest::newRow("clear after the session closed") << "set_carplay_last_screen" << int(cp::SessionClosed) << 1 << 0 << 0;
    QTest::newRow("clear with no device") << "set_carplay_last_screen" << int(cp::DeviceDisconnected) << 1 << 0 << 0;
    QTest::newRow("declare during a session") << "set_last_screen_carplay" << int(cp::DeviceConnected) << 1 << 0 << 0;
}

void TstSessionClose::lastScreenSetters()
{
    QFETCH(QString, setter);
    QFETCH(int, status);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, stored);

    // Store 1 the way the system does: the phone takes the screen.
    QVERIFY(f.modes("Controller", "Accessory", "Accessory", "Accessory", "Accessory"));
    QCOMPARE(f.storedLastScreen(), 1);
    QCOMPARE(f.core->m_last_screen, before);

    // Must come after modes(), which stored the 1. Assigning the member runs no session close, so
    // only the setter's own reaction to the status is tested.
    f.core->m_carplay_Lib_connectStatus = status;
    if (setter == "set_carplay_last_screen")
        f.core->set_carplay_last_screen();
    else
        f.core->set_last_screen_carplay();

    // Memory and file are compared separately, since one could change without the other.
    QCOMPARE(f.core->m_last_screen, after);
    QCOMPARE(f.storedLastScreen(), stored);
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
}

// A first write into an empty data directory starts from the default text.
void TstSessionClose::lastScreenDefaultText()
{
    // Starts again after init(), this time without connecting a session. The next check confirms
    // that no file exists yet, so the one read below comes from the setter.
    CCarplayLib* core = f.start();
    QVERIFY(QDir(f.dataDir()).isEmpty());
    core->set_last_screen_carplay();

    QFile file(f.dataPath("hmi_cp_lastscreen.conf"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // An exact byte comparison: the spaces around the equals sign and the final newline are part
    // of the expected format.
    QCOMPARE(file.readAll(), QByteArray("[carplay_lastscreen]\nm_lastscreen = 0\n"));
}

// Two runs of the simulated head unit on one data directory: the second
// run's initial modes give the screen back to CarPlay, the last screen.
void TstSessionClose::lastScreenSurvivesRestart()
{
    const QString simPath = qEnvironmentVariable("CARPLAY_SIM");
    // Skips instead of failing, so the other tests remain usable where no simulator is configured.
    if (simPath.isEmpty())
        QSKIP("CARPLAY_SIM is not set");
    const QString scenarios = qEnvironmentVariable("CARPLAY_SCENARIO_DIR");
    // Lives outside run() so that both processes share it, and is removed with its contents when
    // the test ends.
    QTemporaryDir dataDir;

    // Returns the simulator's standard output on success, otherwise a short failure text. The
    // checks below print whatever came back, so a failed run explains itself.
    auto run = [&](const QString& name) {
        QProcess p;
        p.start(simPath, {"run", scenarios + "/" + name, "--data-dir", dataDir.path(), "--format", "jsonl",
                         "--feed-port", "0"});
        // Waits up to 60 seconds. On return, the QProcess destructor kills a process that is still
        // running.
        if (!p.waitForFinished(60000))
            return QByteArray("timeout");
        return p.exitCode() == 0 ? p.readAllStandardOutput() : "exit " + QByteArray::number(p.exitCode()) + "\n" +
                                                                    p.readAllStandardError();
    };

    const QByteArray first = run("arb_lastscreen_first.json");
    // The output is JSON, where a newline inside a string appears as a backslash and an n; hence
    // the doubled backslashes here.
    QVERIFY2(first.contains("\"hmi_cp_lastscreen.conf\":\"[carplay_lastscreen]\\nm_lastscreen = 1\\n\""),
             first.constData());
    // Known from now on, so the next run's screen setting comes from the last screen alone.
    QVERIFY2(first.contains("m_listname1 = ARBPHONE01"), first.constData());
    // Reached only if the first run left a 1 in the file, because a failing QVERIFY2 returns from
    // the test.
    const QByteArray second = run("arb_lastscreen_second.json");
    // Screen (1, 1, 1, 1): nice-to-have, as for the last screen CarPlay.
    QVERIFY2(second.contains("\"api\":\"ov_misc_carplay_init_modes\",\"args\":[[12,1,1,1,1,"), second.constData());
    // The stored value has gone from 1 to 0 by the end of the second run, so the first run's value
    // was used and then replaced.
    QVERIFY2(second.contains("\"hmi_cp_lastscreen.conf\":\"[carplay_lastscreen]\\nm_lastscreen = 0\\n\""),
             second.constData());
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include must follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstSessionClose)
#include "tst_session_close.moc"
