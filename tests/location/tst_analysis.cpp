// The core's side of the sentence analysis: the speed samples it counts,
// its checksum entry, and the state it moves into and out of the pure
// analysis under its lock.
#include <QtTest>

#include <climits>

#include "nmea_text.h"
#include "sim_core.h"
#include "location/nmea/analysis.h"
#include "location/nmea/checksum.h"
#include "location/nmea/location_clock.h"
#include "location/nmea/output_rule.h"
#include "location/nmea/speed_list.h"

namespace {
// The analysis state as the core's members hold it.
FixState coreState(CCarplayLib* core)
{
    // Copies the core's separate members into the struct the pure analysis uses, so the two can be
    // compared. A field left out here would keep its default and show up as a difference.
    FixState s;
    s.lat = core->m_lat, s.ns = core->m_ns, s.lon = core->m_long, s.ew = core->m_ew, s.alt = core->m_alt,
    s.cog = core->m_cog;
    s.lastLat = core->m_last_lat, s.lastNs = core->m_last_ns, s.lastLon = core->m_last_long,
    s.lastEw = core->m_last_ew, s.lastAlt = core->m_last_alt, s.lastCog = core->m_last_cog,
    s.lastSpeed = core->m_last_speed, s.lastNumSV = core->m_last_numSV, s.lastHdop = core->m_last_HDOP;
    s.analysed = core->m_gps_analysed;
    return s;
}

QStringList fields(const FixState& s)
{
    // As a list of texts, a mismatch is reported with its index and both values. A field added to
    // FixState is compared only once it is listed here and filled in coreState().
    return {s.lat,     s.ns,      s.lon,     s.ew,        s.alt,       s.cog,
            s.lastLat, s.lastNs,  s.lastLon, s.lastEw,    s.lastAlt,   s.lastCog,
            s.lastSpeed, s.lastNumSV, s.lastHdop, s.analysed ? "analysed" : "first"};
}
} // namespace

// Each test starts a SimCore of its own, so no speed count, gear or fix is carried from one test
// or row to the next.
class TstAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void bitCheck();
    void speedList_data();
    void speedList();
    void speedCountStopsAtTen();
    void hostileGearAndSpeed_data();
    void hostileGearAndSpeed();
    void stateMovesInAndOut_data();
    void stateMovesInAndOut();
    void chunkWithoutCombinedRmcNeverReachesTheAnalysis();
    void silenceOnTheFeedClock();
};

void TstAnalysis::bitCheck()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    const QString closed = "$GNRMC,081411.000,A,5541.1955,N,03737.2872,E,0.60,301.29,260514,,,A*74";
    // The digits after '*' are the expected result, so they cannot be part of what is summed.
    QCOMPARE(nmea_checksum_text(core->carplay_gps_bit_check(closed)), QString("74"));
    // The checksum is the XOR of the characters between '$' and '*': 0x41 ^ 0x42 = 3.
    QCOMPARE(core->carplay_gps_bit_check("$AB*"), 3);
}

// A gear or a speed the HMI gives that would break "$PASCD" is not taken:
// its error line, and the last good one goes out.
void TstAnalysis::hostileGearAndSpeed_data()
{
    QTest::addColumn<QString>("gear");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QStringList>("errors");

    const QString gearError = "@KVR**CCarplayLib::get_gear_data*gear*";
    const QString speedError = "@KVR**CCarplayLib::get_speed*raw*";
    // 64 * 36 is a valid 36 km/h, so the gear is the only thing refused in this row.
    QTest::newRow("comma and star in the gear") << "D,1*00" << 64 * 36 << QStringList{gearError};
    QTest::newRow("a line end and a sentence in the gear") << "R\r\n$GPRMC,x" << 64 * 36 << QStringList{gearError};
    QTest::newRow("a NUL in the gear") << QString::fromLatin1("D\0X", 3) << 64 * 36 << QStringList{gearError};
    QTest::newRow("speed INT_MAX") << "R" << INT_MAX << QStringList{speedError};
    QTest::newRow("speed below 0 km/h") << "R" << -64 << QStringList{speedError};
    // The errors stand in the order of the calls below, gear before speed.
    QTest::newRow("both") << "*" << INT_MIN << QStringList{gearError, speedError};
}

