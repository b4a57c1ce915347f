// The arbitration rules alone, without the core or the simulation: each
// row a plain state and an input, and the state and the ordered effects
// that come out. The ordering against other threads stays with the tests
// through the simulated core.
#include <QtTest>

#include "arbitration/rules/arbitration_rules.h"

using namespace cp::rules;

namespace {

// A state from words: "connected", "closed", "device", "manager", "working",
// "screenBorrow", "musicBorrow", "modeNever", "lastCarplay", "home", "play",
// "btcall", "btcallBorrow", "warning", "naviOpen", "phoneNavi", "qmlClose",
// "reqSrc", "music", "cpOut", "back", "granted", "ducked", "altPlaying", and
// "interrupt=N", "source=N", "action=N", "type=N".
State stateOf(const QString& words)
{
    // A word left out means the field keeps State's default, so an expected state also proves what
    // a rule cleared. For example, the mode report that goes from "action=1 type=36 music
    // source=3" to "type=36" must have put action, music and source back to their defaults.
    State s;
    // Each word maps to a pointer to member, so one assignment in the loop below serves every
    // plain flag. A word can only switch its flag on; to expect it off, leave the word out.
    const QHash<QString, bool State::*> flags = {
        {"device", &State::hasDevice},        {"manager", &State::sourceAttached}, {"working", &State::startWorking},
        {"screenBorrow", &State::screenBorrow}, {"musicBorrow", &State::musicBorrow}, {"modeNever", &State::modeNever},
        {"home", &State::homeRequested},      {"play", &State::playStatus},        {"btcall", &State::btcall},
        {"btcallBorrow", &State::btcallBorrow}, {"warning", &State::warning},       {"naviOpen", &State::naviOpen},
        {"phoneNavi", &State::phoneNavi},     {"qmlClose", &State::qmlClose},      {"reqSrc", &State::reqCarplaySrc},
        {"music", &State::musicStatus},       {"cpOut", &State::cpOut},            {"back", &State::backFlag},
        {"granted", &State::sourceGranted},
    };
    const QHash<QString, int State::*> numbers = {
        {"interrupt", &State::interruptSrc}, {"source", &State::sourceStatus},
        {"action", &State::sourceAction},    {"type", &State::sourceType},
    };
    // Skipping empty parts lets "" stand for the default state instead of reaching qFatal as an
    // unknown word. qFatal ends the whole run, not just one row, so a misspelt state word can't
    // pass as a default field.
    for (const QString& word : words.split(' ', Qt::SkipEmptyParts)) {
        // "interrupt=2" splits into a name and a number and goes through the numbers table. A word
        // with an equals sign whose name is not in that table falls through to the unknown-word
        // branch.
        const QStringList pair = word.split('=');
        if (pair.size() == 2 && numbers.contains(pair[0]))
            s.*numbers[pair[0]] = pair[1].toInt();
        else if (flags.contains(word))
            s.*flags[word] = true;
        else if (word == "connected")
            s.connectStatus = cp::DeviceConnected;
        else if (word == "closed")
            s.connectStatus = cp::SessionClosed;
        else if (word == "lastCarplay")
            s.lastScreen = cp::LastScreenCarplay;
        else if (word == "ducked")
            s.duck = cp::Ducked;
        else if (word == "altPlaying")
            s.altAudio = cp::AltAudioPlaying;
        else
            qFatal("unknown state word %s", qPrintable(word));
    }
    return s;
}

QString nameOf(Record r)
{
    // Indexed by the numeric value of the record, so the order must stay that of the Record enum,
    // and a new record needs its name here before a row can print it.
    static const char* const names[] = {"takeScreen",     "takeBackAudio",  "borrowScreen", "borrowAudio",
                                        "unborrowScreen", "unborrowAudio", "callOver"};
    return names[int(r)];
}

// The effects as lines; a signal's value only for the signals that carry one.
QStringList linesOf(const Decision& d)
{
    // One line per effect in the order the rule gave them, so comparing the lists checks the
    // number and order of effects as well as their content.
    QStringList lines;
    for (const Effect& e : d.effects) {
        switch (e.kind) {
        case Effect::Send: lines << "send " + nameOf(e.record); break;
        case Effect::RequestUi: lines << "request_ui"; break;
        case Effect::RequestUiQuiet: lines << "request_ui quiet"; break;
        // The fourth placeholder only tells whether an error text came along, not what it says.
        // Value 36, action 1, result 0 with a text gives "ack 36 1 0 +err"; without a text it
        // gives "ack 36 1 0".
        case Effect::Acknowledge:
            lines << QString("ack %1 %2 %3%4").arg(e.value).arg(e.action).arg(e.result).arg(e.text ? " +err" : "");
            break;
        case Effect::Emit:
            lines << nameOf(e.signal) + (carriesValue(e.signal) ? QString("(%1)").arg(e.value) : QString());
            break;
        case Effect::Error: lines << QString("error ") + e.text; break;
        case Effect::Trace: lines << QString("trace ") + e.text; break;
        case Effect::WriteLastScreen: lines << QString("lastscreen %1").arg(e.value); break;
        // Tells two continuations apart: the screen unborrow prints "then screen" and anything
        // else prints "then stop", so a further Resume value would need its own text here to be
        // told from a stop.
        case Effect::Continue: lines << (e.resume == Resume::ScreenUnborrowAfterAudio ? "then screen" : "then stop"); break;
        }
    }
    return lines;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name; sourceRowsInOrder
// has no table and runs once. The rows call pure functions on a State built from words, so they
// share nothing and can run alone or in any order.
class TstRules : public QObject
{
    Q_OBJECT

private slots:
    void sourceRequest_data();
    void sourceRequest();
    void sourceRowsInOrder();
    void borrowStatus_data();
    void borrowStatus();
    void borrowRemoval_data();
    void borrowRemoval();
    void modeReport_data();
    void modeReport();
    void sessionClose_data();
    void sessionClose();
    void resumeReadsTheStateAgain_data();
    void resumeReadsTheStateAgain();
    void lastScreenClear_data();
    void lastScreenClear();
    void runs_data();
    void runs();
};

// Play is action 0, stop is 1 and pause is 2. The P rows are the cases for a play request and the
// S rows those for a stop, each reached here by the smallest state that selects it.
void TstRules::sourceRequest_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("power");
    // Only the first two characters of the deciding rule's name. It is empty for pause and for an
    // unknown action, which are decided without a P or S row.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("after"); // the state words the request leaves
    QTest::addColumn<QStringList>("effects");

    QTest::newRow("P1") << "connected manager" << 36 << 0 << 0 << "P1" << "connected manager granted type=36 action=3"
                        << QStringList{"ack 36 0 0", "carplay_music_status(0)", "ipod_play(1)"};
    // With no manager attached there is nothing to acknowledge to, so an error line takes the
    // acknowledgement's place, yet the request is still granted. The error's position matters:
    // standing after a signal, it goes out in the same run as the signals, as the runs table
    // shows.
    QTest::newRow("P1 without a manager: the error between the signals")
        << "connected" << 36 << 0 << 0 << "P1" << "connected granted type=36 action=3"
        << QStringList{"carplay_music_status(0)",
                       "error @KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*34", "ipod_play(1)"};
    // A play on CarPlay's behalf splits on musicBorrow. Without it the request is acknowledged at
    // once and source becomes 3; with it, in the next row, nothing goes out.
    QTest::newRow("P2 while CarPlay music is not borrowed")
        << "connected reqSrc" << 37 << 0 << 0 << "P2" << "connected reqSrc type=37 action=3 source=3"
        << QStringList{"trace carplay is playing , not to change mode  ", "ack 37 0 0 +err", "carplay_music_status(0)"};
    // No effect at all, but action=0 and reqSrc stay set, so the request is still open. A later
    // mode report finds action=0 and acknowledges it.
    QTest::newRow("P5 when CarPlay music is borrowed") << "connected reqSrc musicBorrow" << 36 << 0 << 0 << "P5"
                                                       << "connected reqSrc musicBorrow type=36 action=0" << QStringList();
    // The one row whose acknowledgement carries result 1; the others that acknowledge report 0,
    // with or without an error text.
    QTest::newRow("P3 after the session closed") << "closed" << 36 << 0 << 0 << "P3" << "closed type=36 action=0"
                                                 << QStringList{"trace music play ng", "ack 36 0 1"};
    QTest::newRow("P4 with no session") << "" << 38 << 0 << 0 << "P4" << "type=38 action=3 source=7"
                                        << QStringList{"ack 38 0 0 +err"};
    // The power argument is 1 here and 0 in the next row, with the same state and stop. Here
    // nothing is sent and action=1 remains for a later mode report to answer; there the
    // acknowledgement goes out at once.
    QTest::newRow("S1 stays owed") << "connected" << 36 << 1 << 1 << "S1" << "connected type=36 action=1"
                                   << QStringList();
    QTest::newRow("S2 music not holding the audio") << "connected" << 36 << 1 << 0 << "S2"
                                                    << "connected type=36 action=1" << QStringList{"ack 36 1 0"};
    // With source=3 the acknowledgement is held back: the rule asks for the audio first and leaves
    // action=1. Once a mode report says the accessory has the main audio, that report produces the
    // "ack 36 1 0".
    QTest::newRow("S2 music holding the audio: take it back")
        << "connected source=3" << 36 << 1 << 0 << "S2" << "connected source=3 type=36 action=1"
        << QStringList{"ipod_play(0)", "send takeBackAudio"};
    // The signal has to go out before the rest of the stop is decided, so the rule ends in a
    // continuation. Whether it then acknowledges or takes the audio back is settled by resume,
    // from the state at that moment.
    QTest::newRow("S3 on CarPlay's behalf") << "connected reqSrc" << 36 << 1 << 0 << "S3"
                                            << "connected type=36 action=1"
                                            << QStringList{"trace Source_Stop OK", "carplay_music_status(1)", "then stop"};
    // Power is 1 as in S1, but with no session there is no mode report to wait for: the stop is
    // acknowledged straight away, music is cleared and action ends at 3.
    QTest::newRow("S4 with no session") << "music" << 36 << 1 << 1 << "S4" << "type=36 action=3"
                                        << QStringList{"trace music source stop  ", "ack 36 1 0 +err"};
    // Undoes P4: the play left source=7, and this stop puts source back to its default. Inside a
    // session, in the next row, the same stop leaves source=9 instead.
    QTest::newRow("S5 dummy with no session") << "source=7" << 38 << 1 << 0 << "S5" << "type=38 action=3"
                                              << QStringList{"ack 38 1 0 +err"};
    QTest::newRow("S6 dummy in a session") << "connected" << 38 << 1 << 0 << "S6"
                                           << "connected type=38 action=3 source=9"
                                           << QStringList{"trace CP_DUMMY_SOURCE  stop  ", "ack 38 1 0 +err"};
    // The same request as S3 except for power 1. S3 clears reqSrc and goes on to finish the stop;
    // here reqSrc stays set and nothing is sent.
    QTest::newRow("S7 in the owing power state on CarPlay's behalf")
        << "connected reqSrc" << 36 << 1 << 1 << "S7" << "connected reqSrc type=36 action=1" << QStringList();
    QTest::newRow("pause of the dummy") << "connected" << 38 << 2 << 0 << "" << "connected type=38 action=3"
                                        << QStringList{"trace Source_Pause OK", "ack 38 2 0 +err",
                                                       "carplay_music_status(2)"};
    QTest::newRow("pause of another source") << "connected" << 37 << 2 << 0 << "" << "connected type=37 action=2"
                                             << QStringList();
    // The request is written into the state before the action is judged, so type=36 and action=7
    // remain even though the only effect is an error line.
    QTest::newRow("unknown action") << "connected" << 36 << 7 << 0 << "" << "connected type=36 action=7"
                                    << QStringList{"error @KVR**CCarplayLib::cp_Lib_Source_Callback*default*"};
}

void TstRules::sourceRequest()
{
    QFETCH(QString, state);
    QFETCH(int, source);
    QFETCH(int, action);
    QFETCH(int, power);
    QFETCH(QString, row);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    const Decision d = cp::rules::sourceRequest(stateOf(state), {source, action, power});
    // Comparing two characters leaves the rest of a rule's name free to change without touching
    // the rows.
    QCOMPARE(QString(d.row).left(2), row);
    QCOMPARE(linesOf(d), effects);
    // The whole State is compared, so a field changed by mistake fails the row even if no effect
    // shows it. The message prints the expected words only.
    QVERIFY2(d.state == stateOf(after), qPrintable(after));
}

// Each action's rows end in one that always applies, so every request is decided.
void TstRules::sourceRowsInOrder()
{
    QStringList names;
    for (int i = 0; i < kSourceRowCount; ++i)
        names << QString(kSourceRows[i].name).left(2);
    // Fixes the order of the rules as well as their names. The two checks below use positions in
    // this list: index 4 is P5 and index 11 is S7, so adding a row before either means changing
    // those numbers too.
    QCOMPARE(names, (QStringList{"P1", "P2", "P3", "P4", "P5", "S1", "S2", "S3", "S4", "S5", "S6", "S7"}));
    // Tried with one sample state and inputs that hold only the action: 0 for the last play rule,
    // 1 for the last stop rule.
    const State any = stateOf("connected reqSrc musicBorrow");
    QVERIFY(kSourceRows[4].applies(any, {0, 0, 0}));
    QVERIFY(kSourceRows[11].applies(any, {0, 1, 0}));
}

// The src values are 1 for the rear view, 2 for power off and 3 for another screen. Their rank is
// not their numeric order: 2 comes before 1, and 1 before 3.
void TstRules::borrowStatus_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("borrowed");
    QTest::addColumn<int>("src");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("effects");

