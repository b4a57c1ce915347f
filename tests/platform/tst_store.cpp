// The configuration store: files created from their defaults, values kept
// across processes, cut values, writes that survive a power cut at any
// step, writes that fail, corrupt files read back alike after a rewrite,
// refused names and values, and the two mutexes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdarg>
#include <future>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/resource.h>
#include <thread>
#include <utility>

#include "CHmiBackUp.h"
#include "hu_fixed.h"
#include "store_hooks.h"

namespace {

// Guards g_errors, because writer threads in concurrentWritersNeverTear() can reach the error log
// at the same moment.
std::mutex g_error_mutex;
// Holds the formatted messages in order of arrival until takeErrors() drains them.
QList<QByteArray> g_errors;

// Takes the list and leaves an empty one under a single lock, so a message that arrives meanwhile
// lands either in this result or in the next one and is not lost.
QList<QByteArray> takeErrors()
{
    std::lock_guard<std::mutex> lock(g_error_mutex);
    return std::exchange(g_errors, {});
}

} // namespace

// The host's error log, as the store reaches it.
extern "C" void app_errorlog_output(const char*, const char*, const char* format, ...)
{
    // Formatting happens before the lock is taken, so the mutex covers only the append. A message
    // longer than 2047 bytes is cut, since vsnprintf() keeps the last byte for the terminator.
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_error_mutex);
    g_errors.append(text);
}

namespace {

// The three default texts of the plug-in, as it hands them to the store.
const char* const kKnownDevices = hu::kKnownDevicesDefault;
const char* const kLastScreen = hu::kLastScreenDefault;
const char* const kLastFix = hu::kLastFixDefault;

// A name that is neither of the first two gets the kLastFix text, so a further file needs its own
// branch here before a test can use it.
const char* defaultsOf(const QByteArray& file)
{
    if (file == hu::kKnownDevicesFile)
        return kKnownDevices;
    if (file == hu::kLastScreenFile)
        return kLastScreen;
    return kLastFix;
}

// One line of a default text, split at its " = ". The value may be empty.
struct KeyLine
{
    QByteArray key;
    QByteArray value;
};

// The keys of a default text, which is one section and "key = value" lines.
QVector<KeyLine> keysOf(const char* text)
{
    QVector<KeyLine> keys;
    const QList<QByteArray> lines = QByteArray(text).split('\n');
    // mid(1) leaves out the section line.
    for (const QByteArray& line : lines.mid(1)) {
        // For "m_listnum1 = 0" the separator is found at 10, so the key is the first 10 bytes and
        // the value starts at 13. "m_lastname = " is 13 bytes long and therefore gives an empty
        // value.
        const int equals = line.indexOf(" = ");
        // The text ends in a line feed, so split() yields one empty piece at the end; indexOf()
        // returns -1 for it and it is skipped.
        if (equals > 0)
            keys.append({line.left(equals), line.mid(equals + 3)});
    }
    return keys;
}

// Strips the brackets from the first line: "[carplay]" has 9 bytes, and 7 bytes from position 1
// give "carplay".
QByteArray sectionOf(const char* text)
{
    const QByteArray first = QByteArray(text).split('\n').first();
    return first.mid(1, first.size() - 2);
}

// One open-get-release sequence, as the plug-in runs it.
QByteArray readValue(const QByteArray& file, const char* section, const char* key, size_t size = 100)
{
    io_conf_inst_t* conf = nullptr;
    // Opening creates a missing file from its defaults, so even a plain read can change the
    // directory. Tests that care about a missing file look at it with bytes() first.
    CHmiBackUp::openConfigFile(&conf, file.constData(), defaultsOf(file));
    // Filled with 'x' so that a value that was not written, or not terminated, shows up as stray
    // letters instead of passing as empty.
    QByteArray buffer(int(size), 'x');
    CHmiBackUp::getStringValue(conf, section, key, buffer.data(), size);
    CHmiBackUp::ConfigFileRelease(conf);
    // Copies only up to the first zero byte, which drops the unused rest of the buffer.
    return QByteArray(buffer.constData());
}

// Returns start unchanged when the store finds neither a stored nor a default number, so callers
// pass a start that differs from the values they expect to be found.
int readInteger(const QByteArray& file, const char* section, const char* key, int start)
{
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, file.constData(), defaultsOf(file));
    int value = start;
    CHmiBackUp::getIntegerValue(conf, section, key, &value);
    CHmiBackUp::ConfigFileRelease(conf);
    return value;
}

// Hands back the result of the release: false when the changed content could not be written, true
// when the write went through or nothing needed writing, as failedWrites() checks.
bool writeValue(const QByteArray& file, const char* section, const char* key, const char* value)
{
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, file.constData(), defaultsOf(file));
    CHmiBackUp::setStringValue(conf, section, key, value);
    return CHmiBackUp::ConfigFileRelease(conf);
}

// Swaps one whole line. The line feeds on both sides are part of the search, so "m_listname1 = "
// does not match a line that already has a value after it, and the first line of the text cannot
// match at all. A line that is not found leaves the text as it was.
QByteArray replaced(QByteArray text, const QByteArray& line, const QByteArray& by)
{
    const int at = text.indexOf("\n" + line + "\n");
    // at points to the line feed before the line, so at + 1 is the line's first byte and both line
    // feeds stay in place.
    if (at >= 0)
        text.replace(at + 1, line.size(), by);
    return text;
}

