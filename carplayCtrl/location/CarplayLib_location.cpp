// Location delivery to the phone: the writer thread.
//
// m_location_status and m_location_thread are guarded by m_state_mutex. The
// writer is stopped cooperatively: every stop bumps m_writer_generation under
// m_writer_mutex and wakes the writer's sleeps; a writer runs only while the
// generation equals the one it was started with, so a stop racing with a new
// start never stops the new thread. stopLocationWriter() joins the thread, so
// nothing is sent after it returns and the link may be released then.
#include "CarplayLib.h"

#include <QDebug>

#include <cstdint>
#include <ctime>

#include "core/cp_log.h"
#include "location/nmea/location_clock.h"

namespace {

struct ClockReading
{
    std::tm utc;
    long usec;
};

ClockReading readClock()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    ClockReading reading;
    gmtime_r(&now.tv_sec, &reading.utc);
    reading.usec = now.tv_nsec / 1000;
    return reading;
}
} // namespace

void* write_location(void* arg)
{
    pthread_setname_np(pthread_self(), "cp-writer");
    cp_trace("write_location()");
    CCarplayLib::instance()->carplay_write_location(
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(arg)));
    return nullptr;
}

void CCarplayLib::cp_Lib_startlocationinfo(OVDev*, uint8_t, void*)
{
    StateLock lock(m_state_mutex);
    if (m_location_status) {
        CP_TRACE(32, "%s\n", "have created   ");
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
        CP_TRACE(32, "%s\n", "created   failed");
        return;
    }
    m_location_thread = thread;
    m_location_status = true;
    CP_TRACE(32, "%s,m_location_status = %d,ret = %d,thread = %lu\n", "cp_Lib_startlocationinfo",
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
    CP_TRACE(32, "%s,m_location_status = %d\n", "stopLocationWriter", 0);
}

bool CCarplayLib::writerStopped(unsigned generation)
{
    WriterLock lock(m_writer_mutex);
    return m_writer_generation != generation;
}

bool CCarplayLib::writerWait(unsigned generation, long long microseconds)
{
    WriterLock lock(m_writer_mutex);
    return !m_writer_wake.wait_for(lock, std::chrono::microseconds(microseconds),
                                   [&] { return m_writer_generation != generation; });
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
        ClockReading clock = readClock();
        if (first) {
            const int sleepMs = first_cycle_sleep_ms(static_cast<int>(clock.usec / 1000));
            if (sleepMs > 0) {
                if (!writerWait(generation, sleepMs * 1000LL))
                    return;
                clock = readClock();
            }
            phase = static_cast<int>(clock.usec / 1000);
        }
        carplay_set_location_time(clock.utc.tm_year + 1900, clock.utc.tm_mon + 1, clock.utc.tm_mday,
                                  clock.utc.tm_hour, clock.utc.tm_min, clock.utc.tm_sec, phase);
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
            for (const QByteArray& sentence : sentences)
                ov_dev_write_location_data(iap2, sentence.constData());
        }
        first = false;
        if (!writerWait(generation, cycle_sleep_us(clock.usec)))
            return;
    }
}
