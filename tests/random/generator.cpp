/*
 * Turns a seed into one complete simulator scenario as JSON. A single seeded engine feeds every
 * draw, so adding, removing or reordering a draw changes all that follows it for the same seed.
 * The platform switches and files are drawn first, then the steps one after another, then a fixed
 * ending that takes the remaining devices away and asks the status. The steps share two pieces of
 * state, the attached devices and whether the feed listens, which keep the sequence one that can
 * be run. The counting functions at the end work on the finished JSON alone.
 */
#include "generator.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "hu_fixed.h"
#include "location/nmea/checksum.h"
#include "ov_signals.h"

namespace tst::rnd {
namespace {

// Good for one scenario: the engine, the device lists and the feed flag carry over from step to
// step and are not reset.
class Gen
{
public:
    Gen(quint64 seed, const GeneratorSettings& settings) : m_rng(seed), m_settings(settings) {}

    QJsonObject scenario();

private:
    // n must be at least 1, since the range is 0 to n - 1 and a distribution whose upper bound
    // lies below its lower one is undefined.
    int below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    // Both ends are included.
    int between(int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(m_rng)); }
    // below(100) gives 0 to 99, so chance(30) holds for the 30 values 0 to 29.
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty. An entry listed twice is drawn twice as often. The result refers
    // into the list, so a caller that passes a temporary list has to copy the value within the
    // same expression.
    template <class T>
    const T& pick(const std::vector<T>& from) { return from[size_t(below(int(from.size())))]; }

    QString text(int maxLength);
    QString serial();
    QJsonValue oddInteger(bool anyInt = false);
    QJsonValue qmlLiteral();
    QString configFile(const QString& name);
    QJsonObject platform();
    QJsonObject files();

    QJsonObject middlewareStep();
    QJsonObject attachStep();
    QJsonObject signalStep(const QString& dev);
    QJsonObject hmiStep();
    QJsonObject qmlStep();
    QJsonObject gpsStep();
    QJsonObject step();
    QString device();

    // Hostile values for what the plug-in hands on, each aimed at one of
    // the output rules: texts and numbers the HMI gives, the option file's
    // address, the stored video size, feed sentences whose checksum is right
    // and whose numbers are not.
    void hostileArguments(const QString& op, QJsonArray& args);
    QJsonValue hostileGear();
    QJsonValue hostileRequest();
    QJsonValue hostileSpeed();
    QString hostileAddressXml();
    QString hostileResolution();
    QString hostileFeedChunk();

