// Pieces shared by the simulation's source files; not part of its API.
#pragma once

#include "sim.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {
namespace detail {

// A thread of a simulated component. run() hands it a delivery and returns
// once the delivery has returned; called on the thread itself it runs inline,
// so a burst can nest deliveries.
class Worker
{
public:
    explicit Worker(const char* name);
    void run(const std::function<void()>& delivery);

private:
    struct Task
    {
        std::function<void()> delivery;
        bool done = false;
    };
    void loop();

    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task*> m_tasks;
    std::thread::id m_id;
    std::thread m_thread;
};

// The "middleware" and "source" threads, started on first use and kept for
// the life of the process (the plug-in may still call in at exit).
Worker& middlewareThread();
Worker& sourceThread();

void recordCall(const char* api, const QJsonArray& args);
// The calling thread's name as the trace shows it.
QString threadName();

const Platform& platform();
// "rpc" for the core-RPC handle; null for anything else.
QJsonValue frameworkObjectName(const void* object);

// Resets of the individual components, called by sim::reset().
void resetTrace();
void resetMiddleware();
void resetFramework();
void resetOs(const std::string& root);
void resetGps();

// The feed's receive, counted so gpsSend() knows when the text was taken in.
ssize_t countedRecv(int fd, void* buffer, size_t length, int flags);
// The port the seam gives the feed client for the product's 21002.
uint16_t feedPortInUse();
// The outcome of the feed client's connect to that port (an errno, 0 when it connected).
void noteFeedConnect(uint16_t port, int error);

} // namespace detail
} // namespace sim
