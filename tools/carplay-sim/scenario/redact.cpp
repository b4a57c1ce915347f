/*
 * Replaces the phone serials, Bluetooth addresses and positions in a recording with made-up ones,
 * the same original getting the same replacement throughout. A first pass over the lines collects
 * identities and learns the first inbound position; a second works out the moves of last-fix
 * values spread over several store calls; a third writes each line anew. The passes share one
 * Redactor and its Shift, and their order matters, since a line can hold something that is named
 * as a serial or given as a position only later. The file function around this reads the
 * recording, writes the result and prints a report to stderr.
 */
#include "redact.h"

#include "hu_fixed.h"

#include "regular_file.h"
#include "scenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace cpsim::redact {

QString serialName(int index)
{
    return QStringLiteral("PHONE-%1").arg(index);
}

// The low 24 bits of the index fill the last three bytes: 1 gives 02:00:00:00:00:01 and 300
// (0x012C) gives 02:00:00:00:01:2C. Real entries count from 1; index 0 serves the report as a
// template.
QString addressName(int index)
{
    // The locally administered bit set, the group bit clear: no maker's block.
    return QStringLiteral("02:00:00:%1:%2:%3")
        .arg((index >> 16) & 0xff, 2, 16, QLatin1Char('0'))
        .arg((index >> 8) & 0xff, 2, 16, QLatin1Char('0'))
        .arg(index & 0xff, 2, 16, QLatin1Char('0'))
        .toUpper();
}

namespace {

// Serials shorter than this are replaced only where a field is the serial
// itself, never inside other text.
constexpr int kSerialInText = 4;

// The back reference demands the same separator throughout, and the look-around refuses a piece of
// a longer run: in AA:BB:CC:DD:EE:FF:00 nothing matches, neither the first six pairs nor the last
// six.
const QRegularExpression& separatedAddress()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![0-9A-Fa-f:-])[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(?:\\1[0-9A-Fa-f]{2}){4}(?![0-9A-Fa-f:-])"));
    return re;
}

// The key form of the address map: aa-bb-cc-dd-ee-ff and AA:BB:CC:DD:EE:FF become one entry and so
// get one replacement.
QString hexOnly(QString address)
{
    address.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    return address.toUpper();
}

// Twelve bare hex digits could be any number, so this test is applied just to arguments of HMI
// steps, not to every string of the recording.
bool isPlainAddress(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    return re.match(text).hasMatch();
}

// ---- Positions ----

// A latitude or longitude field as a whole number of units of 10^-decimals
// minutes, signed by its hemisphere; exact, so shifting it by whole minutes
// keeps every digit below the minute, and the plug-in's copies of it
// (with a "0" appended) shift alike.
struct Coordinate
{
    // For "4807.038" N this is (48 * 60 + 7) * 1000 + 38 = 2887038; for S it would be -2887038.
    qint64 units = 0;
    int decimals = 0;
    // The width the degrees are padded to when the moved field is written, so that "01131.000"
    // keeps its three degree digits.
    int degreeDigits = 0;
    // Kept apart from decimals because "4807." has a point and no decimals, and is written back
    // with its point.
    bool point = false;
    // Ten to the power of decimals. The pattern in coordinate() allows at most nine decimals, so
    // this and its products with whole minutes stay well inside 64 bits.
    qint64 scale() const
    {
        qint64 s = 1;
        for (int i = 0; i < decimals; ++i)
            s *= 10;
        return s;
    }
};

// Splits a field of the form dddmm.mmmm. The last two digits before the point are the minutes and
// the one to three before them the degrees, so "4807.038" reads as 48 and 07. An empty field, a
// sign or an unknown hemisphere letter gives nullopt, which callers take as "leave it as it is".
std::optional<Coordinate> coordinate(const QString& field, const QString& hemisphere)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3})(\\d{2})(?:(\\.)(\\d{0,9}))?$"));
    const QRegularExpressionMatch m = shape.match(field);
    if (!m.hasMatch() || !(hemisphere == QLatin1String("N") || hemisphere == QLatin1String("S")
                           || hemisphere == QLatin1String("E") || hemisphere == QLatin1String("W")))
        return std::nullopt;
    Coordinate c;
    c.decimals = int(m.capturedLength(4));
    c.degreeDigits = int(m.capturedLength(1));
    c.point = m.capturedLength(3) > 0;
    const qint64 minutes = m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong();
    c.units = minutes * c.scale() + (c.decimals ? m.captured(4).toLongLong() : 0);
    if (hemisphere == QLatin1String("S") || hemisphere == QLatin1String("W"))
        c.units = -c.units;
    return c;
}

