// The session-start watchdog and the middleware restart with its USB reset.
#include <QSignalSpy>
#include <QtTest>

#include "sim_core.h"

using namespace tst;

namespace {

// Checks the timer that waits for a session device after a link has appeared, and ov_restart,
// which drops the core's bindings and power-cycles the USB port. The watchdog test plays a
// scripted course of attach and detach steps and counts carplayNoConnect. The restart tests
// compare the recorded OS calls and log lines with exact lists, once with nothing bound and then
// with a link and a session attached. Later tests cover what follows a restart: registering again,
// a new link, and late signals from the old devices. The command strings must match what the core
// passes character for character.
const char* const kRoleSwitch = "/sys/bus/platform/devices/ci_hdrc.0/inputs/switch_role";
const char* const kVbusOff = "echo off -n > `ls -d /sys/devices/soc0/tps2549*/enable`";
const char* const kVbusOn = "echo on -n > `ls -d /sys/devices/soc0/tps2549*/enable`";
// Filter for restart(): only these calls are compared there, so middleware calls made during the
// restart do not disturb the expected order.
const QStringList kOsCalls{"umount2", "sysfs_write", "system", "usleep"};

// The watchdog's 10 s made short; the interval itself is checked by the attach tests.
const int kShortWatchdog = 30;

} // namespace

// One fixture serves all tests and is stopped after each test or data row, so a running timer or
// location thread has to end with its own core.
class TstWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { m_fixture.stop(); }
    void watchdog_data();
    void watchdog();
    void restart_data();
    void restart();
    void restartBound();
    void locationAfterRecovery();
    void oldSessionDetachAfterRestart();
    void echoWrite();

private:
    SimCore m_fixture;
};

// A course is a comma-separated list of steps that watchdog() plays in order. The interval is
// chosen per row: 30 ms where the timer may run out at once, 1000 ms where later steps have to
// arrive before it does.
void TstWatchdog::watchdog_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("noConnect");

    // Long enough for the steps that must come in time, short for the rest.
    const int inTime = 1000;
    QTest::newRow("no session device: fires") << "link" << kShortWatchdog << 1;
    QTest::newRow("session device within the time") << "link,session" << inTime << 0;
    // The reset step clears the flag set by the first session device, so the row passes only if
    // attaching the same device a second time sets it again.
    QTest::newRow("duplicate session device also counts") << "link,session,reset,session" << inTime << 0;
    QTest::newRow("link removed: disarmed") << "link,remove" << inTime << 0;
    // Both reports reach the core before the queued watchdog start runs.
    QTest::newRow("session device before the watchdog starts") << "burst" << kShortWatchdog << 0;
}

void TstWatchdog::watchdog()
{
    QFETCH(QString, course);
    QFETCH(int, interval);
    QFETCH(int, noConnect);
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    // Has to come before the first step, because attaching the link starts the timer with whatever
    // interval is set by then.
    core->m_carplayiap2connect->setInterval(interval);
    QSignalSpy spy(core, &CCarplayLib::carplayNoConnect);

    for (const QString& step : course.split(',')) {
        if (step == "link") {
            plug(iap2Link("L", "S1"));
        } else if (step == "session") {
            plug(sessionDevice("C"));
        } else if (step == "reset") {
            core->m_carplayconnectok = false; // as if the watchdog had been armed again
        } else if (step == "remove") {
            sim::detach(QString("L"));
            settle();
        } else if (step == "burst") {
            // Both attaches are issued inside one burst and events are processed only afterwards;
            // two plug() calls would not reproduce this order.
            sim::burst([] {
                sim::attach(iap2Link("L", "S1"));
                sim::attach(sessionDevice("C"));
            });
            settle();
        }
    }

    // Every arming ends, by firing once or by the removal; the timeout
    // emits before it stops the timer.
    QTRY_VERIFY(!core->m_carplayiap2connect->isActive());
    // Read only once the timer is inactive. In the session rows the timer still runs its full
    // interval, and the flag is what keeps the timeout silent, so an earlier count of 0 would
    // prove nothing.
    QCOMPARE(spy.count(), noConnect);
    QVERIFY2(!core->m_carplayconnectok, "a passed watchdog leaves the flag set for the next arming");
}

