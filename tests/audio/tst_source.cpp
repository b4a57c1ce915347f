// The audio-source manager's requests, delivered on its own thread, and their
// acknowledgements; the acknowledgements a mode report owes afterwards.
#include "sim_core.h"

namespace {
// Whole-text form of the resource request a stop must send while CarPlay music holds the audio.
// Rows S2 and S3 and stopAcknowledgedWhenAudioReturns() all compare against it, so a change in how
// the timeline prints the request breaks them together.
const QString kTakeBack = "res[1,1,2,2,1]";
}

// The tests set the core's members directly, deliver one request and compare three things: the
// timeline of signals and calls, the error texts, and the members left behind. The members matter
// as much as the output, because a stop that is not finished at once lives on in
// m_app_source_action until a later mode report settles it.
class TstSource : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registration_data();
    void registration();
    void requests_data();
    void requests();
    void noManager_data();
    void noManager();
    void takeBackWithoutDevice();
    void refusedPlayAcknowledgedByPhone();
    void stopAcknowledgedWhenAudioReturns();

private:
    // Shared by all tests. QtTest runs init() and cleanup() around each data row as well as each
    // plain test, so members set by one row do not reach the next.
    tst::SimCore f;
};

// The core must be running before the session is connected. Tests that need the source manager add
// registerSource() themselves, which lets noManager() run without one.
void TstSource::init()
{
    f.start();
    f.connectSession();
}

// QtTest calls this also after a failed comparison has left the test early, so the core is stopped
// in that case too.
void TstSource::cleanup()
{
    f.stop();
}

void TstSource::registration_data()
{
    // The answer app_source_attach gives; the other two columns are what the core must then call
    // and report.
    QTest::addColumn<bool>("attaches");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("attached") << true
                              << QStringList{"app_source_attach", "app_source_register_callback_for_hmi_cp"}
                              << QStringList();
    // A failed attach ends the registration: the second call must not be made. The error line
    // still carries the name of the callback registration, and the row holds it to that text.
    QTest::newRow("attach fails")
        << false << QStringList{"app_source_attach"}
        << QStringList{"@KVR**CCarplayLib::carplay_Lib_register_SourceCallBack*app_source_register_callback_for_hmi_cp*"};
}

void TstSource::registration()
{
    QFETCH(bool, attaches);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, errors);

    // The attach answer has to be in the platform before start() takes it, so this test starts
    // again after the start in init() and registers by hand instead of through registerSource().
    sim::Platform platform;
    platform.app_source_attach = attaches;
    f.start(platform);
    f.core->carplay_Lib_register_SourceCallBack();

    QStringList made;
    // Start-up may make other platform calls; only those whose name begins with app_source_ are
    // kept, in the order they were made.
    for (const sim::Event& e : sim::events())
        if (e.kind == "call" && e.fields.value("api").toString().startsWith("app_source_"))
            made << e.fields.value("api").toString();
    TST_COMPARE_LIST(made, calls);
    TST_COMPARE_LIST(tst::errorTexts(), errors);
}