    std::mt19937_64 m_rng;
    // A reference, so the settings must outlive this object.
    const GeneratorSettings& m_settings;
    std::vector<QString> m_attached; // in the order of attaching, detached ones left out
    // Ids stay here after their detach, so that device() can name one that has left.
    std::set<QString> m_everAttached;
    // True from the start, as in wellFormed() of random_sessions.cpp, which refuses feed steps
    // while the service is off.
    bool m_feedListening = true;
};

// Texts drawn from the kinds of character that break things: delimiters,
// line ends, blanks, non-ASCII letters, characters outside the BMP.
QString Gen::text(int maxLength)
{
    // QString reads these literals as UTF-8, so an escaped sequence is one character. The one
    // outside the BMP counts as two units in size().
    static const std::vector<QString> pieces = {
        "a", "Z", "0", "9", " ", "\t", "=", "[", "]", "\r", "\n", "\r\n", ",", "*", "$", "#", ";", "\"", "\\",
        "/", "..", "%s", "%n", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x9a\x97", "\x7f", "m_listname1 = X",
        "[carplay]", "GNRMC"};
    QString out;
    const int length = below(maxLength + 1);
    // The length is a floor, not a limit, because the last piece is added whole: with a length of
    // 3, two letters followed by the 15 units of "m_listname1 = X" give 17. A length of 0 gives an
    // empty text.
    while (out.size() < length)
        out += chance(70) ? QString(QChar(between(0x21, 0x7e))) : QString::fromUtf8(pick(pieces).toUtf8());
    return out;
}

QString Gen::serial()
{
    // Cases 0 to 3 take one draw in eight each and the plain names the other half. With 25 plain
    // names, two devices can share a serial.
    switch (below(8)) {
    case 0:
        return QString(between(100, 6000), QChar('S'));
    case 1:
        return QString::fromUtf8("\xe6\x89\x8b\xe6\x9c\xba-\xc3\xa9\xf0\x9f\x93\xb1-") + QString::number(below(5));
    case 2:
        // In UTF-8 the accented letter takes bytes 99 and 100, so a cut after 99 bytes splits it.
        return QString(98, QChar('s')) + QString::fromUtf8("\xc3\xa9tail");
    case 3:
        return text(40);
    default:
        return QStringLiteral("PHONE-%1").arg(below(25));
    }
}

// Scenario fields take integers of magnitude up to INT_MAX; the operations'
// own int arguments (`anyInt`) take INT_MIN too.
QJsonValue Gen::oddInteger(bool anyInt)
{
    static const std::vector<int> edges = {0, 1, -1, 2, 7, 18, 36, 255, 256, 65535, INT_MAX, INT_MIN + 1};
    // Without anyInt the second test is skipped and takes no draw. Such callers never get INT_MIN,
    // as the table stops one above it.
    if (anyInt && chance(5))
        return INT_MIN;
    return chance(60) ? pick(edges) : between(-100, 100);
}

// A JavaScript argument of any type: the invokables' declared types are not
// what QML must be given.
QJsonValue Gen::qmlLiteral()
{
    // Each entry is JavaScript source that qmlStep() pastes between the parentheses of a call, so
    // "carplay" passes the object itself and "'12'" a string.
    static const std::vector<QString> literals = {
        "null", "undefined", "true", "false", "0", "-1", "2147483648", "1e308", "NaN", "Infinity", "''", "'x'",
        "'\\u00e9\\ud83d\\ude97'", "[]", "[1, 'a']", "{}", "({a: 1})", "carplay", "function() {}",
        "'a'.repeat(5000)", "-0.5", "'12'"};
    return pick(literals);
}

QString Gen::configFile(const QString& name)
{
    // A name that is neither the known devices nor the last fix is treated as the last screen
    // file, in the cases below as well.
    const bool knownDevices = name == QLatin1String(hu::kKnownDevicesFile);
    switch (below(6)) {
    case 0: // random bytes of text
        return text(2000);
    case 1: { // the default text with its line ends as CRLF
        QString base = QString::fromLatin1(knownDevices ? hu::kKnownDevicesDefault
                                           : name == QLatin1String(hu::kLastFixFile) ? hu::kLastFixDefault
                                                                                     : hu::kLastScreenDefault);
        return base.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    }
    default: { // well laid out, with random and damaged values
        QString out;
        if (knownDevices) {
            out = "[carplay]\nm_lastname = " + serial() + "\n";
            // From 0 to 20 slots are filled, from the first on. With 3, slots 1 to 3 get a serial
            // and slots 4 to 20 an empty name and the count 0.
            const int filled = below(21);
            static const std::vector<QString> counters = {"0", "1", "-5", "2147483647", "2147483646", "junk", "",
                                                          "99999999999", "+3", "12abc"};
            for (int k = 1; k <= 20; ++k) {
                // The serial goes in last, so a percent sign inside it is not taken for a place
                // still to be filled.
                out += QStringLiteral("m_listname%1 = %2\n").arg(k).arg(k <= filled ? serial() : QString());
                out += QStringLiteral("m_listnum%1 = %2\n")
                           .arg(k)
                           .arg(k > filled ? QStringLiteral("0") : chance(70) ? QString::number(k) : pick(counters));
            }
            out += chance(30) ? hostileResolution()
                              : QStringLiteral("m_resolutionw = %1\nm_resolutionh = %2\n").arg(between(-1, 2000)).arg(800);
        } else if (name == QLatin1String(hu::kLastFixFile)) {
            static const std::vector<QString> values = {"3112.345670", "31,22$", "121.48*", "N", "$", "",
                                                        "123456789012345", "4552.654030", "87.500", "W"};
            out = "[cp]\n";
            // Both texts go in with one arg() call, which does not search the inserted text again;
            // the random text may hold percent signs.
            for (const char* key : {"m_lat", "m_long", "m_ns", "m_ew", "m_alt", "m_cog"})
                out += QStringLiteral("%1 = %2\n").arg(key, chance(20) ? text(20) : pick(values));
        } else {
            out = QStringLiteral("[carplay_lastscreen]\nm_lastscreen = %1\n")
                      .arg(chance(70) ? QString::number(below(4)) : text(12));
        }
        // The position can be any from 0 to the full size, so the insertion may split a key or a
        // value in two.
        if (chance(30)) // a line inserted somewhere
            out.insert(below(out.size() + 1), text(60) + "\n");
        // Cuts anything from nothing to the whole text.
        if (chance(15))
            out.chop(below(out.size() + 1)); // a cut write
        return out;
    }
    }
}

QJsonObject Gen::platform()
{
    // A key is written only when its draw succeeds, so the result may be empty, and scenario()
    // then leaves the whole part out.
    QJsonObject p;
    if (chance(30))
        p["ipod_switch"] = below(3);
    if (chance(30))
        p["coding_byte4"] = pick(std::vector<int>{0, 16, 0xC0, 0xFF, 1});
    // Each switch is turned off on its own with 8 in 100, so about 66 scenarios in 100 (0.92 to
    // the fifth power) turn none of them off.
    for (const char* key : {"core_rpc", "ipc_connection", "pb_create", "app_source_attach", "role_switch_file"})
        if (chance(8))
            p[key] = false;
    if (chance(20))
        p["umount_failures"] = below(4);
    if (chance(60)) {
        static const std::vector<QString> xml = {
            "<option><manage><address>001A7DDA7113</address></manage></option>",
            "<?xml version=\"1.0\"?>\n<option><manage><address>F099B6123456</address></manage></option>\n",
            "<option><manage><address></address></manage></option>", "<option><manage>", "not xml at all",
            ""};
        // The second chance applies to what the first leaves: 20 in 100 random text, 25 in 100 of
        // the other 80, so 20, a hostile address, and 60 a text from the list.
        p["bt_option_xml"] = chance(20)   ? QJsonValue(text(200))
                             : chance(25) ? QJsonValue(hostileAddressXml())
                                          : QJsonValue(pick(xml));
    }
    return p;
}

QJsonObject Gen::files()
{
    QJsonObject f;
    for (const char* name : {hu::kKnownDevicesFile, hu::kLastFixFile, hu::kLastScreenFile})
        if (chance(40))
            f[name] = configFile(QString::fromLatin1(name));
    return f;
}

QString Gen::device()
{
    // The emptiness test has to come first, because pick() cannot draw from an empty list.
    if (!m_attached.empty() && chance(85))
        return pick(m_attached);
    // With devices attached, 85 draws in 100 name one of them, 10.5 any id seen so far, perhaps
    // still attached, and 4.5 the ghost, which is never attached. With all of them gone the shares
    // are 70 and 30.
    if (!m_everAttached.empty() && chance(70))
        return *std::next(m_everAttached.begin(), below(int(m_everAttached.size())));
    return QStringLiteral("ghost");
}

QJsonObject Gen::attachStep()
{
    static const std::vector<QString> ids = {"link", "session", "link2", "session2", "aa", "other"};
    static const std::vector<QString> types = {"iap2", "iap2", "carplay", "carplay", "androidauto", "mtp", ""};
    // A middleware reports a device again only after its detach.
    std::vector<QString> free;
    for (const QString& id : ids)
        if (std::find(m_attached.begin(), m_attached.end(), id) == m_attached.end())
            free.push_back(id);
    QJsonObject s;
    // With all six ids attached no attach is allowed, so a status step for some device takes its
    // place.
    if (free.empty()) {
        s["status"] = 18;
        s["dev"] = device();
        return s;
    }
    const QString id = pick(free);
    s["attach"] = id;
    if (chance(95))
        s["type"] = pick(types);
    if (chance(90))
        s["iapType"] = chance(75) ? 2 : between(-1, 4);
    if (chance(90))
        s["serial"] = serial();
    if (chance(20))
        s["event"] = oddInteger();
    if (chance(4))
        s["ref_fails"] = true;
    // Recorded even when ref_fails is set: the id is not offered again before its detach, and the
    // ending takes it away like the others.
    m_attached.push_back(id);
    m_everAttached.insert(id);
    return s;
}

QJsonObject Gen::signalStep(const QString& dev)
{
    static const std::vector<QString> words = {"Controller", "Accessory", "None", "Phone", "Host", "User",
                                               "Take", "Borrow", "Untake", "Unborrow", "", "garbage-word"};
    // Every device signal of the middleware seam's list; the mode report,
    // which the most rules read, three times as often.
    static const std::vector<const hu::ov::SignalShape*> shapes = [] {
        std::vector<const hu::ov::SignalShape*> out;
        // Walks the whole table, so a signal added there is drawn here too and gets its arguments
        // by kind unless it has a branch of its own below.
        for (const hu::ov::SignalShape& shape : hu::ov::kSignalShapes)
            out.insert(out.end(), hu::ov::sameText(shape.name, "modes_changed") ? 3 : 1, &shape);
        return out;
    }();
    QJsonObject s;
    const hu::ov::SignalShape& shape = *pick(shapes);
    const QString name = QLatin1String(shape.name);
    s["signal"] = name;
    s["dev"] = dev;
    QJsonArray args;
    if (name == QLatin1String("modes_changed")) {
        // Each of the six is null 5 times in 100, and otherwise a listed word 90 times in 100 or
        // random text.
        for (int i = 0; i < 6; ++i)
            args.append(chance(5) ? QJsonValue(QJsonValue::Null) : QJsonValue(chance(90) ? pick(words) : text(30)));
    } else if (name == QLatin1String("duck_audio")) {
        // Dividing by a floating-point number keeps the tenths: -1.0 to 100.0 here, and 0.00 to
        // 1.00 in hundredths for the second value.
        args.append(between(-10, 1000) / 10.0);
        args.append(between(0, 100) / 100.0);
    } else if (name == QLatin1String("send_mac_serial")) {
        args.append(chance(15) ? QJsonValue(QJsonValue::Null)
                               : QJsonValue(chance(70) ? QStringLiteral("f0:99:b6:12:34:56") : text(40)));
        args.append(serial());
    } else {
        // Any other signal: values of its argument kinds.
        for (int i = 0; i < shape.count; ++i) {
            // A kind without a case of its own gets text or null.
            switch (shape.kinds[i]) {
            case 'n':
                args.append(between(-10, 1000) / 10.0);
                break;
            case 'u':
                args.append(chance(80) ? below(50000) : INT_MAX);
                break;
            case 'b':
                args.append(below(256));
                break;
            default:
                args.append(chance(10) ? QJsonValue(QJsonValue::Null) : QJsonValue(text(30)));
            }
        }
    }
    s["args"] = args;
    return s;
}

QJsonObject Gen::middlewareStep()
{
    QJsonObject s;
    // Of twelve equal draws, two attach, four signal, two report a status and one detaches; the
    // last three are a core event and the two pb steps. The device lists change as the step is
    // made, so later steps of the same burst already see the change.
    switch (below(12)) {
    case 0:
    case 1:
        return attachStep();
    case 2:
    case 3:
    case 4:
    case 5:
        return signalStep(device());
    case 6:
    case 7:
        s["status"] = chance(70) ? pick(std::vector<int>{0, 1, 2, 17, 18, 19, 20}) : oddInteger().toInt();
        s["dev"] = device();
        return s;
    case 8: {
        // A detach without a device names nobody, so the attached list stays as it is.
        if (chance(8)) {
            s["detach"] = QJsonValue(QJsonValue::Null);
            return s;
        }
        const QString dev = device();
        s["detach"] = dev;
        // The device may be one that is not attached; then nothing is erased. The order of the
        // others is kept.
        m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), dev), m_attached.end());
        return s;
    }
    case 9:
        s["core_event"] = oddInteger();
        if (chance(60))
            s["text"] = text(40);
        return s;
    case 10:
        s["pb_info"] = oddInteger();
        if (chance(20))
            s["data"] = false;
        return s;
    default:
        s["pb_status"] = oddInteger();
        return s;
    }
}

