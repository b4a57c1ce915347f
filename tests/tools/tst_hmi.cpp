// The reference HMI screen in a real Qt Quick scene: a scenario plays the
// phone, the test presses the screen's buttons as a driver would, and checks
// the screen's items and, in the trace, what each button reached. Any QML
// warning fails the test.
#include "hmi_screen.h"

#include "CarplayCtrl.h"
#include "CarplayLib.h"

#include <QFile>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtTest>

#include <functional>
#include <set>

namespace {

// The first argument the rows expect in the ov_dev_carplay calls whose arguments they compare, for
// example {kSession, 1} for a pressed media key.
const QString kSession = QStringLiteral("iphone-session");
const QString kLink = QStringLiteral("iphone-link");

// The tests read state, stop timers and emit signals on this one shared instance. They never
// construct a control object of their own, so what one test changes in it is still there for the
// next.
CCarplayCtrl* control()
{
    return CMultileton<CCarplayCtrl>::instance();
}

// ---- What the trace must show ----

struct Trace
{
    // The kind also decides under which field of the event the name is looked up, through the
    // table in matches(). A new kind needs an entry there, because at() throws for a key it does
    // not hold.
    QString kind; // "call", "debug", "hmi", "qml", "error"
    QString name; // the api, debug text, operation, signal or error text
    QJsonArray args; // compared unless null
    // This flag, not the content of args, decides whether arguments are compared. An empty array
    // can therefore be demanded: call("app_source_attach", {}) sets it to false and accepts an
    // event with no arguments, while call("app_source_attach") would accept whatever arguments
    // came.
    bool anyArgs = true;
};

Trace call(const QString& api) { return {QStringLiteral("call"), api, {}, true}; }
Trace call(const QString& api, const QJsonArray& args) { return {QStringLiteral("call"), api, args, false}; }
Trace debug(const QString& text) { return {QStringLiteral("debug"), text, {}, true}; }
Trace hmi(const QString& op) { return {QStringLiteral("hmi"), op, {}, true}; }
Trace hmi(const QString& op, const QJsonArray& args) { return {QStringLiteral("hmi"), op, args, false}; }
Trace error(const QString& text) { return {QStringLiteral("error"), text, {}, true}; }
Trace qml(const QString& signal) { return {QStringLiteral("qml"), signal, {}, true}; }
Trace qml(const QString& signal, const QJsonArray& args) { return {QStringLiteral("qml"), signal, args, false}; }

// An event matches when its kind is the same, the field that names it for that kind is the same
// text, and, if the expectation asks for it, the argument arrays are equal in length, order and
// value.
bool matches(const sim::Event& e, const Trace& t)
{
    // Events of other kinds leave here, before their fields are read, so the lookup below concerns
    // an event whose layout is that of t.kind.
    if (e.kind != t.kind)
        return false;
    const QJsonObject& f = e.fields;
    static const std::map<QString, QString> nameKey = {{"call", "api"}, {"debug", "text"}, {"hmi", "call"},
                                                       {"qml", "signal"}, {"error", "text"}};
    if (f.value(nameKey.at(t.kind)).toString() != t.name)
        return false;
    // A missing "args" field reads as an empty array, so an expectation of no arguments also fits
    // an event that carries no such field.
    return t.anyArgs || f.value(QLatin1String("args")).toArray() == t.args;
}

// The text for a failure message: kind and name, followed by the arguments as compact JSON when
// they were part of the expectation, such as: call ov_dev_carplay_send_media_button
// ["iphone-session",1].
QString describe(const Trace& t)
{
    return t.kind + QLatin1Char(' ') + t.name
        + (t.anyArgs ? QString() : QString::fromUtf8(QJsonDocument(t.args).toJson(QJsonDocument::Compact)));
}

// Empty when `wanted` occur in this order among the events recorded since
// `mark`; otherwise the first one missing. A signal's "qml" line comes after
// what the screen's handlers did for it: the QML engine runs its handlers
// before the other receivers of a signal.
QString missingTrace(size_t mark, const std::vector<Trace>& wanted)
{
    // Works on a copy, so the indexes below stay valid for the whole search even if events are
    // recorded meanwhile. A retry by checkTrace() calls this function again and gets a fresh copy.
    const std::vector<sim::Event> all = sim::events();
    // Clamped, so that a mark beyond the end of the trace gives an empty search instead of an
    // index out of range.
    size_t at = std::min(mark, all.size());
    for (const Trace& t : wanted) {
        const size_t from = at;
        // Events that do not match are skipped, so a row lists just what matters to it and other
        // traffic may lie in between. The first match is taken and there is no going back.
        while (at < all.size() && !matches(all[at], t))
            ++at;
        if (at < all.size()) {
            // Steps past the matched event so that one event cannot satisfy two expectations: a
            // row that wants the same call twice needs two such events.
            ++at;
            continue;
        }
        // Name what came instead, to tell a wrong argument from a wrong order.
        QStringList seen;
        // Searches again from the mark with the arguments ignored. If A then B is wanted and the
        // trace holds B, A, the search for B starts after A and fails. This loop still finds the B
        // and tags it "(earlier)", which points to a wrong order. The right name with other
        // arguments and no tag points to a wrong argument.
        for (size_t i = std::min(mark, all.size()); i < all.size(); ++i) {
            Trace anyArgs = t;
            anyArgs.anyArgs = true;
            if (matches(all[i], anyArgs))
                seen << QString::fromUtf8(sim::toJsonLine(all[i]))
                        + (i < from ? QStringLiteral(" (earlier)") : QString());
        }
        return describe(t) + (seen.isEmpty() ? QString() : QStringLiteral("; seen: ") + seen.join(QLatin1String(", ")));
    }
    return QString();
}

// ---- What the screen must show ----

struct Item
{
    // The item is looked up on the screen by this name when the check runs, not when the table is
    // built, so a row may name an item that does not exist yet.
    QString name;
    QByteArray property;
    // Empty when the value is right, otherwise what was expected.
    std::function<QString(const QVariant&)> check;
};

// The expected value is captured by copy, as the tables outlive the call that builds them. A
// mismatch on a bool returns the word "true" or "false", which is not empty and so counts as
// wrong.
Item is(const QString& name, const QByteArray& property, const QVariant& expected)
{
    return {name, property, [expected](const QVariant& v) {
                return v == expected ? QString() : QStringLiteral("%1").arg(expected.toString());
            }};
}

// The value a getter of the control object returns when the check runs, or
// "–" while it is empty (the screen's dash).
Item shows(const QString& name, std::function<QString()> getter)
{
    // The getter runs inside the check and not when the row is built. While checkItems() retries,
    // screen and control object are compared at the same moment, even if a timer refreshes the
    // value in between. A getter that returns an empty string therefore demands the dash.
    return {name, "text", [getter](const QVariant& v) {
                const QString value = getter();
                const QString expected = value.isEmpty() ? QStringLiteral("–") : value;
                return v.toString() == expected ? QString() : expected;
            }};
}

// For texts whose tail is not fixed, such as the location sentences, of which just the leading "$"
// is known. The added "…" marks the expectation as a prefix in the failure message and keeps the
// result non-empty even for an empty prefix.
Item startsWith(const QString& name, const QString& prefix)
{
    return {name, "text", [prefix](const QVariant& v) {
                return v.toString().startsWith(prefix) ? QString() : prefix + QStringLiteral("…");
            }};
}

// ---- What the driver does ----

struct Action
{
    enum Kind { Click, Type };
    Kind kind = Click;
    // The tab stays open after the action. Later rows rely on that and name just their item, so
    // moving a row to another place may mean giving it a tab.
    QString tab;  // a tab to open first (empty: none)
    QString item; // Click: the item; Type: the text typed
};

Action click(const QString& item) { return {Action::Click, QString(), item}; }
// With two arguments the tab comes first: click("tabCar", "rearViewSwitch") makes two presses, the
// tab and then the switch. With one argument a tab can itself be the item, as in click("tabNavi").
Action click(const QString& tab, const QString& item) { return {Action::Click, tab, item}; }
// The keys go to the window, not to a named item, so a click on the input field has to come before
// this to give it the focus. The text must be Latin-1, as act() converts it character by
// character.
Action type(const QString& text) { return {Action::Type, QString(), text}; }

// One step of the session, or one press of a control: what the driver does,
// what the trace then shows, what the screen shows, and which operations of
// the control object the screen called for it.
struct Case
{
    // Shown as the row's name in the test output. In the scenario tables it must also equal the
    // name of a note in the scenario, since checkCase() passes it to runTo().
    QString name;
    std::vector<Action> actions;
    std::vector<Trace> trace;
    std::vector<Item> items;
    // checkCase() does not look at this list. surface() gathers it from all three tables to find
    // invokables that no row names, so it has to be kept in step with what the row does.
    QStringList reaches;
    // Left empty, the check is skipped. It is retried like the others, so it must only read state
    // and give the same answer however often it is called.
    std::function<bool()> state = {}; // what the operation changed, where nothing is traced
};

// The session rows run up to the scenario's note of their name.
const std::vector<Case>& sessionCases()
{
    // The rows build on each other: each starts from the screen the previous one left. "rear view
    // ends" needs the overlay opened two rows before, and it presses rearViewSwitch without a tab
    // because tabCar is still open. Rows without actions just let the scenario play and then look.
    // The table is built on the first call and kept, so the index stored by addRows() leads to the
    // same row later.
    static const std::vector<Case> cases = {
        {"plug-in not loaded", {}, {},
         {is("hostStateText", "visible", true), is("phoneStateText", "text", "waiting for the plug-in")}, {}},
        {"plug-in loaded", {}, {qml("cp_navi_info_direction"), qml("navi_gps_data"), hmi("ctrl_set_gps_num")},
         {is("hostStateText", "visible", false), is("carplayIcon", "visible", false),
          is("connectionText", "text", "No phone"), is("screenOwnerText", "text", "Screen: not reported"),
          is("warningFrame", "visible", true), is("phoneStateText", "text", "the scenario plays the phone"),
          is("phone_plug_in", "enabled", false), is("errorLine", "text", "No error line written")},
         {"getcarplayconnectstatus", "naivInfoStart", "naiv_direction_Start"}},
        {"phone connected", {}, {qml("cp_icon_display", {1}), qml("carplay_connect")},
         {is("carplayIcon", "visible", true), is("connectionText", "text", "CarPlay connected"),
          is("warningFrame", "visible", true)},
         {}},
        {"start-up ends", {click("warningOk")},
         {call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 4, 0, 0, 0}}),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{1, 4, 0, 0, 0}})},
         {is("warningFrame", "visible", false)},
         {"setwarningflag", "cpCtrl_change_init_mode"},
         [] { return !control()->core()->m_warningframeflag; }},
        {"phone takes the screen", {},
         {hmi("cp_Ctrl_set_night_mode", {0}), call("ov_dev_carplay_set_night_mode", {kSession, false}),
          qml("get_DayNightStatus"), qml("carpalyShow"), qml("carplay_navi_open")},
         {is("screenOwnerText", "text", "Screen: phone"), is("carplayView", "visible", true),
          is("headUnitView", "visible", false), is("naviOpenText", "text", "CarPlay navigation open")},
         {}},
        {"rear view borrows the screen", {click("tabCar", "rearViewSwitch")},
         {hmi("carplay_Ctrl_screen_borrow_status", {true, 1}), debug("carplay_Ctrl_screen_borrow_status()"),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 3, 2, 0, 3}})},
         {is("rearViewOverlay", "visible", true), is("rearViewSwitch", "checked", true)},
         {}},
        // The head unit shows its rear view itself: the screen report tells the HMI nothing.
        {"phone lends the screen", {}, {},
         {is("rearViewOverlay", "visible", true), is("screenOwnerText", "text", "Screen: phone")}, {}},
        {"rear view ends", {click("rearViewSwitch")},
         {hmi("carplay_Ctrl_screen_borrow_status", {false, 1}),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 4, 0, 0, 0}})},
         {is("rearViewOverlay", "visible", false), is("rearViewSwitch", "checked", false)},
         {}},
        {"phone shows CarPlay again", {}, {qml("carpalyShow")},
         {is("screenOwnerText", "text", "Screen: phone"), is("carplayView", "visible", true)}, {}},
        {"music plays under Siri", {},
         {call("app_source_action_result", {"src", 36, 0, 0}), hmi("get_cp_Ctrl_source_status"),
          qml("carplay_music_status", {0}), qml("ipod_play", {1}), qml("SourceChanged", {2}),
          qml("carplay_duck_status", {0})},
         {is("audioText", "text", "CarPlay music · playing allowed"), is("streamText", "text", "Siri audio"),
          is("duckBadge", "visible", true), is("sourceStatusText", "text", "source 3")},
         {}},
        {"Siri ends", {}, {qml("SourceChanged", {6}), qml("carplay_duck_status", {1})},
         {is("streamText", "text", "Siri audio ended"), is("duckBadge", "visible", false)}, {}},
        {"location goes to the phone", {click("tabNavi")},
         {call("ov_dev_write_location_data"), hmi("ctrl_set_gps_num"), qml("navi_gps_data")},
         {shows("latText", [] { return control()->get_ctrl_gps_lat(); }),
          shows("lonText", [] { return control()->get_ctrl_gps_long(); }),
          shows("directionText", [] { return control()->get_ctrl_direction(); }),
          is("directionText", "text", "SE"),
          shows("satellitesText", [] { return control()->core()->get_lib_gps_num(); }),
          // The captures hold no motion records: the copies stay empty.
          shows("gyroText", [] { return QString(); }), shows("accText", [] { return QString(); }),
          startsWith("sentence0", "$"), startsWith("sentence1", "$"), startsWith("sentence2", "$")},
         {"get_ctrl_gps_lat", "get_ctrl_gps_long", "get_ctrl_direction", "get_ctrl_gps_gyro_x",
          "get_ctrl_gps_gyro_y", "get_ctrl_gps_gyro_z", "get_ctrl_gps_acc_x", "get_ctrl_gps_acc_y",
          "get_ctrl_gps_acc_z"}},
    };
    return cases;
}

