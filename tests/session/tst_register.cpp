// Middleware registration: the CarPlay on/off decision, the listener order,
// the stored settings, core events and the signals handled in place.
#include <QSignalSpy>
#include <QtTest>

#include "sim_core.h"

using namespace tst;

// Checks how the core registers with the middleware, run against a simulated platform. A test
// fills in a platform, and sometimes stored files, starts the fixture with them, registers the
// core, and then compares the recorded calls, the error lines and the core's own fields. The
// table-driven tests run once per row of the matching _data function. The last tests start from a
// registered core and send it events or device signals instead.
class TstRegister : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and after each data row, even when a failed
    // QCOMPARE has returned early, so no core carries over into the next row.
    void cleanup() { m_fixture.stop(); }
    void decision_data();
    void decision();
    void registrationOrder();
    void noIpcConnection();
    void noPlaybackObject();
    void storedSettings_data();
    void storedSettings();
    void coreEvents_data();
    void coreEvents();
    void disableBluetooth_data();
    void disableBluetooth();
    void sessionStatusClosesSession();

private:
    // Shared by all tests; its core is used only after a start call in the same test.
    SimCore m_fixture;
};

void TstRegister::decision_data()
{
    QTest::addColumn<int>("ipodSwitch");
    QTest::addColumn<int>("codingByte4");
    QTest::addColumn<bool>("coreRpc");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("errors");

    const QStringList none;
    const QStringList noRpc{"@KVR**CCarplayLib::carplay_Lib_registerCallBack*NULL == m_cp_rpc_info*"};
    // The three rows that are on have bit 4, bit 5 or both set. 0x0F sets only the four bits below
    // and 0xC0 only the two above, so neither group may switch CarPlay on.
    QTest::newRow("coding 0x10 is on") << 0 << 0x10 << true << true << none;
    QTest::newRow("coding 0x20 is on") << 0 << 0x20 << true << true << none;
    QTest::newRow("coding 0x30 is on") << 0 << 0x30 << true << true << none;
    QTest::newRow("coding 0x0F is off") << 0 << 0x0F << true << false << none;
    QTest::newRow("coding 0xC0 is off") << 0 << 0xC0 << true << false << none;
    // Switch value 1 overrides a coding that says on, while 2 does not: the test is for that
    // value, not for any nonzero one.
    QTest::newRow("ipod switch 1 is off") << 1 << 0x10 << true << false << none;
    QTest::newRow("ipod switch 2 leaves it on") << 2 << 0x10 << true << true << none;
    // Coding 0x00 would mean off if it were read. Without the RPC object it can't be, and the
    // result falls back to on with one error line; switch value 1 still wins in the next row.
    QTest::newRow("no core rpc keeps coding on") << 0 << 0x00 << false << true << noRpc;
    QTest::newRow("no core rpc, ipod switch 1") << 1 << 0x00 << false << false << noRpc;
}

void TstRegister::decision()
{
    QFETCH(int, ipodSwitch);
    QFETCH(int, codingByte4);
    QFETCH(bool, coreRpc);
    QFETCH(bool, enabled);
    QFETCH(QStringList, errors);

    sim::Platform platform;
    platform.ipod_switch = ipodSwitch;
    platform.coding_byte4 = codingByte4;
    platform.core_rpc = coreRpc;
    m_fixture.start(platform);
    m_fixture.core->carplay_Lib_registerCallBack();

    // The whole list is compared, so the mode has to be set exactly once, also when CarPlay is
    // off.
    const QStringList modes = callArgs("ov_misc_set_iap_device_mode");
    QCOMPARE(modes, QStringList{enabled ? "[2]" : "[0]"});
    QCOMPARE(callNames({"ov_core_start"}).size(), enabled ? 1 : 0);
    // The query is expected even in the row where the iPod switch already decides for off; only a
    // missing RPC object prevents it.
    QCOMPARE(callNames({"core_rpc_get_info"}).size(), coreRpc ? 1 : 0);
    QCOMPARE(errorTexts(), errors);

    // Only a started middleware reports the phone.
    plug(iap2Link("L", "S1"));
    QCOMPARE(m_fixture.core->m_iap2connect_status, enabled);
}