    const QStringList ignored{"trace carplay_Lib_screen_borrow_status ignored"};
    QTest::newRow("power off outranks the rear view") << "connected interrupt=2" << true << 1 << "connected interrupt=2"
                                                      << ignored;
    QTest::newRow("rear view outranks another screen") << "connected interrupt=1" << true << 3
                                                       << "connected interrupt=1" << ignored;
    // Equal rank is ignored too, so a repeated rear-view borrow doesn't send a second
    // borrowScreen.
    QTest::newRow("second rear-view borrow") << "connected back interrupt=1" << true << 1
                                             << "connected back interrupt=1" << ignored;
    QTest::newRow("rear view borrows the screen") << "connected" << true << 1
                                                  << "connected back interrupt=1 screenBorrow"
                                                  << QStringList{"send borrowScreen"};
    // Power off is the borrow that takes the audio as well. The signal comes after both messages,
    // and the end of the borrow runs the other way round, audio before screen.
    QTest::newRow("power off borrows both, screen first")
        << "connected" << true << 2 << "connected interrupt=2 screenBorrow musicBorrow"
        << QStringList{"send borrowScreen", "send borrowAudio", "carplay_music_status(1)"};
    // A borrow already held is not sent again: screenBorrow is set, so only the audio message
    // remains.
    QTest::newRow("power off with the screen already borrowed")
        << "connected screenBorrow" << true << 2 << "connected interrupt=2 screenBorrow musicBorrow"
        << QStringList{"send borrowAudio", "carplay_music_status(1)"};
    // Without a connection only interrupt is recorded. No borrow flag is set, because nothing was
    // sent to the phone that would later have to be undone.
    QTest::newRow("not connected: kept for the initial modes") << "" << true << 3 << "interrupt=3" << QStringList();
    // screenBorrow is still set afterwards because the screen part is left to the continuation.
    // The signal between the two messages needs the lock released, and the screen is only given
    // back if it is still borrowed by then.
    QTest::newRow("end: audio, then the screen after the lock went")
        << "connected working interrupt=2 screenBorrow musicBorrow" << false << 2 << "connected working screenBorrow"
        << QStringList{"send unborrowAudio", "carplay_music_status(0)", "then screen"};
    // With no audio to give back there is no signal to wait for, so the screen is returned and its
    // flag cleared in the same decision, without a continuation.
    QTest::newRow("end with the screen alone") << "connected working interrupt=3 screenBorrow" << false << 3
                                               << "connected working" << QStringList{"send unborrowScreen"};
    // Before the session works nothing can be given back, so screenBorrow stays. interrupt is
    // cleared all the same and no longer stands in the way of borrowRemove, which keeps the
    // borrows during an interruption.
    QTest::newRow("end before the session works") << "connected interrupt=3 screenBorrow" << false << 3
                                                  << "connected screenBorrow" << QStringList();
}

