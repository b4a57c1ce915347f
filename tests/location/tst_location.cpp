// Location delivery: the writer's clock arithmetic and time fields, and the
// writer thread against the simulated middleware.
#include <QtTest>

#include "location/nmea/location_clock.h"
#include "sim_core.h"

namespace {
std::vector<QJsonArray> writes()
{
    return sim::calls("ov_dev_write_location_data");
}

// The simulated phone's iAP2 link, bound to the core as the attach does.
OVDev* bindLink(CCarplayLib* core)
{
    sim::attach({"phone", QStringLiteral("iap2"), 2, QStringLiteral("S1")});
    OVDev* link = static_cast<OVDev*>(sim::deviceHandle("phone"));
    std::lock_guard<std::mutex> lock(core->m_state_mutex);
    core->m_iap2 = link;
    core->m_iap2connect_status = true;
    return link;
}

bool writerRunning(CCarplayLib* core)
{
    std::lock_guard<std::mutex> lock(core->m_state_mutex);
    return core->m_location_status && core->m_location_thread != 0;
}
} // namespace

class TstLocation : public QObject
{
    Q_OBJECT

private slots:
    void alignment_data();
    void alignment();
    void dateField_data();
    void dateField();
    void timeFields_data();
    void timeFields();
    void sentencesInOrderAtOnePhase_data();
    void sentencesInOrderAtOnePhase();
    void twoStartsMakeOneThread();
    void stopThenStartMakesANewThread();
    void stopWhileIdleDoesNothing();
    void nothingSentAfterStopReturns();
    void linkRemovedWhileWriterRuns();
    void writerEndsByItselfWithoutLink();
    void vehicleStatusRequestsIgnored();
};

void TstLocation::alignment_data()
{
    QTest::addColumn<int>("msec");
    QTest::addColumn<int>("firstSleepMs");
    QTest::newRow("200 ms past the second") << 200 << 300;
    QTest::newRow("750 ms past the second") << 750 << 750;
    QTest::newRow("at the half second") << 500 << 0;
    QTest::newRow("at the full second") << 0 << 500;
    QTest::newRow("501 ms") << 501 << 999;
}

void TstLocation::alignment()
{
    QFETCH(int, msec);
    QFETCH(int, firstSleepMs);
    QCOMPARE(first_cycle_sleep_ms(msec), firstSleepMs);
    // After the first sleep the clock reads about x.503: the next cycle wakes
    // at the half second of the following second.
    QCOMPARE(cycle_sleep_us(503000), 997000L);
    QCOMPARE(cycle_sleep_us(500000), 1000000L);
}

void TstLocation::dateField_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("date");
    QTest::newRow("fifth of March 2024") << 2024 << 3 << 5 << "050324";
    QTest::newRow("year ending in 05 keeps its zero") << 2005 << 11 << 30 << "301105";
    QTest::newRow("year 2000") << 2000 << 1 << 1 << "010100";
}

void TstLocation::dateField()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, date);
    QCOMPARE(nmea_date_text(year, month, day), date);
}

void TstLocation::timeFields_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("nmea");
    QTest::addColumn<QString>("pascd");
    QTest::newRow("phase 503 after a 300 ms alignment") << 1 << 2 << 3 << 503 << "010203.50" << "3723.503";
    QTest::newRow("phase 500 of the replay") << 12 << 34 << 56 << 500 << "123456.50" << "45296.500";
    QTest::newRow("midnight") << 0 << 0 << 0 << 500 << "000000.50" << "0.500";
    QTest::newRow("last second of the day") << 23 << 59 << 59 << 999 << "235959.99" << "86399.999";
    QTest::newRow("one-digit phase loses its digit") << 10 << 0 << 0 << 7 << "100000." << "36000.7";
}

void TstLocation::timeFields()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(int, phase);
    QFETCH(QString, nmea);
    QFETCH(QString, pascd);
    QCOMPARE(nmea_time_text(hour, minute, second, phase), nmea);
    QCOMPARE(pascd_time_text(hour * 3600 + minute * 60 + second, phase), pascd);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->carplay_set_location_time(2024, 3, 5, hour, minute, second, phase);
    QCOMPARE(core->m_nmea_time, nmea);
    QCOMPARE(core->m_pascd_time, pascd);
    QCOMPARE(core->m_nmea_date, QString("050324"));
    QCOMPARE(core->m_msec_phase, phase);
}

void TstLocation::sentencesInOrderAtOnePhase_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("GGA only asked") << 0x01;
    QTest::newRow("everything asked") << 0x1f;
    QTest::newRow("nothing asked") << 0x00;
}