// umountFailures is the number of unmount attempts that fail. With 0 there is no retry; with 1 the
// core sleeps 1000000 µs and the second attempt works; with 2 both fail, and the role switch and
// power cycle follow all the same. Power stays off for 500000 µs, half a second, in every row.
void TstWatchdog::restart_data()
{
    QTest::addColumn<int>("umountFailures");
    QTest::addColumn<bool>("roleSwitchFile");
    QTest::addColumn<QStringList>("osCalls");
    QTest::addColumn<QStringList>("logs");

    const QString umount = QString("[\"/dev/iap2\",\"MNT_DETACH\"]");
    const QString role = QString("[\"%1\",\"1\"]").arg(kRoleSwitch);
    const QString off = QString("[\"%1\"]").arg(kVbusOff);
    const QString on = QString("[\"%1\"]").arg(kVbusOn);
    const QString echo = QString("echo_write-->%1--->1").arg(kRoleSwitch);
    // "(nil)" is how glibc prints a null pointer with %p; no link is bound in these rows.
    const QString detachLine = "detach dev usb (nil)\n";

    QTest::newRow("mounted") << 0 << true << QStringList{"umount2 " + umount, "sysfs_write " + role, "system " + off,
                                                         "usleep [500000]", "system " + on}
                             << QStringList{detachLine, echo};
    QTest::newRow("not mounted") << 2 << true
                                 << QStringList{"umount2 " + umount, "usleep [1000000]", "umount2 " + umount,
                                                "sysfs_write " + role, "system " + off, "usleep [500000]",
                                                "system " + on}
                                 << QStringList{detachLine, "umount failed sleep 1s: trying again",
                                                "umount failed again", echo};
    QTest::newRow("second unmount works") << 1 << true
                                          << QStringList{"umount2 " + umount, "usleep [1000000]", "umount2 " + umount,
                                                         "sysfs_write " + role, "system " + off, "usleep [500000]",
                                                         "system " + on}
                                          << QStringList{detachLine, "umount failed sleep 1s: trying again", echo};
    // The echo line is logged before the path is opened, so it appears even though no sysfs_write
    // follows. The failed role switch does not keep the port from being power-cycled.
    QTest::newRow("no role switch file")
        << 0 << false << QStringList{"umount2 " + umount, "system " + off, "usleep [500000]", "system " + on}
        << QStringList{detachLine, echo, QString("path:%1").arg(kRoleSwitch), "open path error"};
}

void TstWatchdog::restart()
{
    QFETCH(int, umountFailures);
    QFETCH(bool, roleSwitchFile);
    QFETCH(QStringList, osCalls);
    QFETCH(QStringList, logs);

    sim::Platform platform;
    platform.umount_failures = umountFailures;
    platform.role_switch_file = roleSwitchFile;
    m_fixture.startRegistered(platform);
    QSignalSpy status(m_fixture.core, &CCarplayLib::carplayStatusChanged);

    // Nothing is bound: both error lines, and the port is still reset.
    m_fixture.core->ov_restart();

    QStringList actual;
    // Walks the trace in recorded order and renders each matching call as its name and JSON
    // arguments, for example "usleep [500000]", so one comparison covers order, arguments and the
    // number of calls.
    for (const sim::Event& event : sim::events()) {
        const QString api = event.fields.value("api").toString();
        if (event.kind == "call" && kOsCalls.contains(api))
            actual << api + " " + json(event.fields.value("args").toArray());
    }
    QCOMPARE(actual, osCalls);
    QCOMPARE(glogTexts(), logs);
    QCOMPARE(errorTexts(), (QStringList{"@KVR**CCarplayLib::iap2_Lib_detach_event*ov_object_unref*",
                                        "@KVR**CCarplayLib::carplay_Lib_dev_DetachCallback*NULL == m_global_dev*"}));
    QCOMPARE(m_fixture.core->m_carplay_Lib_connectStatus, cp::SessionClosed);
    // The closed status is announced once even though no session existed before the restart.
    QCOMPARE(status.count(), 1);
}