// The public operations with their argument types: 'i' integer, 'b' bool,
// 's' text. setcarplayconnectstatus and processEvent are left out: they set
// the status that the run checks at the end, as the core's report would.
QJsonObject Gen::hmiStep()
{
    // One letter for each argument, so the length of types is the number of arguments and "bi"
    // gives a bool and then an integer.
    struct Op {
        const char* name;
        const char* types;
    };
    // An operation listed twice is drawn twice as often.
    static const std::vector<Op> ops = {
        {"doAction", "i"}, {"carplay_registerCallBack", ""}, {"set_bt_addressinfo", "s"},
        {"cp_Ctrl_vrRequestSiri", "i"}, {"cp_Ctrl_set_night_mode", "i"}, {"cp_Ctrl_navi_start", ""},
        {"cp_Ctrl_navi_screen_close", ""}, {"cp_Ctrl_navi_guidance_start", ""},
        {"cp_Ctrl_navi_guidance_stop", ""}, {"cp_Ctrl_hardkeyRqMusic", "i"}, {"cp_Ctrl_hardkeyRqPhone", "i"},
        {"get_cp_Ctrl_source_status", ""}, {"get_Ctrl_carplay_phonestatus", ""},
        {"set_Ctrl_cp_req_carplaysrc", "b"}, {"carplay_Ctrl_screen_borrow_status", "bi"},
        {"carplay_Ctrl_screen_borrow_status", "bi"}, {"cp_Ctrl_get_btcall_status", "b"},
        {"carplay_ctrl_request_kt58_home", ""}, {"cp_Ctrl_set_carplay_last_screen", ""},
        {"get_Ctrl_carplay_width", ""}, {"get_Ctrl_carplay_height", ""}, {"cp_Ctrl_music_status", ""},
        {"set_Ctrl_cp_music", "b"}, {"get_Ctrl_cp_music", ""}, {"cp_Ctrl_get_gear_data", "s"},
        {"carplay_Ctrl_stopLocation", ""}, {"cp_Ctrl_write_gpsdata_to_file", ""},
        {"carplay_ctrl_get_speed", "i"}, {"carplay_ctrl_get_speed", "i"}, {"ctrl_ov_restart", ""},
        {"ctrl_set_gps_num", ""}, {"get_ctrl_gps_num", ""},
        {"cp_ctrl_send_x_y_Timer", ""}, {"navi_info_slot", ""}, {"navi_info_long_lat_slot", ""},
        {"navi_info_gyro_slot", ""}, {"navi_info_acc_slot", ""}, {"navi_info_direction_slot", ""},
        {"refreshTime_naviInfoToAA", ""}, {"cpMouseAreaEvent", "iii"}, {"cpMouseAreaEvent", "iii"},
        {"carplay_register_SourceCallBack", ""}, {"request_cp_home", "s"}, {"getcarplayconnectstatus", ""},
        {"cpCtrl_change_init_mode", ""}, {"setwarningflag", "b"}, {"naivInfoStart", ""}, {"naivInfoStop", ""},
        {"naiv_direction_Start", ""}, {"naiv_direction_Stop", ""}, {"carplay_ctrl_set_play_status", "b"},
        {"cp_set_last_screen_carplay", ""}, {"get_ctrl_gps_lat", ""}, {"get_ctrl_gps_long", ""},
        {"get_ctrl_direction", ""}, {"get_ctrl_gps_gyro_x", ""}, {"get_ctrl_gps_acc_z", ""},
        {"set_gps_num", "s"}, {"carplay_SetLineDiagSrcChangeFlag", "b"},
        {"carplay_getLineDiagSrcChangeFlag", ""}, {"set_carplay_Ctrl_AndroidAutoStatus", "b"},
        {"get_carplay_Ctrl_AndroidAutoStatus", ""}, {"carplay_Ctrl_setVideoSize", ""},
        {"carplay_Ctrl_setQuickLinkHide", ""}, {"carplay_Ctrl_setQuickLinkShow", ""}};
    const Op& op = pick(ops);
    QJsonObject s;
    s["hmi"] = op.name;
    QJsonArray args;
    for (const char* t = op.types; *t; ++t) {
        if (*t == 'i')
            args.append(oddInteger(true));
        else if (*t == 'b')
            args.append(chance(50));
        else
            args.append(chance(10) ? QJsonValue(QJsonValue::Null) : QJsonValue(chance(50) ? serial() : text(60)));
    }
    // Comes after the ordinary arguments because it may replace the whole array.
    hostileArguments(QString::fromLatin1(op.name), args);
    s["args"] = args;
    return s;
}

