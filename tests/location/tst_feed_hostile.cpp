// The feed, the analysis and the location writer against a positioning
// service that misbehaves: what reaches the phone is well-formed NMEA 0183,
// never a valid fix with a position the service did not send, and void
// where the service gave no fix.
#include <QtTest>

#include <cstring>
#include <memory>

#include "feed_thread.h"
#include "hostile_gps.h"
#include "nmea_text.h"
#include "sim_core.h"

Q_DECLARE_METATYPE(tst::hostile::Mode)

namespace {
// The simulated phone's iAP2 link, bound to the core as the attach does.
void bindPhone(CCarplayLib* core)
{
    sim::attach({"phone", QStringLiteral("iap2"), 2, QStringLiteral("S1")});
    std::lock_guard<std::mutex> lock(core->m_state_mutex);
    core->m_iap2 = static_cast<OVDev*>(sim::deviceHandle("phone"));
    core->m_iap2connect_status = true;
}

struct Sent
{
    double t; // ms on the simulation's clock
    QString sentence;
};

std::vector<Sent> sentToPhone()
{
    std::vector<Sent> out;
    for (const sim::Event& e : sim::events()) {
        if (e.kind == QLatin1String("call") && e.fields.value("api") == QLatin1String("ov_dev_write_location_data"))
            out.push_back({e.t, e.fields.value("args").toArray().at(1).toString()});
    }
    return out;
}

int rmcCount()
{
    int n = 0;
    for (const Sent& s : sentToPhone())
        n += s.sentence.startsWith(QLatin1String("$GPRMC,"));
    return n;
}

bool hasRmcText(CCarplayLib* core)
{
    std::lock_guard<std::mutex> lock(core->m_feed_mutex);
    return std::strstr(core->m_gps_data, "GNRMC") != nullptr;
}

// The position of a sent RMC or GGA, without the digit the analysis appends.
tst::hostile::Position positionOf(const QString& sentence)
{
    const bool rmc = sentence.startsWith(QLatin1String("$GPRMC,"));
    return {tst::fieldOf(sentence, rmc ? 3 : 2).chopped(1), tst::fieldOf(sentence, rmc ? 5 : 4).chopped(1)};
}

bool claimsFix(const QString& sentence)
{
    if (sentence.startsWith(QLatin1String("$GPRMC,")))
        return tst::fieldOf(sentence, 2) != QLatin1String("V");
    if (sentence.startsWith(QLatin1String("$GPGGA,")))
        return tst::fieldOf(sentence, 6) != QLatin1String("0");
    return false;
}

// Every sentence well-formed; every fix the phone is told of at a position
// the service sent whole. Empty when so, otherwise the first fault.
QString faultIn(const std::vector<Sent>& sent, const QSet<tst::hostile::Position>& positions)
{
    for (const Sent& s : sent) {
        const QString fault = tst::sentenceFault(s.sentence);
        if (!fault.isEmpty())
            return fault;
        if (claimsFix(s.sentence) && !positions.contains(positionOf(s.sentence)))
            return QStringLiteral("a fix at a position the service never sent: ") + s.sentence;
    }
    return QString();
}

struct Session
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    std::unique_ptr<tst::hostile::GpsService> service;
    std::unique_ptr<tst::FeedThread> feed;

    explicit Session(const tst::hostile::GpsService::Options& options)
    {
        sim::gpsService(false);
        service = std::make_unique<tst::hostile::GpsService>(options);
        sim::feedConnectTo(service->port());
        bindPhone(core);
    }
    ~Session()
    {
        core->carplay_Lib_stopLocation();
        feed.reset();
        service.reset();
    }
};

#define REQUIRE_PORT(session)                                                                                     \
    QVERIFY2((session).service->listening(), "the hostile service could not listen")
} // namespace

class TstFeedHostile : public QObject
{
    Q_OBJECT

private slots:
    void whatReachesThePhone_data();
    void whatReachesThePhone();
    void silentServiceTurnsVoid();
};