// Restarts with a link, a running location writer and a session all in place. The core has to
// forget its handles, connections and states without calling the middleware to release them.
void TstWatchdog::restartBound()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    sim::status("L", 18);
    QVERIFY(sim::signal("start_location_info", "L", QJsonArray{1}));
    QVERIFY(core->m_location_status);
    // An arbitrary non-zero marker: if the restart cleared the speed samples, the check for 5
    // below would fail.
    core->m_speed_count = 5;
    plug(sessionDevice("C"));
    QSignalSpy switchOff(core, &CCarplayLib::cpswitchoff);
    // Drops the calls made while attaching, so the empty lists expected below speak only of the
    // restart.
    sim::clearEvents();

    core->ov_restart();

    // The writer is stopped and joined; the speed samples are kept.
    QVERIFY(!core->m_location_status);
    QCOMPARE(core->m_location_thread, pthread_t(0));
    QCOMPARE(core->m_speed_count, 5);

    // The middleware is reset under the handles: nothing is released or disconnected.
    QCOMPARE(callNames({"ov_object_unref", "ov_object_signal_disconnect"}), QStringList());
    QCOMPARE(glogTexts().value(0), QString::asprintf("detach dev usb %p\n", sim::deviceHandle("L")));
    QCOMPARE(errorTexts(), QStringList());
    QVERIFY(!core->m_iap2);
    QVERIFY(!core->m_global_dev);
    QVERIFY(!core->m_iap2connect_status);
    QCOMPARE(core->m_initModeTime, 0);
    QCOMPARE(core->m_carplay_Lib_connectStatus, cp::SessionClosed);
    QVERIFY(!core->m_cp_out);
    QCOMPARE(switchOff.count(), 0);
    QVERIFY(!core->m_location_signals_connected);
    // Slots 4 to 7 must read 0 although no disconnect call was made: the ids are simply forgotten.
    for (int slot = 4; slot < 8; ++slot)
        QVERIFY2(core->m_ovsignal[slot] == 0, qPrintable(QString("slot %1 kept its id").arg(slot)));
    // Matches the absence of ov_object_unref above: the restart clears the core's pointers but
    // leaves the reference counts of both devices at 2.
    QCOMPARE(sim::refCount("L"), 2);
    QCOMPARE(sim::refCount("C"), 2);

    // The old link's removal finds nothing bound.
    sim::clearEvents();
    sim::detach(QString("L"));
    settle();
    QCOMPARE(callNames(), QStringList());
}

// After a restart, registering again must let a new link work like the first one. Connection state
// left over from the old link would keep the location signals from being connected to L2, and the
// phone would then get no position.
void TstWatchdog::locationAfterRecovery()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    sim::status("L", 18);
    core->ov_restart();
    core->carplay_Lib_registerCallBack();

    plug(iap2Link("L2", "S1"));
    QVERIFY(core->m_iap2connect_status);
    QCOMPARE(static_cast<void*>(core->m_iap2), sim::deviceHandle("L2"));
    // The trace is not cleared in this test, so the two calls are one for L and one for L2.
    QCOMPARE(callNames({"ov_misc_carplay_init_modes"}).size(), 2);
    sim::status("L2", 18);
    QVERIFY2(sim::isConnected("L2", "start_location_info"), "the phone gets no position after a recovery");
    QVERIFY(sim::isConnected("L2", "stop_vehicle_status_updates"));
}

void TstWatchdog::oldSessionDetachAfterRestart()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    plug(sessionDevice("C"));
    core->ov_restart();
    // The count of disconnects below must not include anything from the attach or the restart.
    sim::clearEvents();

    // The old device's signals are still connected; its detach runs in full
    // but has no handle to release.
    QVERIFY(sim::signal("dev_detach", "C", QJsonArray{}));
    QCOMPARE(callNames({"ov_object_unref"}), QStringList());
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::carplay_Lib_dev_DetachCallback*NULL == m_global_dev*"});
    // The detach still disconnects eight signals; only the release is skipped, since the restart
    // has already cleared the device pointer.
    QCOMPARE(callNames({"ov_object_signal_disconnect"}).size(), 8);
}

// A null path or null value returns 0 before any write. A successful write returns 0 as well, so
// the recorded calls and not the result tell the cases apart. The value "10" shows that the whole
// string is written, not just its first character.
void TstWatchdog::echoWrite()
{
    m_fixture.startRegistered();
    QCOMPARE(echo_write(nullptr, "1"), 0);
    QCOMPARE(echo_write(kRoleSwitch, nullptr), 0);
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(echo_write(kRoleSwitch, "10"), 0);
    QCOMPARE(callArgs("sysfs_write"), QStringList{QString("[\"%1\",\"10\"]").arg(kRoleSwitch)});
}

QTEST_GUILESS_MAIN(TstWatchdog)
#include "tst_watchdog.moc"