// An invokable or a property through QML, with arguments of any type and
// any number.
QJsonObject Gen::qmlStep()
{
    static const std::vector<QString> names = {
        "cpMouseAreaEvent", "request_cp_home", "getcarplayconnectstatus", "setwarningflag",
        "carplay_ctrl_set_play_status", "set_gps_num", "carplay_SetLineDiagSrcChangeFlag",
        "set_carplay_Ctrl_AndroidAutoStatus", "get_ctrl_gps_lat", "get_ctrl_direction", "naivInfoStart",
        "naiv_direction_Stop", "cpCtrl_change_init_mode", "navi_info_slot", "no_such_method"};
    QString call = QStringLiteral("carplay.") + pick(names) + QLatin1Char('(');
    // From 0 to 4 arguments, whatever the method declares. Two of them give, for example,
    // carplay.set_gps_num(NaN, 'x').
    const int count = below(5);
    for (int i = 0; i < count; ++i)
        call += (i ? QStringLiteral(", ") : QString()) + qmlLiteral().toString();
    call += QLatin1Char(')');
    // Drops the call built above for a bare expression, among them "1 +", which does not parse.
    if (chance(10))
        call = pick(std::vector<QString>{"carplay", "typeof carplay.cp_icon_display", "carplay.objectName",
                                         "1 +", "JSON.stringify(carplay)"});
    QJsonObject s;
    s["qml"] = call;
    return s;
}

