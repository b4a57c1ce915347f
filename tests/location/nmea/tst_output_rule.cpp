// The rule for what may go to the phone, and the analysis keeping to it
// whatever the feed, the gear and the speed samples hold. Links only the
// NMEA library.
#include <QtTest>

#include <climits>

#include "location/nmea/analysis.h"
#include "location/nmea/checksum.h"
#include "location/nmea/output_rule.h"
#include "location/nmea/speed_list.h"
#include "nmea_text.h"

namespace {
// Bodies without '*' and checksum, which closedWith() adds. Field numbers in this test count from
// 0 at the sentence name, so here 2 is the latitude, 6 the quality, 7 the satellites, 8 the HDOP
// and 9 the altitude.
const QString kGga = "$GPGGA,120000.50,3112.345670,N,12128.765430,E,1,09,1.2,12.5,M,,M,,";
// Field 2 is the status, 3 to 6 the position, 7 the speed, 8 the course and 9 the date, so the
// same value has another number here than in kGga.
const QString kRmc = "$GPRMC,120000.50,A,3112.345670,N,12128.765430,E,1.25,87.500,050324,,,A";
// From field 6 on come ten pairs of offset and speed: pair k has its offset in field 6 + 2k and
// its speed in 7 + 2k, so the last speed is field 25.
const QString kPascd = "$PASCD,43200.500,C,D,0,10,0.00,10.000,0.10,10.000,0.20,10.000,0.30,10.000,0.40,10.000,"
                       "0.50,10.000,0.60,10.000,0.70,10.000,0.80,10.000,0.90,10.000";

// `body` with field k replaced, closed with its checksum.
QString closedWith(const QString& body, int k = -1, const QString& value = QString())
{
    // k must be an existing field. A value that itself holds a comma adds a field and shifts the
    // later ones, as "D,1*00" does.
    QStringList fields = body.split(',');
    if (k >= 0)
        fields[k] = value;
    // The checksum is taken after the change, so a row with a bad field is refused for that field
    // and not for a stale checksum.
    return nmea_sentence(fields.join(','));
}

QString fieldOf(const QString& sentence, int k)
{
    return tst::fieldOf(sentence, k);
}

AnalysisInput clockedInput()
{
    // The two clock texts name the same moment: 12:00:00.50 is 12 x 3600 + 0.5 = 43200.500 seconds
    // into the day. Tests set only the part they are about on top of this.
    AnalysisInput input;
    input.nmeaTime = "120000.50";
    input.nmeaDate = "050324";
    input.pascdTime = "43200.500";
    return input;
}

using tst::fixChunk;

// A failing QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
// goes on with its next line.
void verifyAllFit(const AnalysisResult& r)
{
    for (const QString* sentence : {&r.gga, &r.rmc, &r.pascd})
        QVERIFY2(sentence_fits(*sentence), qPrintable(*sentence + ": " + sentence_fault(*sentence)));
}
} // namespace

// Qt Test finds the tests through the private slots and runs each X() once per row of its
// X_data(). A new test has to be declared there, or it is never run.
class TstOutputRule : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void hostileFeedNumbers_data();
    void hostileFeedNumbers();
    void damagedSavedFix_data();
    void damagedSavedFix();
    void hostileGear_data();
    void hostileGear();
    void speedSamples_data();
    void speedSamples();
};

