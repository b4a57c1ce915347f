// The phone's mode reports, delivered on the middleware thread.
#include "sim_core.h"

// Most tests here seed the core's fields directly, deliver one mode report through the fixture,
// then compare the emitted signals in exact order and the fields left behind. screenSequences
// differs in feeding several reports to one core, which checks that state carried from report to
// report gives the same results as seeded state.
class TstModes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void screen_data();
    void screen();
    void screenSequences_data();
    void screenSequences();
    void owedAcknowledgement_data();
    void owedAcknowledgement();
    void classification_data();
    void classification();
    void turnByTurn_data();
    void turnByTurn();
    void nullStringIgnored_data();
    void nullStringIgnored();

private:
    // One fixture object serves the whole run. QtTest calls init and cleanup around each data row,
    // so rows stay independent only through start and stop.
    tst::SimCore f;
};

// The session has to be connected before a row begins. The tests compare the signal log without
// emptying it first, so they count on nothing from this setup being left in it.
void TstModes::init()
{
    f.start();
    f.connectSession();
}

// QtTest calls this after a failed row too, so a failed comparison does not leave the core running
// into the next row.
void TstModes::cleanup()
{
    f.stop();
}

// Screen rows: the main audio stays with the head unit and turn-by-turn off
// the phone, so only the screen decides.
void TstModes::screen_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("lastScreen");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("qmlClose");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<bool>("naviOpen");
    QTest::addColumn<bool>("homeRequested");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("lastScreenAfter");
    QTest::addColumn<int>("stored"); // the file; 0 until written
    QTest::addColumn<bool>("qmlCloseAfter");

    // The order is part of the expectation: day or night status is asked for before the view is
    // shown, and navigation opens last.
    const QStringList show = {"get_DayNightStatus", "carpalyShow", "carplay_navi_open"};
    QTest::newRow("head unit screen stays") << "Accessory" << 0 << false << false << 0 << false << false
                                            << QStringList() << 0 << 0 << false;
    QTest::newRow("phone takes the screen") << "Controller" << 0 << false << false << 0 << false << false << show
                                            << 1 << 1 << false;
    // Only "Accessory" and "accessory" count as the head unit in these rows; another spelling
    // falls to the phone. The row "screen returns" covers the lower-case form.
    QTest::newRow("capitals mean the phone") << "ACCESSORY" << 0 << false << false << 0 << false << false << show
                                             << 1 << 1 << false;
    QTest::newRow("navigation already open") << "Controller" << 0 << false << false << 0 << true << false
                                             << QStringList{"get_DayNightStatus", "carpalyShow"} << 1 << 1 << false;
    // The last screen is already 1, so the report is no change: no signal is emitted and the file
    // is not written, which is why stored stays 0 while the field is 1.
    QTest::newRow("repeated phone report") << "Controller" << 1 << false << false << 0 << false << false
                                           << QStringList() << 1 << 0 << false;
    // A pending home request makes a report count even though the last screen is already 1: the
    // view is shown again and the file is written. Navigation is already open, so
    // carplay_navi_open is left out.
    QTest::newRow("after a UI request for the phone") << "Controller" << 1 << false << false << 0 << true << true
                                                      << QStringList{"get_DayNightStatus", "carpalyShow"} << 1 << 1
                                                      << false;
    QTest::newRow("screen returns") << "accessory" << 1 << false << false << 0 << false << false
                                    << QStringList{"carpalyModesChanged"} << 0 << 0 << false;
    QTest::newRow("screen returns, navigation open")
        << "Accessory" << 1 << false << false << 0 << true << false
        << QStringList{"carplaynaviclose", "carpalyModesChanged"} << 0 << 0 << false;
    // With the warning frame up the return is not recorded at all. The last screen stays 1, so a
    // later head unit report with the frame gone still counts as a return.
    QTest::newRow("warning frame up") << "Accessory" << 1 << true << false << 0 << true << false << QStringList()
                                      << 1 << 0 << false;
    // The UI request has already emitted carpalyModesChanged, so the return does not repeat it.
    // The flag is used up here: true before, false after.
    QTest::newRow("UI request told the HMI") << "Accessory" << 1 << false << true << 0 << false << false
                                             << QStringList() << 0 << 0 << false;
    // Interruptions 1 and 3 silence carpalyModesChanged, but the last screen still goes from 1 to
    // 0. Interruption 2, power off, lets the signal through.
    QTest::newRow("rear view up") << "Accessory" << 1 << false << false << 1 << false << false << QStringList()
                                  << 0 << 0 << false;
    QTest::newRow("other interruption up") << "Accessory" << 1 << false << false << 3 << false << false
                                           << QStringList() << 0 << 0 << false;
    QTest::newRow("power off") << "Accessory" << 1 << false << false << 2 << false << false
                               << QStringList{"carpalyModesChanged"} << 0 << 0 << false;
    // The last screen is already 0, so there is no return to use the flag up and it stays true for
    // the next one.
    QTest::newRow("UI request while head unit screen") << "Accessory" << 0 << false << true << 0 << false << false
                                                       << QStringList() << 0 << 0 << true;
}

