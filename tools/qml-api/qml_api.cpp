// Writes the control object's QML surface as Markdown: every signal, slot and
// invokable of its meta-object, with what each means to a screen. A method
// without a description, or a description of a method the meta-object no
// longer has, fails the run, so the page cannot drift from the object.
#include "CarplayCtrl.h"

#include <QMap>
#include <QMetaMethod>
#include <QSet>
#include <QStringList>
#include <cstdio>

namespace {

// One row of the hand-written half of the page. main() joins it to the meta-object by signature,
// so adding, renaming or removing a signal, slot or invokable, or changing its parameter types,
// means changing its row too.
struct Description
{
    // Parameter types only, without names or a return type, as in `SourceChanged(int)`. Two
    // overloads would need a row each, because their signatures differ.
    const char* signature;
    // Goes into a Markdown table cell exactly as written, so it must hold no line break and no
    // vertical bar: either would split the row. Backticks are kept and show as code. The bytes are
    // read as UTF-8.
    const char* meaning;
};

// Keyed by the normalised signature, in meta-object order.
const Description kDescriptions[] = {
    // Signals
    {"carplay_connect()", "CarPlay is connected: show CarPlay's entry; follows `cp_icon_display(1)`."},
    {"carplay_disconnect()", "CarPlay is gone: drop CarPlay's screen and audio state; follows `cp_icon_display(0)`."},
    {"carpalyModesChanged()", "The screen goes back to the head unit (a mode report, a UI request or the session's end)."},
    {"disconnect_bluetooth()", "The phone asks the head unit to drop its Bluetooth connection."},
    {"SourceChanged(int)", "An audio stream of the phone starts or ends: 1 call, 2 Siri, 3 media, 4 alternate; "
                           "5, 6 and 8 end call, Siri and alternate audio."},
    {"cp_icon_display(int)", "The connection status changed: `eventid` 1 connected, 0 disconnected."},
    {"carpalyShow()", "The phone takes the screen: show the projection."},
    {"carplay_duck_status(int)", "0: lower the head unit's own audio under the phone's; 1: restore it."},
    {"get_DayNightStatus()", "The phone's screen is coming up: tell it day or night (the native night-mode command)."},
    {"carplay_navi_open()", "The phone's navigation is running (turn-by-turn on the phone)."},
    {"ipod_play(int)", "CarPlay's entertainment source started (1) or stopped (0)."},
    {"cpCtrl_send_Timer()", "Every 30 ms while a touch on the projection is held."},
    {"cp_navi_info_direction()", "The heading was refreshed: read `get_ctrl_direction()`."},
    {"carplay_music_status(int)", "CarPlay music: 0 allowed to play, 1 stopped or borrowed, 2 paused."},
    {"carplay_play()", "CarPlay playback resumes after a borrow ended."},
    {"cpswitchoff()", "The session closed while the phone stays attached (switched off)."},
    {"sendgpsdatatodiag(char*)", "Declared and relayed, never emitted; its `char*` argument is of no use in QML."},
    {"carplaynaviclose()", "The phone's navigation ended, the screen went to the head unit, or the session closed."},
    {"navi_gps_data()", "The position was refreshed: read the `get_ctrl_gps_*` getters."},
    {"displayOff_Relieve()", "The phone takes the main audio for speech: a display switched off must come back."},
    {"naviInfoToAA(QString,QString,QString,QString,QString,QString)",
     "Every 500 ms while Android Auto is active: latitude, longitude, altitude, course, satellites, HDOP."},
    {"naviGPSInfoToAA(QString)", "The same refresh, just before `naviInfoToAA`: the raw location text (may be empty)."},
    {"carplayNoConnect()", "A phone linked in CarPlay mode brought no session up within 10 s."},
    {"cp_iap2_removed()", "The phone's iAP2 link was removed."},
    {"setQuickLinkHideToCP()", "The HMI hid its quick links (after `carplay_Ctrl_setQuickLinkHide()`)."},
    {"setQuickLinkShowToCP()", "The HMI showed its quick links (after `carplay_Ctrl_setQuickLinkShow()`)."},
    // Slots
    {"processEvent(int)", "The core's connection status; emits `cp_icon_display` and `carplay_connect`/`_disconnect`. "
                          "Not for screens."},
    {"cp_ctrl_send_x_y_Timer()", "The held-touch timer's tick. Not for screens."},
    {"navi_info_slot()", "The navigation refresh timer's tick. Not for screens."},
    {"navi_info_long_lat_slot()", "The position refresh timer's tick. Not for screens."},
    {"navi_info_gyro_slot()", "The gyroscope refresh timer's tick. Not for screens."},
    {"navi_info_acc_slot()", "The accelerometer refresh timer's tick. Not for screens."},
    {"navi_info_direction_slot()", "The heading refresh timer's tick. Not for screens."},
    {"refreshTime_naviInfoToAA()", "The Android Auto refresh timer's tick. Not for screens."},
    // Invokables
    {"cpMouseAreaEvent(int,int,int)", "A touch on the projection at (`x`, `y`): `press` 1 finger down (held: repeat it), 0 up. "
                                      "A point outside the video window reaches the phone at the window's nearest edge."},
    {"carplay_register_SourceCallBack()", "Registers CarPlay with the audio-source manager again (start-up "
                                         "already did)."},
    {"request_cp_home(QString)", "Asks the phone to show the screen the text names; an empty text is CarPlay's home "
                                 "screen. Without a session nothing is sent. A text holding a control character (NUL, "
                                 "CR, LF, tab ...) is refused with an error line; one longer than 1024 UTF-8 bytes is "
                                 "cut at a character boundary."},
    {"getcarplayconnectstatus()", "Whether CarPlay is connected now: the one way a screen loaded mid-session learns it."},
    {"cpCtrl_change_init_mode()", "Lifts the borrow of screen and audio the head unit took while its start-up "
                                 "warning was up."},
    {"setwarningflag(bool)", "The start-up warning frame is up (true) or gone (false); a phone attaching while it is "
                             "up gets the screen and audio borrowed."},
    {"naivInfoStart()", "Starts the position refresh (`navi_gps_data`)."},
    {"naivInfoStop()", "Stops the position refresh."},
    {"naiv_direction_Start()", "Starts the heading refresh (`cp_navi_info_direction`)."},
    {"naiv_direction_Stop()", "Stops the heading refresh."},
    {"carplay_ctrl_set_play_status(bool)", "CarPlay music is to resume (`carplay_play`) when the head unit's "
                                           "borrow ends (true), or not."},
    {"cp_set_last_screen_carplay()", "Records that the last screen was not CarPlay's (writes 0 to the last-screen "
                                    "file)."},
    {"get_ctrl_gps_lat()", "The last latitude, as refreshed for `navi_gps_data`."},
    {"get_ctrl_gps_long()", "The last longitude, as refreshed for `navi_gps_data`."},
    {"get_ctrl_direction()", "The last heading, as refreshed for `cp_navi_info_direction`."},
    {"get_ctrl_gps_gyro_x()", "The last gyroscope x value."},
    {"get_ctrl_gps_gyro_y()", "The last gyroscope y value."},
    {"get_ctrl_gps_gyro_z()", "The last gyroscope z value."},
    {"get_ctrl_gps_acc_x()", "The last accelerometer x value."},
    {"get_ctrl_gps_acc_y()", "The last accelerometer y value."},
    {"get_ctrl_gps_acc_z()", "The last accelerometer z value."},
    {"set_gps_num(QString)", "Stores the satellite count text the native `ctrl_set_gps_num()` returns."},
    {"carplay_SetLineDiagSrcChangeFlag(bool)", "Sets the line-diagnosis source-change flag."},
    {"carplay_getLineDiagSrcChangeFlag()", "The line-diagnosis source-change flag (true at start)."},
    {"set_carplay_Ctrl_AndroidAutoStatus(bool)", "Android Auto is active (true): starts or stops the Android Auto refresh."},
    {"get_carplay_Ctrl_AndroidAutoStatus()", "Whether Android Auto is marked active."},
    {"carplay_Ctrl_setVideoSize()", "Traces a key-frame request; sends nothing to the phone."},
    {"carplay_Ctrl_setQuickLinkHide()", "Hides the quick links; answered by `setQuickLinkHideToCP`."},
    {"carplay_Ctrl_setQuickLinkShow()", "Shows the quick links; answered by `setQuickLinkShowToCP`."},
};

// Printed ahead of the tables, with its line breaks kept as they stand. handlerName() sends the
// reader back to the passage on `SourceChanged(int)` with "see above", so that passage must stay
// in this text. Nothing checks the method names mentioned here against the meta-object; only the
// table rows are checked, so a rename has to be carried over by hand.
const char kHeader[] = R"(# The control object's QML surface

The plug-in publishes one object to QML, `CCarplayCtrl`, under the context
property name the host gives `CreateAppControl` (`carplay` in carplay-sim and
in the reference HMI). This page lists every signal, slot and invokable of its
meta-object; build/tools/qml-api/qml-api writes it from the meta-object itself
and `tst_qml_api` fails when the two differ (`CARPLAY_REGEN=1` writes it anew).

Its other public operations (keys, Siri, night mode, navigation commands,
borrows, source and music state, `set_bt_addressinfo`, `ctrl_ov_restart`,
`ctrl_set_gps_num`, ...) are not in the meta-object: the HMI's native
components call them in C++ through `CMultileton<CCarplayCtrl>::instance()`
(the reference HMI's `nativeHmi` bridge does the same).

## What a screen can and cannot know

- `SourceChanged(int)` has no QML handler name: QML names a handler after its
  signal with the first letter raised, so `onSourceChanged` would belong to a
  signal `sourceChanged`. Connect it by hand:
  `Component.onCompleted: carplay.SourceChanged.connect(showStream)`.
- Only the connection has a getter in the meta-object
  (`getcarplayconnectstatus()`). Who shows the screen (`carpalyShow`,
  `carpalyModesChanged`), the phone's navigation (`carplay_navi_open`,
  `carplaynaviclose`), CarPlay music and its streams (`ipod_play`,
  `carplay_music_status`, `SourceChanged`), ducking (`carplay_duck_status`)
  and a switched-off session (`cpswitchoff`) are known from signals only.
- A screen loaded mid-session can learn the connection
  (`getcarplayconnectstatus()`), the last position, heading and motion values
  (the `get_ctrl_*` getters, once the refreshes ran), the Android Auto status
  and the line-diagnosis flag. It cannot learn the screen owner, the audio
  state, the ducking or the navigation state until the next signal of each;
  the native components can ask for some (`get_cp_Ctrl_source_status()`,
  `get_Ctrl_cp_music()`, `cp_Ctrl_music_status()`).
- Signals arrive on the host's Qt thread only, in the order they were emitted.
)";