const std::vector<Case>& unplugCases()
{
    // Kept apart from the session table because the touch and button tests run in between and need
    // the phone still connected.
    static const std::vector<Case> cases = {
        {"phone unplugged", {},
         {qml("cp_icon_display", {0}), qml("carplay_disconnect"), qml("carplaynaviclose"), qml("cp_iap2_removed")},
         {is("carplayIcon", "visible", false), is("connectionText", "text", "No phone"),
          is("noticeText", "text", "iAP2 link removed"), is("screenOwnerText", "text", "Screen: not reported"),
          is("naviOpenText", "text", "CarPlay navigation closed")},
         {}},
    };
    return cases;
}

// Every control of the screen, pressed in a running session, in this order.
const std::vector<Case>& buttonCases()
{
    // Holds the pointer to the member and not the timer itself, so the timer is fetched from the
    // control object each time the check runs. Stopping a timer leaves nothing in the trace that
    // these rows look for, hence the check on its state.
    const auto timerStopped = [](QTimer* CCarplayCtrl::*timer) {
        return [timer] { return !(control()->*timer)->isActive(); };
    };
    // Switches are mostly pressed in pairs, on and off again, so that later rows find the state
    // they expect. The satellites row sits between stopping and starting the navigation refresh,
    // and the row that starts it then expects ctrl_set_gps_num in the trace again. Swapping rows
    // can break the tab, the switch position or the session state that a later row counts on.
    static const std::vector<Case> cases = {
        {"navigation refresh stops", {click("tabNavi", "naviLiveSwitch")}, {}, {}, {"naivInfoStop"},
         timerStopped(&CCarplayCtrl::m_naviInfoTimer)},
        {"satellites from the HMI", {click("tabSetup", "satellitesField"), type("7"), click("satellitesButton")},
         {}, {}, {"set_gps_num"},
         [] { return control()->core()->get_lib_gps_num() == QLatin1String("7"); }},
        {"navigation refresh starts", {click("tabNavi", "naviLiveSwitch")},
         {hmi("ctrl_set_gps_num"), qml("navi_gps_data")}, {}, {"naivInfoStart"}},
        {"compass stops", {click("compassSwitch")}, {}, {}, {"naiv_direction_Stop"},
         timerStopped(&CCarplayCtrl::m_naviDirectionTimer)},
        {"compass starts", {click("compassSwitch")}, {qml("cp_navi_info_direction")}, {}, {"naiv_direction_Start"}},
        // The raw text Android Auto gets may be empty: by now the capture may
        // have ended more than 3 s ago, and a silent service is no live fix.
        {"Android Auto on", {click("androidAutoSwitch")}, {qml("naviGPSInfoToAA"), qml("naviInfoToAA")},
         {is("androidAutoSwitch", "checked", true)},
         {"set_carplay_Ctrl_AndroidAutoStatus", "get_carplay_Ctrl_AndroidAutoStatus"},
         [] { return control()->get_carplay_Ctrl_AndroidAutoStatus(); }},
        {"Android Auto off", {click("androidAutoSwitch")}, {}, {is("androidAutoSwitch", "checked", false)},
         {"set_carplay_Ctrl_AndroidAutoStatus"}, [] { return !control()->get_carplay_Ctrl_AndroidAutoStatus(); }},

        {"power off begins", {click("tabCar", "powerOffSwitch")},
         {hmi("carplay_Ctrl_screen_borrow_status", {true, 2}),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 3, 2, 0, 3}}),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{1, 3, 2, 0, 3}}),
          qml("carplay_music_status", {1})},
         {is("powerOffOverlay", "visible", true), is("audioText", "text", "CarPlay music · held back")},
         {}},
        {"power off ends", {click("powerOffSwitch")},
         {call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{1, 4, 0, 0, 0}}),
          qml("carplay_music_status", {0}),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 4, 0, 0, 0}})},
         {is("powerOffOverlay", "visible", false)}, {}},
        {"Bluetooth call starts", {click("btCallSwitch")},
         {hmi("cp_Ctrl_get_btcall_status", {true}), debug("cp_Ctrl_get_btcall_status()")}, {}, {}},
        {"Bluetooth call ends", {click("btCallSwitch")},
         {hmi("cp_Ctrl_get_btcall_status", {false}), debug("cp_Ctrl_get_btcall_status()")}, {}, {}},
        {"night", {click("nightSwitch")}, {call("ov_dev_carplay_set_night_mode", {kSession, true})}, {}, {}},
        {"day", {click("nightSwitch")}, {call("ov_dev_carplay_set_night_mode", {kSession, false})}, {}, {}},
        {"reverse gear", {click("gearR")}, {hmi("cp_Ctrl_get_gear_data", {"R"}), debug("cp_Ctrl_get_gear_data()")},
         {is("gearR", "checked", true)}, {}},
        {"vehicle speed", {click("speedSlider")}, {hmi("carplay_ctrl_get_speed")}, {}, {}},

        {"Siri key", {click("tabKeys", "siriButton")},
         {call("ov_dev_carplay_request_siri_button_down", {kSession}),
          call("ov_dev_carplay_request_siri_button_up", {kSession})},
         {}, {}},
        {"media key", {click("mediaKeyButton")},
         {call("ov_dev_carplay_send_media_button", {kSession, 1}),
          call("ov_dev_carplay_send_media_button", {kSession, 0})},
         {}, {}},
        {"phone key", {click("phoneKeyButton")},
         {call("ov_dev_carplay_send_phone_button", {kSession, 1}),
          call("ov_dev_carplay_send_phone_button", {kSession, 0})},
         {}, {}},
        {"CarPlay home", {click("homeButton")},
         {call("system", {"echo 1 > /proc/sys/vm/drop_caches"}), call("ov_dev_carplay_request_ui", {kSession, ""})},
         {}, {"request_cp_home"}},
        {"head-unit menu", {click("menuButton")},
         {debug("carplay_ctrl_request_kt58_home()"), qml("carpalyModesChanged"),
          call("ov_dev_carplay_change_resource_mode", {kSession, QJsonArray{0, 1, 2, 2, 1}})},
         {is("screenOwnerText", "text", "Screen: head unit")}, {}},
        {"head unit takes turn-by-turn", {click("naviStartButton")},
         {call("ov_dev_carplay_change_app_mode", {kSession, QJsonArray{0, 0, 2}})}, {}, {}},
        {"head unit gives turn-by-turn back", {click("naviCloseButton")},
         {call("ov_dev_carplay_change_app_mode", {kSession, QJsonArray{0, 0, 1}})}, {}, {}},
        {"route guidance starts", {click("guidanceSwitch")}, {debug("cp_Ctrl_navi_guidance_start()")}, {}, {}},
        {"route guidance stops", {click("guidanceSwitch")}, {debug("cp_Ctrl_navi_guidance_stop()")}, {}, {}},

        {"warning frame again", {click("tabSetup", "warningSwitch")}, {}, {is("warningFrame", "visible", true)},
         {"setwarningflag"}, [] { return control()->core()->m_warningframeflag; }},
        {"warning frame acknowledged", {click("warningOk")}, {debug("after_agree_carplay_borrow_remove()")},
         {is("warningFrame", "visible", false), is("warningSwitch", "checked", false)},
         {"setwarningflag", "cpCtrl_change_init_mode"}, [] { return !control()->core()->m_warningframeflag; }},
        {"quick links shown", {click("quickLinksSwitch")}, {qml("setQuickLinkShowToCP")},
         {is("quickLinks", "visible", true)}, {"carplay_Ctrl_setQuickLinkShow"}},
        {"quick link to Maps", {click("quickLinkMaps")}, {call("ov_dev_carplay_request_ui", {kSession, "maps:"})},
         {}, {"request_cp_home"}},
        {"quick links hidden", {click("quickLinksSwitch")}, {qml("setQuickLinkHideToCP")},
         {is("quickLinks", "visible", false)}, {"carplay_Ctrl_setQuickLinkHide"}},
        {"music resumes after a borrow", {click("playStatusSwitch")}, {debug("set_play_status() status = 1")}, {},
         {"carplay_ctrl_set_play_status"}},
        {"line diagnosis flag", {click("lineDiagSwitch")}, {}, {is("lineDiagSwitch", "checked", false)},
         {"carplay_SetLineDiagSrcChangeFlag", "carplay_getLineDiagSrcChangeFlag"},
         [] { return !control()->carplay_getLineDiagSrcChangeFlag(); }},
        {"video size", {click("videoSizeButton")},
         {debug("carplay_Lib_setVideoSize()"), debug("carplay_Lib_setVideoSize request key frame"),
          hmi("get_Ctrl_carplay_width"), hmi("get_Ctrl_carplay_height")},
         {{"videoSizeButton", "text",
           [](const QVariant& v) {
               // Built from the getters when the check runs, because the size is not known to the
               // table. With a width of 800 and a height of 480 the button would have to read
               // "Video 800×480".
               const QString expected = QStringLiteral("Video %1×%2")
                                            .arg(control()->get_Ctrl_carplay_width())
                                            .arg(control()->get_Ctrl_carplay_height());
               return v.toString() == expected ? QString() : expected;
           }}},
         {"carplay_Ctrl_setVideoSize"}},
        {"audio source registered again", {click("registerSourceButton")},
         {debug("carplay_Lib_register_SourceCallBack()"), call("app_source_attach", {})}, {},
         {"carplay_register_SourceCallBack"}},
        {"CarPlay is the last screen", {click("lastScreenButton")}, {debug("set_last_screen_carplay()")}, {},
         {"cp_set_last_screen_carplay"}},
        {"the head unit is the last screen", {click("forgetLastScreenButton")},
         {hmi("cp_Ctrl_set_carplay_last_screen"), debug("set_carplay_last_screen()")}, {}, {}},
        {"last fix saved", {click("saveFixButton")}, {hmi("cp_Ctrl_write_gpsdata_to_file")}, {}, {}},
        {"location stops", {click("stopLocationButton")}, {hmi("carplay_Ctrl_stopLocation")}, {}, {},
         [] { return control()->core()->m_location_thread == 0; }},
    };
    return cases;
}

