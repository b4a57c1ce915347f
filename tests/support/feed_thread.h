// The core's feed loop on a thread of its own, stopped and joined at the end.
#pragma once

#include <pthread.h>
#include <thread>
#include <time.h>

#include "CarplayLib.h"

namespace tst {

class FeedThread
{
public:
    explicit FeedThread(CCarplayLib* core) : m_core(core)
    {
        m_thread = std::thread([core] { core->carplay_gps_socket(); });
    }
    ~FeedThread() { stop(); }
    // CPU time the feed thread has used so far, in milliseconds.
    double cpuMs()
    {
        clockid_t clock;
        timespec used{};
        if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
            return -1;
        return used.tv_sec * 1e3 + used.tv_nsec / 1e6;
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_core->carplay_gps_socket_stop();
        m_thread.join();
    }

private:
    CCarplayLib* m_core;
    std::thread m_thread;
};

} // namespace tst