void TstRules::borrowStatus()
{
    QFETCH(QString, state);
    QFETCH(bool, borrowed);
    QFETCH(int, src);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    const Decision d = cp::rules::borrowStatus(stateOf(state), borrowed, src);
    QCOMPARE(linesOf(d), effects);
    State expected = stateOf(after);
    // borrowStatus has no state word. The rule stores the argument of each call, even when the
    // borrow is ignored, so it is added to the expectation here rather than in every row.
    expected.borrowStatus = borrowed;
    QVERIFY2(d.state == expected, qPrintable(after));
}

// One table for three rules that give borrows back on different occasions. They differ in what
// holds them back and in the order of their messages, which is what the rows compare.
void TstRules::borrowRemoval_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("effects");

    // modeNever alone is enough for both unborrow messages. lastCarplay brings the UI request and
    // sets home, and play brings carplay_play; both modeNever and play are used up.
    QTest::newRow("after attach: audio before the screen, then home and play")
        << "remove" << "working modeNever lastCarplay play" << "working lastCarplay home"
        << QStringList{"send unborrowAudio", "send unborrowScreen", "request_ui", "carplay_play"};
    // Without lastCarplay there is no UI request, and without play no carplay_play. btcallBorrow
    // adds callOver after the two unborrow messages.
    QTest::newRow("after a head-unit call: the call is over too")
        << "remove" << "working btcallBorrow" << "working"
        << QStringList{"send unborrowAudio", "send unborrowScreen", "send callOver"};
    QTest::newRow("an interruption keeps the borrows") << "remove" << "working musicBorrow interrupt=1"
                                                       << "working musicBorrow interrupt=1" << QStringList();
    QTest::newRow("a head-unit call keeps them") << "remove" << "working musicBorrow btcall"
                                                 << "working musicBorrow btcall" << QStringList();
    // Here the screen comes first and the UI request follows it directly, ahead of the audio;
    // after attach the audio leads.
    QTest::newRow("after the agreement: screen, home, then audio and play")
        << "agree" << "device screenBorrow musicBorrow lastCarplay play" << "device lastCarplay home"
        << QStringList{"send unborrowScreen", "request_ui", "send unborrowAudio", "carplay_play"};
    QTest::newRow("agreement without a device") << "agree" << "screenBorrow" << "screenBorrow" << QStringList();
    // The screen is given back before the audio, unlike the removal after a call above, and the UI
    // request at the end is the quiet kind.
    QTest::newRow("head-unit call ends in a session")
        << "btcall" << "connected btcall btcallBorrow" << "connected"
        << QStringList{"send unborrowScreen", "send unborrowAudio", "send callOver", "request_ui quiet"};
    QTest::newRow("head-unit call ends while powered off") << "btcall" << "connected btcallBorrow interrupt=2"
                                                           << "connected btcallBorrow interrupt=2" << QStringList();
}