void TstOutputRule::rule_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("fits");

    QTest::newRow("GGA") << closedWith(kGga) << true;
    QTest::newRow("RMC") << closedWith(kRmc) << true;
    QTest::newRow("PASCD") << closedWith(kPascd) << true;
    QTest::newRow("void RMC with empty fields") << closedWith("$GPRMC,120000.50,V,,,,,0.0,,050324,,,N") << true;
    // The last digit is swapped for one that surely differs: a final '0' becomes '1', anything
    // else becomes '0'.
    QTest::newRow("wrong checksum") << closedWith(kGga).chopped(1) + (closedWith(kGga).endsWith('0') ? "1" : "0")
                                    << false;
    QTest::newRow("no checksum") << kGga + "*" << false;
    QTest::newRow("a line end after it") << closedWith(kGga) + "\r\n" << false;
    QTest::newRow("second *") << closedWith(kPascd, 3, "D,1*00") << false;
    QTest::newRow("second $") << closedWith(kPascd, 3, "R$GPRMC") << false;
    QTest::newRow("a line end inside") << closedWith(kPascd, 3, "R\r\n") << false;
    QTest::newRow("not ASCII") << closedWith(kPascd, 3, QString::fromUtf8("\xc3\xa9")) << false;
    // The name is replaced before the checksum is taken, so the sentence is intact and only its
    // talker is refused.
    QTest::newRow("another talker") << closedWith(QString(kGga).replace("$GPGGA", "$GNGGA")) << false;
    // The trailing comma opens a 14th, empty field.
    QTest::newRow("a field too many") << closedWith(kRmc + ",") << false;
    QTest::newRow("PASCD without its speeds") << closedWith("$PASCD,6343.500,C,D") << false;
    // Eleven characters, just as many as in "3112.345670", so a check of the length alone would
    // let it through.
    QTest::newRow("latitude of letters") << closedWith(kGga, 2, "ABCDEFGHIJ0") << false;
    // Also eleven characters, but the point stands after three digits. Degrees and minutes are
    // read by position, so a shifted point would give another place.
    QTest::newRow("latitude of 3 whole digits") << closedWith(kGga, 2, "311.2345670") << false;
    // Two digits of degrees, then minutes: 31 degrees and 61 minutes, where minutes must stay
    // below 60.
    QTest::newRow("latitude 61 minutes") << closedWith(kGga, 2, "3161.000000") << false;
    QTest::newRow("latitude 91 degrees") << closedWith(kGga, 2, "9100.000000") << false;
    QTest::newRow("latitude without decimals") << closedWith(kGga, 2, "3112") << false;
    QTest::newRow("negative longitude") << closedWith(kGga, 4, "-1131.000000") << false;
    QTest::newRow("longitude 181 degrees") << closedWith(kGga, 4, "18100.000000") << false;
    QTest::newRow("hemisphere X") << closedWith(kGga, 3, "X") << false;
    QTest::newRow("quality 2") << closedWith(kGga, 6, "2") << false;
    QTest::newRow("satellites ZZ") << closedWith(kGga, 7, "ZZ") << false;
    QTest::newRow("satellites 100") << closedWith(kGga, 7, "100") << false;
    QTest::newRow("HDOP Z.") << closedWith(kGga, 8, "Z.") << false;
    // A point with no digit after it is accepted here, so the refusal of "Z." above is due to the
    // letter.
    QTest::newRow("HDOP 0.") << closedWith(kGga, 8, "0.") << true;
    QTest::newRow("altitude -1e308") << closedWith(kGga, 9, "-1e308") << false;
    QTest::newRow("altitude NaN") << closedWith(kGga, 9, "NaN") << false;
    // The altitude may carry a minus sign; longitude, course and the PASCD speeds may not.
    QTest::newRow("negative altitude") << closedWith(kGga, 9, "-12.5") << true;
    QTest::newRow("speed with two points") << closedWith(kRmc, 7, "1.2.5") << false;
    QTest::newRow("course negative") << closedWith(kRmc, 8, "-87.5") << false;
    QTest::newRow("status X") << closedWith(kRmc, 2, "X") << false;
    QTest::newRow("date of five digits") << closedWith(kRmc, 9, "05032") << false;
    QTest::newRow("gear empty") << closedWith(kPascd, 3, "") << false;
    QTest::newRow("gear of nine") << closedWith(kPascd, 3, "DDDDDDDDD") << false;
    // Well formed with three decimals, so only the range refuses it. It is about what INT_MAX
    // gives at 64 raw units per km/h: 33554431 km/h / 3.6.
    QTest::newRow("PASCD speed of 9 320 675 m/s") << closedWith(kPascd, 7, "9320675.000") << false;
    QTest::newRow("PASCD speed negative") << closedWith(kPascd, 7, "-0.278") << false;
    QTest::newRow("PASCD speed of two decimals") << closedWith(kPascd, 7, "10.00") << false;
    // Field 8 is the second offset, which has to be 0.10 after the 0.00 in field 6.
    QTest::newRow("PASCD offset out of order") << closedWith(kPascd, 8, "0.20") << false;
}

