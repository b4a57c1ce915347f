// Device attach: the iAP2 link and the CarPlay session device.
#include <QSignalSpy>
#include <QtTest>

#include "sim_core.h"

using namespace tst;

namespace {
// Twelve hex digits without separators. linkBranch() expects them back in pairs joined by colons.
const char* const kOption =
    "<?xml version=\"1.0\"?>\n<option><manage><address>001122aabbcc</address></manage></option>\n";
}

class TstAttach : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { m_fixture.stop(); }
    void linkBranch_data();
    void linkBranch();
    void addressNotInItsForm_data();
    void addressNotInItsForm();
    void linkIgnored_data();
    void linkIgnored();
    void secondCarplayLink();
    void linkRefFails();
    void initialModesOncePerLink();
    void sessionBranch();
    void sessionSlotMap();
    void sessionRefFails();
    void secondSessionDevice();
    void otherDevices_data();
    void otherDevices();

private:
    // Starts the core with the option file in place. The platform has to be filled in before the
    // start, which takes it as an argument.
    void startWithOption()
    {
        sim::Platform platform;
        platform.bt_option_xml = std::string(kOption);
        m_fixture.startRegistered(platform);
    }
    SimCore m_fixture;
};

void TstAttach::linkBranch_data()
{
    // An empty bluetoothIds means that ov_misc_set_bluetoothids is not called at all, not that it
    // is called without ids.
    QTest::addColumn<bool>("optionFile");
    QTest::addColumn<QStringList>("bluetoothIds");
    // The address keeps the case of the option file.
    QTest::newRow("head unit address known") << true << QStringList{"[\"00:11:22:aa:bb:cc\"]"};
    QTest::newRow("no option file: no ids") << false << QStringList();
}

// An option file address that is not twelve hexadecimal digits is refused
// when read: its error line, and the link gets no identifiers.
void TstAttach::addressNotInItsForm_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("separators and a line end") << "GG:HH,*$\r\nX";
    QTest::newRow("16 characters") << "00112233AABBCCDD";
    QTest::newRow("11 characters") << "00112233AAB";
    QTest::newRow("not hexadecimal") << "00112233AABG";
    QTest::newRow("a character of two bytes") << QString::fromUtf8("00112233AAB\xc3\xa9");
    QTest::newRow("blanks around it") << " 001122AABBCC ";
}

void TstAttach::addressNotInItsForm()
{
    QFETCH(QString, address);
    sim::Platform platform;
    platform.bt_option_xml = "<option><manage><address>" + address.toStdString() + "</address></manage></option>";
    m_fixture.startRegistered(platform);
    m_fixture.core->read_xml_btaddress();
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::read_xml_btaddress*address*"});
    QCOMPARE(m_fixture.core->m_btAddress, QString());
    plug(iap2Link("L", "S1"));
    QCOMPARE(callArgs("ov_misc_set_bluetoothids"), QStringList());
}

