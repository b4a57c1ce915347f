// The sentence analysis as a pure function: checksum, defaults, length
// rules, held course, quality and status, and real captures carried into
// the three sentences. Links only the NMEA library.
#include <QRegularExpression>
#include <QtTest>

#include "location/nmea/analysis.h"
#include "location/nmea/checksum.h"
#include "location/nmea/location_clock.h"
#include "location/nmea/speed_list.h"
#include "nmea_text.h"

namespace {
using tst::fixChunk;

// One sample of a raw speed, as the list after a single get_speed sees it.
SpeedSamples oneSample(int raw)
{
    // A raw speed counts 64 to the km/h: 64 * 36 is 36 km/h and reads as 10.000 in the "$PASCD"
    // list. With a single sample the first and the latest speed are the same value, so the list
    // has nothing to spread.
    const float speed = speed_from_raw(raw);
    return {speed, speed, 1};
}

// Successive analyses as the core runs them: the state of one goes into the next.
struct Analyser
{
    // Both members persist between runs. `state` is replaced by each result, while `input` keeps
    // whatever a test last set, so a speed or a clock reading stays in force until it is
    // overwritten.
    FixState state;
    AnalysisInput input;

    // Without an argument the text is empty, which stands for an analysis with no receiver data at
    // all. Tests use it to see what a state alone makes the analysis send.
    AnalysisResult run(const QByteArray& chunk = QByteArray())
    {
        // The core reads a buffer up to its first zero byte.
        input.text = QString::fromLatin1(chunk.constData());
        // The state goes in as it was left by the previous run and comes back inside the result.
        // Dropping the assignment after it would make every analysis a first one, and no last good
        // value could ever be repeated.
        const AnalysisResult result = analyse_fix(input, state);
        state = result.state;
        return result;
    }
};

// Moving at 36 km/h after fixChunk(): last good latitude 3112.345670,
// longitude 12128.765430, course 87.500, altitude 12.5, 09 satellites, HDOP 1.2.
Analyser afterGoodFix()
{
    // The speed is set before the run because a standing car may hold an older course instead of
    // taking the receiver's. It stays set in the returned object, so the caller's next run is
    // still a moving one unless it changes `input.speed`.
    Analyser a;
    a.input.speed = oneSample(64 * 36);
    a.run(fixChunk());
    return a;
}

// The epoch after fixChunk(): another position, altitude and satellite count.
const QByteArray kNextRmc = "$GNRMC,120001.00,A,4000.00000,N,12128.76543,E,1.25,87.5,050324,,,A";
// Both bodies lack the "*" and the checksum, which tst::nmeaLine() or lineWith() adds. Latitude,
// altitude (99.5 against 12.5) and satellites (07 against 09) differ from fixChunk(), so they show
// which epoch a sent value came from. The longitude is the same in both and cannot show it.
const QByteArray kNextGga = "$GNGGA,120001.00,4000.00000,N,12128.76543,E,1,07,1.25,99.5,M,8.1,M,,";

// A receiver line with its checksum as two lower-case digits.
QByteArray lowerCaseSum(const QByteArray& line)
{
    // The search runs from the end, so the "*" found is the one before the checksum even if the
    // line holds another. Only the two digits after it are changed; the line end is copied as it
    // is.
    const int star = line.lastIndexOf('*');
    return line.left(star + 1) + line.mid(star + 1, 2).toLower() + line.mid(star + 3);
}

// A receiver line whose checksum is one off.
QByteArray wrongSum(const QByteArray& line)
{
    const int star = line.lastIndexOf('*');
    // Flipping the lowest bit always gives another value: 74 becomes 75, and 03 becomes 02. The
    // padding to two digits and the upper case keep the form right, so the line can only be
    // refused for its sum.
    const int sum = line.mid(star + 1, 2).toInt(nullptr, 16) ^ 1;
    return line.left(star + 1) + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + line.mid(star + 3);
}

// `body` with `at` replaced by `with`, closed with a checksum over the result.
QByteArray lineWith(const QByteArray& body, const QByteArray& at, const QByteArray& with)
{
    // replace() changes every occurrence, so `at` must occur once in `body`; hence patterns such
    // as ",1,07," with their commas. The checksum is computed after the change, so a line refused
    // by the analysis is refused for its content and not for its sum.
    QByteArray changed = body;
    return tst::nmeaLine(changed.replace(at, with));
}
} // namespace

// QtTest runs each private slot as a test, and a slot named like another plus "_data" fills the
// rows that the other one is called with, once per row. Each test builds its own Analyser, so no
// state passes between tests or rows and their order does not matter. A new test has to be
// declared here to be run.
class TstNmea : public QObject
{
    Q_OBJECT

private slots:
    void checksum_data();
    void checksum();
    void speedListInPascd();
    void firstAnalysisWithoutFeed();
    void voidAfterFixRepeatsLastGood();
    void qualityModeStatus_data();
    void qualityModeStatus();
    void lengthRules_data();
    void lengthRules();
    void emptyHemisphereNeitherKeptNorReplaced();
    void wholeSentencesOnly_data();
    void wholeSentencesOnly();
    void shortWholeSentenceKeepsItsFieldsApart();
    void noValueCarriesADelimiter_data();
    void noValueCarriesADelimiter();
    void validFixWithoutPositionGoesOutVoid_data();
    void validFixWithoutPositionGoesOutVoid();
    void silentServiceIsNoFix_data();
    void silentServiceIsNoFix();
    void silenceEndsWithTheNextChunk();
    void heldCourse_data();
    void heldCourse();
    void gearAndTimeFields();
    void captures_data();
    void captures();
    void captureWithoutCombinedReceiver();
};

void TstNmea::checksum_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("closed");

    // The sum is the exclusive or of the characters between "$" and "*", written as two
    // hexadecimal digits. For "$AB" it is 0x41 ^ 0x42 = 0x03, and for a lone "$" nothing is
    // combined, which leaves 00.
    QTest::newRow("receiver sentence") << "$GNRMC,081411.000,A,5541.1955,N,03737.2872,E,0.60,301.29,260514,,,A"
                                       << "$GNRMC,081411.000,A,5541.1955,N,03737.2872,E,0.60,301.29,260514,,,A*74";
    QTest::newRow("below 16 keeps its leading zero") << "$AB" << "$AB*03";
    QTest::newRow("zero") << "$" << "$*00";
}

