// The last fix in "hmi_gps.conf": written on request, read at the next
// start in place of the built-in defaults.
#include <QtTest>

#include <cstdio>

#include "sim_core.h"

namespace {
// Child mode: a new process reads the fix from DIR and prints the RMC and
// GGA sentences of its first, void analysis.
int readFixInNewProcess(const char* dataDir)
{
    // The root directory is new and goes away on return, so the data directory from the command
    // line is the one thing this process shares with the test that started it.
    QTemporaryDir root;
    sim::reset(sim::Platform(), root.path().toStdString(), dataDir);
    CCarplayLib* core = CCarplayLib::instance();
    // The file has to be read before the analysis: the analysis builds m_gprmc and m_gpgga, and
    // those two strings are what gets printed.
    core->read_gpsdata_from_file();
    core->carplay_gps_data_analysis();
    // The RMC goes first and the GGA second, one per line; writeThenNewProcessReads picks them out
    // by line number.
    std::printf("%s\n%s\n", qPrintable(core->m_gprmc), qPrintable(core->m_gpgga));
    CCarplayLib::destroyInstance();
    return 0;
}

} // namespace

// Each test starts its own SimCore, so the members begin without a loaded fix and the test decides
// what stands in the data directory.
class TstLastFix : public QObject
{
    Q_OBJECT

private slots:
    void writeThenNewProcessReads();
    void readRules_data();
    void readRules();
    void rereadKeepsThePreviousValue_data();
    void rereadKeepsThePreviousValue();
    void missingFileGetsDefaultText();
    void writeBeforeAnyAnalysisStoresEmptyValues();
};

// Writes a fix here and reads it back in a second process running this same program in its child
// mode. Nothing left in memory can then pass for a value that came from the file.
void TstLastFix::writeThenNewProcessReads()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Both sentences go in before the one analysis, because the fix is spread over them: the
    // course 87.5 comes from the RMC and the altitude 14.2 from the GGA.
    tst::feed(core, tst::nmeaLine("$GNRMC,120000.00,A,4552.65403,S,17030.00668,W,1.2,87.5,050324,,,A") +
                    tst::nmeaLine("$GNGGA,120000.00,4552.65403,S,17030.00668,W,1,09,1.25,14.2,M,,M,,"));
    core->get_speed(64 * 20);
    core->carplay_gps_data_analysis();
    core->write_gpsdata_to_file();
    const QByteArray written = fixture.fileContent("hmi_gps.conf");
    // The analysis appends a digit, so 4552.65403 is stored as 4552.654030. Checking the file here
    // tells a failure to write from a failure to read in the child.
    QVERIFY2(written.contains("m_lat = 4552.654030"), written.constData());

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--read-fix", fixture.dataDir()});
    // The result is false as well when the child could not be started, so the exit code below is
    // that of a finished run.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // value() gives an empty string for a line that is not there, so a child that printed too
    // little fails the checks below instead of indexing past the list.
    const QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).split('\n');
    const QString rmc = lines.value(0), gga = lines.value(1);
    // The position and course come back, but the status is V and the speed 0.0: a stored fix is a
    // last known place, not a current one, and the file has no key for speed.
    QVERIFY2(rmc.contains(",V,4552.654030,S,17030.006680,W,0.0,87.500,"), qPrintable(rmc));
    // The quality is 0, and the satellite count and the dilution are empty although 09 and 1.25
    // were fed in. Of the GGA's own values just the altitude outlives the process.
    QVERIFY2(gga.contains(",4552.654030,S,17030.006680,W,0,,,14.2,M,"), qPrintable(gga));
}

