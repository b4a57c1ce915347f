// Audio-stream and duck reports of the phone, playback reports, and the
// music accessors.
#include "sim_core.h"

// Feeds audio-stream, duck and playback reports from a simulated phone into CCarplayLib and checks
// the signals, error texts and state that result. Each data row starts with a connected session
// from init(); a test then presets the relevant core members, sends the report and drains the log
// for comparison. Stream handling depends on state carried between reports: a source grant
// silences media starts until a media stream ends, and running alternate audio is announced again
// when a call or Siri ends.
class TstPlayback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void streams_data();
    void streams();
    void grantedMediaStreamNotReported();
    void ducking();
    void playbackInfo_data();
    void playbackInfo();
    void playbackStatus_data();
    void playbackStatus();
    void musicAccessors();

private:
    tst::SimCore f;
};

// Runs before each data row too, so a grant or alternate-audio value left by one row is followed
// by a new start and session.
void TstPlayback::init()
{
    f.start();
    f.connectSession();
}

void TstPlayback::cleanup()
{
    f.stop();
}

// Status 1 starts a stream, while 0 and 2 both appear as ends. Starts report 1 for a call (type 2
// or 5), 2 for Siri, 3 for media and 4 for ALT; ends report 5, 6 and 8, and a media end reports
// nothing.
void TstPlayback::streams_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("started"); // m_start_working
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("alt");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("altAfter");
    QTest::addColumn<bool>("grantedAfter");

    QTest::newRow("phone call starts") << 1 << 2 << true << false << 3 << QStringList{"SourceChanged(1)"} << 3 << false;
    QTest::newRow("phone call type 5 starts") << 1 << 5 << true << false << 3 << QStringList{"SourceChanged(1)"} << 3
                                              << false;
    QTest::newRow("Siri starts") << 1 << 1 << true << false << 3 << QStringList{"SourceChanged(2)"} << 3 << false;
    QTest::newRow("media of the phone's own") << 1 << 3 << true << false << 3 << QStringList{"SourceChanged(3)"} << 3
                                              << false;
    // The grant suppresses the report and survives the start; only the end of a media stream drops
    // it.
    QTest::newRow("media after a grant") << 1 << 3 << true << true << 3 << QStringList() << 3 << true;
    QTest::newRow("ALT starts") << 1 << 4 << true << false << 3 << QStringList{"SourceChanged(4)"} << 4 << false;
    // Before m_start_working is set, an ALT start is ignored completely: there is no signal and
    // the status stays 3 instead of becoming 4.
    QTest::newRow("ALT before the HMI started") << 1 << 4 << false << false << 3 << QStringList() << 3 << false;
    QTest::newRow("phone call ends") << 0 << 2 << true << false << 3 << QStringList{"SourceChanged(5)"} << 3 << false;
    // With ALT still at 4, the end of the call is reported first and SourceChanged(4) follows, so
    // ALT is announced as the current source again.
    QTest::newRow("phone call ends under ALT")
        << 0 << 5 << true << false << 4 << QStringList{"SourceChanged(5)", "SourceChanged(4)"} << 4 << false;
    // Status 2 ends the stream just as 0 does. ALT at 8 has already ended, so no SourceChanged(4)
    // follows.
    QTest::newRow("Siri ends") << 2 << 1 << true << false << 8 << QStringList{"SourceChanged(6)"} << 8 << false;
    QTest::newRow("Siri ends under ALT")
        << 0 << 1 << true << false << 4 << QStringList{"SourceChanged(6)", "SourceChanged(4)"} << 4 << false;
    QTest::newRow("ALT ends") << 0 << 4 << true << false << 4 << QStringList{"SourceChanged(8)"} << 8 << false;
    // Unlike the start, the end of ALT does not depend on m_start_working: 3 becomes 8 and the
    // signal is sent.
    QTest::newRow("ALT ends before the HMI started") << 0 << 4 << false << false << 3
                                                     << QStringList{"SourceChanged(8)"} << 8 << false;
    QTest::newRow("media ends forgets the grant") << 0 << 3 << true << true << 3 << QStringList() << 3 << false;
    // An unknown type changes nothing, even with ALT running or a grant held, as these two rows
    // show.
    QTest::newRow("unknown type starts") << 1 << 7 << true << false << 4 << QStringList() << 4 << false;
    QTest::newRow("unknown type ends") << 0 << 0 << true << true << 4 << QStringList() << 4 << true;
}

void TstPlayback::streams()
{
    QFETCH(int, status);
    QFETCH(int, type);
    QFETCH(bool, started);
    QFETCH(bool, granted);
    QFETCH(int, alt);
    QFETCH(QStringList, emitted);
    QFETCH(int, altAfter);
    QFETCH(bool, grantedAfter);

    f.core->m_start_working = started;
    f.core->m_cp_source_granted = granted;
    f.core->m_alt_audio_status = alt;
    // Status and type come first in the array. The last two entries are the same for every row, so
    // the differences in outcome come from the first two and the preset state.
    QVERIFY(f.phoneSignal("audio_info", QJsonArray{status, type, 48000, 2}));

    TST_COMPARE_LIST(f.log->take(), emitted);
    QCOMPARE(f.core->m_alt_audio_status, altAfter);
    QCOMPARE(f.core->m_cp_source_granted, grantedAfter);
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
}

