// The control object's navigation relay: timers, display copies, compass
// direction, satellite count and the Android Auto refresh.
#include <QSignalSpy>
#include <QtTest>

#include "CarplayCtrl.h"
#include "sim_core.h"

namespace {
// The course is field 8 of the RMC, counting the time as field 1. The time, the status A and the
// position stay fixed, so the outcome of a row depends on the course text alone. An empty argument
// leaves two commas side by side, which is an empty course field.
QByteArray rmcWithCourse(const QByteArray& course)
{
    return tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2," + course + ",050324,,,A");
}
} // namespace

// Qt Test runs the private slots as tests and takes the rows of a test from the slot of the same
// name ending in _data. Each test builds its own tst::SimCore, so a test must feed whatever it
// reads. The usual path is to feed text to the core, call a slot of the control object by hand,
// and read the control's copy through its getter.
class TstNavi : public QObject
{
    Q_OBJECT

private slots:
    void direction_data();
    void direction();
    void timers();
    void positionCopiesFollowTheCore();
    void motionCopiesKeepTheirLastValue();
    void satelliteCount_data();
    void satelliteCount();
    void androidAutoGate();
    void androidAutoSeesASilentServiceAsNoFix();
};

void TstNavi::direction_data()
{
    QTest::addColumn<QByteArray>("course");
    QTest::addColumn<QString>("direction"); // "SW" is the value before

    QTest::newRow("87.50 is E") << QByteArray("87.50") << "E";
    // The expected values follow the whole-degree part of the course. 22.9 counts as 22 and is
    // still N, while 23 is NE; likewise 157.9 stays SE and 337.99 stays NW. Rounding to the
    // nearest degree would break these rows.
    QTest::newRow("22.9 is N") << QByteArray("22.9") << "N";
    QTest::newRow("23 is NE") << QByteArray("23") << "NE";
    QTest::newRow("157.9 is SE") << QByteArray("157.9") << "SE";
    QTest::newRow("202 is S") << QByteArray("202") << "S";
    QTest::newRow("292.5 is W") << QByteArray("292.5") << "W";
    QTest::newRow("337.99 is NW") << QByteArray("337.99") << "NW";
    QTest::newRow("359.5 is N") << QByteArray("359.5") << "N";
    // 360 is the last accepted course and falls in the same sector as 0; 361 below is already out
    // of range and must not wrap round to N.
    QTest::newRow("360 is N") << QByteArray("360") << "N";
    QTest::newRow(".5 is N") << QByteArray(".5") << "N";
    QTest::newRow("361 leaves it") << QByteArray("361") << "SW";
    QTest::newRow("empty course leaves it") << QByteArray() << "SW";
    QTest::newRow("negative course fails its check") << QByteArray("-87.5") << "SW";
    // The number does not fit in 32 bits, so the row also demands that an overflowing conversion
    // does not end up as some valid direction.
    QTest::newRow("huge number leaves it") << QByteArray("99999999999999") << "SW";
}

void TstNavi::direction()
{
    QFETCH(QByteArray, course);
    QFETCH(QString, direction);

    tst::SimCore fixture;

    CCarplayCtrl* ctrl = fixture.startControl();
    // No row with a usable course expects SW, so finding SW afterwards means that the slot left
    // the old direction alone.
    ctrl->m_c_direction = "SW";
    QSignalSpy emitted(ctrl, SIGNAL(cp_navi_info_direction()));
    tst::feed(fixture.core, rmcWithCourse(course));
    ctrl->navi_info_direction_slot();
    QCOMPARE(ctrl->get_ctrl_direction(), direction);
    // The signal is expected once per call, also in the rows where the direction does not change.
    QCOMPARE(emitted.count(), 1);
}

void TstNavi::timers()
{
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    // This call covers the info, position, gyro and accelerometer timers; the direction timer has
    // its own start and stop pair.
    ctrl->naivInfoStart();
    ctrl->naiv_direction_Start();
    for (QTimer* timer : {ctrl->m_naviInfoTimer, ctrl->m_naviLongLatTimer, ctrl->m_naviGyroTimer, ctrl->m_naviAccTimer,
                          ctrl->m_naviDirectionTimer})
        QVERIFY(timer->isActive());
    QSignalSpy info(ctrl, SIGNAL(navi_gps_data()));
    // wait() runs the event loop, without which no QTimer fires. It returns true as soon as
    // navi_gps_data arrives and false after 3 s, so the test fails instead of hanging.
    QVERIFY(info.wait(3000));

    ctrl->naivInfoStop();
    for (QTimer* timer : {ctrl->m_naviInfoTimer, ctrl->m_naviLongLatTimer, ctrl->m_naviGyroTimer, ctrl->m_naviAccTimer})
        QVERIFY(!timer->isActive());
    QVERIFY2(ctrl->m_naviDirectionTimer->isActive(), "naivInfoStop stopped the direction timer");
    ctrl->naiv_direction_Stop();
    QVERIFY(!ctrl->m_naviDirectionTimer->isActive());
}

