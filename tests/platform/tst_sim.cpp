// The simulated head unit: delivery threads, signal ids, the OS seam, the
// positioning service and carplay-sim's scenario checks.
#include "sim.h"

#include "app_source.h"
#include "core_rpc.h"
#include "hmi_framework.h"
#include "hmi_log.h"
#include "hu_os.h"
#include "orvane.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Set in initTestCase, which QTest runs on the same thread as the tests; Seen::enter compares the
// thread of each callback with it.
pthread_t g_qtThread;

// What a callback saw: which thread ran it, and the arguments it got.
struct Seen
{
    // The counter and the flag are atomic because callbacks set them on delivery threads while the
    // test reads them on its own. The plain members below rely on the simulator's calls returning
    // only after the callback has returned.
    std::atomic<int> calls{0};
    std::atomic<bool> onQtThread{false};
    QString thread;
    QByteArray mac;
    QString macType;
    QString serial;
    bool serialNull = false;

    // Finds the name of the running thread by recording a "probe" event, which the simulator
    // stamps with it, and reading that event back. This needs events to be kept, and the probe to
    // be still the newest event when it is read.
    void enter()
    {
        onQtThread = pthread_equal(pthread_self(), g_qtThread) != 0;
        sim::record(QStringLiteral("probe"), {});
        thread = sim::events().back().thread;
        // Counted last, so that a test that sees the new count also finds the flag and the thread
        // name of that call.
        ++calls;
    }
};
// One object for the whole program, as the callbacks get no context of their own here. It holds
// what the latest callback saw; the tests set the count to zero before the delivery they are
// about.
Seen g_seen;

// The callbacks differ in signature alone, one for each kind of delivery, and all report to the
// same object. A test therefore has to know which delivery it caused.
void onDevice(OVCore*, OVDev*, OVDevEvents, void*) { g_seen.enter(); }
void onCoreEvent(OVCore*, OVCoreEvent, const char*, void*) { g_seen.enter(); }
void onPbInfo(OVPb*, OVPbInfoType, OVPbInfoData*, void*) { g_seen.enter(); }
void onPbStatus(OVPb*, OVPbStatusType, void*) { g_seen.enter(); }
void onStatus(OVDev*, OVDevStatus, void*) { g_seen.enter(); }
void onDetach(OVDev*, void*) { g_seen.enter(); }
void onSource(source_specific_t, source_action_t, source_power_state_t) { g_seen.enter(); }
void onSessionStatus(void*, OVDev*, void*) { g_seen.enter(); }

// Unpacks the address the way a receiver has to: the outer variant has type "v" and holds a second
// one, whose content is an array of single bytes. A null address still comes as a variant, just
// with no bytes in it.
void onMacSerial(void*, OVDev*, GVariant* mac, GVariant* serial, void*)
{
    g_seen.enter();
    g_seen.macType = QString::fromLatin1(g_variant_get_type_string(mac));
    GVariant* inner = g_variant_get_variant(mac);
    gsize count = 0;
    const void* bytes = g_variant_get_fixed_array(inner, &count, 1);
    // The bytes belong to the inner variant, so they are copied out before the reference that
    // g_variant_get_variant returned is given back.
    g_seen.mac = QByteArray(static_cast<const char*>(bytes), int(count));
    g_variant_unref(inner);
    // The serial, unlike the address, may be a null pointer. g_seen.serial then keeps the text of
    // an earlier call, so a test must look at serialNull first.
    g_seen.serialNull = serial == nullptr;
    if (serial)
        g_seen.serial = QString::fromUtf8(g_variant_get_string(serial, nullptr));
}

// The listeners are registered by address, so they live as long as the program and not on the
// stack of the function that registers them.
OVCoreDevicesListener g_devices{onDevice, nullptr};
OVCoreEventsListener g_events{onCoreEvent, nullptr};
OVPbEventsListener g_pbEvents{onPbInfo, nullptr};
OVPbStatusListener g_pbStatus{onPbStatus, nullptr};
OVDevStatusListener g_status{onStatus, nullptr};
OVDevDetachListener g_detach{onDetach, nullptr};

// Compact JSON turns a recorded argument list into one string without spaces, so that nesting,
// order and nulls are compared in a single step.
QString text(const QJsonArray& args)
{
    return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
}

// Registers everything a delivery needs, as the plug-in would at start-up.
OVDev* registerAll(const QString& deviceId)
{
    OVPb* pb = ov_pb_create();
    ov_pb_register_events_listener(pb, &g_pbEvents);
    ov_pb_register_status_listener(pb, &g_pbStatus);
    ov_core_register_events_listener(&g_events);
    ov_core_register_devices_listener(&g_devices);
    // The core has to run before the attach below, or the device would not be reported, as
    // attachBeforeCoreStartIsNotReported shows.
    ov_core_start();
    // This attach already calls onDevice, so g_seen.calls is not zero when the function returns;
    // tests that count calls afterwards clear it first.
    sim::attach({deviceId, QStringLiteral("iap2"), 2, QStringLiteral("SER")});
    // The handle exists once the device is attached, which is why the two device listeners are
    // registered after the others.
    OVDev* dev = static_cast<OVDev*>(sim::deviceHandle(deviceId));
    ov_dev_register_status_listener(dev, &g_status);
    ov_dev_register_detach_listener(dev, &g_detach);
    app_source_handle_t handle = 0;
    app_source_attach(&handle);
    app_source_register_callback_for_hmi_cp(handle, onSource);
    return dev;
}