// The signature as a reader wants it, with parameter names where the meta-object has them. The
// lookup key has types only, so this text is for display and must not be used to search the
// descriptions. If the parameter is named `eventid`, `cp_icon_display(int)` is shown as
// "cp_icon_display(int eventid)".
QString displaySignature(const QMetaMethod& m)
{
    QStringList args;
    const QList<QByteArray> types = m.parameterTypes();
    const QList<QByteArray> names = m.parameterNames();
    // A parameter declared without a name has an empty entry in the list, and value() also gives
    // an empty one for an index past its end. Both cases print the type alone, with no trailing
    // space.
    for (int i = 0; i < types.size(); ++i)
        args << (names.value(i).isEmpty() ? QString::fromLatin1(types[i])
                                          : QStringLiteral("%1 %2").arg(QString::fromLatin1(types[i]),
                                                                        QString::fromLatin1(names[i])));
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(m.name()), args.join(QStringLiteral(", ")));
}

// Applies QML's rule for handler names: "on", then the signal's name with its first letter raised.
// `carplay_connect` gives `onCarplay_connect`, while `SourceChanged` starts with a capital and
// gets the note to connect it by hand.
QString handlerName(const QMetaMethod& m)
{
    const QString name = QString::fromLatin1(m.name());
    // The empty test has to come first, because at(0) needs at least one character.
    if (name.isEmpty() || !name.at(0).isLower())
        return QStringLiteral("none: connect it (see above)");
    return QStringLiteral("`on") + name.at(0).toUpper() + name.mid(1) + QLatin1Char('`');
}

} // namespace