// Floor division, for the whole minute below a negative position too.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division rounds toward zero, so -2887038 / 1000 is -2887; the correction makes it -2888.
    // The rest above the whole minute is then never negative, on either side of zero.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The same value without trailing zeros of its decimals: how an inbound
// field is known again in the plug-in's outbound copy.
QString valueKey(const QString& field, const QString& hemisphere)
{
    QString v = field;
    // Zeros are cut just behind a point: "4807.0380" and "4807.038" become the same key, while
    // "4810" must not turn into "481".
    if (v.contains(QLatin1Char('.'))) {
        while (v.endsWith(QLatin1Char('0')))
            v.chop(1);
        if (v.endsWith(QLatin1Char('.')))
            v.chop(1);
    }
    return v + hemisphere;
}

// Moves positions so that the first one's whole minute lands on a fixed origin. The first call
// that succeeds for an axis sets its reference, and later calls are placed relative to it, so one
// Shift has to serve the whole recording and inbound values must be learned before outbound copies
// are looked up.
struct Shift
{
    std::optional<qint64> firstLat, firstLon; // whole minutes of the first position, signed
    std::set<QString> seen;                   // inbound values, by valueKey
    // The same by the value alone: its hemisphere and whether a latitude.
    std::map<QString, std::pair<QString, bool>> bare;
    // Counts fields, not positions: a latitude with its longitude adds two.
    int moved = 0;

    // A text that is a position the feed gave, alone, without its hemisphere
    // (the plug-in hands the HMI and Android Auto the RMC field so): moved.
    std::optional<QString> moveBare(const QString& text)
    {
        // The key is built with an empty hemisphere, as on insertion. The hemisphere found with it
        // is then handed to move(), which needs it for the sign and for its own lookup in seen.
        const auto it = bare.find(valueKey(text, QString()));
        if (it == bare.end())
            return std::nullopt;
        const auto moved = move(text, it->second.first, it->second.second, false);
        return moved ? std::optional<QString>(moved->first) : std::nullopt;
    }

    // The field and hemisphere moved, or nullopt when it is not a position
    // (or, outbound, not one the plug-in was given).
    std::optional<std::pair<QString, QString>> move(const QString& field, const QString& hemisphere, bool latitude,
                                                     bool inbound)
    {
        const std::optional<Coordinate> c = coordinate(field, hemisphere);
        // An outbound text that merely looks like a coordinate, such as a five-digit number, is
        // left alone unless the same value came in before.
        if (!c || (!inbound && !seen.count(valueKey(field, hemisphere))))
            return std::nullopt;
        std::optional<qint64>& first = latitude ? firstLat : firstLon;
        // The reference is a whole minute, not the exact position: a first latitude of 4807.038 N
        // sets 2887, and the .038 stays in the delta.
        if (!first)
            first = floorDiv(c->units, c->scale());
        // The reference is scaled to this field's own decimals, so fields of different precision
        // can share it.
        qint64 delta = c->units - *first * c->scale();
        if (!latitude) {
            // Relative motion across the antimeridian is the short way round.
            const qint64 turn = qint64(360) * 60 * c->scale();
            // Brings the difference into the half turn on either side. With no decimals, going
            // from 179°59' E (10799) to 179°59' W (-10799) gives -21598; adding half a turn,
            // wrapping at 21600 and taking the half off again leaves 2, two minutes east. The
            // second wrap is needed because % keeps a negative sign.
            delta = ((delta + turn / 2) % turn + turn) % turn - turn / 2;
        }
        const qint64 units = (latitude ? kOriginLatMinutes : kOriginLonMinutes) * c->scale() + delta;
        const qint64 magnitude = units < 0 ? -units : units;
        const qint64 minutes = magnitude / c->scale();
        QString text = QStringLiteral("%1%2")
                           .arg(minutes / 60, c->degreeDigits, 10, QLatin1Char('0'))
                           .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        // The decimals are padded with zeros to their old count, or 38 units at three decimals
        // would read as .38 instead of .038.
        if (c->point)
            text += QLatin1Char('.')
                + (c->decimals ? QStringLiteral("%1").arg(magnitude % c->scale(), c->decimals, 10, QLatin1Char('0')) : QString());
        // The letter follows the sign of the moved value, not the old letter, since the motion may
        // cross the equator or the zero meridian around the origin. Zero counts as N or E.
        const QString side = latitude ? (units < 0 ? QStringLiteral("S") : QStringLiteral("N"))
                                      : (units < 0 ? QStringLiteral("W") : QStringLiteral("E"));
        // The original value is remembered, not the moved one, because outbound texts are looked
        // up before they are moved. emplace keeps the first hemisphere seen for a bare value.
        if (inbound) {
            seen.insert(valueKey(field, hemisphere));
            bare.emplace(valueKey(field, QString()), std::make_pair(hemisphere, latitude));
        }
        ++moved;
        return std::make_pair(text, side);
    }
};