void TstAttach::linkBranch()
{
    QFETCH(bool, optionFile);
    QFETCH(QStringList, bluetoothIds);
    if (optionFile)
        startWithOption();
    else
        m_fixture.startRegistered();
    // The spy has to exist before plug(), or it would miss a signal emitted during the attach.
    QSignalSpy armed(m_fixture.core, &CCarplayLib::carplayIap2ConnectStart);
    plug(iap2Link("L", "S1"));

    // The whole list is compared, so the order counts: the reference comes before any other use of
    // the link, and the Bluetooth ids come last, when the address is known.
    QStringList expected{
        "ov_object_ref",
        "ov_object_signal_connect",
        "ov_object_set_properties",
        "ov_misc_set_righthand",
        "ov_misc_save_pb",
        "ov_misc_carplay_init_modes",
        "ov_dev_register_status_listener",
        "ov_dev_register_detach_listener",
    };
    if (optionFile)
        expected << "ov_misc_set_bluetoothids";
    QCOMPARE(callNames(), expected);
    QCOMPARE(callArgs("ov_object_signal_connect"), QStringList{"[\"L\",\"send_mac_serial\"]"});
    QCOMPARE(callArgs("ov_misc_set_righthand"), QStringList{"[1]"});
    QCOMPARE(callArgs("ov_misc_save_pb"), QStringList{"[\"pb\"]"});
    QCOMPARE(callArgs("ov_misc_set_bluetoothids"), bluetoothIds);
    QCOMPARE(errorTexts(), QStringList());

    CCarplayLib* core = m_fixture.core;
    QCOMPARE(static_cast<void*>(core->m_iap2), sim::deviceHandle("L"));
    QVERIFY(core->m_iap2connect_status);
    QCOMPARE(core->m_initModeTime, 1);
    // Slot 18 keeps the id of the send_mac_serial connection, which the link's removal needs to
    // disconnect it.
    QVERIFY(core->m_ovsignal[18] != 0);
    // A device the core has not taken counts 1, as L2 does in secondCarplayLink(). The core's own
    // reference makes it 2.
    QCOMPARE(sim::refCount("L"), 2);
    QCOMPARE(core->m_status_listener.user_data, sim::deviceHandle("L"));
    QCOMPARE(armed.count(), 1);
    QVERIFY(core->m_carplayiap2connect->isActive());
    QCOMPARE(core->m_carplayiap2connect->interval(), 10000);
    // The timer repeats every 10 seconds until something stops it.
    QVERIFY(!core->m_carplayiap2connect->isSingleShot());
    QCOMPARE(m_fixture.knownDevice("m_listname1"), QString("S1"));
}

void TstAttach::linkIgnored_data()
{
    // A missing iapType is its own row because it must be turned down like a wrong number, and not
    // fall back to an accepted value.
    QTest::addColumn<std::optional<int>>("iapType");
    QTest::newRow("iapType 1") << std::optional<int>(1);
    QTest::newRow("iapType 3") << std::optional<int>(3);
    QTest::newRow("no iapType") << std::optional<int>();
}

void TstAttach::linkIgnored()
{
    QFETCH(std::optional<int>, iapType);
    startWithOption();
    // Read after the start, so whatever the start wrote is not taken for a change made by the
    // link.
    const QByteArray before = m_fixture.fileContent("hmi_cp.conf");
    plug(iap2Link("L", "S1", iapType));
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(errorTexts(), QStringList());
    QVERIFY(!m_fixture.core->m_iap2connect_status);
    QCOMPARE(m_fixture.core->m_initModeTime, 0);
    QCOMPARE(m_fixture.fileContent("hmi_cp.conf"), before);
}

// The first link wins. Neither another link nor a repeated report of the same one may cause a
// call, take a reference or enter the known devices.
void TstAttach::secondCarplayLink()
{
    startWithOption();
    plug(iap2Link("L", "S1"));
    // A second connect would put a new id in this slot and lose the one needed to disconnect the
    // first.
    const quint64 slot18 = m_fixture.core->m_ovsignal[18];
    sim::clearEvents();
    plug(iap2Link("L2", "S2"));
    plug(iap2Link("L", "S1")); // the same link reported again
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(m_fixture.core->m_ovsignal[18], slot18);
    QCOMPARE(static_cast<void*>(m_fixture.core->m_iap2), sim::deviceHandle("L"));
    QCOMPARE(sim::refCount("L2"), 1);
    QCOMPARE(m_fixture.knownDevice("m_listname2"), QString());
}

void TstAttach::linkRefFails()
{
    startWithOption();
    QSignalSpy armed(m_fixture.core, &CCarplayLib::carplayIap2ConnectStart);
    // The last argument makes ov_object_ref fail. The attach must then end there: no handle kept,
    // no timer armed, no device remembered.
    plug(iap2Link("L", "S1"), 0, true);
    QCOMPARE(callNames(), QStringList{"ov_object_ref"});
    QVERIFY(!m_fixture.core->m_iap2);
    QVERIFY(!m_fixture.core->m_iap2connect_status);
    QCOMPARE(armed.count(), 0);
    QCOMPARE(m_fixture.knownDevice("m_listname1"), QString());
}