// A chunk as the positioning service writes it: a receiver's sentences,
// damaged ones, motion records, or noise.
QJsonObject Gen::gpsStep()
{
    QJsonObject s;
    // An empty capture list skips the draw as well, so a seed gives the same scenario again only
    // with the same captures.
    if (!m_settings.captures.isEmpty() && chance(15)) {
        s["gps_capture"] = m_settings.captures.at(below(m_settings.captures.size()));
        s["chunks"] = between(1, 6);
        s["interval_ms"] = below(40);
        return s;
    }
    // Entries without a line end run straight into the part that follows them in the chunk.
    static const std::vector<QString> lines = {
        "$GNRMC,120000.00,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A*6B\r\n",
        "$GNGGA,120000.00,3112.34567,N,12128.76543,E,1,09,1.25,12.5,M,8.1,M,,*58\r\n",
        "$GNRMC,3.7,A,$01.8,.9*1A", "$GNRMC*55\xc2\x84", "$GNRMC,,V,,,,,,,,,,N*4D\r\n",
        "$GPGSV,3,1,11,01,02,03,04*00\r\n", "{gyro_x:0.123:0.5:-0.25{acc_x:1.0:2.0:3.0\n",
        "$GNRMC,120000.00,A,4000.00000,N,12128.76543,E,1.25,87.5,050324,,,A"};
    QString out;
    const int parts = between(1, 5);
    // Out of 100 parts about 15 are hostile pairs, 59.5 listed lines and 25.5 random text; one
    // random text in ten may be long enough to reach about 3000 units.
    for (int i = 0; i < parts; ++i)
        out += chance(15)   ? hostileFeedChunk()
               : chance(70) ? QString::fromUtf8(pick(lines).toUtf8())
                            : text(chance(10) ? 3000 : 120);
    // Every part can come out empty, since text() may return nothing, and a feed step must carry
    // at least one character.
    if (out.isEmpty())
        out = QStringLiteral("$");
    s["gps"] = out;
    return s;
}