// The XOR of the characters between '$' and '*', as NMEA 0183 defines it; callers pass the text
// without either sign.
int checksum(const QString& body)
{
    int sum = 0;
    for (const QChar c : body)
        sum ^= c.unicode() & 0xff;
    return sum;
}

// The position fields of a sentence: latitude, its letter, longitude, its letter.
int positionField(const QString& type)
{
    // The type is '$', two characters for the talker and three for the kind, so "$GPRMC" and
    // "$GNRMC" are treated alike. The result is an index into the comma-separated fields, with the
    // type itself at 0; -1 means no position to move.
    if (type.size() != 6 || !type.startsWith(QLatin1Char('$')))
        return -1;
    const QStringRef kind = type.midRef(3);
    if (kind == QLatin1String("GGA") || kind == QLatin1String("GNS"))
        return 2;
    if (kind == QLatin1String("RMC"))
        return 3;
    if (kind == QLatin1String("GLL"))
        return 1;
    return -1;
}

// Every sentence of `text` with its position moved and its checksum made
// anew: right again where it was right, wrong by as much where it was wrong.
QString moveSentences(const QString& text, Shift& shift, bool inbound)
{
    if (!text.contains(QLatin1Char('$')))
        return text;
    QString out;
    int from = 0;
    while (from < text.size()) {
        const int start = text.indexOf(QLatin1Char('$'), from);
        if (start < 0) {
            out += text.midRef(from);
            break;
        }
        // Whatever stands between sentences, line ends included, is copied unchanged.
        out += text.midRef(from, start - from);
        int end = start + 1;
        // A new '$' ends a sentence too, so one that was cut off does not swallow the next.
        while (end < text.size() && text.at(end) != QLatin1Char('$') && text.at(end) != QLatin1Char('\r')
               && text.at(end) != QLatin1Char('\n'))
            ++end;
        QString sentence = text.mid(start, end - start);
        from = end;
        const int star = sentence.indexOf(QLatin1Char('*'));
        QStringList fields = sentence.mid(0, star < 0 ? -1 : star).split(QLatin1Char(','));
        // The longitude's letter is at index at + 3, and one more field has to follow it: an RMC
        // sentence, with at = 3, needs at least eight fields.
        const int at = positionField(fields.at(0));
        // The fields after the position must be there, so a cut one is not read as whole.
        if (at < 0 || fields.size() <= at + 4) {
            out += sentence;
            continue;
        }
        bool changed = false;
        // Latitude and longitude are moved independently. Empty fields, as a receiver sends
        // without a fix, do not parse and stay empty.
        for (int k : {at, at + 2}) {
            if (const auto moved = shift.move(fields.at(k), fields.at(k + 1), k == at, inbound)) {
                fields[k] = moved->first;
                fields[k + 1] = moved->second;
                changed = true;
            }
        }
        // Nothing moved means the sentence goes out exactly as it came, its checksum untouched.
        if (!changed) {
            out += sentence;
            continue;
        }
        const QString body = fields.join(QLatin1Char(','));
        QString tail = star < 0 ? QString() : sentence.mid(star);
        if (star >= 0 && tail.size() >= 3) {
            bool ok = false;
            const int given = tail.mid(1, 2).toInt(&ok, 16);
            if (ok) {
                const int was = checksum(sentence.mid(1, star - 1));
                // given ^ was is zero for a right checksum, so the new one is right as well. If 4A
                // was given where 4B was due, the difference of 1 is carried over to the new
                // value.
                const int now = checksum(body.mid(1)) ^ (given ^ was);
                // The checksum keeps its letter case and anything behind its two digits.
                const bool lower = tail.at(1).isLower() || tail.at(2).isLower();
                QString hex = QStringLiteral("%1").arg(now, 2, 16, QLatin1Char('0'));
                tail = QLatin1Char('*') + (lower ? hex : hex.toUpper()) + tail.mid(3);
            }
        }
        out += body + tail;
    }
    return out;
}