void TstAttach::initialModesOncePerLink()
{
    startWithOption();
    // A value of 1 means that the initial modes were already sent. That leaves out this one call
    // while the rest of the attach goes on. The link's removal and the session's detach set it
    // back to 0.
    m_fixture.core->m_initModeTime = 1;
    plug(iap2Link("L", "S1"));
    QCOMPARE(callNames({"ov_misc_carplay_init_modes"}), QStringList());
    QVERIFY(m_fixture.core->m_iap2connect_status);
}

void TstAttach::sessionBranch()
{
    startWithOption();
    CCarplayLib* core = m_fixture.core;
    core->m_warningframeflag = false; // both addresses empty: the audio request goes out
    plug(iap2Link("L", "S1"));
    // Drops the calls of the link's attach, so the list below holds those of the session device
    // alone.
    sim::clearEvents();
    QSignalSpy status(core, &CCarplayLib::carplayStatusChanged);
    QSignalSpy timer(core, &CCarplayLib::cp_timer_start);
    plug(sessionDevice("C"));

    // Once the device is referenced, the Bluetooth audio state goes to false before any signal is
    // connected. The resource mode request comes last, after all eight connects.
    QStringList expected{"ov_object_ref", "CBTCtrl::setBTPCMStateToCore"};
    for (int i = 0; i < 8; ++i)
        expected << "ov_object_signal_connect";
    expected << "ov_dev_carplay_change_resource_mode";
    QCOMPARE(callNames(), expected);
    QCOMPARE(callArgs("CBTCtrl::setBTPCMStateToCore"), QStringList{"[false]"});
    QCOMPARE(callArgs("ov_object_signal_connect"),
             (QStringList{"[\"C\",\"request_ui\"]", "[\"C\",\"modes_changed\"]", "[\"C\",\"dev_detach\"]",
                          "[\"C\",\"disable_bluetooth\"]", "[\"C\",\"duck_audio\"]", "[\"C\",\"unduck_audio\"]",
                          "[\"C\",\"carplay_session_status\"]", "[\"C\",\"audio_info\"]"}));
    QCOMPARE(callArgs("ov_dev_carplay_change_resource_mode"), QStringList{"[\"C\",[1,1,1,1,1]]"});

    QCOMPARE(static_cast<void*>(core->m_global_dev), sim::deviceHandle("C"));
    QCOMPARE(core->m_carplay_Lib_connectStatus, cp::DeviceConnected);
    QCOMPARE(sim::refCount("C"), 2);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QCOMPARE(timer.count(), 1);
    QVERIFY(core->m_carplayconnectok);
    // The borrow removal follows 100 ms later, once.
    QVERIFY(core->m_borrow_remove_timer->isActive());
    // Runs the event loop until the timer is inactive. A repeating timer would stay active and
    // fail the check when the wait runs out.
    QTRY_VERIFY(!core->m_borrow_remove_timer->isActive());
}

// An id says nothing about its signal, so each slot is tested by disconnecting it and reading from
// the log which device and signal the id belonged to.
void TstAttach::sessionSlotMap()
{
    startWithOption();
    plug(iap2Link("L", "S1"));
    plug(sessionDevice("C"));
    CCarplayLib* core = m_fixture.core;
    // Nine of the 20 slots are filled: eight by the session and slot 18 by the link. Slots 4 to 7
    // are for the location signals, which wait for a status report from the link and so are empty
    // here.
    const QMap<int, QString> map{{0, "request_ui"},   {1, "modes_changed"},         {2, "dev_detach"},
                                 {3, "disable_bluetooth"}, {8, "duck_audio"},   {9, "unduck_audio"},
                                 {10, "carplay_session_status"}, {17, "audio_info"}, {18, "send_mac_serial"}};
    for (int slot = 0; slot < 20; ++slot) {
        if (!map.contains(slot)) {
            QVERIFY2(core->m_ovsignal[slot] == 0, qPrintable(QString("slot %1 holds an id").arg(slot)));
            continue;
        }
        // Cleared in each round, so the log holds just this slot's disconnect.
        sim::clearEvents();
        ov_object_signal_disconnect(core->m_ovsignal[slot]);
        const QString device = slot == 18 ? "L" : "C";
        QCOMPARE(callArgs("ov_object_signal_disconnect"),
                 QStringList{QString("[\"%1\",\"%2\"]").arg(device, map.value(slot))});
    }
}