void TstModes::screen()
{
    QFETCH(QString, owner);
    QFETCH(int, lastScreen);
    QFETCH(bool, warning);
    QFETCH(bool, qmlClose);
    QFETCH(int, interrupt);
    QFETCH(bool, naviOpen);
    QFETCH(bool, homeRequested);
    QFETCH(QStringList, emitted);
    QFETCH(int, lastScreenAfter);
    QFETCH(int, stored);
    QFETCH(bool, qmlCloseAfter);

    // The starting state is written straight into the core after the session is up, so a row can
    // begin in the middle of a sequence without playing the earlier reports.
    f.core->m_last_screen = lastScreen;
    f.core->m_warningframeflag = warning;
    f.core->m_carplayqml_close = qmlClose;
    f.core->m_interrupt_src = interrupt;
    f.core->m_carplay_navi_status = naviOpen;
    f.core->m_cp_home_requested = homeRequested;

    // The pointer from constData is valid only while this array lives, so it is kept in a local
    // until the report has been delivered.
    const QByteArray o = owner.toLatin1();
    QVERIFY(f.modes(o.constData(), "Accessory", "Accessory", "Accessory", "Accessory"));

    // No wait stands between the report and these checks, so they rely on the report having been
    // handled when modes returns.
    TST_COMPARE_LIST(f.log->take(), emitted);
    QCOMPARE(f.core->m_last_screen, lastScreenAfter);
    QCOMPARE(f.storedLastScreen(), stored);
    QCOMPARE(f.core->m_carplayqml_close, qmlCloseAfter);
    // The home request must be gone after each row, including the one that started with it set.
    QCOMPARE(f.core->m_cp_home_requested, false);
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
}

// Steps: P the phone takes the screen, A the screen returns, U a UI request.
void TstModes::screenSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("emitted");

    // The first P moves the last screen to 1, so the second finds no change and adds nothing.
    QTest::newRow("show once for two reports")
        << "P P" << QStringList{"get_DayNightStatus", "carpalyShow", "carplay_navi_open"};
    // P emits the three show signals and U emits carpalyModesChanged. The first A then only closes
    // navigation, because the request flag swallows its signal. The second P shows everything
    // again, and the last A, with the flag gone, emits both carplaynaviclose and
    // carpalyModesChanged.
    QTest::newRow("UI request consumed by the next return")
        << "P U A P A"
        << QStringList{"get_DayNightStatus", "carpalyShow", "carplay_navi_open", "carpalyModesChanged",
                       "carplaynaviclose", "get_DayNightStatus", "carpalyShow", "carplay_navi_open",
                       "carplaynaviclose", "carpalyModesChanged"};
    // The first A finds the head unit already on screen and leaves the flag set. It is the A after
    // P that uses it up, so the list ends with carplaynaviclose alone.
    QTest::newRow("UI request on the head unit screen waits for a return")
        << "U A P A"
        << QStringList{"carpalyModesChanged", "get_DayNightStatus", "carpalyShow", "carplay_navi_open",
                       "carplaynaviclose"};
}