void TstNmea::checksum()
{
    QFETCH(QString, sentence);
    QFETCH(QString, closed);
    QCOMPARE(nmea_sentence(sentence), closed);
    // The sum is taken here over the closed sentence, "*" and digits included, and must still
    // equal those digits. So the function has to give the same result for a sentence that already
    // carries its checksum.
    QCOMPARE(nmea_checksum_text(nmea_checksum(closed.toLatin1())), closed.right(2));
}

// The samples reach the "$PASCD" pairs as speed_list() spreads them.
void TstNmea::speedListInPascd()
{
    Analyser a;
    // Three samples from 36 to 44 km/h, that is from 10.000 to 12.222 m/s.
    a.input.speed = {speed_from_raw(64 * 36), speed_from_raw(64 * 44), 3};
    const AnalysisResult r = a.run(fixChunk());
    // No time was set in the input, so the field after "$PASCD" is empty, and the gear left at its
    // default goes out as "P".
    QCOMPARE(r.pascd, nmea_sentence("$PASCD,,C,P,0,10" + speed_list(a.input.speed.first, a.input.speed.latest, 3)));
    // The comparison above uses speed_list() on both sides and would not notice a change in it, so
    // the numbers are also given literally. A third of 2.222 is 0.741: the list goes 10.000,
    // 10.741, 11.481 and then repeats 11.481 instead of reaching 12.222.
    QVERIFY2(r.pascd.contains(",0.00,10.000,0.10,10.741,0.20,11.481,0.30,11.481,"), qPrintable(r.pascd));
}

void TstNmea::firstAnalysisWithoutFeed()
{
    Analyser a;
    // The same moment in its two forms: 12:34:56 is 12 * 3600 + 34 * 60 + 56 = 45296 seconds of
    // the day. The GGA and RMC carry two digits of the 503 ms, "$PASCD" all three.
    a.input.nmeaTime = nmea_time_text(12, 34, 56, 503);
    a.input.nmeaDate = nmea_date_text(2024, 3, 5);
    a.input.pascdTime = pascd_time_text(45296, 503);
    const AnalysisResult s = a.run();
    // With no text and no earlier fix the default position goes out, marked as no fix: quality 0,
    // status V, mode N. Satellites and HDOP have no default and stay empty, while the altitude is
    // 0.00.
    QCOMPARE(s.gga, nmea_sentence("$GPGGA,123456.50,0031.220000,N,00121.480000,E,0,,,0.00,M,,M,,"));
    QCOMPARE(s.rmc, nmea_sentence("$GPRMC,123456.50,V,0031.220000,N,00121.480000,E,0.0,0.0000,050324,,,N"));
    QCOMPARE(s.pascd, nmea_sentence("$PASCD,45296.503,C,P,0,10" + speed_list(0, 0, 0)));
    // The defaults are not just sent but also stored as the last good values, so later void fixes
    // go on repeating them.
    QVERIFY(s.state.analysed);
    QCOMPARE(s.state.lastLat, QString("0031.220000"));
}

void TstNmea::voidAfterFixRepeatsLastGood()
{
    Analyser a = afterGoodFix();
    a.input.speed = {};
    // The latitude 9999.99999 would satisfy the length rule (10 characters, 11 with the added 0).
    // That it is not sent proves that a void RMC's own position is ignored, rather than refused
    // for its form.
    const AnalysisResult s = a.run(fixChunk({{2, "V"}, {3, "9999.99999"}}));
    // The prefix reaches to the "*", so it fixes the number of fields too. Speed drops to 0.0 and
    // the satellite count is emptied, but position, course, HDOP and altitude are repeated from
    // the good fix.
    QVERIFY2(s.rmc.startsWith("$GPRMC,,V,3112.345670,N,12128.765430,E,0.0,87.500,,,,N*"), qPrintable(s.rmc));
    QVERIFY2(s.gga.startsWith("$GPGGA,,3112.345670,N,12128.765430,E,0,,1.2,12.5,M,,M,,*"), qPrintable(s.gga));
}

void TstNmea::qualityModeStatus_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("fixQuality");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("rmcStatus");

    QTest::newRow("valid, GPS fix") << QByteArray("A") << QByteArray("1") << "1" << "A" << "A";
    QTest::newRow("valid, estimated") << QByteArray("A") << QByteArray("6") << "6" << "E" << "A";
    // The estimate in the GGA sets quality 6 and mode E even though the RMC is void, but it does
    // not lift the status, which stays V.
    QTest::newRow("void, estimated") << QByteArray("V") << QByteArray("6") << "6" << "E" << "V";
    QTest::newRow("void, no fix") << QByteArray("V") << QByteArray("0") << "0" << "N" << "V";
    // The GGA's quality is passed on only when it is 6. Otherwise the RMC status decides: here the
    // GGA says 0, yet a status that is not V gives quality 1 and mode A.
    QTest::newRow("status other than V counts as valid") << QByteArray("X") << QByteArray("0") << "1" << "A" << "A";
}

void TstNmea::qualityModeStatus()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, fixQuality);
    QFETCH(QString, quality);
    QFETCH(QString, mode);
    QFETCH(QString, rmcStatus);

    Analyser a;
    // The first map changes fields of the RMC and the second fields of the GGA, by number. The
    // sentence name is field 0, so RMC field 2 is the status, 12 the mode, and GGA field 6 the
    // quality.
    const AnalysisResult s = a.run(fixChunk({{2, status}}, {{6, fixQuality}}));
    QCOMPARE(tst::fieldOf(s.gga, 6), quality);
    QCOMPARE(tst::fieldOf(s.rmc, 12), mode);
    QCOMPARE(tst::fieldOf(s.rmc, 2), rmcStatus);
}

