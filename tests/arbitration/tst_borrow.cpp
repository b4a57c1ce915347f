// Screen and audio borrows, the head-unit Bluetooth call and the two borrow
// removals: what reaches the phone, in which order, against the core's signals.
#include "sim_core.h"

namespace {

// The strings are compared with the recorded timeline as plain text. The screen and audio forms of
// a request differ only in the first number, and a borrow and its unborrow differ in the numbers
// after it.
const QString kBorrowScreen = "res[0,3,2,0,3]";
const QString kBorrowAudio = "res[1,3,2,0,3]";
const QString kUnborrowScreen = "res[0,4,0,0,0]";
const QString kUnborrowAudio = "res[1,4,0,0,0]";
const QString kCallOver = "app[1,1,0]";
const QString kHome = "ui[\"\"]";

// Flags of a row, written as letters: S screen borrowed, M music borrowed,
// B rear-view flag, C call borrow, N mode-never flag, P play status,
// L last screen CarPlay, W HMI started, T Bluetooth call running.
struct Flags
{
    explicit Flags(const QString& letters) : s(letters) {}
    // A letter counts wherever it stands in the string, so "WSB" and "BSW" set the same state. The
    // match is case-sensitive.
    bool has(char c) const { return s.contains(QLatin1Char(c)); }
    QString s;
};

// Reads the core back in the fixed order S, M, B, C, N, P, H, so an expected string has to keep
// that order: "SMB" can match, "SBM" cannot. W, L and T are inputs only and do not come back: a
// row that starts as "WSB" and changes nothing ends as "SB".
QString flagsOf(CCarplayLib* core)
{
    QString out;
    if (core->m_screen_borrow)
        out += 'S';
    if (core->m_music_borrow)
        out += 'M';
    if (core->back_flag)
        out += 'B';
    if (core->m_rmbtborrow_status)
        out += 'C';
    if (core->m_modeneverflag)
        out += 'N';
    if (core->m_play_status)
        out += 'P';
    // H exists only in results: apply() neither reads this letter nor resets the field, so an H in
    // an expected string stands for a home request made by the core.
    if (core->m_cp_home_requested)
        out += 'H';
    return out;
}

} // namespace

// Qt Test fills each table from the slot ending in _data, then runs the slot of the same name once
// per row, with init() before and cleanup() after every run. A row therefore cannot lean on what
// an earlier row left in the core.
class TstBorrow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void interruption_data();
    void interruption();
    void btcall_data();
    void btcall();
    void removalAfterAttach_data();
    void removalAfterAttach();
    void removalAfterStartup_data();
    void removalAfterStartup();
    void endBeforeStartupUnborrowsLater();
    void newCoreForgetsRearView();
    void directReceiverMayCallBack_data();
    void directReceiverMayCallBack();

private:
    // Kept out of the private slots section, because Qt Test would run an argument-free slot there
    // as a test of its own.
    void apply(const QString& letters, int interrupt, int status);
    tst::SimCore f;
};

// Every row starts from a connected session. Rows about a missing or closed session overwrite the
// status field afterwards instead of taking the session down.
void TstBorrow::init()
{
    f.start();
    f.connectSession();
}

void TstBorrow::cleanup()
{
    f.stop();
}

// Writes the fields directly and calls no core method, so the set-up itself sends nothing to the
// phone. A missing letter clears its flag: "" resets all nine. The last request for home,
// m_borrow_status and the device pointers stay as init() left them.
void TstBorrow::apply(const QString& letters, int interrupt, int status)
{
    const Flags flags(letters);
    f.core->m_screen_borrow = flags.has('S');
    f.core->m_music_borrow = flags.has('M');
    f.core->back_flag = flags.has('B');
    f.core->m_rmbtborrow_status = flags.has('C');
    f.core->m_modeneverflag = flags.has('N');
    f.core->m_play_status = flags.has('P');
    f.core->m_last_screen = flags.has('L') ? 1 : 0;
    f.core->m_start_working = flags.has('W');
    f.core->m_btcall = flags.has('T');
    f.core->m_interrupt_src = interrupt;
    f.core->m_carplay_Lib_connectStatus = status;
}

