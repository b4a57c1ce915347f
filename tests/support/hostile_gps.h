// A positioning service that misbehaves on purpose, for the feed tests: a
// TCP server on 127.0.0.1 that serves each feed client in one of the modes
// below and remembers the positions it sent in whole sentences, so a test
// can tell a fix the service gave from one the library made up.
#pragma once

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "nmea_text.h"

namespace tst::hostile {

enum class Mode {
    CloseAtOnce,    // accepts each connection and closes it at once
    SilentAfter,    // good epochs for a while, then connected and silent
    TwoPieces,      // each epoch in two writes 30 ms apart, cut inside the RMC latitude
    ZeroByte,       // a zero byte inside the RMC latitude
    WrongChecksums, // garbled positions under the checksums of the true ones
    LongLatitude,   // a 500-character latitude under a right checksum
    HighBytes,      // bytes 0x80-0xFF inside the positions, checksum over them
    RandomBytes,    // random bytes, a fixed seed
    NoLineEnd,      // 1 MB of RMC text without a line end, then silent
    OneByteAtATime, // good epochs, one byte every 50 ms
};

// A position as an RMC sentence carries it: latitude and longitude fields.
using Position = QPair<QString, QString>;

class GpsService
{
public:
    struct Options
    {
        quint16 port = 0; // 0: a free one, see port()
        Mode mode = Mode::CloseAtOnce;
        int epochMs = 100;     // one epoch per interval
        int goodForMs = 1500;  // SilentAfter: how long good epochs flow
        std::function<double()> clock = [] { return 0.0; }; // a monotonic clock in ms for silentSince()
    };

    explicit GpsService(const Options& options) : m_options(options)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(options.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_listenFd, 16) == 0;
        socklen_t length = sizeof address;
        if (m_listening && ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }

    ~GpsService()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            // Unblocks an accept, and a send the feed no longer reads.
            ::shutdown(m_listenFd, SHUT_RDWR);
            if (m_clientFd >= 0)
                ::shutdown(m_clientFd, SHUT_RDWR);
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listenFd);
    }

    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

    // Positions sent in sentences that left the service whole.
    QSet<Position> sentPositions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    // SilentAfter, NoLineEnd: the clock reading once the last byte was sent,
    // after which nothing more comes; negative before.
    double silentSince() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_silentSince;
    }