void TstRules::borrowRemoval()
{
    QFETCH(QString, rule);
    QFETCH(QString, state);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    const State s = stateOf(state);
    // Any rule word other than "remove" or "agree" runs the end of a head-unit call, so a new rule
    // needs its own branch here.
    const Decision d = rule == "remove"  ? cp::rules::borrowRemove(s)
                       : rule == "agree" ? cp::rules::borrowRemoveAfterAgree(s)
                                         : cp::rules::btcallStatus(s, false);
    QCOMPARE(linesOf(d), effects);
    QVERIFY2(d.state == stateOf(after), qPrintable(after));
}

void TstRules::modeReport_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("words"); // screen, main audio, speech, phone call, turn-by-turn
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("effects");

    // The last-screen write comes before the signals. Taking the screen is enough to open
    // navigation, even though the turn-by-turn word is None; phoneNavi stays unset in that case.
    QTest::newRow("phone takes the screen")
        << "" << QStringList{"Controller", "Accessory", "None", "None", "None"} << "lastCarplay naviOpen"
        << QStringList{"lastscreen 1", "get_DayNightStatus", "carpalyShow", "carplay_navi_open"};
    QTest::newRow("screen returns with navigation open")
        << "lastCarplay naviOpen" << QStringList{"Accessory", "Accessory", "None", "None", "None"} << ""
        << QStringList{"lastscreen 0", "carplaynaviclose", "carpalyModesChanged"};
    // qmlClose marks a return that the UI asked for itself: carpalyModesChanged is left out and
    // the flag is used up. The lower-case "accessory" shows that this spelling counts as well.
    QTest::newRow("screen returns after a UI request")
        << "lastCarplay qmlClose" << QStringList{"accessory", "Accessory", "None", "None", "None"} << ""
        << QStringList{"lastscreen 0"};
    // The accessory owns the screen for the warning only, so neither the stored last screen nor
    // the state changes.
    QTest::newRow("warning frame keeps CarPlay the last screen")
        << "lastCarplay warning" << QStringList{"Accessory", "Accessory", "None", "None", "None"}
        << "lastCarplay warning" << QStringList();
    // Finishes a stop such as S2 with the audio still held: the accessory now owns the main audio,
    // so the stop is acknowledged, and action, music and source return to their defaults.
    QTest::newRow("owed stop acknowledged when the head unit has the audio")
        << "action=1 type=36 music source=3" << QStringList{"Accessory", "Accessory", "None", "None", "None"}
        << "type=36" << QStringList{"ack 36 1 0 +err"};
    // action=0 survives this report, so a play is not settled while the accessory has the audio.
    // In the next row the phone has it, and the same acknowledgement also clears action.
    QTest::newRow("owed play acknowledged, still owed")
        << "action=0 type=36" << QStringList{"Accessory", "Accessory", "None", "None", "None"} << "action=0 type=36"
        << QStringList{"ack 36 0 0 +err"};
    QTest::newRow("phone audio: speech")
        << "action=0 type=37" << QStringList{"Accessory", "Controller", "Controller", "None", "None"}
        << "type=37 source=2" << QStringList{"ack 37 0 0 +err", "displayOff_Relieve"};
    // Both speech and call name the controller and the call wins, giving source=1 rather than 2.
    // No request is open, so nothing is acknowledged.
    QTest::newRow("phone audio: call before speech")
        << "" << QStringList{"Accessory", "Controller", "controller", "Controller", "None"} << "source=1"
        << QStringList();
    // "CONTROLLER" matches neither accepted spelling, so neither speech nor call counts. The main
    // audio is still not the accessory's, which leaves music: source=3 with the music flag set.
    QTest::newRow("phone audio: capitals are music")
        << "" << QStringList{"Accessory", "Phone", "CONTROLLER", "CONTROLLER", "None"} << "source=3 music"
        << QStringList();
    QTest::newRow("turn-by-turn opens navigation")
        << "" << QStringList{"Accessory", "Accessory", "None", "None", "Controller"} << "naviOpen phoneNavi"
        << QStringList{"carplay_navi_open"};
    // Who has the screen decides the end of turn-by-turn. On the head unit's screen both flags are
    // cleared and navigation closes; in the next row CarPlay has the screen, so only phoneNavi
    // goes and no signal is sent.
    QTest::newRow("turn-by-turn ends on the head-unit screen")
        << "naviOpen phoneNavi" << QStringList{"Accessory", "Accessory", "None", "None", "None"} << ""
        << QStringList{"carplaynaviclose"};
    QTest::newRow("turn-by-turn ends on CarPlay's screen: stays open")
        << "lastCarplay naviOpen phoneNavi" << QStringList{"Controller", "Accessory", "None", "None", "None"}
        << "lastCarplay naviOpen" << QStringList();
}

