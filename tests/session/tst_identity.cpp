// Device identity and initial modes: the head unit's and the phone's
// Bluetooth addresses, the initial-modes block, the audio request of the MAC
// check and the start-up borrow release.
#include <QSignalSpy>
#include <QtTest>

#include "sim_core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tst;

// Checks what the core works out from its flags and from the addresses it is given. A test puts
// the core into a state, by setting members or plugging in simulated devices, then calls one
// method or sends one signal. The outcome is read from the recorded platform calls, the error
// texts, the members and the stored files. The event record is shared, so tests clear it right
// before the step they judge where earlier steps could have left entries. StderrCapture and
// Listener further down serve the option file test, which must also show that nothing was printed
// or fetched.
class TstIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { m_fixture.stop(); }
    void initialModes_data();
    void initialModes();
    void checkMac_data();
    void checkMac();
    void phoneAddress_data();
    void phoneAddress();
    void malformedPhoneAddress();
    void optionFile_data();
    void optionFile();
    void optionFileMessages_data();
    void optionFileMessages();
    void changeInitMode_data();
    void changeInitMode();

private:
    SimCore m_fixture;
};

void TstIdentity::initialModes_data()
{
    // The columns up to "sourceStatus" are copied into members of the core before the call. The
    // last three give the borrows held before, the block that must be sent and the state
    // afterwards.
    QTest::addColumn<bool>("warning");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<bool>("btcall");
    QTest::addColumn<bool>("navi");
    QTest::addColumn<int>("lastScreen");
    QTest::addColumn<bool>("firstConnect");
    QTest::addColumn<int>("sourceStatus");
    QTest::addColumn<QString>("before"); // S screen borrow, M music borrow held before
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("after"); // S, M, B (bt-call borrow), then the play status (true before)

    // Both borrows are given back and playing stops. The block starts with 12,1,1, so the test
    // also expects the first connection to be used up.
    QTest::newRow("first phone, nothing held")
        << false << 0 << false << false << 0 << true << 0 << "SM" << "[12,1,1,1,1,1,1,1,1,1,1,1]" << "--- play:0";
    QTest::newRow("warning frame and bt call")
        << true << 0 << true << false << 0 << true << 0 << "--" << "[12,3,2,0,3,3,2,0,3,2,2,1]" << "SM- play:1";
    QTest::newRow("power-off borrow, navigating")
        << false << 2 << false << true << 0 << false << 0 << "--" << "[12,3,2,0,3,3,2,0,3,1,1,2]" << "SM- play:1";
    QTest::newRow("rear view, CarPlay audio")
        << false << 1 << false << false << 0 << false << 3 << "-M" << "[12,3,2,0,3,1,1,1,1,1,1,1]" << "S-- play:0";
    QTest::newRow("rear view, speech audio")
        << false << 1 << false << false << 0 << false << 2 << "-M" << "[12,3,2,0,3,1,2,2,1,1,1,1]" << "SM- play:1";
    QTest::newRow("bt call") << false << 0 << true << false << 1 << false << 0 << "--"
                             << "[12,3,2,0,3,3,2,3,3,2,2,1]" << "--B play:1";
    // The block starts with 12,1,2 and so does not count as offering the screen: the screen borrow
    // stays and the stored last screen is left at 1. Playing stops all the same.
    QTest::newRow("known phone, dummy source")
        << false << 0 << false << false << 0 << false << 7 << "S-" << "[12,1,2,2,1,1,1,1,1,1,1,1]" << "S-- play:0";
    // Not a first connection, yet the screen is offered because m_last_screen is 1. Member and
    // file must both be 0 afterwards, while the music borrow and the play status stay.
    QTest::newRow("CarPlay was last, navigating, call audio")
        << false << 0 << false << true << 1 << false << 5 << "SM" << "[12,1,1,1,1,1,2,2,1,1,1,2]" << "-M- play:1";
}