// Child mode: `--get DIR FILE SECTION KEY...` prints each value on a line.
int printValues(int argc, char** argv)
{
    // Program name, --get, directory, file and section make five arguments. The 2 differs from the
    // 0 that valuesSurviveRestart() expects of its child.
    if (argc < 5)
        return 2;
    // Must come before the first readValue(), which opens the file in the directory set here.
    CHmiBackUp::setDirectory(argv[2]);
    const QByteArray file = argv[3];
    // Each key gets its own open-get-release sequence. An empty value prints as an empty line, so
    // the output always has one line for each key, in the order asked.
    for (int i = 5; i < argc; ++i)
        printf("%s\n", readValue(file, argv[4], argv[i]).constData());
    return 0;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so each row works in a fresh directory.
// The _data functions run outside that pair and must not use m_dir. cleanup() fails a test that
// leaves messages in the error log, so a test that expects one has to drain it with takeErrors().
class TstStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultTexts_data();
    void defaultTexts();
    void defaultsCreateFiles_data();
    void defaultsCreateFiles();
    void valuesSurviveRestart();
    void longestLineReadsBack();
    void cutValues_data();
    void cutValues();
    void powerCut_data();
    void powerCut();
    void failedWrites_data();
    void failedWrites();
    void corruptFiles_data();
    void corruptFiles();
    void rewriteReadsAlike_data();
    void rewriteReadsAlike();
    void rewriteDropsGarbageKeepsOrder();
    void crlfReadsAsLf_data();
    void crlfReadsAsLf();
    void refusedNames_data();
    void refusedNames();
    void refusedValues_data();
    void refusedValues();
    void nullArguments();
    void concurrentWritersNeverTear();
    void mutexesAreDistinct();

private:
    QString path(const char* file) const { return m_dir->filePath(QString::fromLatin1(file)); }
    QByteArray bytes(const char* file) const;
    void put(const char* file, const QByteArray& content) const;
    // Hidden files are listed too, because the store's temporary file starts with a dot
    // (".hmi_cp.conf.tmp") and a leftover one has to show. Subdirectories are not listed.
    QStringList entries() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }
    // Owns the test's directory; resetting it removes the directory with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// "<missing>" tells an absent file from an empty one. powerCut() and failedWrites() compare
// against that text when no file may have appeared.
QByteArray TstStore::bytes(const char* file) const
{
    QFile f(path(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes through QFile and not through the store, so a test can plant content that the store
// itself would not produce.
void TstStore::put(const char* file, const QByteArray& content) const
{
    QFile f(path(file));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

void TstStore::init()
{
    // Starts from an empty log, so that a message from before this test is not counted against it.
    takeErrors();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The directory is shared by all of the store's calls and refusedNames() moves it, so it is
    // set again for each test.
    CHmiBackUp::setDirectory(QFile::encodeName(m_dir->path()).constData());
}

void TstStore::cleanup()
{
    // Comes first, so a simulated cut cannot reach the writes of the next test, however this one
    // ended.
    hu::store::clearPowerCut();
    const QList<QByteArray> errors = takeErrors();
    // Because of this check, tests that never look at the log, such as corruptFiles() and
    // refusedValues(), also assert that the store reported nothing.
    QVERIFY2(errors.isEmpty(), errors.join('\n').constData());
    m_dir.reset();
}

// The shared default texts, written out from their description: one section
// line, then "key = value" lines, each ending in a line feed.
void TstStore::defaultTexts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    QByteArray devices = "[carplay]\nm_lastname = \n";
    // Twenty pairs make 40 keys; with m_lastname and the two resolutions the section has 43. The
    // text is built here without kKnownDevices, so a change to the shared default has to be
    // repeated in this function.
    for (int k = 1; k <= 20; ++k)
        devices += "m_listname" + QByteArray::number(k) + " = \nm_listnum" + QByteArray::number(k) + " = 0\n";
    devices += "m_resolutionw = 960\nm_resolutionh = 960\n";
    QTest::newRow("known devices") << QByteArray(hu::kKnownDevicesFile) << devices;
    QTest::newRow("last screen") << QByteArray(hu::kLastScreenFile)
                                 << QByteArray("[carplay_lastscreen]\nm_lastscreen = 0\n");
    QTest::newRow("last fix") << QByteArray(hu::kLastFixFile)
                              << QByteArray("[cp]\nm_lat = \nm_long = \nm_ns = \nm_ew = \nm_alt = \nm_cog = \n");
}

void TstStore::defaultTexts()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray(defaultsOf(file)), expected);
}

void TstStore::defaultsCreateFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("known devices") << QByteArray("hmi_cp.conf");
    QTest::newRow("last screen") << QByteArray("hmi_cp_lastscreen.conf");
    QTest::newRow("last fix") << QByteArray("hmi_gps.conf");
}

void TstStore::defaultsCreateFiles()
{
    QFETCH(QByteArray, file);
    const char* defaults = defaultsOf(file);
    const QByteArray section = sectionOf(defaults);
    // Without this, a default text that gave no keys would let the loop below pass without
    // checking anything.
    QVERIFY(!keysOf(defaults).isEmpty());
    for (int pass = 0; pass < 2; ++pass) { // created, then existing
        io_conf_inst_t* conf = nullptr;
        CHmiBackUp::openConfigFile(&conf, file.constData(), defaults);
        QVERIFY(conf);
        for (const KeyLine& key : keysOf(defaults)) {
            // The filler proves that an empty default is really written to the buffer as an empty
            // string and not just left alone.
            char buffer[100] = "junk";
            CHmiBackUp::getStringValue(conf, section.constData(), key.key.constData(), buffer);
            const QByteArray read(buffer);
            QVERIFY2(key.value == read, (key.key + " read '" + read + "'").constData());
        }
        CHmiBackUp::ConfigFileRelease(conf);
        // On the second pass this also shows that opening, reading and releasing leave an existing
        // file byte for byte the same.
        QCOMPARE(bytes(file.constData()), QByteArray(defaults));
        QCOMPARE(entries(), QStringList{QString::fromLatin1(file)});
    }
}