void TstRules::modeReport()
{
    QFETCH(QString, state);
    QFETCH(QStringList, words);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    // The report below holds bare pointers into these byte arrays, so the list must outlive the
    // call and must not change once the pointers are taken.
    QList<QByteArray> bytes;
    for (const QString& w : words)
        bytes << w.toUtf8();
    // The fixed "speaking" sits between the speech and the phone-call word, so from there on the
    // report's fields run one ahead of the row's five words.
    const ModeReport report{bytes[0].constData(), bytes[1].constData(), bytes[2].constData(),
                            "speaking",           bytes[3].constData(), bytes[4].constData()};
    const Decision d = cp::rules::modeReport(stateOf(state), report);
    QCOMPARE(linesOf(d), effects);
    QVERIFY2(d.state == stateOf(after), qPrintable(after));
}

void TstRules::sessionClose_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("effects");
    // This row has no cpOut and gets cpswitchoff; the next starts with cpOut, gets no cpswitchoff
    // and ends with the flag cleared.
    QTest::newRow("phone ended CarPlay") << "connected" << "closed"
                                         << QStringList{"carpalyModesChanged", "carplayStatusChanged(0)", "cpswitchoff",
                                                        "SourceChanged(5)"};
    // Each leftover ends with its own signal: source=2 ends as source=6 with SourceChanged(6), and
    // the duck and the open navigation close last. reqSrc and both borrows are cleared without any
    // message, since there is no session left to send one to.
    QTest::newRow("everything to end, in order")
        << "connected cpOut source=2 altPlaying ducked naviOpen reqSrc screenBorrow musicBorrow"
        << "closed source=6"
        << QStringList{"trace carplay_Lib_unduck_status()", "carpalyModesChanged", "carplayStatusChanged(0)",
                       "SourceChanged(5)", "SourceChanged(6)", "SourceChanged(8)", "carplay_duck_status(1)",
                       "carplaynaviclose"};
}

