/*
 * Each parser walks the feed text once with a FieldWalker, cuts out its fields and passes on just
 * what the checks accept. A value that fails its check becomes empty text without spoiling its
 * neighbours. The walk ends at the character that opens the next sentence or record, so its
 * separators are not counted.
 */
#include "location/nmea/parsers.h"

#include "location/nmea/checks.h"
#include "location/nmea/field_walker.h"

namespace {
const int kMotionValueLength = 7;
} // namespace

QString number_or_empty(const QString& value)
{
    return is_number_text(value) ? value : QString("");
}

PositionFields parse_position(const QString& text)
{
    PositionFields out;
    const FieldWalker rmc(text, "GNRMC", QLatin1Char(','), QLatin1Char('$'), 50);
    // A comma right after the first comma means that the time field is empty.
    if (!rmc.found() || rmc.char_after(1) == QLatin1Char(',')) {
        out.lat = out.lon = out.direction = QString("");
        return out;
    }
    out.timed = true;
    out.lat = number_or_empty(rmc.field(3));
    out.lon = number_or_empty(rmc.field(5));
    const QString course = rmc.field(8);
    out.direction = is_course_text(course) ? course : QString("");
    return out;
}

MotionFields parse_motion(const QString& text, const char* key)
{
    MotionFields out;
    const FieldWalker record(text, key, QLatin1Char(':'), QLatin1Char('{'), 100);
    if (!record.found() || record.char_after(1) == QLatin1Char(':')) {
        for (QString& value : out.values)
            value = QString("");
        return out;
    }
    out.found = true;
    for (int k = 0; k < 3; ++k) {
        // The slice has a fixed length, whatever follows: "0.12345" passes the number check, while
        // a shorter value that draws in a letter or a comma fails and comes out empty.
        out.read[k] = record.after(k + 1, kMotionValueLength);
        out.values[k] = number_or_empty(out.read[k]);
    }
    return out;
}

QString parse_satellites_in_view(const QString& text)
{
    const FieldWalker gsv(text, "GPGSV", QLatin1Char(','), QLatin1Char('$'), 100);
    return gsv.found() && !gsv.field(1).isEmpty() ? gsv.field(3) : QString("");
}