void TstLastFix::readRules_data()
{
    // The column holds the raw bytes of the file, not text, since one row carries a byte that is
    // not valid UTF-8.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("rmcPosition"); // latitude to course of the first void RMC
    QTest::addColumn<QString>("altitude");

    // The middle of the file for the first three rows, which put m_lat in front of it and m_cog
    // behind it. All four values are acceptable, so those rows differ in latitude or course alone.
    const QByteArray rest = "m_long = 12128.76543\nm_ns = S\nm_ew = W\nm_alt = 33.3\n";
    QTest::newRow("saved fix replaces the defaults")
        << "[cp]\nm_lat = 3112.345670\n" + rest + "m_cog = 87.500\n" << "3112.345670,S,12128.76543,W,0.0,87.500"
        << "33.3";
    // "3112.3456700" has 12 characters, one more than the 11 of "3112.345670" in the row above. It
    // is dropped whole, not cut to length, and the default 0031.220000 shows.
    QTest::newRow("12-character latitude ignored, the rest loaded")
        << "[cp]\nm_lat = 3112.3456700\n" + rest + "m_cog = 87.500\n" << "0031.220000,S,12128.76543,W,0.0,87.500"
        << "33.3";
    QTest::newRow("empty course gives 0.0000")
        << "[cp]\nm_lat = 3112.345670\n" + rest + "m_cog = \n" << "3112.345670,S,12128.76543,W,0.0,0.0000" << "33.3";
    // Each value is judged by itself: the 10-character latitude and the W are taken, while the
    // longitude of 13 characters, the "SS", the altitude and the course fall back. The W therefore
    // stands in front of a default longitude.
    QTest::newRow("too long, one by one")
        << QByteArray("[cp]\nm_lat = 3112.34567\nm_long = 12128.7654321\nm_ns = SS\nm_ew = W\nm_alt = 123456789.123\n"
                      "m_cog = 123.45678\n")
        << "3112.34567,N,00121.480000,W,0.0,0.0000" << "0.00";
    // A value no field can carry reads as missing, so its default applies.
    QTest::newRow("delimiters in the position")
        << QByteArray("[cp]\nm_lat = 31,22$\nm_long = 121.48*\nm_ns = S\nm_ew = W\nm_alt = 33.3\nm_cog = 87.500\n")
        << "0031.220000,S,00121.480000,W,0.0,87.500" << "33.3";
    // The $ starts a sentence and a tab is a control character, so neither value may enter a
    // field. N and 0.00 take their places, and the good values around them stay.
    QTest::newRow("a $ hemisphere, a tab in the altitude")
        << QByteArray("[cp]\nm_lat = 3112.345670\nm_long = 12128.76543\nm_ns = $\nm_ew = W\nm_alt = 3\t3\n"
                      "m_cog = 87.500\n")
        << "3112.345670,N,12128.76543,W,0.0,87.500" << "0.00";
    // The hex escape ends at the backslash that follows it; a letter from a to f in that place
    // would be read as part of the number. The * is refused because it introduces the checksum.
    QTest::newRow("a byte outside ASCII, a * course")
        << QByteArray("[cp]\nm_lat = 3112.345670\nm_long = 12128.76543\nm_ns = S\nm_ew = \xB0\nm_alt = 33.3\n"
                      "m_cog = 87.5*\n")
        << "3112.345670,S,12128.76543,E,0.0,0.0000" << "33.3";
}

void TstLastFix::readRules()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, rmcPosition);
    QFETCH(QString, altitude);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start(sim::Platform(), {{"hmi_gps.conf", file}});
    core->read_gpsdata_from_file();
    core->carplay_gps_data_analysis();
    // The commas on both sides make whole fields match: 87.500 cannot pass as the beginning of a
    // longer course.
    QVERIFY2(core->m_gprmc.contains(",V," + rmcPosition + ","), qPrintable(core->m_gprmc));
    QCOMPARE(tst::fieldOf(core->m_gpgga, 9), altitude);
    // A delimiter that slipped through from the file would shift the fields or end the sentence
    // early, so both sentences are also checked for their form, in the rows with good values too.
    for (const QString& sentence : {core->m_gprmc, core->m_gpgga})
        QVERIFY2(tst::sentenceFault(sentence).isEmpty(), qPrintable(sentence + ": " + tst::sentenceFault(sentence)));
}