void TstRules::sessionClose()
{
    QFETCH(QString, state);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    const Decision d = cp::rules::sessionClose(stateOf(state));
    QCOMPARE(linesOf(d), effects);
    // The ended alternate audio and the lifted duck have no state words, so both are derived from
    // the starting state. A row that starts without them expects the fields at their defaults.
    State expected = stateOf(after);
    if (stateOf(state).altAudio == cp::AltAudioPlaying)
        expected.altAudio = cp::AltAudioEnded;
    if (stateOf(state).duck == cp::Ducked)
        expected.duck = cp::Unducked;
    QVERIFY2(d.state == expected, qPrintable(after));
}

// What a rule does after it let the lock go depends on the state then, not
// on the state it started from.
void TstRules::resumeReadsTheStateAgain_data()
{
    QTest::addColumn<QString>("firstState");
    QTest::addColumn<QString>("meanwhile"); // the state another thread left
    QTest::addColumn<QStringList>("effects");
    // The second state is just what the end of a power-off borrow leaves behind, so this is the
    // case where no other thread stepped in.
    QTest::newRow("screen still borrowed") << "connected working interrupt=2 screenBorrow musicBorrow"
                                           << "connected working screenBorrow" << QStringList{"send unborrowScreen"};
    QTest::newRow("screen borrow ended meanwhile") << "connected working interrupt=2 screenBorrow musicBorrow"
                                                   << "closed working" << QStringList();
    // The start has no source=3 but the later state does, so the audio is taken back. The next row
    // swaps the two and must acknowledge instead; a rule that remembered its first state would
    // fail both.
    QTest::newRow("stop: music still holds the audio") << "connected reqSrc" << "connected source=3"
                                                       << QStringList{"send takeBackAudio"};
    QTest::newRow("stop: music gave the audio meanwhile") << "connected reqSrc source=3" << "connected"
                                                          << QStringList{"ack 36 1 0"};
}

