// The capture splitter fed in pieces of every awkward size gives the chunks
// the whole text gives, and the reader refuses what is no regular file.
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "capture.h"
#include "nmea_text.h"

// pieces() takes tst::captureChunks() as the reference and holds both splitCapture() and a
// CaptureSplitter fed piece by piece against it. readerRefuses() covers CaptureReader on paths it
// must not open.
class TstCapture : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void readerRefuses_data();
    void readerRefuses();
};

void TstCapture::pieces_data()
{
    QTest::addColumn<QByteArray>("capture");
    QTest::addColumn<int>("chunks");
    // Longer than the largest piece size below, 4096, so even that one cuts the line in two.
    const QByteArray longLine(5000, 'x');
    QTest::newRow("text before the first GNRMC line is skipped")
        << QByteArray("junk\n$GPGGA,0\n$GNRMC,1\n$GPGGA,1\n$GNRMC,2\n") << 2;
    QTest::newRow("last line without a line end") << QByteArray("$GNRMC,1\n$GPGGA") << 1;
    QTest::newRow("CRLF line ends kept") << QByteArray("$GNRMC,1\r\n$GPGGA,1\r\n$GNRMC,2\r\n") << 2;
    QTest::newRow("a chunk cut to one receive") << QByteArray("$GNRMC,1\n") + longLine + "\n$GNRMC,2\n" << 2;
    QTest::newRow("GNRMC at the end of a long line") << longLine + "GNRMC\nabc\n" << 1;
    QTest::newRow("GNRMC after a long line without line end") << longLine + "GNRMC" << 1;
    QTest::newRow("name split by a line end is no name") << QByteArray("GNR\nMC\n$GPGGA\n") << 0;
    QTest::newRow("no GNRMC line") << QByteArray("$GPGGA,1\n$GPRMC,1\n") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("empty lines inside a chunk") << QByteArray("\n\n$GNRMC,1\n\n\n$GNRMC,2") << 2;
    // -1 stands for "count not fixed": for these captures pieces() only asks for at least one
    // chunk before it compares the contents.
    for (const char* name : {"ublox-8.log", "ublox-zed-f9p-nmea.log", "gr8013-w.log"})
        QTest::newRow(name) << tst::readCapture(QString::fromLatin1(name)) << -1;
}

void TstCapture::pieces()
{
    QFETCH(QByteArray, capture);
    QFETCH(int, chunks);
    const QVector<QByteArray> expected = tst::captureChunks(capture);
    // Checks the reference itself first. Without it, a reference and a splitter that both found
    // nothing would agree and pass.
    if (chunks >= 0)
        QCOMPARE(expected.size(), chunks);
    else
        QVERIFY(!expected.isEmpty());
    const std::vector<QByteArray> whole = splitCapture(capture);
    QCOMPARE(QVector<QByteArray>(whole.begin(), whole.end()), expected);

    // The small sizes cut the five letters of GNRMC at different places, down to one byte at a
    // time; 1023 and 1024 lie on either side of a power of two.
    for (int piece : {1, 2, 3, 4, 5, 6, 7, 1023, 1024, 4096}) {
        CaptureSplitter splitter;
        QVector<QByteArray> got;
        for (int from = 0; from < capture.size(); from += piece) {
            // A copy of its own, gone once taken: the splitter must not keep pointing into it.
            const QByteArray part = capture.mid(from, piece);
            splitter.feed(part.constData(), size_t(part.size()));
            for (QByteArray chunk; splitter.take(chunk);)
                got.append(chunk);
        }
        // The last chunk has no later GNRMC line to close it, so it may become available only
        // after finish(). Hence the second round of take().
        splitter.finish();
        for (QByteArray chunk; splitter.take(chunk);)
            got.append(chunk);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("pieces of %1 bytes: %2 chunks, want %3")
                                                 .arg(piece)
                                                 .arg(got.size())
                                                 .arg(expected.size())));
    }
}

void TstCapture::readerRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("directory") << "directory" << "not a regular file";
    // This is the system's own text for ENOENT, so the row expects the reader to pass it on
    // unchanged.
    QTest::newRow("missing") << "missing" << "No such file or directory";
}

void TstCapture::readerRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("capture.log"));
    // Nobody opens the other end of the FIFO, so a plain blocking open for reading would hang the
    // test here instead of failing. For "missing" neither branch runs and the path stays absent.
    if (kind == QLatin1String("fifo"))
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(path));
    CaptureReader reader;
    QVERIFY(!reader.open(path));
    QCOMPARE(reader.error(), why);
    QByteArray chunk;
    // A reader whose open failed must yield no chunk, even to a caller who ignores the result of
    // open().
    QVERIFY(!reader.next(chunk));
}

// No window is needed, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TstCapture)
#include "tst_capture.moc"