// A port no one listens on right now.
uint16_t freePort()
{
    // The address keeps port 0, so bind makes the kernel choose a port and getsockname reads which
    // one it was. The result is 0 when either call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed by now, because the caller wants a number that another process can
    // bind.
    return port;
}

// A stand-in for the plug-in's feed thread: connects and receives through the seam.
class FeedClient
{
public:
    // Connects straight to the simulator's service and starts the receiving thread. False means
    // that the connection was refused: no thread runs then, and the destructor still closes the
    // socket. An object is good for one call.
    bool connectToService()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sim::gpsPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            return false;
        m_thread = std::thread([this] {
            char buffer[1024];
            for (;;) {
                // The receive goes through the OS seam and not to the socket directly, since it is
                // the seam that lets the simulator see when text has been taken in.
                const ssize_t n = hu_os_backend()->recv(m_fd, buffer, sizeof buffer - 1, 0);
                // Zero is the service's orderly close and a negative result an error. Either ends
                // the thread, as does the shutdown in the destructor.
                if (n <= 0)
                    break;
                // Slow hand-over, so a send that does not wait for it shows.
                QThread::msleep(50);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_taken += QByteArray(buffer, int(n));
            }
        });
        return true;
    }
    // Returns a copy made under the lock, because the receiving thread may append at the same
    // moment.
    QByteArray taken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    ~FeedClient()
    {
        // The order matters: the shutdown wakes a recv that is waiting, the join then waits for
        // the thread, and the close comes last. Closed earlier, the descriptor's number could be
        // given to another file while the thread still uses it.
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_taken;
};

} // namespace

class TstSim : public QObject
{
    Q_OBJECT

private:
    // Both directories are made once and serve all tests of the class; each reset points the
    // simulator at the same two again.
    QTemporaryDir m_root;
    QTemporaryDir m_data;

    // Starts the simulator afresh and clears the count and the thread name. The other members of
    // g_seen keep their old values until a callback writes them.
    void reset(const sim::Platform& platform = sim::Platform())
    {
        sim::reset(platform, m_root.path().toStdString(), m_data.path().toStdString());
        g_seen.calls = 0;
        g_seen.thread.clear();
    }

    // Runs carplay-sim on a scenario text; returns the exit code.
    int runSim(const QByteArray& scenario, QString& file, QByteArray& out, QByteArray& err)
    {
        // The path is handed back through the parameter because carplay-sim begins its message
        // with it, and expectRefused compares that beginning.
        file = m_data.path() + QStringLiteral("/bad.json");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return -1;
        f.write(scenario);
        f.close();
        return runSimOn(file, out, err);
    }

    int runSimOn(const QString& file, QByteArray& out, QByteArray& err)
    {
        QProcess process;
        // The program's path comes from the environment variable CARPLAY_SIM. Feed port 0 lets
        // each run take a free port, so runs side by side do not collide.
        process.start(qEnvironmentVariable("CARPLAY_SIM"), {QStringLiteral("run"), file, QStringLiteral("--feed-port"), QStringLiteral("0")});
        // A run that does not start, or has not ended after 60 s, gives -1. That is none of the
        // exit codes the tests expect, so a hang shows as a failure; the second wait collects the
        // killed process.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        return process.exitCode();
    }

    // A bad scenario is refused whole: one line, exit 2, no step run.
    void expectRefused(const QString& file, const QString& where, int rc, const QByteArray& out, const QByteArray& err)
    {
        // A failed check leaves this helper alone and not the test that called it. Callers
        // therefore make it their last statement, so nothing runs on after a failure.
        QCOMPARE(rc, 2);
        QVERIFY2(out.isEmpty(), out.constData());
        // Trimming takes off the final line end, which would otherwise count as a second, empty
        // line. With no output at all the list still has one empty entry, and the check of the
        // beginning catches that.
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QVERIFY2(lines.size() == 1, err.constData());
        const QString line = QString::fromUtf8(lines.first());
        QVERIFY2(line.startsWith(file + QStringLiteral(": ") + where), qPrintable(line));
    }

private slots:
    void initTestCase()
    {
        // Taken before the first test runs, since deliveriesRunOffTheQtThread compares against it.
        g_qtThread = pthread_self();
        QVERIFY(m_root.isValid() && m_data.isValid());
    }