// The first three columns are the state before the call, begin and src its arguments, the rest the
// outcome. As the row names show, source 1 is the rear view, 2 power off and 3 another screen;
// interruptAfter is 0 once nothing interrupts. Status 1 is a running session, while 0 and 2 both
// stand for none.
void TstBorrow::interruption_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("begin");
    QTest::addColumn<int>("src");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<int>("interruptAfter");
    QTest::addColumn<QString>("flagsAfter");

    QTest::newRow("rear view begins") << "W" << 0 << 1 << true << 1 << QStringList{kBorrowScreen} << 1 << "SB";
    QTest::newRow("rear view begins twice") << "WSB" << 1 << 1 << true << 1 << QStringList() << 1 << "SB";
    // Power off outranks the other sources: the source stays 2, and the rear view does not even
    // leave its B flag.
    QTest::newRow("rear view during power off") << "WSM" << 2 << 1 << true << 1 << QStringList() << 2 << "SM";
    QTest::newRow("other screen during power off") << "WSM" << 2 << 1 << true << 3 << QStringList() << 2 << "SM";
    QTest::newRow("other screen begins during rear view") << "WSB" << 1 << 1 << true << 3 << QStringList() << 1
                                                          << "SB";
    // Only the source in force can end the interruption. The end of source 3 leaves the rear
    // view's source 1 and its borrow alone.
    QTest::newRow("other screen ends during rear view") << "WSB" << 1 << 1 << false << 3 << QStringList() << 1
                                                        << "SB";
    QTest::newRow("other screen begins") << "W" << 0 << 1 << true << 3 << QStringList{kBorrowScreen} << 3 << "S";
    QTest::newRow("power off begins")
        << "W" << 0 << 1 << true << 2 << QStringList{kBorrowScreen, kBorrowAudio, "carplay_music_status(1)"} << 2
        << "SM";
    // The screen is already borrowed for the rear view, so only the audio is requested. The source
    // moves from 1 to 2 and B stays set.
    QTest::newRow("power off over the rear view")
        << "WSB" << 1 << 1 << true << 2 << QStringList{kBorrowAudio, "carplay_music_status(1)"} << 2 << "SMB";
    // The end runs in the opposite order to the begin: audio is given back first, the screen last.
    QTest::newRow("power off ends")
        << "WSM" << 2 << 1 << false << 2 << QStringList{kUnborrowAudio, "carplay_music_status(0)", kUnborrowScreen}
        << 0 << "";
    QTest::newRow("rear view ends") << "WSB" << 1 << 1 << false << 1 << QStringList{kUnborrowScreen} << 0 << "";
    // Without W the source drops to 0 but nothing is sent, and S and M stay set as a record of
    // what is still to be given back. endBeforeStartupUnborrowsLater() follows that debt to its
    // end.
    QTest::newRow("ends before the HMI started") << "SM" << 2 << 1 << false << 2 << QStringList() << 0 << "SM";
    // With no session the source is still noted, and the rear view sets B, but S stays clear
    // because no borrow went out.
    QTest::newRow("begins with no session") << "W" << 0 << 0 << true << 1 << QStringList() << 1 << "B";
    QTest::newRow("power off begins after the session closed") << "W" << 0 << 2 << true << 2 << QStringList() << 2
                                                               << "";
    QTest::newRow("ends with no session") << "WSM" << 2 << 0 << false << 2 << QStringList() << 0 << "SM";
}

void TstBorrow::interruption()
{
    QFETCH(QString, flags);
    QFETCH(int, interrupt);
    QFETCH(int, status);
    QFETCH(bool, begin);
    QFETCH(int, src);
    QFETCH(QStringList, timeline);
    QFETCH(int, interruptAfter);
    QFETCH(QString, flagsAfter);

    apply(flags, interrupt, status);
    f.core->carplay_Lib_screen_borrow_status(begin, src);

    TST_COMPARE_LIST(tst::timeline(), timeline);
    QCOMPARE(f.core->m_interrupt_src, interruptAfter);
    QCOMPARE(flagsOf(f.core), flagsAfter);
    // This field follows the argument even when the core ignores the change: after "other screen
    // ends during rear view" it is false although source 1 is still in force.
    QCOMPARE(f.core->m_borrow_status, begin);
}

// Giving back needs the C flag, a running session and no power off. The rear view does not hold it
// up: source 1 lets the requests out, source 2 keeps C for later.
void TstBorrow::btcall_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("btcall");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QString>("flagsAfter");

    // The call borrow alone is given back; the screen and music flags are not its own.
    QTest::newRow("call over after a call borrow")
        << "WCSM" << 0 << 1 << false << QStringList{kUnborrowScreen, kUnborrowAudio, kCallOver, kHome} << "SM";
    QTest::newRow("call over during power off") << "WC" << 2 << 1 << false << QStringList() << "C";
    QTest::newRow("call over with no session") << "WC" << 0 << 2 << false << QStringList() << "C";
    QTest::newRow("call over without a call borrow") << "W" << 0 << 1 << false << QStringList() << "";
    QTest::newRow("call starts during a session") << "W" << 0 << 1 << true << QStringList() << "";
    QTest::newRow("call over during the rear view")
        << "WCSB" << 1 << 1 << false << QStringList{kUnborrowScreen, kUnborrowAudio, kCallOver, kHome} << "SB";
}

