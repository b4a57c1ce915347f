#include "location/nmea/location_clock.h"

namespace {
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

int first_cycle_sleep_ms(int msec)
{
    if (msec < 500)
        return 500 - msec;
    if (msec > 500)
        return 1500 - msec;
    return 0;
}

long cycle_sleep_us(long usec)
{
    return 1500000L - usec;
}

QString nmea_date_text(int year, int month, int day)
{
    return twoDigits(day) + twoDigits(month) + twoDigits(((year % 100) + 100) % 100);
}

QString nmea_time_text(int hour, int minute, int second, int msecPhase)
{
    return twoDigits(hour) + twoDigits(minute) + twoDigits(second) + QLatin1Char('.') +
           QString::number(msecPhase).chopped(1);
}

QString pascd_time_text(double daySeconds, int msecPhase)
{
    return QString::number(daySeconds, 'g', 6) + QLatin1Char('.') + QString::number(msecPhase);
}