void TstRules::resumeReadsTheStateAgain()
{
    QFETCH(QString, firstState);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, effects);
    const State first = stateOf(firstState);
    // reqSrc picks the rule: with it, the stop that selects S3; without it, the end of a power-off
    // borrow. These are the two decisions here that end in a continuation.
    const Decision d = first.reqCarplaySrc ? cp::rules::sourceRequest(first, {36, 1, 0})
                                           : cp::rules::borrowStatus(first, false, 2);
    // back() on an empty vector is undefined, so this check has to return first.
    QVERIFY(!d.effects.empty());
    const Effect next = d.effects.back();
    // The continuation must be the last effect: whatever follows it can only be decided from the
    // state found after the lock was released.
    QCOMPARE(next.kind, Effect::Continue);
    QCOMPARE(linesOf(cp::rules::resume(stateOf(meanwhile), next)), effects);
}

void TstRules::lastScreenClear_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("effects");
    QTest::newRow("during a session: kept") << "connected lastCarplay" << "connected lastCarplay"
                                            << QStringList{"trace set_carplay_last_screen  return"};
    QTest::newRow("after the session closed: cleared") << "closed lastCarplay" << "closed"
                                                       << QStringList{"lastscreen 0"};
    QTest::newRow("with no device: cleared") << "lastCarplay" << "" << QStringList{"lastscreen 0"};
    // The last screen is not CarPlay's, so there is nothing to change and the write is saved.
    QTest::newRow("already the head unit's: not written") << "closed" << "closed" << QStringList();
}