// The last-fix file's text with its position moved.
QString moveLastFix(const QString& text, Shift& shift, bool inbound)
{
    // Works on "key = value" lines and changes just the values of a coordinate and its hemisphere,
    // leaving the other lines and their order as they are. During collection the returned text is
    // dropped and the call serves to teach the shift.
    QStringList lines = text.split(QLatin1Char('\n'));
    auto find = [&](const char* key) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String(key))
                return i;
        return -1;
    };
    // Takes everything after the first '=', so a value with another '=' in it stays whole; a
    // missing line reads as empty.
    auto valueOf = [&](int i) { return i < 0 ? QString() : lines[i].section(QLatin1Char('='), 1).trimmed(); };
    auto set = [&](int i, const QString& v) {
        lines[i] = lines[i].section(QLatin1Char('='), 0, 0) + QStringLiteral("= ") + v;
    };
    for (const auto& [field, side, latitude] : {std::make_tuple("m_lat", "m_ns", true), std::make_tuple("m_long", "m_ew", false)}) {
        const int f = find(field), s = find(side);
        // A coordinate without its hemisphere has no sign and cannot be placed, so that axis is
        // skipped.
        if (f < 0 || s < 0)
            continue;
        if (const auto moved = shift.move(valueOf(f), valueOf(s), latitude, inbound)) {
            set(f, moved->first);
            set(s, moved->second);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Holds what the passes learn and applies it. collect() must have seen every line and longestFirst
// must be filled before rewrite() runs; otherwise identities() replaces no serials.
struct Redactor
{
    std::map<QString, QString> serials;   // original -> PHONE-n
    std::vector<QString> serialOrder;
    std::vector<QString> longestFirst; // so a serial inside a longer one is not replaced within it
    std::map<QString, QString> addresses; // 12 hex digits, upper case -> the replacement's
    std::vector<QString> addressOrder;
    Shift shift;
    // Texts in which a serial or an address was replaced; a text counts once however many
    // replacements it had.
    int strings = 0;

    void serial(const QJsonValue& v)
    {
        // A value that is not a string reads as empty and is ignored, so callers can pass fields
        // that may be absent.
        const QString s = v.toString();
        if (s.trimmed().isEmpty() || serials.count(s))
            return;
        // The right side is evaluated before the new entry is made, so the first serial is
        // PHONE-1, not PHONE-2.
        serials[s] = serialName(int(serials.size()) + 1);
        serialOrder.push_back(s);
    }
    void address(const QString& a)
    {
        const QString key = hexOnly(a);
        if (key.size() != 12 || addresses.count(key))
            return;
        addresses[key] = hexOnly(addressName(int(addresses.size()) + 1));
        // Keeps the spelling met first, for the report; the map itself holds bare digits.
        addressOrder.push_back(a);
    }

    // Walks nested arrays and objects to their strings. Keys are not looked at, and rewrite()
    // leaves them alone as well.
    void collectStrings(const QJsonValue& v)
    {
        if (v.isString()) {
            for (QRegularExpressionMatchIterator it = separatedAddress().globalMatch(v.toString()); it.hasNext();)
                address(it.next().captured(0));
        } else if (v.isArray()) {
            for (const QJsonValue item : v.toArray())
                collectStrings(item);
        } else if (v.isObject()) {
            for (const QJsonValue item : v.toObject())
                collectStrings(item);
        }
    }

    // The plug-in's recorder tells the files by the store's calls: a serial
    // in a known-device key, and a last-fix value whose hemisphere is a call
    // of its own, so each open-release sequence of the last-fix file is
    // moved as one. The moved texts, by the line of their call.
    std::map<int, QString> storeMoves;
    // One half of a position, waiting for the other. The line number tells the writing pass where
    // the moved text belongs, and inbound is true for a value the store answered.
    struct StoreValue
    {
        int line;
        QString value;
        bool inbound;
    };
    std::map<QString, StoreValue> fixSequence;

    // Runs twice over the recording: first to learn serials and positions, then with writing set
    // to fill storeMoves. Lines must come in order, because the values of one sequence are
    // gathered across calls.
    void storeCall(const RecordedLine& line, bool writing)
    {
        const QJsonObject& o = line.object;
        const QString api = o.value(QLatin1String("api")).toString();
        if (line.kind != QLatin1String("call") || !api.startsWith(QLatin1String("CHmiBackUp::")))
            return;
        const QJsonArray args = o.value(QLatin1String("args")).toArray();
        // An index past the end of a QJsonArray yields an undefined value, whose toString() is
        // empty, so a call with few arguments matches none of the names below.
        const QString file = args.at(0).toString(), key = args.at(2).toString();
        const bool answer = api == QLatin1String("CHmiBackUp::getStringValue");
        const bool set = api == QLatin1String("CHmiBackUp::setStringValue");
        const QJsonValue value = answer ? o.value(QLatin1String("result")) : args.at(3);
        if (file == QLatin1String(hu::kKnownDevicesFile) && (answer || set)
            && (key == QLatin1String("m_lastname") || key.startsWith(QLatin1String("m_listname"))))
            serial(value);
        if (file != QLatin1String(hu::kLastFixFile))
            return;
        if (answer || set) {
            // The value is just held here, since its hemisphere may come in a later call. A
            // repeated key replaces the earlier value.
            fixSequence[key] = {line.line, value.toString(), answer};
            return;
        }
        // Reached by a store call on the last-fix file that is neither a read nor a write of a
        // string: it closes the sequence, and the values gathered so far are paired up.
        for (const auto& [field, side, latitude] :
             {std::make_tuple("m_lat", "m_ns", true), std::make_tuple("m_long", "m_ew", false)}) {
            const auto f = fixSequence.find(QLatin1String(field)), h = fixSequence.find(QLatin1String(side));
            if (f == fixSequence.end() || h == fixSequence.end())
                continue;
            if (const auto moved = shift.move(f->second.value, h->second.value, latitude, f->second.inbound);
                moved && writing) {
                storeMoves[f->second.line] = moved->first;
                storeMoves[h->second.line] = moved->second;
            }
        }
        // Without this, a latitude of one sequence could be paired with a hemisphere of the next.
        fixSequence.clear();
    }

    void knownDevices(const QJsonValue& text)
    {
        for (const QString& line : text.toString().split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            if (key == QLatin1String("m_lastname") || key.startsWith(QLatin1String("m_listname")))
                serial(line.section(QLatin1Char('='), 1).trimmed());
        }
    }

    // What the file names as serials and addresses, wherever it names them.
    void collect(const RecordedLine& line)
    {
        const QJsonObject& o = line.object;
        collectStrings(o);
        storeCall(line, false);
        if (line.kind == QLatin1String("load") || line.kind == QLatin1String("files")) {
            const QJsonObject files = o.value(QLatin1String("files")).toObject();
            knownDevices(files.value(QLatin1String("hmi_cp.conf")));
            // Here addresses stand as bare digits, which collectStrings() does not recognise; the
            // tag around them tells what they are.
            static const QRegularExpression xml(QStringLiteral("<address>\\s*([0-9A-Fa-f]{12})\\s*</address>"));
            for (QRegularExpressionMatchIterator it = xml.globalMatch(o.value(QLatin1String("bt_option_xml")).toString());
                 it.hasNext();)
                address(it.next().captured(1));
            // The text at load is what the plug-in was given, so its position counts as inbound.
            // The one in a "files" line is not learned from, just moved if its value is known.
            if (line.kind == QLatin1String("load"))
                moveLastFix(files.value(QLatin1String("hmi_gps.conf")).toString(), shift, true);
        }
        const QJsonObject step = o.value(QLatin1String("step")).toObject();
        if (line.kind == QLatin1String("in")) {
            serial(step.value(QLatin1String("serial")));
            const QJsonArray args = step.value(QLatin1String("args")).toArray();
            if (step.value(QLatin1String("signal")) == QLatin1String("send_mac_serial")) {
                serial(args.at(1));
                address(args.at(0).toString());
            }
            for (const QJsonValue a : args)
                if (step.contains(QLatin1String("hmi")) && isPlainAddress(a.toString()))
                    address(a.toString());
            // The moved text is thrown away; what matters is that the shift learns the first
            // position and the inbound values.
            moveSentences(feedText(step), shift, true);
        }
        if (line.kind == QLatin1String("call") && o.value(QLatin1String("result")).isObject())
            serial(o.value(QLatin1String("result")).toObject().value(QLatin1String("serial")));
    }

    // Latin-1 maps each byte to one character and back, so bytes that are not text survive the
    // round trip through moveSentences().
    static QString feedText(const QJsonObject& step)
    {
        if (step.contains(QLatin1String("gps_b64")))
            return QString::fromLatin1(QByteArray::fromBase64(step.value(QLatin1String("gps_b64")).toString().toLatin1()));
        return step.value(QLatin1String("gps")).toString();
    }

    QString identities(QString text)
    {
        const QString before = text;
        // With serials ABCD and ABCD12, replacing the shorter first would leave the 12 behind its
        // new name. A serial under four characters is replaced just where it is the whole text, as
        // it could turn up in unrelated words.
        for (const QString& original : longestFirst)
            if (original.size() >= kSerialInText)
                text.replace(original, serials[original]);
            else if (text == original)
                text = serials[original];
        // Each address in every form it takes: with ':' or '-', or bare; its case kept.
        for (const auto& [hex, name] : addresses) {
            // The null QChar stands for the bare form. Replacing is case-sensitive, hence one call
            // for upper and one for lower case.
            for (const QChar sep : {QChar(':'), QChar('-'), QChar()}) {
                QStringList a, b;
                for (int i = 0; i < 12; i += 2) {
                    a << hex.mid(i, 2);
                    b << name.mid(i, 2);
                }
                const QString joinedA = sep.isNull() ? a.join(QString()) : a.join(sep);
                const QString joinedB = sep.isNull() ? b.join(QString()) : b.join(sep);
                text.replace(joinedA, joinedB);
                text.replace(joinedA.toLower(), joinedB.toLower());
            }
        }
        strings += text != before;
        return text;
    }

    // Identities are replaced first, then positions if sentences is set. Numbers, booleans and
    // null come back unchanged, and inbound decides whether a position must have been seen before.
    QJsonValue rewrite(const QJsonValue& v, bool sentences, bool inbound)
    {
        if (v.isString()) {
            const QString text = identities(v.toString());
            if (!sentences)
                return text;
            if (!inbound)
                if (const std::optional<QString> moved = shift.moveBare(text))
                    return *moved;
            return moveSentences(text, shift, inbound);
        }
        if (v.isArray()) {
            QJsonArray out;
            for (const QJsonValue item : v.toArray())
                out.append(rewrite(item, sentences, inbound));
            return out;
        }
        if (v.isObject()) {
            QJsonObject out;
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                out.insert(it.key(), rewrite(it.value(), sentences, inbound));
            return out;
        }
        return v;
    }

    QJsonObject rewrite(const RecordedLine& line)
    {
        QJsonObject o = line.object;
        const bool files = line.kind == QLatin1String("load") || line.kind == QLatin1String("files");
        if (line.kind == QLatin1String("in")) {
            // The feed's raw bytes apart: base64 is no text to look into.
            QJsonObject step = o.value(QLatin1String("step")).toObject();
            const bool raw = step.contains(QLatin1String("gps_b64"));
            const QString bytes = feedText(step);
            // Taken out before the general rewrite, so that the base64 text is not searched for
            // serials that match it by chance, and put back encoded from the moved bytes.
            step.remove(QStringLiteral("gps_b64"));
            step = rewrite(step, true, true).toObject();
            if (raw)
                step.insert(QStringLiteral("gps_b64"),
                            QString::fromLatin1(moveSentences(bytes, shift, true).toLatin1().toBase64()));
            o.insert(QStringLiteral("step"), step);
            return o;
        }
        // In "load" and "files" lines positions are left to moveLastFix() below, because there the
        // coordinate and its hemisphere stand on separate lines of a file's text.
        o = rewrite(o, !files, false).toObject();
        if (files && o.contains(QLatin1String("files"))) {
            QJsonObject texts = o.value(QLatin1String("files")).toObject();
            const QJsonValue fix = texts.value(QLatin1String("hmi_gps.conf"));
            if (fix.isString())
                texts.insert(QStringLiteral("hmi_gps.conf"), moveLastFix(fix.toString(), shift, line.kind == QLatin1String("load")));
            o.insert(QStringLiteral("files"), texts);
        }
        // The moved text was worked out from the original value, so it simply replaces what the
        // general rewrite left there.
        if (const auto moved = storeMoves.find(line.line); moved != storeMoves.end()) {
            if (o.contains(QLatin1String("result"))) {
                o.insert(QStringLiteral("result"), moved->second);
            } else {
                QJsonArray args = o.value(QLatin1String("args")).toArray();
                // The index exists: a line gets an entry in storeMoves just when its value was
                // part of a valid position, which an absent argument is not.
                args[3] = moved->second;
                o.insert(QStringLiteral("args"), args);
            }
        }
        return o;
    }
};

// Whole minutes for the report: 2887 as a latitude gives 48°07'N, -691 as a longitude 011°31'W.
QString degreesText(qint64 minutes, bool latitude)
{
    const qint64 m = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("%1°%2'%3")
        .arg(m / 60, latitude ? 2 : 3, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'))
        .arg(latitude ? (minutes < 0 ? 'S' : 'N') : (minutes < 0 ? 'W' : 'E'));
}

} // namespace

Redacted redactRecording(const Recording& recording)
{
    Redactor r;
    for (const RecordedLine& line : recording.lines)
        r.collect(line);
    r.longestFirst = r.serialOrder;
    // The stable sort keeps serials of equal length in the order they were found, so the same
    // recording gives the same output.
    std::stable_sort(r.longestFirst.begin(), r.longestFirst.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // The collection pass moved the inbound positions once to learn the
    // first one and the values seen; the writing pass moves them again.
    const Shift learned = r.shift;
    // The count starts over so that the report does not include the collection pass; the reference
    // position and the values seen stay.
    r.shift.moved = 0;
    // This has to finish before any line is written, because a value's line comes before the call
    // that completes its sequence.
    for (const RecordedLine& line : recording.lines)
        r.storeCall(line, true);
    Redacted out;
    for (const RecordedLine& line : recording.lines)
        out.text += QJsonDocument(r.rewrite(line)).toJson(QJsonDocument::Compact) + '\n';
    // The report names the originals, so it is returned apart from the redacted text.
    for (const QString& s : r.serialOrder)
        out.report << QStringLiteral("serial \"%1\" -> \"%2\"").arg(s, r.serials[s]);
    for (const QString& a : r.addressOrder) {
        const QString hex = hexOnly(a);
        QString name = addressName(0);
        // Puts the twelve digits into the 17-character template: pair i goes to position 3 * i,
        // between the colons.
        for (int i = 0; i < 6; ++i)
            name.replace(i * 3, 2, r.addresses[hex].mid(i * 2, 2));
        out.report << QStringLiteral("Bluetooth address \"%1\" -> \"%2\"").arg(a, name);
    }
    if (learned.firstLat && learned.firstLon)
        out.report << QStringLiteral("positions: %1 fields moved, from %2 %3 to %4 %5 (the first one's whole minute), relative "
                                     "motion kept")
                          .arg(r.shift.moved)
                          .arg(degreesText(*learned.firstLat, true), degreesText(*learned.firstLon, false),
                               degreesText(kOriginLatMinutes, true), degreesText(kOriginLonMinutes, false));
    else
        out.report << QStringLiteral("positions: none");
    out.report << QStringLiteral("%1 texts changed").arg(r.strings);
    if (recording.cutLine)
        out.report << QStringLiteral("the last line, cut in the middle, left out");
    return out;
}

} // namespace cpsim::redact

// Returns 0 on success and 2 when the recording cannot be read or the result cannot be written,
// with one line on stderr.
int redactRecordingFile(const QString& path, const QString& outFile)
{
    QString error;
    // Read for viewing, so a trace or a recording without its usual first lines can be redacted
    // too.
    const std::optional<Recording> recording = loadRecording(path, error, Reading::Viewing);
    if (!recording) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const cpsim::redact::Redacted redacted = cpsim::redact::redactRecording(*recording);
    if (!writeWholeFile(outFile, redacted.text, true, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: cannot write it: %2").arg(outFile, error))));
        return 2;
    }
    // Printed after the file is written, so a failed write leaves no report that suggests a
    // result.
    for (const QString& line : redacted.report)
        std::fprintf(stderr, "%s: %s\n", qPrintable(oneLine(path)), qPrintable(line));
    return 0;
}