void TstLocation::sentencesInOrderAtOnePhase()
{
    QFETCH(int, mask);
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, static_cast<uint8_t>(mask), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 6, 5000);
    core->carplay_Lib_stopLocation();

    const std::vector<QJsonArray> sent = writes();
    QVERIFY2(sent.size() % 3 == 0, qPrintable(QString::number(sent.size())));
    const char* order[] = {"$GPGGA,", "$GPRMC,", "$PASCD,"};
    QString phase;
    for (size_t i = 0; i < sent.size(); ++i) {
        const QString sentence = sent[i].at(1).toString();
        QCOMPARE(sent[i].at(0).toString(), QString("phone"));
        QVERIFY2(sentence.startsWith(order[i % 3]), qPrintable(sentence));
        QVERIFY2(tst::sentenceFault(sentence).isEmpty(), qPrintable(tst::sentenceFault(sentence)));
        if (i % 3 == 2) {
            // Every cycle carries the millisecond phase of the first, at or past the half second.
            const QString ending = tst::fieldOf(sentence, 1).section('.', 1);
            if (phase.isEmpty())
                phase = ending;
            QCOMPARE(ending, phase);
            QVERIFY2(phase.toInt() >= 500, qPrintable(phase));
            QCOMPARE(tst::fieldOf(sent[i - 2].at(1).toString(), 1).section('.', 1), phase.chopped(1));
        }
    }
    for (const sim::Event& event : sim::events()) {
        if (event.kind == "call" && event.fields.value("api") == "ov_dev_write_location_data")
            QCOMPARE(event.thread, QString("writer"));
    }
}

void TstLocation::twoStartsMakeOneThread()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    const pthread_t first = core->m_location_thread;
    QVERIFY(first != 0);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(pthread_equal(core->m_location_thread, first));
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    // One thread sends one triple per cycle, never two.
    QVERIFY2(writes().size() % 3 == 0 && writes().size() <= 6, qPrintable(QString::number(writes().size())));
}

void TstLocation::stopThenStartMakesANewThread()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    QVERIFY(!writerRunning(core));
    QCOMPARE(core->m_location_thread, pthread_t(0));

    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(writerRunning(core));
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->carplay_Lib_stopLocation();
}

void TstLocation::stopWhileIdleDoesNothing()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->get_speed(64 * 30);
    core->get_speed(64 * 31);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    core->carplay_Lib_stopLocation();
    core->stopLocationWriter(true);
    QCOMPARE(core->m_speed_count, 2);
    QVERIFY(!writerRunning(core));
}

void TstLocation::nothingSentAfterStopReturns()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->get_speed(64 * 30);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->stopLocationWriter(true);
    const size_t sent = writes().size();
    QCOMPARE(core->m_speed_count, 0);
    QTest::qWait(1200); // longer than a cycle
    QCOMPARE(writes().size(), sent);
}

void TstLocation::linkRemovedWhileWriterRuns()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    OVDev* link = bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);

    core->iap2_Lib_detach_event(link, nullptr);
    QVERIFY(!writerRunning(core));

    // The link is released only after the writer's last write.
    const std::vector<sim::Event> events = sim::events();
    int lastWrite = -1, release = -1;
    for (int i = 0; i < int(events.size()); ++i) {
        const QString api = events[i].fields.value("api").toString();
        if (api == "ov_dev_write_location_data")
            lastWrite = i;
        if (api == "ov_object_unref" && release < 0)
            release = i;
    }
    QVERIFY2(release > lastWrite && lastWrite >= 0,
             qPrintable(QStringLiteral("write %1, release %2").arg(lastWrite).arg(release)));
}

void TstLocation::writerEndsByItselfWithoutLink()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    const pthread_t thread = core->m_location_thread;
    // It analyses once, finds no link and ends; status and handle stay set.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::recursive_mutex> lock(core->m_analysis_mutex);
                                 return core->m_gps_analysed;
                             }()),
                             5000);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(pthread_equal(core->m_location_thread, thread));
    QVERIFY(writerRunning(core));
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    QVERIFY(!writerRunning(core));
    QVERIFY(writes().empty());
}

void TstLocation::vehicleStatusRequestsIgnored()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->cp_Lib_start_vehicle_status_updates(nullptr, 0xff, nullptr);
    core->cp_Lib_stop_vehicle_status_updates(nullptr, nullptr);
    QVERIFY(!writerRunning(core));
    QVERIFY(sim::errors().empty());
}

QTEST_GUILESS_MAIN(TstLocation)
#include "tst_location.moc"
