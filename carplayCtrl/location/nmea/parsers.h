// The position and motion-sensor field parsers as pure functions over a
// feed buffer's text; the core keeps their results and traces them.
#pragma once

#include <QString>

struct PositionFields
{
    bool timed = false; // "GNRMC" found with a time field; otherwise all three are empty
    QString lat, lon, direction;
};

// Latitude and longitude (fields 3 and 5, number check) and the course
// (field 8, course check) of the first "GNRMC" in `text`.
PositionFields parse_position(const QString& text);

struct MotionFields
{
    QString values[3]; // x, y, z; empty where the check failed
    QString read[3];   // the 7 characters taken for each, as found
    bool found = false;
};

// The record of `key` ("gyro_x" or "acc_x"): the 7 characters after each
// of its first three colons, up to the next "{".
MotionFields parse_motion(const QString& text, const char* key);

// "GPGSV" field 3 (satellites in view) when field 1 is not empty; else empty.
QString parse_satellites_in_view(const QString& text);

// `value` when it passes the number check, else empty text.
QString number_or_empty(const QString& value);