void TstNmea::lengthRules_data()
{
    QTest::addColumn<char>("sentence"); // 'R' or 'G': which input sentence is changed
    QTest::addColumn<int>("inputField");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<char>("output"); // 'R' or 'G': which output sentence carries it
    QTest::addColumn<int>("outputField");
    QTest::addColumn<QString>("expected");

    // The first chunk gives the last good values: latitude 3112.345670,
    // longitude 12128.765430, speed 1.25, course 87.500, 09 satellites,
    // HDOP 1.2, altitude 12.5.
    QTest::newRow("latitude of 11 kept") << 'R' << 3 << QByteArray("3112.45678") << 'R' << 3 << "3112.456780";
    // The lengths in these row names count the digit "0" that the analysis adds to a position.
    // 3112.345678 has 11 characters and becomes 12, one over the limit, while 3112.45678 has 10,
    // becomes 11 and is kept.
    QTest::newRow("latitude of 12 replaced") << 'R' << 3 << QByteArray("3112.345678") << 'R' << 3 << "3112.345670";
    // The longitude has one more degree digit, so its limit is one higher: 12128.765432 grows from
    // 12 to 13 and is replaced, 12128.76544 from 11 to 12 and is kept.
    QTest::newRow("longitude of 13 replaced") << 'R' << 5 << QByteArray("12128.765432") << 'R' << 5 << "12128.765430";
    QTest::newRow("longitude of 12 kept") << 'R' << 5 << QByteArray("12128.76544") << 'R' << 5 << "12128.765440";
    QTest::newRow("two-letter hemisphere replaced") << 'R' << 4 << QByteArray("NN") << 'R' << 4 << "N";
    QTest::newRow("altitude of 12 replaced") << 'G' << 9 << QByteArray("123456789.12") << 'G' << 9 << "12.5";
    // An empty altitude is short enough and goes out as it is. An empty course or HDOP, in the
    // rows below, gives way to the last good value instead.
    QTest::newRow("empty altitude goes out empty") << 'G' << 9 << QByteArray() << 'G' << 9 << "";
    // The course gets "00" added before its length is checked: 123.456 becomes 9 characters and is
    // replaced, 123.45 becomes 123.4500 with 8 and is kept.
    QTest::newRow("course of 9 replaced") << 'R' << 8 << QByteArray("123.456") << 'R' << 8 << "87.500";
    QTest::newRow("course of 8 kept") << 'R' << 8 << QByteArray("123.45") << 'R' << 8 << "123.4500";
    QTest::newRow("empty course replaced") << 'R' << 8 << QByteArray() << 'R' << 8 << "87.500";
    QTest::newRow("speed of 8 replaced") << 'R' << 7 << QByteArray("12345.67") << 'R' << 7 << "1.25";
    QTest::newRow("speed of 7 kept") << 'R' << 7 << QByteArray("1234.56") << 'R' << 7 << "1234.56";
    QTest::newRow("3 satellite digits replaced") << 'G' << 7 << QByteArray("123") << 'G' << 7 << "09";
    // The HDOP loses its last character without any rounding, whatever that character is: 1.25
    // gives 1.2 and 0.9 gives "0.".
    QTest::newRow("HDOP 1.25 becomes 1.2") << 'G' << 8 << QByteArray("1.25") << 'G' << 8 << "1.2";
    QTest::newRow("HDOP 0.9 becomes 0.") << 'G' << 8 << QByteArray("0.9") << 'G' << 8 << "0.";
    QTest::newRow("HDOP 12.34 replaced") << 'G' << 8 << QByteArray("12.34") << 'G' << 8 << "1.2";
    QTest::newRow("empty HDOP replaced") << 'G' << 8 << QByteArray() << 'G' << 8 << "1.2";
}

void TstNmea::lengthRules()
{
    QFETCH(char, sentence);
    QFETCH(int, inputField);
    QFETCH(QByteArray, value);
    QFETCH(char, output);
    QFETCH(int, outputField);
    QFETCH(QString, expected);

    // The good fix gives each field a last value that differs from the one under test, so kept and
    // replaced can be told apart. The car is moving in it and in the run below; standing, it would
    // hold 87.500 and the row for a kept course would fail.
    Analyser a = afterGoodFix();

    QMap<int, QByteArray> change{{inputField, value}};
    const AnalysisResult s = a.run(sentence == 'R' ? fixChunk(change) : fixChunk({}, change));
    const QString& out = output == 'R' ? s.rmc : s.gga;
    QVERIFY2(tst::fieldOf(out, outputField) == expected, qPrintable(out));
    // Both sentences are checked whichever one the row changes, since a bad value could break the
    // form of either.
    QVERIFY2(tst::sentenceFault(s.gga).isEmpty(), qPrintable(tst::sentenceFault(s.gga)));
    QVERIFY2(tst::sentenceFault(s.rmc).isEmpty(), qPrintable(tst::sentenceFault(s.rmc)));
}

void TstNmea::emptyHemisphereNeitherKeptNorReplaced()
{
    Analyser a;
    a.run(fixChunk());
    const AnalysisResult s = a.run(fixChunk({{4, QByteArray()}}));
    // The empty field is short enough to be sent as it came, but it does not overwrite the stored
    // "N", which remains for a later void fix.
    QCOMPARE(tst::fieldOf(s.rmc, 4), QString());
    QCOMPARE(s.state.lastNs, QString("N"));
}

