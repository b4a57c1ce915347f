// Location delivery to the phone: the writer thread.
//
// m_location_status and m_location_thread are guarded by m_state_mutex. The
// writer is stopped cooperatively: every stop bumps m_writer_generation under
// m_writer_mutex and wakes the writer's sleeps; a writer runs only while the
// generation equals the one it was started with, so a stop racing with a new
// start never stops the new thread. stopLocationWriter() joins the thread, so
// nothing is sent after it returns and the link may be released then.
//
// Each cycle sleeps to an absolute instant (the half second after its clock
// reading), so the time the analysis and the sends take does not add up as
// lateness.
#include "CarplayLib.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sched.h>

#include "core/cp_log.h"
#include "location/nmea/location_clock.h"
#include "location/nmea/output_rule.h"

namespace {

constexpr long long kNsPerSecond = 1000000000LL;
// The wait before this much of the deadline is left runs on the stop
// condition; the rest is one clock sleep, so a stop waits at most this long.
constexpr long long kLastStretchNs = 2000000LL;
// No cycle sleeps longer than this, whatever happens to the clock.
constexpr long long kLongestSleepNs = 1500000000LL;
// Low enough to leave every other real-time thread of the head unit first.
constexpr int kWriterPriority = 1;

timespec readClock()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

long long nanoseconds(const timespec& t)
{
    return t.tv_sec * kNsPerSecond + t.tv_nsec;
}

timespec fromNanoseconds(long long ns)
{
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// A low SCHED_FIFO priority keeps the half second while every core is busy.
// Where the process may not have one, the writer runs as before and the
// trace says so once.
void requestWriterPriority()
{
    sched_param param{};
    param.sched_priority = kWriterPriority;
    const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    static std::atomic<bool> told{false};
    if (result != 0 && !told.exchange(true))
        CP_TRACE(cp::TraceLevel, "write_location(): no real-time priority (%s), normal priority\n", std::strerror(result));
}
} // namespace

void* write_location(void* arg)
{
    pthread_setname_np(pthread_self(), "cp-writer");
    writeTrace("write_location()");
    requestWriterPriority();
    CCarplayLib::instance()->carplay_write_location(
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(arg)));
    return nullptr;
}

void CCarplayLib::cp_Lib_startlocationinfo(OVDev*, uint8_t, void*)
{
    StateLock lock(m_state_mutex);
    if (m_location_status) {
        CP_TRACE(cp::TraceLevel, "%s\n", "have created   ");
        return;
    }
    unsigned generation;
    {
        WriterLock writer(m_writer_mutex);
        generation = m_writer_generation;
    }
    pthread_t thread = 0;
    const int result = pthread_create(&thread, nullptr, write_location,
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(generation)));
    if (result != 0) {
        CP_TRACE(cp::TraceLevel, "%s\n", "created   failed");
        return;
    }
    m_location_thread = thread;
    m_location_status = true;
    CP_TRACE(cp::TraceLevel, "%s,m_location_status = %d,ret = %d,thread = %lu\n", "cp_Lib_startlocationinfo",
             m_location_status, result, static_cast<unsigned long>(thread));
}

void CCarplayLib::cp_Lib_stoplocationinfo(OVDev*, void*)
{
    stopLocationWriter(true);
}

void CCarplayLib::cp_Lib_start_vehicle_status_updates(OVDev*, uint8_t, void*)
{
}

void CCarplayLib::cp_Lib_stop_vehicle_status_updates(OVDev*, void*)
{
}

void CCarplayLib::carplay_Lib_stopLocation()
{
    stopLocationWriter(true);
}

void CCarplayLib::stopLocationWriter(bool resetSpeedCount)
{
    pthread_t thread;
    {
        StateLock lock(m_state_mutex);
        if (!m_location_status)
            return;
        m_location_status = false;
        thread = m_location_thread;
        m_location_thread = 0;
        WriterLock writer(m_writer_mutex);
        ++m_writer_generation;
    }
    m_writer_wake.notify_all();
    // A writer that already ended by itself is still joinable.
    if (thread)
        pthread_join(thread, nullptr);
    if (resetSpeedCount) {
        AnalysisLock lock(m_analysis_mutex);
        m_speed_count = 0;
    }
    CP_TRACE(cp::TraceLevel, "%s,m_location_status = %d\n", "stopLocationWriter", 0);
}