void TstNavi::positionCopiesFollowTheCore()
{
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    tst::feed(fixture.core, rmcWithCourse("10.0"));
    // Feeding the core does not by itself update what the test reads here; the slot, called by
    // hand in place of its timer, refreshes the copies.
    ctrl->navi_info_long_lat_slot();
    QCOMPARE(ctrl->get_ctrl_gps_lat(), QString("3112.345"));
    QCOMPARE(ctrl->get_ctrl_gps_long(), QString("12128.765"));

    // An RMC with an empty time field: the copies are cleared too.
    tst::feed(fixture.core, tst::nmeaLine("$GNRMC,,A,3112.345,N,12128.765,E,1.2,10.0,050324,,,A"));
    ctrl->navi_info_long_lat_slot();
    QCOMPARE(ctrl->get_ctrl_gps_lat(), QString(""));
    QCOMPARE(ctrl->get_ctrl_gps_long(), QString(""));
}

void TstNavi::motionCopiesKeepTheirLastValue()
{
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    tst::feed(fixture.core, "{\"gyro_x\":-1.2345,\"gyro_y\":12.3456,\"gyro_z\":-0.0012}"
                           "{\"acc_x\":09.8100,\"acc_y\":-0.0100,\"acc_z\":00.2000}");
    // The first pair of calls fills the copies from a chunk holding both records. The second pair
    // runs after a chunk with an RMC but no motion record, and it must not overwrite them.
    ctrl->navi_info_gyro_slot();
    ctrl->navi_info_acc_slot();
    tst::feed(fixture.core, rmcWithCourse("10.0"));
    ctrl->navi_info_gyro_slot();
    ctrl->navi_info_acc_slot();
    // The core's own values have to be empty at this point. Otherwise the comparison below would
    // pass without showing that the control object holds on to its last value.
    QCOMPARE(fixture.core->get_lib_gps_gyro_x(), QString(""));
    QCOMPARE(fixture.core->get_lib_gps_acc_z(), QString(""));
    const QStringList copies{ctrl->get_ctrl_gps_gyro_x(), ctrl->get_ctrl_gps_gyro_y(), ctrl->get_ctrl_gps_gyro_z(),
                             ctrl->get_ctrl_gps_acc_x(),  ctrl->get_ctrl_gps_acc_y(),  ctrl->get_ctrl_gps_acc_z()};
    // The texts are compared character by character, so a leading zero as in 09.8100 has to
    // survive the copy; a round trip through a number would lose it.
    QCOMPARE(copies, QStringList({"-1.2345", "12.3456", "-0.0012", "09.8100", "-0.0100", "00.2000"}));
}

