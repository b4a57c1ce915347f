// carplay-sim replay over the shared captures against the recorded output
// under tests/data/replay. With CARPLAY_REGEN=1 the recordings are written
// anew instead; review the diff.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "json_lines.h"
#include "sim_core.h"

// Starts the program named by CARPLAY_SIM as a child process in each test and judges it by its
// exit code, standard output and standard error. The slots ending in _data supply the rows for the
// test of the same name. capture() is the one that compares or rewrites the recordings;
// sameBytes() and textFormat() then take the ublox-8 recording as their reference. Qt Test runs
// the slots in the order declared here, so in a regenerating run those two already see the new
// file.
class TstReplay : public QObject
{
    Q_OBJECT

private slots:
    void capture_data();
    void capture();
    void missingCaptureIsAClearError();
    void sameBytes_data();
    void sameBytes();
    void refused_data();
    void refused();
    void textFormat();
    void progressSilentWithoutTerminal();
    void scenarioCaptureBeyondOldLimit();
};

namespace {

const char kUblox[] = "ublox-8.log";
// Must stay equal to what capture() passes for its ublox-8 row, both the start time and the raw
// speed: the recording is made with those, and sameBytes() and textFormat() run with these against
// it.
const QStringList kUbloxOptions{"--start", "2024-03-05T23:59:50Z", "--speed-raw", "1280"};

// Maps a capture's name to its recording, so "ublox-8.log" reads ublox-8.jsonl. A file that cannot
// be opened gives an empty array, not a failure, so a caller has to rule that out itself.
QByteArray recorded(const QString& name)
{
    QFile in(QStringLiteral(CARPLAY_REPLAY_DIR "/") + QFileInfo(name).completeBaseName() + ".jsonl");
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

void TstReplay::capture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("ublox-zed-f9p-nmea") << "ublox-zed-f9p-nmea.log" << QStringList{"--speed-raw", "0"};
    QTest::newRow("ublox-8") << "ublox-8.log" << QStringList{"--speed-raw", "1280"};
    QTest::newRow("ch-4711") << "ch-4711.log" << QStringList{"--speed-raw", "2304"};
    // No options here, so this row covers the program's own default for the raw speed.
    QTest::newRow("bu353-glonass") << "bu353-glonass.log" << QStringList{};
    QTest::newRow("gr8013-w") << "gr8013-w.log" << QStringList{"--speed-raw", "-63"};
}

void TstReplay::capture()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);

    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"),
                 QStringList{"replay", tst::captureDir() + name, "--start", "2024-03-05T23:59:50Z"} + options);
    // Also false when the program could not be started at all, for example with CARPLAY_SIM unset,
    // so the message can mean that too. The exit code has a meaning only after this has passed.
    QVERIFY2(replay.waitForFinished(120000), "carplay-sim did not finish");
    QVERIFY2(replay.exitCode() == 0, replay.readAllStandardError().right(2000).constData());
    const QByteArray output = replay.readAllStandardOutput();

    // One line per chunk, every sentence valid NMEA.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // trimmed() drops the last newline, which would otherwise add an empty entry to the split and
    // make the count one too high.
    QCOMPARE(lines.size(), tst::captureChunks(tst::readCapture(name)).size());
    QString notJson;
    for (const QJsonObject& chunk : tst::jsonLines(output, &notJson))
        for (const char* key : {"gpgga", "gprmc", "pascd"}) {
            const QString fault = tst::sentenceFault(chunk.value(key).toString());
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    // jsonLines() reports through notJson what it could not parse; the loop sees only the objects
    // it returned, so this has to be checked as well.
    QVERIFY2(notJson.isEmpty(), qPrintable(notJson));

    // A path, unlike the function of the same name that it hides: the regenerating branch needs
    // somewhere to write.
    const QString recorded = QStringLiteral(CARPLAY_REPLAY_DIR "/") + QFileInfo(name).completeBaseName() + ".jsonl";
    // Comes after the exit code, count and sentence checks, so output failing one of those never
    // replaces a recording. Only the number 1 switches it on; a text such as "yes" reads as 0 and
    // compares as usual.
    if (qEnvironmentVariableIntValue("CARPLAY_REGEN") == 1) {
        QDir().mkpath(QFileInfo(recorded).path());
        QFile out(recorded);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(output);
        return;
    }
    QFile in(recorded);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(recorded + " is missing; run with CARPLAY_REGEN=1"));
    const QList<QByteArray> expected = in.readAll().trimmed().split('\n');
    // Runs to the longer list, with value() giving an empty array past the end of the shorter.
    // With 3 lines expected and 2 printed, chunk 3 fails with nothing after "got", instead of
    // going unnoticed or reading out of range.
    for (int i = 0; i < std::max(expected.size(), lines.size()); ++i) {
        const QByteArray want = expected.value(i), got = lines.value(i);
        QVERIFY2(want == got, qPrintable(QStringLiteral("chunk %1\nwant %2\ngot  %3")
                                             .arg(i + 1)
                                             .arg(QString::fromLatin1(want), QString::fromLatin1(got))));
    }
}