// An emission of each signal of the control object and what it changes on the screen.
struct Emission
{
    // Compared by name with the signals of the control object's meta-object when the row runs, so
    // a misspelled name is not caught by the compiler but fails the row.
    QString signal;
    // The count must equal the signal's parameter count, and emissions() has room for six, which
    // naviInfoToAA uses up. Each value must be convertible to the parameter's type.
    QVariantList args;
    // Properties of the screen's "session" object, set before the emission to something other than
    // the expected result. Without them a row could pass on what an earlier row left: screenOwner
    // is first set to "phone" so that "Screen: head unit" can come just from carpalyModesChanged.
    std::vector<std::pair<const char*, QVariant>> before; // state the screen had
    std::vector<Item> items;
    std::vector<Trace> trace;
};

const std::vector<Emission>& emissionRows()
{
    // surface() fails when a signal of the control object has no row here. A value such as "?" for
    // lat or direction is one the getter would not give, so the check passes only once the handler
    // has read the getter again. get_DayNightStatus shows nothing on the screen, and its row
    // checks the call the handler makes instead: night set to true must arrive as 1.
    static const std::vector<Emission> rows = {
        {"carplay_connect", {}, {{"connection", "No phone"}}, {is("connectionText", "text", "CarPlay connected")}, {}},
        {"carplay_disconnect", {}, {}, {is("connectionText", "text", "CarPlay disconnected")}, {}},
        {"carpalyModesChanged", {}, {{"screenOwner", "phone"}}, {is("screenOwnerText", "text", "Screen: head unit")},
         {}},
        {"disconnect_bluetooth", {}, {}, {is("noticeText", "text", "Phone asks to disconnect Bluetooth")}, {}},
        {"SourceChanged", {4}, {}, {is("streamText", "text", "alternate audio")}, {}},
        {"cp_icon_display", {1}, {{"iconShown", false}}, {is("carplayIcon", "visible", true)}, {}},
        {"carpalyShow", {}, {{"screenOwner", "head unit"}}, {is("screenOwnerText", "text", "Screen: phone")}, {}},
        {"carplay_duck_status", {0}, {{"ducked", false}}, {is("duckBadge", "visible", true)}, {}},
        {"get_DayNightStatus", {}, {{"night", true}}, {}, {hmi("cp_Ctrl_set_night_mode", {1})}},
        {"carplay_navi_open", {}, {{"naviOpen", false}}, {is("naviOpenText", "text", "CarPlay navigation open")}, {}},
        {"ipod_play", {1}, {{"ipodPlaying", false}, {"musicStatus", -1}}, {is("audioText", "text", "CarPlay music")},
         {}},
        {"cpCtrl_send_Timer", {}, {{"touchHeld", true}, {"touchX", 10}, {"touchY", 20}, {"touchRepeats", 0}},
         {startsWith("touchText", "touch 10, 20 held")},
         {qml("cpCtrl_send_Timer"), error("@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**")}},
        {"cp_navi_info_direction", {}, {{"direction", "?"}},
         {shows("directionText", [] { return control()->get_ctrl_direction(); })}, {}},
        {"carplay_music_status", {2}, {{"ipodPlaying", true}}, {is("audioText", "text", "CarPlay music · paused")},
         {}},
        {"carplay_play", {}, {}, {is("noticeText", "text", "CarPlay music resumes")}, {}},
        {"cpswitchoff", {}, {}, {is("connectionText", "text", "CarPlay switched off")}, {}},
        {"sendgpsdatatodiag", {QByteArray("$GPGGA")}, {}, {is("noticeText", "text", "GPS data for diagnosis")}, {}},
        {"carplaynaviclose", {}, {{"naviOpen", true}}, {is("naviOpenText", "text", "CarPlay navigation closed")}, {}},
        {"navi_gps_data", {}, {{"lat", "?"}}, {shows("latText", [] { return control()->get_ctrl_gps_lat(); })},
         {hmi("ctrl_set_gps_num")}},
        {"displayOff_Relieve", {}, {}, {is("noticeText", "text", "Display on for Siri")}, {}},
        {"naviInfoToAA", {"5230.88855", "01327.85591", "62.6", "12.500", "12", "0.9"}, {},
         {is("aaText", "text", "5230.88855  01327.85591  62.6  12.500  12  0.9")}, {}},
        {"naviGPSInfoToAA", {"$GNRMC,1"}, {}, {is("aaChunkText", "text", "8 bytes")}, {}},
        {"carplayNoConnect", {}, {}, {is("connectionText", "text", "No CarPlay session")}, {}},
        {"cp_iap2_removed", {}, {{"notice", ""}}, {is("noticeText", "text", "iAP2 link removed")}, {}},
        {"setQuickLinkHideToCP", {}, {{"quickLinks", true}}, {is("quickLinks", "visible", false)}, {}},
        {"setQuickLinkShowToCP", {}, {{"quickLinks", false}}, {is("quickLinks", "visible", true)}, {}},
    };
    return rows;
}