// One row per case of the play, stop and pause tables and the default.
void TstSource::requests_data()
{
    // The first five columns are written into the core before the request, the next three are the
    // request itself, and the rest is what must be found afterwards. The << operators fill them by
    // position, so a new column needs a value at the same place in each row.
    QTest::addColumn<int>("status");   // m_carplay_Lib_connectStatus
    QTest::addColumn<bool>("onBehalf"); // m_cp_req_carplaysrc
    QTest::addColumn<bool>("playing");  // m_cp_music_status
    QTest::addColumn<bool>("borrowed"); // m_music_borrow
    QTest::addColumn<int>("classBefore");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("power");
    QTest::addColumn<QStringList>("timeline");
    QTest::addColumn<QStringList>("errors");
    // Expected m_app_source_action: either 3 or the request's own action number. The number stays
    // when the request is still open, as in P3 (0) and S1 (1), but also in the S2 and S3 rows that
    // do acknowledge at once.
    QTest::addColumn<int>("owedAfter");
    // Expected m_cp_sourcestatus. The rows move it to 3 for a play on CarPlay's behalf and to 7
    // for the dummy play; the dummy stop takes 7 to 0 without a session and to 9 within one.
    QTest::addColumn<int>("classAfter");
    QTest::addColumn<bool>("onBehalfAfter");
    QTest::addColumn<bool>("grantedAfter");
    QTest::addColumn<bool>("playingAfter");

    const QStringList none;
    // clang-format off
    QTest::newRow("P1 play of CarPlay music")
        << 1 << false << false << false << 0 << 36 << 0 << 0
        << QStringList{"ack[36,0,0]", "carplay_music_status(0)", "ipod_play(1)"} << none << 3 << 0 << false << true << false;
    // Differs from P1 in m_cp_req_carplaysrc alone: no ipod_play(1) follows, the class becomes 3
    // and the source is not marked as granted.
    QTest::newRow("P2 play on CarPlay's behalf")
        << 1 << true << false << false << 0 << 36 << 0 << 0
        << QStringList{"ack[36,0,0]", "carplay_music_status(0)"} << none << 3 << 3 << true << false << false;
    // Playing outweighs borrowed: the play is acknowledged even for source 40. With playing false
    // and borrowed set, the first P5 row gets no answer at all.
    QTest::newRow("P2 any source while CarPlay plays, borrowed")
        << 1 << true << true << true << 0 << 40 << 0 << 0
        << QStringList{"ack[40,0,0]", "carplay_music_status(0)"} << none << 3 << 3 << true << false << true;
    // The last number of the acknowledgement is 1 here, the refusal. The action stays at 0, which
    // is what lets refusedPlayAcknowledgedByPhone() see a second acknowledgement later.
    QTest::newRow("P3 play with no session")
        << 0 << false << false << false << 0 << 36 << 0 << 0
        << QStringList{"ack[36,0,1]"} << none << 0 << 0 << false << false << false;
    QTest::newRow("P3 play after the session closed")
        << 2 << false << false << false << 0 << 36 << 0 << 0
        << QStringList{"ack[36,0,1]"} << none << 0 << 0 << false << false << false;
    // The dummy source needs no session: this row and the next differ in status only and expect
    // the same result.
    QTest::newRow("P4 dummy play")
        << 1 << false << false << false << 0 << 38 << 0 << 0
        << QStringList{"ack[38,0,0]"} << none << 3 << 7 << false << false << false;
    QTest::newRow("P4 dummy play with no session")
        << 0 << false << false << false << 0 << 38 << 0 << 0
        << QStringList{"ack[38,0,0]"} << none << 3 << 7 << false << false << false;
    // No acknowledgement, signal or error: an unanswered play shows only in m_app_source_action
    // and m_type.
    QTest::newRow("P5 on CarPlay's behalf while the head unit borrowed")
        << 1 << true << false << true << 0 << 36 << 0 << 0
        << none << none << 0 << 0 << true << false << false;
    QTest::newRow("P5 another source")
        << 1 << false << false << false << 0 << 40 << 0 << 0
        << none << none << 0 << 0 << false << false << false;
    // In a session, power state 1 leaves the stop open with nothing sent. Without a session (S4)
    // the same power state is acknowledged at once.
    QTest::newRow("S1 stop in power state 1")
        << 1 << false << true << false << 3 << 36 << 1 << 1
        << none << none << 1 << 3 << false << false << true;
    // Class 0 means there is nothing to take back, so the acknowledgement goes out directly.
    QTest::newRow("S2 stop, CarPlay music not holding the audio")
        << 1 << false << false << false << 0 << 36 << 1 << 0
        << QStringList{"ack[36,1,0]"} << none << 1 << 0 << false << false << false;
    // With class 3 the playback is stopped and the audio asked back, but no acknowledgement is
    // sent yet. Class and playing flag keep their values until the phone reports the change.
    QTest::newRow("S2 stop while CarPlay music holds the audio")
        << 1 << false << true << false << 3 << 36 << 1 << 0
        << QStringList{"ipod_play(0)", kTakeBack} << none << 1 << 3 << false << false << true;
    // A stop on CarPlay's behalf clears m_cp_req_carplaysrc and sends no ipod_play(0); the status
    // signal comes before the acknowledgement.
    QTest::newRow("S3 stop on CarPlay's behalf")
        << 1 << true << false << false << 0 << 36 << 1 << 0
        << QStringList{"carplay_music_status(1)", "ack[36,1,0]"} << none << 1 << 0 << false << false << false;
    QTest::newRow("S3 stop on CarPlay's behalf while music holds the audio")
        << 1 << true << true << false << 3 << 36 << 1 << 0
        << QStringList{"carplay_music_status(1)", kTakeBack} << none << 1 << 3 << false << false << true;
    // Without a session nobody can be asked for the audio, so the stop is acknowledged and the
    // playing flag cleared, while the class stays at 3.
    QTest::newRow("S4 stop with no session")
        << 0 << false << true << false << 3 << 36 << 1 << 1
        << QStringList{"ack[36,1,0]"} << none << 3 << 3 << false << false << false;
    QTest::newRow("S5 dummy stop with no session")
        << 2 << false << false << false << 7 << 38 << 1 << 0
        << QStringList{"ack[38,1,0]"} << none << 3 << 0 << false << false << false;
    QTest::newRow("S6 dummy stop in a session")
        << 1 << false << false << false << 7 << 38 << 1 << 0
        << QStringList{"ack[38,1,0]"} << none << 3 << 9 << false << false << false;
    // Power state 1 also keeps m_cp_req_carplaysrc set, unlike the S3 rows.
    QTest::newRow("S7 power state 1 on CarPlay's behalf")
        << 1 << true << true << false << 3 << 36 << 1 << 1
        << none << none << 1 << 3 << true << false << true;
    QTest::newRow("S7 another source")
        << 1 << false << false << false << 0 << 40 << 1 << 0
        << none << none << 1 << 0 << false << false << false;
    // A pause is acknowledged at once and changes neither class nor playing flag.
    QTest::newRow("pause of CarPlay music")
        << 1 << false << true << false << 3 << 36 << 2 << 0
        << QStringList{"ack[36,2,0]", "carplay_music_status(2)"} << none << 3 << 3 << false << false << true;
    QTest::newRow("pause of the dummy source")
        << 0 << false << false << false << 7 << 38 << 2 << 0
        << QStringList{"ack[38,2,0]", "carplay_music_status(2)"} << none << 3 << 7 << false << false << false;
    QTest::newRow("pause of another source")
        << 1 << false << false << false << 0 << 40 << 2 << 0
        << none << none << 2 << 0 << false << false << false;
    // The stored action is 3 because the request carried 3, the same value a settled request
    // leaves. The next row uses 7 to show that an unknown action is stored as it came.
    QTest::newRow("action 3")
        << 1 << false << false << false << 0 << 36 << 3 << 0
        << none << QStringList{"@KVR**CCarplayLib::cp_Lib_Source_Callback*default*"} << 3 << 0 << false << false << false;
    QTest::newRow("action 7")
        << 1 << false << false << false << 0 << 36 << 7 << 0
        << none << QStringList{"@KVR**CCarplayLib::cp_Lib_Source_Callback*default*"} << 7 << 0 << false << false << false;
    // clang-format on
}