void TstReplay::missingCaptureIsAClearError()
{
    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"), {"replay", "/nonexistent/capture.log"});
    QVERIFY(replay.waitForFinished(60000));
    // The same exit code that refused() expects for captures that exist but cannot be used.
    QCOMPARE(replay.exitCode(), 2);
    QVERIFY(replay.readAllStandardError().contains("/nonexistent/capture.log"));
}

// The capture read from standard input, from a pipe or a file, and the
// format named explicitly, give the recorded bytes.
void TstReplay::sameBytes_data()
{
    QTest::addColumn<QString>("input"); // pipe, file, or none: the capture named
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("replay - through a pipe") << "pipe" << QStringList{};
    QTest::newRow("replay - from a file") << "file" << QStringList{};
    QTest::newRow("--format jsonl given") << "none" << QStringList{"--format", "jsonl"};
}

void TstReplay::sameBytes()
{
    QFETCH(QString, input);
    QFETCH(QStringList, extra);
    const QString capture = tst::captureDir() + kUblox;
    QProcess replay;
    // Has to be set before start(), since the redirection is made when the child is launched; the
    // pipe case is the reverse and writes once the child runs.
    if (input == QLatin1String("file"))
        replay.setStandardInputFile(capture);
    replay.start(qEnvironmentVariable("CARPLAY_SIM"),
                 QStringList{"replay", input == QLatin1String("none") ? capture : QStringLiteral("-")} + kUbloxOptions
                     + extra);
    QVERIFY(replay.waitForStarted());
    if (input == QLatin1String("pipe")) {
        replay.write(tst::readCapture(kUblox));
        // Gives the child its end of input once the pending bytes are written. Without it a reader
        // of "-" would go on waiting for more until the timeout below.
        replay.closeWriteChannel();
    }
    QVERIFY2(replay.waitForFinished(120000), "carplay-sim did not finish");
    QVERIFY2(replay.exitCode() == 0, replay.readAllStandardError().right(2000).constData());
    const QByteArray want = recorded(kUblox);
    // A missing recording reads as empty, and empty output would then compare equal and pass.
    QVERIFY(!want.isEmpty());
    QVERIFY(replay.readAllStandardOutput() == want);
}

// Each fault is one line on stderr, exit 2, nothing on stdout; a FIFO is
// refused before it is opened, so nothing waits for a writer.
void TstReplay::refused_data()
{
    QTest::addColumn<QString>("kind");
    // The end of the error line, not all of it: what stands before the colon varies with the
    // temporary path.
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("FIFO") << "fifo" << QByteArray(": cannot read the capture: not a regular file");
    QTest::newRow("directory") << "directory" << QByteArray(": cannot read the capture: not a regular file");
    QTest::newRow("no GNRMC line") << "nognrmc" << QByteArray(": holds no GNRMC line");
    QTest::newRow("empty file") << "empty" << QByteArray(": holds no GNRMC line");
    QTest::newRow("no GNRMC line on standard input")
        << "stdin" << QByteArray("standard input: holds no GNRMC line");
}

void TstReplay::refused()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("capture.log");
    // A sentence of another type, so that the file has content and still no GNRMC line; the
    // "empty" row covers the file with no bytes.
    const QByteArray noRmc = "$GPGGA,235950.50,4404.133870,N,12118.856280,W,1,12,1.0,1144.8,M,,M,,*57\r\n";
    if (kind == QLatin1String("fifo")) {
        // Nobody opens the other end, so a child that opened this for reading would block and fail
        // at the 60 second limit.
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        // The file object lives only in this block, so its buffer is flushed and the file closed
        // before the child starts reading.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind != QLatin1String("empty"))
            f.write(noRmc);
    }
    QProcess replay;
    if (kind == QLatin1String("stdin"))
        replay.setStandardInputFile(path);
    replay.start(qEnvironmentVariable("CARPLAY_SIM"),
                 {"replay", kind == QLatin1String("stdin") ? QStringLiteral("-") : path});
    QVERIFY2(replay.waitForFinished(60000), "carplay-sim did not finish");
    const QByteArray err = replay.readAllStandardError();
    QVERIFY2(replay.exitCode() == 2, err.constData());
    // The ending and the single newline together prove exactly one line: a second message before
    // or after it would raise the count.
    QVERIFY2(err.endsWith(message + '\n') && err.count('\n') == 1, err.constData());
    QVERIFY(replay.readAllStandardOutput().isEmpty());
}