void TstModes::screenSequences()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, emitted);

    // The steps run against one core with no reset between them. Any step other than P or A is
    // taken as a UI request, so a mistyped letter would not be reported.
    for (const QString& step : steps.split(' ')) {
        if (step == "P")
            QVERIFY(f.modes("Controller", "Accessory", "Accessory", "Accessory", "Accessory"));
        else if (step == "A")
            QVERIFY(f.modes("Accessory", "Accessory", "Accessory", "Accessory", "Accessory"));
        else
            QVERIFY(f.phoneSignal("request_ui"));
    }
    // The log is taken once, after the last step, so the expected list is the signals of all steps
    // joined in order.
    TST_COMPARE_LIST(f.log->take(), emitted);
    QCOMPARE(f.core->m_carplayqml_close, false);
}

void TstModes::owedAcknowledgement_data()
{
    // Action 0 is an owed play, 1 an owed stop and 3 nothing owed. A call reads
    // ack[source,action,result], and source 38 is the dummy.
    QTest::addColumn<bool>("attached");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("actionAfter");
    QTest::addColumn<int>("classAfter");
    QTest::addColumn<bool>("musicAfter");

    // The class starts at 3 with CarPlay music holding the main audio.
    QTest::newRow("owed stop, head unit takes audio")
        << true << 1 << 36 << "Accessory" << QStringList{"ack[36,1,0]"} << QStringList() << 3 << 0 << false;
    // The play is acknowledged but the action stays 0, so it is still owed when a later report
    // gives the phone the audio; the row "owed play, phone takes audio" shows it settling at 3.
    QTest::newRow("owed play, head unit audio: acked, still owed")
        << true << 0 << 36 << "Accessory" << QStringList{"ack[36,0,0]"} << QStringList() << 0 << 3 << true;
    // A report does not acknowledge the dummy source, for play or for stop, and its action stays
    // as it was.
    QTest::newRow("owed dummy stop, head unit audio")
        << true << 1 << 38 << "Accessory" << QStringList() << QStringList() << 1 << 3 << true;
    QTest::newRow("nothing owed, head unit audio")
        << true << 3 << 36 << "Accessory" << QStringList() << QStringList() << 3 << 3 << true;
    QTest::newRow("owed play, phone takes audio")
        << true << 0 << 36 << "Controller" << QStringList{"ack[36,0,0]"} << QStringList() << 3 << 3 << true;
    QTest::newRow("owed play of another source, phone audio")
        << true << 0 << 40 << "Controller" << QStringList{"ack[40,0,0]"} << QStringList() << 3 << 3 << true;
    QTest::newRow("owed dummy play, phone audio")
        << true << 0 << 38 << "Controller" << QStringList() << QStringList() << 0 << 3 << true;
    // A stop is fulfilled only when the head unit has the audio, so with the phone holding it the
    // action stays 1.
    QTest::newRow("owed stop, phone audio")
        << true << 1 << 36 << "Controller" << QStringList() << QStringList() << 1 << 3 << true;
    // With no manager attached, an error text takes the place of the call, yet the action, class
    // and music flag change just as in the attached rows. The text in the brackets differs by
    // case: 2 for the stop, 0 for the play with head unit audio, empty for the play with phone
    // audio.
    QTest::newRow("no manager: owed stop")
        << false << 1 << 36 << "Accessory" << QStringList()
        << QStringList{"@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(2)**"} << 3 << 0 << false;
    QTest::newRow("no manager: owed play, head unit audio")
        << false << 0 << 36 << "Accessory" << QStringList()
        << QStringList{"@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(0)**"} << 0 << 3 << true;
    QTest::newRow("no manager: owed play, phone audio")
        << false << 0 << 36 << "Controller" << QStringList()
        << QStringList{"@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result()**"} << 3 << 3 << true;
}

