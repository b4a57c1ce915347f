#include "location/nmea/analysis.h"

#include <QStringView>

#include <initializer_list>

#include "location/nmea/checksum.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/output_rule.h"
#include "location/nmea/speed_list.h"

namespace {
const QChar kComma(QLatin1Char(','));
const QChar kDollar(QLatin1Char('$'));

// A value fits its field when it is no longer than the field allows and in
// the field's format; an empty value is no value, not a garbled one. A value
// that does not fit (a field cut at the end of a chunk keeps its line break,
// a delimiter would shift every later field, letters are no number) never
// reaches a sentence.
using Format = bool (*)(const QString&);

bool fits(const QString& value, int maxLength, Format format)
{
    return value.size() <= maxLength && (value.isEmpty() || format(value));
}

void keep_if_fits(const QString& value, int maxLength, Format format, QString& lastGood)
{
    if (fits(value, maxLength, format))
        lastGood = value;
}

void replace_if_garbled(QString& value, int maxLength, Format format, const QString& lastGood)
{
    if (!fits(value, maxLength, format))
        value = lastGood;
}

// Outside the speed field's range a sample is the nearest speed within it;
// not a number is a standing vehicle.
float within_speed_range(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value > kMaxSpeedMs ? kMaxSpeedMs : value;
}

// At the first analysis a value that is missing, or in no format to be sent
// (a damaged saved fix), gives way to the built-in default.
void fill_default(QString& value, const char* missing, int maxLength, Format format, const char* fallback)
{
    if (value.isEmpty() || (missing && value == QLatin1String(missing)) || !fits(value, maxLength, format))
        value = QLatin1String(fallback);
}

int hex_digit(QChar c)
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
int whole_up_to(const QString& text, int at)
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
    const int high = hex_digit(text.at(i + 1)), low = hex_digit(text.at(i + 2));
    return high >= 0 && low >= 0 && high * 16 + low == sum ? i : -1;
}

// The fields joined by commas, in one allocation (three sentences per analysis).
QString join_fields(std::initializer_list<QStringView> fields)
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
FieldWalker walk_sentence(const QString& text, const char* key, int maxSeparators, bool usable)
{
    const int at = text.indexOf(QLatin1String(key));
    const int star = at >= 0 && usable ? whole_up_to(text, at) : -1;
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

    const FieldWalker rmc = walk_sentence(input.text, "GNRMC", 11, rmc_live(input.nowMs, input.lastRmcMs));
    const FieldWalker gga = walk_sentence(input.text, "GNGGA", 13, true);

    // A gear that does not fit its field counts as none given.
    const QString gear = gear_fits(input.gear) ? input.gear : QStringLiteral("P");
    const QString speedList = speed_list(within_speed_range(input.speed.first), within_speed_range(input.speed.latest),
                                         input.speed.count < 0 ? 0 : input.speed.count > 10 ? 10 : input.speed.count);

    const bool valid = rmc.found() && !rmc.fieldIfPresent(2).startsWith(QLatin1Char('V'));
    QString speed, satellites, hdop;
    // Whether this RMC's own position is one: a fix without it is none to the phone.
    bool position = false;
    if (!valid) {
        if (!s.analysed) {
            fill_default(s.lat, "0", 11, latitude_fits, "0031.220000");
            fill_default(s.lon, "0", 12, longitude_fits, "00121.480000");
            fill_default(s.ns, nullptr, 1, north_south_fits, "N");
            fill_default(s.ew, nullptr, 1, east_west_fits, "E");
            fill_default(s.alt, nullptr, 11, signed_decimal_fits, "0.00");
            fill_default(s.cog, "00", 8, unsigned_decimal_fits, "0.0000");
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
        position = !s.lat.isEmpty() && fits(s.lat, 11, latitude_fits) && !s.lon.isEmpty() &&
                   fits(s.lon, 12, longitude_fits) && north_south_fits(s.ns) && east_west_fits(s.ew);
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
    keep_if_fits(s.lat, 11, latitude_fits, s.lastLat);
    keep_if_fits(s.lon, 12, longitude_fits, s.lastLon);
    if (north_south_fits(s.ns))
        s.lastNs = s.ns;
    if (east_west_fits(s.ew))
        s.lastEw = s.ew;
    keep_if_fits(s.alt, 11, signed_decimal_fits, s.lastAlt);
    if (!cogIsBare)
        keep_if_fits(s.cog, 8, unsigned_decimal_fits, s.lastCog);
    keep_if_fits(speed, 7, unsigned_decimal_fits, s.lastSpeed);
    keep_if_fits(satellites, 2, satellites_fit, s.lastNumSV);
    if (!hdop.isEmpty())
        keep_if_fits(hdop, 3, unsigned_decimal_fits, s.lastHdop);

    replace_if_garbled(s.lat, 11, latitude_fits, s.lastLat);
    replace_if_garbled(s.lon, 12, longitude_fits, s.lastLon);
    // An empty hemisphere is neither kept nor replaced.
    if (!s.ns.isEmpty() && !north_south_fits(s.ns))
        s.ns = s.lastNs;
    if (!s.ew.isEmpty() && !east_west_fits(s.ew))
        s.ew = s.lastEw;
    replace_if_garbled(s.alt, 11, signed_decimal_fits, s.lastAlt);
    if (cogIsBare)
        s.cog = s.lastCog;
    else
        replace_if_garbled(s.cog, 8, unsigned_decimal_fits, s.lastCog);
    replace_if_garbled(speed, 7, unsigned_decimal_fits, s.lastSpeed);
    replace_if_garbled(satellites, 2, satellites_fit, s.lastNumSV);
    if (hdop.isEmpty())
        hdop = s.lastHdop;
    else
        replace_if_garbled(hdop, 3, unsigned_decimal_fits, s.lastHdop);

    const bool sentValid = valid && position;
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
    out.gga = nmea_sentence(join_fields({u"$GPGGA", input.nmeaTime, s.lat, s.ns, s.lon, s.ew, quality, satellites, hdop,
                                        s.alt, u"M", empty, u"M", empty, empty}));
    out.numSV = satellites;
    out.hdop = hdop;
    out.rmc = nmea_sentence(join_fields({u"$GPRMC", input.nmeaTime, status, s.lat, s.ns, s.lon, s.ew, speed, s.cog,
                                        input.nmeaDate, empty, empty, mode}));
    out.pascd = nmea_sentence(join_fields({u"$PASCD", input.pascdTime, u"C", gear, u"0", u"10"}) + speedList);
    return out;
}
