// carplay-sim redact on recordings the plug-in made: no serial, address or
// position of the original left anywhere (the recorded files and the feed's
// raw bytes included), the motion and the sentences' other fields kept, the
// checksums right, the copy private, and it imports and checks "same" as
// the original does.
#include "json_lines.h"
#include "redact.h"
#include "sim_process.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <set>
#include <sys/stat.h>

namespace {

// The feed's bytes of an inbound line, raw ones decoded.
QString feedText(const QJsonObject& line)
{
    const QJsonObject step = line.value("step").toObject();
    if (step.contains("gps_b64"))
        return QString::fromLatin1(QByteArray::fromBase64(step.value("gps_b64").toString().toLatin1()));
    return step.value("gps").toString();
}

// Everything a reader of the file could see: its text and the feed's decoded bytes.
QString readable(const QByteArray& text)
{
    QString all = QString::fromUtf8(text);
    for (const QJsonObject& line : tst::jsonLines(text))
        all += feedText(line);
    return all;
}

struct Rmc
{
    QString lat, ns, lon, ew, rest; // rest: status, speed, course, date, ...
};

// The RMC sentences the feed gave, in order.
std::vector<Rmc> inboundRmc(const QByteArray& text)
{
    static const QRegularExpression rmc(QStringLiteral("\\$GNRMC,[^,]*,([AV]),([0-9.]*),([NS]?),([0-9.]*),([EW]?),([^*\\r\\n]*)"));
    std::vector<Rmc> out;
    for (const QJsonObject& line : tst::jsonLines(text))
        for (QRegularExpressionMatchIterator it = rmc.globalMatch(feedText(line)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out.push_back({m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(1) + "," + m.captured(6)});
        }
    return out;
}

double minutes(const QString& field, const QString& side, int degreeDigits)
{
    const double v = field.left(degreeDigits).toDouble() * 60 + field.mid(degreeDigits).toDouble();
    return side == "S" || side == "W" ? -v : v;
}

// Every sentence with a checksum, and whether it is right.
void checksumsRight(const QString& text)
{
    static const QRegularExpression sentence(QStringLiteral("\\$([^$*\\r\\n]*)\\*([0-9A-Fa-f]{2})"));
    for (QRegularExpressionMatchIterator it = sentence.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int sum = 0;
        for (const QChar c : m.captured(1))
            sum ^= c.unicode() & 0xff;
        QVERIFY2(sum == m.captured(2).toInt(nullptr, 16), qPrintable(m.captured(0)));
    }
}

// Every form an address takes in the files: as given, either case, with
// ':' or '-' or bare.
QStringList addressForms(const QString& address)
{
    QString hex = address;
    hex.remove(':').remove('-');
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << hex.mid(i, 2);
    QStringList forms;
    for (const QString& f : {hex, pairs.join(':'), pairs.join('-')})
        forms << f.toUpper() << f.toLower();
    return forms;
}

} // namespace

class TstRedact : public QObject
{
    Q_OBJECT

private slots:
    void rewritten_data();
    void rewritten();
    void redacted_data();
    void redacted();
};

void TstRedact::rewritten_data()
{
    // A recording's body (after its run and load lines), a text the copy
    // must hold and one it must not.
    QTest::addColumn<QByteArrayList>("body");
    QTest::addColumn<QString>("holds");
    QTest::addColumn<QString>("lacks");
    const QByteArray attach = R"({"t":1,"thread":"middleware","kind":"in","step":{"attach":"d1","serial":"ABCD1234"}})";
    QTest::newRow("a serial inside a longer one")
        << QByteArrayList{attach, R"({"t":2,"thread":"middleware","kind":"in","step":{"attach":"d2","serial":"ABCD12345"}})",
                          R"({"t":3,"thread":"qt","kind":"error","text":"known ABCD12345 and ABCD1234"})"}
        << "known PHONE-2 and PHONE-1" << "ABCD";
    QTest::newRow("an address in every spelling, its case kept")
        << QByteArrayList{R"({"t":1,"thread":"middleware","kind":"in","step":{"signal":"send_mac_serial","dev":"d1","args":["a4:c3:f0:85:1e:2b","S"]}})",
                          R"({"t":2,"thread":"qt","kind":"error","text":"A4-C3-F0-85-1E-2B a4c3f0851e2b"})"}
        << "02-00-00-00-00-01 020000000001" << "1e:2b";
    const QByteArray feed = R"({"t":1,"thread":"feed","kind":"in","step":{"gps":"$GNRMC,000941.00,A,3345.00010,S,07012.50000,W,0.5,87.5,100117,,,A*00\r\n"}})";
    QTest::newRow("a wrong checksum stays wrong by as much")
        << QByteArrayList{feed}         // 33°45.0001'S is 0.9999' above its whole minute, 70°12.5'W 0.5' east of its.
        << "$GNRMC,000941.00,A,3000.99990,N,03959.50000,W,0.5,87.5,100117,,,A*1C" << "3345.";
    QTest::newRow("the bare field handed on, the plug-in's default left")
        << QByteArrayList{feed, R"({"t":2,"thread":"qt","kind":"qml","signal":"naviInfoToAA","args":["3345.00010","07012.50000","1"]})",
                          R"({"t":3,"thread":"writer","kind":"call","api":"ov_dev_write_location_data","args":["d1","$GPGGA,1,0031.220000,N,00121.480000,E*00"]})"}
        << R"(["3000.99990","03959.50000","1"])" << "07012.5";
    QTest::newRow("the default position stays as the plug-in sends it")
        << QByteArrayList{feed, R"({"t":3,"thread":"writer","kind":"call","api":"ov_dev_write_location_data","args":["d1","$GPGGA,1,0031.220000,N,00121.480000,E*00"]})"}
        << "0031.220000,N,00121.480000,E*00" << "3345.";
}

void TstRedact::rewritten()
{
    QFETCH(QByteArrayList, body);
    QFETCH(QString, holds);
    QFETCH(QString, lacks);
    const QByteArray text = (QByteArrayList{R"({"t":0,"thread":"qt","kind":"run","utc":0,"record":1})",
                                            R"({"t":0,"thread":"qt","kind":"load","files":{},"bt_option_xml":null})"}
                             + body)
                                .join('\n')
        + '\n';
    QString error;
    const std::optional<Recording> recording = parseRecording("r.jsonl", text, error);
    QVERIFY2(recording, qPrintable(error));
    const QString copy = readable(cpsim::redact::redactRecording(*recording).text);
    QVERIFY2(copy.contains(holds), qPrintable(copy));
    QVERIFY2(!copy.contains(lacks, Qt::CaseInsensitive), qPrintable(copy));
}

void TstRedact::redacted_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("addresses");
    const QStringList headUnit{"001A7DDA7113"};
    QTest::newRow("demo") << qEnvironmentVariable("CARPLAY_DATA_DIR") + "/demo.json" << QStringList{"F2LX3K9PHG7F"}
                          << headUnit + QStringList{"A4:C3:F0:85:1E:2B"};
    QTest::newRow("two_phones") << QFINDTESTDATA("data/redact_two_phones.json") << QStringList{"DNPVQ7H2JC6M", "G6TZW3K8N1XQ"}
                                << headUnit + QStringList{"A4:C3:F0:85:1E:2B", "f0:99:b6:4d:7a:01"};
    QTest::newRow("known_device") // a serial only in the known-device file, read when the phone attaches
        << QFINDTESTDATA("data/redact_known_device.json") << QStringList{"KQ4M8T2WZ7RB", "HX7Q2LLM9P0A"}
        << headUnit + QStringList{"58:40:4E:AA:BB:CC"};
    QTest::newRow("antimeridian") << QFINDTESTDATA("data/redact_antimeridian.json") << QStringList{"M2ZR6Y9V4KNC"}
                                           << headUnit + QStringList{"D0:81:7A:5E:6F:70"};
    QTest::newRow("pole") << QFINDTESTDATA("data/redact_pole.json") << QStringList{"P8WD3N5R1TLE"}
                                   << headUnit + QStringList{"24:F0:94:12:34:56"};
}

