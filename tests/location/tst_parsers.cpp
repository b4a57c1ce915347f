// The field walker, the character checks and the position and motion-sensor
// parsers with their getters.
#include <QtTest>

#include "sim_core.h"
#include "location/nmea/checks.h"
#include "location/nmea/field_walker.h"

// The walker and the text checks are tested as plain calls without a core. The other tests start a
// core of their own, and the parser tests among them work in three steps: feed a chunk, call the
// set_ method that parses it into the core's fields, then read the getters. Without the middle
// call the getters would not reflect the new chunk.
class TstFields : public QObject
{
    Q_OBJECT

private slots:
    void walker_data();
    void walker();
    void textChecks_data();
    void textChecks();
    void positionParser_data();
    void positionParser();
    void motionParser_data();
    void motionParser();
    void satellitesInView_data();
    void satellitesInView();
    void setterValueReturnedUnchanged();
    void analysisGetters();
};

// Field k is the text between separator k and the next one, so field 0 would be the key itself.
// limit is the greatest number of separators that the walker takes note of.
void TstFields::walker_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("field");

    // The xx before the $ is skipped. The commas after GNRMC, 1 and A are the first three, so
    // field 3 is the 3 between the third and the fourth.
    QTest::newRow("field between its commas") << "xx$GNRMC,1,A,3,N*00" << 11 << 3 << "3";
    QTest::newRow("last field runs to the next comma only") << "$GNRMC,1,,3" << 11 << 2 << "";
    // Counting stops at the next $, so field 2 has no closing comma and runs to the end of the
    // whole text, taking the following sentence with it.
    QTest::newRow("commas after the next $ are not counted") << "$GNRMC,1,2$GNGGA,x,y" << 11 << 2 << "2$GNGGA,x,y";
    QTest::newRow("field without its closing comma runs to the end") << "$GNRMC,1,2,0.\r\n" << 11 << 3 << "0.\r\n";
    // A missing field is not returned as empty text. Callers have to reject it by its content, for
    // example with a number check that fails on the letters.
    QTest::newRow("missing field is the text from its second character") << "$GNRMC,1" << 11 << 5 << "GNRMC,1";
    // With a limit of 2 only the commas before 1 and 2 are noted. Field 2 therefore has a start
    // but no known end, and the rest of the text comes back as "2,3,4".
    QTest::newRow("limit of separators cuts the walk") << "$GNRMC,1,2,3,4" << 2 << 2 << "2,3,4";
    QTest::newRow("key not found: text from its second character") << "$GPGSV,1,2" << 11 << 1 << "GPGSV,1,2";
    QTest::newRow("empty text") << "" << 11 << 1 << "";
}

void TstFields::walker()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(int, k);
    QFETCH(QString, field);
    const FieldWalker walker(text, "GNRMC", QLatin1Char(','), QLatin1Char('$'), limit);
    QCOMPARE(walker.field(k), field);
}

void TstFields::textChecks_data()
{
    QTest::addColumn<char>("check"); // 'n' number text, 'c' course text
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");

    QTest::newRow("number: digits and a point") << 'n' << "3112.34567" << true;
    QTest::newRow("number: minus sign and digits") << 'n' << "-3112.345" << true;
    QTest::newRow("number: single digit") << 'n' << "7" << true;
    QTest::newRow("number: empty") << 'n' << "" << false;
    QTest::newRow("number: lone point") << 'n' << "." << false;
    QTest::newRow("number: lone minus") << 'n' << "-" << false;
    QTest::newRow("number: letter among the digits") << 'n' << "31a2.345" << false;
    // This is where the two checks part: .5 fails as a number but passes as a course further down,
    // and a leading minus passes as a number but fails as a course.
    QTest::newRow("number: leading point") << 'n' << ".5" << false;
    // A field that ran on to the end of its line carries the line break along, so it is rejected
    // here.
    QTest::newRow("number: line break") << 'n' << "12.5\r" << false;
    QTest::newRow("course: 087.5") << 'c' << "087.5" << true;
    QTest::newRow("course: .5, second character a digit") << 'c' << ".5" << true;
    QTest::newRow("course: -87.5") << 'c' << "-87.5" << false;
    QTest::newRow("course: empty") << 'c' << "" << false;
    QTest::newRow("course: lone point") << 'c' << "." << false;
    QTest::newRow("course: letter") << 'c' << "87x" << false;
}

