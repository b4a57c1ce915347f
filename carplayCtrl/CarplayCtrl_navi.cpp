// Navigation data relay to the HMI's screens and to Android Auto.
#include "CarplayCtrl.h"
#include "CarplayLib.h"
#include "record/recorder.h"

#include "core/cp_log.h"
#include "location/nmea/checks.h"

// Starts two kinds of timer: one tells the HMI to read, the other three refresh the copies that
// the getters return. Direction has its own start and stop. Calling this again while running
// restarts the intervals.
void CCarplayCtrl::naivInfoStart()
{
    const cp::rec::HmiCall hmi(__func__);
    m_naviInfoTimer->start();
    m_naviLongLatTimer->start();
    m_naviGyroTimer->start();
    m_naviAccTimer->start();
}

// The copies are not cleared, so the getters go on returning the last values.
void CCarplayCtrl::naivInfoStop()
{
    const cp::rec::HmiCall hmi(__func__);
    m_naviInfoTimer->stop();
    m_naviLongLatTimer->stop();
    m_naviGyroTimer->stop();
    m_naviAccTimer->stop();
}

void CCarplayCtrl::naiv_direction_Start()
{
    const cp::rec::HmiCall hmi(__func__);
    m_naviDirectionTimer->start();
}

void CCarplayCtrl::naiv_direction_Stop()
{
    const cp::rec::HmiCall hmi(__func__);
    m_naviDirectionTimer->stop();
}

// Generates getters that return the stored copy without asking the core, so a value is only as
// fresh as the last tick of its timer and is empty before the first one.
#define CP_TRACED_GETTER(name, member)                                                                              \
    QString CCarplayCtrl::name()                                                                                    \
    {                                                                                                               \
        const cp::rec::HmiCall hmi(#name);                                                                          \
        qCDebug(lcLocation) << #name << member;                                                                     \
        return member;                                                                                              \
    }

CP_TRACED_GETTER(get_ctrl_gps_lat, m_c_lat)
CP_TRACED_GETTER(get_ctrl_gps_long, m_c_long)
CP_TRACED_GETTER(get_ctrl_direction, m_c_direction)
CP_TRACED_GETTER(get_ctrl_gps_gyro_x, m_c_gyro_x)
CP_TRACED_GETTER(get_ctrl_gps_gyro_y, m_c_gyro_y)
CP_TRACED_GETTER(get_ctrl_gps_gyro_z, m_c_gyro_z)
CP_TRACED_GETTER(get_ctrl_gps_acc_x, m_c_acc_x)
CP_TRACED_GETTER(get_ctrl_gps_acc_y, m_c_acc_y)
CP_TRACED_GETTER(get_ctrl_gps_acc_z, m_c_acc_z)

void CCarplayCtrl::set_gps_num(QString num)
{
    const cp::rec::HmiCall hmi(__func__, num);
    // Only the core's string changes; m_c_gps_num follows when ctrl_set_gps_num next runs.
    m_carplayLib->set_lib_gps_num(num);
}

// Opens or closes the gate in refreshTime_naviInfoToAA. The timer keeps running either way, so a
// change takes effect at its next tick.
void CCarplayCtrl::set_carplay_Ctrl_AndroidAutoStatus(bool status)
{
    const cp::rec::HmiCall hmi(__func__, status);
    qCDebug(lcLocation) << "set_carplay_Ctrl_AndroidAutoStatus" << status;
    m_androidAutoStatus = status;
}

bool CCarplayCtrl::get_carplay_Ctrl_AndroidAutoStatus()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_androidAutoStatus;
}

// Refreshes the count in the core, then returns its text unchanged and stores it as a number for
// get_ctrl_gps_num. "07" is stored as 7, "12a" and "12345" as 0.
QString CCarplayCtrl::ctrl_set_gps_num()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_gps_num();
    const QString num = m_carplayLib->get_lib_gps_num();
    // The satellites-in-view count for native readers; 0 when it is no number.
    bool digits = !num.isEmpty() && num.size() <= 4;
    // isDigit() also accepts digits of other scripts, hence the ASCII limit. Signs and spaces,
    // which toInt() would take, fail here too: "-3" gives 0.
    for (QChar c : num)
        digits = digits && c.isDigit() && c.unicode() < 0x80;
    // At most four digits get this far, so the value cannot exceed 9999 or overflow.
    m_c_gps_num = digits ? num.toInt() : 0;
    return num;
}