void TstSource::requests()
{
    QFETCH(int, status);
    QFETCH(bool, onBehalf);
    QFETCH(bool, playing);
    QFETCH(bool, borrowed);
    QFETCH(int, classBefore);
    QFETCH(int, source);
    QFETCH(int, action);
    QFETCH(int, power);
    QFETCH(QStringList, timeline);
    QFETCH(QStringList, errors);
    QFETCH(int, owedAfter);
    QFETCH(int, classAfter);
    QFETCH(bool, onBehalfAfter);
    QFETCH(bool, grantedAfter);
    QFETCH(bool, playingAfter);

    // Registered first and the members written afterwards, so that neither the session set-up nor
    // the registration can overwrite the row's starting state.
    f.registerSource();
    CCarplayLib* c = f.core;
    c->m_carplay_Lib_connectStatus = status;
    c->m_cp_req_carplaysrc = onBehalf;
    c->m_cp_music_status = playing;
    c->m_music_borrow = borrowed;
    c->m_cp_sourcestatus = classBefore;

    sim::sourceRequest(source, action, power);

    // The whole list is compared, so a row with an empty timeline also proves that nothing was
    // sent.
    TST_COMPARE_LIST(tst::timeline(), timeline);
    TST_COMPARE_LIST(tst::errorTexts(), errors);
    // The source is stored for each request, including those the core otherwise leaves unanswered,
    // such as source 40 in P5.
    QCOMPARE(c->m_type, source);
    QCOMPARE(c->m_app_source_action, owedAfter);
    QCOMPARE(c->m_cp_sourcestatus, classAfter);
    QCOMPARE(c->m_cp_req_carplaysrc, onBehalfAfter);
    QCOMPARE(c->m_cp_source_granted, grantedAfter);
    QCOMPARE(c->m_cp_music_status, playingAfter);
}

// Without a manager the acknowledging rows write their error lines; their
// signals and member changes still happen. "ERR" marks where the error line
// falls among the signals.
void TstSource::noManager_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("onBehalf");
    QTest::addColumn<QStringList>("sequence");
    QTest::addColumn<QString>("error");

    // The error line falls between the two signals here but ahead of the signal in P2. The tails
    // 34, 23 and 12 differ between the play rows, so the text also shows which branch wrote it.
    QTest::newRow("P1") << 1 << 36 << 0 << false << QStringList{"carplay_music_status(0)", "ERR", "ipod_play(1)"}
                        << "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*34";
    QTest::newRow("P2") << 1 << 36 << 0 << true << QStringList{"ERR", "carplay_music_status(0)"}
                        << "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*23";
    QTest::newRow("P4") << 1 << 38 << 0 << false << QStringList{"ERR"}
                        << "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*12";
    QTest::newRow("S4") << 0 << 36 << 1 << false << QStringList{"ERR"} << "@KVR**CCarplayLib::cp_Lib_Source_Callback**3";
    QTest::newRow("S5") << 0 << 38 << 1 << false << QStringList{"ERR"} << "@KVR**CCarplayLib::cp_Lib_Source_Callback**2";
    QTest::newRow("S6") << 1 << 38 << 1 << false << QStringList{"ERR"} << "@KVR**CCarplayLib::cp_Lib_Source_Callback**1";
    QTest::newRow("pause") << 1 << 36 << 2 << false << QStringList{"ERR", "carplay_music_status(2)"}
                           << "@KVR**CCarplayLib::cp_Lib_Source_Callback**";
}