void TstFields::textChecks()
{
    QFETCH(char, check);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    const bool result = check == 'n' ? is_number_text(text) : is_course_text(text);
    // QVERIFY2 prints the tested text on failure; a bare comparison of two bools would not show
    // it.
    QVERIFY2(result == passes, qPrintable(text));
}

void TstFields::positionParser_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("course");

    QTest::newRow("plain RMC") << tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,087.5,050324,,,A")
                               << "3112.345" << "12128.765" << "087.5";
    // The position and course in this row are well formed, so the empty time field alone is what
    // discards them.
    QTest::newRow("empty time field empties all")
        << tst::nmeaLine("$GNRMC,,A,3112.345,N,12128.765,E,1.2,087.5,050324,,,A") << "" << "" << "";
    QTest::newRow("minus signs pass in positions, not in the course")
        << tst::nmeaLine("$GNRMC,120000.00,A,-3112.345,S,-12128.765,W,1.2,-87.5,050324,,,A") << "-3112.345"
        << "-12128.765" << "";
    // Each field is judged separately: 31x2.345 and the lone point come out empty, yet the course
    // .5 of the same sentence is kept.
    QTest::newRow("letter and lone point fail, .5 passes")
        << tst::nmeaLine("$GNRMC,120000.00,A,31x2.345,N,.,E,1.2,.5,050324,,,A") << "" << "" << ".5";
    QTest::newRow("RMC without \"$\" at the start of the chunk")
        << QByteArray("GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,10.0,050324,,,A*00\r\n") << "3112.345"
        << "12128.765" << "10.0";
    QTest::newRow("no RMC") << QByteArray("$GPGSV,3,1,12,01,02,03,04*00\r\n") << "" << "" << "";
}

void TstFields::positionParser()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, course);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // A first RMC so that a chunk without one shows it leaves m_gps_data alone.
    tst::feed(core, tst::nmeaLine("$GNRMC,,A,1,N,2,E,0,3,050324,,,A"));
    tst::feed(core, chunk);
    // One call parses latitude, longitude and course together; the getters below read what it
    // stored.
    core->set_gps_long_lat();
    QCOMPARE(core->get_lib_gps_lat(), lat);
    QCOMPARE(core->get_lib_gps_long(), lon);
    QCOMPARE(core->get_lib_gps_direction(), course);
}

void TstFields::motionParser_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QStringList>("gyro");
    QTest::addColumn<QStringList>("acc");

    // Each value is seven characters wide, sign or leading zero included, and the row with the
    // short x depends on that width.
    const QByteArray gyro = "{\"gyro_x\":-1.2345,\"gyro_y\":12.3456,\"gyro_z\":-0.0012}";
    const QByteArray acc = "{\"acc_x\":09.8100,\"acc_y\":-0.0100,\"acc_z\":00.2000}";
    QTest::newRow("both records") << gyro + acc << QStringList{"-1.2345", "12.3456", "-0.0012"}
                                  << QStringList{"09.8100", "-0.0100", "00.2000"};
    // -1.234 has only six characters, so the x value takes in the comma behind it, and "-1.234,"
    // fails the number check. y and z are found on their own and stay good.
    QTest::newRow("short x picks up what follows and fails")
        << QByteArray("{\"gyro_x\":-1.234,\"gyro_y\":12.3456,\"gyro_z\":-0.0012}") + acc
        << QStringList{"", "12.3456", "-0.0012"} << QStringList{"09.8100", "-0.0100", "00.2000"};
    // The chunk still has a good gyro record, so only the three accelerometer values become empty.
    QTest::newRow("chunk without acc_x empties the accelerometer")
        << gyro << QStringList{"-1.2345", "12.3456", "-0.0012"} << QStringList{"", "", ""};
    // The doubled colon spoils the whole record: y and z come out empty too, although their own
    // texts are well formed.
    QTest::newRow("colon right after the first colon empties all")
        << QByteArray("{\"gyro_x\"::-1.2345,:12.3456,:-0.0012}") << QStringList{"", "", ""} << QStringList{"", "", ""};
    // The search for y and z must not go past the next {, so the values in the second pair of
    // braces are not picked up for the record that began with x.
    QTest::newRow("record ends at the next {")
        << QByteArray("{\"gyro_x\":-1.2345}{\"gyro_y\":12.3456,\"gyro_z\":-0.0012}")
        << QStringList{"-1.2345", "", ""}
        << QStringList{"", "", ""};
}

