// Time arithmetic of the location writer: the half-second alignment of its
// first cycle, the sleep between cycles and the sentence time fields.
#pragma once

#include <QString>

// Milliseconds to sleep in the first cycle so that it wakes at the half
// second: 500 - msec below 500, 1500 - msec above, none at 500.
int first_cycle_sleep_ms(int msec);
// Microseconds to sleep after a cycle whose clock read `usec` past the
// second: it wakes at the half second of the next one.
long cycle_sleep_us(long usec);
// ddmmyy, the year modulo 100.
QString nmea_date_text(int year, int month, int day);
// hhmmss, a point and the phase's decimal text without its last digit.
QString nmea_time_text(int hour, int minute, int second, int msecPhase);
// Seconds since midnight (6 significant digits), a point and the phase.
QString pascd_time_text(double daySeconds, int msecPhase);