    void deliveriesRunOffTheQtThread_data()
    {
        // The first column chooses the branch in the test, the second is the thread name the
        // simulator must record. Audio-source requests have a thread of their own; the rest share
        // the middleware's.
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<QString>("thread");
        QTest::newRow("device report") << "attach" << "middleware";
        QTest::newRow("core event") << "core_event" << "middleware";
        QTest::newRow("playback info") << "pb_info" << "middleware";
        QTest::newRow("playback status") << "pb_status" << "middleware";
        QTest::newRow("device status") << "status" << "middleware";
        QTest::newRow("device detach") << "detach" << "middleware";
        QTest::newRow("device signal") << "signal" << "middleware";
        QTest::newRow("signal in a burst") << "burst" << "middleware";
        QTest::newRow("audio-source request") << "source" << "source";
    }

    void deliveriesRunOffTheQtThread()
    {
        QFETCH(QString, delivery);
        QFETCH(QString, thread);
        reset();
        OVDev* dev = registerAll(QStringLiteral("link"));
        ov_object_signal_connect(dev, "carplay_session_status", OV_SIGNAL_HANDLER(onSessionStatus), nullptr);
        // registerAll has already caused a device report. Without this line the check for at least
        // one call would pass even if the delivery under test never came.
        g_seen.calls = 0;

        if (delivery == QLatin1String("attach"))
            sim::attach({QStringLiteral("link"), QStringLiteral("iap2"), 2, QStringLiteral("SER")});
        else if (delivery == QLatin1String("core_event"))
            sim::coreEvent(0, QStringLiteral("started"));
        else if (delivery == QLatin1String("pb_info"))
            sim::pbInfo(9, true);
        else if (delivery == QLatin1String("pb_status"))
            sim::pbStatus(1);
        else if (delivery == QLatin1String("status"))
            sim::status(QStringLiteral("link"), 18);
        else if (delivery == QLatin1String("detach"))
            sim::detach(QStringLiteral("link"));
        else if (delivery == QLatin1String("signal"))
            QVERIFY(sim::signal(QStringLiteral("carplay_session_status"), QStringLiteral("link"), {}));
        else if (delivery == QLatin1String("burst"))
            sim::burst([] {
                // Both deliveries reach a callback, so this row counts two calls; that is why the
                // check below asks for at least one and not exactly one.
                sim::status(QStringLiteral("link"), 18);
                sim::signal(QStringLiteral("carplay_session_status"), QStringLiteral("link"), {});
            });
        else
            sim::sourceRequest(36, 0, 0);

        // The call returns only after the callback returned.
        QVERIFY2(g_seen.calls >= 1, qPrintable(QStringLiteral("calls: %1").arg(g_seen.calls.load())));
        // Two independent views of the same fact: the flag comes from comparing pthread handles
        // inside the callback, the name below from the simulator's own record.
        QVERIFY2(!g_seen.onQtThread, "the callback ran on the Qt thread");
        QCOMPARE(g_seen.thread, thread);
    }

    // Registers the device listener by hand, because registerAll would start the core. The final
    // count of 1 also shows that the early attach is lost for good and not delivered late, when
    // the core starts.
    void attachBeforeCoreStartIsNotReported()
    {
        reset();
        ov_core_register_devices_listener(&g_devices);
        sim::attach({QStringLiteral("link"), QStringLiteral("iap2"), 2, QStringLiteral("SER")});
        QCOMPARE(g_seen.calls.load(), 0);
        ov_core_start();
        sim::attach({QStringLiteral("link"), QStringLiteral("iap2"), 2, QStringLiteral("SER")});
        QCOMPARE(g_seen.calls.load(), 1);
    }

    void signalIdsAre64Bit()
    {
        reset();
        OVDev* dev = registerAll(QStringLiteral("link"));
        const uint64_t id = ov_object_signal_connect(dev, "dev_detach", OV_SIGNAL_HANDLER(onDetach), nullptr);
        // An identifier above the 32-bit range loses bits when it is kept in a 32-bit variable,
        // and the disconnect below shows what that leads to.
        QVERIFY2(id > UINT32_MAX, qPrintable(QString::number(id)));
        QVERIFY(sim::isConnected(QStringLiteral("link"), QStringLiteral("dev_detach")));

        ov_object_signal_disconnect(uint32_t(id)); // a truncated id is one the middleware never gave out
        ov_object_signal_disconnect(id);
        // The second disconnect of the same id finds nothing, as the first one used it up.
        ov_object_signal_disconnect(id);
        const auto calls = sim::calls(QStringLiteral("ov_object_signal_disconnect"));
        // Disconnects that match nothing are recorded too, with null for device and signal. The
        // record thus tells the three apart: the cut id, the real one and the repeated one.
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(text(calls[0]), QStringLiteral("[null,null]"));
        QCOMPARE(text(calls[1]), QStringLiteral("[\"link\",\"dev_detach\"]"));
        QCOMPARE(text(calls[2]), QStringLiteral("[null,null]"));
        QVERIFY(!sim::isConnected(QStringLiteral("link"), QStringLiteral("dev_detach")));
    }

