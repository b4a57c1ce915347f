// Time arithmetic of the location writer: the instants its cycles wake at
// and the sentence time fields.
#pragma once

#include <QString>

#include <ctime>
#include <optional>

// The instant the first cycle wakes at, its clock having read `now`: the
// half second of that second below 500 ms, of the next one above 500 ms;
// none at 500 ms (no sleep).
std::optional<timespec> first_cycle_deadline(const timespec& now);
// The instant a later cycle wakes at, its clock having read `now`: the half
// second of the next second.
timespec next_cycle_deadline(const timespec& now);
// ddmmyy, the year modulo 100.
QString nmea_date_text(int year, int month, int day);
// hhmmss, a point and the phase's decimal text without its last digit.
QString nmea_time_text(int hour, int minute, int second, int msecPhase);
// Seconds since midnight (6 significant digits), a point and the phase.
QString pascd_time_text(double daySeconds, int msecPhase);
