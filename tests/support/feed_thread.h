// The core's feed loop on a thread of its own, stopped and joined at the end.
#pragma once

#include <thread>

#include "CarplayLib.h"

namespace loc {

class FeedThread
{
public:
    explicit FeedThread(CCarplayLib* core) : m_core(core)
    {
        m_thread = std::thread([core] { core->carplay_gps_socket(); });
    }
    ~FeedThread() { stop(); }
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

} // namespace loc