void TstSource::noManager()
{
    QFETCH(int, status);
    QFETCH(int, source);
    QFETCH(int, action);
    QFETCH(bool, onBehalf);
    QFETCH(QStringList, sequence);
    QFETCH(QString, error);

    f.core->m_carplay_Lib_connectStatus = status;
    f.core->m_cp_req_carplaysrc = onBehalf;
    // The manager never called in: the core is driven as its callback would be.
    f.core->cp_Lib_Source_Callback(source, action, 0);

    TST_COMPARE_LIST(tst::errorTexts(), QStringList{error});
    // Signals and errors are merged into one list because the timeline and the error texts, taken
    // separately, would lose their order relative to each other. Plain calls are skipped.
    QStringList seen;
    for (const sim::Event& e : sim::events()) {
        if (e.kind == "signal")
            seen << e.fields.value("name").toString();
        else if (e.kind == "error")
            seen << "ERR";
    }
    TST_COMPARE_LIST(seen, sequence);
    QVERIFY(sim::calls("app_source_action_result").empty());
    // The action ends at 3 in each row although no acknowledgement call was made.
    QCOMPARE(f.core->m_app_source_action, 3);
}

// Class 3 makes the stop take the take-back path. Playback is still stopped, the request to the
// phone is replaced by an error line, and the stop stays open with action 1.
void TstSource::takeBackWithoutDevice()
{
    f.registerSource();
    f.core->m_global_dev = nullptr;
    f.core->m_cp_sourcestatus = 3;
    sim::sourceRequest(cp::EntertainmentSource, 1, 0);

    TST_COMPARE_LIST(tst::timeline(), QStringList{"ipod_play(0)"});
    TST_COMPARE_LIST(tst::errorTexts(),
                     QStringList{"@KVR**CCarplayLib::cp_Lib_Source_Callback*ov_dev_carplay_change_resource_mode*m_global_dev=null"});
    QCOMPARE(f.core->m_app_source_action, 1);
}

// Refused while no session runs, the play is acknowledged again once the
// phone takes the main audio.
void TstSource::refusedPlayAcknowledgedByPhone()
{
    f.registerSource();
    f.core->m_carplay_Lib_connectStatus = cp::SessionClosed;
    sim::sourceRequest(cp::EntertainmentSource, 0, 0);
    f.core->m_carplay_Lib_connectStatus = cp::DeviceConnected;
    // This report gives the main audio to CarPlay: the class becomes 3 and the play still open
    // from the refusal is acknowledged.
    QVERIFY(f.modes("Controller", "Controller", "Accessory", "Accessory", "Accessory"));

    // Other signals are filtered out. Both acknowledgements name source 36 and action 0; only the
    // result goes from 1 to 0.
    TST_COMPARE_LIST(tst::timeline().filter("ack"), (QStringList{"ack[36,0,1]", "ack[36,0,0]"}));
    QCOMPARE(f.core->m_app_source_action, 3);
    QCOMPARE(f.core->m_cp_sourcestatus, 3);
}

// Stopping CarPlay music in a session: the phone is asked for the audio, and
// the stop is acknowledged by the report that gives it to the head unit.
void TstSource::stopAcknowledgedWhenAudioReturns()
{
    f.registerSource();
    QVERIFY(f.modes("Controller", "Controller", "Accessory", "Accessory", "Accessory"));
    QCOMPARE(f.core->m_cp_sourcestatus, 3);
    // Drops what the first report produced, so the timeline compared below begins with the stop.
    f.settleAndForget();

    sim::sourceRequest(cp::EntertainmentSource, 1, 0);
    QVERIFY(f.modes("Controller", "Controller", "Accessory", "Accessory", "Accessory")); // not yet
    // Only the second argument differs from the report before it, and that change is what releases
    // the acknowledgement.
    QVERIFY(f.modes("Controller", "Accessory", "Accessory", "Accessory", "Accessory"));

    // One acknowledgement, in last place: neither the stop itself nor the unchanged report may
    // send it.
    TST_COMPARE_LIST(tst::timeline(), (QStringList{"ipod_play(0)", kTakeBack, "ack[36,1,0]"}));
    QCOMPARE(f.core->m_cp_sourcestatus, 0);
    QCOMPARE(f.core->m_cp_music_status, false);
    QCOMPARE(f.core->m_app_source_action, 3);
}

// Runs on a QCoreApplication, without a display. The moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstSource)
#include "tst_source.moc"