// Writes in this process, compares the files, then reads the values in child processes, which can
// only see what reached the disk.
void TstStore::valuesSurviveRestart()
{
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, "hmi_cp.conf", kKnownDevices);
    CHmiBackUp::setStringValue(conf, "carplay", "m_listname1", "F2LX91ABCD");
    // The largest 32-bit int and a negative number check that integers are stored as plain decimal
    // text at the edge and with a sign.
    CHmiBackUp::setIntegerValue(conf, "carplay", "m_listnum1", 2147483647);
    CHmiBackUp::setIntegerValue(conf, "carplay", "m_listnum2", -3);
    // Read back within the sequence too.
    char buffer[100];
    CHmiBackUp::getStringValue(conf, "carplay", "m_listname1", buffer);
    QCOMPARE(QByteArray(buffer), QByteArray("F2LX91ABCD"));
    CHmiBackUp::ConfigFileRelease(conf);
    // The results of these three writes are not looked at here; the child's output below shows
    // whether they arrived.
    writeValue("hmi_gps.conf", "cp", "m_lat", "03114.123450");
    writeValue("hmi_gps.conf", "cp", "m_ns", "N");
    writeValue("hmi_cp_lastscreen.conf", "carplay_lastscreen", "m_lastscreen", "1");

    // Only the changed lines differ; the layout and key order stay.
    QByteArray expected = replaced(kKnownDevices, "m_listname1 = ", "m_listname1 = F2LX91ABCD");
    expected = replaced(expected, "m_listnum1 = 0", "m_listnum1 = 2147483647");
    expected = replaced(expected, "m_listnum2 = 0", "m_listnum2 = -3");
    QCOMPARE(bytes("hmi_cp.conf"), expected);

    // Each entry gives the arguments for one child and its exact output. In "03114.123450\n\nN\n"
    // the empty middle line is m_long, which was never set; m_resolutionw likewise reads its
    // default, 960.
    const struct
    {
        const char* file;
        const char* section;
        QStringList keys;
        QByteArray expected;
    } reads[] = {
        {"hmi_cp.conf", "carplay", {"m_listname1", "m_listnum1", "m_listnum2", "m_resolutionw"},
         "F2LX91ABCD\n2147483647\n-3\n960\n"},
        {"hmi_gps.conf", "cp", {"m_lat", "m_long", "m_ns"}, "03114.123450\n\nN\n"},
        {"hmi_cp_lastscreen.conf", "carplay_lastscreen", {"m_lastscreen"}, "1\n"},
    };
    for (const auto& read : reads) {
        QProcess child;
        // Starts this same program again; main() sees --get and prints the values without running
        // any test.
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--get", m_dir->path(), read.file, read.section} + read.keys);
        QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), read.expected);
    }
}

void TstStore::longestLineReadsBack()
{
    // What the writer accepts, the reader takes back whole.
    const QByteArray value(int(hu::store::kMaxLineBytes - sizeof("m_lat = ")), 'v');
    // sizeof counts the terminating zero, 9 for "m_lat = ", so the line comes to 8 +
    // (kMaxLineBytes - 9) = kMaxLineBytes - 1 bytes before its line feed.
    writeValue("hmi_gps.conf", "cp", "m_lat", value.constData());
    // A buffer of kMaxLineBytes has room for the whole value and its terminator, so a shorter
    // result means that the store lost something and not that the buffer cut it.
    QCOMPARE(readValue("hmi_gps.conf", "cp", "m_lat", hu::store::kMaxLineBytes), value);
}

void TstStore::cutValues_data()
{
    // size is the whole buffer including the terminator; length is that of the stored value. A
    // value therefore fits when length is at most size - 1.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("length");
    QTest::newRow("99 in 100 fits") << 100 << 99;
    QTest::newRow("100 in 100 is cut") << 100 << 100;
    QTest::newRow("15 in 16 fits") << 16 << 15;
    QTest::newRow("16 in 16 is cut") << 16 << 16;
    QTest::newRow("300 in 16 is cut") << 16 << 300;
    QTest::newRow("empty") << 16 << 0;
    QTest::newRow("1 in 1 is cut to nothing") << 1 << 1;
}

void TstStore::cutValues()
{
    QFETCH(int, size);
    QFETCH(int, length);
    QByteArray value(length, 0);
    // Neighbouring bytes differ, so a value cut at the wrong place or shifted does not compare
    // equal.
    for (int i = 0; i < length; ++i)
        value[i] = char('a' + i % 26);
    // The file takes the value at full length; the cut happens only when it is read into the small
    // buffer.
    writeValue("hmi_gps.conf", "cp", "m_lat", value.constData());

    // Guard bytes behind the buffer show any write past its end.
    QByteArray buffer(size + 8, '#');
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, "hmi_gps.conf", kLastFix);
    CHmiBackUp::getStringValue(conf, "cp", "m_lat", buffer.data(), size_t(size));
    CHmiBackUp::ConfigFileRelease(conf);
    // One byte goes to the terminator: 300 bytes in 16 keep 15, 15 in 16 keep all 15, and 1 in 1
    // keeps 0, which is an empty string.
    const int kept = qMin(length, size - 1);
    // The string is read up to its zero byte, so a missing terminator would let the '#' guards in
    // and fail here.
    QCOMPARE(QByteArray(buffer.constData()), value.left(kept));
    QCOMPARE(buffer.mid(size), QByteArray(8, '#'));
}

void TstStore::powerCut_data()
{
    using hu::store::WriteStep;
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("step");
    // The rename is the step that makes new content visible. Each row with an earlier step expects
    // the old file, or no file when creating, and only the Renamed rows expect the new one.
    QTest::addColumn<bool>("newContent");
    QTest::newRow("after temp file created") << true << int(WriteStep::TempCreated) << false;
    QTest::newRow("after part written") << true << int(WriteStep::PartWritten) << false;
    QTest::newRow("after flush") << true << int(WriteStep::Flushed) << false;
    QTest::newRow("after fsync") << true << int(WriteStep::Synced) << false;
    QTest::newRow("before rename") << true << int(WriteStep::Closed) << false;
    QTest::newRow("after rename") << true << int(WriteStep::Renamed) << true;
    QTest::newRow("creating, after part written") << false << int(WriteStep::PartWritten) << false;
    QTest::newRow("creating, after rename") << false << int(WriteStep::Renamed) << true;
}

