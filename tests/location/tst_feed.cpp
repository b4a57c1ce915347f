// The GPS feed client against a real TCP server on 127.0.0.1:21002: the
// simulation's positioning service, or a server of the test's own that
// breaks every connection.
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "feed_thread.h"
#include "loc_support.h"

namespace {
using loc::FeedThread;

QByteArray latest(CCarplayLib* core)
{
    std::lock_guard<std::mutex> lock(core->m_feed_mutex);
    return QByteArray(core->m_gps_acc);
}

QByteArray lastRmc(CCarplayLib* core)
{
    std::lock_guard<std::mutex> lock(core->m_feed_mutex);
    return QByteArray(core->m_gps_data);
}

// A server on the feed port that resets every connection it accepts.
class ResettingServer
{
public:
    ResettingServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(21002);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 16) == 0;
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }
    ~ResettingServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    bool listening() const { return m_listening; }
    int accepted() const { return m_accepted; }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_accepted;
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(client);
        }
    }

    int m_fd = -1;
    bool m_listening = false;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// The feed port is shared by every process on the machine; say so plainly
// when another one holds it.
#define REQUIRE_FEED_PORT() QVERIFY2(sim::gpsListening(), "another process holds the feed port 21002")

const QByteArray kRmc = loc::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A");
const QByteArray kMotion = "{\"gyro_x\":-1.2345,\"gyro_y\":12.3456,\"gyro_z\":-0.0012}";
} // namespace

class TstFeed : public QObject
{
    Q_OBJECT

private slots:
    void chunksReplaceBuffers();
    void fullBufferChunkIsTerminated();
    void serviceAbsentAtStartThenPresent();
    void serviceRestart();
    void brokenConnectionReconnectsAtItsCadence();
    void stopEndsEveryState_data();
    void stopEndsEveryState();
};

void TstFeed::chunksReplaceBuffers()
{
    loc::Core core;
    REQUIRE_FEED_PORT();
    FeedThread feed(core.get());

    QVERIFY(sim::gpsSend(kRmc + kMotion));
    QCOMPARE(lastRmc(core.get()), kRmc + kMotion);
    QCOMPARE(latest(core.get()), kRmc + kMotion);

    // Only motion and satellites: the RMC chunk stays.
    const QByteArray gsv = loc::nmeaLine("$GPGSV,3,1,12,01,40,083,46");
    QVERIFY(sim::gpsSend(gsv));
    QCOMPARE(latest(core.get()), gsv);
    QCOMPARE(lastRmc(core.get()), kRmc + kMotion);

    // "GNRMC" cut from its "$" still counts; a shorter chunk leaves no remains.
    const QByteArray cut = "GNRMC,1*00\r\n";
    QVERIFY(sim::gpsSend(cut));
    QCOMPARE(lastRmc(core.get()), cut);
    QCOMPARE(latest(core.get()), cut);
}

void TstFeed::fullBufferChunkIsTerminated()
{
    loc::Core core;
    REQUIRE_FEED_PORT();
    FeedThread feed(core.get());

    // One write of exactly the buffer's size: the first receive takes all
    // but one byte, so the buffer always ends in a zero.
    QByteArray full = kRmc;
    full += QByteArray(CP_GPS_BUFFER_SIZE - full.size() - 1, 'x') + 'Z';
    QCOMPARE(full.size(), CP_GPS_BUFFER_SIZE);
    QVERIFY(sim::gpsSend(full));
    QCOMPARE(core->m_gps_data[CP_GPS_BUFFER_SIZE - 1], '\0');
    QCOMPARE(lastRmc(core.get()), full.left(CP_GPS_BUFFER_SIZE - 1));
    QCOMPARE(latest(core.get()), QByteArray("Z"));
    core->set_gps_long_lat();
    QCOMPARE(core->get_lib_gps_lat(), QString("3112.345"));
}

void TstFeed::serviceAbsentAtStartThenPresent()
{
    loc::Core core;
    sim::gpsService(false);
    FeedThread feed(core.get());
    QTest::qWait(500); // a few retries against a closed port
    QCOMPARE(sim::gpsConnections(), 0);
    core->carplay_gps_data_analysis();
    QVERIFY2(core->m_gprmc.contains(",V,0031.220000,N,00121.480000,E,"), qPrintable(core->m_gprmc));

    sim::gpsService(true);
    REQUIRE_FEED_PORT();
    QVERIFY(sim::gpsSend(kRmc));
    QCOMPARE(lastRmc(core.get()), kRmc);
    QCOMPARE(sim::gpsConnections(), 1);
}

void TstFeed::serviceRestart()
{
    loc::Core core;
    REQUIRE_FEED_PORT();
    FeedThread feed(core.get());
    QVERIFY(sim::gpsSend(kRmc));

    sim::gpsService(false);
    sim::gpsService(true);
    // The buffers keep their content across the lost connection.
    QCOMPARE(lastRmc(core.get()), kRmc);
    QVERIFY(sim::gpsSend(kMotion));
    QCOMPARE(latest(core.get()), kMotion);
    QCOMPARE(sim::gpsConnections(), 2);
}

void TstFeed::brokenConnectionReconnectsAtItsCadence()
{
    loc::Core core;
    sim::gpsService(false);
    ResettingServer server;
    QVERIFY2(server.listening(), "feed port taken");
    loc::feed(core.get(), kRmc);
    QCOMPARE(latest(core.get()), kRmc);

    FeedThread feed(core.get());
    // A failed receive empties the latest chunk and leaves the RMC chunk.
    QTRY_VERIFY(server.accepted() >= 1);
    QTRY_COMPARE(latest(core.get()), QByteArray());
    QCOMPARE(lastRmc(core.get()), kRmc);

    // Reconnects every 200 ms, not in a tight loop: about 5 in a second.
    const int before = server.accepted();
    QTest::qWait(1000);
    const int perSecond = server.accepted() - before;
    QVERIFY2(perSecond >= 2 && perSecond <= 10, qPrintable(QString::number(perSecond)));
}

void TstFeed::stopEndsEveryState_data()
{
    QTest::addColumn<bool>("serviceUp");
    QTest::newRow("blocked in a receive") << true;
    QTest::newRow("retrying a connect") << false;
}

void TstFeed::stopEndsEveryState()
{
    QFETCH(bool, serviceUp);
    loc::Core core;
    sim::gpsService(serviceUp);
    if (serviceUp)
        REQUIRE_FEED_PORT();
    FeedThread feed(core.get());
    if (serviceUp)
        QVERIFY(sim::gpsSend(kRmc));
    else
        QTest::qWait(300);
    feed.stop(); // returns once the loop has ended
    // Stopping again is harmless.
    core->carplay_gps_socket_stop();
    QCOMPARE(core->m_feed_fd.load(), -1);
}

QTEST_GUILESS_MAIN(TstFeed)
#include "tst_feed.moc"
