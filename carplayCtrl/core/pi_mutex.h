// A recursive mutex whose holder inherits the priority of the highest thread
// waiting for it (PTHREAD_PRIO_INHERIT). The location writer runs at
// SCHED_FIFO and waits for locks that normal threads hold; with inheritance
// a busy thread between the two priorities cannot keep the holder, and so
// the writer, off the CPU.
#pragma once

#include <pthread.h>

class PiRecursiveMutex
{
public:
    PiRecursiveMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        // Where the system has no inheritance the mutex still locks, without it.
        if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0)
            pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        if (pthread_mutex_init(&m_mutex, &attr) != 0) {
            pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
            pthread_mutex_init(&m_mutex, &attr);
        }
        pthread_mutexattr_getprotocol(&attr, &m_protocol);
        pthread_mutexattr_destroy(&attr);
    }
    ~PiRecursiveMutex() { pthread_mutex_destroy(&m_mutex); }
    PiRecursiveMutex(const PiRecursiveMutex&) = delete;
    PiRecursiveMutex& operator=(const PiRecursiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

    // The protocol the mutex was made with: PTHREAD_PRIO_INHERIT, or PTHREAD_PRIO_NONE where unsupported.
    int protocol() const { return m_protocol; }
    pthread_mutex_t* native_handle() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
    int m_protocol = PTHREAD_PRIO_NONE;
};
