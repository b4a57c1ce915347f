// What may go to the phone: the one rule for the three location sentences,
// and the formats of the values inside them. The analysis keeps its values
// to these formats, the writer checks every sentence against the rule before
// it sends it, and the checks of the outputs use the same functions.
#pragma once

#include <QString>

// Latitude as the analysis holds it: "ddmm.m…" (degrees up to 90, minutes
// below 60, at least one decimal).
bool latitude_fits(const QString& text);
// Longitude: "dddmm.m…" (degrees up to 180, minutes below 60).
bool longitude_fits(const QString& text);
// "N" or "S"; "E" or "W".
bool north_south_fits(const QString& text);
bool east_west_fits(const QString& text);
// Digits with at most one "." among or after them, at least one digit first:
// speed over ground, course, HDOP.
bool unsigned_decimal_fits(const QString& text);
// The same with an optional leading "-": altitude.
bool signed_decimal_fits(const QString& text);
// Satellites used: one or two digits.
bool satellites_fit(const QString& text);
// A gear for "$PASCD": 1 to kMaxGearLength printable ASCII characters, none
// of them a sentence delimiter ("," "*" "$").
constexpr int kMaxGearLength = 8;
bool gear_fits(const QString& text);

// Empty when `sentence` may go to the phone; otherwise what breaks the rule.
// A sentence that may: "$GPGGA", "$GPRMC" or "$PASCD"; printable ASCII only;
// exactly one "*", followed by the two upper-case hexadecimal digits of its
// checksum and nothing else; the field count of its type; every field empty
// or in its format where NMEA allows an empty one, and in its format where
// the sentence always carries it.
QString sentence_fault(const QString& sentence);
inline bool sentence_fits(const QString& sentence)
{
    return sentence_fault(sentence).isEmpty();
}