// Joins the descriptions to the meta-object in both directions and prints the page only if they
// match completely. The static meta-object is enough for this, so no control object is created.
// Complaints go to stderr and the page to stdout, so redirected output holds nothing but Markdown.
int main()
{
    QMap<QByteArray, QString> meaning;
    // Normalising strips spaces and reduces `const T&` to `T`, the form methodSignature() returns,
    // so a row still matches if it is spelled a little differently. Insert replaces an equal key:
    // of two rows with the same signature, the later one counts.
    for (const Description& d : kDescriptions)
        meaning.insert(QMetaObject::normalizedSignature(d.signature), QString::fromUtf8(d.meaning));

    const QMetaObject& mo = CCarplayCtrl::staticMetaObject;
    // The underscores are needed because Qt's headers normally define `signals` and `slots` as
    // macros. Three separate strings let one pass over the methods fill three tables, each in
    // meta-object order.
    QString signals_, slots_, invokables;
    QSet<QByteArray> seen;
    // Counts mismatches of both sorts: methods without a description and descriptions without a
    // method.
    int missing = 0;
    // Starting at methodOffset() leaves out inherited methods such as QObject's `deleteLater()`.
    // With an offset of 5 and a count of 8, the loop visits 5, 6 and 7. A method with default
    // arguments appears once for each number of arguments it can be called with, and each of those
    // forms needs its own row.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        const QByteArray signature = m.methodSignature();
        // Recorded before the description is looked up, so the set holds each method visited,
        // described or not. The second loop depends on that.
        seen.insert(signature);
        // Carries on after a complaint, so a single run names all the methods that still need a
        // description.
        if (!meaning.contains(signature)) {
            std::fprintf(stderr, "qml-api: %s has no description\n", signature.constData());
            ++missing;
            continue;
        }
        const QString code = QLatin1Char('`') + displaySignature(m) + QLatin1Char('`');
        const QString type = QString::fromLatin1(m.typeName());
        // Only the table of invokables has a column for this; a slot's return type is not shown. A
        // dash stands for `void`.
        const QString result = type == QLatin1String("void") ? QStringLiteral("—") : QLatin1Char('`') + type + QLatin1Char('`');
        switch (m.methodType()) {
        case QMetaMethod::Signal:
            // The arguments are passed in one arg() call, which fills all the places at once. With
            // chained calls, a "%1" inside a description would be taken for a place to fill.
            signals_ += QStringLiteral("| %1 | %2 | %3 |\n").arg(code, handlerName(m), meaning[signature]);
            break;
        case QMetaMethod::Slot:
            slots_ += QStringLiteral("| %1 | %2 |\n").arg(code, meaning[signature]);
            break;
        // What is neither a signal nor a slot here is a method marked as invokable.
        default:
            invokables += QStringLiteral("| %1 | %2 | %3 |\n").arg(code, result, meaning[signature]);
        }
    }
    // The opposite check, for rows whose method has gone. A renamed method is reported twice: its
    // new signature has no description, and its old one is no longer in the meta-object. The map
    // is sorted, so these complaints come in order of signature.
    for (auto it = meaning.cbegin(); it != meaning.cend(); ++it) {
        if (!seen.contains(it.key())) {
            std::fprintf(stderr, "qml-api: %s is described but not in the meta-object\n", it.key().constData());
            ++missing;
        }
    }
    // Leaves before anything is written to stdout, so a failed run gives no half-finished page.
    // The exit code of 1 is what a calling script or test can act on.
    if (missing)
        return 1;

    // The invokables come before the slots here, although kDescriptions lists the slots first. The
    // header ends in a line break and each section opens with another, which makes the blank line
    // Markdown needs before a heading. Each table's column count must agree with the rows built in
    // the switch: three for signals and invokables, two for slots.
    const QString page = QString::fromUtf8(kHeader)
                         + QStringLiteral("\n## Signals\n\n| signal | QML handler | what it means to a screen |\n|---|---|---|\n")
                         + signals_
                         + QStringLiteral("\n## Invokable methods\n\n| method | returns | what it does |\n|---|---|---|\n")
                         + invokables
                         + QStringLiteral("\n## Slots\n\nPublic slots, callable from QML like invokables; the plug-in's own "
                                          "timers drive them.\n\n| slot | what it does |\n|---|---|\n")
                         + slots_;
    // Written as UTF-8 because the page holds characters outside ASCII, such as the dash for
    // `void`. The temporary byte array lives until the end of the statement, so its pointer stays
    // valid for the whole call.
    std::fputs(page.toUtf8().constData(), stdout);
    return 0;
}