void TstIdentity::initialModes()
{
    QFETCH(bool, warning);
    QFETCH(int, interrupt);
    QFETCH(bool, btcall);
    QFETCH(bool, navi);
    QFETCH(int, lastScreen);
    QFETCH(bool, firstConnect);
    QFETCH(int, sourceStatus);
    QFETCH(QString, before);
    QFETCH(QString, block);
    QFETCH(QString, after);

    // The file says 1 in every row, whatever "lastScreen" puts into the member. The check at the
    // end can then tell a file reset to 0 from an untouched one.
    m_fixture.startRegistered(sim::Platform(),
                              {{"hmi_cp_lastscreen.conf", "[carplay_lastscreen]\nm_lastscreen = 1\n"}});
    CCarplayLib* core = m_fixture.core;
    core->m_warningframeflag = warning;
    core->m_interrupt_src = interrupt;
    core->m_btcall = btcall;
    core->m_navi_states = navi;
    core->m_last_screen = lastScreen;
    core->m_is_first_connect = firstConnect;
    core->m_cp_sourcestatus = sourceStatus;
    core->m_screen_borrow = before.contains('S');
    core->m_music_borrow = before.contains('M');
    // Starts as true so that "play:0" in a row can come only from the call. The bt-call borrow is
    // not preset, so a B in "after" was set by the call too.
    core->m_play_status = true;

    core->carplayLib_Set_Initmode();

    // The block is the single argument of the call, hence the second pair of brackets. Comparing
    // with a one-element list also requires that it is sent once.
    QCOMPARE(callArgs("ov_misc_carplay_init_modes"), QStringList{"[" + block + "]"});
    QCOMPARE(core->m_initModeTime, 1);
    const QString actual = QString("%1%2%3 play:%4")
                               .arg(core->m_screen_borrow ? 'S' : '-')
                               .arg(core->m_music_borrow ? 'M' : '-')
                               .arg(core->m_rmbtborrow_status ? 'B' : '-')
                               .arg(int(core->m_play_status));
    QCOMPARE(actual, after);

    // Offering the screen at once consumes the first connection and the stored last screen.
    const bool offered = block.startsWith("[12,1,1,");
    // A first connection whose block does not offer the screen, as in the row with the warning
    // frame, keeps the flag.
    QCOMPARE(core->m_is_first_connect, firstConnect && !offered);
    const QByteArray stored = m_fixture.fileContent("hmi_cp_lastscreen.conf");
    QVERIFY2(stored.contains(offered ? "m_lastscreen = 0" : "m_lastscreen = 1"), stored.constData());
    if (offered)
        QCOMPARE(core->m_last_screen, 0);
}

void TstIdentity::checkMac_data()
{
    QTest::addColumn<bool>("warning");
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<QJsonValue>("phoneMac");
    QTest::addColumn<QString>("hmiAddress");
    QTest::addColumn<bool>("sent");

    // A default-constructed QJsonValue is null and not undefined, so these rows still send the
    // signal, with no address in it. The phone's address then stays as it was at start-up.
    const QJsonValue noMac;
    QTest::newRow("both addresses empty") << false << 0 << noMac << QString() << true;
    // The phone gives lower case and the HMI upper case. They match because the phone's address is
    // turned to upper case when it is stored.
    QTest::newRow("same address") << false << 0 << QJsonValue("aa:bb:cc:dd:ee:ff") << "AA:BB:CC:DD:EE:FF" << true;
    QTest::newRow("other address") << false << 0 << QJsonValue("aa:bb:cc:dd:ee:ff") << "11:22:33:44:55:66"
                                   << false;
    QTest::newRow("only the HMI gave one") << false << 0 << noMac << "AA:BB:CC:DD:EE:FF" << false;
    QTest::newRow("warning frame up") << true << 0 << noMac << QString() << false;
    QTest::newRow("power-off borrow") << false << 2 << noMac << QString() << false;
    // An interrupt source of 1 lets the request through, while 2 in the row above holds it back.
    QTest::newRow("rear view does not hold it back") << false << 1 << noMac << QString() << true;
}

void TstIdentity::checkMac()
{
    QFETCH(bool, warning);
    QFETCH(int, interrupt);
    QFETCH(QJsonValue, phoneMac);
    QFETCH(QString, hmiAddress);
    QFETCH(bool, sent);

    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    // Flags and both addresses have to be in place before the session device is plugged in,
    // because its arrival triggers the check.
    core->cp_Libsetwarningflag(warning);
    core->m_interrupt_src = interrupt;
    core->set_bt_address(hmiAddress);
    plug(iap2Link("L", "S1"));
    if (!phoneMac.isUndefined())
        QVERIFY(sim::signal("send_mac_serial", "L", QJsonArray{phoneMac, "SER"}));
    // Both are raised so that the effect of the request shows: when it is sent they must be false,
    // otherwise they must still be true.
    core->m_play_status = true;
    core->m_music_borrow = true;
    // Drops what the link and the address signal recorded, so the calls compared below come from
    // the session device.
    sim::clearEvents();
    plug(sessionDevice("C"));

    QCOMPARE(callArgs("ov_dev_carplay_change_resource_mode"),
             sent ? QStringList{"[\"C\",[1,1,1,1,1]]"} : QStringList());
    QCOMPARE(core->m_play_status, !sent);
    QCOMPARE(core->m_music_borrow, !sent);

    // Without a session device nothing can be sent.
    sim::clearEvents();
    // The same check is now called directly with the session pointer cleared. The rows that sent a
    // request before must send none this time.
    core->m_global_dev = nullptr;
    core->carplayLib_Set_CheckMAC();
    QCOMPARE(callArgs("ov_dev_carplay_change_resource_mode"), QStringList());
}