void TstLastFix::rereadKeepsThePreviousValue_data()
{
    QTest::addColumn<QByteArray>("badLat");
    QTest::addColumn<QByteArray>("badNs");
    // In both rows the latitude and the hemisphere are bad for the same reason, one by length and
    // one by content, as the two checks could treat a loaded member differently.
    QTest::newRow("too long") << QByteArray("3112.3456700") << QByteArray("SS");
    QTest::newRow("unfit for a sentence") << QByteArray("31,22$") << QByteArray("$");
}

// A restart mid-session (ctrl_ov_restart) reads the file again: a bad value
// there, too long or unfit, leaves the member as it was, as at start-up.
void TstLastFix::rereadKeepsThePreviousValue()
{
    QFETCH(QByteArray, badLat);
    QFETCH(QByteArray, badNs);
    tst::SimCore fixture;
    // The first file gives all six members a good value. Without it a kept value could not be told
    // from one that was never set.
    CCarplayLib* core = fixture.start(
        sim::Platform(),
        {{"hmi_gps.conf", "[cp]\nm_lat = 3112.345670\nm_long = 12128.76543\nm_ns = S\nm_ew = W\nm_alt = 33.3\n"
                          "m_cog = 87.500\n"}});
    core->read_gpsdata_from_file();
    QFile file(fixture.dataDir() + QStringLiteral("/hmi_gps.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The four good values differ from those of the first file, so finding them in the members
    // proves that the second read took place.
    file.write("[cp]\nm_lat = " + badLat + "\nm_long = 12100.5\nm_ns = " + badNs
               + "\nm_ew = E\nm_alt = 1.5\nm_cog = 12.300\n");
    // QFile buffers what is written; closing it puts the text on disk before the core opens the
    // file.
    file.close();
    core->read_gpsdata_from_file();
    // The members are compared directly, as a sentence could show a default in place of an empty
    // one. The first file's latitude and S survive next to the new longitude and E.
    QCOMPARE(core->m_lat, QStringLiteral("3112.345670"));
    QCOMPARE(core->m_ns, QStringLiteral("S"));
    QCOMPARE(core->m_long, QStringLiteral("12100.5"));
    QCOMPARE(core->m_ew, QStringLiteral("E"));
    QCOMPARE(core->m_alt, QStringLiteral("1.5"));
    QCOMPARE(core->m_cog, QStringLiteral("12.300"));
}

void TstLastFix::missingFileGetsDefaultText()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->read_gpsdata_from_file();
    QCOMPARE(fixture.fileContent("hmi_gps.conf"), QByteArray(CCarplayLib::carplay_def_content));
    // The comparison above would hold for whatever text the constant has. This one pins the text:
    // the section and six keys with nothing behind them.
    QCOMPARE(QByteArray(CCarplayLib::carplay_def_content),
             QByteArray("[cp]\nm_lat = \nm_long = \nm_ns = \nm_ew = \nm_alt = \nm_cog = \n"));
    // The defaults are not in the file, which has empty values; they appear when the analysis
    // builds the sentence.
    core->carplay_gps_data_analysis();
    QVERIFY2(core->m_gprmc.contains(",V,0031.220000,N,00121.480000,E,0.0,0.0000,"), qPrintable(core->m_gprmc));
}

// The writer stores what an analysis has left, not what the file held. The file is seeded with
// values but never read here, so the write replaces them with empty ones; a write that did nothing
// would leave the seeds in place.
void TstLastFix::writeBeforeAnyAnalysisStoresEmptyValues()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start(
        sim::Platform(), {{"hmi_gps.conf", "[cp]\nm_lat = 1\nm_long = 2\nm_ns = N\nm_ew = E\nm_alt = 3\nm_cog = 4\n"}});
    core->write_gpsdata_to_file();
    QCOMPARE(fixture.fileContent("hmi_gps.conf"), QByteArray(CCarplayLib::carplay_def_content));
}

int main(int argc, char** argv)
{
    // The child mode is taken out before QTest sees the arguments, since QTest would reject
    // --read-fix as an unknown option. This is why the program has a main of its own instead of
    // the QTEST macro.
    if (argc == 3 && qstrcmp(argv[1], "--read-fix") == 0) {
        QCoreApplication app(argc, argv);
        return readFixInNewProcess(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TstLastFix test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lastfix.moc"