// Warnings of the QML engine and of Qt Quick, whatever their route.
QStringList g_warnings;
// The handler that was active before the test. Messages are passed on to it, and cleanupTestCase()
// puts it back.
QtMessageHandler g_previousHandler = nullptr;

// Installed for the whole run. It keeps the messages that come from QML or Qt Quick in g_warnings,
// where cleanup() turns them into a failure of the row that caused them, and passes everything but
// debug output on.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The plug-in's debug chatter would drown the test's own output.
    if (type == QtDebugMsg)
        return;
    // The category pointer of a message context can be null, and a null pointer must not reach the
    // comparisons as if it were text.
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    // The category finds messages logged under the QML and Quick names. The text is searched as
    // well, for messages logged under another category that mention a qrc:/ source or Qt Quick.
    if (type >= QtWarningMsg
        && (category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js"))
            || category.startsWith(QLatin1String("qt.qml")) || category.startsWith(QLatin1String("qt.quick"))
            || text.contains(QLatin1String("qrc:/")) || text.contains(QLatin1String("Qt Quick"))))
        g_warnings << text;
    // Collected messages are forwarded too, so they appear in the output at the moment they occur
    // and not just in the summary cleanup() prints.
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

// One scenario, one screen and one run serve all tests. Qt Test calls the private slots in the
// order of their declaration, and that order matters: session() plays the scenario up to a running
// session, touch() and buttons() work in it, unplug() plays the rest, phonePanel() needs the
// scenario finished, and restart() and emissions() disturb the state the earlier tests rely on. A
// new test has to be placed where its starting state exists.
class TstHmi : public QObject
{
    Q_OBJECT

public:
    // Runs the scenario up to its note `note`.
    void runTo(const QString& note)
    {
        // Goes on where the previous call stopped, so each step is played once. With notes A and
        // B, runTo(A) stops after A, and runTo(B) then plays just the steps between them and B
        // itself.
        while (m_next < m_scenario->steps.size()) {
            const Step& step = m_scenario->steps[m_next++];
            QCOMPARE(m_run->step(step), 0);
            // The screen is told about a step after the run has carried it out, and this includes
            // the note that ends the loop.
            m_screen->stepped(step);
            if (step.kind == Step::Note && step.name == note)
                return;
        }
        // Reached when the note is missing or lies behind the current position. By then the
        // remaining steps have all been played, so later rows that need the scenario fail as well.
        QFAIL(qPrintable(QStringLiteral("the scenario has no note \"%1\"").arg(note)));
    }