void TstStore::powerCut()
{
    QFETCH(bool, existing);
    QFETCH(int, step);
    QFETCH(bool, newContent);
    // Matches what bytes() returns for an absent file, which is the state before a creating write.
    QByteArray before = "<missing>";
    QByteArray after = kKnownDevices;
    if (existing) {
        // Done before the cut is set, so the old content is completely on disk.
        writeValue("hmi_cp.conf", "carplay", "m_lastname", "OLDPHONE");
        before = bytes("hmi_cp.conf");
        after = replaced(before, "m_lastname = OLDPHONE", "m_lastname = NEWPHONE");
        after = replaced(after, "m_listnum1 = 0", "m_listnum1 = 7");
    }

    // The write under test: the release of an existing file, or the open
    // that creates a missing one.
    hu::store::setPowerCut(hu::store::WriteStep(step));
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, "hmi_cp.conf", kKnownDevices);
    // When creating, nothing is set, so the release has no change to write and the cut falls in
    // the open.
    if (existing) {
        CHmiBackUp::setStringValue(conf, "carplay", "m_lastname", "NEWPHONE");
        CHmiBackUp::setIntegerValue(conf, "carplay", "m_listnum1", 7);
    }
    CHmiBackUp::ConfigFileRelease(conf);
    // Lifted before the checks, because the reads below may themselves have to create the file.
    hu::store::clearPowerCut();

    // Looks at the file directly and before readValue(), which would create a missing one from its
    // defaults and hide the result of the cut.
    QCOMPARE(bytes("hmi_cp.conf"), newContent ? after : before);
    // A fresh start reads the whole old or the whole new content.
    const QByteArray name = readValue("hmi_cp.conf", "carplay", "m_lastname");
    // When creating, the name is empty in both outcomes: the file holds the defaults already, or
    // this read has just made it from them.
    const QByteArray expectedName = !existing ? "" : newContent ? "NEWPHONE" : "OLDPHONE";
    QVERIFY2(name == expectedName, ("m_lastname read " + name).constData());
    QCOMPARE(readInteger("hmi_cp.conf", "carplay", "m_resolutionw", -1), 960);

    // The next write goes through and leaves no temporary file behind.
    writeValue("hmi_cp.conf", "carplay", "m_lastname", "NEXTPHONE");
    QCOMPARE(readValue("hmi_cp.conf", "carplay", "m_lastname"), QByteArray("NEXTPHONE"));
    // Whatever temporary file the cut left must be gone after a completed write, so a single entry
    // remains.
    QCOMPARE(entries(), QStringList{"hmi_cp.conf"});
}

// A write that does not happen says so once, keeps the old file whole and
// leaves no temporary file; the next write goes through.
void TstStore::failedWrites_data()
{
    // fault chooses the obstacle that failedWrites() sets up; operation and error are the parts of
    // the expected log line that differ between rows. The error texts come from strerror(), so
    // they follow the system's wording.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("file system full") << QByteArray("size limit") << true << QByteArray("ConfigFileRelease")
                                      << QByteArray(strerror(EFBIG));
    QTest::newRow("temporary file cannot be made") << QByteArray("temp is a directory") << true
                                                   << QByteArray("ConfigFileRelease") << QByteArray(strerror(EISDIR));
    QTest::newRow("content over the file limit") << QByteArray("huge content") << true
                                                 << QByteArray("ConfigFileRelease") << QByteArray(strerror(EFBIG));
    QTest::newRow("creating, file system full") << QByteArray("size limit") << false << QByteArray("openConfigFile")
                                                << QByteArray(strerror(EFBIG));
}

void TstStore::failedWrites()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, existing);
    QFETCH(QByteArray, operation);
    QFETCH(QByteArray, error);
    // The old content is written before the obstacle is in place.
    if (existing)
        QVERIFY(writeValue("hmi_cp.conf", "carplay", "m_lastname", "OLDPHONE"));
    const QByteArray before = bytes("hmi_cp.conf");
    // The name the store gives its temporary file. The directory row works by occupying exactly
    // this name, so it has to change together with the store's naming.
    const QString temp = path(".hmi_cp.conf.tmp");

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (fault == "size limit") {
        // As a full flash does: write() fails part-way.
        signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ would end the process by default; ignored, it lets write() return EFBIG. The
        // default text alone is far longer than 64 bytes, so the limit is hit in the creating row
        // too.
        struct rlimit small = saved;
        // Only the soft limit is lowered, so the process may raise it again to the saved value
        // without special rights.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (fault == "temp is a directory") {
        QVERIFY(QDir().mkdir(temp));
    }
    // The write under test: the release of an existing file, or the open
    // that creates a missing one (which still reads its defaults).
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, "hmi_cp.conf", kKnownDevices);
    int width = -1;
    CHmiBackUp::getIntegerValue(conf, "carplay", "m_resolutionw", &width);
    QCOMPARE(width, 960);
    if (existing)
        CHmiBackUp::setStringValue(conf, "carplay", "m_lastname", "NEWPHONE");
    if (fault == "huge content") {
        // Twenty values of 4000 bytes make at least 80000 bytes in one file. The limit on the
        // whole content is what this row is after, so no resource limit is set for it.
        const QByteArray value(4000, 'v');
        for (int k = 1; k <= 20; ++k)
            CHmiBackUp::setStringValue(conf, "carplay", ("m_listname" + QByteArray::number(k)).constData(),
                                       value.constData());
    }
    const bool released = CHmiBackUp::ConfigFileRelease(conf);
    // The limit and the signal setting hold for the whole process, so both go back before the
    // later write, which has to succeed.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);

    QCOMPARE(released, !existing); // nothing was set on the created file
    // With the first row this gives "@KVR**CHmiBackUp::ConfigFileRelease*", the full path of the
    // file, "*", the error text and a last "*".
    const QByteArray line = "@KVR**CHmiBackUp::" + operation + "*" + QFile::encodeName(path("hmi_cp.conf")) + "*" +
                            error + "*";
    // Comparing the whole list checks that there is exactly one message, and taking it keeps
    // cleanup() from failing the test.
    QCOMPARE(takeErrors(), QList<QByteArray>{line});
    QCOMPARE(bytes("hmi_cp.conf"), before);
    // rmdir() succeeds only on an empty directory that is still there. It has to go before the
    // next write, which needs the name for its temporary file.
    if (fault == "temp is a directory")
        QVERIFY(QDir().rmdir(temp));
    QCOMPARE(entries(), existing ? QStringList{"hmi_cp.conf"} : QStringList());

    QVERIFY(writeValue("hmi_cp.conf", "carplay", "m_lastname", "NEXTPHONE"));
    QCOMPARE(readValue("hmi_cp.conf", "carplay", "m_lastname"), QByteArray("NEXTPHONE"));
}

