// Known-device list in "hmi_cp.conf": the first-connect decision and the
// record of each CarPlay-mode link.
#include <QtTest>

#include <climits>

#include "session/known_devices.h"
#include "sim_core.h"

using namespace tst;

namespace {

// A "hmi_cp.conf" whose slots hold `names` with `counters`.
QByteArray knownDevices(const QString& last, const QStringList& names, const QList<int>& counters)
{
    QByteArray text = "[carplay]\nm_lastname = " + last.toUtf8() + "\n";
    // QStringList::value() and QList::value() return an empty name and 0 past the end of the
    // lists. Short lists therefore still give all 20 slots, and the ones after the given entries
    // are free.
    for (int k = 1; k <= 20; ++k) {
        text += "m_listname" + QByteArray::number(k) + " = " + names.value(k - 1).toUtf8() + "\n";
        text += "m_listnum" + QByteArray::number(k) + " = " + QByteArray::number(counters.value(k - 1)) + "\n";
    }
    return text + "m_resolutionw = 960\nm_resolutionh = 960\n";
}

} // namespace

// Tests the list at three depths: the lookup cp_first_connect() on its own, whole plug-and-detach
// cycles whose outcome is read back from "hmi_cp.conf", and the update rule update_known_devices()
// on a list in memory. The tests that need a core start it themselves with the file content they
// want, and cleanup() stops it again, so no list carries over from one row to the next. The lookup
// raises m_is_first_connect but does not lower it, so a test sets the flag to false before a
// reconnection it wants to judge. Slot numbers in the helpers are 1-based like the keys in the
// file, while the in-memory list and dev_num are 0-based.
class TstDevices : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every data row, also when a failed check has left the test function
    // early. It runs after recency() too, which starts no core.
    void cleanup() { m_fixture.stop(); }
    void firstConnect_data();
    void firstConnect();
    void threePhonesAndReconnects();
    void fullList();
    void longSerials_data();
    void longSerials();
    void unstorableSerials_data();
    void unstorableSerials();
    void linkWithoutSerial();
    void recency_data();
    void recency();
    void counterAtTheLimit();

private:
    // Plugs the link in and out again, as one phone connection.
    void connectPhone(const QString& serial)
    {
        // The link id is built from the serial, so different phones come in as different links.
        // detach() has to name the same id that plug() brought in.
        plug(iap2Link("L-" + serial, serial));
        sim::detach(QString("L-" + serial));
        settle();
    }
    QString slotName(int k) const { return m_fixture.knownDevice(qPrintable(QString("m_listname%1").arg(k))); }
    QByteArray slotBytes(int k) const
    {
        // Gives the bytes as they stand in the file. A name cut inside a UTF-8 character is no
        // longer valid text, so it has to be compared without going through QString. The " = " in
        // the key keeps slot 1 from matching "m_listname10".
        return listLine(m_fixture.fileContent("hmi_cp.conf"), "m_listname" + QByteArray::number(k) + " = ");
    }
    static QByteArray listLine(const QByteArray& file, const QByteArray& head)
    {
        for (const QByteArray& line : file.split('\n'))
            if (line.startsWith(head))
                return line.mid(head.size());
        // Tells an absent key apart from a key with an empty value, which would come back as an
        // empty array.
        return "<none>";
    }
    QString slotCounter(int k) const { return m_fixture.knownDevice(qPrintable(QString("m_listnum%1").arg(k))); }
    SimCore m_fixture;
};

void TstDevices::firstConnect_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("first");

    // Two used slots: A in slot 1 with counter 1, B in slot 2 with counter 2, and B as the last
    // phone.
    const QByteArray two = knownDevices("B", {"A", "B"}, {1, 2});
    QTest::newRow("empty list") << QByteArray() << QByteArray("A") << true;
    QTest::newRow("known in slot 1") << two << QByteArray("A") << false;
    QTest::newRow("known in slot 2") << two << QByteArray("B") << false;
    QTest::newRow("unknown") << two << QByteArray("C") << true;
    // The search stops at the first empty slot.
    QTest::newRow("behind an empty slot") << knownDevices("C", {"A", "", "C"}, {1, 0, 2}) << QByteArray("C")
                                          << true;
    QTest::newRow("case matters") << two << QByteArray("a") << true;
}