    QQuickItem* item(const QString& name)
    {
        // Returns null after a warning when there is no such item, and the callers verify the
        // result. The warning is not taken for a QML warning, as its text and category fit none of
        // the filters in collectWarnings().
        QQuickItem* found = m_screen->item(name);
        if (!found)
            qWarning("no item \"%s\" on the screen", qPrintable(name));
        return found;
    }

    // Presses and releases the item in its middle, as a finger would.
    void press(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY(target);
        // The click is sent to a point of the window, not to the item. On a hidden or disabled
        // item it could land on something else or do nothing, and the row would fail later with a
        // misleading message.
        QVERIFY2(target->isVisible(), qPrintable(name + QStringLiteral(" is not visible")));
        QVERIFY2(target->isEnabled(), qPrintable(name + QStringLiteral(" is not enabled")));
        // Converts the middle from the item's own coordinates to those of the window. An unscaled
        // item of 100 by 40 at (20, 10) is clicked at (70, 30). For the speed slider this means a
        // press in the middle of its range.
        const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&m_screen->view(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    }

    void act(const Action& action)
    {
        if (!action.tab.isEmpty())
            press(action.tab);
        // A failed QVERIFY in press() returns from press() alone. Without this question the item
        // would still be pressed although its tab did not open.
        if (QTest::currentTestFailed())
            return;
        if (action.kind == Action::Type) {
            for (const QChar c : action.item)
                QTest::keyClick(&m_screen->view(), c.toLatin1());
        } else {
            press(action.item);
        }
    }

    void checkItems(const std::vector<Item>& items)
    {
        for (const Item& expected : items) {
            QQuickItem* target = item(expected.name);
            QVERIFY2(target, qPrintable(expected.name));
            QString wrong;
            // The assignment inside the condition is intended: each retry reads the property anew
            // and stores the latest complaint in wrong, which the message then prints. The retry
            // lets bindings and timers catch up, and it ends as soon as the complaint is empty or
            // the time runs out.
            QTRY_VERIFY2((wrong = expected.check(QQmlProperty::read(target, QString::fromLatin1(expected.property))))
                             .isEmpty(),
                         qPrintable(QStringLiteral("%1.%2 is \"%3\", expected \"%4\"")
                                        .arg(expected.name, QString::fromLatin1(expected.property),
                                             QQmlProperty::read(target, QString::fromLatin1(expected.property))
                                                 .toString(),
                                             wrong)));
        }
    }

    void checkTrace(size_t mark, const std::vector<Trace>& trace)
    {
        QString missing;
        // Retried while the event loop runs, because some of the expected events come from timers
        // or from the phone's side after the press has returned. The message names the first
        // expectation still missing at the last try.
        QTRY_VERIFY2((missing = missingTrace(mark, trace)).isEmpty(),
                     qPrintable(QStringLiteral("the trace lacks %1").arg(missing)));
    }

    // One row: the scenario up to the note of the row's name (if it has one),
    // the driver's actions, then the trace and the screen.
    void checkCase(const Case& c, bool scenario)
    {
        // Taken before the scenario is played, so that what the phone does on the way to the note
        // counts for the row as well as what the driver's actions cause. Events of earlier rows
        // are left out.
        const size_t mark = sim::events().size();
        if (scenario)
            runTo(c.name);
        for (const Action& action : c.actions) {
            act(action);
            if (QTest::currentTestFailed())
                return;
        }
        // The trace is checked before the screen: it waits until the expected signals have been
        // recorded, and the item checks then start from a screen that has already handled them.
        checkTrace(mark, c.trace);
        if (QTest::currentTestFailed())
            return;
        checkItems(c.items);
        if (c.state)
            QTRY_VERIFY2(c.state(), "the control object's state did not change");
    }

    // Rows carry just an index, since int is a type Qt Test can store without further
    // registration. The test function then fetches the Case from the same table.
    static void addRows(const std::vector<Case>& cases)
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << int(i);
    }

private slots:
    void initTestCase()
    {
        // Installed before the screen is created, so that warnings given while its QML loads are
        // collected too.
        g_previousHandler = qInstallMessageHandler(collectWarnings);
        sim::setDebugTrace(true);
        describeControlObject();
        QString error;
        m_scenario = loadScenario(QFINDTESTDATA("hmi_session.json"), error);
        QVERIFY2(m_scenario, qPrintable(error));
        m_screen = std::make_unique<HmiScreen>();
        QVERIFY2(m_screen->loadError().isEmpty(), qPrintable(m_screen->loadError()));
        // The engine's own route for warnings, beside the message handler. A warning that takes
        // both routes is listed twice, which does no harm as cleanup() just asks whether the list
        // is empty.
        connect(m_screen->engine(), &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings)
                g_warnings << w.toString();
        });
        m_run = std::make_unique<ScenarioRun>(*m_scenario, Options(), m_screen->engine(), false);
        // The observer keeps a plain pointer to the bridge, which belongs to the screen. The run
        // must therefore be gone before the screen is.
        HmiBridge* bridge = &m_screen->bridge();
        m_run->observe([bridge](const sim::Event& e) { bridge->observe(e); });
        m_screen->view().show();
        // Mouse events are sent to window positions, so the tests wait until the window is really
        // on display before the run begins.
        QVERIFY(QTest::qWaitForWindowExposed(&m_screen->view()));
        // An empty string means the run has begun. Otherwise the comparison prints the returned
        // text, and the screen is not attached.
        QCOMPARE(m_run->begin(), QString());
        m_screen->attach(m_run.get());
    }

    void cleanup()
    {
        // Runs after each row. The list is copied and cleared first because a failing QVERIFY2
        // returns at once: cleared afterwards, the warnings would be charged to the next row as
        // well.
        const QStringList warnings = g_warnings;
        g_warnings.clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(QStringLiteral("QML warnings: ") + warnings.join(QLatin1String("; "))));
    }

    void cleanupTestCase()
    {
        // This slot also runs when initTestCase() has failed, and then there may be no run to
        // finish.
        if (m_run)
            m_run->finish(0);
        // The run goes first, as its observer points into the screen. The message handler is
        // restored last, so that messages given during the teardown still pass through it.
        m_run.reset();
        m_screen.reset();
        qInstallMessageHandler(g_previousHandler);
    }

    void session_data() { addRows(sessionCases()); }
    void session()
    {
        QFETCH(int, index);
        checkCase(sessionCases()[size_t(index)], true);
    }

    // A held finger: the touch timer makes the screen send the position again;
    // a release above the projection reaches the phone at y 1.
    void touch()
    {
        QQuickItem* area = item(QStringLiteral("touchArea"));
        QVERIFY(area);
        const size_t mark = sim::events().size();
        // (200, 150) is a point in the touch area's own coordinates, and the same numbers are
        // expected in the call to the phone. The mapping to the window is needed for the mouse
        // event alone.
        const QPoint down = area->mapToScene(QPointF(200, 150)).toPoint();
        QTest::mousePress(&m_screen->view(), Qt::LeftButton, Qt::NoModifier, down);
        const QJsonArray held{kSession, 1, 200, 150};
        // The first call belongs to the press. A call is wanted after each of two timer signals,
        // so the position must be sent repeatedly while the finger rests and not just once.
        checkTrace(mark, {call("ov_dev_carplay_send_signal_touch", held), qml("cpCtrl_send_Timer"),
                          call("ov_dev_carplay_send_signal_touch", held), qml("cpCtrl_send_Timer"),
                          call("ov_dev_carplay_send_signal_touch", held)});
        checkItems({is("touchMarker", "visible", true)});
        // Keeps x and moves to window row 10, above the projection. The release must then reach
        // the phone with 0 for the finger, the unchanged x of 200, and y held at 1 instead of a
        // negative value.
        const QPoint above(down.x(), 10);
        QTest::mouseRelease(&m_screen->view(), Qt::LeftButton, Qt::NoModifier, above);
        checkTrace(mark, {call("ov_dev_carplay_send_signal_touch", held),
                          call("ov_dev_carplay_send_signal_touch", {kSession, 0, 200, 1})});
        checkItems({is("touchMarker", "visible", false)});
        // The release must also stop the repeat timer, or the position would go on being sent
        // without a finger on the screen.
        QVERIFY(!control()->m_send_x_y_Timer->isActive());
    }

    void buttons_data() { addRows(buttonCases()); }
    void buttons()
    {
        QFETCH(int, index);
        // With false no scenario step is played. The phone stays where the last session row left
        // it, and whatever the row finds in the trace comes after its own mark.
        checkCase(buttonCases()[size_t(index)], false);
    }

    void unplug_data() { addRows(unplugCases()); }
    void unplug()
    {
        QFETCH(int, index);
        checkCase(unplugCases()[size_t(index)], true);
    }

    // Once the scenario has ended the phone panel drives the phone.
    void phonePanel()
    {
        // Holds only if "phone unplugged" is the last step of the scenario, because unplug() stops
        // right after that note. A step added behind it makes this test fail here.
        QCOMPARE(m_next, m_scenario->steps.size());
        // Until this call the panel's buttons are disabled, which the "plug-in loaded" row checks
        // for phone_plug_in, and press() would refuse them.
        m_screen->bridge().setInteractive(true);
        const size_t mark = sim::events().size();
        press(QStringLiteral("phone_plug_in"));
        checkTrace(mark, {qml("cp_icon_display", {1}), qml("carplay_connect")});
        checkItems({is("connectionText", "text", "CarPlay connected"), is("phone_plug_in", "enabled", true)});
        press(QStringLiteral("phone_take_screen"));
        checkItems({is("screenOwnerText", "text", "Screen: phone")});
    }

    void restart()
    {
        const size_t mark = sim::events().size();
        act(click(QStringLiteral("tabSetup"), QStringLiteral("restartButton")));
        // The order is part of the check: the restart must be requested first, then the link's
        // mount detached, and the callbacks registered after that.
        checkTrace(mark, {hmi("ctrl_ov_restart"), call("umount2", {"/dev/iap2", "MNT_DETACH"}),
                          debug("carplay_registerCallBack()")});
    }

    void emissions_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < emissionRows().size(); ++i)
            QTest::newRow(qPrintable(emissionRows()[i].signal)) << int(i);
    }

    // Each signal of the control object, emitted on its own, changes what its
    // handler on the screen shows.
    void emissions()
    {
        QFETCH(int, index);
        const Emission& e = emissionRows()[size_t(index)];
        // The timers' own emissions would hide whether this one arrived.
        control()->naivInfoStop();
        control()->naiv_direction_Stop();
        // The QML object that holds the screen's state, found by its objectName. The before values
        // of a row are written to it directly, without going through the control object.
        QObject* state = m_screen->view().rootObject()->findChild<QObject*>(QStringLiteral("session"));
        QVERIFY(state);
        // setProperty() returns false for a property the object does not declare, so a renamed or
        // misspelled state property fails here instead of leaving the row without its starting
        // state.
        for (const auto& [property, value] : e.before)
            QVERIFY(state->setProperty(property, value));

        const QMetaObject* mo = control()->metaObject();
        QMetaMethod signal;
        // Begins at the class's own methods, which leaves out signals inherited from QObject. If
        // several signals share the name, the last one is kept, and the parameter count below has
        // to fit that one.
        for (int i = CCarplayCtrl::staticMetaObject.methodOffset(); i < mo->methodCount(); ++i)
            if (mo->method(i).methodType() == QMetaMethod::Signal && QLatin1String(mo->method(i).name()) == e.signal)
                signal = mo->method(i);
        QVERIFY2(signal.isValid(), qPrintable(e.signal));
        QCOMPARE(signal.parameterCount(), e.args.size());
        // QGenericArgument keeps a pointer to the data and no copy, so the values are held in
        // arrays that live until the signal has been invoked. This also holds for text and
        // textPointer.
        QVariant values[6];
        QByteArray text;
        char* textPointer = nullptr;
        QGenericArgument generic[6];
        for (int i = 0; i < e.args.size(); ++i) {
            // A char* parameter takes no QVariant: the bytes are kept in text, and the argument is
            // the address of the pointer to them. There is one such buffer, so a row can serve one
            // char* parameter.
            if (signal.parameterTypes().at(i) == "char*") {
                text = e.args.at(i).toByteArray();
                textPointer = text.data();
                generic[i] = QGenericArgument("char*", &textPointer);
            } else {
                values[i] = e.args.at(i);
                // Turns the row's literal into the exact type the signal declares and fails the
                // row if that cannot be done.
                QVERIFY(values[i].convert(signal.parameterType(i)));
                generic[i] = QGenericArgument(signal.parameterTypes().at(i).constData(), values[i].constData());
            }
        }
        const size_t mark = sim::events().size();
        // With a direct connection the handlers in this thread have run when invoke() returns.
        // Entries of generic that the row did not fill stay empty and end the argument list.
        QVERIFY(signal.invoke(control(), Qt::DirectConnection, generic[0], generic[1], generic[2], generic[3],
                              generic[4], generic[5]));
        checkItems(e.items);
        checkTrace(mark, e.trace);
        // This row leaves the screen with a finger held at (10, 20). The state is cleared and a
        // release, with 0 as its last argument, is sent for the same point, so that the touch does
        // not reach into the rows that follow.
        if (e.signal == QLatin1String("cpCtrl_send_Timer")) {
            QVERIFY(state->setProperty("touchHeld", false));
            control()->cpMouseAreaEvent(10, 20, 0);
        }
    }

    // Every signal of the surface has a handler on the screen, and every
    // invokable is called from it.
    void surface()
    {
        // Presses nothing: it compares the tables with the meta-object of the class. A signal or
        // invokable added to CCarplayCtrl fails this test until a row names it, in emissionRows()
        // or in the reaches of a case.
        std::set<QString> signalRows, reached;
        for (const Emission& e : emissionRows())
            signalRows.insert(e.signal);
        for (const auto* table : {&sessionCases(), &buttonCases(), &unplugCases()})
            for (const Case& c : *table)
                for (const QString& op : c.reaches)
                    reached.insert(op);
        reached.insert(QStringLiteral("cpMouseAreaEvent")); // the touch test
        const QMetaObject& mo = CCarplayCtrl::staticMetaObject;
        QStringList unbound, unreached;
        // methodOffset() skips what QObject brings along, so names such as destroyed need no row.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            const QString name = QString::fromLatin1(m.name());
            if (m.methodType() == QMetaMethod::Signal && !signalRows.count(name))
                unbound << name;
            // The Method type stands for Q_INVOKABLE functions. Slots have a type of their own and
            // are not asked for here.
            if (m.methodType() == QMetaMethod::Method && !reached.count(name))
                unreached << name;
        }
        QVERIFY2(unbound.isEmpty(), qPrintable(QStringLiteral("signals without a row: ") + unbound.join(", ")));
        QVERIFY2(unreached.isEmpty(), qPrintable(QStringLiteral("invokables not reached: ") + unreached.join(", ")));
    }

private:
    // Declared before the screen and the run, and so destroyed after them. Empty until
    // initTestCase() has loaded the file, and still empty if that fails.
    std::optional<Scenario> m_scenario;
    std::unique_ptr<HmiScreen> m_screen;
    std::unique_ptr<ScenarioRun> m_run;
    // Index of the next scenario step to play, shared by session() and unplug(). It only moves
    // forward, so the notes must occur in the scenario in the order of the rows.
    size_t m_next = 0;
};

// Supplies main() with the application object and runs the slots. The moc output is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TstHmi)
#include "tst_hmi.moc"
