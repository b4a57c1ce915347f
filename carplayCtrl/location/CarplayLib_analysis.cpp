// Sentence analysis and vehicle speed.
//
// m_analysis_mutex (recursive) serialises the analysis with the speed
// samples, the parsers and every reader of their results; the feed buffer
// is copied out under m_feed_mutex inside it (lock order analysis, feed).
#include "CarplayLib.h"

#include <QStringList>

#include "location/nmea/checks.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/checksum.h"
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

void CCarplayLib::get_speed(int raw)
{
    AnalysisLock lock(m_analysis_mutex);
    m_speed = speed_from_raw(raw);
    if (m_speed_count == 0)
        m_speed_first = m_speed;
    if (m_speed_count <= 9)
        ++m_speed_count;
}

void CCarplayLib::get_gear_data(QString gear)
{
    AnalysisLock lock(m_analysis_mutex);
    m_gear = gear;
}

QString CCarplayLib::carplay_speed_analysis()
{
    AnalysisLock lock(m_analysis_mutex);
    const QString list = speed_list(m_speed_first, m_speed, m_speed_count);
    m_speed_count = 0;
    return list;
}

int CCarplayLib::carplay_gps_bit_check(QString sentence)
{
    return nmea_checksum(sentence.toLatin1());
}

void CCarplayLib::carplay_gps_data_analysis()
{
    AnalysisLock lock(m_analysis_mutex);

    const QString text = feedText(m_gps_data);
    const FieldWalker rmc(text, "GNRMC", kComma, kDollar, 11);
    const FieldWalker gga(text, "GNGGA", kComma, kDollar, 13);

    const QString gear = m_gear.isEmpty() ? QStringLiteral("P") : m_gear;
    const QString speedList = carplay_speed_analysis();

    const bool valid = rmc.found() && !rmc.field(2).startsWith(QLatin1Char('V'));
    QString speed, satellites, hdop;
    if (!valid) {
        if (!m_gps_analysed) {
            fillDefault(m_lat, "0", "0031.220000");
            fillDefault(m_long, "0", "00121.480000");
            fillDefault(m_ns, nullptr, "N");
            fillDefault(m_ew, nullptr, "E");
            fillDefault(m_alt, nullptr, "0.00");
            fillDefault(m_cog, "00", "0.0000");
        } else {
            m_lat = m_last_lat;
            m_long = m_last_long;
            m_ns = m_last_ns;
            m_ew = m_last_ew;
            m_alt = m_last_alt;
            m_cog = m_last_cog;
        }
        speed = QStringLiteral("0.0");
    } else {
        m_lat = rmc.field(3) + QLatin1Char('0');
        m_ns = rmc.field(4);
        m_long = rmc.field(5) + QLatin1Char('0');
        m_ew = rmc.field(6);
        speed = rmc.field(7);
        satellites = gga.field(7);
        hdop = gga.field(8);
        hdop.chop(1);
        m_alt = gga.field(9);
        if (!m_gps_analysed)
            m_last_cog = m_cog;
        // The receiver's course wanders while the vehicle stands: hold the last one.
        if (m_speed == 0.0f && m_last_cog != QLatin1String("0.0000") && !m_last_cog.isEmpty())
            m_cog = m_last_cog;
        else
            m_cog = rmc.field(8) + QStringLiteral("00");
    }
    m_gps_analysed = true;

    const bool cogIsBare = m_cog == QLatin1String("00");
    keepIfFits(m_lat, 11, m_last_lat);
    keepIfFits(m_long, 12, m_last_long);
    if (m_ns.size() == 1 && !has_control_char(m_ns))
        m_last_ns = m_ns;
    if (m_ew.size() == 1 && !has_control_char(m_ew))
        m_last_ew = m_ew;
    keepIfFits(m_alt, 11, m_last_alt);
    if (!cogIsBare)
        keepIfFits(m_cog, 8, m_last_cog);
    keepIfFits(speed, 7, m_last_speed);
    keepIfFits(satellites, 2, m_last_numSV);
    if (!hdop.isEmpty())
        keepIfFits(hdop, 3, m_last_HDOP);

    replaceIfGarbled(m_lat, 11, m_last_lat);
    replaceIfGarbled(m_long, 12, m_last_long);
    // An empty hemisphere is neither kept nor replaced.
    if (!m_ns.isEmpty())
        replaceIfGarbled(m_ns, 1, m_last_ns);
    if (!m_ew.isEmpty())
        replaceIfGarbled(m_ew, 1, m_last_ew);
    replaceIfGarbled(m_alt, 11, m_last_alt);
    if (cogIsBare)
        m_cog = m_last_cog;
    else
        replaceIfGarbled(m_cog, 8, m_last_cog);
    replaceIfGarbled(speed, 7, m_last_speed);
    replaceIfGarbled(satellites, 2, m_last_numSV);
    if (hdop.isEmpty())
        hdop = m_last_HDOP;
    else
        replaceIfGarbled(hdop, 3, m_last_HDOP);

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
    m_gpgga = nmea_sentence(QStringList{QStringLiteral("$GPGGA"), m_nmea_time, m_lat, m_ns, m_long, m_ew, quality,
                                        satellites, hdop, m_alt, QStringLiteral("M"), empty, QStringLiteral("M"),
                                        empty, empty}
                                .join(kComma));
    m_numSV = satellites;
    m_HDOP = hdop;
    m_gprmc = nmea_sentence(QStringList{QStringLiteral("$GPRMC"), m_nmea_time, status, m_lat, m_ns, m_long, m_ew,
                                        speed, m_cog, m_nmea_date, empty, empty, mode}
                                .join(kComma));
    m_pascd = nmea_sentence(QStringList{QStringLiteral("$PASCD"), m_pascd_time, QStringLiteral("C"), gear,
                                        QStringLiteral("0"), QStringLiteral("10")}
                                .join(kComma) +
                            speedList);
}
