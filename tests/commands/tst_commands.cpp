// Commands to the phone from the control object: touch with its timer,
// screen requests, Siri, night mode, navigation, hard keys, quick links.
#include <climits>

#include "CarplayCtrl.h"
#include "sim_core.h"

namespace {
// Leads the timeline of every screen request, including one that is refused or has no device,
// because the caches are dropped before those checks end the request.
const QString kDropCaches = "system[\"echo 1 > /proc/sys/vm/drop_caches\"]";
}

// Each row gets a freshly started core, a control object and a connected session from init.
// Commands go in through the control object; what reached the simulated phone is read from the
// timeline, and error lines are kept in a list of their own.
class TstCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noDevice_data();
    void noDevice();
    void withDevice_data();
    void withDevice();
    void screenRequestTexts_data();
    void screenRequestTexts();
    void touchHeldAndReleased();
    void touchPhases_data();
    void touchPhases();
    void secondPressWhileHeld();
    void touchTimerRunsWithoutDevice();
    void guidanceFlagsNeedNoDevice();
    void quickLinks();

private:
    void run(const QString& command, int value);
    tst::SimCore f;
    CCarplayCtrl* ctrl = nullptr;
};

void TstCommands::init()
{
    // The core is started first and the session connected last, so the control object already
    // exists when the session comes up. Tests for the case without a device take the device away
    // again afterwards.
    f.start();
    ctrl = CMultileton<CCarplayCtrl>::instance();
    f.connectSession();
}

void TstCommands::cleanup()
{
    // The tests own the control object and delete it before the core stops. Clearing the pointer
    // keeps a stale address from outliving the row; init fetches the object again.
    delete ctrl;
    ctrl = nullptr;
    f.stop();
}

// Turns a row's command word into a call, so both command tables share one vocabulary. The value
// is the press phase for a touch at (100, 200), and for "home" anything but 0 asks for "maps:".
// The navigation and video size commands ignore it. An unknown word fails the row, though the
// caller still runs on to its comparisons.
void TstCommands::run(const QString& command, int value)
{
    if (command == "touch")
        ctrl->cpMouseAreaEvent(100, 200, value);
    else if (command == "home")
        ctrl->request_cp_home(value ? QStringLiteral("maps:") : QString());
    else if (command == "siri")
        ctrl->cp_Ctrl_vrRequestSiri(value);
    else if (command == "night")
        ctrl->cp_Ctrl_set_night_mode(value);
    else if (command == "navi start")
        ctrl->cp_Ctrl_navi_start();
    else if (command == "navi close")
        ctrl->cp_Ctrl_navi_screen_close();
    else if (command == "media")
        ctrl->cp_Ctrl_hardkeyRqMusic(value);
    else if (command == "phone")
        ctrl->cp_Ctrl_hardkeyRqPhone(value);
    else if (command == "video size")
        ctrl->carplay_Ctrl_setVideoSize();
    else
        QFAIL(qPrintable("unknown command " + command));
}

// The device check comes first: a bad value without a device gives only
// the device's error line.
void TstCommands::noDevice_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QString>("error");

    QTest::newRow("touch") << "touch" << 1 << QStringList() << "@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**";
    // The only row here with a timeline entry: the caches are dropped although the request then
    // fails for want of a device.
    QTest::newRow("screen request") << "home" << 0 << QStringList{kDropCaches}
                                    << "@KVR**CCarplayLib::request_cp_home*ov_dev_carplay_request_ui*";
    QTest::newRow("voice key") << "siri" << 1 << QStringList() << "@KVR**CCarplayLib::cp_Lib_vrRequestSiri**";
    QTest::newRow("voice key, bad value") << "siri" << 2 << QStringList()
                                          << "@KVR**CCarplayLib::cp_Lib_vrRequestSiri**";
    QTest::newRow("night mode") << "night" << 1 << QStringList() << "@KVR**CCarplayLib::cp_set_night_mode**";
    QTest::newRow("navigation start") << "navi start" << 0 << QStringList()
                                      << "@KVR**CCarplayLib::cp_Lib_navi_start**";
    QTest::newRow("navigation screen close") << "navi close" << 0 << QStringList()
                                             << "@KVR**CCarplayLib::cp_Lib_navi_screen_close**";
    QTest::newRow("media key") << "media" << 0 << QStringList()
                               << "@KVR**CCarplayLib::cp_Lib_hardkeyRqMusic**NULL == m_global_dev**";
    QTest::newRow("media key, bad value") << "media" << 3 << QStringList()
                                          << "@KVR**CCarplayLib::cp_Lib_hardkeyRqMusic**NULL == m_global_dev**";
    QTest::newRow("phone key") << "phone" << 1 << QStringList()
                               << "@KVR**CCarplayLib::cp_Lib_hardkeyRqPhone**NULL == m_global_dev**";
}