void TstModes::owedAcknowledgement()
{
    QFETCH(bool, attached);
    QFETCH(int, action);
    QFETCH(int, source);
    QFETCH(QString, audio);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, errors);
    QFETCH(int, actionAfter);
    QFETCH(int, classAfter);
    QFETCH(bool, musicAfter);

    if (attached)
        f.registerSource();
    f.core->m_app_source_action = action;
    f.core->m_type = source;
    f.core->m_cp_sourcestatus = 3;
    f.core->m_cp_music_status = true;

    const QByteArray a = audio.toLatin1();
    QVERIFY(f.modes("Controller", a.constData(), "Accessory", "Accessory", "Accessory"));

    // The phone also takes the screen in this report, so the timeline may hold more than
    // acknowledgements. The filter keeps the entries containing "ack" and leaves the rest to the
    // other tests.
    TST_COMPARE_LIST(tst::timeline().filter("ack"), calls);
    TST_COMPARE_LIST(tst::errorTexts(), errors);
    QCOMPARE(f.core->m_app_source_action, actionAfter);
    QCOMPARE(f.core->m_cp_sourcestatus, classAfter);
    QCOMPARE(f.core->m_cp_music_status, musicAfter);
}

void TstModes::classification_data()
{
    // The class is 1 for a phone call, 2 for speech and 3 for other phone audio, tested in that
    // order: with call and speech both on the phone the result is 1. Only the speech class
    // relieves the display.
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("tbt");
    QTest::addColumn<int>("classAfter");
    QTest::addColumn<bool>("musicAfter");
    QTest::addColumn<bool>("relieved");

    QTest::newRow("call and speech on the phone") << "Controller" << "Controller" << "Controller" << "Accessory" << 1
                                                  << false << false;
    QTest::newRow("speech on the phone") << "Controller" << "Controller" << "Accessory" << "Accessory" << 2 << false
                                         << true;
    QTest::newRow("lower-case controller") << "Controller" << "controller" << "Accessory" << "Accessory" << 2
                                           << false << true;
    QTest::newRow("entertainment") << "Controller" << "Accessory" << "Accessory" << "Accessory" << 3 << true
                                   << false;
    QTest::newRow("entertainment whatever turn-by-turn") << "Controller" << "Accessory" << "Accessory"
                                                         << "Controller" << 3 << true << false;
    // Here the match is the narrower way round from the screen: speech and call must read
    // "Controller" or "controller" to count as the phone's, so capitals fall through to
    // entertainment.
    QTest::newRow("capitals are not the phone") << "Controller" << "CONTROLLER" << "CONTROLLER" << "Accessory" << 3
                                                << true << false;
    QTest::newRow("head unit audio keeps the class") << "Accessory" << "Controller" << "Controller" << "Accessory"
                                                     << 9 << false << false;
}

void TstModes::classification()
{
    QFETCH(QString, audio);
    QFETCH(QString, speech);
    QFETCH(QString, call);
    QFETCH(QString, tbt);
    QFETCH(int, classAfter);
    QFETCH(bool, musicAfter);
    QFETCH(bool, relieved);

    // 9 is none of the classes a report assigns, so a 9 afterwards shows the class was left alone.
    f.core->m_cp_sourcestatus = 9;
    f.core->m_last_screen = 1; // the screen part stays quiet
    const QByteArray a = audio.toLatin1(), s = speech.toLatin1(), c = call.toLatin1(), t = tbt.toLatin1();
    // The last argument is free text and has no bearing on the class.
    QVERIFY(f.modes("Controller", a.constData(), s.constData(), c.constData(), t.constData(), "anything at all"));

    QCOMPARE(f.core->m_cp_sourcestatus, classAfter);
    QCOMPARE(f.core->m_cp_music_status, musicAfter);
    const QStringList log = f.log->take();
    // The log is searched, not compared whole, because the row with turn-by-turn on the phone also
    // opens navigation.
    QVERIFY2(log.contains("displayOff_Relieve") == relieved, qPrintable(log.join(' ')));
}