void TstFields::motionParser()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QStringList, gyro);
    QFETCH(QStringList, acc);

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    tst::feed(core, chunk);
    // Both parsers work on the same chunk, each looking for its own record, so one may succeed
    // while the other empties its values.
    core->set_gps_gero();
    core->set_gps_acc();
    const QStringList gotGyro{core->get_lib_gps_gyro_x(), core->get_lib_gps_gyro_y(), core->get_lib_gps_gyro_z()};
    const QStringList gotAcc{core->get_lib_gps_acc_x(), core->get_lib_gps_acc_y(), core->get_lib_gps_acc_z()};
    QVERIFY2(gotGyro == gyro, qPrintable(gotGyro.join(" | ")));
    QVERIFY2(gotAcc == acc, qPrintable(gotAcc.join(" | ")));
}

void TstFields::satellitesInView_data()
{
    QTest::addColumn<QByteArray>("gsv");
    QTest::addColumn<QString>("num");
    // Unlike the position fields, the satellite count is not checked by the core, so 1x is stored
    // as it stands.
    QTest::newRow("field 3 taken unchecked") << QByteArray("$GPGSV,3,1,1x,01,40,083,46*00") << "1x";
    // An empty field 1 empties the result even though field 3 holds 12, much as an empty time
    // field does for the RMC.
    QTest::newRow("empty message count") << QByteArray("$GPGSV,,1,12,01,40,083,46*00") << "";
}

void TstFields::satellitesInView()
{
    QFETCH(QByteArray, gsv);
    QFETCH(QString, num);
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Read from the last chunk holding an RMC, like the position.
    tst::feed(core, tst::nmeaLine("$GNRMC,120000.00,A,1,N,2,E,0,3,050324,,,A") + gsv + "\r\n");
    // The old value makes the empty row meaningful: the parser has to overwrite "stale" with empty
    // text, not just leave the field as it was.
    core->set_lib_gps_num("stale");
    core->set_gps_num();
    QCOMPARE(core->get_lib_gps_num(), num);
}

void TstFields::setterValueReturnedUnchanged()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // The setter stores any text and the getter does not filter it, in contrast to the analysis
    // getters below, which return empty text for anything that is not a number.
    core->set_lib_gps_num("not a number");
    QCOMPARE(core->get_lib_gps_num(), QString("not a number"));
}

void TstFields::analysisGetters()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    tst::feed(core, tst::nmeaLine("$GNRMC,120000.00,A,3112.345,N,12128.765,E,1.2,87.5,050324,,,A") +
                    tst::nmeaLine("$GNGGA,120000.00,3112.345,N,12128.765,E,1,09,1.25,12.5,M,8.1,M,,"));
    core->get_speed(64 * 10);
    // The analysis turns the fed RMC and GGA into the values read below: the course comes from the
    // RMC, the altitude, satellites and HDOP from the GGA. 87.5 becomes 87.500 and 1.25 becomes
    // 1.2.
    core->carplay_gps_data_analysis();
    QCOMPARE(core->get_lib_gps_cog(), QString("87.500"));
    QCOMPARE(core->get_lib_gps_alt(), QString("12.5"));
    QCOMPARE(core->get_lib_gps_numSV(), QString("09"));
    QCOMPARE(core->get_lib_gps_HDOP_aa(), QString("1.2"));

    // Values that fail the number check go out empty.
    core->m_cog = ".5";
    // Writing the members directly, with no further analysis, shows that the check sits in the
    // getters themselves.
    core->m_last_alt = "x";
    core->m_numSV = "";
    core->m_HDOP = "-";
    // .5 would pass the course check, so an empty result shows that this getter applies the
    // stricter number check.
    QCOMPARE(core->get_lib_gps_cog(), QString(""));
    QCOMPARE(core->get_lib_gps_alt(), QString(""));
    QCOMPARE(core->get_lib_gps_numSV(), QString(""));
    QCOMPARE(core->get_lib_gps_HDOP_aa(), QString(""));
}

// A QCoreApplication is enough here, as nothing in these tests needs a window.
QTEST_GUILESS_MAIN(TstFields)
#include "tst_parsers.moc"