void TstNmea::wholeSentencesOnly_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("status"); // RMC status sent
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("lat");   // latitude sent
    QTest::addColumn<QString>("alt");   // altitude sent
    QTest::addColumn<QString>("numSV"); // satellites sent

    // After fixChunk(): last good latitude 3112.345670, altitude 12.5, 09 satellites.
    const QByteArray rmc = tst::nmeaLine(kNextRmc), gga = tst::nmeaLine(kNextGga);
    // The same GGA as an estimated fix: quality 6 in place of 1.
    const QByteArray ggaSix = lineWith(kNextGga, ",1,07,", ",6,07,");
    QTest::newRow("both whole") << rmc + gga << "A" << "1" << "4000.000000" << "99.5" << "07";
    QTest::newRow("checksums in lower case") << lowerCaseSum(rmc) + lowerCaseSum(gga) << "A" << "1" << "4000.000000"
                                             << "99.5" << "07";
    // The "GNRMC" text and a matching checksum are still there, so the "$" alone makes the
    // difference. In all the void rows the GGA's 99.5 and 07 are left out as well, even when it is
    // whole: without a usable RMC its altitude and satellites do not count.
    QTest::newRow("RMC without its $") << rmc.mid(1) + gga << "V" << "0" << "3112.345670" << "12.5" << "";
    QTest::newRow("RMC with a space after its $") << "$ " + rmc.mid(1) + gga << "V" << "0" << "3112.345670" << "12.5"
                                                  << "";
    QTest::newRow("RMC cut before its star") << rmc.left(rmc.indexOf('*')) << "V" << "0" << "3112.345670" << "12.5"
                                             << "";
    QTest::newRow("RMC cut after one checksum digit") << rmc.left(rmc.indexOf('*') + 2) << "V" << "0" << "3112.345670"
                                                      << "12.5" << "";
    // The cut leaves ",1." as the speed and then adds a line end. A line end alone must not make a
    // line count as whole.
    QTest::newRow("RMC cut in its speed, line end kept")
        << rmc.left(rmc.indexOf(",1.25,") + 3) + "\r\n" << "V" << "0" << "3112.345670" << "12.5" << "";
    QTest::newRow("RMC checksum one off") << wrongSum(rmc) + gga << "V" << "0" << "3112.345670" << "12.5" << "";
    // "G" is not a hexadecimal digit, so the two characters after the "*" cannot be read as a sum
    // at all.
    QTest::newRow("RMC checksum not hexadecimal") << rmc.left(rmc.indexOf('*') + 1) + "G1\r\n" + gga << "V" << "0"
                                                  << "3112.345670" << "12.5" << "";
    // The length is passed because the literal holds a zero byte, where the constructor would
    // otherwise stop. Analyser::run() reads up to that byte, so the text ends inside the latitude
    // and the GGA behind it is lost too.
    QTest::newRow("zero byte in the RMC latitude") << lineWith(kNextRmc, "4000.0", QByteArray("40\0000.0", 7)) + gga
                                                   << "V" << "0" << "3112.345670" << "12.5" << "";
    // The literal is in two parts because a hexadecimal escape takes every hexadecimal digit that
    // follows; written as one, the "0" after B0 would become part of it.
    QTest::newRow("byte 0xB0 in the RMC latitude, checksum over it")
        << lineWith(kNextRmc, "4000.0", "40\xB0" "0.0") + gga << "V" << "0" << "3112.345670" << "12.5" << "";
    // The checksum is right here as well: a whole sentence also needs printable characters only.
    QTest::newRow("DEL in the RMC speed") << lineWith(kNextRmc, "1.25", "1.\x7f") + gga << "V" << "0" << "3112.345670"
                                          << "12.5" << "";
    QTest::newRow("line break in the RMC hemisphere") << lineWith(kNextRmc, ",N,", ",\n,") + gga << "V" << "0"
                                                      << "3112.345670" << "12.5" << "";
    QTest::newRow("a second $ in the RMC latitude, checksum over it")
        << lineWith(kNextRmc, "4000.0", "$400.0") + gga << "V" << "0" << "3112.345670" << "12.5" << "";
    QTest::newRow("a cut RMC before a whole one: the first counts") << rmc.mid(1) + rmc + gga << "V" << "0"
                                                                    << "3112.345670" << "12.5" << "";
    // A short whole RMC: its last field ends at its "*", whatever follows.
    const QByteArray shortRmc = kNextRmc.left(kNextRmc.indexOf(",87.5"));
    // The RMC stops after its speed and has no course field. The bytes after the checksum are
    // outside ASCII and would spoil the sentence if they were read as part of it.
    QTest::newRow("fields end at the star") << tst::nmeaLine(shortRmc).trimmed() + ",\xB0\xB0,\r\n" + gga << "A"
                                            << "1" << "4000.000000" << "99.5" << "07";
    // A GGA that is not whole reads as no GGA: its values are the whole text, too long, so the last good ones.
    QTest::newRow("GGA checksum one off") << rmc + wrongSum(gga) << "A" << "1" << "4000.000000" << "12.5" << "09";
    QTest::newRow("GGA without its $") << rmc + gga.mid(1) << "A" << "1" << "4000.000000" << "12.5" << "09";
    QTest::newRow("tab in the GGA altitude") << rmc + lineWith(kNextGga, "99.5", "9\t9") << "A" << "1" << "4000.000000"
                                             << "12.5" << "09";
    // A quality of 6 counts only from a whole GGA. With the sum off, the valid RMC alone decides
    // and gives quality 1.
    QTest::newRow("estimated fix in a broken GGA is no estimate") << rmc + wrongSum(ggaSix) << "A" << "1"
                                                                  << "4000.000000" << "12.5" << "09";
    // In qualityModeStatus a void RMC still lets the estimate through, but that one arrived whole.
    // Here the RMC is broken, and the whole GGA cannot supply an estimate by itself.
    QTest::newRow("estimated fix needs a whole RMC") << wrongSum(rmc) + ggaSix << "V" << "0" << "3112.345670" << "12.5"
                                                     << "";
    QTest::newRow("estimated fix with a whole RMC") << rmc + ggaSix << "A" << "6" << "4000.000000" << "99.5" << "07";
}

void TstNmea::wholeSentencesOnly()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, status);
    QFETCH(QString, quality);
    QFETCH(QString, lat);
    QFETCH(QString, alt);
    QFETCH(QString, numSV);

    // After a good fix a refused line shows as the old latitude 3112.345670 and an accepted one as
    // 4000.000000, so the outcome is visible in the values as well as in the status.
    Analyser a = afterGoodFix();
    const AnalysisResult s = a.run(chunk);
    QVERIFY2(tst::fieldOf(s.rmc, 2) == status, qPrintable(s.rmc));
    QVERIFY2(tst::fieldOf(s.gga, 6) == quality, qPrintable(s.gga));
    QVERIFY2(tst::fieldOf(s.rmc, 3) == lat && tst::fieldOf(s.gga, 2) == lat, qPrintable(s.rmc + " / " + s.gga));
    QVERIFY2(tst::fieldOf(s.gga, 9) == alt, qPrintable(s.gga));
    QVERIFY2(tst::fieldOf(s.gga, 7) == numSV, qPrintable(s.gga));
    // The speed follows the status: the receiver's 1.25 for a valid fix, 0.0 for a void one, never
    // the last good speed.
    QCOMPARE(tst::fieldOf(s.rmc, 7), QString(status == "A" ? "1.25" : "0.0"));
    QVERIFY2(tst::sentenceFault(s.gga).isEmpty(), qPrintable(tst::sentenceFault(s.gga)));
    QVERIFY2(tst::sentenceFault(s.rmc).isEmpty(), qPrintable(tst::sentenceFault(s.rmc)));
}