private:
    struct Epoch
    {
        QByteArray bytes;
        int cutAt = -1; // TwoPieces: where the first write ends
        bool wholePosition = false;
        Position position;
    };

    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            ++m_connections;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) {
                    ::close(client);
                    return;
                }
                m_clientFd = client;
            }
            if (m_options.mode != Mode::CloseAtOnce)
                talk(client);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_clientFd = -1;
            }
            ::close(client);
        }
    }

    // false once stopped
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    }

    bool stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    bool sendAll(int fd, const QByteArray& bytes)
    {
        const char* at = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, at, size_t(left), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
            left -= n;
        }
        m_lastSend = m_options.clock();
        return true;
    }

    // Serves one client until it goes away or the service stops.
    void talk(int fd)
    {
        const auto start = std::chrono::steady_clock::now();
        std::mt19937 random(20240305);
        switch (m_options.mode) {
        case Mode::NoLineEnd: {
            QByteArray text;
            while (text.size() < 1024 * 1024)
                text += "$GNRMC,120000.00,A,3112.34567,N,12128.76543,E,1.25,87.5,";
            sendAll(fd, text.left(1024 * 1024));
            markSilent();
            while (pause(1000)) {
            }
            return;
        }
        case Mode::RandomBytes:
            while (!stopped()) {
                QByteArray bytes(2048, '\0');
                for (char& c : bytes)
                    c = char(random() & 0xff);
                if (!sendAll(fd, bytes) || !pause(m_options.epochMs))
                    return;
            }
            return;
        default:
            break;
        }
        for (int n = 0; !stopped(); ++n) {
            if (m_options.mode == Mode::SilentAfter &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(m_options.goodForMs)) {
                markSilent();
                while (pause(1000)) {
                }
                return;
            }
            const Epoch e = epoch(n);
            if (e.wholePosition) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.insert(e.position);
            }
            if (m_options.mode == Mode::OneByteAtATime) {
                for (char c : e.bytes) {
                    if (!sendAll(fd, QByteArray(1, c)) || !pause(50))
                        return;
                }
                continue;
            }
            if (e.cutAt >= 0) {
                if (!sendAll(fd, e.bytes.left(e.cutAt)) || !pause(30))
                    return;
                if (!sendAll(fd, e.bytes.mid(e.cutAt)))
                    return;
            } else if (!sendAll(fd, e.bytes)) {
                return;
            }
            if (!pause(m_options.epochMs))
                return;
        }
    }

    void markSilent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_silentSince = m_lastSend;
    }

    // Epoch n in the service's mode: an RMC and a GGA sentence.
    Epoch epoch(int n) const
    {
        const QByteArray time = QByteArray::number(120000 + n % 60).rightJustified(6, '0') + ".00";
        const QByteArray lat = "3112." + QByteArray::number(10000 + n % 90000).rightJustified(5, '0');
        const QByteArray lon = "12128." + QByteArray::number(50000 + n % 50000).rightJustified(5, '0');
        auto rmcBody = [&](const QByteArray& la, const QByteArray& lo) {
            return "$GNRMC," + time + ",A," + la + ",N," + lo + ",E,1.25,87.5,050324,,,A";
        };
        auto ggaBody = [&](const QByteArray& la, const QByteArray& lo) {
            return "$GNGGA," + time + "," + la + ",N," + lo + ",E,1,09,1.25,12.5,M,8.1,M,,";
        };
        Epoch e;
        e.position = {QString::fromLatin1(lat), QString::fromLatin1(lon)};
        switch (m_options.mode) {
        case Mode::ZeroByte: {
            const QByteArray cut = lat.left(6) + '\0' + lat.mid(6);
            e.bytes = tst::nmeaLine(rmcBody(cut, lon)) + tst::nmeaLine(ggaBody(cut, lon));
            break;
        }
        case Mode::WrongChecksums: {
            // One digit changed changes the exclusive-or: the checksum never fits.
            QByteArray garbled = lat;
            garbled[garbled.size() - 1] = char('0' + (garbled.back() - '0' + 1) % 10);
            QByteArray rmc = tst::nmeaLine(rmcBody(lat, lon)), gga = tst::nmeaLine(ggaBody(lat, lon));
            e.bytes = rmc.replace(lat, garbled) + gga.replace(lat, garbled);
            break;
        }
        case Mode::LongLatitude: {
            const QByteArray longLat = QByteArray(495, '3') + "12.00";
            e.bytes = tst::nmeaLine(rmcBody(longLat, lon)) + tst::nmeaLine(ggaBody(lat, lon));
            break;
        }
        case Mode::HighBytes: {
            const QByteArray high = "31\xB0" "12.\xFF" "45";
            e.bytes = tst::nmeaLine(rmcBody(high, lon)) + tst::nmeaLine(ggaBody(lat, "121\xE9" "28.76"));
            break;
        }
        default:
            e.bytes = tst::nmeaLine(rmcBody(lat, lon)) + tst::nmeaLine(ggaBody(lat, lon));
            e.wholePosition = true;
            if (m_options.mode == Mode::TwoPieces)
                e.cutAt = e.bytes.indexOf(lat) + 3;
            break;
        }
        return e;
    }

    const Options m_options;
    int m_listenFd = -1;
    bool m_listening = false;
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
    double m_lastSend = -1; // the service thread's own

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_clientFd = -1;
    QSet<Position> m_sent;
    double m_silentSince = -1;
};

} // namespace tst::hostile
