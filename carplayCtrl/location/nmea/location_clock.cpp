/*
 * Computes the half-second instants the cycles wake at and writes the date and time fields as
 * text. The text functions append their pieces to a fixed buffer and convert it to one QString at
 * the end.
 */
#include "location/nmea/location_clock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
constexpr long kHalfSecondNs = 500000000;

// A field's text built in place: one QString at the end, no pieces.
class FieldText
{
public:
    // 0 to 99 as two digits; anything else as arg() with a zero fill writes it.
    void twoDigits(int value)
    {
        // For example, 123 becomes "123" and 5 takes the fast path to "05".
        if (value < 0 || value > 99)
            return text(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
        m_text[m_length++] = static_cast<char>('0' + value / 10);
        m_text[m_length++] = static_cast<char>('0' + value % 10);
    }
    void number(long long value)
    {
        m_length = static_cast<int>(std::to_chars(m_text + m_length, m_text + sizeof m_text, value).ptr - m_text);
    }
    void character(char c) { m_text[m_length++] = c; }
    void chop(int n) { m_length = std::max(0, m_length - n); }
    void text(const QString& part)
    {
        const QByteArray latin = part.toLatin1();
        // A part longer than the room left is cut to fit.
        const int n = std::min(latin.size(), static_cast<int>(sizeof m_text) - m_length);
        std::memcpy(m_text + m_length, latin.constData(), static_cast<size_t>(n));
        m_length += n;
    }
    QString result() const { return QString::fromLatin1(m_text, m_length); }

private:
    // Holds no terminating zero; m_length alone marks the end. twoDigits and character store
    // without looking at the room left, so a field has to stay well below this size.
    char m_text[96];
    int m_length = 0;
};
} // namespace

std::optional<timespec> first_cycle_deadline(const timespec& now)
{
    // Truncated to whole milliseconds, so everything from 500.000 to 500.999 ms counts as 500 and
    // gives no deadline.
    const long msec = now.tv_nsec / 1000000;
    if (msec == 500)
        return std::nullopt;
    return timespec{now.tv_sec + (msec > 500 ? 1 : 0), kHalfSecondNs};
}

timespec next_cycle_deadline(const timespec& now)
{
    // The fraction of the reading is ignored: both 10.2 s and 10.9 s lead to 11.5 s.
    return timespec{now.tv_sec + 1, kHalfSecondNs};
}

QString nmea_date_text(int year, int month, int day)
{
    FieldText date;
    date.twoDigits(day);
    date.twoDigits(month);
    // The second modulo brings a negative year into 0 to 99: -1 gives 99.
    date.twoDigits(((year % 100) + 100) % 100);
    return date.result();
}

QString nmea_time_text(int hour, int minute, int second, int msecPhase)
{
    FieldText time;
    time.twoDigits(hour);
    time.twoDigits(minute);
    time.twoDigits(second);
    time.character('.');
    time.number(msecPhase);
    // A phase of 500 leaves "50"; a one-digit phase leaves nothing after the point.
    time.chop(1);
    return time.result();
}

QString pascd_time_text(double daySeconds, int msecPhase)
{
    FieldText time;
    // A whole number of seconds below a million is its digits in the
    // general format with six significant digits.
    if (daySeconds >= 0 && daySeconds < 1e6 && !std::signbit(daySeconds) && daySeconds == std::floor(daySeconds))
        time.number(static_cast<long long>(daySeconds));
    else
        time.text(QString::number(daySeconds, 'g', 6));
    // With 43200 seconds and phase 500 the result is "43200.500"; unlike the sentence time, the
    // phase keeps its last digit.
    time.character('.');
    time.number(msecPhase);
    return time.result();
}