void TstCommands::noDevice()
{
    QFETCH(QString, command);
    QFETCH(int, value);
    QFETCH(QStringList, timeline);
    QFETCH(QString, error);

    // Only the device pointer goes; the session that init connected is otherwise left as it was.
    // The lists compared below are complete, so a second error line would fail the row as well.
    f.core->m_global_dev = nullptr;
    run(command, value);
    TST_COMPARE_LIST(tst::timeline(), timeline);
    TST_COMPARE_LIST(tst::errorTexts(), QStringList{error});
}

void TstCommands::withDevice_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QString>("error");

    // An empty URL is a valid request for the home screen and is passed on as it is, not refused.
    QTest::newRow("home screen") << "home" << 0 << QStringList{kDropCaches, "ui[\"\"]"} << "";
    QTest::newRow("given screen") << "home" << 1 << QStringList{kDropCaches, "ui[\"maps:\"]"} << "";
    QTest::newRow("voice key down") << "siri" << 1 << QStringList{"siri_down[]"} << "";
    QTest::newRow("voice key up") << "siri" << 0 << QStringList{"siri_up[]"} << "";
    // The voice key knows only 0 and 1, so 2 and -1 give an error and send nothing. Night mode
    // below takes any value but 0 as night.
    QTest::newRow("voice key 2") << "siri" << 2 << QStringList()
                                 << "@KVR**CCarplayLib::cp_Lib_vrRequestSiri**default**";
    QTest::newRow("voice key -1") << "siri" << -1 << QStringList()
                                  << "@KVR**CCarplayLib::cp_Lib_vrRequestSiri**default**";
    QTest::newRow("night 5 is night") << "night" << 5 << QStringList{"night[true]"} << "";
    QTest::newRow("night -1 is night") << "night" << -1 << QStringList{"night[true]"} << "";
    QTest::newRow("night 0 is day") << "night" << 0 << QStringList{"night[false]"} << "";
    QTest::newRow("navigation start") << "navi start" << 0 << QStringList{"app[0,0,2]"} << "";
    QTest::newRow("navigation screen close") << "navi close" << 0 << QStringList{"app[0,0,1]"} << "";
    // Adds six rows: 0, 1 and 2 are the values both hard keys accept, and 3 just past them is
    // refused further down.
    for (int v : {0, 1, 2}) {
        QTest::addRow("media key %d", v) << "media" << v << QStringList{QString("media[%1]").arg(v)} << "";
        QTest::addRow("phone key %d", v) << "phone" << v << QStringList{QString("phonekey[%1]").arg(v)} << "";
    }
    QTest::newRow("media key 3") << "media" << 3 << QStringList()
                                 << "@KVR**CCarplayLib::cp_Lib_hardkeyRqMusic**default**";
    QTest::newRow("phone key 3") << "phone" << 3 << QStringList()
                                 << "@KVR**CCarplayLib::cp_Lib_hardkeyRqPhone**default**";
    QTest::newRow("phone key -1") << "phone" << -1 << QStringList()
                                  << "@KVR**CCarplayLib::cp_Lib_hardkeyRqPhone**default**";
    QTest::newRow("video size sends nothing") << "video size" << 0 << QStringList() << "";
}

void TstCommands::withDevice()
{
    QFETCH(QString, command);
    QFETCH(int, value);
    QFETCH(QStringList, timeline);
    QFETCH(QString, error);

    run(command, value);
    TST_COMPARE_LIST(tst::timeline(), timeline);
    // An empty error column means no error line at all, not one line with empty text.
    TST_COMPARE_LIST(tst::errorTexts(), error.isEmpty() ? QStringList() : QStringList{error});
}