void TstStore::corruptFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");   // getStringValue into 100 bytes
    QTest::addColumn<int>("number");        // getIntegerValue, starting from -7

    // m_lastname holds text that is not a number and its default is empty, so an integer read of
    // it keeps the start value, -7.
    const QByteArray head = "[carplay]\nm_lastname = F2LX\n";
    QTest::newRow("empty file") << QByteArray() << QByteArray("m_resolutionw") << QByteArray("960") << 960;
    QTest::newRow("missing key") << head << QByteArray("m_listnum5") << QByteArray("0") << 0;
    QTest::newRow("key before the cut") << head + "m_resolutionw = 8" << QByteArray("m_lastname")
                                        << QByteArray("F2LX") << -7;
    // A last line without its line feed counts as cut off and is ignored. The 8 may be the
    // beginning of 800, so the default 960 is read instead.
    QTest::newRow("truncated mid-line") << head + "m_resolutionw = 8" << QByteArray("m_resolutionw")
                                        << QByteArray("960") << 960;
    QTest::newRow("truncated mid-key") << head + "m_resolu" << QByteArray("m_resolutionw") << QByteArray("960")
                                       << 960;
    QTest::newRow("no section line") << QByteArray("m_resolutionw = 800\n") << QByteArray("m_resolutionw")
                                     << QByteArray("960") << 960;
    QTest::newRow("other section") << QByteArray("[other]\nm_resolutionw = 800\n") << QByteArray("m_resolutionw")
                                   << QByteArray("960") << 960;
    QTest::newRow("line without =") << head + "m_resolutionw 800\nm_resolutionh = 720\n"
                                    << QByteArray("m_resolutionw") << QByteArray("960") << 960;
    QTest::newRow("next line still reads") << head + "m_resolutionw 800\nm_resolutionh = 720\n"
                                           << QByteArray("m_resolutionh") << QByteArray("720") << 720;
    // The zero byte is added as a char, because a string literal would end there. The whole line
    // is ignored, not shortened to "8".
    QTest::newRow("NUL in a line") << head + "m_resolutionw = 8" + '\0' + "00\n"
                                   << QByteArray("m_resolutionw") << QByteArray("960") << 960;
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe") + '\0' + "\x01[carplay" + '\0' + "]\n\x80\x81=\x82\n" + head
                                    << QByteArray("m_lastname") << QByteArray("F2LX") << -7;
    QTest::newRow("not a number") << head + "m_resolutionw = 8o0\n" << QByteArray("m_resolutionw")
                                  << QByteArray("8o0") << 960;
    // Text and number part ways here: the string comes back as stored, while a number that does
    // not fit an int gives the default, 960.
    QTest::newRow("number out of range") << head + "m_resolutionw = 99999999999\n" << QByteArray("m_resolutionw")
                                         << QByteArray("99999999999") << 960;
    // An empty stored value is a valid string, but as a number it falls back to the default 0.
    QTest::newRow("empty number") << head + "m_listnum1 = \n" << QByteArray("m_listnum1") << QByteArray("") << 0;
    // m_extra has no default to fall back on, so the integer keeps its start value of -7, while
    // the text still reads "x".
    QTest::newRow("no default, not a number") << head + "m_extra = x\n" << QByteArray("m_extra")
                                              << QByteArray("x") << -7;
    QTest::newRow("unknown key") << head << QByteArray("m_nowhere") << QByteArray("") << -7;
    QTest::newRow("duplicate key, first wins") << head + "m_resolutionw = 800\nm_resolutionw = 1\n"
                                               << QByteArray("m_resolutionw") << QByteArray("800") << 800;
    // The line is within the limit, so it is kept, and only the 100-byte buffer cuts the value to
    // 99. The 5000-byte value in the next row makes the line itself too long, and it is dropped
    // whole.
    QTest::newRow("value longer than any buffer")
        << "[carplay]\nm_lastname = " + QByteArray(300, 'v') + "\n" << QByteArray("m_lastname")
        << QByteArray(99, 'v') << -7;
    QTest::newRow("over-long line") << "[carplay]\nm_lastname = " + QByteArray(5000, 'v') + "\nm_resolutionh = 720\n"
                                    << QByteArray("m_lastname") << QByteArray("") << -7;
    QTest::newRow("after an over-long line") << "[carplay]\nm_lastname = " + QByteArray(5000, 'v') +
                                                    "\nm_resolutionh = 720\n"
                                             << QByteArray("m_resolutionh") << QByteArray("720") << 720;
    QByteArray huge = head + "m_resolutionh = 720\n";
    // Adds 18-byte lines until the file reaches 4 MiB; the key looked for stands before them, near
    // the start.
    while (huge.size() < 4 * 1024 * 1024)
        huge += "m_resolutionw = 1\n";
    QTest::newRow("huge file, start reads") << huge << QByteArray("m_resolutionh") << QByteArray("720") << 720;
    QTest::newRow("huge single line") << head + QByteArray(4 * 1024 * 1024, 'z') << QByteArray("m_resolutionw")
                                      << QByteArray("960") << 960;
}

void TstStore::corruptFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);
    QFETCH(int, number);
    // The damaged file is in place before the first open, so the store finds an existing file and
    // does not create one.
    put("hmi_cp.conf", content);
    const QByteArray read = readValue("hmi_cp.conf", "carplay", key.constData());
    // Prints at most 120 bytes of the value, which keeps a failure with a long value readable.
    QVERIFY2(read == text, ("read '" + read.left(120) + "'").constData());
    const int value = readInteger("hmi_cp.conf", "carplay", key.constData(), -7);
    QVERIFY2(value == number, QByteArray::number(value).constData());
    // Reading alone never rewrites the file.
    QCOMPARE(bytes("hmi_cp.conf").size(), content.size());
}