void TstOutputRule::rule()
{
    QFETCH(QString, sentence);
    QFETCH(bool, fits);
    QVERIFY2(sentence_fits(sentence) == fits, qPrintable(sentence + ": " + sentence_fault(sentence)));
}

// Feed sentences with a valid checksum and values that are no numbers:
// nothing of them reaches the phone, and their fix is none.
void TstOutputRule::hostileFeedNumbers_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("status"); // RMC status sent

    using Fields = QMap<int, QByteArray>;
    // The first map changes RMC fields, the second GGA fields, under the numbers used above. A bad
    // position makes the fix void, "V"; a bad satellite count, HDOP, altitude, speed or course
    // leaves it "A".
    QTest::newRow("latitude of letters") << fixChunk(Fields{{3, "ABCDEFGHIJ"}}, {}) << "V";
    QTest::newRow("negative longitude") << fixChunk(Fields{{5, "-1131.00000"}}, {}) << "V";
    QTest::newRow("hemisphere X") << fixChunk(Fields{{4, "X"}}, {}) << "V";
    QTest::newRow("satellites ZZ") << fixChunk({}, Fields{{7, "ZZ"}}) << "A";
    QTest::newRow("HDOP Z.") << fixChunk({}, Fields{{8, "Z.5"}}) << "A";
    QTest::newRow("altitude -1e308") << fixChunk({}, Fields{{9, "-1e308"}}) << "A";
    QTest::newRow("speed NaN") << fixChunk(Fields{{7, "NaN"}}, {}) << "A";
    QTest::newRow("course ABC") << fixChunk(Fields{{8, "ABC"}}, {}) << "A";
}

void TstOutputRule::hostileFeedNumbers()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, status);

    // Each chunk is analysed twice: as the very first one, and after a good fix whose values could
    // stand in for the bad ones.
    for (bool afterFix : {false, true}) {
        AnalysisInput input = clockedInput();
        FixState state;
        if (afterFix) {
            input.text = QString::fromLatin1(fixChunk({}, {}));
            state = analyse_fix(input, state).state;
        }
        input.text = QString::fromLatin1(chunk);
        const AnalysisResult r = analyse_fix(input, state);
        verifyAllFit(r);
        // The status is the same in both rounds: an earlier good fix must not make a chunk with a
        // bad position count as "A".
        QCOMPARE(fieldOf(r.rmc, 2), status);
        // The last good values stay what can be sent.
        for (const QString& last : {r.state.lastLat, r.state.lastLon, r.state.lastAlt, r.state.lastSpeed,
                                    r.state.lastNumSV, r.state.lastHdop, r.state.lastCog})
            QVERIFY2(!last.contains(QRegularExpression("[A-Za-z]")), qPrintable(last));
    }
}

// Values of the last-fix file that the first analysis would send before any fix.
void TstOutputRule::damagedSavedFix_data()
{
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("cog");

    QTest::newRow("letters") << "ABCDEFGHIJK" << "ABCDEFGHIJK" << "ABCDEFGH";
    QTest::newRow("exponent and NaN") << "-1e308" << "-1e308" << "NaN";
    QTest::newRow("minus signs") << "-3112.3456" << "--1" << "-87.5";
}

void TstOutputRule::damagedSavedFix()
{
    QFETCH(QString, lat);
    QFETCH(QString, alt);
    QFETCH(QString, cog);

    // Only the saved values are filled, not the last ones of a running analysis. Latitude and
    // longitude get the same damaged text.
    FixState saved;
    saved.lat = lat;
    saved.lon = lat;
    saved.ns = "Q";
    saved.ew = "*";
    saved.alt = alt;
    saved.cog = cog;
    const AnalysisResult r = analyse_fix(clockedInput(), saved);
    verifyAllFit(r);
    // None of the damaged texts is repaired or cut to fit; each gives way to a fixed default, the
    // same for every row.
    QCOMPARE(fieldOf(r.gga, 2), QString("0031.220000"));
    QCOMPARE(fieldOf(r.gga, 4), QString("00121.480000"));
    // Two one-letter fields joined into one comparison: the saved "Q" and "*" must have become "N"
    // and "E".
    QCOMPARE(fieldOf(r.gga, 3) + fieldOf(r.gga, 5), QString("NE"));
    QCOMPARE(fieldOf(r.gga, 9), QString("0.00"));
    QCOMPARE(fieldOf(r.rmc, 8), QString("0.0000"));
}