void TstIdentity::phoneAddress_data()
{
    QTest::addColumn<QJsonValue>("mac");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("errors");

    const QStringList none;
    const QStringList noBytes{"@KVR**CCarplayLib::get_mac_serial_and_initmode**g_variant_get_fixed_array()**"};
    QTest::newRow("lower case") << QJsonValue("aa:bb:cc:0d:ee:ff") << "AA:BB:CC:0D:EE:FF" << none;
    QTest::newRow("upper case") << QJsonValue("AA:BB:CC:DD:EE:FF") << "AA:BB:CC:DD:EE:FF" << none;
    // The explicit length of 5 keeps the zero byte and what follows it in the text. The address is
    // read as a C string, so it ends after "ab" and is stored as "AB".
    QTest::newRow("cut at a zero byte") << QJsonValue(QString::fromLatin1("ab\0cd", 5)) << "AB" << none;
    // Null and the empty text both arrive without bytes. That is reported as an error and the
    // address already stored remains.
    QTest::newRow("no bytes") << QJsonValue(QJsonValue::Null) << "KEPT" << noBytes;
    QTest::newRow("empty text") << QJsonValue("") << "KEPT" << noBytes;
}

void TstIdentity::phoneAddress()
{
    QFETCH(QJsonValue, mac);
    QFETCH(QString, stored);
    QFETCH(QStringList, errors);
    m_fixture.startRegistered();
    // A value that no row sends, so an untouched member can be told from one overwritten with an
    // empty text.
    m_fixture.core->m_macAddrstr = "KEPT";
    plug(iap2Link("L", "S1"));
    QVERIFY(sim::signal("send_mac_serial", "L", QJsonArray{mac, "SER"}));
    QCOMPARE(m_fixture.core->m_macAddrstr, stored);
    QCOMPARE(errorTexts(), errors);
}

void TstIdentity::malformedPhoneAddress()
{
    m_fixture.startRegistered();
    CCarplayLib* core = m_fixture.core;
    core->m_macAddrstr = "KEPT";
    // New GVariants carry a floating reference. Sinking it makes this function the owner, so the
    // values survive the calls and are released by the unrefs below. The string inside the wrapper
    // is taken over by the wrapper and needs no unref of its own.
    GVariant* plain = g_variant_ref_sink(g_variant_new_string("aa:bb"));
    GVariant* wrapped = g_variant_ref_sink(g_variant_new_variant(g_variant_new_string("aa:bb")));
    // Three wrong shapes in turn: no parameters, a bare string, and a string inside a variant
    // where an array of bytes is expected. Each call must report one error and leave the address
    // alone.
    core->get_mac_serial_and_initmode(nullptr, nullptr, nullptr, nullptr);
    core->get_mac_serial_and_initmode(nullptr, plain, nullptr, nullptr);
    core->get_mac_serial_and_initmode(nullptr, wrapped, nullptr, nullptr);
    g_variant_unref(plain);
    g_variant_unref(wrapped);
    QCOMPARE(core->m_macAddrstr, QString("KEPT"));
    QCOMPARE(errorTexts().size(), 3);
}

void TstIdentity::optionFile_data()
{
    // An empty optional stands for no file at all, which differs from a file whose content cannot
    // be used.
    QTest::addColumn<std::optional<std::string>>("xml");
    QTest::addColumn<QString>("address");

    using Xml = std::optional<std::string>;
    QTest::newRow("address") << Xml("<option><manage><address>001122AABBCC</address></manage></option>")
                             << "001122AABBCC";
    // An address element without text overwrites the old address with an empty one. In the last
    // row, where the element is absent, the old address stays.
    QTest::newRow("empty address") << Xml("<option><manage><address></address></manage></option>") << "";
    // The search must pass over other elements, a manage element without an address, and the white
    // space in front of the address.
    QTest::newRow("second manage element")
        << Xml("<option><misc/><manage><name>x</name></manage><manage>\n  <address>A1B2C3D4E5F6</address>"
               "</manage></option>")
        << "A1B2C3D4E5F6";
    QTest::newRow("first address wins")
        << Xml("<option><manage><address>111111111111</address><address>222222222222</address></manage>"
               "</option>")
        << "111111111111";
    QTest::newRow("no file") << Xml() << "KEPT";
    QTest::newRow("not xml") << Xml("address=001122AABBCC") << "KEPT";
    QTest::newRow("other root") << Xml("<config><manage><address>001122AABBCC</address></manage></config>")
                                << "KEPT";
    QTest::newRow("no address") << Xml("<option><manage/></option>") << "KEPT";
}