// Whatever a file holds, one write changes the value written and nothing
// else a later read sees.
void TstStore::rewriteReadsAlike_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArrayList>>("probes"); // section, key

    // The same keys are asked for in "carplay" and in "x = y", so a key that a rewrite moves to
    // the other section shows up as a change in both. The key "[x" catches a bracket line that is
    // taken for a key.
    const QList<QByteArrayList> device = {{"carplay", "m_lastname"},   {"carplay", "m_resolutionw"},
                                          {"carplay", "m_listname1"},  {"carplay", "[x"},
                                          {"x = y", "m_resolutionw"},  {"x = y", "m_listname1"}};
    // A line that, indented, once read as key "[x" and was written back as
    // a section line, taking every later key out of "carplay".
    QTest::newRow("indented section line")
        << QByteArray("[carplay]\nm_lastname = A\n\t[x = y]\nm_resolutionw = 800\nm_listname1 = B\n") << device;
    QTest::newRow("section line between blanks")
        << QByteArray("  [carplay] \nm_resolutionw = 800\n \t[x = y]\t\nm_listname1 = B\n") << device;
    QTest::newRow("key starting with [") << QByteArray("[carplay]\n[x = y\nm_resolutionw = 800\n") << device;
    QTest::newRow("blanks around key and value")
        << QByteArray("[carplay]\n\t m_resolutionw\t=  800 \nm_lastname=A\n") << device;

    // Lines that fit only as written, tight, once would not after " = ".
    const QList<QByteArrayList> longLine = {{"carplay", "m_lastname"}, {"carplay", "m_resolutionw"}};
    for (int length : {4093, 4094, 4095}) {
        // "m_lastname=" has 11 bytes, so the line is exactly length bytes. Written with " = " it
        // grows by two: 4093, 4094 and 4095 become 4095, 4096 and 4097, on both sides of 4096.
        const QByteArray line = "m_lastname=" + QByteArray(length - 11, 'v');
        QTest::newRow(qPrintable(QString("tight line of %1 bytes").arg(length)))
            << "[carplay]\n" + line + "\nm_resolutionw = 800\n" << longLine;
    }
    // 12 bytes up to the first blank, 4082 blanks and the "v" make a line of 4095 bytes.
    QTest::newRow("tight line, value starting with a space")
        << "[carplay]\nm_lastname= " + QByteArray(4082, ' ') + "v\nm_resolutionw = 800\n" << longLine;
}

// Takes what the store reads before any write as the reference. The rows therefore state no right
// values, only that the probes must read the same afterwards.
void TstStore::rewriteReadsAlike()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArrayList>, probes);
    put("hmi_cp.conf", content);
    // Large enough that the long lines are compared whole and not cut by the buffer.
    const size_t size = hu::store::kMaxLineBytes;
    QByteArrayList before;
    for (const QByteArrayList& probe : probes)
        before << readValue("hmi_cp.conf", probe[0].constData(), probe[1].constData(), size);

    // The second round rewrites a file that the store itself has written, so a change that only
    // appears on the second rewrite is caught too. The values P1 and P2 differ, which gives each
    // round something to save.
    for (int write = 1; write <= 2; ++write) {
        const QByteArray value = "P" + QByteArray::number(write);
        QVERIFY(writeValue("hmi_cp.conf", "carplay", "m_listname7", value.constData()));
        QCOMPARE(readValue("hmi_cp.conf", "carplay", "m_listname7"), value);
        for (int i = 0; i < probes.size(); ++i) {
            const QByteArray after = readValue("hmi_cp.conf", probes[i][0].constData(), probes[i][1].constData(), size);
            // The long rows hold values of about 4000 bytes, so the message gives the sizes and
            // only the first 40 bytes.
            QVERIFY2(after == before[i], (probes[i].join('/') + " read " + QByteArray::number(after.size()) +
                                          " bytes '" + after.left(40) + "', was " + QByteArray::number(before[i].size()) +
                                          " bytes '" + before[i].left(40) + "' (write " + QByteArray::number(write) + ")")
                                             .constData());
        }
    }
}

void TstStore::rewriteDropsGarbageKeepsOrder()
{
    // The junk line before the section, the line of control bytes and the last line without a line
    // feed are to vanish. m_extra and m_second have no defaults but are well formed, so they stay
    // where they are.
    put("hmi_cp_lastscreen.conf", "junk\n[carplay_lastscreen]\nm_extra = kept\n\x01\x02\n"
                                  "m_second = 2\nm_lastscreen = x\nm_tail = cut");
    writeValue("hmi_cp_lastscreen.conf", "carplay_lastscreen", "m_lastscreen", "1");
    QCOMPARE(bytes("hmi_cp_lastscreen.conf"),
             QByteArray("[carplay_lastscreen]\nm_extra = kept\nm_second = 2\nm_lastscreen = 1\n"));

    // A default key the file lacked joins its section on the next write.
    put("hmi_gps.conf", "[cp]\nm_ew = E\nm_lat = 1\n");
    writeValue("hmi_gps.conf", "cp", "m_lat", "2");
    // m_ew and m_lat keep the order of the file. The four missing keys follow them in the order of
    // the defaults, not at the places they have there.
    QCOMPARE(bytes("hmi_gps.conf"),
             QByteArray("[cp]\nm_ew = E\nm_lat = 2\nm_long = \nm_ns = \nm_alt = \nm_cog = \n"));
}