// A gear that would break "$PASCD" goes out as no gear at all.
void TstOutputRule::hostileGear_data()
{
    QTest::addColumn<QString>("gear");
    QTest::addColumn<QString>("sent");

    QTest::newRow("D") << "D" << "D";
    QTest::newRow("empty") << "" << "P";
    QTest::newRow("comma and star") << "D,1*00" << "P";
    QTest::newRow("line end and a second sentence") << "R\r\n$GPRMC,x" << "P";
    // The length is given because a conversion up to the first NUL would leave a plain "D", which
    // is a valid gear.
    QTest::newRow("NUL inside") << QString::fromLatin1("D\0X", 3) << "P";
    QTest::newRow("star") << "*" << "P";
    // One character only, so the length cannot be what refuses it.
    QTest::newRow("not ASCII") << QString::fromUtf8("\xe6\x8c\xa1") << "P";
    QTest::newRow("too long") << QString(64, 'D') << "P";
}

void TstOutputRule::hostileGear()
{
    QFETCH(QString, gear);
    QFETCH(QString, sent);
    AnalysisInput input = clockedInput();
    input.gear = gear;
    // The pure analysis has no earlier gear to fall back on and sends "P". The core refuses such a
    // gear sooner, in get_gear_data, and keeps its last good one.
    const AnalysisResult r = analyse_fix(input, FixState());
    verifyAllFit(r);
    QCOMPARE(fieldOf(r.pascd, 3), sent);
}

// A raw sample outside the speed range is no sample; samples handed to the
// analysis out of range go out at the range's edge.
void TstOutputRule::speedSamples_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("taken");

    QTest::newRow("0") << 0 << true;
    // The raw value counts 64 to a km/h and the division truncates toward zero: -63 / 64 is 0 and
    // in range, -64 / 64 is -1 and refused.
    QTest::newRow("-63 is 0 km/h") << -63 << true;
    QTest::newRow("-64 is below 0 km/h") << -64 << false;
    // The highest sample taken: 1023 x 64 + 63 = 65535 still truncates to 1023 km/h, and one more
    // is 1024.
    QTest::newRow("1023 km/h") << 1023 * 64 + 63 << true;
    QTest::newRow("1024 km/h") << 1024 * 64 << false;
    QTest::newRow("INT_MAX") << INT_MAX << false;
    QTest::newRow("INT_MIN") << INT_MIN << false;
}

void TstOutputRule::speedSamples()
{
    QFETCH(int, raw);
    QFETCH(bool, taken);
    QCOMPARE(speed_sample(raw).has_value(), taken);

    AnalysisInput input = clockedInput();
    // speed_from_raw is used even for a sample that speed_sample refuses, so the analysis has to
    // hold the range by itself.
    const float speed = speed_from_raw(raw);
    // First speed, latest speed and count. With both speeds equal there is nothing to interpolate,
    // so field 7 shows the sample itself.
    input.speed = {speed, speed, 1};
    const AnalysisResult r = analyse_fix(input, FixState());
    verifyAllFit(r);
    const double sent = fieldOf(r.pascd, 7).toDouble();
    // The upper edge is 1023 km/h / 3.6 = 284.1667 m/s, which is 284.167 at the three decimals
    // sent.
    QVERIFY2(sent >= 0 && sent <= 284.167, qPrintable(r.pascd));
    if (taken)
        QCOMPARE(fieldOf(r.pascd, 7), QString::number(double(speed), 'f', 3));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstOutputRule)
#include "tst_output_rule.moc"