void TstDevices::firstConnect()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, serial);
    QFETCH(bool, first);
    QMap<QString, QByteArray> files;
    // For the "empty list" row the map stays empty, so the core starts without a list supplied by
    // the test.
    if (!file.isEmpty())
        files["hmi_cp.conf"] = file;
    m_fixture.startRegistered(sim::Platform(), files);
    // The parameter is a plain char*. data() on the fetched, non-const array detaches it, so the
    // pointer leads to this function's own copy and not to the shared row data.
    m_fixture.core->cp_first_connect(serial.data());
    QCOMPARE(m_fixture.core->m_is_first_connect, first);

    // Never set back to false here.
    m_fixture.core->m_is_first_connect = true;
    // Second lookup with the flag already raised. For a known serial it must stay raised, which
    // also means that the false seen in those rows above was the value from start-up.
    m_fixture.core->cp_first_connect(serial.data());
    QVERIFY(m_fixture.core->m_is_first_connect);
}

void TstDevices::threePhonesAndReconnects()
{
    m_fixture.startRegistered();
    // On an empty list the largest counter is 0, so A gets 1. B and C then take the next free
    // slots with 2 and 3.
    connectPhone("A");
    QCOMPARE(slotName(1), QString("A"));
    QCOMPARE(slotCounter(1), QString("1"));
    QCOMPARE(m_fixture.knownDevice("m_lastname"), QString("A"));

    connectPhone("B");
    connectPhone("C");
    QCOMPARE(slotName(2), QString("B"));
    QCOMPARE(slotCounter(2), QString("2"));
    QCOMPARE(slotName(3), QString("C"));
    QCOMPARE(slotCounter(3), QString("3"));
    QCOMPARE(m_fixture.knownDevice("m_lastname"), QString("C"));

    // The last phone again: nothing is written.
    const ino_t before = m_fixture.fileInode("hmi_cp.conf");
    // The inode is compared as well as the content: replacing the file by an identical one would
    // leave the content equal but give another inode.
    const QByteArray content = m_fixture.fileContent("hmi_cp.conf");
    // Connecting the new phones raised the flag, and it would stay up. Lowered here, it shows
    // whether the reconnections below count as new.
    m_fixture.core->m_is_first_connect = false;
    connectPhone("C");
    QCOMPARE(m_fixture.fileInode("hmi_cp.conf"), before);
    QCOMPARE(m_fixture.fileContent("hmi_cp.conf"), content);
    QVERIFY(!m_fixture.core->m_is_first_connect);

    // The first phone again moves up; its slot stays.
    connectPhone("A");
    QCOMPARE(slotName(1), QString("A"));
    // The largest counter was 3, held by C, so A goes from 1 to 4. Slot 4 staying empty shows that
    // A was found and not entered a second time.
    QCOMPARE(slotCounter(1), QString("4"));
    QCOMPARE(m_fixture.knownDevice("m_lastname"), QString("A"));
    QCOMPARE(slotName(4), QString());
    QVERIFY(!m_fixture.core->m_is_first_connect);
    QCOMPARE(m_fixture.core->m_cur_dev_id, QString("A"));
    // The member still says C while the file already says A: it is not brought up to date by this
    // connection. dev_num[2] is slot 3, which belongs to C and keeps its 3.
    QCOMPARE(m_fixture.core->m_lastname, QString("C"));
    QCOMPARE(m_fixture.core->dev_num[2], 3);
}