// A media stream the HMI asked for is not reported; once it ended, the
// phone's next one is.
void TstPlayback::grantedMediaStreamNotReported()
{
    // The source is registered before the request, so the grant comes through the request path
    // instead of being written into the member as in streams().
    f.registerSource();
    sim::sourceRequest(cp::EntertainmentSource, 0, 0);
    // Drops whatever the registration and request logged, leaving only the three stream reports
    // for the comparison.
    f.log->take();
    QVERIFY(f.phoneSignal("audio_info", QJsonArray{1, 3, 44100, 2}));
    // This end is silent but clears the grant, which is why the identical start on the next line
    // is reported as SourceChanged(3).
    QVERIFY(f.phoneSignal("audio_info", QJsonArray{0, 3, 44100, 2}));
    QVERIFY(f.phoneSignal("audio_info", QJsonArray{1, 3, 44100, 2}));
    TST_COMPARE_LIST(f.log->take(), QStringList{"SourceChanged(3)"});
}

void TstPlayback::ducking()
{
    // Repeated on purpose: each duck report emits its own signal, even when the status is already
    // 0. The levels in the array do not appear in the signal.
    QVERIFY(f.phoneSignal("duck_audio", QJsonArray{0.5, 0.2}));
    QVERIFY(f.phoneSignal("duck_audio", QJsonArray{0.5, 0.2}));
    QCOMPARE(f.core->m_duck_status, 0);
    QVERIFY(f.phoneSignal("unduck_audio", QJsonArray{0.5}));
    QCOMPARE(f.core->m_duck_status, 1);
    // Parenthesised because the macro would otherwise split the list at its commas.
    TST_COMPARE_LIST(f.log->take(),
                     (QStringList{"carplay_duck_status(0)", "carplay_duck_status(0)", "carplay_duck_status(1)"}));
}

void TstPlayback::playbackInfo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("data");
    QTest::addColumn<QStringList>("errors");

    // The accepted types are not contiguous: 12 is missing between 11 and 13 and gets its own row
    // below as an unknown type.
    for (int type : {0, 9, 10, 11, 13, 14, 20, 21, 22})
        QTest::addRow("type %d", type) << type << true << QStringList();
    QTest::newRow("type 12") << 12 << true << QStringList{"@KVR**CCarplayLib::cp_Lib_pbsCallBack*default*"};
    QTest::newRow("no data") << 9 << false << QStringList{"@KVR**CCarplayLib::cp_Lib_pbsCallBack*pdata == NULL*"};
    // Two errors are expected because the null check does not end the callback: it logs, then the
    // type is still examined and falls to the default branch.
    QTest::newRow("no data, unknown type")
        << 1 << false
        << QStringList{"@KVR**CCarplayLib::cp_Lib_pbsCallBack*pdata == NULL*",
                       "@KVR**CCarplayLib::cp_Lib_pbsCallBack*default*"};
}

void TstPlayback::playbackInfo()
{
    QFETCH(int, type);
    QFETCH(bool, data);
    QFETCH(QStringList, errors);

    sim::pbInfo(type, data);
    TST_COMPARE_LIST(tst::errorTexts(), errors);
    // Playback information reaches the error log at most; it emits no signal for any of these
    // rows.
    TST_COMPARE_LIST(f.log->take(), QStringList());
}

void TstPlayback::playbackStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("errors");

    // States 0 to 5 are accepted. The rows for 6 and -1 sit just outside both ends of that range
    // and each log one default error.
    for (int status = 0; status <= 5; ++status)
        QTest::addRow("state %d", status) << status << QStringList();
    QTest::newRow("state 6") << 6 << QStringList{"@KVR**CCarplayLib::cp_Lib_Pbstatus_Callback*default*"};
    QTest::newRow("state -1") << -1 << QStringList{"@KVR**CCarplayLib::cp_Lib_Pbstatus_Callback*default*"};
}

void TstPlayback::playbackStatus()
{
    QFETCH(int, status);
    QFETCH(QStringList, errors);

    sim::pbStatus(status);
    TST_COMPARE_LIST(tst::errorTexts(), errors);
    TST_COMPARE_LIST(f.log->take(), QStringList());
}

void TstPlayback::musicAccessors()
{
    QCOMPARE(f.core->cp_music_status(), false);
    // The second argument is what differs from the screen-only call in the session close test, and
    // it makes cp_music_status() true.
    QVERIFY(f.modes("Controller", "Controller", "Accessory", "Accessory", "Accessory"));
    QCOMPARE(f.core->cp_music_status(), true);

    // Still false after the mode change: this flag is separate from cp_music_status() and follows
    // set_cp_music().
    QCOMPARE(f.core->get_cp_music(), false);
    f.core->set_cp_music(true);
    QCOMPARE(f.core->get_cp_music(), true);
    // Only the session close takes it back.
    QVERIFY(f.phoneSignal("carplay_session_status"));
    QCOMPARE(f.core->get_cp_music(), false);
}

QTEST_GUILESS_MAIN(TstPlayback)
#include "tst_playback.moc"