void TstNavi::satelliteCount_data()
{
    QTest::addColumn<QByteArray>("inView");
    QTest::addColumn<int>("count");
    QTest::newRow("twelve") << QByteArray("12") << 12;
    // The whole text has to convert: 1x gives 0, not the 1 it starts with.
    QTest::newRow("not a number") << QByteArray("1x") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TstNavi::satelliteCount()
{
    QFETCH(QByteArray, inView);
    QFETCH(int, count);
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    // 99 is in no row, so a count that was never written cannot pass for a result of 0.
    ctrl->m_c_gps_num = 99;
    tst::feed(fixture.core, rmcWithCourse("10.0") + tst::nmeaLine("$GPGSV,3,1," + inView + ",01,40,083,46"));
    // The call returns the raw field text, while the getter on the next line gives the converted
    // number: for 1x they are "1x" and 0. The call must come first, because it is what replaces
    // the 99.
    QCOMPARE(ctrl->ctrl_set_gps_num(), QString::fromLatin1(inView));
    QCOMPARE(ctrl->get_ctrl_gps_num(), count);

    // The QML setter goes to the core unchanged.
    ctrl->set_gps_num("7a");
    QCOMPARE(fixture.core->get_lib_gps_num(), QString("7a"));
}

void TstNavi::androidAutoGate()
{
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    const QByteArray chunk =
        tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A") +
        tst::nmeaLine("$GNGGA,120000.00,3112.345,N,12128.765,E,1,09,1.25,12.5,M,8.1,M,,");
    tst::feed(fixture.core, chunk);
    fixture.core->get_speed(64 * 20);
    tst::SignalLog aa(ctrl, {"naviGPSInfoToAA", "naviInfoToAA"});
    // With the status still off, the refresh must return before the analysis: no signal goes out
    // and m_gps_analysed stays false.
    ctrl->refreshTime_naviInfoToAA();
    QVERIFY(aa.entries().isEmpty());
    QVERIFY2(!fixture.core->m_gps_analysed, "analysis ran with Android Auto off");
    QVERIFY(!ctrl->get_carplay_Ctrl_AndroidAutoStatus());

    ctrl->set_carplay_Ctrl_AndroidAutoStatus(true);
    QVERIFY(ctrl->get_carplay_Ctrl_AndroidAutoStatus());
    ctrl->m_aaRefreshTimer->start();
    // Now the timer drives the refresh, so the event loop has to run, which QTRY_COMPARE does
    // while it polls. Two entries make up one refresh: first the raw chunk, then the parsed
    // values.
    QTRY_COMPARE(aa.entries().size(), 2);
    ctrl->m_aaRefreshTimer->stop();
    // The second entry holds latitude, longitude, altitude, course, satellites and HDOP. Course
    // 87.5 goes out with three decimals as 87.500 and HDOP 1.25 with one as 1.2, while 09 keeps
    // its zero.
    QCOMPARE(aa.entries(), QStringList({"naviGPSInfoToAA(" + QString::fromLatin1(chunk) + ")",
                                        "naviInfoToAA(3112.345,12128.765,12.5,87.500,09,1.2)"}));
    QCOMPARE(fixture.core->m_speed_count, 0);
}

// A chunk that arrived more than 3 s ago: Android Auto gets no RMC text, no
// position and no satellites, as if the chunk held no "GNRMC"; the HMI's
// own display parse is not concerned.
void TstNavi::androidAutoSeesASilentServiceAsNoFix()
{
    tst::SimCore fixture;
    CCarplayCtrl* ctrl = fixture.startControl();
    CCarplayLib* core = fixture.core;
    const QByteArray chunk =
        tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A") +
        tst::nmeaLine("$GNGGA,120000.00,3112.345,N,12128.765,E,1,09,1.25,12.5,M,8.1,M,,");
    tst::SignalLog aa(ctrl, {"naviGPSInfoToAA", "naviInfoToAA"});
    ctrl->set_carplay_Ctrl_AndroidAutoStatus(true);
    core->get_speed(64 * 20);
    const QStringList live{"naviGPSInfoToAA(" + QString::fromLatin1(chunk) + ")",
                           "naviInfoToAA(3112.345,12128.765,12.5,87.500,09,1.2)"};

    // Passing an arrival time in the past ages the chunk without sleeping. 2500 ms is under the 3
    // s limit and leaves 500 ms for the refresh to run; 3500 ms below is over it.
    core->carplay_gps_take_chunk(chunk.constData(), size_t(chunk.size()), CCarplayLib::feed_clock_ms() - 2500);
    ctrl->refreshTime_naviInfoToAA();
    QCOMPARE(aa.take(), live);

    core->carplay_gps_take_chunk(chunk.constData(), size_t(chunk.size()), CCarplayLib::feed_clock_ms() - 3500);
    ctrl->refreshTime_naviInfoToAA();
    // The last good altitude, held course and HDOP, as for any void fix.
    QCOMPARE(aa.take(), QStringList({"naviGPSInfoToAA()", "naviInfoToAA(,,12.5,87.500,,1.2)"}));
    // The core's own RMC keeps the last position, written with four decimals, but carries status V
    // and speed 0.0.
    QVERIFY2(core->m_gprmc.contains(",V,3112.3450,N,12128.7650,E,0.0,"), qPrintable(core->m_gprmc));
    ctrl->navi_info_long_lat_slot();
    QCOMPARE(ctrl->get_ctrl_gps_lat(), QString("3112.345"));

    // One fresh chunk is enough to bring back the full output; the silent state does not stick.
    tst::feed(core, chunk);
    ctrl->refreshTime_naviInfoToAA();
    QCOMPARE(aa.take(), live);
}

// The guiless main creates a QCoreApplication, which supplies the event loop that the timer tests
// need without requiring a display.
QTEST_GUILESS_MAIN(TstNavi)
#include "tst_navi.moc"
