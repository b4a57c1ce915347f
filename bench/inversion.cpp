// Priority inversion on the analysis lock, the plug-in's threads as they meet
// on a head unit with one CPU free: a normal thread (the Qt thread's Android
// Auto refresh) holding the lock in a loop, a busy real-time thread of middle
// priority, and the SCHED_FIFO location writer taking the lock each cycle.
// Measured once with a plain recursive mutex (the lock before) and once with
// the plug-in's priority-inheriting one.
//
//   carplay-bench-inversion SECONDS
//
// Prints one JSON object: the writer's wait past its wake, in ms, per lock
// ("plain_ms", "inheriting_ms"), or "skipped" with the reason (SCHED_FIFO
// needs root or CAP_SYS_NICE). Every busy loop is bounded in time, and the
// whole run lasts about 2 × SECONDS.
#include "core/pi_mutex.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The writer above the busy thread, both above the normal holder.
const int kWriterPriority = 3;
const int kBusyPriority = 2;
const auto kHold = std::chrono::milliseconds(2);      // the holder's turn with the lock
const auto kBurst = std::chrono::milliseconds(30);    // the busy thread's turn on the CPU
const auto kBusyPause = std::chrono::milliseconds(20);
const auto kWriterPeriod = std::chrono::milliseconds(10);

void spinFor(Clock::duration length, Clock::time_point end)
{
    const Clock::time_point until = std::min(Clock::now() + length, end);
    while (Clock::now() < until) {
    }
}

void sleepUntil(Clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec at{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

bool realTime(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

template <typename Mutex>
std::vector<double> waits(int seconds)
{
    Mutex lock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<double> samples;
    std::thread holder([&] {
        while (Clock::now() < end) {
            {
                std::lock_guard<Mutex> held(lock);
                spinFor(kHold, end);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread busy([&] {
        realTime(kBusyPriority);
        while (Clock::now() < end) {
            spinFor(kBurst, end);
            sleepUntil(std::min(Clock::now() + kBusyPause, end));
        }
    });
    std::thread writer([&] {
        realTime(kWriterPriority);
        for (Clock::time_point wake = Clock::now() + kWriterPeriod; wake < end; wake += kWriterPeriod) {
            sleepUntil(wake);
            std::lock_guard<Mutex> held(lock);
            samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wake).count());
        }
    });
    writer.join();
    busy.join();
    holder.join();
    return samples;
}

std::string json(const std::vector<double>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", i ? "," : "", values[i]);
        out += number;
    }
    return out + "]";
}

int skipped(const char* why)
{
    std::printf("{\"skipped\":\"%s\"}\n", why);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc == 2 ? std::atoi(argv[1]) : 0;
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: %s SECONDS (1 to 600)\n", argv[0]);
        return 2;
    }
    // Asked on a thread of its own, which ends with its priority.
    bool allowed = false;
    std::thread([&] { allowed = realTime(1); }).join();
    if (!allowed)
        return skipped("SCHED_FIFO refused: run as root (or with CAP_SYS_NICE)");
    if (PiRecursiveMutex().protocol() != PTHREAD_PRIO_INHERIT)
        return skipped("no priority inheritance on this system");
    // Every thread on the CPU this one runs on, so they compete as on a busy head unit.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0)
        return skipped("cannot bind the process to one CPU");
    const std::vector<double> plain = waits<std::recursive_mutex>(seconds);
    const std::vector<double> inheriting = waits<PiRecursiveMutex>(seconds);
    std::printf("{\"cpu\":%d,\"plain_ms\":%s,\"inheriting_ms\":%s}\n", cpu, json(plain).c_str(),
                json(inheriting).c_str());
    return plain.empty() || inheriting.empty() ? 1 : 0;
}