// Values that no field can carry (a delimiter, a byte outside printable
// ASCII) never reach the phone nor stay as last good values: the sentences
// keep their fields, then and in the void fix after.
void TstNmea::noValueCarriesADelimiter_data()
{
    QTest::addColumn<bool>("afterFix");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("lat"); // latitude sent
    QTest::addColumn<QString>("alt"); // altitude sent

    const QByteArray secondDollar = "$GNRMC,3.7,A,$01.8,.9*1A";
    // Without a GNGGA its fields read from the chunk's second character on.
    const QByteArray bareRmc = "$GNRMC*55\x84";
    // This line is not accepted as whole, so the first analysis is void and takes the defaults.
    // The bare RMC below is whole, with a matching sum of 55, and its absent status is not V; it
    // counts as valid, no defaults are set, and the position goes out empty.
    QTest::newRow("second $ in a checked RMC, first chunk") << false << secondDollar << "0031.220000" << "0.00";
    QTest::newRow("second $ in a checked RMC, after a fix") << true << secondDollar << "3112.345670" << "12.5";
    // Its latitude field is missing: "0" is no latitude, the last good one (none at first) goes out.
    QTest::newRow("bare RMC and a byte outside ASCII, first chunk") << false << bareRmc << "" << "";
    QTest::newRow("bare RMC and a byte outside ASCII, after a fix") << true << bareRmc << "3112.345670" << "12.5";
    // The whole RMC gives the new latitude, but there is no GGA, and the extra "*" lies in the
    // text its fields are then read from. The altitude stays at the last good 12.5.
    QTest::newRow("a * in the text GGA fields come from")
        << true << tst::nmeaLine(kNextRmc) + "*" << "4000.000000" << "12.5";
}

void TstNmea::noValueCarriesADelimiter()
{
    QFETCH(bool, afterFix);
    QFETCH(QByteArray, chunk);
    QFETCH(QString, lat);
    QFETCH(QString, alt);

    Analyser a = afterFix ? afterGoodFix() : Analyser();
    const AnalysisResult s = a.run(chunk);
    QVERIFY2(tst::fieldOf(s.rmc, 3) == lat && tst::fieldOf(s.gga, 2) == lat, qPrintable(s.rmc + " / " + s.gga));
    QVERIFY2(tst::fieldOf(s.gga, 9) == alt, qPrintable(s.gga));
    // An empty run is a void fix, which repeats the stored values. A bad value that was kept out
    // of the first result but got into the state would come out here.
    const AnalysisResult next = a.run();
    for (const AnalysisResult* r : {&s, &next}) {
        for (const QString* sentence : {&r->gga, &r->rmc})
            QVERIFY2(tst::sentenceFault(*sentence).isEmpty(), qPrintable(tst::sentenceFault(*sentence)));
        // 14 commas make the 15 fields of a GGA with its name, and 12 make the 13 of an RMC. A
        // value with a comma in it would raise the count and shift every field after it.
        QVERIFY2(r->gga.count(',') == 14 && r->gga.count('$') == 1 && r->gga.count('*') == 1, qPrintable(r->gga));
        QVERIFY2(r->rmc.count(',') == 12 && r->rmc.count('$') == 1 && r->rmc.count('*') == 1, qPrintable(r->rmc));
        // The stored values are checked directly too, because a sentence shows only some of them
        // at a time. The pattern matches anything outside printable ASCII and the three characters
        // that structure a sentence.
        for (const QString* last : {&r->state.lastLat, &r->state.lastLon, &r->state.lastAlt, &r->state.lastNs,
                                    &r->state.lastEw, &r->state.lastCog, &r->state.lastSpeed})
            QVERIFY2(!last->contains(QRegularExpression("[^\\x20-\\x7e]|[,*$]")), qPrintable(*last));
    }
    QCOMPARE(tst::fieldOf(next.gga, 6), QString("0"));
    QCOMPARE(tst::fieldOf(next.rmc, 12), QString("N"));
}

void TstNmea::validFixWithoutPositionGoesOutVoid_data()
{
    QTest::addColumn<bool>("goodFixFirst");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("lastLat"); // last good latitude afterwards

    const QByteArray gga = tst::nmeaLine(kNextGga);
    // Far over the length limit, but in a line with a correct checksum, so only the field itself
    // can be refused.
    const QByteArray longLat = QByteArray(500, '4');
    // A missing position field reads as "0", which is no position: the last
    // good value (none at first) goes out, marked void.
    QTest::newRow("empty latitude, first fix") << false << lineWith(kNextRmc, "4000.00000", "") + gga << "V" << "0"
                                               << "N" << "" << "12128.765430" << "";
    // Latitude and longitude are judged separately. The good latitude is sent and becomes the last
    // good one, although the absent longitude makes the whole fix void.
    QTest::newRow("empty longitude, first fix") << false << lineWith(kNextRmc, "12128.76543", "") + gga << "V" << "0"
                                                << "N" << "4000.000000" << "" << "4000.000000";
    QTest::newRow("500-character latitude, first fix") << false << lineWith(kNextRmc, "4000.00000", longLat) + gga
                                                       << "V" << "0" << "N" << "" << "12128.765430" << "";
    // The estimate keeps its quality 6 and mode E; only the status turns to V for want of a
    // position.
    QTest::newRow("empty latitude, estimated fix") << false
                                                   << lineWith(kNextRmc, "4000.00000", "") +
                                                          lineWith(kNextGga, ",1,07,", ",6,07,")
                                                   << "V" << "6" << "E" << "" << "12128.765430" << "";
    QTest::newRow("empty latitude after a good fix") << true << lineWith(kNextRmc, "4000.00000", "") + gga << "V"
                                                     << "0" << "N" << "3112.345670" << "12128.765430"
                                                     << "3112.345670";
    // The last good position is not this fix's: it goes out void.
    QTest::newRow("500-character latitude after a good fix: the last good one")
        << true << lineWith(kNextRmc, "4000.00000", longLat) + gga << "V" << "0" << "N" << "3112.345670"
        << "12128.765430" << "3112.345670";
    // "0" is short enough for the length rule, so it takes the check of the format to refuse it.
    QTest::newRow("latitude 0 is not in its format") << false << lineWith(kNextRmc, "4000.00000", "0") + gga << "V"
                                                     << "0" << "N" << "" << "12128.765430" << "";
}

