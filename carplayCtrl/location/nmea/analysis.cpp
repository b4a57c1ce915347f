#include "location/nmea/analysis.h"

#include <QStringView>

#include <initializer_list>

#include "location/nmea/checks.h"
#include "location/nmea/checksum.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/speed_list.h"

namespace {
const QChar kComma(QLatin1Char(','));
const QChar kDollar(QLatin1Char('$'));

// A value is garbled when it is longer than its field allows or holds a
// character no field can carry (a field cut at the end of a chunk keeps its
// line break; a delimiter would shift every later field).
bool fits(const QString& value, int maxLength)
{
    return value.size() <= maxLength && !has_unfit_char(value);
}

bool garbled(const QString& value, int maxLength)
{
    return value.size() > maxLength || has_unfit_char(value);
}

void keepIfFits(const QString& value, int maxLength, QString& lastGood)
{
    if (fits(value, maxLength))
        lastGood = value;
}

void replaceIfGarbled(QString& value, int maxLength, const QString& lastGood)
{
    if (garbled(value, maxLength))
        value = lastGood;
}

void fillDefault(QString& value, const char* missing, const char* fallback)
{
    if (value.isEmpty() || (missing && value == QLatin1String(missing)))
        value = QLatin1String(fallback);
}

// An empty field becomes "0" with the appended digit.
bool noPosition(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("0");
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Where the "*" of the sentence whose name starts at `at` stands, if the
// sentence arrived whole: "$" right before the name, only printable ASCII
// and no second "$" (a sentence's start) up to the first "*", then two
// hexadecimal digits (either case) that match the exclusive-or of the
// characters between. -1 otherwise.
int wholeUpTo(const QString& text, int at)
{
    if (at < 1 || text.at(at - 1) != kDollar)
        return -1;
    int sum = 0;
    int i = at;
    for (; i < text.size() && text.at(i) != QLatin1Char('*'); ++i) {
        const ushort c = text.at(i).unicode();
        if (c < 0x20 || c > 0x7e || c == '$')
            return -1;
        sum ^= c;
    }
    // The star and its two digits must all be there.
    if (i + 2 >= text.size())
        return -1;
    const int high = hexDigit(text.at(i + 1)), low = hexDigit(text.at(i + 2));
    return high >= 0 && low >= 0 && high * 16 + low == sum ? i : -1;
}

// The fields joined by commas, in one allocation (three sentences per analysis).
QString joinFields(std::initializer_list<QStringView> fields)
{
    int size = 0;
    for (const QStringView& field : fields)
        size += int(field.size()) + 1;
    QString joined;
    joined.reserve(size);
    for (const QStringView& field : fields) {
        if (&field != fields.begin())
            joined += kComma;
        joined.append(field.data(), int(field.size()));
    }
    return joined;
}

// The walk of the first `key` sentence. One that arrived whole is walked on
// its own text, so a field never runs past its "*" into what follows; one
// that did not (or is not to be used) counts as not found.
FieldWalker walkSentence(const QString& text, const char* key, int maxSeparators, bool usable)
{
    const int at = text.indexOf(QLatin1String(key));
    const int star = at >= 0 && usable ? wholeUpTo(text, at) : -1;
    if (star < 0) {
        FieldWalker none(text, key, kComma, kDollar, maxSeparators);
        none.reject();
        return none;
    }
    return FieldWalker(text.mid(at - 1, star - at + 1), key, kComma, kDollar, maxSeparators);
}
} // namespace

bool rmc_live(qint64 nowMs, std::optional<qint64> lastRmcMs)
{
    if (!lastRmcMs)
        return false;
    // Unsigned, so that no pair of clock readings can overflow.
    return nowMs <= *lastRmcMs || quint64(nowMs) - quint64(*lastRmcMs) <= quint64(kRmcSilenceMs);
}

AnalysisResult analyse_fix(const AnalysisInput& input, const FixState& previous)
{
    AnalysisResult out;
    FixState& s = out.state;
    s = previous;

    const FieldWalker rmc = walkSentence(input.text, "GNRMC", 11, rmc_live(input.nowMs, input.lastRmcMs));
    const FieldWalker gga = walkSentence(input.text, "GNGGA", 13, true);

    const QString gear = input.gear.isEmpty() ? QStringLiteral("P") : input.gear;
    const QString speedList = speed_list(input.speed.first, input.speed.latest, input.speed.count);

    const bool valid = rmc.found() && !rmc.fieldIfPresent(2).startsWith(QLatin1Char('V'));
    QString speed, satellites, hdop;
    if (!valid) {
        if (!s.analysed) {
            fillDefault(s.lat, "0", "0031.220000");
            fillDefault(s.lon, "0", "00121.480000");
            fillDefault(s.ns, nullptr, "N");
            fillDefault(s.ew, nullptr, "E");
            fillDefault(s.alt, nullptr, "0.00");
            fillDefault(s.cog, "00", "0.0000");
        } else {
            s.lat = s.lastLat;
            s.lon = s.lastLon;
            s.ns = s.lastNs;
            s.ew = s.lastEw;
            s.alt = s.lastAlt;
            s.cog = s.lastCog;
        }
        speed = QStringLiteral("0.0");
    } else {
        s.lat = rmc.fieldIfPresent(3) + QLatin1Char('0');
        s.ns = rmc.fieldIfPresent(4);
        s.lon = rmc.fieldIfPresent(5) + QLatin1Char('0');
        s.ew = rmc.fieldIfPresent(6);
        speed = rmc.fieldIfPresent(7);
        satellites = gga.fieldIfPresent(7);
        hdop = gga.fieldIfPresent(8);
        hdop.chop(1);
        s.alt = gga.fieldIfPresent(9);
        if (!s.analysed)
            s.lastCog = s.cog;
        // The receiver's course wanders while the vehicle stands: hold the last one.
        if (input.speed.latest == 0.0f && s.lastCog != QLatin1String("0.0000") && !s.lastCog.isEmpty())
            s.cog = s.lastCog;
        else
            s.cog = rmc.fieldIfPresent(8) + QStringLiteral("00");
    }
    s.analysed = true;

    const bool cogIsBare = s.cog == QLatin1String("00");
    keepIfFits(s.lat, 11, s.lastLat);
    keepIfFits(s.lon, 12, s.lastLon);
    if (s.ns.size() == 1 && !has_unfit_char(s.ns))
        s.lastNs = s.ns;
    if (s.ew.size() == 1 && !has_unfit_char(s.ew))
        s.lastEw = s.ew;
    keepIfFits(s.alt, 11, s.lastAlt);
    if (!cogIsBare)
        keepIfFits(s.cog, 8, s.lastCog);
    keepIfFits(speed, 7, s.lastSpeed);
    keepIfFits(satellites, 2, s.lastNumSV);
    if (!hdop.isEmpty())
        keepIfFits(hdop, 3, s.lastHdop);

    replaceIfGarbled(s.lat, 11, s.lastLat);
    replaceIfGarbled(s.lon, 12, s.lastLon);
    // An empty hemisphere is neither kept nor replaced.
    if (!s.ns.isEmpty())
        replaceIfGarbled(s.ns, 1, s.lastNs);
    if (!s.ew.isEmpty())
        replaceIfGarbled(s.ew, 1, s.lastEw);
    replaceIfGarbled(s.alt, 11, s.lastAlt);
    if (cogIsBare)
        s.cog = s.lastCog;
    else
        replaceIfGarbled(s.cog, 8, s.lastCog);
    replaceIfGarbled(speed, 7, s.lastSpeed);
    replaceIfGarbled(satellites, 2, s.lastNumSV);
    if (hdop.isEmpty())
        hdop = s.lastHdop;
    else
        replaceIfGarbled(hdop, 3, s.lastHdop);

    // A valid fix with nothing to show for a position is no fix to the phone.
    const bool sentValid = valid && !noPosition(s.lat) && !noPosition(s.lon);
    QString quality, mode;
    if (gga.fieldIfPresent(6) == QLatin1String("6") && rmc.found()) {
        quality = QStringLiteral("6");
        mode = QStringLiteral("E");
    } else if (sentValid) {
        quality = QStringLiteral("1");
        mode = QStringLiteral("A");
    } else {
        quality = QStringLiteral("0");
        mode = QStringLiteral("N");
    }
    const QString status = sentValid ? QStringLiteral("A") : QStringLiteral("V");

    const QString empty;
    out.gga = nmea_sentence(joinFields({u"$GPGGA", input.nmeaTime, s.lat, s.ns, s.lon, s.ew, quality, satellites, hdop,
                                        s.alt, u"M", empty, u"M", empty, empty}));
    out.numSV = satellites;
    out.hdop = hdop;
    out.rmc = nmea_sentence(joinFields({u"$GPRMC", input.nmeaTime, status, s.lat, s.ns, s.lon, s.ew, speed, s.cog,
                                        input.nmeaDate, empty, empty, mode}));
    out.pascd = nmea_sentence(joinFields({u"$PASCD", input.pascdTime, u"C", gear, u"0", u"10"}) + speedList);
    return out;
}