void Gen::hostileArguments(const QString& op, QJsonArray& args)
{
    // Half of the calls keep the arguments already drawn, as do all operations not named below.
    if (!chance(50))
        return;
    // The array is replaced whole, so its values must match the operation's letters in hmiStep():
    // one for "s" or "i", three for "iii".
    if (op == QLatin1String("cp_Ctrl_get_gear_data"))
        args = QJsonArray{hostileGear()};
    else if (op == QLatin1String("request_cp_home"))
        args = QJsonArray{hostileRequest()};
    else if (op == QLatin1String("carplay_ctrl_get_speed"))
        args = QJsonArray{hostileSpeed()};
    else if (op == QLatin1String("cpMouseAreaEvent"))
        args = QJsonArray{pick(std::vector<int>{INT_MAX, INT_MIN, -1, 960, 4096, 480}),
                          pick(std::vector<int>{INT_MIN, INT_MAX, 959, 960, -7, 5000}), between(0, 2)};
}

QJsonValue Gen::hostileGear()
{
    // The explicit length of 3 keeps the zero character and the X behind it; without it the text
    // would end at D.
    static const std::vector<QString> gears = {"D,1*00", "R\r\n$GPRMC,x", QString::fromLatin1("D\0X", 3), "*", "$",
                                               "D", "R", "", QString(64, 'D'), "\xc3\xa9", "N\n"};
    return chance(20) ? QJsonValue(text(12)) : QJsonValue(pick(gears));
}