void TstBorrow::btcall()
{
    QFETCH(QString, flags);
    QFETCH(int, interrupt);
    QFETCH(int, status);
    QFETCH(bool, btcall);
    QFETCH(QStringList, timeline);
    QFETCH(QString, flagsAfter);

    apply(flags, interrupt, status);
    f.core->get_btcall_status(btcall);

    TST_COMPARE_LIST(tst::timeline(), timeline);
    QCOMPARE(flagsOf(f.core), flagsAfter);
    QCOMPARE(f.core->m_btcall, btcall);
}

// The first three rows each close one gate: W missing, an interruption in force, a call running.
// Behind the gates, C or N alone is enough to send both unborrows, even with S and M clear.
void TstBorrow::removalAfterAttach_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QString>("flagsAfter");

    QTest::newRow("HMI not started") << "SM" << 0 << QStringList() << "SM";
    QTest::newRow("interruption in force") << "WSM" << 3 << QStringList() << "SM";
    QTest::newRow("Bluetooth call running") << "WTC" << 0 << QStringList() << "C";
    QTest::newRow("nothing borrowed") << "WLP" << 0 << QStringList() << "P";
    QTest::newRow("audio before screen") << "WSM" << 0 << QStringList{kUnborrowAudio, kUnborrowScreen} << "";
    QTest::newRow("call borrow of an ended call")
        << "WC" << 0 << QStringList{kUnborrowAudio, kUnborrowScreen, kCallOver} << "";
    // N is used up here together with P: playback is resumed and both flags clear. L adds the home
    // request, which sets H. The next row has neither L nor P and so gets the two unborrows alone.
    QTest::newRow("mode never, nothing borrowed")
        << "WNLP" << 0 << QStringList{kUnborrowAudio, kUnborrowScreen, kHome, "carplay_play"} << "H";
    QTest::newRow("mode never, head unit screen") << "WN" << 0 << QStringList{kUnborrowAudio, kUnborrowScreen} << "";
    QTest::newRow("play status kept without mode never") << "WMLP" << 0 << QStringList{kUnborrowAudio} << "P";
}

// Goes through the timer rather than calling the removal, so the wiring from the signal to the
// timer is tested too.
void TstBorrow::removalAfterAttach()
{
    QFETCH(QString, flags);
    QFETCH(int, interrupt);
    QFETCH(QStringList, timeline);
    QFETCH(QString, flagsAfter);

    apply(flags, interrupt, cp::DeviceConnected);
    // The start-up path: an attach emits cp_timer_start(), 100 ms later the removal runs.
    emit f.core->cp_timer_start();
    // No event loop has run since the emit, so the timer must have been started inside it. The
    // wait below then runs the loop until the timer has fired.
    QVERIFY(f.core->m_borrow_remove_timer->isActive());
    QTRY_VERIFY(!f.core->m_borrow_remove_timer->isActive());

    TST_COMPARE_LIST(tst::timeline(), timeline);
    QCOMPARE(flagsOf(f.core), flagsAfter);
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
}

// This removal differs from the one after an attach: the screen goes before the audio, L alone is
// enough for a home request, playback resumes without N, and C is left untouched. No row sets W,
// so it does not depend on that flag.
void TstBorrow::removalAfterStartup_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QString>("flagsAfter");

    QTest::newRow("no session device") << "SMLP" << 0 << false << QStringList() << "SMP";
    QTest::newRow("interruption in force") << "SMLP" << 1 << true << QStringList() << "SMP";
    QTest::newRow("screen before audio")
        << "SMLP" << 0 << true << QStringList{kUnborrowScreen, kHome, kUnborrowAudio, "carplay_play"} << "H";
    QTest::newRow("nothing borrowed, CarPlay last screen") << "L" << 0 << true << QStringList{kHome} << "H";
    QTest::newRow("nothing borrowed, head unit screen") << "" << 0 << true << QStringList() << "";
    QTest::newRow("call borrow is not its business") << "C" << 0 << true << QStringList() << "C";
}

void TstBorrow::removalAfterStartup()
{
    QFETCH(QString, flags);
    QFETCH(int, interrupt);
    QFETCH(bool, device);
    QFETCH(QStringList, timeline);
    QFETCH(QString, flagsAfter);

    apply(flags, interrupt, cp::DeviceConnected);
    // The status still says connected in this case, so the null device alone has to stop the
    // removal.
    if (!device)
        f.core->m_global_dev = nullptr;
    f.core->after_agree_carplay_borrow_remove();

    TST_COMPARE_LIST(tst::timeline(), timeline);
    QCOMPARE(flagsOf(f.core), flagsAfter);
}