void TstIdentity::optionFile()
{
    QFETCH(std::optional<std::string>, xml);
    QFETCH(QString, address);
    sim::Platform platform;
    platform.bt_option_xml = xml;
    m_fixture.start(platform);
    // Set after start(), so a value stored during start-up cannot pass for the result of the call
    // below.
    m_fixture.core->m_btAddress = "KEPT";
    m_fixture.core->read_xml_btaddress();
    QCOMPARE(m_fixture.core->m_btAddress, address);
}

namespace {

// What the code under test writes to stderr (fd 2) while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Text still buffered from before must go to the real stderr and not into the capture.
        // Redirecting the descriptor instead of the stream also catches output that bypasses
        // stdio. The temporary file has to be open before handle() gives a usable descriptor.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file.open();
        dup2(m_file.handle(), STDERR_FILENO);
    }
    // Ends the capture and returns the text, so it is to be called once. The flush comes before
    // the descriptor is switched back, or buffered text would end up on the real stderr.
    QByteArray take()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        // Marks the capture as ended, so the destructor does not restore a second time.
        m_saved = -1;
        // Duplicated descriptors share one file position, which now stands behind the captured
        // text. Without going back to the start there would be nothing to read.
        m_file.seek(0);
        return m_file.readAll();
    }
    ~StderrCapture()
    {
        // Restores stderr if the scope is left before take() was called.
        if (m_saved >= 0)
            take();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// A server on 127.0.0.1 that notes whether anyone connected and closes each
// connection at once, so a fetch, were there one, ends without waiting.
class Listener
{
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one, and getsockname() reads it back. If a
        // step fails, m_port remains 0 and no thread is started, which the test catches by
        // requiring a port above 0.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 4) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return; // shut down
                m_connected = true;
                close(client);
            }
        });
    }
    ~Listener()
    {
        // On Linux this wakes the blocked accept() with an error, which ends the loop in the
        // thread. The descriptor is closed only after the join, so its number cannot be reused
        // while the thread still works with it.
        shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    int m_port = 0;
    // Written by the server thread and read by the test's thread.
    std::atomic<bool> m_connected{false};
    std::thread m_thread;
};

} // namespace

// libxml2's messages reach the trace, never stderr; nothing the file names
// is loaded, from the disk or the network. ROOT and PORT are filled in.
void TstIdentity::optionFileMessages_data()
{
    QTest::addColumn<std::optional<std::string>>("xml");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("trace"); // part of a libxml2 trace line; empty: none

    using Xml = std::optional<std::string>;
    QTest::newRow("no file") << Xml() << "KEPT" << "libxml2 warning: failed to load external entity";
    QTest::newRow("not xml") << Xml("address=001122AABBCC") << "KEPT" << "libxml2 error: ";
    QTest::newRow("unclosed element") << Xml("<option><manage><address>001122AABBCC</address></option>")
                                      << "KEPT" << "libxml2 error: ";
    QTest::newRow("valid file is quiet") << Xml("<option><manage><address>001122AABBCC</address></manage></option>")
                                         << "001122AABBCC" << "";
    // The reference stays unexpanded and gives no text, so the address becomes empty and not
    // "KEPT". If the file were loaded, its content would show up as the address.
    QTest::newRow("external entity from a file is not expanded")
        << Xml("<!DOCTYPE option [<!ENTITY id SYSTEM \"ROOT/secret\">]>"
               "<option><manage><address>&id;</address></manage></option>")
        << "" << "";
    QTest::newRow("external DTD on the network is not fetched")
        << Xml("<!DOCTYPE option SYSTEM \"http://127.0.0.1:PORT/option.dtd\">"
               "<option><manage><address>001122AABBCC</address></manage></option>")
        << "001122AABBCC" << "";
    QTest::newRow("external entity on the network is not fetched")
        << Xml("<!DOCTYPE option [<!ENTITY id SYSTEM \"http://127.0.0.1:PORT/id\">]>"
               "<option><manage><address>&id;</address></manage></option>")
        << "" << "";
}

