// The recorder on its own: the lines it writes, the full queue, the size cap,
// the file's mode, and a file it cannot write.
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "json_lines.h"
#include "record/recorder.h"
#include "sim_core.h"

namespace {

// Every line of a recording, each a whole JSON object; none when one is not.
QList<QJsonObject> readLines(const QString& path)
{
    QString fault;
    const QList<QJsonObject> lines = tst::jsonFileLines(path, &fault);
    return fault.isEmpty() ? lines : QList<QJsonObject>();
}

void sendCall(int i)
{
    cp::rec::Line line(jsonl::record::Kind::Call);
    line.key("api").text("ov_misc_set_righthand").key("args").beginArray().number(i).endArray();
    line.send();
}

// A connected session with a few mode reports; its trace without times.
QStringList sessionTrace()
{
    tst::SimCore sim;
    sim.startRegistered();
    sim.connectSession();
    // Ten reports in all. The first two owners flip each time, so no report repeats the one before
    // it.
    for (int i = 0; i < 5; ++i) {
        sim.modes("Controller", "Controller", "Accessory", "Accessory", "Accessory");
        sim.modes("Accessory", "Accessory", "Accessory", "Accessory", "Accessory");
    }
    tst::settle();
    QStringList lines;
    // QJsonObject keeps its keys sorted, so equal fields give equal text and two sessions can be
    // compared string by string.
    for (const sim::Event& event : sim::events())
        lines.append(event.thread + QLatin1Char(' ') + event.kind + QLatin1Char(' ')
                     + QString::fromUtf8(QJsonDocument(event.fields).toJson(QJsonDocument::Compact)));
    return lines;
}

} // namespace

class TstRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The file the last session recorded into.
    static QString recorded() { return QString::fromStdString(cp::rec::recordingFile()); }
    static mode_t modeOf(const QString& file)
    {
        struct stat st{};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 0777 : mode_t(0);
    }

    cp::rec::Settings settings(const char* name) const
    {
        cp::rec::Settings s;
        s.file = path(name).toStdString();
        return s;
    }

