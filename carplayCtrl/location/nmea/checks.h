// Character checks of the values taken out of the feed text.
#pragma once

#include <QString>

// Not empty; starts with a digit, or with "-" and a digit; only digits, "." and "-".
bool is_number_text(const QString& text);
// The first or the second character is a digit; only digits and ".".
bool is_course_text(const QString& text);
// Holds a character that cannot stand inside an NMEA field: a control
// character (a value cut at a line end carries the line break), one outside
// printable ASCII, or a delimiter ",", "*" or "$". Such a value must never
// reach a sentence.
bool has_unfit_char(const QString& text);
// Compass point of a course in degrees (its whole part): "N", "NE", ... "NW";
// empty text when the whole part is not within 0 to 360.
QString compass_direction(const QString& course);
