// The positioning service: a TCP server on 127.0.0.1 serving one feed client
// at a time, on a port of this process's own (taken from the system at the
// first listen unless the host names one). Its own thread owns the sockets;
// other threads ask it for changes and wait until they are done.
#include "sim_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace detail {
namespace {

struct Gps
{
    std::mutex mutex;
    std::condition_variable changed;
    uint16_t port = 0;       // 0: a free one is taken at the next listen
    uint16_t feedTarget = 0; // a test's own server the feed is led to instead
    int listenFd = -1;
    int clientFd = -1;
    int wake[2] = {-1, -1};
    bool wantListening = false;
    bool closeClient = false;
    uint64_t requests = 0, applied = 0;
    int connections = 0;
    // The feed client's last connect to the service: its port and errno (0: it connected).
    uint16_t connectPort = 0;
    int connectErrno = 0;
    // The feed's receives: entries, bytes taken, the entry that took the last bytes.
    uint64_t entries = 0, received = 0, entryOfLastData = 0;
    std::thread thread;
};

Gps& gps()
{
    static Gps* g = new Gps;
    return *g;
}

// Binds g.port, or a free port when it is 0 and keeps that one.
int openListener(Gps& g)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Another host on this machine may be just giving a named port up.
    int bound = -1;
    for (int attempt = 0; attempt < 20; ++attempt) {
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (bound == 0 || errno != EADDRINUSE || g.port == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (bound < 0 || ::listen(fd, 4) < 0) {
        std::fprintf(stderr, "carplay-sim: positioning service cannot listen on 127.0.0.1:%u: %s\n", g.port,
                     std::strerror(errno));
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        g.port = ntohs(address.sin_port);
    return fd;
}

// Applies the requested state; called on the service thread with the lock held.
void apply(Gps& g)
{
    if ((g.closeClient || !g.wantListening) && g.clientFd >= 0) {
        ::close(g.clientFd);
        g.clientFd = -1;
    }
    g.closeClient = false;
    if (g.wantListening && g.listenFd < 0)
        g.listenFd = openListener(g);
    if (!g.wantListening && g.listenFd >= 0) {
        ::close(g.listenFd);
        g.listenFd = -1;
    }
    g.applied = g.requests;
    g.changed.notify_all();
}

void serve()
{
    setThreadName(QStringLiteral("gps"));
    Gps& g = gps();
    std::unique_lock<std::mutex> lock(g.mutex);
    for (;;) {
        apply(g);
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {g.wake[0], POLLIN, 0};
        const int watched = g.clientFd >= 0 ? g.clientFd : g.listenFd;
        if (watched >= 0)
            fds[count++] = {watched, POLLIN, 0};
        lock.unlock();
        ::poll(fds, count, -1);
        lock.lock();
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(g.wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (count < 2 || !fds[1].revents)
            continue;
        if (fds[1].fd == g.listenFd && g.clientFd < 0) {
            const int client = ::accept4(g.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                g.clientFd = client;
                ++g.connections;
                g.changed.notify_all();
            }
        } else if (fds[1].fd == g.clientFd) {
            // The feed client sends nothing; a readable socket means it went away.
            char discard[256];
            const ssize_t n = ::recv(g.clientFd, discard, sizeof discard, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(g.clientFd);
                g.clientFd = -1;
                g.changed.notify_all();
            }
        }
    }
}

// Asks the service thread for a change and waits until it is applied.
void request(const std::function<void(Gps&)>& change)
{
    Gps& g = gps();
    std::unique_lock<std::mutex> lock(g.mutex);
    if (!g.thread.joinable()) {
        if (::pipe2(g.wake, O_CLOEXEC | O_NONBLOCK) < 0)
            return;
        g.thread = std::thread(serve);
    }
    change(g);
    const uint64_t ticket = ++g.requests;
    const char byte = 1;
    if (::write(g.wake[1], &byte, 1) < 0) {
    }
    g.changed.wait(lock, [&] { return g.applied >= ticket; });
}

} // namespace

void resetGps()
{
    request([](Gps& g) {
        g.wantListening = true;
        g.closeClient = true;
        g.connections = 0;
        g.feedTarget = 0;
        g.connectPort = 0;
        g.connectErrno = 0;
    });
}

void noteFeedConnect(uint16_t port, int error)
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    gps().connectPort = port;
    gps().connectErrno = error;
}

uint16_t feedPortInUse()
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    return gps().feedTarget ? gps().feedTarget : gps().port;
}

ssize_t countedRecv(int fd, void* buffer, size_t length, int flags)
{
    Gps& g = gps();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        ++g.entries;
        g.changed.notify_all();
    }
    const ssize_t n = ::recv(fd, buffer, length, flags);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.received += uint64_t(n);
        g.entryOfLastData = g.entries;
        g.changed.notify_all();
    }
    return n;
}

} // namespace detail

using namespace detail;

void gpsService(bool listening)
{
    request([listening](Gps& g) { g.wantListening = listening; });
}

void gpsClose()
{
    request([](Gps& g) { g.closeClient = true; });
}

bool gpsSend(const QByteArray& text, int timeoutMs)
{
    Gps& g = gps();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(g.mutex);
    if (!g.changed.wait_until(lock, deadline, [&] { return g.clientFd >= 0; }))
        return false;
    const uint64_t target = g.received + uint64_t(text.size());
    // Sent on a copy of the descriptor without the lock: the feed's receive
    // needs the lock to count, and the service thread may close the original.
    const int fd = ::fcntl(g.clientFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    lock.unlock();
    // One write, as the service sends a batch.
    const ssize_t sent = ::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL);
    ::close(fd);
    lock.lock();
    if (sent != text.size())
        return false;
    return g.changed.wait_until(lock, deadline,
                                [&] { return g.received >= target && g.entries > g.entryOfLastData; });
}

void gpsSetPort(uint16_t port)
{
    request([port](Gps& g) {
        if (g.port == port && port != 0)
            return;
        // A listener on another port is given up; apply() opens the new one.
        if (g.listenFd >= 0) {
            ::close(g.listenFd);
            g.listenFd = -1;
        }
        g.closeClient = true;
        g.port = port;
    });
}

uint16_t gpsPort()
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    return gps().port;
}

void feedConnectTo(uint16_t port)
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    gps().feedTarget = port;
}

bool gpsListening()
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    return gps().listenFd >= 0;
}

std::string gpsFeedProblem()
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    const Gps& g = gps();
    if (g.clientFd >= 0 || !g.connectErrno)
        return std::string();
    const std::string where = "the positioning service at 127.0.0.1:" + std::to_string(g.connectPort);
    if (g.connectErrno == ECONNREFUSED)
        return where + " refused the connection";
    return where + ": " + std::strerror(g.connectErrno);
}

int gpsConnections()
{
    std::lock_guard<std::mutex> lock(gps().mutex);
    return gps().connections;
}

} // namespace sim