QJsonValue Gen::hostileRequest()
{
    switch (below(6)) {
    case 0:
        // The 12 counts five characters, the zero, five more and the literal's closing zero, so
        // the text has a zero in the middle and one at its end.
        return QString::fromLatin1("maps:\0tel:1", 12);
    case 1:
        return QStringLiteral("maps:\r\n$GPRMC");
    case 2:
        return QString(between(1000, 4000), QChar('a'));
    case 3: // a character across the longest request
        // The five lengths slide a three-byte and a four-byte character over byte 1024. A cut
        // there falls inside the second with 1020 letters, between the two with 1021, inside the
        // first with 1022 or 1023, and before both with 1024.
        return QString(between(1020, 1024), QChar('a')) + QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x9a\x97");
    case 4:
        return QString();
    default:
        return text(80);
    }
}

QJsonValue Gen::hostileSpeed()
{
    // Neighbours around multiples of 64: 1023 * 64 + 63 is 65535 and 1024 * 64 is 65536. Divided
    // by 64 with truncation, -63 gives 0 and -64 gives -1.
    return pick(std::vector<int>{INT_MAX, INT_MIN, -64, -63, 1023 * 64 + 63, 1024 * 64, 65535, 64 * 36});
}

QString Gen::hostileAddressXml()
{
    // Near misses of twelve hex digits: sixteen of them, eleven, a G or an accented letter in the
    // last place, and twelve inside blanks or split by colons.
    static const std::vector<QString> addresses = {
        "GG:HH,*$\r\nX", "00112233AABBCCDD", "00112233AAB", "00112233AABG", "00112233AAB\xc3\xa9",
        " 001122AABBCC ", "00:11:22:AA:BB:CC", "001122aabbcc"};
    return QStringLiteral("<option><manage><address>%1</address></manage></option>").arg(pick(addresses));
}

QString Gen::hostileResolution()
{
    // The two sides are drawn apart, so an ordinary one can meet an odd one, such as 960 by -1.
    const std::vector<int> sides = {-1, 0, 1, 960, 4096, 4097, INT_MAX, INT_MIN, 65536};
    return QStringLiteral("m_resolutionw = %1\nm_resolutionh = %2\n").arg(pick(sides)).arg(pick(sides));
}

// An RMC and a GGA with right checksums and a hostile value in one numeric field.
QString Gen::hostileFeedChunk()
{
    // Splitting at the commas makes the sentence name field 0, so the latitude is field 3 here and
    // field 2 in the GGA.
    QStringList rmc = QStringLiteral("$GNRMC,120000.00,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A").split(',');
    QStringList gga = QStringLiteral("$GNGGA,120000.00,3112.34567,N,12128.76543,E,1,09,1.25,12.5,M,8.1,M,,").split(',');
    static const std::vector<QString> values = {"ABCDEFGHIJ", "-1131.00000", "ZZ", "Z.5", "-1e308", "NaN", "",
                                                "0", "9959.99999", "18100.0000", "X", "1.2.3", "-", "."};
    const QString value = pick(values);
    // Only one of the two sentences is altered; the other stays as written. Fields 4 and 6 of the
    // RMC are the hemisphere letters.
    if (chance(50))
        rmc[pick(std::vector<int>{3, 4, 5, 6, 7, 8})] = value;
    else
        gga[pick(std::vector<int>{6, 7, 8, 9})] = value;
    // The sentences are joined and closed after the change, so the checksum covers the hostile
    // value and does not give it away.
    return nmea_sentence(rmc.join(',')) + "\r\n" + nmea_sentence(gga.join(',')) + "\r\n";
}

