// GPS feed client: receives the positioning service's stream and hands each
// chunk over to the two feed buffers. Its socket calls and its port go
// through the OS seam, so a simulated service can run on a port of its own.
//
// Locks: m_feed_mutex guards m_gps_data and m_gps_acc and is held only while
// a chunk is copied in or a buffer copied out. m_feed_wait_mutex guards the
// socket handle against the stop routine and carries the stop wake-up.
#include "CarplayLib.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "hu_fixed.h"
#include "hu_os.h"

namespace {
const int kRetryMs = 200;
} // namespace

int socket_connect(int fd, sockaddr* address, int length)
{
    return hu_connect(fd, address, static_cast<socklen_t>(length));
}

bool CCarplayLib::feedWait(int ms)
{
    FeedWaitLock lock(m_feed_wait_mutex);
    return !m_feed_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_feed_stop.load(); });
}

int CCarplayLib::feedOpenSocket()
{
    FeedWaitLock lock(m_feed_wait_mutex);
    if (m_feed_stop)
        return -1;
    const int fd = hu_socket(AF_INET, SOCK_STREAM, 0);
    m_feed_fd = fd;
    return fd;
}

void CCarplayLib::feedCloseSocket()
{
    FeedWaitLock lock(m_feed_wait_mutex);
    const int fd = m_feed_fd.exchange(-1);
    if (fd >= 0)
        hu_close(fd);
}

void CCarplayLib::carplay_gps_socket()
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(hu_port(hu::kFeedPort));
    inet_pton(AF_INET, hu::kFeedAddress, &address.sin_addr);

    char buffer[CP_GPS_BUFFER_SIZE];
    while (!m_feed_stop) {
        // A socket whose connect failed is in an unspecified state, so every
        // attempt gets a fresh one.
        const int fd = feedOpenSocket();
        if (fd < 0) {
            if (!feedWait(kRetryMs))
                break;
            continue;
        }
        if (socket_connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            feedCloseSocket();
            if (!feedWait(kRetryMs))
                break;
            continue;
        }
        while (!m_feed_stop) {
            std::memset(buffer, 0, sizeof buffer);
            // One byte short of the buffer, so the chunk is always terminated text.
            const ssize_t received = hu_recv(fd, buffer, sizeof buffer - 1, 0);
            if (received == 0)
                break;
            if (received < 0) {
                carplay_gps_take_chunk("", 0);
                if (errno == EINTR)
                    continue;
                break;
            }
            carplay_gps_take_chunk(buffer, static_cast<size_t>(received));
        }
        feedCloseSocket();
        // A service that breaks or closes every connection at once would
        // otherwise be reconnected at full speed.
        if (!feedWait(kRetryMs))
            break;
    }
    feedCloseSocket();
}

void CCarplayLib::carplay_gps_socket_stop()
{
    {
        FeedWaitLock lock(m_feed_wait_mutex);
        m_feed_stop = true;
        const int fd = m_feed_fd.load();
        if (fd >= 0)
            hu_shutdown(fd, SHUT_RDWR);
    }
    m_feed_wake.notify_all();
}

void CCarplayLib::carplay_gps_take_chunk(const char* chunk, size_t length)
{
    carplay_gps_take_chunk(chunk, length, feed_clock_ms());
}

void CCarplayLib::carplay_gps_take_chunk(const char* chunk, size_t length, qint64 arrival_ms)
{
    char whole[CP_GPS_BUFFER_SIZE];
    std::memset(whole, 0, sizeof whole);
    if (chunk)
        std::memcpy(whole, chunk, std::min(length, sizeof whole - 1));
    const bool hasRmc = std::strstr(whole, "GNRMC") != nullptr;

    FeedLock lock(m_feed_mutex);
    std::memcpy(m_gps_acc, whole, sizeof whole);
    if (hasRmc) {
        std::memset(m_gps_data, 0, sizeof m_gps_data);
        std::memcpy(m_gps_data, whole, sizeof whole);
        m_rmc_arrival_ms = arrival_ms;
    }
}

QString CCarplayLib::feedText(const char* buffer)
{
    FeedLock lock(m_feed_mutex);
    // One character per byte, so lengths are the sentence's byte counts.
    return QString::fromLatin1(buffer);
}

QString CCarplayLib::get_carplay_gpsinfomation_to_AA()
{
    return get_carplay_gpsinfomation_to_AA(feed_clock_ms());
}

QString CCarplayLib::get_carplay_gpsinfomation_to_AA(qint64 now_ms)
{
    return liveRmcText(now_ms);
}