// A screen request reaches the middleware as one line of whole UTF-8
// characters, or not at all.
void TstCommands::screenRequestTexts_data()
{
    QTest::addColumn<QString>("url");
    // A null string marks a refusal. An empty one would not do, since an empty URL is a request
    // that gets sent.
    QTest::addColumn<QString>("sent"); // none: refused
    QTest::addColumn<QString>("error");

    const QString refused = "@KVR**CCarplayLib::request_cp_home*url*";
    QTest::newRow("a URL") << "maps:?q=caf\u00e9" << "maps:?q=caf\u00e9" << "";
    // The length is passed because the text would otherwise end at its first NUL. The 12 bytes are
    // 5 for "maps:", 1 for the NUL, 5 for "tel:1" and 1 for the literal's own terminator.
    QTest::newRow("a NUL would cut it") << QString::fromUtf8("maps:\0tel:1", 12) << QString() << refused;
    QTest::newRow("a CR LF inside") << "maps:\r\ntel:1" << QString() << refused;
    QTest::newRow("a tab inside") << "maps:\t" << QString() << refused;
    // The limit is 1024 bytes of UTF-8, and a longer request is shortened rather than refused:
    // 65536 letters become 1024.
    QTest::newRow("64 KiB cut to the longest request") << QString(64 * 1024, 'a') << QString(1024, 'a') << "";
    // 1023 letters and a two-byte character make 1025 bytes. A cut at 1024 would leave half the
    // character, so it is dropped whole and 1023 bytes go out.
    QTest::newRow("cut before a character it would split")
        << QString(1023, 'a') + QString::fromUtf8("\xc3\xa9") << QString(1023, 'a') << "";
    // 1022 letters and the two-byte character fill the 1024 bytes exactly; only the "b" after them
    // is lost.
    QTest::newRow("a character that fits whole stays")
        << QString(1022, 'a') + QString::fromUtf8("\xc3\xa9") + "b" << QString(1022, 'a') + QString::fromUtf8("\xc3\xa9")
        << "";
}

void TstCommands::screenRequestTexts()
{
    QFETCH(QString, url);
    QFETCH(QString, sent);
    QFETCH(QString, error);

    ctrl->request_cp_home(url);
    QStringList expected{kDropCaches};
    // isNull, not isEmpty, tells a refusal from an empty request. The cache entry is expected in
    // both cases.
    if (!sent.isNull())
        expected << QString("ui[\"%1\"]").arg(sent);
    TST_COMPARE_LIST(tst::timeline(), expected);
    TST_COMPARE_LIST(tst::errorTexts(), error.isEmpty() ? QStringList() : QStringList{error});
}

void TstCommands::touchHeldAndReleased()
{
    QSignalSpy ticks(ctrl, SIGNAL(cpCtrl_send_Timer()));
    QCOMPARE(ctrl->m_send_x_y_Timer->interval(), 30);
    QVERIFY(!ctrl->m_send_x_y_Timer->isSingleShot());

    ctrl->cpMouseAreaEvent(100, 200, 1);
    QVERIFY(ctrl->m_send_x_y_Timer->isActive());
    // Runs the event loop until three ticks have come, which takes about 90 ms at the 30 ms
    // interval; the timer couldn't fire without it.
    QTRY_VERIFY2(ticks.count() >= 3, qPrintable(QString::number(ticks.count())));

    ctrl->cpMouseAreaEvent(100, 0, 0);
    QVERIFY(!ctrl->m_send_x_y_Timer->isActive());
    QVERIFY(!ctrl->m_touchPressed);
    // The count is taken after the release, so a tick still delivered by the event loop afterwards
    // would show as a difference.
    const int after = ticks.count();
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), after);

    // The ticks only reach the signal: three or more have passed, yet the phone got just the press
    // and the release. The release at y 0 arrives as 1.
    TST_COMPARE_LIST(tst::timeline(), (QStringList{"touch[1,100,200]", "touch[0,100,1]"}));
}

void TstCommands::touchPhases_data()
{
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("sentX");
    QTest::addColumn<int>("sentY");
    // Expected for both the timer and m_touchPressed, which have to change together.
    QTest::addColumn<bool>("timerAfter");

    // Only a release's y is held to the screen; x, and a press, pass as QML
    // reported them.
    QTest::newRow("release at 0") << 0 << -3 << 0 << -3 << 1 << false;
    QTest::newRow("release below 0") << 0 << -3 << -7 << -3 << 1 << false;
    QTest::newRow("release at 1") << 0 << -3 << 1 << -3 << 1 << false;
    // The last y that passes unchanged. A release is held to 1 through 959, so 960 and 5000 also
    // arrive as 959, and 0 and -7 arrive as 1.
    QTest::newRow("release at 959") << 0 << -3 << 959 << -3 << 959 << false;
    QTest::newRow("release at 960") << 0 << -3 << 960 << -3 << 959 << false;
    QTest::newRow("release at 5000") << 0 << -3 << 5000 << -3 << 959 << false;
    QTest::newRow("press at 5000") << 1 << -3 << 5000 << -3 << 5000 << true;
    QTest::newRow("press at 0") << 1 << -3 << 0 << -3 << 0 << true;
    // A phase other than press or release is passed on with its y unchanged, and it doesn't start
    // the timer.
    QTest::newRow("other phase at 5000") << 2 << -3 << 5000 << -3 << 5000 << false;
    QTest::newRow("press inside") << 1 << 480 << 700 << 480 << 700 << true;
    QTest::newRow("press out of any screen") << 1 << INT_MAX << INT_MIN << INT_MAX << INT_MIN << true;
    // The extreme values check that holding y to the screen doesn't overflow: INT_MAX becomes 959
    // while x goes through as INT_MIN.
    QTest::newRow("release out of any screen") << 0 << INT_MIN << INT_MAX << INT_MIN << 959 << false;
}