void TstDevices::fullList()
{
    QStringList names;
    QList<int> counters;
    // Slots 1 to 20 get the counters 31 to 50. The 5 put in slot 7 afterwards makes P7 the oldest
    // while P20 keeps the largest.
    for (int k = 1; k <= 20; ++k) {
        names << QString("P%1").arg(k);
        counters << 30 + k;
    }
    counters[6] = 5; // P7 connected longest ago
    m_fixture.startRegistered(sim::Platform(), {{"hmi_cp.conf", knownDevices("P20", names, counters)}});

    // No slot is free, so NEW replaces the phone with the smallest counter, P7 with 5, and gets
    // the largest plus one, 50 + 1 = 51. The other slots keep name and counter.
    connectPhone("NEW");
    QVERIFY(m_fixture.core->m_is_first_connect);
    QCOMPARE(slotName(7), QString("NEW"));
    QCOMPARE(slotCounter(7), QString("51"));
    QCOMPARE(m_fixture.knownDevice("m_lastname"), QString("NEW"));
    QCOMPARE(slotName(1), QString("P1"));
    QCOMPARE(slotCounter(1), QString("31"));

    // Its next connection is found.
    m_fixture.core->m_is_first_connect = false;
    const ino_t before = m_fixture.fileInode("hmi_cp.conf");
    // NEW is also the last phone now, so this connection must leave the file alone.
    connectPhone("NEW");
    QVERIFY2(!m_fixture.core->m_is_first_connect, "a stored phone counted as new");
    QCOMPARE(m_fixture.fileInode("hmi_cp.conf"), before);

    // The next new phone gives up the now oldest one (P1, counter 31).
    connectPhone("NEWER");
    QCOMPARE(slotName(1), QString("NEWER"));
    QCOMPARE(slotCounter(1), QString("52"));
    QCOMPARE(slotName(7), QString("NEW"));
}

// Names are read back into 100-byte buffers: a longer serial is kept as
// those 99 bytes and found again on its next connection.
void TstDevices::longSerials_data()
{
    QTest::addColumn<QByteArray>("serial");
    // The rows sit around the limit: 99 bytes fit whole, 100 is the first length that is cut. In
    // the last row the two-byte character starts at byte 99, so the kept part ends with its first
    // byte alone.
    QTest::newRow("99 bytes") << QByteArray(99, 's');
    QTest::newRow("100 bytes") << QByteArray(100, 's');
    QTest::newRow("150 bytes") << QByteArray(150, 's');
    QTest::newRow("longer than a file line") << QByteArray(5000, 's');
    QTest::newRow("cut inside a character") << QByteArray(98, 's') + "\xc3\xa9tail";
}

void TstDevices::longSerials()
{
    QFETCH(QByteArray, serial);
    // left() returns the whole serial if it is no longer than 99 bytes, so the first row expects
    // it unchanged.
    const QByteArray listed = serial.left(99);
    m_fixture.startRegistered(sim::Platform(), {{"hmi_cp.conf", knownDevices("A", {"A"}, {1})}});
    const QString text = QString::fromUtf8(serial);
    connectPhone(text);
    QVERIFY(m_fixture.core->m_is_first_connect);
    QCOMPARE(slotCounter(2), QString("2"));

    // The same phone again, after another one: known, it keeps its slot.
    connectPhone("A");
    m_fixture.core->m_is_first_connect = false;
    connectPhone(text);
    QVERIFY2(!m_fixture.core->m_is_first_connect, "a stored phone counted as new");
    QCOMPARE(slotCounter(2), QString("4"));
    QCOMPARE(slotName(3), QString());
    QCOMPARE(slotBytes(2), listed);
    QCOMPARE(listLine(m_fixture.fileContent("hmi_cp.conf"), "m_lastname = "), listed);
    QCOMPARE(errorTexts(), QStringList());
}

// A serial the list cannot hold takes no slot: every later phone is still
// reachable behind it.
void TstDevices::unstorableSerials_data()
{
    QTest::addColumn<QString>("serial");
    // Written as it is, this serial would break its line in two and the second part would read as
    // an entry for slot 9. The empty serial below would look like a free slot, at which the search
    // stops.
    QTest::newRow("line feed") << QString("F2LX\nm_listname9 = X");
    QTest::newRow("empty") << QString();
}

void TstDevices::unstorableSerials()
{
    QFETCH(QString, serial);
    m_fixture.startRegistered(sim::Platform(), {{"hmi_cp.conf", knownDevices("A", {"A"}, {1})}});
    const QByteArray before = m_fixture.fileContent("hmi_cp.conf");
    plug(iap2Link("L", serial));
    sim::detach(QString("L"));
    settle();
    // The comparison is with the whole list of errors, so the refusal must be reported exactly
    // once and nothing else with it.
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::cp_update_known_devices*serial not storable*"});
    QCOMPARE(m_fixture.fileContent("hmi_cp.conf"), before);

    connectPhone("B");
    // B gets the slot and the counter right after A, 2 and 2, as if the refused phone had not
    // connected.
    QCOMPARE(slotName(2), QString("B"));
    QCOMPARE(slotCounter(2), QString("2"));
    m_fixture.core->m_is_first_connect = false;
    m_fixture.core->cp_first_connect(const_cast<char*>("B"));
    QVERIFY2(!m_fixture.core->m_is_first_connect, "the phone behind it counted as new");
}