    // Nothing is connected to request_ui here. The emission must return false and leave a
    // "dropped" event that names signal and device, so a missing connection can be seen in the
    // log.
    void unconnectedSignalIsDropped()
    {
        reset();
        registerAll(QStringLiteral("link"));
        // Clears the report of the attach in registerAll, so that the zero at the end speaks for
        // the signal alone.
        g_seen.calls = 0;
        QVERIFY(!sim::signal(QStringLiteral("request_ui"), QStringLiteral("link"), {}));
        const sim::Event last = sim::events().back();
        QCOMPARE(last.kind, QStringLiteral("dropped"));
        QCOMPARE(last.thread, QStringLiteral("middleware"));
        QCOMPARE(last.fields.value(QStringLiteral("signal")).toString(), QStringLiteral("request_ui"));
        QCOMPARE(last.fields.value(QStringLiteral("dev")).toString(), QStringLiteral("link"));
        QCOMPARE(g_seen.calls.load(), 0);
    }

    void macSerialArrivesAsVariants_data()
    {
        QTest::addColumn<QJsonArray>("args");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<bool>("serialNull");
        QTest::newRow("address text") << QJsonArray{"a4:c3:f0:85:1e:2b", "SER"} << QByteArray("a4:c3:f0:85:1e:2b")
                                      << false;
        // A JSON null stands for the missing address. The expected value is an empty byte array,
        // while the type check in the test still asks for "v".
        QTest::newRow("null address: no bytes") << QJsonArray{QJsonValue::Null, "SER"} << QByteArray() << false;
        QTest::newRow("null serial") << QJsonArray{"AB", QJsonValue::Null} << QByteArray("AB") << true;
    }

    void macSerialArrivesAsVariants()
    {
        QFETCH(QJsonArray, args);
        QFETCH(QByteArray, mac);
        QFETCH(bool, serialNull);
        reset();
        OVDev* dev = registerAll(QStringLiteral("link"));
        ov_object_signal_connect(dev, "send_mac_serial", OV_SIGNAL_HANDLER(onMacSerial), nullptr);
        QVERIFY(sim::signal(QStringLiteral("send_mac_serial"), QStringLiteral("link"), args));
        // The type is that of the outer variant. It must be "v" in every row, the null address
        // included, so a receiver may unpack it without looking first.
        QCOMPARE(g_seen.macType, QStringLiteral("v"));
        QCOMPARE(g_seen.mac, mac);
        QCOMPARE(g_seen.serialNull, serialNull);
        // With a null serial the callback does not touch g_seen.serial, which may hold the text of
        // the row before; comparing it would say nothing.
        if (!serialNull)
            QCOMPARE(g_seen.serial, QStringLiteral("SER"));
    }

    void devicePropertiesAndReferences()
    {
        reset();
        ov_core_start();
        // A device without type, iapType or serial, for reading properties that are not there; the
        // one below has all three but cannot be referenced.
        sim::attach({QStringLiteral("bare"), std::nullopt, std::nullopt, std::nullopt});
        sim::attach({QStringLiteral("weak"), QStringLiteral("carplay"), 2, QStringLiteral("S1")}, 0, true);
        void* bare = sim::deviceHandle(QStringLiteral("bare"));
        void* weak = sim::deviceHandle(QStringLiteral("weak"));

        // Both variables start with values that no answer would have, so that "set to NULL" can be
        // told from "left alone". A missing text must overwrite the pointer; a missing number must
        // leave the -7.
        gchar* type = reinterpret_cast<gchar*>(1);
        int iapType = -7;
        ov_object_get_properties(bare, "type", &type, "iapType", &iapType, nullptr);
        QVERIFY2(type == nullptr, "a missing text property must read as NULL");
        QCOMPARE(iapType, -7);

        gchar* serial = nullptr;
        ov_object_get_properties(weak, "type", &type, "iapType", &iapType, "serial", &serial, nullptr);
        QCOMPARE(QString::fromUtf8(type), QStringLiteral("carplay"));
        QCOMPARE(iapType, 2);
        QCOMPARE(QString::fromUtf8(serial), QStringLiteral("S1"));
        // Text properties are handed out as copies that belong to the caller. The type read from
        // the first device was NULL, so there is nothing to free for it.
        g_free(type);
        g_free(serial);

        // Taking a reference returns the same pointer and raises the count from 1 to 2; giving it
        // back lowers it to 1 again.
        QCOMPARE(ov_object_ref(bare), bare);
        QCOMPARE(sim::refCount(QStringLiteral("bare")), 2);
        ov_object_unref(bare);
        QCOMPARE(sim::refCount(QStringLiteral("bare")), 1);
        // A reference that cannot be taken is reported as null, and the count stays at 1. Code
        // that goes on using the old pointer after this holds no reference.
        QVERIFY(ov_object_ref(weak) == nullptr);
        QCOMPARE(sim::refCount(QStringLiteral("weak")), 1);
    }