void TstNmea::validFixWithoutPositionGoesOutVoid()
{
    QFETCH(bool, goodFixFirst);
    QFETCH(QByteArray, chunk);
    QFETCH(QString, status);
    QFETCH(QString, quality);
    QFETCH(QString, mode);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, lastLat);

    Analyser a;
    a.input.speed = oneSample(64 * 36);
    if (goodFixFirst)
        a.run(fixChunk());
    const AnalysisResult s = a.run(chunk);
    QVERIFY2(tst::fieldOf(s.rmc, 2) == status && tst::fieldOf(s.rmc, 12) == mode, qPrintable(s.rmc));
    QVERIFY2(tst::fieldOf(s.gga, 6) == quality, qPrintable(s.gga));
    QCOMPARE(tst::fieldOf(s.rmc, 3), lat);
    QCOMPARE(tst::fieldOf(s.rmc, 5), lon);
    // Only the marking changes: speed, satellites and the last good values stay as computed.
    QCOMPARE(tst::fieldOf(s.rmc, 7), QString("1.25"));
    // The satellite count is still the GGA's 07, unlike in a fix that is void from the start,
    // where it is empty. This separates a fix that lacks only its position from one without a
    // usable RMC.
    QCOMPARE(s.numSV, QString("07"));
    QCOMPARE(s.state.lastLat, lastLat);
}

void TstNmea::silentServiceIsNoFix_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("arrivalMs"); // -1: none has arrived
    QTest::addColumn<bool>("ggaEstimated");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("quality");

    QTest::newRow("arrived just now") << qint64(50000) << qint64(50000) << false << "A" << "1";
    QTest::newRow("arrived 3000 ms ago") << qint64(53000) << qint64(50000) << false << "A" << "1";
    // The limit is inclusive: an age of 3000 ms is still a fix, 3001 ms is not.
    QTest::newRow("arrived 3001 ms ago") << qint64(53001) << qint64(50000) << false << "V" << "0";
    QTest::newRow("arrived an hour ago") << qint64(3650000) << qint64(50000) << false << "V" << "0";
    QTest::newRow("none has arrived") << qint64(50000) << qint64(-1) << false << "V" << "0";
    // The age is -1000 ms here. An arrival that seems to lie in the future counts as fresh, so a
    // clock that steps back does not void the fix.
    QTest::newRow("clock reads before the arrival") << qint64(49000) << qint64(50000) << false << "A" << "1";
    QTest::newRow("silent with an estimated fix: no RMC, no estimate") << qint64(53001) << qint64(50000) << true << "V"
                                                                        << "0";
    QTest::newRow("far ends of the clock") << std::numeric_limits<qint64>::max()
                                           << std::numeric_limits<qint64>::min() << false << "V" << "0";
}

void TstNmea::silentServiceIsNoFix()
{
    QFETCH(qint64, nowMs);
    QFETCH(qint64, arrivalMs);
    QFETCH(bool, ggaEstimated);
    QFETCH(QString, status);
    QFETCH(QString, quality);

    // The good fix runs before the clock is set, so it is not touched by the row's times. The
    // row's analysis then gets whole, valid sentences, and only their age can make it void.
    Analyser a = afterGoodFix();
    a.input.nowMs = nowMs;
    a.input.lastRmcMs = arrivalMs < 0 ? std::nullopt : std::optional<qint64>(arrivalMs);
    const QByteArray gga = ggaEstimated ? lineWith(kNextGga, ",1,07,", ",6,07,") : tst::nmeaLine(kNextGga);
    const AnalysisResult s = a.run(tst::nmeaLine(kNextRmc) + gga);
    QVERIFY2(tst::fieldOf(s.rmc, 2) == status, qPrintable(s.rmc));
    QVERIFY2(tst::fieldOf(s.gga, 6) == quality, qPrintable(s.gga));
    // Void exactly as without an RMC: the last good position, no speed, no satellites.
    const bool live = status == "A";
    QCOMPARE(tst::fieldOf(s.rmc, 3), QString(live ? "4000.000000" : "3112.345670"));
    QCOMPARE(tst::fieldOf(s.rmc, 7), QString(live ? "1.25" : "0.0"));
    QCOMPARE(s.numSV, QString(live ? "07" : ""));
}

void TstNmea::silenceEndsWithTheNextChunk()
{
    Analyser a;
    a.input.speed = oneSample(64 * 36);
    a.input.lastRmcMs = 1000;
    a.input.nowMs = 1000;
    QCOMPARE(tst::fieldOf(a.run(fixChunk()).rmc, 2), QString("A"));
    // The same chunk analysed once a second: void once more than 3 s have passed.
    QStringList statuses;
    // The arrival stays at 1000, so the ages are 1000, 2000, 3000, 4000 and 5000 ms. The first
    // three are within the limit and the last two are over it, which gives "AAAVV".
    for (qint64 now = 2000; now <= 6000; now += 1000) {
        a.input.nowMs = now;
        statuses << tst::fieldOf(a.run(fixChunk()).rmc, 2);
    }
    QCOMPARE(statuses.join(""), QString("AAAVV"));
    // `nowMs` is still 6000 from the last pass, so the new arrival has an age of 0 and the fix is
    // valid again at once.
    a.input.lastRmcMs = 6000;
    QCOMPARE(tst::fieldOf(a.run(tst::nmeaLine(kNextRmc)).rmc, 2), QString("A"));
}