void TstAnalysis::hostileGearAndSpeed()
{
    QFETCH(QString, gear);
    QFETCH(int, raw);
    QFETCH(QStringList, errors);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->carplay_set_location_time(2024, 1, 1, 0, 0, 0, 500);
    // A good gear and a good speed go through one analysis first, so that there is something to
    // fall back on when the next ones are refused.
    core->get_gear_data("D");
    core->get_speed(64 * 36);
    core->carplay_gps_data_analysis();
    // Drops what the setup reported, so the list compared below holds only errors of the calls
    // that follow.
    sim::clearEvents();

    core->get_gear_data(gear);
    core->get_speed(raw);
    core->carplay_gps_data_analysis();
    TST_COMPARE_LIST(tst::errorTexts(), errors);
    QVERIFY2(sentence_fits(core->m_pascd), qPrintable(core->m_pascd + ": " + sentence_fault(core->m_pascd)));
    // Only a row that expects the gear error falls back to the "D" of the setup; the others must
    // send their own gear.
    const QString expectedGear = errors.contains("@KVR**CCarplayLib::get_gear_data*gear*") ? "D" : gear;
    QCOMPARE(tst::fieldOf(core->m_pascd, 3), expectedGear);
    // A refused sample leaves the speed at the last good one, 36 km/h.
    if (errors.contains("@KVR**CCarplayLib::get_speed*raw*"))
        QCOMPARE(tst::fieldOf(core->m_pascd, 25), QString("10.000"));
}

void TstAnalysis::speedList_data()
{
    QTest::addColumn<QList<int>>("raws");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("speeds");

    // 36, 40, 44 km/h: steps of a third of 10 m/s to 12.222 m/s; the third
    // value repeats, so the list never reaches the last sample.
    QTest::newRow("three samples") << QList<int>{64 * 36, 64 * 40, 64 * 44} << false
                                   << "10.000 10.741 11.481 11.481 11.481 11.481 11.481 11.481 11.481 11.481";
    // The second list is made with a count of 0. It still runs from the first to the latest speed,
    // now in tenths of the difference: 2.222 / 10 = 0.222 a step, ending at 10 + 9 x 0.222 =
    // 12.000.
    QTest::newRow("no samples since the last list")
        << QList<int>{64 * 36, 64 * 40, 64 * 44} << true
        << "10.000 10.222 10.444 10.667 10.889 11.111 11.333 11.556 11.778 12.000";
    QTest::newRow("-63 truncates toward zero") << QList<int>{-63} << false
                                               << "0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000";
    // With a single sample the first and the latest speed are the same, so the list is flat: 100 /
    // 3.6 = 27.778 m/s.
    QTest::newRow("64 x 100 is 100 km/h") << QList<int>{64 * 100} << false
                                          << "27.778 27.778 27.778 27.778 27.778 27.778 27.778 27.778 27.778 27.778";
    // 64 * 36 + 63 = 2367, and 2367 / 64 truncates to 36 km/h, which is 10.000 m/s.
    QTest::newRow("fraction of a km/h dropped") << QList<int>{64 * 36 + 63} << false
                                                << "10.000 10.000 10.000 10.000 10.000 10.000 10.000 10.000 10.000 10.000";
}

void TstAnalysis::speedList()
{
    QFETCH(QList<int>, raws);
    QFETCH(bool, second);
    QFETCH(QString, speeds);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    for (int raw : raws)
        core->get_speed(raw);
    QString list = core->carplay_speed_analysis();
    // Making the list uses up the samples: the count returns to 0 while the speeds stay, which is
    // what the second call relies on.
    QCOMPARE(core->m_speed_count, 0);
    if (second)
        list = core->carplay_speed_analysis();

    QString expected;
    const QStringList values = speeds.split(QLatin1Char(' '));
    // Pair k is written as ",0.k0,speed": k = 3 with 10.667 gives ",0.30,10.667". The row must
    // hold ten speeds, or at() runs past the end.
    for (int k = 0; k < 10; ++k)
        expected += QStringLiteral(",0.%1,%2").arg(QString::number(k) + QLatin1Char('0'), values.at(k));
    QVERIFY2(list == expected, qPrintable(list));
}

