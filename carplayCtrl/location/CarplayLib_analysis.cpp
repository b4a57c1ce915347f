// Sentence analysis and vehicle speed: the core's side of analyse_fix().
//
// m_analysis_mutex (recursive) serialises the analysis with the speed
// samples, the parsers and every reader of their results; the feed buffer
// is copied out under m_feed_mutex inside it (lock order analysis, feed).
#include "CarplayLib.h"

#include <chrono>

#include "core/cp_log.h"
#include "location/nmea/analysis.h"
#include "location/nmea/output_rule.h"
#include "location/nmea/checksum.h"
#include "location/nmea/speed_list.h"

namespace {

// The members that carry the analysis state from one call to the next.
struct StateMember
{
    QString FixState::*state;
    QString CCarplayLib::*core;
};

const StateMember kStateMembers[] = {
    {&FixState::lat, &CCarplayLib::m_lat},
    {&FixState::ns, &CCarplayLib::m_ns},
    {&FixState::lon, &CCarplayLib::m_long},
    {&FixState::ew, &CCarplayLib::m_ew},
    {&FixState::alt, &CCarplayLib::m_alt},
    {&FixState::cog, &CCarplayLib::m_cog},
    {&FixState::lastLat, &CCarplayLib::m_last_lat},
    {&FixState::lastNs, &CCarplayLib::m_last_ns},
    {&FixState::lastLon, &CCarplayLib::m_last_long},
    {&FixState::lastEw, &CCarplayLib::m_last_ew},
    {&FixState::lastAlt, &CCarplayLib::m_last_alt},
    {&FixState::lastCog, &CCarplayLib::m_last_cog},
    {&FixState::lastSpeed, &CCarplayLib::m_last_speed},
    {&FixState::lastNumSV, &CCarplayLib::m_last_numSV},
    {&FixState::lastHdop, &CCarplayLib::m_last_HDOP},
};
} // namespace

void CCarplayLib::get_speed(int raw)
{
    // A raw value that is no vehicle speed is not taken: the samples so far stand.
    const std::optional<float> sample = speed_sample(raw);
    if (!sample) {
        writeErrorLine("@KVR**CCarplayLib::get_speed*raw*");
        return;
    }
    AnalysisLock lock(m_analysis_mutex);
    m_speed = *sample;
    if (m_speed_count == 0)
        m_speed_first = m_speed;
    if (m_speed_count <= 9)
        ++m_speed_count;
}

void CCarplayLib::get_gear_data(QString gear)
{
    // A gear that would break "$PASCD" is not taken: the last good one stays.
    if (!gear.isEmpty() && !gear_fits(gear)) {
        writeErrorLine("@KVR**CCarplayLib::get_gear_data*gear*");
        return;
    }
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

qint64 CCarplayLib::feed_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString CCarplayLib::liveRmcText(qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_feed_mutex);
    return rmc_live(nowMs, m_rmc_arrival_ms) ? QString::fromLatin1(m_gps_data) : QString();
}

void CCarplayLib::carplay_gps_data_analysis()
{
    carplay_gps_data_analysis(feed_clock_ms());
}

void CCarplayLib::carplay_gps_data_analysis(qint64 now_ms)
{
    AnalysisLock lock(m_analysis_mutex);

    AnalysisInput input;
    {
        // The chunk and its arrival in one copy, so they belong together.
        std::lock_guard<std::mutex> feed(m_feed_mutex);
        input.text = QString::fromLatin1(m_gps_data);
        input.lastRmcMs = m_rmc_arrival_ms;
    }
    input.nowMs = now_ms;
    input.speed = {m_speed_first, m_speed, m_speed_count};
    input.gear = m_gear;
    input.nmeaTime = m_nmea_time;
    input.nmeaDate = m_nmea_date;
    input.pascdTime = m_pascd_time;
    FixState state;
    for (const StateMember& m : kStateMembers)
        state.*m.state = this->*m.core;
    state.analysed = m_gps_analysed;

    const AnalysisResult result = analyse_fix(input, state);

    m_speed_count = 0;
    for (const StateMember& m : kStateMembers)
        this->*m.core = result.state.*m.state;
    m_gps_analysed = result.state.analysed;
    m_gpgga = result.gga;
    m_gprmc = result.rmc;
    m_pascd = result.pascd;
    m_numSV = result.numSV;
    m_HDOP = result.hdop;
}