// A file with "\r\n" line ends (edited on another system) reads exactly as
// the same file with "\n"; the next write puts "\n" back.
void TstStore::crlfReadsAsLf_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("lf");
    QTest::newRow("known devices, default") << QByteArray(hu::kKnownDevicesFile) << QByteArray(kKnownDevices);
    QTest::newRow("last screen, default") << QByteArray(hu::kLastScreenFile) << QByteArray(kLastScreen);
    QTest::newRow("last fix, default") << QByteArray(hu::kLastFixFile) << QByteArray(kLastFix);
    // Numbers each entry, as in "m_listname3 = PHONE-3" and "m_listnum3 = 3", so that a value read
    // under the wrong key is noticed.
    QByteArray full = "[carplay]\nm_lastname = PHONE-20\n";
    for (int k = 1; k <= 20; ++k)
        full += "m_listname" + QByteArray::number(k) + " = PHONE-" + QByteArray::number(k) + "\nm_listnum" +
                QByteArray::number(k) + " = " + QByteArray::number(k) + "\n";
    full += "m_resolutionw = 800\nm_resolutionh = 480\n";
    QTest::newRow("known devices, full list") << QByteArray(hu::kKnownDevicesFile) << full;
    QTest::newRow("last fix, stored")
        << QByteArray(hu::kLastFixFile)
        << QByteArray("[cp]\nm_lat = 3122.1234\nm_long = 12129.5678\nm_ns = N\nm_ew = E\nm_alt = 12.5\n"
                      "m_cog = 87.3\n");
}

void TstStore::crlfReadsAsLf()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, lf);
    // Collects section, key and value of all entries through the test hook, so a carriage return
    // left in any of them shows. The strings are copied before the release, because conf must not
    // be used after it.
    auto readAll = [&] {
        io_conf_inst_t* conf = nullptr;
        CHmiBackUp::openConfigFile(&conf, file.constData(), defaultsOf(file));
        QList<QByteArrayList> values;
        for (const hu::store::StoredValue& v : hu::store::valuesOf(conf))
            values.append({v.section.c_str(), v.key.c_str(), v.value.c_str()});
        CHmiBackUp::ConfigFileRelease(conf);
        return values;
    };
    put(file.constData(), lf);
    const QList<QByteArrayList> expected = readAll();
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    put(file.constData(), crlf);
    QCOMPARE(readAll(), expected);

    const QByteArray section = sectionOf(defaultsOf(file));
    const QByteArray key = keysOf(defaultsOf(file)).first().key;
    // "W" differs from what each row stores under the first key, so there is a change and the file
    // is really rewritten.
    QVERIFY(writeValue(file, section.constData(), key.constData(), "W"));
    const QByteArray written = bytes(file.constData());
    QVERIFY2(!written.contains('\r'), written.constData());
    // The same write on the "\n" file must give the same bytes, so the line ends leave no trace in
    // the layout either.
    put(file.constData(), lf);
    QVERIFY(writeValue(file, section.constData(), key.constData(), "W"));
    QCOMPARE(written, bytes(file.constData()));
}

void TstStore::refusedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("parent") << QByteArray("../escape.conf");
    QTest::newRow("subdirectory") << QByteArray("sub/escape.conf");
    QTest::newRow("absolute") << QByteArray("/tmp/escape.conf");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("empty") << QByteArray("");
}

void TstStore::refusedNames()
{
    QFETCH(QByteArray, name);
    // The store gets a directory one level down, so "../escape.conf" would land in m_dir, where
    // the listings below can see it. "sub" exists so that a missing directory is not what stops
    // "sub/escape.conf".
    QVERIFY(QDir(m_dir->path()).mkdir("store"));
    QVERIFY(QDir(m_dir->path()).mkdir("store/sub"));
    CHmiBackUp::setDirectory(QFile::encodeName(m_dir->filePath("store")).constData());
    const QFileInfo outside("/tmp/escape.conf");
    const bool outsideExisted = outside.exists();

    io_conf_inst_t* conf = nullptr;
    // A refused name still yields a usable conf that holds the defaults in memory, so the caller
    // needs no special path for it.
    CHmiBackUp::openConfigFile(&conf, name.constData(), kKnownDevices);
    int width = -1;
    CHmiBackUp::getIntegerValue(conf, "carplay", "m_resolutionw", &width);
    QCOMPARE(width, 960);
    CHmiBackUp::setIntegerValue(conf, "carplay", "m_resolutionw", 1);
    CHmiBackUp::getIntegerValue(conf, "carplay", "m_resolutionw", &width);
    QCOMPARE(width, 1); // the sequence itself still sees what it set
    // A value has been set, so this release has something to save and must still not create a
    // file.
    CHmiBackUp::ConfigFileRelease(conf);

    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(m_dir->filePath("store")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(m_dir->filePath("store/sub")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(outside.exists(), outsideExisted);
}

void TstStore::refusedValues_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // If the line feed got through, the file would gain a line "m_resolutionw = 1" ahead of the
    // real one. The first of two equal keys wins, so the integer read in refusedValues() would
    // give 1 instead of 960.
    QTest::newRow("line feed plants a key") << QByteArray("carplay") << QByteArray("m_lastname")
                                            << QByteArray("x\nm_resolutionw = 1");
    QTest::newRow("= in key") << QByteArray("carplay") << QByteArray("m_resolutionw = 1\nx") << QByteArray("y");
    QTest::newRow("section line as key") << QByteArray("carplay") << QByteArray("[other]") << QByteArray("y");
    QTest::newRow("] in section") << QByteArray("car]play") << QByteArray("m_lastname") << QByteArray("y");
    QTest::newRow("empty key") << QByteArray("carplay") << QByteArray("") << QByteArray("y");
    // The value alone is already kMaxLineBytes long, before the key and " = " are added.
    // longestLineReadsBack() covers the longest value that is accepted.
    QTest::newRow("line over the limit") << QByteArray("carplay") << QByteArray("m_lastname")
                                         << QByteArray(int(hu::store::kMaxLineBytes), 'v');
}

void TstStore::refusedValues()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    writeValue("hmi_cp.conf", section.constData(), key.constData(), value.constData());
    // The open creates the file from its defaults and the refused value adds nothing, so the file
    // must equal the default text exactly.
    QCOMPARE(bytes("hmi_cp.conf"), QByteArray(kKnownDevices));
    QCOMPARE(readInteger("hmi_cp.conf", "carplay", "m_resolutionw", -1), 960);
}