bool CCarplayLib::writerStopped(unsigned generation)
{
    WriterLock lock(m_writer_mutex);
    return m_writer_generation != generation;
}

bool CCarplayLib::writerSleepUntil(unsigned generation, const timespec& deadline)
{
    // The real-time instant becomes a monotonic one once: a clock set back
    // while the writer sleeps cannot hold it for more than one cycle.
    timespec real, monotonic;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const long long left = std::clamp(nanoseconds(deadline) - nanoseconds(real), 0LL, kLongestSleepNs);
    const long long wake = nanoseconds(monotonic) + left;
    {
        const std::chrono::steady_clock::time_point lastStretch{std::chrono::nanoseconds(wake - kLastStretchNs)};
        WriterLock lock(m_writer_mutex);
        if (m_writer_wake.wait_until(lock, lastStretch, [&] { return m_writer_generation != generation; }))
            return false;
    }
    const timespec instant = fromNanoseconds(wake);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &instant, nullptr) == EINTR) {
    }
    return !writerStopped(generation);
}

void CCarplayLib::carplay_set_location_time(int year, int month, int day, int hour, int minute, int second,
                                            int msec_phase)
{
    AnalysisLock lock(m_analysis_mutex);
    m_nmea_date = nmea_date_text(year, month, day);
    m_utc_hour = hour;
    m_utc_min = minute;
    m_utc_sec = second;
    m_msec_phase = msec_phase;
    m_msec = msec_phase;
    m_day_seconds = m_utc_hour * 3600 + m_utc_min * 60 + m_utc_sec;
    m_pascd_time = pascd_time_text(m_day_seconds, m_msec_phase);
    m_nmea_time = nmea_time_text(m_utc_hour, m_utc_min, m_utc_sec, m_msec_phase);
}

void CCarplayLib::carplay_write_location()
{
    unsigned generation;
    {
        WriterLock lock(m_writer_mutex);
        generation = m_writer_generation;
    }
    carplay_write_location(generation);
}

void CCarplayLib::carplay_write_location(unsigned generation)
{
    bool first = true;
    int phase = 0;
    while (!writerStopped(generation)) {
        timespec clock = readClock();
        if (first) {
            if (const std::optional<timespec> wake = first_cycle_deadline(clock)) {
                if (!writerSleepUntil(generation, *wake))
                    return;
                clock = readClock();
            }
            phase = static_cast<int>(clock.tv_nsec / 1000000);
        }
        std::tm utc;
        gmtime_r(&clock.tv_sec, &utc);
        carplay_set_location_time(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                  utc.tm_sec, phase);
        carplay_gps_data_analysis();
        if (writerStopped(generation))
            return;

        OVDev* iap2;
        bool sending;
        {
            StateLock lock(m_state_mutex);
            iap2 = m_iap2;
            sending = m_location_status;
        }
        if (!iap2)
            return;
        if (sending) {
            QByteArray sentences[3];
            {
                AnalysisLock lock(m_analysis_mutex);
                sentences[0] = m_gpgga.toLatin1();
                sentences[1] = m_gprmc.toLatin1();
                sentences[2] = m_pascd.toLatin1();
            }
            for (const QByteArray& sentence : sentences) {
                // The analysis builds only sentences that keep the rule; one
                // that did not would not reach the phone.
                if (sentence_fits(QString::fromLatin1(sentence)))
                    ov_dev_write_location_data(iap2, sentence.constData());
                else
                    writeErrorLine("@KVR**CCarplayLib::carplay_write_location*sentence*");
            }
        }
        first = false;
        if (!writerSleepUntil(generation, next_cycle_deadline(clock)))
            return;
    }
}