    // Makes one call of each form and compares the records: handles appear as short names,
    // structures as arrays in the order of their fields, and a null device as null.
    void callArgumentsAreEncoded()
    {
        reset();
        OVDev* dev = registerAll(QStringLiteral("link"));
        OVCarplayResourceMode mode{0, 3, 2, 0, 3};
        ov_dev_carplay_change_resource_mode(dev, &mode);
        OVCarplayAppMode app{1, 2, 0};
        ov_dev_carplay_change_app_mode(nullptr, &app);
        OVPb* pb = ov_pb_create();
        // The closing nullptr ends the list of names and values and does not appear in the record.
        ov_object_set_properties(pb, "video_sink", "sink", "window_x", 5, nullptr);
        app_source_action_result(1, 36, 0, 0);
        core_rpc_info_t* rpc = nullptr;
        core_rpc_attach(&rpc);
        // Zeroed first, so that the 16 checked at index 4 must have come from the call.
        unsigned char coding[512] = {0};
        unsigned char length = 0;
        // The buffers are left out of the record, since they are for the answer: of six arguments
        // three remain, the handle and the two numbers.
        core_rpc_get_info(rpc, 0, 1388, coding, &length, coding);

        QCOMPARE(text(sim::calls(QStringLiteral("ov_dev_carplay_change_resource_mode")).at(0)),
                 QStringLiteral("[\"link\",[0,3,2,0,3]]"));
        QCOMPARE(text(sim::calls(QStringLiteral("ov_dev_carplay_change_app_mode")).at(0)),
                 QStringLiteral("[null,[1,2,0]]"));
        QCOMPARE(text(sim::calls(QStringLiteral("ov_object_set_properties")).at(0)),
                 QStringLiteral("[\"pb\",\"video_sink\",\"sink\",\"window_x\",5]"));
        QCOMPARE(text(sim::calls(QStringLiteral("app_source_action_result")).at(0)),
                 QStringLiteral("[\"src\",36,0,0]"));
        QCOMPARE(text(sim::calls(QStringLiteral("core_rpc_get_info")).at(0)), QStringLiteral("[\"rpc\",0,1388]"));
        QCOMPARE(int(coding[4]), 16);
        // The reported length has to reach past index 4; otherwise the byte checked above would
        // lie outside the answer.
        QVERIFY2(length > 4, qPrintable(QString::number(length)));
    }

    void frameworkFollowsThePlatform()
    {
        // Each switch turned off stands for a service that the platform lacks, and the matching
        // call must then answer with null or a zero handle.
        sim::Platform platform;
        platform.ipod_switch = 1;
        platform.core_rpc = false;
        platform.app_source_attach = false;
        platform.ipc_connection = false;
        platform.pb_create = false;
        reset(platform);
        QCOMPARE(CDiagCtrl().getIpodSwitch(), 1);
        core_rpc_info_t* rpc = nullptr;
        core_rpc_attach(&rpc);
        QVERIFY(rpc == nullptr);
        // Starts at 7 so that the 0 below proves that the failed attach wrote to the handle; a
        // variable that began at 0 would prove nothing.
        app_source_handle_t handle = 7;
        app_source_attach(&handle);
        QCOMPARE(handle, 0);
        QVERIFY(ov_ipc_connection_create() == nullptr);
        QVERIFY(ov_pb_create() == nullptr);
        app_errorlog_output("HMI", "LOG_ERR", "%s%d", "@KVR**x::y*", 3);
        // The log keeps the formatted text, "@KVR**x::y*" followed by 3, and the comparison of the
        // whole list shows that the failed attaches above added no error of their own.
        QCOMPARE(sim::errors(), std::vector<QString>{QStringLiteral("@KVR**x::y*3")});
        g_log("test", G_LOG_LEVEL_MESSAGE, "umount %s", "failed");
        QCOMPARE(sim::events().back().kind, QStringLiteral("glog"));
        QCOMPARE(sim::events().back().fields.value(QStringLiteral("text")).toString(), QStringLiteral("umount failed"));
    }

    void osSeamStaysUnderRoot()
    {
        sim::Platform platform;
        platform.bt_option_xml = "<option/>";
        // One planned failure: the first umount2 returns -1 with EINVAL and the second succeeds,
        // which is what a retry needs to be tested.
        platform.umount_failures = 1;
        reset(platform);
        const HuOsBackend* os = hu_os_backend();
        char mapped[4096];
        os->map_path("/etc/duvo/bt_option.xml", mapped, sizeof mapped);
        // Mapping puts the root directory in front of the absolute path. The file read there has
        // the text given in the platform, so reset has written it to the same place.
        QCOMPARE(QString::fromUtf8(mapped), m_root.path() + QStringLiteral("/etc/duvo/bt_option.xml"));
        QFile option(QString::fromUtf8(mapped));
        QVERIFY(option.open(QIODevice::ReadOnly));
        QCOMPARE(option.readAll(), QByteArray("<option/>"));

        QCOMPARE(os->umount2("/dev/iap2", MNT_DETACH), -1);
        QCOMPARE(errno, EINVAL);
        QCOMPARE(os->umount2("/dev/iap2", MNT_DETACH), 0);
        // Index 1 is the second call, as the failed one is recorded as well. The flag is written
        // by name and not by number.
        QCOMPARE(text(sim::calls(QStringLiteral("umount2")).at(1)), QStringLiteral("[\"/dev/iap2\",\"MNT_DETACH\"]"));

        const char* role = "/sys/bus/platform/devices/ci_hdrc.0/inputs/switch_role";
        // Opened without O_CREAT, so success means that the simulator had put the file there
        // beforehand.
        const int fd = os->open(role, O_RDWR);
        QVERIFY2(fd >= 0, strerror(errno));
        QCOMPARE(os->write(fd, "1", 1), ssize_t(1));
        os->close(fd);
        // The record shows the path as the product wrote it, while the byte itself lands in the
        // file under the root, which is read back below.
        QCOMPARE(text(sim::calls(QStringLiteral("sysfs_write")).at(0)), QStringLiteral("[\"%1\",\"1\"]").arg(role));
        QFile written(m_root.path() + QString::fromLatin1(role));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("1"));