void TstStore::nullArguments()
{
    char buffer[16] = "junk";
    CHmiBackUp::getStringValue(nullptr, "cp", "m_lat", buffer, sizeof buffer);
    // Without a conf a string read still clears the buffer, whereas an integer read leaves the
    // caller's value alone, as the 5 below shows.
    QCOMPARE(buffer[0], '\0');
    int value = 5;
    CHmiBackUp::getIntegerValue(nullptr, "cp", "m_lat", &value);
    QCOMPARE(value, 5);
    // These calls have no result to check; the test is that they return.
    CHmiBackUp::setStringValue(nullptr, "cp", "m_lat", "1");
    CHmiBackUp::setIntegerValue(nullptr, "cp", "m_lat", 1);
    CHmiBackUp::ConfigFileRelease(nullptr);
    CHmiBackUp::openConfigFile(nullptr, "hmi_gps.conf", kLastFix);

    io_conf_inst_t* conf = nullptr;
    // Null defaults count as an empty text: the file is created, but with no bytes in it.
    CHmiBackUp::openConfigFile(&conf, "hmi_gps.conf", nullptr);
    QVERIFY(conf);
    qstrcpy(buffer, "junk");
    CHmiBackUp::getStringValue(conf, nullptr, nullptr, buffer, sizeof buffer);
    QCOMPARE(buffer[0], '\0');
    // None of the next three calls has all it needs, so the release finds no change to write.
    CHmiBackUp::getIntegerValue(conf, "cp", nullptr, nullptr);
    CHmiBackUp::setStringValue(conf, "cp", "m_lat", nullptr);
    CHmiBackUp::setStringValue(conf, nullptr, "m_lat", "1");
    CHmiBackUp::ConfigFileRelease(conf);
    // An empty array means that the file exists and is empty; an absent one would read
    // "<missing>".
    QCOMPARE(bytes("hmi_gps.conf"), QByteArray());
}

void TstStore::concurrentWritersNeverTear()
{
    // "hmi_gps.conf" is written without a caller's mutex; each write is
    // whole, so the six keys always come from one sequence.
    const char* keys[] = {"m_lat", "m_long", "m_ns", "m_ew", "m_alt", "m_cog"};
    // Sets all six keys to one tag, such as "2-17" for thread 2 in round 17, within a single
    // sequence. A file that mixes two sequences would then hold two different tags.
    auto writer = [&keys](int id) {
        for (int n = 0; n < 25; ++n) {
            const QByteArray tag = QByteArray::number(id) + "-" + QByteArray::number(n);
            io_conf_inst_t* conf = nullptr;
            CHmiBackUp::openConfigFile(&conf, "hmi_gps.conf", kLastFix);
            for (const char* key : keys)
                CHmiBackUp::setStringValue(conf, "cp", key, tag.constData());
            CHmiBackUp::ConfigFileRelease(conf);
            // The last screen at the same time, under its own mutex.
            CHmiBackUp::cp_lockMutex();
            // Rounds run from 0 to 24, so each thread writes "0" last. The very last write of all
            // is some thread's last one, which is why the file must end up equal to its default.
            writeValue("hmi_cp_lastscreen.conf", "carplay_lastscreen", "m_lastscreen", n % 2 ? "1" : "0");
            CHmiBackUp::cp_releaseMutex();
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(writer, id);
    // The threads use keys by reference, and the checks need the finished files, so all of them
    // end before anything is read.
    for (std::thread& thread : threads)
        thread.join();

    const QByteArray tag = readValue("hmi_gps.conf", "cp", "m_lat", 16);
    // The last release of all belongs to some thread's final round, so the tag ends in "-24",
    // whichever thread that was.
    QVERIFY2(tag.endsWith("-24"), tag.constData());
    QByteArray expected = "[cp]\n";
    for (const char* key : keys)
        expected += QByteArray(key) + " = " + tag + "\n";
    // The expected text is built from the m_lat tag alone, so one key from another sequence makes
    // the comparison fail.
    QCOMPARE(bytes("hmi_gps.conf"), expected);
    QCOMPARE(bytes("hmi_cp_lastscreen.conf"), QByteArray(kLastScreen));
    QCOMPARE(entries(), (QStringList{"hmi_cp_lastscreen.conf", "hmi_gps.conf"}));
}

void TstStore::mutexesAreDistinct()
{
    // Runs the pair on a thread of its own. Launched with std::launch::async, the call cannot be
    // put off and run on the waiting thread.
    auto takeAndGive = [](void (*take)(), void (*give)()) {
        return std::async(std::launch::async, [=] {
            take();
            give();
        });
    };
    CHmiBackUp::lockMutex();
    auto other = takeAndGive(CHmiBackUp::cp_lockMutex, CHmiBackUp::cp_releaseMutex);
    // If both names led to the same mutex, the other thread would block on the one held here and
    // the wait would run out after 30 seconds.
    const bool passed = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Released before the check. A failed check leaves the function, and the future from
    // std::async waits for its thread when destroyed, which would never end with the mutex still
    // held.
    CHmiBackUp::releaseMutex();
    QVERIFY2(passed, "cp_lockMutex() waited for lockMutex()");

    CHmiBackUp::cp_lockMutex();
    // The same test the other way round, holding the second mutex and taking the first.
    other = takeAndGive(CHmiBackUp::lockMutex, CHmiBackUp::releaseMutex);
    const bool passedBack = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    CHmiBackUp::cp_releaseMutex();
    QVERIFY2(passedBack, "lockMutex() waited for cp_lockMutex()");
}

int main(int argc, char** argv)
{
    // Decided before Qt Test sees the arguments, so the child prints only the values and runs no
    // test.
    if (argc > 1 && qstrcmp(argv[1], "--get") == 0)
        return printValues(argc, argv);
    // Needed by valuesSurviveRestart(), which asks it for the path of this program.
    QCoreApplication app(argc, argv);
    TstStore test;
    // The result is 0 only when no test failed, and it becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"