void TstRegister::registrationOrder()
{
    m_fixture.start(sim::Platform());
    m_fixture.core->carplay_Lib_registerCallBack();
    const QStringList expected{
        "ov_ipc_connection_create",
        "ov_ipc_media_client_init",
        "ov_pb_create",
        "ov_pb_register_events_listener",
        "ov_pb_register_status_listener",
        "ov_core_register_events_listener",
        "ov_core_register_devices_listener",
        "CDiagCtrl::getIpodSwitch",
        "core_rpc_get_info",
        "ov_misc_set_iap_device_mode",
        "ov_core_start",
    };
    // Comparing the full list makes a missing, extra or reordered call fail. It keeps the
    // listeners registered ahead of ov_core_start.
    QCOMPARE(callNames(), expected);
    QCOMPARE(callArgs("core_rpc_get_info"), QStringList{"[\"rpc\",0,1388]"});
    QVERIFY2(errorTexts().isEmpty(), qPrintable(errorTexts().join('\n')));
}

// A missing IPC connection is not fatal: it costs one error line and the media client, but the
// core still starts.
void TstRegister::noIpcConnection()
{
    sim::Platform platform;
    platform.ipc_connection = false;
    m_fixture.start(platform);
    m_fixture.core->carplay_Lib_registerCallBack();
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::carplay_Lib_registerCallBack**"});
    QCOMPARE(callNames({"ov_ipc_media_client_init"}).size(), 0);
    QCOMPARE(callNames({"ov_core_start"}).size(), 1);
}

// Unlike the IPC connection, the playback object is required: registration ends at the failed
// create, with no listener registered and no core start.
void TstRegister::noPlaybackObject()
{
    sim::Platform platform;
    platform.pb_create = false;
    m_fixture.start(platform);
    m_fixture.core->carplay_Lib_registerCallBack();
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_pb == NULL*"});
    // The extra parentheses are needed because the preprocessor would split the braced list at its
    // commas.
    QCOMPARE(callNames(), (QStringList{"ov_ipc_connection_create", "ov_ipc_media_client_init", "ov_pb_create"}));
    QVERIFY(!m_fixture.core->m_pb);

    // The audio-source side does not depend on the middleware.
    m_fixture.core->carplay_Lib_register_SourceCallBack();
    QCOMPARE(callNames({"app_source_attach"}).size(), 1);
}

void TstRegister::storedSettings_data()
{
    QTest::addColumn<QByteArray>("knownDevices");
    QTest::addColumn<QByteArray>("lastScreen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lastScreenValue");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("first start: defaults") << QByteArray() << QByteArray() << 960 << 960 << 0 << QStringList();
    QTest::newRow("stored size and CarPlay last")
        << QByteArray("[carplay]\nm_resolutionw = 800\nm_resolutionh = 480\n")
        << QByteArray("[carplay_lastscreen]\nm_lastscreen = 1\n") << 800 << 480 << 1 << QStringList();
    // A size no window can have reads as the default, with its error line.
    const QString badWidth = "@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_resolutionw*";
    const QString badHeight = "@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_resolutionh*";
    QTest::newRow("size -1 and 2147483647")
        << QByteArray("[carplay]\nm_resolutionw = -1\nm_resolutionh = 2147483647\n") << QByteArray() << 960 << 960
        << 0 << QStringList{badWidth, badHeight};
    // 0 and 4097 lie just outside the accepted range; the next row's 4096 and 1 lie just inside
    // it.
    QTest::newRow("size 0 and 4097")
        << QByteArray("[carplay]\nm_resolutionw = 0\nm_resolutionh = 4097\n") << QByteArray() << 960 << 960 << 0
        << QStringList{badWidth, badHeight};
    QTest::newRow("largest size") << QByteArray("[carplay]\nm_resolutionw = 4096\nm_resolutionh = 1\n")
                                  << QByteArray() << 4096 << 1 << 0 << QStringList();
}

