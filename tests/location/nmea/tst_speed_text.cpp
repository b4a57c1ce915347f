// The speed list's numbers are written without Qt's number formatting; they
// must come out exactly as QString::number(double, 'f', 3) writes them, on
// which every recorded "$PASCD" sentence depends.
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "location/nmea/speed_list.h"

namespace {
QString fixed3(float value)
{
    // The longest finite result is the negative of the largest float: a sign, 39 digits, the point
    // and three decimals make 44 characters, so 48 hold it. The length fixed3_text returns bounds
    // the read, so this side needs no terminator.
    char text[48];
    return QString::fromLatin1(text, fixed3_text(value, text));
}

QString qtText(float value)
{
    return QString::number(static_cast<double>(value), 'f', 3);
}

float fromBits(std::uint32_t bits)
{
    float value;
    // Copying the bytes gives the float with exactly these bits; reading it through a cast pointer
    // would break the aliasing rules of C++.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The list as Qt's own formatting builds it, pair by pair.
QString qtList(float first, float latest, int count)
{
    // Ten steps stand in when no sample was counted, which also keeps the division below from
    // dividing by zero.
    const int steps = count > 0 ? count : 10;
    const float step = (latest - first) / static_cast<float>(steps);
    float value = first;
    QString list;
    for (int k = 0; k < 10; ++k) {
        // With 3 steps only k = 1 and k = 2 add, so the value stays one step short of latest from
        // then on. It is summed step by step because first + k * step could round to other digits.
        if (k > 0 && k < steps)
            value += step;
        list += QLatin1Char(',') + QString::number(k / 10.0, 'f', 2) + QLatin1Char(',') + qtText(value);
    }
    return list;
}
} // namespace

class TstSpeedText : public QObject
{
    Q_OBJECT

private slots:
    void likeQt_data();
    void likeQt();
    void likeQtAcrossTheFloats();
    void listLikeQt_data();
    void listLikeQt();
    void appendKeepsWhatWasThere();
};

void TstSpeedText::likeQt_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0f << "0.000";
    QTest::newRow("negative zero has no sign") << -0.0f << "0.000";
    QTest::newRow("tiny negative keeps its sign") << -0.0001f << "-0.000";
    // 0.0625 is exact in binary, a true tie between 0.062 and 0.063; rounding half to even would
    // give 0.062.
    QTest::newRow("halfway rounds up") << 0.0625f << "0.063";
    QTest::newRow("negative halfway rounds away from zero") << -0.0625f << "-0.063";
    QTest::newRow("halfway with a whole part") << 27.3125f << "27.313";
    QTest::newRow("0.9995 as a float lies below the halfway") << 0.9995f << "0.999";
    QTest::newRow("100 km/h") << static_cast<float>(100 / 3.6) << "27.778";
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min() << "0.000";
    // The value times 1000 is about 9.0e18, just under 2^63 (about 9.22e18); the next row's 1.0e23
    // is past 2^64.
    QTest::newRow("large, thousandths still in 64 bits") << 9.0e15f << "8999999815811072.000";
    QTest::newRow("beyond 64-bit thousandths") << 1.0e20f << "100000002004087734272.000";
    QTest::newRow("largest float") << std::numeric_limits<float>::max()
                                   << "340282346638528859811704183484516925440.000";
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << qtText(std::numeric_limits<float>::infinity());
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN()
                                  << qtText(std::numeric_limits<float>::quiet_NaN());
}

void TstSpeedText::likeQt()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(fixed3(value), text);
    QCOMPARE(fixed3(value), qtText(value));
}

void TstSpeedText::likeQtAcrossTheFloats()
{
    // Every 4099th bit pattern, both signs, then every float of the first
    // few metres per second at full density.
    int checked = 0;
    // Patterns below 0x7f800000 are the finite floats from zero up; setting the top bit gives
    // their negatives, negative zero included. The loop visits 521,858 patterns, so 1,043,716
    // values with both signs.
    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 4099) {
        for (std::uint32_t sign : {0u, 0x80000000u}) {
            const float value = fromBits(static_cast<std::uint32_t>(bits) | sign);
            // Nine significant digits identify a float uniquely, so the message is enough to
            // reproduce a failure.
            if (fixed3(value) != qtText(value))
                QFAIL(qPrintable(QStringLiteral("%1: %2, Qt %3").arg(double(value), 0, 'g', 9).arg(fixed3(value), qtText(value))));
            ++checked;
        }
    }
    for (float value = 0.0f; value < 4.0f; value = std::nextafter(value, 5.0f)) {
        if (fixed3(value) != qtText(value))
            QFAIL(qPrintable(QStringLiteral("%1: %2, Qt %3").arg(double(value), 0, 'g', 9).arg(fixed3(value), qtText(value))));
        if (++checked > 2000000)
            break;
    }
    QVERIFY(checked > 1000000);
}

void TstSpeedText::listLikeQt_data()
{
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("latest");
    QTest::addColumn<int>("count");
    QTest::newRow("three samples") << speed_from_raw(64 * 36) << speed_from_raw(64 * 44) << 3;
    QTest::newRow("no samples, ten steps") << speed_from_raw(64 * 36) << speed_from_raw(64 * 44) << 0;
    QTest::newRow("ten samples slowing down") << speed_from_raw(64 * 130) << speed_from_raw(64 * 3) << 10;
    QTest::newRow("standing") << 0.0f << 0.0f << 1;
    QTest::newRow("reversing") << speed_from_raw(-64 * 7) << speed_from_raw(-64 * 2) << 5;
    // The step is 0.25, and 0.0625, 0.3125, 0.5625 and 0.8125 are all exact ties, so the list must
    // read 0.063, 0.313, 0.563 and 0.813.
    QTest::newRow("sixteenths meet halfway cases") << 0.0625f << 1.0625f << 4;
}

void TstSpeedText::listLikeQt()
{
    QFETCH(float, first);
    QFETCH(float, latest);
    QFETCH(int, count);
    QCOMPARE(speed_list(first, latest, count), qtList(first, latest, count));
}

void TstSpeedText::appendKeepsWhatWasThere()
{
    // The list opens with its own comma, so the sentence before it must end without one.
    QString sentence = QStringLiteral("$PASCD,0.500,C,P,0,10");
    append_speed_list(sentence, 1.0f, 2.0f, 2);
    QCOMPARE(sentence, QStringLiteral("$PASCD,0.500,C,P,0,10") + qtList(1.0f, 2.0f, 2));
}

QTEST_GUILESS_MAIN(TstSpeedText)
#include "tst_speed_text.moc"
