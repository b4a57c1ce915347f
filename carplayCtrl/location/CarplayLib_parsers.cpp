// Position and motion-sensor field parsers and their getters. The members
// they write are guarded by m_analysis_mutex, like the analysis results.
#include "CarplayLib.h"

#include <QDebug>

#include "location/nmea/checks.h"
#include "location/nmea/field_walker.h"

namespace {

const int kMotionValueLength = 7;

QString numberOrEmpty(const QString& value)
{
    return is_number_text(value) ? value : QString("");
}

// x, y and z of a motion record ("gyro_x" or "acc_x"): the 7 characters
// after each of its first three colons.
void parseMotion(const QString& text, const char* key, QString& x, QString& y, QString& z)
{
    const FieldWalker record(text, key, QLatin1Char(':'), QLatin1Char('{'), 100);
    if (!record.found() || record.charAfter(1) == QLatin1Char(':')) {
        x = y = z = QString("");
        return;
    }
    QString* values[3] = {&x, &y, &z};
    for (int k = 1; k <= 3; ++k) {
        const QString value = record.after(k, kMotionValueLength);
        *values[k - 1] = numberOrEmpty(value);
        if (values[k - 1]->isEmpty())
            qDebug() << key << "value" << k << "fails the number check:" << value;
    }
}
} // namespace

void CCarplayLib::set_gps_long_lat()
{
    AnalysisLock lock(m_analysis_mutex);
    const QString text = feedText(m_gps_data);
    const FieldWalker rmc(text, "GNRMC", QLatin1Char(','), QLatin1Char('$'), 50);
    if (!rmc.found() || rmc.charAfter(1) == QLatin1Char(',')) {
        m_gps_lat = m_gps_long = m_gps_direction = QString("");
        qDebug() << "set_gps_long_lat: no RMC time in" << text;
        return;
    }
    m_gps_lat = numberOrEmpty(rmc.field(3));
    m_gps_long = numberOrEmpty(rmc.field(5));
    const QString course = rmc.field(8);
    m_gps_direction = is_course_text(course) ? course : QString("");
    qDebug() << "set_gps_long_lat:" << m_gps_lat << m_gps_long << m_gps_direction;
}

void CCarplayLib::set_gps_gero()
{
    AnalysisLock lock(m_analysis_mutex);
    parseMotion(feedText(m_gps_acc), "gyro_x", m_gyro_x, m_gyro_y, m_gyro_z);
    qDebug() << "set_gps_gero:" << m_gyro_x << m_gyro_y << m_gyro_z;
}

void CCarplayLib::set_gps_acc()
{
    AnalysisLock lock(m_analysis_mutex);
    parseMotion(feedText(m_gps_acc), "acc_x", m_acc_x, m_acc_y, m_acc_z);
    qDebug() << "set_gps_acc:" << m_acc_x << m_acc_y << m_acc_z;
}

void CCarplayLib::set_gps_num()
{
    AnalysisLock lock(m_analysis_mutex);
    const FieldWalker gsv(feedText(m_gps_data), "GPGSV", QLatin1Char(','), QLatin1Char('$'), 100);
    m_num = gsv.found() && !gsv.field(1).isEmpty() ? gsv.field(3) : QString("");
    qDebug() << "set_gps_num:" << m_num;
}

void CCarplayLib::set_lib_gps_num(QString num)
{
    AnalysisLock lock(m_analysis_mutex);
    m_num = num;
}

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
CP_LOCKED_GETTER(get_lib_gps_cog, numberOrEmpty(m_cog))
CP_LOCKED_GETTER(get_lib_gps_alt, numberOrEmpty(m_last_alt))
CP_LOCKED_GETTER(get_lib_gps_numSV, numberOrEmpty(m_numSV))
CP_LOCKED_GETTER(get_lib_gps_HDOP_aa, numberOrEmpty(m_HDOP))
