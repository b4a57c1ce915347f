/*
 * Turns raw speed samples into metres per second and writes the ten time and speed pairs of the
 * list. append_speed_list first works out the ten values, then fills one stack buffer through
 * fixed3_text and appends it in a single step. The decimals come from integer arithmetic on the
 * float's bits, with QString::number as the way out for values that do not fit.
 */
#include "location/nmea/speed_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// The time column never changes: k / 10.0 with two decimals.
const char* const kTimes[10] = {",0.00,", ",0.10,", ",0.20,", ",0.30,", ",0.40,",
                                ",0.50,", ",0.60,", ",0.70,", ",0.80,", ",0.90,"};
constexpr int kTimeLength = 6;

// Thousandths of |value|, rounded half up, computed exactly from the float's
// bits; false when they would not fit 64 bits (|value| of 2^53 and more).
bool thousandths(float value, std::uint64_t& result)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xff);
    const std::uint32_t fraction = bits & 0x7fffff;
    // value = mantissa * 2^exponent
    const std::uint64_t mantissa = biased ? (fraction | 0x800000u) : fraction;
    const int exponent = (biased ? biased : 1) - 150;
    const std::uint64_t scaled = mantissa * 1000; // below 2^34
    if (exponent >= 0) {
        // `scaled` is below 2^34, so a shift by 29 stays below 2^63.
        if (exponent > 29)
            return false;
        result = scaled << exponent;
        return true;
    }
    const int shift = -exponent;
    // With a shift of 41 or more, `scaled` is worth less than 1/128 of a thousandth. Leaving here
    // also keeps the shifts below within the width of the type.
    if (shift > 40) { // below a half thousandth
        result = 0;
        return true;
    }
    result = scaled >> shift;
    // This looks at the highest bit shifted out: 0.0625 is 62.5 thousandths, the shift leaves 62,
    // and the set bit makes it 63.
    if ((scaled >> (shift - 1)) & 1) // the rest is a half or more
        ++result;
    return true;
}
} // namespace

float speed_from_raw(int raw)
{
    return static_cast<float>(static_cast<double>(raw / 64) / 3.6);
}

std::optional<float> speed_sample(int raw)
{
    const int kmh = raw / 64;
    if (kmh < 0 || kmh > kMaxSpeedKmh)
        return std::nullopt;
    return speed_from_raw(raw);
}

int fixed3_text(float value, char* out)
{
    std::uint64_t units;
    // Infinities, NaN and very large values go this way. The longest float has 39 whole digits, so
    // with sign, point and decimals it takes 44 of the 48 bytes.
    if (!std::isfinite(value) || !thousandths(value, units)) {
        const QByteArray text = QString::number(static_cast<double>(value), 'f', 3).toLatin1();
        std::memcpy(out, text.constData(), static_cast<size_t>(text.size()));
        return text.size();
    }
    char digits[24];
    int n = 0;
    std::uint64_t whole = units / 1000;
    // The digits come out last one first and are copied in reverse below. The loop runs at least
    // once, so that zero gives "0".
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    int length = 0;
    if (value < 0)
        out[length++] = '-';
    while (n)
        out[length++] = digits[--n];
    const unsigned part = static_cast<unsigned>(units % 1000);
    out[length++] = '.';
    out[length++] = static_cast<char>('0' + part / 100);
    out[length++] = static_cast<char>('0' + part / 10 % 10);
    out[length++] = static_cast<char>('0' + part % 10);
    return length;
}

void append_speed_list(QString& out, float first, float latest, int count)
{
    const int steps = count > 0 ? count : 10;
    const float step = (latest - first) / static_cast<float>(steps);
    float values[10];
    values[0] = first;
    // From 10 to 20 over 4 samples the step is 2.5: the values are 10, 12.5, 15 and 17.5, and 17.5
    // then repeats.
    for (int k = 1; k < 10; ++k)
        values[k] = k < steps ? values[k - 1] + step : values[k - 1];

    char text[10 * (kTimeLength + 48)];
    int length = 0;
    for (int k = 0; k < 10; ++k) {
        std::memcpy(text + length, kTimes[k], kTimeLength);
        length += kTimeLength;
        length += fixed3_text(values[k], text + length);
    }
    // fixed3_text writes no closing zero, so the length has to be passed along.
    out.append(QLatin1String(text, length));
}

QString speed_list(float first, float latest, int count)
{
    QString list;
    append_speed_list(list, first, latest, count);
    return list;
}