void TstRedact::redacted()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, serials);
    QFETCH(QStringList, addresses);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath("original.jsonl"), copy = dir.filePath("shared.jsonl");
    // A check replays the feed in phase with the wall clock's second as
    // recorded; a chunk that came within a few ms of the location writer's
    // send can fall on the send's other side at the desk, the original's
    // check and the copy's alike. So a session is recorded again, at most
    // three times, until both check "same"; a fault of the copy never does.
    SimRun redact, before, after;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString problem = recordScenario(scenario, original);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        redact = runSim({"redact", original, "-o", copy});
        QVERIFY2(redact.code == 0, redact.err.constData());
        before = runSim({"check", original, "--feed-port", "0"});
        after = runSim({"check", copy, "--feed-port", "0"});
        if (before.out == "same\n" && after.out == "same\n")
            break;
        qWarning().noquote() << "attempt" << attempt + 1 << "original:" << before.out << "copy:" << after.out;
    }
    QVERIFY2(before.code == 0 && before.out == "same\n", before.out + before.err.right(1000));
    QVERIFY2(after.code == 0 && after.out == "same\n", after.out + after.err.right(1000));

    struct stat info;
    QVERIFY(::stat(QFile::encodeName(copy).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QFile in(original), out(copy);
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
    const QByteArray was = in.readAll(), now = out.readAll();
    const QString seen = readable(now);

    // Each serial and address was there, is listed with its replacement, and is gone.
    for (int i = 0; i < serials.size(); ++i) {
        QVERIFY2(readable(was).contains(serials[i]), qPrintable(serials[i]));
        QVERIFY2(redact.err.contains(QStringLiteral("serial \"%1\" -> \"PHONE-%2\"").arg(serials[i]).arg(i + 1).toUtf8()),
                 redact.err.constData());
        QVERIFY2(!seen.contains(serials[i]), qPrintable(serials[i]));
        QVERIFY(seen.contains(QStringLiteral("PHONE-%1").arg(i + 1)));
    }
    for (const QString& address : addresses) {
        QVERIFY2(redact.err.contains(("Bluetooth address \"" + address + "\" -> \"02:00:00:").toUtf8()), redact.err.constData());
        for (const QString& form : addressForms(address))
            QVERIFY2(!seen.contains(form), qPrintable(form));
    }

    // Every position the feed gave and the last-fix file held is gone, and the
    // motion is the same: the steps between fixes, the status, speed and course.
    const std::vector<Rmc> a = inboundRmc(was), b = inboundRmc(now);
    QCOMPARE(b.size(), a.size());
    static const QRegularExpression lastFix(QStringLiteral("m_(?:lat|long) = ([0-9.]+)"));
    QStringList coordinates;
    for (QRegularExpressionMatchIterator it = lastFix.globalMatch(QString::fromUtf8(was)); it.hasNext();)
        coordinates << it.next().captured(1).remove(QRegularExpression("0+$"));
    for (size_t i = 0; i < a.size(); ++i) {
        QCOMPARE(b[i].rest, a[i].rest);
        if (a[i].lat.isEmpty())
            continue;
        coordinates << a[i].lat << a[i].lon;
        QCOMPARE(b[i].lat.size(), a[i].lat.size());
        QCOMPARE(b[i].lon.size(), a[i].lon.size());
        if (i == 0 || a[i - 1].lat.isEmpty())
            continue;
        const double dLat = minutes(a[i].lat, a[i].ns, 2) - minutes(a[i - 1].lat, a[i - 1].ns, 2);
        const double dLon = std::remainder(minutes(a[i].lon, a[i].ew, 3) - minutes(a[i - 1].lon, a[i - 1].ew, 3), 360 * 60.0);
        QVERIFY(std::abs(dLat - (minutes(b[i].lat, b[i].ns, 2) - minutes(b[i - 1].lat, b[i - 1].ns, 2))) < 1e-6);
        QVERIFY(std::abs(dLon - (minutes(b[i].lon, b[i].ew, 3) - minutes(b[i - 1].lon, b[i - 1].ew, 3))) < 1e-6);
    }
    QVERIFY2(!coordinates.isEmpty() || QTest::currentDataTag() == QLatin1String("two_phones"), "the row has positions");
    for (const QString& c : coordinates)
        QVERIFY2(c.size() < 4 || !seen.contains(c), qPrintable(c));
    checksumsRight(seen);

    const SimRun imported = runSim({"import", copy});
    QVERIFY2(imported.code == 0, imported.err.constData());
}

QTEST_GUILESS_MAIN(TstRedact)
#include "tst_redact.moc"
