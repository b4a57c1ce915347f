#include "location/nmea/analysis.h"

#include <QStringList>

#include "location/nmea/checks.h"
#include "location/nmea/checksum.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/speed_list.h"

namespace {
const QChar kComma(QLatin1Char(','));
const QChar kDollar(QLatin1Char('$'));

// A value is garbled when it is longer than its field allows or holds a
// control character (a field cut at the end of a chunk keeps its line break).
bool fits(const QString& value, int maxLength)
{
    return value.size() <= maxLength && !has_control_char(value);
}

bool garbled(const QString& value, int maxLength)
{
    return value.size() > maxLength || has_control_char(value);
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
} // namespace

AnalysisResult analyse_fix(const AnalysisInput& input, const FixState& previous)
{
    AnalysisResult out;
    FixState& s = out.state;
    s = previous;

    const FieldWalker rmc(input.text, "GNRMC", kComma, kDollar, 11);
    const FieldWalker gga(input.text, "GNGGA", kComma, kDollar, 13);

    const QString gear = input.gear.isEmpty() ? QStringLiteral("P") : input.gear;
    const QString speedList = speed_list(input.speed.first, input.speed.latest, input.speed.count);

    const bool valid = rmc.found() && !rmc.field(2).startsWith(QLatin1Char('V'));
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
        s.lat = rmc.field(3) + QLatin1Char('0');
        s.ns = rmc.field(4);
        s.lon = rmc.field(5) + QLatin1Char('0');
        s.ew = rmc.field(6);
        speed = rmc.field(7);
        satellites = gga.field(7);
        hdop = gga.field(8);
        hdop.chop(1);
        s.alt = gga.field(9);
        if (!s.analysed)
            s.lastCog = s.cog;
        // The receiver's course wanders while the vehicle stands: hold the last one.
        if (input.speed.latest == 0.0f && s.lastCog != QLatin1String("0.0000") && !s.lastCog.isEmpty())
            s.cog = s.lastCog;
        else
            s.cog = rmc.field(8) + QStringLiteral("00");
    }
    s.analysed = true;

    const bool cogIsBare = s.cog == QLatin1String("00");
    keepIfFits(s.lat, 11, s.lastLat);
    keepIfFits(s.lon, 12, s.lastLon);
    if (s.ns.size() == 1 && !has_control_char(s.ns))
        s.lastNs = s.ns;
    if (s.ew.size() == 1 && !has_control_char(s.ew))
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

    QString quality, mode;
    if (gga.field(6) == QLatin1String("6") && rmc.found()) {
        quality = QStringLiteral("6");
        mode = QStringLiteral("E");
    } else if (valid) {
        quality = QStringLiteral("1");
        mode = QStringLiteral("A");
    } else {
        quality = QStringLiteral("0");
        mode = QStringLiteral("N");
    }
    const QString status = valid ? QStringLiteral("A") : QStringLiteral("V");

    const QString empty;
    out.gga = nmea_sentence(QStringList{QStringLiteral("$GPGGA"), input.nmeaTime, s.lat, s.ns, s.lon, s.ew, quality,
                                        satellites, hdop, s.alt, QStringLiteral("M"), empty, QStringLiteral("M"),
                                        empty, empty}
                                .join(kComma));
    out.numSV = satellites;
    out.hdop = hdop;
    out.rmc = nmea_sentence(QStringList{QStringLiteral("$GPRMC"), input.nmeaTime, status, s.lat, s.ns, s.lon, s.ew,
                                        speed, s.cog, input.nmeaDate, empty, empty, mode}
                                .join(kComma));
    out.pascd = nmea_sentence(QStringList{QStringLiteral("$PASCD"), input.pascdTime, QStringLiteral("C"), gear,
                                          QStringLiteral("0"), QStringLiteral("10")}
                                  .join(kComma) +
                              speedList);
    return out;
}