void TstDevices::linkWithoutSerial()
{
    m_fixture.startRegistered();
    const QByteArray before = m_fixture.fileContent("hmi_cp.conf");
    sim::Device device = iap2Link("L", QString());
    // iap2Link() with an empty text still leaves a serial set, as in the "empty" row above.
    // Resetting it gives a link with no serial at all, which is reported by the lookup and not by
    // the update.
    device.serial.reset();
    plug(device);
    QCOMPARE(errorTexts(), QStringList{"@KVR**CCarplayLib::cp_first_connect*NULL == m_dev*"});
    QVERIFY(!m_fixture.core->m_is_first_connect);
    QCOMPARE(m_fixture.fileContent("hmi_cp.conf"), before);
    // The link is still bound.
    QVERIFY(m_fixture.core->m_iap2connect_status);
}

// The recency rule on the list as loaded: counters as stored texts (free
// slots after the given ones), the phone connecting, then every counter
// after the update and the slot whose name is written ("-" for none).
void TstDevices::recency_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("counters");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("named");

    // The next counter is normally the largest plus one. At INT_MAX that sum does not fit an int,
    // so the used slots are first renumbered from 1 in their order of age. With 7, max and 3 this
    // gives 2, 3 and 1, and the connecting phone then gets 4.
    const QString max = QString::number(INT_MAX);
    const QString belowMax = QString::number(INT_MAX - 1);
    QTest::newRow("empty list") << QStringList() << QStringList() << "" << "A" << QStringList{"1"} << "1";
    QTest::newRow("known phone moves up") << QStringList{"A", "B"} << QStringList{"1", "2"} << "B" << "A"
                                          << QStringList{"3", "2"} << "-";
    QTest::newRow("the last phone writes nothing")
        << QStringList{"A", "B"} << QStringList{max, "2"} << "A" << "A" << QStringList{max, "2"} << "-";
    QTest::newRow("largest one below the limit still grows")
        << QStringList{"A", "B"} << QStringList{belowMax, "7"} << "A" << "C"
        << QStringList{belowMax, "7", max} << "3";
    QTest::newRow("largest at the limit: renumbered, then a new phone")
        << QStringList{"A", "B", "C"} << QStringList{"7", max, "3"} << "B" << "D"
        << QStringList{"2", "3", "1", "4"} << "4";
    QTest::newRow("largest at the limit: renumbered, then a known phone")
        << QStringList{"A", "B", "C"} << QStringList{"7", max, "3"} << "B" << "C"
        << QStringList{"2", "3", "4"} << "-";
    // A and B become 2 and 1, then A as the connecting phone moves on to 3.
    QTest::newRow("the phone at the limit itself reconnects")
        << QStringList{"A", "B"} << QStringList{max, "5"} << "B" << "A" << QStringList{"3", "1"} << "-";
    QTest::newRow("negatives are the oldest, in their order")
        << QStringList{"A", "B", "C", "D"} << QStringList{"4", "-1", max, "-9"} << "C" << "E"
        << QStringList{"3", "2", "4", "1", "5"} << "5";
    // Both texts rank as oldest and alike, so the lower slot comes first: A 1, C 2, B 3. A then
    // connects and gets 4.
    QTest::newRow("unreadable counts as the oldest")
        << QStringList{"A", "B", "C"} << QStringList{"x1", max, "12abc"} << "B" << "A"
        << QStringList{"4", "3", "2"} << "-";
    QTest::newRow("out of range counts as the oldest")
        << QStringList{"A", "B"} << QStringList{"2147483648", "5"} << "B" << "A" << QStringList{"6", "5"} << "-";
    // The step starts from 0 when no counter is positive, so B gets 1 and not -4. Without a
    // renumbering the -5 stays as stored.
    QTest::newRow("negative only: next is 1")
        << QStringList{"A"} << QStringList{"-5"} << "A" << "B" << QStringList{"-5", "1"} << "2";
    QTest::newRow("same counter: the lower slot is older")
        << QStringList{"A", "B", "C"} << QStringList{"5", "5", max} << "C" << "D"
        << QStringList{"1", "2", "3", "4"} << "4";

    QStringList full;
    QStringList counters;
    for (int k = 1; k <= 20; ++k) {
        full << QString("P%1").arg(k);
        counters << QString::number(100 + k);
    }
    QStringList after = counters;
    after[0] = "121";
    QTest::newRow("full list gives up the oldest") << full << counters << "P20" << "NEW" << after << "1";
    counters[4] = counters[9] = "50";
    after = counters;
    after[4] = "121";
    QTest::newRow("full list, two oldest alike: the first") << full << counters << "P20" << "NEW" << after << "5";
    counters = QVector<QString>(20, QString("9")).toList();
    counters[12] = max;
    counters[3] = "-3";
    after.clear();
    // Slot 4 holds -3 and becomes 1, the nines become 2 to 19 in slot order, and slot 13 at the
    // limit becomes 20. Index 0 thus gets 2, index 4 gets 5 and index 13 gets 13. The two indexes
    // that do not follow the formula are set after the loop: NEW replaces slot 4 with 20 + 1 = 21.
    for (int k = 0; k < 20; ++k)
        after << QString::number(k < 3 ? k + 2 : k < 12 ? k + 1 : k);
    after[3] = "21";
    after[12] = "20";
    QTest::newRow("full list at the limit: renumbered, the negative one goes")
        << full << counters << "P13" << "NEW" << after << "4";
}