void TstRegister::storedSettings()
{
    QFETCH(QByteArray, knownDevices);
    QFETCH(QByteArray, lastScreen);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, lastScreenValue);
    QFETCH(QStringList, errors);

    // An empty array means the file is not created at all, which differs from an empty file.
    QMap<QString, QByteArray> files;
    if (!knownDevices.isEmpty())
        files["hmi_cp.conf"] = knownDevices;
    if (!lastScreen.isEmpty())
        files["hmi_cp_lastscreen.conf"] = lastScreen;
    m_fixture.start(sim::Platform(), files);
    m_fixture.core->carplay_Lib_registerCallBack();

    QCOMPARE(m_fixture.core->m_resolutionw, width);
    QCOMPARE(m_fixture.core->m_resolutionh, height);
    QCOMPARE(m_fixture.core->m_last_screen, lastScreenValue);
    QCOMPARE(errorTexts(), errors);
    // Only the first-start row gets here, and it lacks both files. A new row without known devices
    // but with a stored last screen would also be held to the default text below.
    if (knownDevices.isEmpty()) {
        QCOMPARE(m_fixture.fileContent("hmi_cp.conf"), QByteArray(CCarplayLib::cp_def_content));
        QCOMPARE(m_fixture.fileContent("hmi_cp_lastscreen.conf"), QByteArray(CCarplayLib::cp_def_lastscreen));
    }

    // The link's video window takes the stored size.
    plug(iap2Link("L", "S1"));
    // Only the size varies: the 800 by 480 row expects window_width 800 and window_height 480,
    // still at 0,160.
    const QString expected = QString("[\"pb\",\"video_sink\",\"glimagesink\",\"window_x\",0,\"window_y\",160,"
                                     "\"window_width\",%1,\"window_height\",%2]")
                                 .arg(width)
                                 .arg(height);
    QCOMPARE(callArgs("ov_object_set_properties"), QStringList{expected});
}

void TstRegister::coreEvents_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("printed");

    QTest::newRow("0 started") << 0 << "Orvane v2.0 has been started";
    // A null QString marks an event without a text of its own. It must not become "", since the
    // test branches on isNull(). The three such rows lie between, above and below the handled
    // numbers.
    QTest::newRow("1 default") << 1 << QString();
    QTest::newRow("2 no plugins") << 2 << "No plugins be found";
    QTest::newRow("3 invalid plugin") << 3 << "Invalid Orvane v2.0 plugin be found";
    QTest::newRow("4 loaded") << 4 << "Success load a plugin";
    QTest::newRow("5 load failed") << 5 << "Failed load a plugin";
    QTest::newRow("6 default") << 6 << QString();
    QTest::newRow("-1 default") << -1 << QString();
}

void TstRegister::coreEvents()
{
    QFETCH(int, event);
    QFETCH(QString, printed);

    m_fixture.startRegistered();
    sim::coreEvent(event, QString()); // a null text must not matter either
    QStringList lines;
    for (const sim::Event& e : sim::events())
        if (e.kind == QLatin1String("stdout"))
            lines << e.fields.value("text").toString();
    // An unhandled event logs one error and prints nothing; a handled one does the reverse.
    if (printed.isNull()) {
        QCOMPARE(lines, QStringList());
        QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::cp_Lib_eventCallback*default*"});
    } else {
        QCOMPARE(lines, QStringList{printed});
        QCOMPARE(errorTexts(), QStringList());
    }
}

void TstRegister::disableBluetooth_data()
{
    QTest::addColumn<QJsonValue>("text");
    QTest::newRow("with a text") << QJsonValue("phone asks");
    QTest::newRow("null text") << QJsonValue(QJsonValue::Null);
}

void TstRegister::disableBluetooth()
{
    QFETCH(QJsonValue, text);
    m_fixture.startRegistered();
    plug(iap2Link("L", "S1"));
    plug(sessionDevice("C"));
    // Created after both devices are plugged, so the spy counts only what the signal itself
    // causes.
    QSignalSpy spy(m_fixture.core, &CCarplayLib::disconnect_bluetooth);
    QVERIFY(sim::signal("disable_bluetooth", "C", QJsonArray{text}));
    QCOMPARE(spy.count(), 1);
}

void TstRegister::sessionStatusClosesSession()
{
    m_fixture.startRegistered();
    plug(iap2Link("L", "S1"));
    plug(sessionDevice("C"));
    QSignalSpy status(m_fixture.core, &CCarplayLib::carplayStatusChanged);
    QVERIFY(sim::signal("carplay_session_status", "C", QJsonArray{}));
    QCOMPARE(m_fixture.core->m_carplay_Lib_connectStatus, cp::SessionClosed);
    // Checked before at(0), which needs at least one recorded emission.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
}

// Runs on a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstRegister)
#include "tst_register.moc"