// Power off comes and goes while the HMI still starts up; the HMI's start-up
// report then gives everything back.
void TstBorrow::endBeforeStartupUnborrowsLater()
{
    f.core->m_start_working = false;
    f.core->m_iap2 = f.core->m_global_dev; // a link is there
    f.core->carplay_Lib_screen_borrow_status(true, 2);
    f.core->carplay_Lib_screen_borrow_status(false, 2);
    // The list holds the three entries of the begin and nothing from the end, which came too early
    // to be sent.
    TST_COMPARE_LIST(tst::timeline(), (QStringList{kBorrowScreen, kBorrowAudio, "carplay_music_status(1)"}));
    f.settleAndForget();

    f.core->change_init_mode();
    // The give-back may come after change_init_mode() has returned, so both flags are waited for
    // before the timeline is compared.
    QTRY_COMPARE(f.core->m_screen_borrow, false);
    QTRY_COMPARE(f.core->m_music_borrow, false);
    TST_COMPARE_LIST(tst::timeline(), (QStringList{kUnborrowScreen, kUnborrowAudio}));
}

// The rear-view flag belongs to the core: a new core takes a new rear view.
void TstBorrow::newCoreForgetsRearView()
{
    f.core->carplay_Lib_screen_borrow_status(true, 1);
    QCOMPARE(f.core->back_flag, true);

    f.start();
    f.connectSession();
    // On one core a second rear view sends nothing, as the row "rear view begins twice" shows. A
    // borrow going out here means that the flag did not survive the restart.
    f.core->carplay_Lib_screen_borrow_status(true, 1);
    TST_COMPARE_LIST(tst::timeline(), QStringList{kBorrowScreen});
    QCOMPARE(f.core->m_interrupt_src, 1);
}

void TstBorrow::directReceiverMayCallBack_data()
{
    // The row name itself selects the branch in the test. A new action needs its own branch there,
    // since the final else takes any name it does not know as "duck".
    QTest::addColumn<QString>("action");
    for (const char* action : {"power off begins", "power off ends", "borrow removal", "UI request", "session close",
                               "mode report", "source request", "duck"})
        QTest::newRow(action) << QString(action);
}

// Signals emitted on the Qt thread reach direct receivers at once; the core
// must not hold its lock then, or a receiver asking it anything would hang.
void TstBorrow::directReceiverMayCallBack()
{
    QFETCH(QString, action);
    CCarplayLib* c = f.core;
    int answered = 0;
    auto askBack = [&] {
        c->get_cp_source_status();
        c->cp_music_status();
        ++answered;
    };
    // A direct connection runs askBack inside the emit, on the emitting thread. A queued one would
    // run after the core had returned and could not show a lock still held.
    connect(c, &CCarplayLib::carplay_music_status, this, askBack, Qt::DirectConnection);
    connect(c, &CCarplayLib::carplay_play, this, askBack, Qt::DirectConnection);
    connect(c, &CCarplayLib::carpalyModesChanged, this, askBack, Qt::DirectConnection);
    connect(c, &CCarplayLib::carpalyShow, this, askBack, Qt::DirectConnection);
    connect(c, &CCarplayLib::carplay_duck_status, this, askBack, Qt::DirectConnection);

    if (action == "power off begins") {
        c->carplay_Lib_screen_borrow_status(true, 2);
    } else if (action == "power off ends") {
        // The end of a power off needs something to give back: with M set and source 2 in force,
        // it reports carplay_music_status(0).
        apply("WSM", 2, cp::DeviceConnected);
        c->carplay_Lib_screen_borrow_status(false, 2);
    } else if (action == "borrow removal") {
        // N and P together make the removal emit carplay_play, one of the signals listened to.
        apply("WNP", 0, cp::DeviceConnected);
        c->carplay_borrow_remove();
    } else if (action == "UI request") {
        c->cp_Lib_requestui(nullptr, nullptr);
    } else if (action == "session close") {
        c->m_duck_status = 0;
        c->cp_screen_close();
    } else if (action == "mode report") {
        c->cp_Lib_modeschange(nullptr, "Controller", "Controller", "Accessory", "Alt", "Accessory", "Accessory", nullptr);
    } else if (action == "source request") {
        c->cp_Lib_Source_Callback(cp::EntertainmentSource, 0, 0);
    } else {
        c->carplay_Lib_duck_status();
    }
    // A held lock would show as a hang, not as a failed check. The count catches the other case,
    // an action that emitted none of the five signals and so tested nothing.
    QVERIFY2(answered > 0, qPrintable(QString::number(answered)));
}

// Runs on a QCoreApplication: timers and queued signals work, and no display is needed.
QTEST_GUILESS_MAIN(TstBorrow)
#include "tst_borrow.moc"
