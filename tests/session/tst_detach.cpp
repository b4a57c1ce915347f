// Session detach, the link's status reports and the link's removal.
#include <QSignalSpy>
#include <cstring>
#include <QtTest>

#include "sim_core.h"

using namespace tst;

namespace {

// In the order the detach disconnects them, which is also the order the attach connected them in.
const QStringList kSessionDisconnects{
    "[\"C\",\"request_ui\"]",   "[\"C\",\"modes_changed\"]",          "[\"C\",\"dev_detach\"]",
    "[\"C\",\"disable_bluetooth\"]", "[\"C\",\"duck_audio\"]",        "[\"C\",\"unduck_audio\"]",
    "[\"C\",\"carplay_session_status\"]", "[\"C\",\"audio_info\"]",
};

// The link's location signals in slot order, 4 to 7. They are connected after status 18 and not
// during the attach.
const QStringList kLocationSignals{"start_location_info", "stop_location_info", "start_vehicle_status_updates",
                                   "stop_vehicle_status_updates"};

} // namespace

// Two lifetimes are tested here. The session device "C" can go while the link "L" stays bound, and
// the link has its own removal with its own signals, timer and location state. The tests clear the
// log after connecting, so the calls they compare belong to the detach or the report.
class TstDetach : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { m_fixture.stop(); }
    void sessionDetach_data();
    void sessionDetach();
    void detachWhileDisconnected();
    void statusReports_data();
    void statusReports();
    void removal_data();
    void removal();
    void removalStopsLocation();
    void removalOfOtherType();
    void removalOfNullDevice();
    void removalWhileUnbound();

private:
    // Brings up the link first and the session on top of it. The log still holds the calls of both
    // attaches afterwards.
    void connectPhone()
    {
        m_fixture.startRegistered();
        plug(iap2Link("L", "S1"));
        plug(sessionDevice("C"));
    }
    SimCore m_fixture;
};

void TstDetach::sessionDetach_data()
{
    // Closing the session already moves the status to SessionClosed. The second row shows that the
    // detach still does its full cleanup from there.
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("connected") << false;
    QTest::newRow("after the phone closed the session") << true;
}

void TstDetach::sessionDetach()
{
    QFETCH(bool, closedFirst);
    connectPhone();
    CCarplayLib* core = m_fixture.core;
    if (closedFirst) {
        QVERIFY(sim::signal("carplay_session_status", "C", QJsonArray{}));
        QCOMPARE(core->m_carplay_Lib_connectStatus, cp::SessionClosed);
    }
    sim::clearEvents();
    QSignalSpy status(core, &CCarplayLib::carplayStatusChanged);
    QSignalSpy switchOff(core, &CCarplayLib::cpswitchoff);

    QVERIFY(sim::signal("dev_detach", "C", QJsonArray{}));

    // The log is filtered to disconnects and unrefs, and the unref must be the last of them. As
    // the next checks allow exactly eight disconnects and one unref, all signals are gone before
    // the handle is released.
    QCOMPARE(callNames({"ov_object_signal_disconnect", "ov_object_unref"}).last(), QString("ov_object_unref"));
    QCOMPARE(callArgs("ov_object_signal_disconnect"), kSessionDisconnects);
    QCOMPARE(callArgs("ov_object_unref"), QStringList{"[\"C\"]"});
    QCOMPARE(sim::refCount("C"), 1);
    QVERIFY(!core->m_global_dev);
    // Back to 0 although the link stays bound.
    QCOMPARE(core->m_initModeTime, 0);
    QCOMPARE(core->m_carplay_Lib_connectStatus, cp::SessionClosed);
    QVERIFY(!core->m_cp_out);
    // The spy was set up after the optional close, so this one signal, with argument 0, comes from
    // the detach itself in both rows.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    QCOMPARE(switchOff.count(), 0);
    QCOMPARE(errorTexts(), QStringList());
    // The link stays bound.
    QVERIFY(core->m_iap2connect_status);
}