void TstFeedHostile::whatReachesThePhone_data()
{
    QTest::addColumn<tst::hostile::Mode>("mode");
    QTest::addColumn<bool>("rmcChunks"); // the feed gets chunks holding "GNRMC"
    QTest::addColumn<bool>("allVoid");

    QTest::newRow("closes at once") << tst::hostile::Mode::CloseAtOnce << false << true;
    // Whether a cut epoch comes together in one receive is up to the feed thread's timing.
    QTest::newRow("two pieces 30 ms apart") << tst::hostile::Mode::TwoPieces << true << false;
    QTest::newRow("zero byte") << tst::hostile::Mode::ZeroByte << true << true;
    QTest::newRow("wrong checksums") << tst::hostile::Mode::WrongChecksums << true << true;
    QTest::newRow("500-character latitude") << tst::hostile::Mode::LongLatitude << true << true;
    QTest::newRow("bytes 0x80-0xFF") << tst::hostile::Mode::HighBytes << true << true;
    QTest::newRow("random bytes") << tst::hostile::Mode::RandomBytes << false << true;
    QTest::newRow("1 MB without a line end") << tst::hostile::Mode::NoLineEnd << true << true;
    QTest::newRow("one byte per 50 ms") << tst::hostile::Mode::OneByteAtATime << false << true;
}

void TstFeedHostile::whatReachesThePhone()
{
    QFETCH(tst::hostile::Mode, mode);
    QFETCH(bool, rmcChunks);
    QFETCH(bool, allVoid);

    tst::hostile::GpsService::Options options;
    options.mode = mode;
    Session session(options);
    REQUIRE_PORT(session);
    session.feed = std::make_unique<tst::FeedThread>(session.core);
    // The first analysis sees the service's data, not the built-in defaults.
    if (rmcChunks)
        QTRY_VERIFY(hasRmcText(session.core));
    session.core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(rmcCount() >= 3, 8000);
    session.core->carplay_Lib_stopLocation();

    const std::vector<Sent> sent = sentToPhone();
    const QString fault = faultIn(sent, session.service->sentPositions());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    if (allVoid) {
        for (const Sent& s : sent)
            QVERIFY2(!claimsFix(s.sentence), qPrintable(s.sentence));
    }
    QVERIFY(session.service->connections() >= 1);
}

// Good epochs, then a connection that stays open and carries nothing: the
// fixes turn void once more than 3 s have passed without an RMC chunk.
void TstFeedHostile::silentServiceTurnsVoid()
{
    tst::hostile::GpsService::Options options;
    options.mode = tst::hostile::Mode::SilentAfter;
    options.goodForMs = 2200;
    options.clock = [] { return sim::now(); };
    Session session(options);
    REQUIRE_PORT(session);
    session.feed = std::make_unique<tst::FeedThread>(session.core);
    QTRY_VERIFY(hasRmcText(session.core));
    session.core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);

    auto voidAfterSilence = [&] {
        const double silent = session.service->silentSince();
        if (silent < 0)
            return false;
        for (const Sent& s : sentToPhone()) {
            if (s.t > silent && s.sentence.startsWith("$GPRMC,") && !claimsFix(s.sentence))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(voidAfterSilence(), 10000);
    // One more cycle: the fix stays void while the service says nothing.
    const int before = rmcCount();
    QTRY_VERIFY_WITH_TIMEOUT(rmcCount() > before, 3000);
    session.core->carplay_Lib_stopLocation();

    const std::vector<Sent> sent = sentToPhone();
    const QString fault = faultIn(sent, session.service->sentPositions());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const double silent = session.service->silentSince();
    double firstVoid = -1;
    int liveFixes = 0;
    for (const Sent& s : sent) {
        if (!s.sentence.startsWith("$GPRMC,"))
            continue;
        const bool fix = claimsFix(s.sentence);
        // The feed took the last chunk in after its last byte was sent: no void fix within 3 s of that.
        if (s.t < silent + 3000)
            QVERIFY2(fix, qPrintable(QStringLiteral("void %1 ms after the silence: ").arg(s.t - silent) + s.sentence));
        liveFixes += fix;
        if (!fix && firstVoid < 0)
            firstVoid = s.t;
        if (firstVoid >= 0)
            QVERIFY2(!fix, qPrintable(QStringLiteral("a fix again after the void one: ") + s.sentence));
    }
    QVERIFY(liveFixes >= 1);
    // The writer's cycle is a second: void within 4 s of the service falling
    // silent, with room for a busy machine.
    QVERIFY2(firstVoid - silent <= 4000 + 500, qPrintable(QString::number(firstVoid - silent)));
    qInfo("first void fix %.0f ms after the service fell silent", firstVoid - silent);
}

QTEST_GUILESS_MAIN(TstFeedHostile)
#include "tst_feed_hostile.moc"