void TstIdentity::optionFileMessages()
{
    QFETCH(std::optional<std::string>, xml);
    QFETCH(QString, address);
    QFETCH(QString, trace);
    // A failed check returns from the function at once. The destructor still switches the trace
    // off, so it does not stay on for later tests.
    struct DebugTrace
    {
        DebugTrace() { sim::setDebugTrace(true); }
        ~DebugTrace() { sim::setDebugTrace(false); }
    } debugTrace;
    Listener listener;
    QVERIFY(listener.port() > 0);
    QTemporaryDir elsewhere;
    // The file really exists and can be read, so an empty address shows that the entity was not
    // expanded, not that there was nothing to load.
    QFile secret(elsewhere.filePath(QStringLiteral("secret")));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("5EC2E75EC2E7") > 0);
    secret.close();
    // The directory and the port are known only at run time, so the marks are replaced here,
    // before the platform gets the text.
    if (xml) {
        QString text = QString::fromStdString(*xml);
        text.replace(QStringLiteral("ROOT"), elsewhere.path());
        text.replace(QStringLiteral("PORT"), QString::number(listener.port()));
        xml = text.toStdString();
    }
    sim::Platform platform;
    platform.bt_option_xml = xml;
    m_fixture.start(platform);
    m_fixture.core->m_btAddress = "KEPT";
    // start() may have left trace lines of its own. Only those from the call below are to be
    // judged.
    sim::clearEvents();

    StderrCapture err;
    m_fixture.core->read_xml_btaddress();
    // Taken before the checks, so that stderr is back in place when they report a failure.
    const QByteArray printed = err.take();

    QCOMPARE(m_fixture.core->m_btAddress, address);
    QVERIFY2(printed.isEmpty(), printed.constData());
    QVERIFY2(!listener.connected(), "the parse reached out to the network");
    QStringList libxml;
    for (const sim::Event& e : sim::events()) {
        const QString text = e.fields.value(QStringLiteral("text")).toString();
        if (e.kind == QLatin1String("debug") && text.startsWith(QLatin1String("libxml2")))
            libxml << text;
    }
    // An empty "trace" demands that there is no libxml2 line at all. Otherwise the first such line
    // must contain the given part, and further ones are allowed.
    if (trace.isEmpty())
        QVERIFY2(libxml.isEmpty(), qPrintable(libxml.join('\n')));
    else
        QVERIFY2(!libxml.isEmpty() && libxml.first().contains(trace), qPrintable(libxml.join('\n')));
}

void TstIdentity::changeInitMode_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("modeNever");
    QTest::addColumn<bool>("agreeTimer");

    // The rows follow the order of the conditions: without a link the call stops at the first
    // error, without a session at the second. That second case also sets m_modeneverflag, and with
    // both present the agree timer is started instead.
    QTest::newRow("no link") << false << false << QStringList{"@KVR**CCarplayLib::change_init_mode**m_iap2 == NULL**"}
                             << false << false;
    QTest::newRow("link, no session")
        << true << false << QStringList{"@KVR**CCarplayLib::change_init_mode**m_global_dev == NULL**"} << true
        << false;
    QTest::newRow("link and session") << true << true << QStringList() << false << true;
}

void TstIdentity::changeInitMode()
{
    QFETCH(bool, link);
    QFETCH(bool, session);
    QFETCH(QStringList, errors);
    QFETCH(bool, modeNever);
    QFETCH(bool, agreeTimer);
    m_fixture.startRegistered();
    if (link)
        plug(iap2Link("L", "S1"));
    if (session)
        plug(sessionDevice("C"));
    // Stopped so that its timeout cannot add to the effects of the direct call below.
    m_fixture.core->m_borrow_remove_timer->stop();
    sim::clearEvents();

    m_fixture.core->change_init_mode();
    CCarplayLib* core = m_fixture.core;
    // Expected in every row, so the flag is set even when the link or the session is absent.
    QVERIFY(core->m_start_working);
    QCOMPARE(errorTexts(), errors);
    QCOMPARE(core->m_modeneverflag, modeNever);
    QCOMPARE(core->m_agree_timer->isActive(), agreeTimer);
    if (agreeTimer) {
        // The interval of a QTimer is in milliseconds, so the timer fires once, 50 ms after the
        // call.
        QCOMPARE(core->m_agree_timer->interval(), 50);
        QVERIFY(core->m_agree_timer->isSingleShot());
    }
}

QTEST_GUILESS_MAIN(TstIdentity)
#include "tst_identity.moc"