// A readable line per chunk, carrying the values of the JSON line.
void TstReplay::textFormat()
{
    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"),
                 QStringList{"replay", tst::captureDir() + kUblox, "--format", "text"} + kUbloxOptions);
    QVERIFY2(replay.waitForFinished(120000), "carplay-sim did not finish");
    QVERIFY2(replay.exitCode() == 0, replay.readAllStandardError().right(2000).constData());
    const QList<QByteArray> lines = replay.readAllStandardOutput().trimmed().split('\n');
    const QList<QJsonObject> json = tst::jsonLines(recorded(kUblox));
    QCOMPARE(lines.size(), json.size());
    // An empty value, or a key absent from the JSON, is expected as "-" in the text.
    auto shown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("-") : value; };
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject& chunk = json[i];
        const QJsonObject aa = chunk.value("aa").toObject();
        // The first arg() fills %1; the call with seven strings fills %2 to %8 in one pass, so
        // their order must follow the markers. The direction comes from the chunk itself, the
        // other six from its "aa" object.
        const QString want = QStringLiteral("chunk %1  lat %2  long %3  alt %4  cog %5  direction %6  sats %7  hdop %8")
                                 .arg(i + 1)
                                 .arg(shown(aa.value("lat").toString()), shown(aa.value("long").toString()),
                                      shown(aa.value("alt").toString()), shown(aa.value("cog").toString()),
                                      shown(chunk.value("direction").toString()), shown(aa.value("numSV").toString()),
                                      shown(aa.value("hdop").toString()));
        QCOMPARE(QString::fromUtf8(lines[i]), want);
    }
}

// A replay that runs for longer than a progress line waits for, fed as a
// slow producer would, writes nothing on stderr when it is a pipe.
void TstReplay::progressSilentWithoutTerminal()
{
    const QByteArray capture = tst::readCapture(kUblox);
    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"), {"replay", "-"});
    QVERIFY(replay.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    int copies = 0;
    while (clock.elapsed() < 1500) {
        replay.write(capture);
        // No event loop runs in this test, so the wait is what moves the data into the pipe, at
        // the pace the child takes it.
        QVERIFY(replay.waitForBytesWritten(30000));
        // Read and thrown away, so that the output of all the copies does not pile up in memory.
        replay.readAllStandardOutput();
        ++copies;
    }
    replay.closeWriteChannel();
    QVERIFY2(replay.waitForFinished(60000), "carplay-sim did not finish");
    const QByteArray err = replay.readAllStandardError();
    QVERIFY2(replay.exitCode() == 0, err.right(2000).constData());
    QVERIFY2(!err.contains('\r') && !err.contains("MB/s"), err.right(2000).constData());
    // Shows that the input really came in several writes and not as a single one that used up the
    // time.
    QVERIFY(copies > 1);
}

// A scenario's capture is checked when it loads and read while it plays: one
// far over the old 16 MiB limit (a hole between two copies of a real capture)
// loads and plays through to the second copy.
void TstReplay::scenarioCaptureBeyondOldLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray capture = tst::readCapture(kUblox);
    // Measured from the capture, so the scenario can ask for two chunks more than one copy holds:
    // were it 300, the 302 asked for could not come from the first copy alone.
    const int perCopy = tst::captureChunks(capture).size();
    QFile big(dir.filePath("big.log"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(capture);
    // Sets the total size to 20971520 bytes, above the 16777216 of 16 MiB. The write position
    // stays at the end of the first copy, hence the seek that follows; without it the second copy
    // would land in the hole.
    QVERIFY(big.resize(qint64(20) << 20)); // sparse: no disk, and no line end for 20 MiB
    QVERIFY(big.seek(big.size()));
    // The leading newline ends the run of zero bytes, so the second copy's first sentence starts
    // on a line of its own.
    big.write("\n" + capture);
    big.close();
    QFile scenario(dir.filePath("scenario.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    // The capture is named without a directory and lies beside the scenario file. With an interval
    // of 0 no wait between chunks is asked for.
    scenario.write(QStringLiteral(R"({"steps":[{"start":"carplay"},{"gps_capture":"big.log","chunks":%1,"interval_ms":0}]})")
                       .arg(perCopy + 2)
                       .toUtf8());
    scenario.close();

    QProcess run;
    run.start(qEnvironmentVariable("CARPLAY_SIM"),
              {"run", scenario.fileName(), "--format", "jsonl", "--feed-port", "0"});
    QVERIFY2(run.waitForFinished(120000), "carplay-sim did not finish");
    // The exit code is the whole verdict here; the printed lines are not looked at.
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().right(2000).constData());
}

// Sets up a QCoreApplication without any GUI, so the tests run with no display.
QTEST_GUILESS_MAIN(TstReplay)
#include "tst_replay.moc"