void TstDevices::recency()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, counters);
    QFETCH(QString, last);
    QFETCH(QString, serial);
    QFETCH(QStringList, after);
    QFETCH(QString, named);

    cp::KnownDeviceList list;
    for (int k = 0; k < names.size(); ++k) {
        list[k].name = names[k].toStdString();
        list[k].counter = cp::knownDeviceCounter(counters[k].toStdString());
    }
    const cp::KnownDeviceUpdate update = cp::updateKnownDevices(list, last.toStdString(), serial.toStdString());

    QStringList result;
    for (int k = 0; k < cp::kKnownDeviceSlots; ++k)
        result << (k < counters.size() ? counters[k] : QString("0"));
    for (const auto& [slot, counter] : update.counters)
        result[slot] = QString::number(counter);
    while (result.size() > after.size() && result.last() == "0")
        result.removeLast();
    QCOMPARE(result, after);
    QCOMPARE(update.newName ? QString::number(update.slot + 1) : QString("-"), named);
    if (!update.newName && update.slot >= 0)
        QCOMPARE(QString::fromStdString(list[update.slot].name), serial);
}

// Through the file: a stored counter at the limit and an unreadable one;
// the order the counters keep still decides which phone a full list gives up.
void TstDevices::counterAtTheLimit()
{
    QByteArray file = knownDevices("A", {"A", "B", "C"}, {INT_MAX, 4, 0});
    // knownDevices() takes numbers, so the unreadable text has to be put in afterwards.
    file.replace("m_listnum3 = 0", "m_listnum3 = junk");
    m_fixture.startRegistered(sim::Platform(), {{"hmi_cp.conf", file}});

    connectPhone("D");
    QVERIFY(m_fixture.core->m_is_first_connect);
    QCOMPARE(slotName(4), QString("D"));
    // A at INT_MAX forces the renumbering: C with the unreadable counter becomes 1, B 2, A 3, and
    // D follows with 4. The unreadable counter is not reported as an error.
    QCOMPARE((QStringList{slotCounter(1), slotCounter(2), slotCounter(3), slotCounter(4)}),
             (QStringList{"3", "2", "1", "4"}));
    QCOMPARE(m_fixture.knownDevice("m_lastname"), QString("D"));
    QCOMPARE(errorTexts(), QStringList());
}

QTEST_GUILESS_MAIN(TstDevices)
#include "tst_devices.moc"
