// Position and motion-sensor field parsers and their getters. The members
// they write are guarded by m_analysis_mutex, like the analysis results.
#include "CarplayLib.h"

#include "core/cp_log.h"

#include "location/nmea/parsers.h"

namespace {

// Each set_ method copies a feed buffer out as text, parses it and stores the fields in members
// that the locked getters return, so a getter is only as fresh as the last parse. Position and
// satellite count come from the last chunk with an RMC sentence, motion values from the newest
// chunk of any kind. The feed lock is taken inside the analysis lock, and that order must be kept.
void parseMotion(const QString& text, const char* key, QString& x, QString& y, QString& z)
{
    const MotionFields record = parse_motion(text, key);
    QString* values[3] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k) {
        *values[k] = record.values[k];
        // All three outputs are overwritten even when the record is absent; only a value that was
        // present but rejected is logged.
        if (record.found && values[k]->isEmpty())
            qCDebug(lcLocation) << key << "value" << k + 1 << "fails the number check:" << record.read[k];
    }
}
} // namespace

void CCarplayLib::set_gps_long_lat()
{
    AnalysisLock lock(m_analysis_mutex);
    setLongLat(feedText(m_gps_data));
}

void CCarplayLib::set_gps_long_lat(qint64 now_ms)
{
    AnalysisLock lock(m_analysis_mutex);
    // Once the RMC chunk is too old at now_ms the text is empty, so an old position is not parsed
    // again.
    setLongLat(liveRmcText(now_ms));
}

// Takes no lock itself: the caller must hold m_analysis_mutex, as both overloads do.
void CCarplayLib::setLongLat(const QString& text)
{
    const PositionFields position = parse_position(text);
    m_gps_lat = position.lat;
    m_gps_long = position.lon;
    m_gps_direction = position.direction;
    // The fields are already stored by now; a missing time only changes what is logged.
    if (!position.timed) {
        qCDebug(lcLocation) << "set_gps_long_lat: no RMC time in" << text;
        return;
    }
    qCDebug(lcLocation) << "set_gps_long_lat:" << m_gps_lat << m_gps_long << m_gps_direction;
}

void CCarplayLib::set_gps_gero()
{
    AnalysisLock lock(m_analysis_mutex);
    // A failed receive stores an empty chunk in this buffer, so a later parse can lose values that
    // an earlier one had.
    parseMotion(feedText(m_gps_acc), "gyro_x", m_gyro_x, m_gyro_y, m_gyro_z);
    qCDebug(lcLocation) << "set_gps_gero:" << m_gyro_x << m_gyro_y << m_gyro_z;
}

void CCarplayLib::set_gps_acc()
{
    AnalysisLock lock(m_analysis_mutex);
    parseMotion(feedText(m_gps_acc), "acc_x", m_acc_x, m_acc_y, m_acc_z);
    qCDebug(lcLocation) << "set_gps_acc:" << m_acc_x << m_acc_y << m_acc_z;
}

void CCarplayLib::set_gps_num()
{
    AnalysisLock lock(m_analysis_mutex);
    m_num = parse_satellites_in_view(feedText(m_gps_data));
    qCDebug(lcLocation) << "set_gps_num:" << m_num;
}

// Shares m_num with set_gps_num(), so whichever ran last decides what get_lib_gps_num() returns.
void CCarplayLib::set_lib_gps_num(QString num)
{
    AnalysisLock lock(m_analysis_mutex);
    m_num = num;
}

// The returned copy is made before the lock is released. The mutex is recursive, so a caller
// already holding it can read several values as one set.
#define CP_LOCKED_GETTER(name, expression)                                                                          \
    QString CCarplayLib::name()                                                                                     \
    {                                                                                                               \
        AnalysisLock lock(m_analysis_mutex);                                                                        \
        return expression;                                                                                          \
    }

CP_LOCKED_GETTER(get_lib_gps_lat, m_gps_lat)
CP_LOCKED_GETTER(get_lib_gps_long, m_gps_long)
CP_LOCKED_GETTER(get_lib_gps_direction, m_gps_direction)
CP_LOCKED_GETTER(get_lib_gps_gyro_x, m_gyro_x)
CP_LOCKED_GETTER(get_lib_gps_gyro_y, m_gyro_y)
CP_LOCKED_GETTER(get_lib_gps_gyro_z, m_gyro_z)
CP_LOCKED_GETTER(get_lib_gps_acc_x, m_acc_x)
CP_LOCKED_GETTER(get_lib_gps_acc_y, m_acc_y)
CP_LOCKED_GETTER(get_lib_gps_acc_z, m_acc_z)
CP_LOCKED_GETTER(get_lib_gps_num, m_num)
CP_LOCKED_GETTER(get_lib_gps_cog, number_or_empty(m_cog))
CP_LOCKED_GETTER(get_lib_gps_alt, number_or_empty(m_last_alt))
CP_LOCKED_GETTER(get_lib_gps_numSV, number_or_empty(m_numSV))
CP_LOCKED_GETTER(get_lib_gps_HDOP_aa, number_or_empty(m_HDOP))