void TstRules::lastScreenClear()
{
    QFETCH(QString, state);
    QFETCH(QString, after);
    QFETCH(QStringList, effects);
    const Decision d = cp::rules::lastScreenClear(stateOf(state));
    QCOMPARE(linesOf(d), effects);
    QVERIFY2(d.state == stateOf(after), qPrintable(after));
}

// How the core lets the lock go: a signal starts a run that takes the
// signals and error lines after it; an error line before any signal is
// written with the lock held.
void TstRules::runs_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QStringList>("runs");
    QTest::newRow("a lone error line") << QStringList{"error"} << QStringList{"locked 1"};
    // The error in third place belongs to the run the first signal opened, hence "told 3" for
    // emit, error, emit. The send after them needs the lock again and starts a new locked run.
    QTest::newRow("the error among the signals goes out with them")
        << QStringList{"ack", "emit", "error", "emit", "send"} << QStringList{"locked 1", "told 3", "locked 1"};
    QTest::newRow("an error before the signals keeps the lock")
        << QStringList{"trace", "error", "emit"} << QStringList{"locked 2", "told 1"};
    // Two writes in a row stay two runs of one, while the two signals beside each other join into
    // one run of two.
    QTest::newRow("the write and the continuation stand alone")
        << QStringList{"send", "write", "write", "emit", "emit", "then"}
        << QStringList{"locked 1", "lastscreen 1", "lastscreen 1", "told 2", "continue 1"};
    QTest::newRow("nothing to do") << QStringList() << QStringList();
}

void TstRules::runs()
{
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, runs);
    // A kind word must be listed here: value() returns the zero Kind for an unknown key and
    // reports nothing.
    const QHash<QString, Effect::Kind> kindOf = {
        {"send", Effect::Send},   {"ack", Effect::Acknowledge},        {"emit", Effect::Emit},
        {"error", Effect::Error}, {"trace", Effect::Trace},            {"write", Effect::WriteLastScreen},
        {"then", Effect::Continue},
    };
    std::vector<Effect> effects;
    for (const QString& kind : kinds)
        effects.push_back(Effect{kindOf.value(kind)});
    // Indexed by the kind of the run, so the order must be that of its enum.
    const char* const names[] = {"locked", "told", "lastscreen", "continue"};
    QStringList lines;
    int next = 0;
    for (const Run& run : runsOf(effects)) {
        // Runs are half-open ranges that must follow each other without a gap and hold at least
        // one effect. For ack, emit, error, emit, send they are 0 to 1, 1 to 4 and 4 to 5.
        QVERIFY2(run.begin == next && run.end > run.begin, qPrintable(QString::number(run.begin)));
        lines << QString("%1 %2").arg(names[run.kind]).arg(run.end - run.begin);
        next = run.end;
    }
    // The last run has to end at the last effect; otherwise trailing effects would be dropped
    // unnoticed. With no effects, next stays 0 and this holds too.
    QCOMPARE(next, int(effects.size()));
    QCOMPARE(lines, runs);
}

// The rules need no GUI, so a core application is enough. The moc include below is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstRules)
#include "tst_rules.moc"