// In the DeviceDisconnected state the detach signal must change nothing: no disconnect, no
// release, no status signal, and the handle and mode counter stay as they are.
void TstDetach::detachWhileDisconnected()
{
    connectPhone();
    m_fixture.core->m_carplay_Lib_connectStatus = cp::DeviceDisconnected;
    m_fixture.core->m_initModeTime = 1;
    sim::clearEvents();
    QSignalSpy status(m_fixture.core, &CCarplayLib::carplayStatusChanged);
    QVERIFY(sim::signal("dev_detach", "C", QJsonArray{}));
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(status.count(), 0);
    QCOMPARE(m_fixture.core->m_initModeTime, 1);
    QVERIFY(m_fixture.core->m_global_dev);
}

void TstDetach::statusReports_data()
{
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<int>("connects");
    QTest::addColumn<QStringList>("errors");

    const QString other = "@KVR**CCarplayLib::cp_lib_status_callback**";
    QTest::newRow("18") << QList<int>{18} << 4 << QStringList();
    // The second report must not connect the signals again, which would overwrite the ids of the
    // first four connections.
    QTest::newRow("18 twice") << QList<int>{18, 18} << 4 << QStringList();
    QTest::newRow("other status") << QList<int>{5} << 0 << QStringList{other};
    // Status 3 comes twice but one error is expected, so its second report adds none.
    QTest::newRow("other, then 18, then other") << QList<int>{3, 18, 3} << 4 << QStringList{other};
}

void TstDetach::statusReports()
{
    QFETCH(QList<int>, reports);
    QFETCH(int, connects);
    QFETCH(QStringList, errors);
    m_fixture.startRegistered();
    plug(iap2Link("L", "S1"));
    sim::clearEvents();
    for (int report : reports)
        sim::status("L", report);

    QStringList expected;
    // connects serves as a yes or no here; the signals are connected as a group of four or not at
    // all.
    if (connects)
        for (const QString& name : kLocationSignals)
            expected << QString("[\"L\",\"%1\"]").arg(name);
    QCOMPARE(callArgs("ov_object_signal_connect"), expected);
    QCOMPARE(errorTexts(), errors);
    QCOMPARE(m_fixture.core->m_location_signals_connected, connects > 0);
    // The four slots must agree with m_location_signals_connected, as the removal later
    // disconnects by these ids.
    for (int slot = 4; slot < 8; ++slot)
        QCOMPARE(m_fixture.core->m_ovsignal[slot] != 0, connects > 0);
}

void TstDetach::removal_data()
{
    QTest::addColumn<bool>("locationSignals");
    QTest::newRow("location signals connected") << true;
    QTest::newRow("no status 18 yet") << false;
}

// Removes the link and then attaches another, so state left over from the first would show up in
// the second.
void TstDetach::removal()
{
    QFETCH(bool, locationSignals);
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    if (locationSignals)
        sim::status("L", 18);
    sim::clearEvents();
    QSignalSpy removed(core, &CCarplayLib::cp_iap2_removed);

    sim::detach(QString("L"));
    settle();

    // The text contains the handle's address, which differs from run to run, so the expected line
    // is built from the handle itself.
    QCOMPARE(glogTexts(), QStringList{QString::asprintf("detach dev usb %p\n", sim::deviceHandle("L"))});
    // The unref comes first here, followed by five disconnects: the four location slots and then
    // slot 18.
    QCOMPARE(callNames(), (QStringList{"ov_object_unref", "ov_object_signal_disconnect", "ov_object_signal_disconnect",
                                       "ov_object_signal_disconnect", "ov_object_signal_disconnect",
                                       "ov_object_signal_disconnect"}));
    QStringList disconnects;
    // The four calls are made in either case. A slot that was never connected holds 0, which the
    // simulator logs as a pair of nulls.
    for (const QString& name : kLocationSignals)
        disconnects << (locationSignals ? QString("[\"L\",\"%1\"]").arg(name) : QString("[null,null]"));
    disconnects << "[\"L\",\"send_mac_serial\"]";
    QCOMPARE(callArgs("ov_object_signal_disconnect"), disconnects);
    QCOMPARE(sim::refCount("L"), 1);
    QVERIFY(!core->m_iap2connect_status);
    QVERIFY(!core->m_location_signals_connected);
    // The counter and the two flags above have to be reset, or the next link would be ignored or
    // go without its initial modes and location signals.
    QCOMPARE(core->m_initModeTime, 0);
    QCOMPARE(removed.count(), 1);
    QVERIFY(!core->m_carplayiap2connect->isActive());
    QCOMPARE(errorTexts(), QStringList());

    // The next link gets its initial modes and location signals again.
    sim::clearEvents();
    plug(iap2Link("L2", "S2"));
    sim::status("L2", 18);
    QCOMPARE(callNames({"ov_misc_carplay_init_modes"}).size(), 1);
    QVERIFY(sim::isConnected("L2", "start_location_info"));
}