void TstAttach::sessionRefFails()
{
    startWithOption();
    plug(iap2Link("L", "S1"));
    sim::clearEvents();
    QSignalSpy status(m_fixture.core, &CCarplayLib::carplayStatusChanged);
    // Without a reference the handle may not be kept, and the connect status must stay as it was
    // with no signal sent.
    plug(sessionDevice("C"), 0, true);
    QCOMPARE(callNames(), QStringList{"ov_object_ref"});
    QVERIFY2(!m_fixture.core->m_global_dev, "a handle without a reference was kept");
    QCOMPARE(m_fixture.core->m_carplay_Lib_connectStatus, cp::DeviceDisconnected);
    QCOMPARE(status.count(), 0);
    // It still shows that a session device came.
    QVERIFY(m_fixture.core->m_carplayconnectok);

    // The restart must not release the reference either.
    sim::clearEvents();
    // The restart runs the detach path. With m_global_dev null that path logs the error below and
    // releases nothing.
    m_fixture.core->ov_restart();
    QCOMPARE(callNames({"ov_object_unref"}), QStringList());
    QVERIFY(errorTexts().contains("@KVR**CCarplayLib::carplay_Lib_dev_DetachCallback*NULL == m_global_dev*"));
    // Still the count of an untouched device; an unref without a matching ref would have made it
    // 0.
    QCOMPARE(sim::refCount("C"), 1);
}

void TstAttach::secondSessionDevice()
{
    startWithOption();
    plug(iap2Link("L", "S1"));
    plug(sessionDevice("C"));
    // Cleared by hand to show that the second device sets it again, although it is otherwise
    // ignored and the first one stays bound.
    m_fixture.core->m_carplayconnectok = false;
    sim::clearEvents();
    QSignalSpy status(m_fixture.core, &CCarplayLib::carplayStatusChanged);
    plug(sessionDevice("C2"));
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(status.count(), 0);
    QVERIFY(m_fixture.core->m_carplayconnectok);
    QCOMPARE(static_cast<void*>(m_fixture.core->m_global_dev), sim::deviceHandle("C"));
}

// Event 0 is an attach. An unknown or missing type is passed over silently, while another event is
// logged as an error even for a known type.
void TstAttach::otherDevices_data()
{
    QTest::addColumn<std::optional<QString>>("type");
    QTest::addColumn<int>("event");
    QTest::addColumn<QStringList>("errors");

    const QStringList notAttach{"@KVR**CCarplayLib::carplay_Lib_attachCallback**"};
    QTest::newRow("unknown type") << std::optional<QString>("usb") << 0 << QStringList();
    QTest::newRow("no type") << std::optional<QString>() << 0 << QStringList();
    QTest::newRow("detach event of a link") << std::optional<QString>("iap2") << 1 << notAttach;
    QTest::newRow("detach event of a session") << std::optional<QString>("carplay") << 1 << notAttach;
}

void TstAttach::otherDevices()
{
    QFETCH(std::optional<QString>, type);
    QFETCH(int, event);
    QFETCH(QStringList, errors);
    startWithOption();
    // Starts from a link the core would accept and changes the type alone, so nothing else about
    // the device can be the reason it is ignored.
    sim::Device device = iap2Link("X", "S1");
    device.type = type;
    plug(device, event);
    QCOMPARE(callNames(), QStringList());
    QCOMPARE(errorTexts(), errors);
    QVERIFY(!m_fixture.core->m_iap2connect_status);
    QVERIFY(!m_fixture.core->m_carplayconnectok);
}

QTEST_GUILESS_MAIN(TstAttach)
#include "tst_attach.moc"