void TstCommands::touchPhases()
{
    QFETCH(int, press);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, sentX);
    QFETCH(int, sentY);
    QFETCH(bool, timerAfter);

    ctrl->cpMouseAreaEvent(x, y, press);
    TST_COMPARE_LIST(tst::timeline(), QStringList{QString("touch[%1,%2,%3]").arg(press).arg(sentX).arg(sentY)});
    QCOMPARE(ctrl->m_send_x_y_Timer->isActive(), timerAfter);
    QCOMPARE(ctrl->m_touchPressed, timerAfter);
}

// Presses are not counted. The second one is sent like the first and leaves the timer running, and
// a single release ends the touch.
void TstCommands::secondPressWhileHeld()
{
    ctrl->cpMouseAreaEvent(10, 20, 1);
    ctrl->cpMouseAreaEvent(30, 40, 1);
    QVERIFY(ctrl->m_send_x_y_Timer->isActive());
    QVERIFY(ctrl->m_touchPressed);
    ctrl->cpMouseAreaEvent(30, 40, 0);
    TST_COMPARE_LIST(tst::timeline(), (QStringList{"touch[1,10,20]", "touch[1,30,40]", "touch[0,30,40]"}));
}

void TstCommands::touchTimerRunsWithoutDevice()
{
    f.core->m_global_dev = nullptr;
    QSignalSpy ticks(ctrl, SIGNAL(cpCtrl_send_Timer()));
    ctrl->cpMouseAreaEvent(100, 200, 1);
    QVERIFY(ctrl->m_send_x_y_Timer->isActive());
    // One tick within a second is enough; the timer depends on the press alone, not on the device.
    QVERIFY(ticks.wait(1000));
    ctrl->cpMouseAreaEvent(100, 200, 0);
    QVERIFY(!ctrl->m_send_x_y_Timer->isActive());

    TST_COMPARE_LIST(tst::timeline(), QStringList());
    // One error line for the press and one for the release. The ticks in between add none.
    TST_COMPARE_LIST(tst::errorTexts(), (QStringList{"@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**",
                                              "@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**"}));
}

// Guidance start and stop only set a flag in the core, so they work without a device and leave
// neither a command nor an error line.
void TstCommands::guidanceFlagsNeedNoDevice()
{
    f.core->m_global_dev = nullptr;
    ctrl->cp_Ctrl_navi_guidance_start();
    QCOMPARE(f.core->m_navi_states, true);
    ctrl->cp_Ctrl_navi_guidance_stop();
    QCOMPARE(f.core->m_navi_states, false);
    TST_COMPARE_LIST(tst::timeline(), QStringList());
    TST_COMPARE_LIST(tst::errorTexts(), QStringList());
}

// Hide and show each raise their own signal and nothing goes to the phone. The counts run on, so
// hide must still be 1 after show.
void TstCommands::quickLinks()
{
    QSignalSpy hide(ctrl, SIGNAL(setQuickLinkHideToCP()));
    QSignalSpy show(ctrl, SIGNAL(setQuickLinkShowToCP()));
    ctrl->carplay_Ctrl_setQuickLinkHide();
    QCOMPARE(hide.count(), 1);
    QCOMPARE(show.count(), 0);
    ctrl->carplay_Ctrl_setQuickLinkShow();
    QCOMPARE(hide.count(), 1);
    QCOMPARE(show.count(), 1);
    TST_COMPARE_LIST(tst::timeline(), QStringList());
}

// The core application's event loop is what drives the touch timer, and no window is needed.
QTEST_GUILESS_MAIN(TstCommands)
#include "tst_commands.moc"