void TstDetach::removalStopsLocation()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    sim::status("L", 18);
    QVERIFY(sim::signal("start_location_info", "L", QJsonArray{0xFF}));
    core->m_location_status = true; // whether or not a writer could start here
    core->m_speed_count = 5;

    sim::detach(QString("L"));
    settle();

    QVERIFY(!core->m_location_status);
    // A thread id of 0 means that no location writer is left.
    QCOMPARE(core->m_location_thread, pthread_t(0));
    QCOMPARE(core->m_speed_count, 0);
    // No location sentence may go to the released link.
    const std::vector<sim::Event> events = sim::events();
    // Walks the log in order. A sentence before the unref is allowed, one after it is an error.
    bool released = false;
    for (const sim::Event& event : events) {
        const QString api = event.fields.value("api").toString();
        if (api == "ov_object_unref")
            released = true;
        QVERIFY2(!(released && api == "ov_dev_write_location_data"), "a sentence went to a released link");
    }
    // Without an unref in the log the loop could not fail, so this makes sure there was one to
    // check against.
    QVERIFY(released);
}

// The type is looked up when the link is removed, not remembered from the attach. If it no longer
// says iap2, the link counts as disconnected but its reference, signals and location state are
// left alone.
void TstDetach::removalOfOtherType()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    plug(iap2Link("L", "S1"));
    sim::status("L", 18);
    // A copy of all 20 ids, compared byte for byte at the end to show that no slot was cleared or
    // replaced.
    quint64 ids[20];
    std::memcpy(ids, core->m_ovsignal, sizeof ids);
    // The middleware reports the same device with another type now.
    sim::Device changed = iap2Link("L", "S1");
    changed.type = QStringLiteral("usb");
    // Changes the properties the simulator holds for "L". It is no new attach for the core, which
    // passes over the type usb.
    plug(changed);
    core->m_location_status = true;
    core->m_speed_count = 5;
    sim::clearEvents();

    sim::detach(QString("L"));
    settle();

    QCOMPARE(callNames(), QStringList());
    QVERIFY(!core->m_iap2connect_status);
    QVERIFY(core->m_location_signals_connected);
    QVERIFY(core->m_location_status);
    QCOMPARE(core->m_speed_count, 5);
    QVERIFY(std::memcmp(ids, core->m_ovsignal, sizeof ids) == 0);
    // Set by hand above and left standing by the removal, so the test takes it back before
    // cleanup() stops the core.
    core->m_location_status = false;
}

// With no device the properties cannot be read, which gives the error. The removal is still
// announced and the mode counter reset, but the link stays bound because nothing shows that it was
// the one removed.
void TstDetach::removalOfNullDevice()
{
    m_fixture.startRegistered();
    plug(iap2Link("L", "S1"));
    sim::clearEvents();
    QSignalSpy removed(m_fixture.core, &CCarplayLib::cp_iap2_removed);
    sim::detach(std::nullopt);
    settle();
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::iap2_Lib_detach_event*ov_object_get_properties*"});
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(m_fixture.core->m_initModeTime, 0);
    QVERIFY(m_fixture.core->m_iap2connect_status);
}

// A second removal of the same link finds nothing bound. It must not release the handle again,
// which would take the count below the simulator's own 1, and it is not announced either.
void TstDetach::removalWhileUnbound()
{
    m_fixture.startRegistered();
    plug(iap2Link("L", "S1"));
    sim::detach(QString("L"));
    settle();
    sim::clearEvents();
    QSignalSpy removed(m_fixture.core, &CCarplayLib::cp_iap2_removed);
    sim::detach(QString("L"));
    settle();
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(removed.count(), 0);
}

QTEST_GUILESS_MAIN(TstDetach)
#include "tst_detach.moc"