void TstModes::turnByTurn_data()
{
    // Two separate flags are followed: whether the phone has turn-by-turn, and whether navigation
    // is open. They can differ, since showing the CarPlay view opens navigation too.
    QTest::addColumn<bool>("phoneHad");
    QTest::addColumn<bool>("naviOpen");
    QTest::addColumn<int>("lastScreen");
    QTest::addColumn<QString>("tbt");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<bool>("phoneHasAfter");
    QTest::addColumn<bool>("naviOpenAfter");

    QTest::newRow("phone takes turn-by-turn") << false << false << 0 << "Controller"
                                              << QStringList{"carplay_navi_open"} << true << true;
    QTest::newRow("navigation already open by the show") << false << true << 1 << "Controller" << QStringList()
                                                         << true << true;
    QTest::newRow("phone keeps turn-by-turn") << true << true << 0 << "controller" << QStringList() << true << true;
    QTest::newRow("phone gives it back on the head unit screen")
        << true << true << 0 << "Accessory" << QStringList{"carplaynaviclose"} << false << false;
    // On the CarPlay screen navigation stays open when turn-by-turn ends; the return of the screen
    // closes it, as in the row "screen returns, navigation open".
    QTest::newRow("phone gives it back on the CarPlay screen") << true << true << 1 << "Accessory" << QStringList()
                                                               << false << true;
    // Only the change from having turn-by-turn to not having it closes navigation. Here it was
    // never the phone's, so open navigation is left open.
    QTest::newRow("never had it") << false << true << 0 << "Accessory" << QStringList() << false << true;
}

void TstModes::turnByTurn()
{
    QFETCH(bool, phoneHad);
    QFETCH(bool, naviOpen);
    QFETCH(int, lastScreen);
    QFETCH(QString, tbt);
    QFETCH(QStringList, emitted);
    QFETCH(bool, phoneHasAfter);
    QFETCH(bool, naviOpenAfter);

    f.core->m_cp_navi_status = phoneHad;
    f.core->m_carplay_navi_status = naviOpen;
    f.core->m_last_screen = lastScreen;
    // A screen report that changes nothing: the phone's again, or the head unit's again.
    const char* screen = lastScreen == 1 ? "Controller" : "Accessory";
    const QByteArray t = tbt.toLatin1();
    QVERIFY(f.modes(screen, "Accessory", "Accessory", "Accessory", t.constData()));

    TST_COMPARE_LIST(f.log->take(), emitted);
    QCOMPARE(f.core->m_cp_navi_status, phoneHasAfter);
    QCOMPARE(f.core->m_carplay_navi_status, naviOpenAfter);
}

void TstModes::nullStringIgnored_data()
{
    QTest::addColumn<int>("position");
    // The names follow the argument order of the signal, so the loop index is both the row's name
    // and the argument to be nulled. The loop bound must match this array and the argument list
    // below.
    const char* names[] = {"screen", "main audio", "speech entity", "speech mode", "phone call", "turn-by-turn"};
    for (int i = 0; i < 6; ++i)
        QTest::newRow(names[i]) << i;
}

void TstModes::nullStringIgnored()
{
    QFETCH(int, position);
    // A manager is attached and a play is owed, so an acknowledgement would appear in the timeline
    // if the report were acted on.
    f.registerSource();
    f.core->m_app_source_action = 0;
    f.core->m_type = cp::EntertainmentSource;

    // Everything else would show the view, acknowledge the play and open navigation.
    QJsonArray args{"Controller", "Controller", "Controller", "Alt", "Controller", "Controller"};
    // Exactly one argument becomes null; the other five stay valid and would each have their usual
    // effect.
    args[position] = QJsonValue::Null;
    QVERIFY(sim::signal("modes_changed", "phone", args));

    // One null at any position drops the whole report, not just the part it belongs to, so the
    // screen, the owed play, the class and turn-by-turn are all checked for no change.
    TST_COMPARE_LIST(tst::timeline(), QStringList());
    QVERIFY2(tst::errorTexts().isEmpty(), qPrintable(tst::errorTexts().join('\n')));
    QCOMPARE(f.core->m_last_screen, 0);
    QCOMPARE(f.core->m_app_source_action, 0);
    QCOMPARE(f.core->m_cp_sourcestatus, 0);
    QCOMPARE(f.core->m_cp_navi_status, false);
    QCOMPARE(f.storedLastScreen(), 0);
}

// The guiless main runs under a QCoreApplication, so no display is needed. The moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstModes)
#include "tst_modes.moc"