void TstAnalysis::speedCountStopsAtTen()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Twelve samples from 10 to 21 km/h, two more than are counted.
    for (int i = 0; i < 12; ++i)
        core->get_speed(64 * (10 + i));
    // Only the count stops at ten. The first speed stays that of the first sample, and the latest
    // one keeps following, here to the twelfth sample.
    QCOMPARE(core->m_speed_count, 10);
    QCOMPARE(core->m_speed_first, speed_from_raw(64 * 10));
    QCOMPARE(core->m_speed, speed_from_raw(64 * 21));
}

void TstAnalysis::stateMovesInAndOut_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("savedCourse");
    QTest::newRow("CH-4711, moving") << "ch-4711.log" << "";
    QTest::newRow("BU-353, void fixes, a saved course") << "bu353-glonass.log" << "45.0000";
}

// A capture through the core and through the pure analysis side by side:
// the same sentences and the same state after every chunk, the samples consumed.
void TstAnalysis::stateMovesInAndOut()
{
    QFETCH(QString, file);
    QFETCH(QString, savedCourse);
    const QVector<QByteArray> chunks = tst::captureChunks(tst::readCapture(file));
    // Without this, a capture that gave no chunks would pass, since the loop below would check
    // nothing.
    QVERIFY2(!chunks.isEmpty(), qPrintable(file));

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // The saved course is put into the core and into the pure state alike; both sides have to
    // start equal for the comparison to mean anything.
    core->m_cog = savedCourse;
    core->get_gear_data("D");
    FixState state;
    state.cog = savedCourse;
    for (int i = 0; i < chunks.size(); ++i) {
        tst::feed(core, chunks.at(i));
        // Every third chunk starts from standstill, the others from 20 + i km/h: chunk index 4
        // gives 24 km/h.
        const int raw = 64 * (i % 3 == 0 ? 0 : 20 + i);
        core->get_speed(raw);
        // A second sample 1 km/h above the first, so first and latest speed differ and the speeds
        // in "$PASCD" have to rise.
        core->get_speed(raw + 64);
        core->carplay_set_location_time(2024, 1, 1, 0, 0, i % 60, 500);

        AnalysisInput input;
        input.text = QString::fromLatin1(chunks.at(i));
        // Has to be read before the core's own analysis runs, because that sets the count back to
        // 0.
        input.speed = {core->m_speed_first, core->m_speed, core->m_speed_count};
        input.gear = "D";
        input.nmeaTime = nmea_time_text(0, 0, i % 60, 500);
        input.nmeaDate = nmea_date_text(2024, 1, 1);
        // Hour and minute are 0, so the seconds of the minute are also the seconds of the day.
        input.pascdTime = pascd_time_text(i % 60, 500);
        const AnalysisResult pure = analyse_fix(input, state);
        // The pure side goes on from its own state and never from the core's, so a value the core
        // lost in one chunk is not hidden in the next.
        state = pure.state;

        core->carplay_gps_data_analysis();
        const QString where = QStringLiteral("%1 chunk %2").arg(file).arg(i + 1);
        QVERIFY2(core->m_gpgga == pure.gga, qPrintable(where + ": " + core->m_gpgga + " / " + pure.gga));
        QVERIFY2(core->m_gprmc == pure.rmc, qPrintable(where + ": " + core->m_gprmc + " / " + pure.rmc));
        QVERIFY2(core->m_pascd == pure.pascd, qPrintable(where + ": " + core->m_pascd + " / " + pure.pascd));
        // Satellite count and HDOP of this chunk are results outside FixState, so fields() does
        // not cover them.
        QCOMPARE(core->m_numSV, pure.numSV);
        QCOMPARE(core->m_HDOP, pure.hdop);
        QCOMPARE(fields(coreState(core)), fields(pure.state));
        QCOMPARE(core->m_speed_count, 0);
    }
}