int CCarplayCtrl::get_ctrl_gps_num()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_c_gps_num;
}

void CCarplayCtrl::navi_info_slot()
{
    const cp::rec::HmiCall hmi(__func__);
    emit navi_gps_data();
}

// One refresh serves both reads. Unlike the sensor slots, this one also copies empty strings, so
// an empty position in the core replaces the old one.
void CCarplayCtrl::navi_info_long_lat_slot()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_gps_long_lat();
    m_c_lat = m_carplayLib->get_lib_gps_lat();
    m_c_long = m_carplayLib->get_lib_gps_long();
}

namespace {
// Keeps the last known value across gaps: with "0.12" in copy, an empty value leaves "0.12" in
// place.
void keepIfSet(const QString& value, QString& copy)
{
    if (!value.isEmpty())
        copy = value;
}
} // namespace

// Each axis is kept on its own, so after a partial reading the three copies can stem from
// different ticks.
void CCarplayCtrl::navi_info_gyro_slot()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_gps_gero();
    keepIfSet(m_carplayLib->get_lib_gps_gyro_x(), m_c_gyro_x);
    keepIfSet(m_carplayLib->get_lib_gps_gyro_y(), m_c_gyro_y);
    keepIfSet(m_carplayLib->get_lib_gps_gyro_z(), m_c_gyro_z);
}

void CCarplayCtrl::navi_info_acc_slot()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_gps_acc();
    keepIfSet(m_carplayLib->get_lib_gps_acc_x(), m_c_acc_x);
    keepIfSet(m_carplayLib->get_lib_gps_acc_y(), m_c_acc_y);
    keepIfSet(m_carplayLib->get_lib_gps_acc_z(), m_c_acc_z);
}

void CCarplayCtrl::navi_info_direction_slot()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_gps_long_lat();
    // An empty course is not converted, and an empty conversion result is dropped by keepIfSet; in
    // both cases the previous direction stays.
    const QString course = m_carplayLib->get_lib_gps_direction();
    if (!course.isEmpty())
        keepIfSet(compass_direction(course), m_c_direction);
    // Emitted on each tick, whether or not the direction changed.
    emit cp_navi_info_direction();
}

// Collects position and fix data for Android Auto under one lock and publishes it afterwards.
void CCarplayCtrl::refreshTime_naviInfoToAA()
{
    const cp::rec::HmiCall hmi(__func__);
    if (!m_androidAutoStatus)
        return;
    {
        // One snapshot: the writer's analysis does not slip in between, and
        // one clock reading decides whether the service has gone silent.
        CCarplayLib::AnalysisLock lock(m_carplayLib->m_analysis_mutex);
        const qint64 now = CCarplayLib::feed_clock_ms();
        // The refresh and the analysis come before the getters, which read what these two leave in
        // the core.
        m_carplayLib->set_gps_long_lat(now);
        m_carplayLib->carplay_gps_data_analysis(now);
        m_aa_gps = m_carplayLib->get_carplay_gpsinfomation_to_AA(now);
        m_aa_lat = m_carplayLib->get_lib_gps_lat();
        m_aa_long = m_carplayLib->get_lib_gps_long();
        m_aa_alt = m_carplayLib->get_lib_gps_alt();
        m_aa_cog = m_carplayLib->get_lib_gps_cog();
        m_aa_numSV = m_carplayLib->get_lib_gps_numSV();
        m_aa_HDOP = m_carplayLib->get_lib_gps_HDOP_aa();
    }
    // Emitted after the lock's scope has closed, so directly connected slots do not run with the
    // analysis mutex held.
    emit naviGPSInfoToAA(m_aa_gps);
    emit naviInfoToAA(m_aa_lat, m_aa_long, m_aa_alt, m_aa_cog, m_aa_numSV, m_aa_HDOP);
}