private slots:
    void unsetAtLoad()
    {
        // ctest's environment has no CARPLAY_RECORD: the load left recording off.
        QVERIFY(qgetenv("CARPLAY_RECORD").isEmpty());
        QVERIFY(!cp::rec::active());
        cp::rec::Line line(jsonl::record::Kind::Call); // a line while off goes nowhere
        line.send();
        QCOMPARE(cp::rec::dropped(), uint64_t(0));
    }

    void lineKinds()
    {
        QVERIFY(cp::rec::start(settings("kinds.jsonl")));
        QVERIFY(cp::rec::active());
        int dev1 = 0, dev2 = 0;
        {
            cp::rec::Line in(jsonl::record::Kind::In);
            in.key("step").beginObject().key("signal").text("modes_changed").key("dev").handle(&dev1);
            in.key("args").beginArray().text("Controller").null().real(0.5).endArray().endObject().send();
        }
        {
            cp::rec::Line call(jsonl::record::Kind::Call);
            call.key("api").text("ov_object_ref").key("args").beginArray().handle(&dev2).endArray();
            call.key("result").handle(&dev1).send();
        }
        cp::rec::finish();
        QVERIFY(!cp::rec::active());

        const QList<QJsonObject> lines = readLines(path("kinds.jsonl"));
        QCOMPARE(lines.size(), 5);
        for (const QJsonObject& line : lines) {
            QVERIFY(line.value("t").isDouble());
            // The recorder's own writer thread writes the count.
            const bool end = line.value("kind") == QLatin1String("end");
            QCOMPARE(line.value("thread").toString(), end ? QStringLiteral("record") : QStringLiteral("qt"));
        }
        QCOMPARE(lines[0].value("kind").toString(), QStringLiteral("run"));
        QCOMPARE(lines[0].value("record").toInt(), 2);
        QVERIFY(lines[0].value("utc").toDouble() > 1.7e12);
        QCOMPARE(lines[1].value("kind").toString(), QStringLiteral("load"));
        // The store's files are told by its answers, never read from where it keeps them.
        QVERIFY(!lines[1].contains("files"));
        QVERIFY(lines[1].contains("bt_option_xml"));
        QCOMPARE(QJsonDocument(lines[2].value("step").toObject()).toJson(QJsonDocument::Compact),
                 QByteArray("{\"args\":[\"Controller\",null,0.5],\"dev\":\"d1\",\"signal\":\"modes_changed\"}"));
        // Devices are named in order of first appearance.
        QCOMPARE(lines[3].value("args").toArray(), QJsonArray({"d2"}));
        QCOMPARE(lines[3].value("result").toString(), QStringLiteral("d1"));
        QCOMPARE(lines[4].value("kind").toString(), QStringLiteral("end"));
        QCOMPARE(lines[4].value("dropped").toInt(), 0);
        // Lines after the end are not recorded.
        sendCall(1);
        QCOMPARE(readLines(path("kinds.jsonl")).size(), 5);
    }

    void jsonText_data()
    {
        // Each row gives the raw bytes, the quoted JSON string expected for them, and whether
        // appendJsonText() takes them as text.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("text"); // what the feed received goes as a text, not in base64
        QTest::newRow("plain") << QByteArray("$GPRMC,1*6A") << QByteArray("\"$GPRMC,1*6A\"") << true;
        // Fifteen characters and a quote make 16 bytes, so the byte to escape is the last one of
        // the second 8-byte word.
        QTest::newRow("longer than a word, quote at its end")
            << QByteArray("0123456789abcde\"") << QByteArray("\"0123456789abcde\\\"\"") << true;
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"") << true;
        QTest::newRow("line ends") << QByteArray("x\r\n\t") << QByteArray("\"x\\r\\n\\t\"") << true;
        QTest::newRow("other controls") << QByteArray("\x01\x1f", 2) << QByteArray("\"\\u0001\\u001f\"") << false;
        // The explicit length keeps the bytes after the zero; without it QByteArray would stop at
        // "a".
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"") << false;
        QTest::newRow("UTF-8 as it is") << QByteArray("K\xc3\xb6ln \xe2\x82\xac") << QByteArray("\"K\xc3\xb6ln \xe2\x82\xac\"") << true;
        QTest::newRow("bad UTF-8 as the trace reads it") << QByteArray("a\xff") << QByteArray("\"a\xef\xbf\xbd\"") << false;
        // The first two bytes of a three-byte sequence. Each byte gets its own replacement
        // character, so two are expected and not one for the pair.
        QTest::newRow("cut sequence") << QByteArray("\xe2\x82") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"") << false;
    }

    // Byte for byte as the trace's writer (QJsonDocument) writes the same text.
    void jsonText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, json);
        QFETCH(bool, text);
        std::string asText;
        QCOMPARE(cp::rec::appendJsonText(asText, bytes.constData(), size_t(bytes.size())), text);
        QCOMPARE(QByteArray::fromStdString(asText), text ? json : QByteArray());
        std::string out;
        cp::rec::appendJsonString(out, bytes.constData(), size_t(bytes.size()));
        QCOMPARE(QByteArray::fromStdString(out), json);
        const QByteArray qt = QJsonDocument(QJsonArray{QString::fromUtf8(bytes.constData(), bytes.size())}).toJson(QJsonDocument::Compact);
        QCOMPARE(QByteArray::fromStdString(out), qt.mid(1, qt.size() - 2));
    }

    void longLinesAreWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pieces");
        const QByteArray escapes = QByteArray(490, 'a') + QByteArray("\r\n\"\\\x01").repeated(20);
        QTest::newRow("escapes across the line's first buffer") << escapes << 1;
        QTest::newRow("UTF-8 across it") << QByteArray(505, 'a') + QByteArray("\xe2\x82\xac").repeated(30) << 1;
        QTest::newRow("many times its size") << escapes.repeated(150) << 1;
        QTest::newRow("many short fields") << QByteArray("$GPGSV,3,1,12*7A\r\n") << 300;
    }

    // A line past the buffer it starts in goes on whole, byte for byte as
    // the escaper writes its texts.
    void longLinesAreWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pieces);
        QVERIFY(cp::rec::start(settings("long.jsonl")));
        {
            cp::rec::Line line(jsonl::record::Kind::Call);
            line.key("api").text("ov_dev_write_location_data").key("args").beginArray();
            for (int i = 0; i < pieces; ++i)
                line.text(bytes.constData(), size_t(bytes.size())).number(i);
            line.endArray().key("result").number(0).send();
        }
        cp::rec::finish();
        QFile file(recorded());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> raw = file.readAll().split('\n');
        QCOMPARE(raw.size(), 5); // run, load, the call, end, and nothing after the last newline
        std::string json;
        cp::rec::appendJsonString(json, bytes.constData(), size_t(bytes.size()));
        QByteArray args;
        for (int i = 0; i < pieces; ++i)
            args += (i ? "," : "") + QByteArray::fromStdString(json) + ',' + QByteArray::number(i);
        QVERIFY(raw[2].endsWith(",\"kind\":\"call\",\"api\":\"ov_dev_write_location_data\",\"args\":[" + args + "],\"result\":0}"));
        const QJsonArray parsed = QJsonDocument::fromJson(raw[2]).object().value("args").toArray();
        QCOMPARE(parsed.size(), 2 * pieces);
        QCOMPARE(parsed.last().toInt(), pieces - 1);
        QCOMPARE(parsed.first().toString(), QString::fromUtf8(bytes));
    }

    void fullQueueDropsAndCounts()
    {
        cp::rec::Settings s = settings("full.jsonl");
        s.queueLines = 4;
        s.holdWriter = true;
        QVERIFY(cp::rec::start(s));
        for (int i = 0; i < 10; ++i)
            sendCall(i); // queue: run, load, calls 0 and 1; the rest dropped
        QCOMPARE(cp::rec::dropped(), uint64_t(8));
        cp::rec::finish();
        const QList<QJsonObject> lines = readLines(path("full.jsonl"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3].value("args").toArray(), QJsonArray({1}));
        QCOMPARE(lines.last().value("kind").toString(), QStringLiteral("end"));
        QCOMPARE(lines.last().value("dropped").toInt(), 8);
    }

    void capDropsAndCounts_data()
    {
        QTest::addColumn<int>("capBytes");
        QTest::newRow("one line past the first few") << 600;
        QTest::newRow("room for the first lines only") << 300;
    }

    void capDropsAndCounts()
    {
        QFETCH(int, capBytes);
        cp::rec::Settings s = settings("cap.jsonl");
        s.maxBytes = size_t(capBytes);
        QVERIFY(cp::rec::start(s));
        const int sent = 50;
        for (int i = 0; i < sent; ++i)
            sendCall(i);
        cp::rec::finish();
        QVERIFY(QFileInfo(recorded()).size() <= capBytes);
        const QList<QJsonObject> lines = readLines(recorded());
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.first().value("kind").toString(), QStringLiteral("run"));
        QCOMPARE(lines.last().value("kind").toString(), QStringLiteral("end"));
        // Every line is either in the file or counted: run, load, the calls.
        QCOMPARE(lines.size() - 1 + lines.last().value("dropped").toInt(), 1 + 1 + sent);
    }

    // A full disk: the lines that fit stay whole, the rest are counted, and
    // the end line (older lines giving way to it) says from where and why.
    void fullDiskDropsAndSaysFromWhere()
    {
        cp::rec::Settings s = settings("disk.jsonl");
        s.diskBytes = 2000;
        QVERIFY(cp::rec::start(s));
        const int sent = 50;
        for (int i = 0; i < sent; ++i)
            sendCall(i);
        cp::rec::finish();
        QVERIFY(QFileInfo(path("disk.jsonl")).size() <= 2000);
        const QList<QJsonObject> lines = readLines(path("disk.jsonl"));
        QVERIFY(lines.size() > 3);
        const QJsonObject end = lines.last();
        QCOMPARE(end.value("kind").toString(), QStringLiteral("end"));
        QCOMPARE(end.value("cause").toString(), QStringLiteral("disk"));
        QCOMPARE(end.value("from").toInt(), lines.size()); // the line the end took
        QCOMPARE(lines.size() - 1 + end.value("dropped").toInt(), 1 + 1 + sent); // run, load, the calls
        for (int i = 2; i < lines.size() - 1; ++i)
            QCOMPARE(lines[i].value("args").toArray(), QJsonArray({i - 2})); // in order, none lost before the first drop
    }

    // A line reaches the file while the session goes on, not at the end or a
    // half-full queue (within 20 ms, load allowing): taken by a writer that
    // lingers after its last write, or woken by it when the writer sleeps.
    void aLineReachesTheFileSoon_data()
    {
        QTest::addColumn<int>("lingerMs");
        QTest::newRow("writer lingering") << 2000;
        QTest::newRow("writer asleep, woken by the line") << 0;
    }
    void aLineReachesTheFileSoon()
    {
        QFETCH(int, lingerMs);
        cp::rec::Settings s = settings("soon.jsonl");
        s.linger = std::chrono::milliseconds(lingerMs);
        QVERIFY(cp::rec::start(s));
        const QString file = recorded();
        sendCall(1);
        QElapsedTimer waited;
        waited.start();
        // Looked at every millisecond (QTRY's steps are 50 ms): run, load, the call.
        while (readLines(file).size() < 3 && waited.elapsed() < 10000)
            QTest::qSleep(1);
        qInfo("the line was on the file after %lld ms", waited.elapsed());
        QCOMPARE(readLines(file).size(), 3);
        sendCall(2);
        QTRY_VERIFY_WITH_TIMEOUT(readLines(file).size() == 4, 10000);
        cp::rec::finish();
    }

    // A write past the process's file-size limit would end the host: the
    // recorder stays under it, as under a full disk, and the session is the
    // same as without recording.
    void fileSizeLimit()
    {
        const QStringList plain = sessionTrace();
        QVERIFY(plain.size() > 20);

        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        const rlim_t limit = 3000;
        rlimit small{limit, old.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool started = cp::rec::start(settings("limited.jsonl"));
        const QStringList recorded = started ? sessionTrace() : QStringList();
        cp::rec::finish();
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
        QVERIFY(started);

        QCOMPARE(recorded, plain);
        QVERIFY(QFileInfo(path("limited.jsonl")).size() <= qint64(limit));
        const QList<QJsonObject> lines = readLines(path("limited.jsonl"));
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines.last().value("kind").toString(), QStringLiteral("end"));
        QVERIFY(lines.last().value("dropped").toInt() > 0);
        QVERIFY(lines.at(2).value("kind") == QLatin1String("call") || lines.at(2).value("kind") == QLatin1String("in"));
    }

    // Nothing recorded is overwritten: a file at the path stays as it was
    // (its mode too), and the new session takes the next free name, 0600.
    void anExistingFileIsKept()
    {
        QFile old(path("old.jsonl"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older recording\n");
        old.close();
        QVERIFY(::chmod(path("old.jsonl").toLocal8Bit().constData(), 0644) == 0);
        for (const char* next : {"old.1.jsonl", "old.2.jsonl"}) {
            QVERIFY(cp::rec::start(settings("old.jsonl")));
            cp::rec::finish();
            QCOMPARE(recorded(), path(next));
            QCOMPARE(modeOf(path(next)), mode_t(0600));
            QCOMPARE(readLines(path(next)).first().value("kind").toString(), QStringLiteral("run"));
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older recording\n"));
        QCOMPARE(modeOf(path("old.jsonl")), mode_t(0644));
    }

    // A directory gets a file per session, named by its start and the
    // process, and keeps the newest sessions only.
    void aDirectoryKeepsTheNewestSessions()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile other(dir.filePath("notes.txt")); // not a session: left alone
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        cp::rec::Settings s;
        s.file = dir.path().toStdString();
        s.keepSessions = 3;
        QStringList made;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(cp::rec::start(s));
            sendCall(i);
            cp::rec::finish();
            made << recorded();
        }
        // The session's number (one past the highest there), its start, the process.
        const QRegularExpression name(QStringLiteral("^carplay-record-(\\d{6})-\\d{8}T\\d{6}Z-%1\\.jsonl$").arg(::getpid()));
        for (int i = 0; i < made.size(); ++i) {
            const QRegularExpressionMatch match = name.match(QFileInfo(made[i]).fileName());
            QVERIFY2(match.hasMatch(), qPrintable(made[i]));
            QCOMPARE(match.captured(1).toInt(), i + 1);
        }
        // Within one second too, a session never takes a removed one's name (and place in the order).
        QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), 5);
        QStringList kept = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 3 + 1);
        QVERIFY(kept.removeAll("notes.txt") == 1);
        for (int i = 2; i < 5; ++i) { // the oldest two went
            QVERIFY2(kept.contains(QFileInfo(made[i]).fileName()), qPrintable(kept.join(' ')));
            QCOMPARE(readLines(made[i])[2].value("args").toArray(), QJsonArray({i}));
        }

        // The bytes too: a directory over its budget loses the oldest first.
        s.keepSessions = 100;
        s.maxBytes = 1 << 20;
        s.keepBytes = (1 << 20) + QFileInfo(made[4]).size();
        QVERIFY(cp::rec::start(s));
        cp::rec::finish();
        QCOMPARE(QDir(dir.path()).entryList({"carplay-record-*"}, QDir::Files).size(), 2);
        QVERIFY(QFile::exists(made[4]));
    }

    // Which sessions are the oldest: by the session's number in the name,
    // which every new session takes past the highest there, whatever the
    // wall clock says; names without one (from before) first, by the start
    // time of the name, then within its second the last write, then the
    // session's number within its process's second.
    void theOldestSessionsGoFirst_data()
    {
        QTest::addColumn<QStringList>("sessions"); // "NAME MTIME": carplay-record-NAME.jsonl, written 1600000000 + MTIME
        QTest::addColumn<int>("started");          // sessions then started, each kept
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("number");           // the first started session's
        QTest::newRow("numbers within a second")
            << QStringList{"20200101T000000Z-500 7", "20200101T000000Z-500-1 7", "20200101T000000Z-500-2 7",
                           "20200101T000000Z-500-10 7"}
            << 1 << QStringList{"20200101T000000Z-500-2", "20200101T000000Z-500-10"} << 1;
        QTest::newRow("processes within a second")
            << QStringList{"20200101T000000Z-900 1", "20200101T000000Z-1000 2", "20200101T000000Z-800 3",
                           "20200101T000000Z-70 4"}
            << 1 << QStringList{"20200101T000000Z-800", "20200101T000000Z-70"} << 1;
        QTest::newRow("the start before the last write")
            << QStringList{"20200101T000001Z-9 9", "20200101T000002Z-8 1", "20200101T000003Z-7 2"} << 1
            << QStringList{"20200101T000002Z-8", "20200101T000003Z-7"} << 1;
        // Sessions recorded in 2037, then the clock stepped back to today's
        // (a head unit that boots at a default date until GNSS sets it): the
        // next session removes the oldest, not the one just made there.
        QTest::newRow("a clock that stepped back")
            << QStringList{"20370101T000000Z-500 514380800", "20370101T000100Z-501 514380860"} << 2
            << QStringList{"20370101T000100Z-501"} << 1;
        QTest::newRow("by the number, not the time in the name")
            << QStringList{"20370101T000000Z-500 514380800", "000008-20370101T000000Z-600 514380800",
                           "000009-20200101T000000Z-601 5", "000010-20370101T000100Z-602 514380860"}
            << 1 << QStringList{"000009-20200101T000000Z-601", "000010-20370101T000100Z-602"} << 11;
        QTest::newRow("numbers past six digits")
            << QStringList{"999998-20370101T000000Z-500 514380800", "999999-20370101T000001Z-501 514380801",
                           "1000000-20200101T000000Z-502 5"}
            << 1 << QStringList{"999999-20370101T000001Z-501", "1000000-20200101T000000Z-502"} << 1000001;
    }

    void theOldestSessionsGoFirst()
    {
        QFETCH(QStringList, sessions);
        QFETCH(int, started);
        QFETCH(QStringList, kept);
        QFETCH(int, number);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto fileName = [](const QString& session) { return "carplay-record-" + session + ".jsonl"; };
        for (const QString& session : sessions) {
            const QString file = dir.filePath(fileName(session.section(' ', 0, 0)));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{}\n");
            f.close();
            const timespec written{time_t(1600000000 + session.section(' ', 1).toLongLong()), 0};
            const timespec times[2] = {written, written};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
        }
        cp::rec::Settings s;
        s.file = dir.path().toStdString();
        s.keepSessions = 3;
        QStringList expected;
        for (const QString& session : kept)
            expected << fileName(session);
        for (int i = 0; i < started; ++i) {
            QVERIFY(cp::rec::start(s));
            cp::rec::finish();
            const QString made = QFileInfo(recorded()).fileName();
            QVERIFY2(made.startsWith(QStringLiteral("carplay-record-%1-").arg(number + i, 6, 10, QLatin1Char('0'))),
                     qPrintable(made));
            expected << made;
        }
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    }

    // What is not a new regular file is one error line, recording off, and
    // never opened: a FIFO would block, a link would have its target written.
    void notANewRegularFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("FIFO") << "fifo" << "a FIFO";
        QTest::newRow("symbolic link") << "symlink" << "a symbolic link";
        QTest::newRow("hard link") << "hardlink" << "a hard link";
        QTest::newRow("symbolic link to a directory") << "dirlink" << "a symbolic link";
    }

    void notANewRegularFileIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray at = QFile::encodeName(dir.filePath("r.jsonl")), target = QFile::encodeName(dir.filePath("target"));
        QFile t(QString::fromLocal8Bit(target));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("kept\n");
        t.close();
        if (kind == "fifo")
            QVERIFY(::mkfifo(at.constData(), 0600) == 0);
        else if (kind == "symlink")
            QVERIFY(::symlink(target.constData(), at.constData()) == 0);
        else if (kind == "hardlink")
            QVERIFY(::link(target.constData(), at.constData()) == 0);
        else
            QVERIFY(::symlink(QFile::encodeName(dir.path()).constData(), at.constData()) == 0);
        cp::rec::Settings s;
        s.file = at.toStdString();
        sim::clearEvents();
        QElapsedTimer took;
        took.start();
        QVERIFY(!cp::rec::start(s));
        QVERIFY(took.elapsed() < 5000); // it did not wait on the FIFO
        QVERIFY(!cp::rec::active());
        const std::vector<QString> errors = sim::errors();
        QCOMPARE(int(errors.size()), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("CARPLAY_RECORD=%1: %2; recording is off").arg(QString::fromLocal8Bit(at), said)),
                 qPrintable(errors[0]));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("kept\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2);
    }

    void unwritableFileLeavesRecordingOff()
    {
        cp::rec::Settings s;
        s.file = m_dir.filePath("no/such/dir/r.jsonl").toStdString();
        sim::clearEvents();
        QVERIFY(!cp::rec::start(s));
        QVERIFY(!cp::rec::active());
        // Said on the plug-in's error line, where a head unit's log keeps it.
        const std::vector<QString> errors = sim::errors();
        QCOMPARE(int(errors.size()), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("@KVR**cp::rec::start*CARPLAY_RECORD=") + m_dir.path()),
                 qPrintable(errors[0]));
    }
};

QTEST_GUILESS_MAIN(TstRecorder)
#include "tst_recorder.moc"