void TstNmea::heldCourse_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("savedCourse"); // m_cog before the first analysis
    QTest::addColumn<QString>("firstCourse"); // course of the first chunk, "-" for none
    QTest::addColumn<QString>("expected");    // course sent for a second chunk with 200.0

    // The first chunk's 87.5 becomes 87.500 with the added "00". The second chunk's 200.0 is then
    // ignored, because the raw speed is 0.
    QTest::newRow("standing holds the last course") << 0 << "" << "87.5" << "87.500";
    QTest::newRow("moving takes the receiver's") << 64 * 5 << "" << "87.5" << "200.000";
    // 0.00 becomes 0.0000, the same text as the default course. That value is not held, so even a
    // standing car takes the receiver's 200.0.
    QTest::newRow("standing with last course 0.0000 takes the receiver's") << 0 << "" << "0.00" << "200.000";
    QTest::newRow("standing holds a saved course") << 0 << "45.0000" << "-" << "45.0000";
}

void TstNmea::heldCourse()
{
    QFETCH(int, raw);
    QFETCH(QString, savedCourse);
    QFETCH(QString, firstCourse);
    QFETCH(QString, expected);

    Analyser a;
    // The course is put into the state before any analysis has run, as a value kept from earlier
    // would be. In the last row no first chunk follows, so the held course can come only from
    // here.
    a.state.cog = savedCourse;
    if (firstCourse != "-") {
        // The first chunk is analysed at 5 km/h so that its course is taken over; at standstill a
        // saved one could be held instead.
        a.input.speed = oneSample(64 * 5);
        a.run(fixChunk({{8, firstCourse.toLatin1()}}));
    }
    a.input.speed = oneSample(raw);
    const AnalysisResult s = a.run(fixChunk({{8, "200.0"}}));
    QVERIFY2(tst::fieldOf(s.rmc, 8) == expected, qPrintable(s.rmc));
}

void TstNmea::gearAndTimeFields()
{
    Analyser a;
    a.input.gear = "D";
    a.input.nmeaTime = nmea_time_text(23, 59, 59, 5);
    a.input.nmeaDate = nmea_date_text(2005, 12, 31);
    a.input.pascdTime = pascd_time_text(86399, 5);
    const AnalysisResult s = a.run();
    // Milliseconds go out without padding: 5 ms leaves nothing after the point here and gives
    // "86399.5" in "$PASCD", where 503 ms gives "123456.50" and "45296.503" in
    // firstAnalysisWithoutFeed.
    QCOMPARE(tst::fieldOf(s.gga, 1), QString("235959."));
    QCOMPARE(tst::fieldOf(s.rmc, 9), QString("311205"));
    QVERIFY2(s.pascd.startsWith("$PASCD,86399.5,C,D,0,10,0.00,"), qPrintable(s.pascd));
}

void TstNmea::captures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("u-blox ZED-F9P") << "ublox-zed-f9p-nmea.log";
    QTest::newRow("u-blox 8, binary garbage before the first RMC") << "ublox-8.log";
    QTest::newRow("CH-4711, talker changes") << "ch-4711.log";
    QTest::newRow("BU-353, void fixes and no GNGGA") << "bu353-glonass.log";
    QTest::newRow("GR-8013W, LF only") << "gr8013-w.log";
}