        // The command would leave a file behind if it were run. It must return 0 and be recorded,
        // with no such file to be found.
        const QString marker = m_root.path() + QStringLiteral("/ran");
        QCOMPARE(os->system(qPrintable(QStringLiteral("touch ") + marker)), 0);
        QVERIFY2(!QFile::exists(marker), "system() ran the command");
        QCOMPARE(text(sim::calls(QStringLiteral("system")).at(0)), QStringLiteral("[\"touch %1\"]").arg(marker));
        os->usleep(1000);
        QCOMPARE(text(sim::calls(QStringLiteral("usleep")).at(0)), QStringLiteral("[1000]"));
        os->puts("Orvane v2.0 has been started");
        QCOMPARE(sim::events().back().kind, QStringLiteral("stdout"));

        platform.role_switch_file = false;
        // The second reset uses the same root, where the file was written a moment ago. The open
        // must fail all the same, so the reset has to take the old file away.
        reset(platform);
        QCOMPARE(hu_os_backend()->open(role, O_RDWR), -1);
    }

    // The service takes a free port of its own, and the seam leads the
    // product's feed port there; other ports pass unchanged.
    void feedPortIsThisProcesssOwn()
    {
        reset();
        const uint16_t port = sim::gpsPort();
        // 21002 is the port the product's feed asks for. The service must not sit on it, or two
        // simulators on one machine would get in each other's way.
        QVERIFY(port != 0 && port != 21002);
        QVERIFY(sim::gpsListening());
        const HuOsBackend* os = hu_os_backend();
        QCOMPARE(os->map_port(21002), port);
        QCOMPARE(os->map_port(21003), uint16_t(21003));
        // Redirects the feed to another port, as a test with its own service does. The reset below
        // ends the redirection, and the service is found on the port it had before.
        sim::feedConnectTo(40000);
        QCOMPARE(os->map_port(21002), uint16_t(40000));
        reset();
        QCOMPARE(os->map_port(21002), port);
        QCOMPARE(sim::gpsPort(), port);
    }

    void feedPortOption_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("0 takes a free port") << "0" << 0 << QString();
        // The port is chosen while the table is built, well before carplay-sim starts and binds
        // it.
        QTest::newRow("a named port") << QString::number(freePort()) << 0 << QString();
        QTest::newRow("not a number") << "x" << 2 << "carplay-sim: --feed-port: needs a port number";
        // A port has 16 bits, so 65535 is the highest and 65536 the first number to be refused.
        QTest::newRow("out of range") << "65536" << 2 << "carplay-sim: --feed-port: needs a port number";
    }

    // The plug-in's feed reaches the service on the port carplay-sim was given.
    void feedPortOption()
    {
        QFETCH(QString, port);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        const QString file = m_data.path() + QStringLiteral("/feed.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // In a raw string the \r\n stay as written, so they are JSON escapes and become a real
        // line end when carplay-sim parses the scenario.
        f.write(R"({"steps":[{"start":"carplay"},{"gps":"$GNRMC,1*00\r\n"}]})");
        f.close();
        QProcess process;
        process.start(qEnvironmentVariable("CARPLAY_SIM"),
                      {QStringLiteral("run"), file, QStringLiteral("--feed-port"), port});
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The error text is the failure message, as the exit code alone would not tell why a run
        // went wrong.
        QVERIFY2(process.exitCode() == exitCode, qPrintable(err));
        if (!error.isEmpty())
            QVERIFY2(err.startsWith(error), qPrintable(err));
    }

    void gpsSendWaitsUntilTakenIn()
    {
        reset();
        QVERIFY(sim::gpsListening());
        FeedClient client;
        QVERIFY(client.connectToService());
        // connect returns as soon as the kernel has set up the connection, which can be before the
        // service has accepted it. Sending is tested once the service counts the client.
        QTRY_COMPARE(sim::gpsConnections(), 1);
        const QByteArray first = "$GNRMC,000941.00,A*7D\r\n";
        QVERIFY(sim::gpsSend(first));
        // Compared without waiting. The client stores text 50 ms after receiving it, so a send
        // that returned when the bytes were merely in the socket would find nothing here.
        QCOMPARE(client.taken(), first);
        QVERIFY(sim::gpsSend("$GNGGA,1*00\r\n"));
        QCOMPARE(client.taken(), first + "$GNGGA,1*00\r\n");
    }

    void gpsServiceStopsAndCloses()
    {
        reset();
        sim::gpsService(false);
        QVERIFY(!sim::gpsListening());
        {
            // The inner block ends this client before the service comes back, so that the
            // connection counted later is the second client's.
            FeedClient refused;
            QVERIFY(!refused.connectToService());
        }
        // No client is connected, so the send can never be taken in and must give up instead of
        // waiting on.
        QVERIFY2(!sim::gpsSend("x", 100), "a send without a client must fail");
        sim::gpsService(true);
        QVERIFY(sim::gpsListening());
        FeedClient client;
        QVERIFY(client.connectToService());
        QTRY_COMPARE(sim::gpsConnections(), 1);
        // Ends the connection but not the service: the client's recv returns, its thread stops,
        // and a later send has no one to take the text.
        sim::gpsClose();
        QVERIFY2(!sim::gpsSend("x", 200), "the closed connection must not take text");
    }

    // carplay-sim keeps no event: each one reaches the sink and is gone, so
    // memory stays flat however long a session runs.
    void eventsNotKeptStillReachTheSink()
    {
        // Undoes both settings on every way out, also when a failed check returns early. The sink
        // refers to local variables of this test, and later tests need kept events, not least for
        // Seen::enter.
        struct Restore
        {
            ~Restore()
            {
                sim::setSink(nullptr);
                sim::keepEvents(true);
            }
        } restore;
        sim::keepEvents(false);
        reset();
        int seen = 0;
        QString last;
        // Set after the reset, so that events from the reset itself cannot add to the count.
        sim::setSink([&](const sim::Event& e) {
            ++seen;
            last = e.fields.value(QStringLiteral("text")).toString();
        });
        const int count = 20000;
        for (int i = 0; i < count; ++i)
            app_errorlog_output("HMI", "LOG_ERR", "%d", i);
        // Read right after the loop with no waiting: each event has reached the sink by the time
        // the call that caused it returns.
        QCOMPARE(seen, count);
        QCOMPARE(last, QString::number(count - 1));
        QVERIFY2(sim::events().empty(), qPrintable(QString::number(sim::events().size())));
        QVERIFY(sim::errors().empty());

        // Turning the switch back on affects new events alone; the list then holds the one error
        // logged after it and none of the 20000 before.
        sim::keepEvents(true);
        app_errorlog_output("HMI", "LOG_ERR", "%s", "kept");
        QCOMPARE(sim::errors(), std::vector<QString>{QStringLiteral("kept")});
    }

    void scenarioFaultsNameFileStepAndField_data()
    {
        // The second column is what must follow the file name in the message: the part or the
        // step, counted from 1, then the field.
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("where");
        QTest::newRow("not JSON") << QByteArray("{\"steps\": [") << QString();
        QTest::newRow("unknown platform key") << QByteArray(R"({"platform":{"ipod":1},"steps":[]})")
                                              << "platform: ipod";
        QTest::newRow("platform value type") << QByteArray(R"({"platform":{"core_rpc":1},"steps":[]})")
                                             << "platform: core_rpc";
        QTest::newRow("unknown step") << QByteArray(R"({"steps":[{"start":"carplay"},{"jump":1}]})") << "step 2";
        QTest::newRow("extra field") << QByteArray(R"({"steps":[{"start":"carplay","x":1}]})") << "step 1: x";
        QTest::newRow("unknown operation")
            << QByteArray(R"({"steps":[{"start":"carplay"},{"hmi":"no_such_operation"}]})") << "step 2: hmi";
        QTest::newRow("operation argument type")
            << QByteArray(R"({"steps":[{"start":"carplay"},{"hmi":"carplay_Ctrl_screen_borrow_status","args":[1,1]}]})")
            << "step 2: args";
        QTest::newRow("signal device not a name")
            << QByteArray(R"({"steps":[{"start":"carplay"},{"signal":"request_ui","dev":5}]})")
            << "step 2: dev";
        // The first step attaches a device, so "d" is known and the number of arguments is the one
        // fault left in the second step.
        QTest::newRow("signal argument count")
            << QByteArray(R"({"steps":[{"attach":"d"},{"signal":"modes_changed","dev":"d","args":["a"]}]})")
            << "step 2: args";
        // Steps in a burst are counted within it: "2.2" is the second entry of step 2. The first
        // entry is valid, so the count has to move on past it.
        QTest::newRow("fault inside a burst")
            << QByteArray(R"({"steps":[{"attach":"d"},{"burst":[{"status":1,"dev":"d"},{"status":"x","dev":"d"}]}]})")
            << "step 2.2: status";
        // A burst takes deliveries of the middleware only. A wait is a valid step elsewhere, which
        // makes the place the fault and not the name.
        QTest::newRow("non-middleware step in a burst")
            << QByteArray(R"({"steps":[{"attach":"d"},{"burst":[{"wait_ms":1}]}]})") << "step 2.1: wait_ms";
        QTest::newRow("negative wait") << QByteArray(R"({"steps":[{"wait_ms":-5}]})") << "step 1: wait_ms";
        QTest::newRow("files value") << QByteArray(R"({"files":{"hmi_cp.conf":3},"steps":[]})")
                                     << "files: hmi_cp.conf";
        // A zero byte would end the name and seed "hmi_cp.conf" instead.
        QTest::newRow("zero byte in a files name")
            << QByteArray(R"({"files":{"hmi_cp.conf\u0000x":"[carplay]\n"},"steps":[]})")
            << "files: hmi_cp.conf\\u0000x: must be a plain file name";
        // Names are copied into the line escaped, so it stays one line.
        QTest::newRow("line feed in a platform key") << QByteArray(R"({"platform":{"ipod\nx":1},"steps":[]})")
                                                     << "platform: ipod\\nx";
        QTest::newRow("line feed in a step field")
            << QByteArray(R"({"steps":[{"start":"carplay","x\r\ny":1}]})") << "step 1: x\\r\\ny";
        QTest::newRow("escape sequence in a signal name")
            << QByteArray("{\"steps\":[{\"attach\":\"d\"},{\"signal\":\"a\\u001b[2J\\u2028b\",\"dev\":\"d\"}]}")
            << "step 2: signal: \"a\\u001b[2J\\u2028b\"";
        QTest::newRow("line feed in a part name") << QByteArray(R"({"steps":[],"\n":1})") << "\\n: is not a part";
    }

    void scenarioFaultsNameFileStepAndField()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, where);
        QString file;
        QByteArray out, err;
        const int rc = runSim(scenario, file, out, err);
        expectRefused(file, where, rc, out, err);
    }

    // The scenario file and a capture are read only when they are regular
    // files of a sane size; nothing blocks on a FIFO or reads without end.
    void scenarioFilesMustBeRegular_data()
    {
        QTest::addColumn<QString>("scenarioKind"); // regular: a valid start step, then the capture
        QTest::addColumn<QString>("captureKind");
        QTest::addColumn<QString>("where");
        // The beginning common to the capture rows. The test adds the quoted path, which is not
        // known before its temporary directory exists.
        const QString capture = QStringLiteral("step 2: gps_capture: cannot read ");
        QTest::newRow("scenario is a FIFO") << "fifo" << "" << "cannot read the file: not a regular file";
        QTest::newRow("scenario is a directory") << "directory" << "" << "cannot read the file: not a regular file";
        QTest::newRow("scenario over 512 MiB") << "huge" << "" << "cannot read the file: larger than 536870912 bytes";
        QTest::newRow("scenario missing") << "missing" << "" << "cannot read the file: No such file or directory";
        QTest::newRow("capture is a FIFO") << "regular" << "fifo" << capture;
        QTest::newRow("capture is a directory") << "regular" << "directory" << capture;
        // A capture has no size limit (it is read while it plays), but it is read through when it loads.
        QTest::newRow("capture of 16 MiB with no GNRMC line")
            << "regular" << "huge" << QStringLiteral("step 2: gps_capture: ");
        QTest::newRow("capture missing") << "regular" << "missing" << capture;
    }

    void scenarioFilesMustBeRegular()
    {
        QFETCH(QString, scenarioKind);
        QFETCH(QString, captureKind);
        QFETCH(QString, where);
        // A directory for each row, since a FIFO or a folder left by one row would stand in the
        // way of the next one's file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Puts an object of the wanted kind at the path and returns whether it is there. For
        // "missing" it does nothing and succeeds; a kind it does not know gives false and so fails
        // the test.
        auto make = [](const QString& path, const QString& kind, qint64 hugeSize) {
            if (kind == QLatin1String("fifo"))
                return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
            if (kind == QLatin1String("directory"))
                return QDir().mkdir(path);
            if (kind == QLatin1String("huge")) {
                QFile file(path);
                // resize sets the length without writing any data, so the file reads as zeros.
                return file.open(QIODevice::WriteOnly) && file.resize(hugeSize);
            }
            return kind == QLatin1String("missing");
        };
        const QString file = dir.filePath(QStringLiteral("scenario.json"));
        const QString capturePath = dir.filePath(QStringLiteral("capture.log"));
        if (scenarioKind == QLatin1String("regular")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The scenario names the capture without a directory, while the message is expected to
            // have the full path: carplay-sim looks for it next to the scenario file.
            f.write(R"({"steps":[{"start":"carplay"},{"gps_capture":"capture.log"}]})");
            f.close();
            QVERIFY(make(capturePath, captureKind, (16 << 20) + 1));
            where += "\"" + capturePath + "\"";
        } else {
            QVERIFY(make(file, scenarioKind, (qint64(512) << 20) + 1)); // sparse: no disk taken
        }
        QByteArray out, err;
        // Opening a FIFO that has no writer would block. The time limit in runSimOn then ends the
        // run with -1, and the comparison with exit code 2 fails.
        const int rc = runSimOn(file, out, err);
        expectRefused(file, where, rc, out, err);
    }
};

QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