QJsonObject Gen::step()
{
    QJsonObject s;
    // The bounds below are cumulative. Out of 100 rolls 34 are middleware steps, 14 HMI, 8 QML, 10
    // feed, 2 closing the feed, 1 stopping its service, 6 source changes, 4 bursts, 1 a note and
    // 20 waits.
    const int roll = below(100);
    if (roll < 34)
        return middlewareStep();
    if (roll < 48)
        return hmiStep();
    if (roll < 56)
        return qmlStep();
    if (roll < 66) {
        // While the service is off, the first roll in this share turns it on again instead of
        // feeding it.
        if (m_feedListening)
            return gpsStep();
        s["gps_service"] = true;
        m_feedListening = true;
        return s;
    }
    if (roll < 68) {
        // The flag stays as it is, so feed steps may follow a close directly.
        s["gps_close"] = true;
        return s;
    }
    if (roll < 69) {
        s["gps_service"] = false;
        m_feedListening = false;
        return s;
    }
    if (roll < 75) {
        s["source"] = chance(70) ? 36 : oddInteger().toInt();
        s["action"] = between(-1, 3);
        s["power"] = between(-1, 2);
        return s;
    }
    if (roll < 79) {
        QJsonArray burst;
        const int n = between(1, 6);
        for (int i = 0; i < n; ++i)
            burst.append(middlewareStep());
        s["burst"] = burst;
        return s;
    }
    if (roll < 80) {
        s["note"] = text(30);
        return s;
    }
    // Mostly short, so that many runs fit; now and then long enough for the
    // writer's one-second cycle and the feed's retry.
    s["wait_ms"] = chance(97) ? below(25) : between(200, 1300);
    return s;
}

QJsonObject Gen::scenario()
{
    QJsonObject root;
    // Drawn before the files and the steps, so a change in platform() shifts everything after it.
    const QJsonObject p = platform();
    if (!p.isEmpty())
        root["platform"] = p;
    const QJsonObject f = files();
    if (!f.isEmpty())
        root["files"] = f;

    // Lengths spread evenly on a log scale, so short and long runs are alike common.
    const double lo = std::log(double(m_settings.minSteps)), hi = std::log(double(m_settings.maxSteps));
    // With 50 to 2000 steps a draw of 5000 lies halfway on the log scale, at the square root of 50
    // * 2000, which gives 316 steps.
    const int length = int(std::exp(lo + (hi - lo) * (below(10001) / 10000.0)));
    QJsonArray steps;
    QJsonObject start;
    start["start"] = "carplay";
    steps.append(start);
    // Counts from 1 because the start step is already there. A burst counts as one step here, and
    // the ending comes on top: three devices left add 3 * 2 + 2 = 8 steps.
    for (int i = 1; i < length; ++i)
        steps.append(step());

    // Every device leaves as a phone does: the session ends ("dev_detach"),
    // then the middleware reports the removal. Then the status must read
    // disconnected.
    for (const QString& dev : m_attached) {
        // The signal must stand before the detach: trackDevices() in random_sessions.cpp counts a
        // device as gone only in that order.
        QJsonObject end;
        end["signal"] = "dev_detach";
        end["dev"] = dev;
        end["args"] = QJsonArray();
        steps.append(end);
        QJsonObject d;
        d["detach"] = dev;
        steps.append(d);
    }
    QJsonObject settle;
    settle["wait_ms"] = 50;
    steps.append(settle);
    QJsonObject query;
    // Must stay the last step. qmlStep() can produce the same call earlier, and the check of the
    // trace keeps the value of the last one it finds.
    query["qml"] = kStatusQuery;
    steps.append(query);
    root["steps"] = steps;
    return root;
}

int countSteps(const QJsonArray& steps)
{
    int n = 0;
    // A burst counts for its contents and not for itself: a start, a burst of three and a wait
    // make 5.
    for (const QJsonValue& v : steps)
        n += v.toObject().contains("burst") ? countSteps(v.toObject().value("burst").toArray()) : 1;
    return n;
}

} // namespace

QJsonObject generateScenario(quint64 seed, const GeneratorSettings& settings)
{
    return Gen(seed, settings).scenario();
}

int stepCount(const QJsonObject& scenario)
{
    return countSteps(scenario.value("steps").toArray());
}

int waitTotalMs(const QJsonObject& scenario)
{
    int total = 0;
    for (const QJsonValue& v : scenario.value("steps").toArray()) {
        const QJsonObject s = v.toObject();
        // A step without the field adds 0. Bursts are not searched; the generator fills them with
        // middleware steps, which hold no waits.
        total += s.value("wait_ms").toInt();
        // A capture waits once for each chunk, so 4 chunks at 25 ms add 100. Without a chunk count
        // it is taken as one chunk.
        if (s.contains("gps_capture"))
            total += s.value("chunks").toInt(1) * s.value("interval_ms").toInt();
    }
    return total;
}

} // namespace tst::rnd
