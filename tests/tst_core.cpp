// The core object's lifecycle: singleton, initial state, timers started
// from other threads.
#include <QtTest>

#include <thread>

#include "sim_core.h"

// Unlike the control tests, these get a fresh platform and a new core for every function, so a
// test may change core fields without restoring them.
class TstCore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneInstanceUntilDestroyed();
    void initialState();
    void failingRpcAttachLeavesUsableCore();
    void sourceStatusGettersAgree();
    void timerStartFromOtherThread();

private:
    // The tests build the core themselves.
    tst::SimCore m_fixture;
};

// Runs before each test and before the core exists, since the constructor already calls into the
// simulated platform.
void TstCore::init()
{
    m_fixture.resetPlatform();
}

// Runs after a failed test as well, so a core left by an early return doesn't reach the next one.
void TstCore::cleanup()
{
    m_fixture.stop();
}

// The second core is recognised by its field values, not by its address, because the allocator may
// reuse the memory of the first. The three fields are therefore moved off their initial values
// before the core is destroyed.
void TstCore::oneInstanceUntilDestroyed()
{
    CCarplayLib* first = CCarplayLib::instance();
    QCOMPARE(CCarplayLib::instance(), first);
    first->m_warningframeflag = false;
    first->m_interrupt_src = 1;
    first->back_flag = true;
    CCarplayLib::destroyInstance();
    CCarplayLib* second = CCarplayLib::instance();
    QVERIFY(second);
    QCOMPARE(second->m_warningframeflag, true);
    QCOMPARE(second->m_interrupt_src, 0);
    QCOMPARE(second->back_flag, false);
}

void TstCore::initialState()
{
    CCarplayLib* core = CCarplayLib::instance();
    QVERIFY(!core->m_borrow_remove_timer->isActive());
    QVERIFY(!core->m_agree_timer->isActive());
    QVERIFY(!core->m_carplayiap2connect->isActive());
    QCOMPARE(core->m_warningframeflag, true);
    QCOMPARE(core->m_app_source_action, 3);
    QCOMPARE(core->m_alt_audio_status, 3);
    QCOMPARE(core->m_duck_status, 3);
    // The failure text gives a position counted from 0 in this list, so "flag 3" means
    // m_screen_borrow. m_warningframeflag is left out because it starts true.
    const bool flags[] = {core->m_modeneverflag,        core->m_cp_music_status,   core->m_music_borrow,
                          core->m_screen_borrow,        core->m_borrow_status,     core->m_cp_req_carplaysrc,
                          core->m_carplayqml_close,     core->m_play_status,       core->m_gps_analysed,
                          core->m_navi_states,          core->m_location_status,   core->m_cp_home_requested,
                          core->m_cp_source_granted,    core->m_cp_music,          core->m_is_first_connect,
                          core->m_cp_out,               core->m_btcall,            core->m_rmbtborrow_status,
                          core->m_carplay_navi_status,  core->m_iap2connect_status, core->m_start_working,
                          core->m_location_signals_connected, core->m_cp_navi_status, core->m_carplayconnectok,
                          core->back_flag};
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i)
        QVERIFY2(!flags[i], qPrintable(QString("flag %1 starts true").arg(i)));
    QCOMPARE(core->m_carplay_Lib_connectStatus, 0);
    QCOMPARE(core->m_global_dev, nullptr);
    QCOMPARE(core->m_iap2, nullptr);
    for (quint64 id : core->m_ovsignal)
        QCOMPARE(id, quint64(0));
    QCOMPARE(core->m_gps_data[0], '\0');
    QCOMPARE(core->m_gps_acc[0], '\0');
    // Qt tells an empty string from a null one. The address must start empty but not null, while
    // the two strings after it start null.
    QVERIFY(core->m_btAddress.isEmpty() && !core->m_btAddress.isNull());
    QVERIFY(core->m_lastname.isNull());
    QVERIFY(core->m_gps_lat.isNull());
    QVERIFY(core->m_cp_rpc_info != nullptr);
    QVERIFY(sim::errors().empty());
}

// init() has already set up the default platform, so it is reset again with the RPC attach failing
// before the core is first requested. The constructor must log one error, keep a null handle and
// still leave an object whose getters answer.
void TstCore::failingRpcAttachLeavesUsableCore()
{
    sim::Platform platform;
    platform.core_rpc = false;
    m_fixture.resetPlatform(platform);
    CCarplayLib* core = CCarplayLib::instance();
    QCOMPARE(core->m_cp_rpc_info, nullptr);
    const std::vector<QString> errors = sim::errors();
    QCOMPARE(int(errors.size()), 1);
    QCOMPARE(errors[0], QString("@KVR**CCarplayLib::CCarplayLib*core_rpc_attach*"));
    QCOMPARE(core->get_cp_source_status(), 0);
}

// Both getters report the same field, so callers may use either one.
void TstCore::sourceStatusGettersAgree()
{
    CCarplayLib* core = CCarplayLib::instance();
    for (int value : {0, 1, 2, 3, 6, 7, 9}) {
        core->m_cp_sourcestatus = value;
        QCOMPARE(core->get_cp_source_status(), value);
        QCOMPARE(core->get_carplay_phonestatus(), value);
    }
}

// A QTimer can be started only from the thread it lives in, so the signal has to cross over
// through the event loop. The timer must still be idle after the join and become active once the
// loop runs.
void TstCore::timerStartFromOtherThread()
{
    CCarplayLib* core = CCarplayLib::instance();
    QSignalSpy fired(core->m_borrow_remove_timer, &QTimer::timeout);
    std::thread other([core] { emit core->cp_timer_start(); });
    other.join();
    QVERIFY2(!core->m_borrow_remove_timer->isActive(), "timer started off the Qt thread");
    QTRY_VERIFY(core->m_borrow_remove_timer->isActive());
    QVERIFY(fired.wait(1000));
    QCOMPARE(fired.count(), 1);
    // 250 ms is more than two of the timer's 100 ms periods, so a repeating timer would fire again
    // within this wait.
    QVERIFY2(!fired.wait(250), "a single-shot timer fired twice");
}

QTEST_GUILESS_MAIN(TstCore)
#include "tst_core.moc"