// Every chunk's RMC (and GGA, when the chunk holds the whole line) reaches
// the sentences as the receiver wrote it, or as the last good value where
// the receiver's value breaks a length rule; an RMC that did not arrive
// whole is a void fix; every sentence is valid NMEA.
void TstNmea::captures()
{
    QFETCH(QString, file);
    const QVector<QByteArray> chunks = tst::captureChunks(tst::readCapture(file));
    QVERIFY2(!chunks.isEmpty(), qPrintable(file));

    // One Analyser runs through the whole capture, so each chunk meets the last good values of
    // those before it. At 20 km/h, set below, the receiver's course is used and not a held one.
    Analyser a;
    a.input.speed = oneSample(64 * 20);
    // These hold what the sentences are expected to carry. They are built from the receiver's
    // lines alone and live outside the loop, because a value that is refused leaves the earlier
    // one in force.
    QString lat, ns, lon, ew, cog, speed, numSV, hdop, alt;
    bool first = true;
    int valid = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        const QString chunk = QString::fromLatin1(chunks.at(i));
        const QString rmcLine = chunk.mid(chunk.indexOf("$GNRMC")).section('\n', 0, 0);
        // The chunk number modulo 60 keeps the seconds between 0 and 59 however long the capture
        // is.
        a.input.nmeaTime = nmea_time_text(0, 0, i % 60, 500);
        a.input.nmeaDate = nmea_date_text(2024, 1, 1);
        a.input.pascdTime = pascd_time_text(i % 60, 500);
        const AnalysisResult s = a.run(chunks.at(i));
        const QString where = QStringLiteral("%1 chunk %2: ").arg(file).arg(i + 1);

        for (const QString* sentence : {&s.gga, &s.rmc, &s.pascd}) {
            const QString fault = tst::sentenceFault(*sentence);
            QVERIFY2(fault.isEmpty(), qPrintable(where + fault));
        }
        // A line cut at the end of the capture did not arrive whole: no fix.
        const bool whole = tst::sentenceFault(rmcLine.trimmed()).isEmpty();
        // Any status but V counts as valid, the same rule that qualityModeStatus checks with "X".
        const bool isValid = whole && tst::fieldOf(rmcLine, 2) != "V";
        // The defaults come in only when the very first analysis is void. If the first fix is
        // valid, a refused field has no earlier value and the expectation stays empty.
        if (first && !isValid) {
            lat = "0031.220000", ns = "N", lon = "00121.480000", ew = "E", cog = "0.0000", alt = "0.00";
        }
        if (isValid) {
            ++valid;
            // Takes `v` over only if it is within the limit and has no control character;
            // otherwise `last` keeps the earlier value. This repeats the length rules on the
            // expected side, independently of analyse_fix().
            auto take = [](const QString& v, int longest, QString& last) {
                if (v.size() <= longest && !v.contains(QRegularExpression("[\\x00-\\x1f]")))
                    last = v;
            };
            // The added "0" is part of the checked length: up to 10 received characters fit the
            // limit of 11.
            take(tst::fieldOf(rmcLine, 3) + "0", 11, lat);
            take(tst::fieldOf(rmcLine, 4), 1, ns);
            take(tst::fieldOf(rmcLine, 5) + "0", 12, lon);
            take(tst::fieldOf(rmcLine, 6), 1, ew);
            const QString course = tst::fieldOf(rmcLine, 8) + "00";
            // "00" means that the receiver sent no course. The last one then stays expected, and
            // in the first chunk, where there is none, an empty field.
            if (course != "00")
                take(course, 8, cog);
            else if (first)
                cog = "";
            take(tst::fieldOf(rmcLine, 7), 7, speed);
        } else {
            // A void fix sends 0.0, but the next valid one starts from the receiver's value again.
            speed = "0.0";
        }
        QVERIFY2(tst::fieldOf(s.rmc, 7) == speed, qPrintable(where + rmcLine + " / " + s.rmc));
        QCOMPARE(tst::fieldOf(s.rmc, 2), QString(isValid ? "A" : "V"));
        QCOMPARE(tst::fieldOf(s.rmc, 3), lat);
        QCOMPARE(tst::fieldOf(s.rmc, 4), ns);
        QCOMPARE(tst::fieldOf(s.rmc, 5), lon);
        QCOMPARE(tst::fieldOf(s.rmc, 6), ew);
        QCOMPARE(tst::fieldOf(s.rmc, 8), cog);
        QCOMPARE(tst::fieldOf(s.gga, 2), lat);
        QCOMPARE(tst::fieldOf(s.gga, 4), lon);

        // The chunk's own GGA, when the whole line came with it.
        const int ggaAt = chunk.indexOf("GNGGA");
        // The end of the line is looked for from the GGA on. If there is none, the line was cut by
        // the chunk's end and its values are not compared.
        const int ggaEnd = chunk.indexOf('\n', ggaAt);
        // A void chunk that holds a GGA, or one whose GGA is cut, goes into neither branch: only
        // its position and the form of its sentence are checked.
        if (isValid && ggaAt >= 0 && ggaEnd > 0) {
            const QString ggaLine = chunk.mid(ggaAt, ggaEnd - ggaAt).trimmed();
            numSV = tst::fieldOf(ggaLine, 7);
            // The last character is dropped as the analysis does, so 0.60 is expected as 0.6.
            hdop = tst::fieldOf(ggaLine, 8).chopped(1);
            alt = tst::fieldOf(ggaLine, 9);
            QVERIFY2(tst::fieldOf(s.gga, 7) == numSV, qPrintable(where + s.gga));
            QVERIFY2(tst::fieldOf(s.gga, 8) == hdop, qPrintable(where + s.gga));
            QVERIFY2(tst::fieldOf(s.gga, 9) == alt, qPrintable(where + s.gga));
        } else if (ggaAt < 0) {
            // Without a GNGGA the whole text is too long for every GGA value.
            QVERIFY2(tst::fieldOf(s.gga, 9) == alt, qPrintable(where + s.gga));
            QVERIFY2(tst::fieldOf(s.gga, 8) == hdop, qPrintable(where + s.gga));
        }
        first = false;
    }
    // A capture in which no fix was recognised would pass all the comparisons as void, so at least
    // one valid fix is required.
    QVERIFY2(valid > 0, qPrintable(file));
}

// "GPRMC" and "GPGGA" of a receiver without the combined talker are not
// its sentences: every chunk of such a capture is a void fix at the defaults.
void TstNmea::captureWithoutCombinedReceiver()
{
    const QByteArray capture = tst::readCapture("garmin-10x.log");
    // An empty capture would skip the loop below and pass without testing anything. The next check
    // makes sure that RMC lines are present, so the void fixes come from their talker and not from
    // a lack of sentences.
    QVERIFY(!capture.isEmpty());
    QVERIFY(capture.contains("$GPRMC,"));
    Analyser a;
    // The capture is cut every kReceiveLimit bytes wherever that falls in a line; mid() returns a
    // shorter piece at the end. No chunk may produce a fix, so the defaults of the first analysis
    // are expected every time.
    for (int at = 0; at < capture.size(); at += tst::kReceiveLimit) {
        const AnalysisResult s = a.run(capture.mid(at, tst::kReceiveLimit));
        QVERIFY2(s.rmc.contains(",V,0031.220000,N,00121.480000,E,0.0,0.0000,"), qPrintable(s.rmc));
        QCOMPARE(tst::fieldOf(s.gga, 6), QString("0"));
    }
}

// A whole but short RMC has no longitude: that field is empty, not the
// sentence's own text, whose commas would shift every later field of the
// sentences to the phone (found by the fuzzer, through the last good values).
void TstNmea::shortWholeSentenceKeepsItsFieldsApart()
{
    Analyser a;
    // Both lines carry a correct checksum and count as whole though most fields are absent. They
    // run on one Analyser, so whatever the first leaves in the state is used by the second.
    for (const QByteArray& chunk : {tst::nmeaLine("$GNRMC,0019A"), tst::nmeaLine("$GNRMC,0019A,4,A004.13873")}) {
        const AnalysisResult s = a.run(chunk);
        // The text before the "*" must split into 13 parts for the RMC and 15 for the GGA, the
        // name included.
        QCOMPARE(s.rmc.left(s.rmc.lastIndexOf('*')).split(',').size(), 13);
        QCOMPARE(s.gga.left(s.gga.lastIndexOf('*')).split(',').size(), 15);
        QVERIFY2(!s.state.lastLon.contains(','), qPrintable(s.state.lastLon));
        QVERIFY2(!s.state.lastLat.contains(','), qPrintable(s.state.lastLat));
    }
}

// The main function is made without a GUI application, so the test needs no display. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TstNmea)
#include "tst_nmea.moc"