void TstAnalysis::chunkWithoutCombinedRmcNeverReachesTheAnalysis()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    const QByteArray capture = tst::readCapture("garmin-10x.log");
    QVERIFY(!capture.isEmpty());
    // Fed in pieces of at most the receive limit; the cut may fall inside a sentence, and mid()
    // makes the last piece shorter.
    for (int at = 0; at < capture.size(); at += tst::kReceiveLimit)
        tst::feed(core, capture.mid(at, tst::kReceiveLimit));
    // The capture was fed in full, yet there is nothing to pass on, as no piece held "GNRMC".
    QCOMPARE(core->get_carplay_gpsinfomation_to_AA(), QString());
    core->carplay_gps_data_analysis();
    // The analysis still produces a sentence: status "V" with the default position, speed 0.0 and
    // course 0.0000.
    QVERIFY2(core->m_gprmc.contains(",V,0031.220000,N,00121.480000,E,0.0,0.0000,"), qPrintable(core->m_gprmc));
}

// The arrival of each chunk holding "GNRMC" and the analysis time reach the
// pure analysis: a chunk of any other content does not renew the arrival.
void TstAnalysis::silenceOnTheFeedClock()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    const QByteArray fix = tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A");
    const QByteArray motion = "{\"gyro_x\":-1.2345,\"gyro_y\":12.3456,\"gyro_z\":-0.0012}";
    // Not a plain getter: it runs a whole analysis as of `now` and then reads the status from the
    // RMC it made.
    auto status = [&](qint64 now) {
        core->carplay_gps_data_analysis(now);
        return tst::fieldOf(core->m_gprmc, 2);
    };
    // Hands the chunk over with a chosen arrival time, so the silence can be tested to the
    // millisecond without waiting.
    auto take = [&](const QByteArray& chunk, qint64 at) {
        core->carplay_gps_take_chunk(chunk.constData(), size_t(chunk.size()), at);
    };

    // No chunk has arrived yet, so there is no fix at any time.
    QCOMPARE(status(5000), QString("V"));
    take(fix, 10000);
    // Arrived at 10000, so 3000 ms old: the last moment at which the fix still counts.
    QCOMPARE(status(13000), QString("A"));
    QCOMPARE(core->get_carplay_gpsinfomation_to_AA(13000), QString::fromLatin1(fix));
    // Had this chunk renewed the arrival, the fix would be only 1001 ms old at 13001 and the next
    // status would be "A".
    take(motion, 12000);
    // 3001 ms after the fix, one too many. The getter below goes by the same limit and returns
    // nothing.
    QCOMPARE(status(13001), QString("V"));
    QCOMPARE(core->get_carplay_gpsinfomation_to_AA(13001), QString());
    // A new fix ends the silence at once, and its 3000 ms count from its own arrival, to 16001.
    take(fix, 13001);
    QCOMPARE(status(16001), QString("A"));

    // Without a time given, both read the feed clock.
    tst::feed(core, fix);
    core->carplay_gps_data_analysis();
    QCOMPARE(tst::fieldOf(core->m_gprmc, 2), QString("A"));
    // The chunk arrived before this clock reading, so it is at least 3100 ms old here, past the
    // limit of 3000.
    QCOMPARE(status(CCarplayLib::feed_clock_ms() + 3100), QString("V"));
    // The "V" just above came from a time given by hand. By the real clock the chunk is still
    // fresh, and that analysis has not discarded it.
    QCOMPARE(core->get_carplay_gpsinfomation_to_AA(), QString::fromLatin1(fix));
}

QTEST_GUILESS_MAIN(TstAnalysis)
#include "tst_analysis.moc"
