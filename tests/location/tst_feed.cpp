// The GPS feed client against a real TCP server on 127.0.0.1: the
// simulation's positioning service, or a server of the test's own that
// ends every connection at once; either on a port of this process's own.
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "feed_thread.h"
#include "sim_core.h"

namespace {
using tst::FeedThread;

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

// A server on a free port that ends every connection it accepts at once,
// with a reset or an orderly close; the feed is led to it in place of the
// positioning service.
class ClosingServer
{
public:
    explicit ClosingServer(bool reset) : m_reset(reset)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 16) == 0 &&
                      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (m_listening) {
            sim::feedConnectTo(ntohs(address.sin_port));
            m_thread = std::thread([this] { serve(); });
        }
    }
    ~ClosingServer()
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
            if (m_reset) {
                const linger reset{1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(client);
        }
    }

    const bool m_reset;
    int m_fd = -1;
    bool m_listening = false;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};


const QByteArray kRmc = tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A");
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
    void endedConnectionReconnectsAtItsCadence_data();
    void endedConnectionReconnectsAtItsCadence();
    void stopEndsEveryState_data();
    void stopEndsEveryState();
};

void TstFeed::chunksReplaceBuffers()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    QVERIFY(sim::gpsListening());
    FeedThread feed(core);

    QVERIFY(sim::gpsSend(kRmc + kMotion));
    QCOMPARE(lastRmc(core), kRmc + kMotion);
    QCOMPARE(latest(core), kRmc + kMotion);

    // Only motion and satellites: the RMC chunk stays.
    const QByteArray gsv = tst::nmeaLine("$GPGSV,3,1,12,01,40,083,46");
    QVERIFY(sim::gpsSend(gsv));
    QCOMPARE(latest(core), gsv);
    QCOMPARE(lastRmc(core), kRmc + kMotion);

    // "GNRMC" cut from its "$" still counts; a shorter chunk leaves no remains.
    const QByteArray cut = "GNRMC,1*00\r\n";
    QVERIFY(sim::gpsSend(cut));
    QCOMPARE(lastRmc(core), cut);
    QCOMPARE(latest(core), cut);
}

void TstFeed::fullBufferChunkIsTerminated()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    QVERIFY(sim::gpsListening());
    FeedThread feed(core);

    // One write of exactly the buffer's size: the first receive takes all
    // but one byte, so the buffer always ends in a zero.
    QByteArray full = kRmc;
    full += QByteArray(CP_GPS_BUFFER_SIZE - full.size() - 1, 'x') + 'Z';
    QCOMPARE(full.size(), CP_GPS_BUFFER_SIZE);
    QVERIFY(sim::gpsSend(full));
    QCOMPARE(core->m_gps_data[CP_GPS_BUFFER_SIZE - 1], '\0');
    QCOMPARE(lastRmc(core), full.left(CP_GPS_BUFFER_SIZE - 1));
    QCOMPARE(latest(core), QByteArray("Z"));
    core->set_gps_long_lat();
    QCOMPARE(core->get_lib_gps_lat(), QString("3112.345"));
}

void TstFeed::serviceAbsentAtStartThenPresent()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    sim::gpsService(false);
    FeedThread feed(core);
    QTest::qWait(500); // a few retries against a closed port
    QCOMPARE(sim::gpsConnections(), 0);
    core->carplay_gps_data_analysis();
    QVERIFY2(core->m_gprmc.contains(",V,0031.220000,N,00121.480000,E,"), qPrintable(core->m_gprmc));

    sim::gpsService(true);
    QVERIFY(sim::gpsListening());
    QVERIFY(sim::gpsSend(kRmc));
    QCOMPARE(lastRmc(core), kRmc);
    QCOMPARE(sim::gpsConnections(), 1);
}

void TstFeed::serviceRestart()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    QVERIFY(sim::gpsListening());
    FeedThread feed(core);
    QVERIFY(sim::gpsSend(kRmc));

    sim::gpsService(false);
    sim::gpsService(true);
    // The buffers keep their content across the lost connection.
    QCOMPARE(lastRmc(core), kRmc);
    QVERIFY(sim::gpsSend(kMotion));
    QCOMPARE(latest(core), kMotion);
    QCOMPARE(sim::gpsConnections(), 2);
}

void TstFeed::endedConnectionReconnectsAtItsCadence_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("service resets every connection") << true;
    QTest::newRow("service closes every connection") << false;
}

void TstFeed::endedConnectionReconnectsAtItsCadence()
{
    QFETCH(bool, reset);
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    sim::gpsService(false);
    ClosingServer server(reset);
    QVERIFY2(server.listening(), std::strerror(errno));
    tst::feed(core, kRmc);
    QCOMPARE(latest(core), kRmc);

    FeedThread feed(core);
    QTRY_VERIFY(server.accepted() >= 1);
    // A failed receive empties the latest chunk; a closed connection leaves
    // it. Both leave the RMC chunk.
    if (reset)
        QTRY_COMPARE(latest(core), QByteArray());
    else
        QCOMPARE(latest(core), kRmc);
    QCOMPARE(lastRmc(core), kRmc);

    // Reconnects every 200 ms, not in a tight loop: about 5 in a second, at
    // well under 1 % of a core.
    const int before = server.accepted();
    const double cpuBefore = feed.cpuMs();
    QTest::qWait(2000);
    const int perTwoSeconds = server.accepted() - before;
    const double cpuMs = feed.cpuMs() - cpuBefore;
    QVERIFY2(perTwoSeconds >= 4 && perTwoSeconds <= 20, qPrintable(QString::number(perTwoSeconds)));
    QVERIFY2(cpuBefore >= 0 && cpuMs <= 20, qPrintable(QStringLiteral("%1 ms of CPU in 2 s").arg(cpuMs)));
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
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    sim::gpsService(serviceUp);
    if (serviceUp)
        QVERIFY(sim::gpsListening());
    FeedThread feed(core);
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
