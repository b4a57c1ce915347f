/*
 * Pure tests on text taken from the feed, plus the step from a course in degrees to a compass
 * point. They look at single characters and keep no state, so the order of calls does not matter.
 * The number and course checks answer true for text to accept, has_unfit_char for text to refuse.
 */
#include "location/nmea/checks.h"

namespace {
bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

struct CompassSector
{
    int from, to;
    const char* point;
};

const CompassSector kCompass[] = {
    {0, 22, "N"},     {23, 67, "NE"},   {68, 112, "E"},  {113, 157, "SE"}, {158, 202, "S"},
    {203, 247, "SW"}, {248, 292, "W"},  {293, 337, "NW"}, {338, 360, "N"},
};
} // namespace

bool is_number_text(const QString& text)
{
    if (text.isEmpty())
        return false;
    const bool leadOk = is_digit(text.at(0)) || (text.at(0) == QLatin1Char('-') && text.size() > 1 && is_digit(text.at(1)));
    if (!leadOk)
        return false;
    for (QChar c : text) {
        if (!is_digit(c) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

bool is_course_text(const QString& text)
{
    if (text.isEmpty())
        return false;
    // A leading "-" gets past this test in "-5", but the loop below refuses it; ".5" passes both.
    if (!is_digit(text.at(0)) && !(text.size() > 1 && is_digit(text.at(1))))
        return false;
    for (QChar c : text) {
        if (!is_digit(c) && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool has_unfit_char(const QString& text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u > 0x7e || u == ',' || u == '*' || u == '$')
            return true;
    }
    return false;
}

QString compass_direction(const QString& course)
{
    // Whole part as a C conversion reads it: the leading digits, 0 without any.
    int degrees = 0;
    for (QChar c : course) {
        if (!is_digit(c))
            break;
        degrees = degrees * 10 + (c.unicode() - '0');
        // Stopping here also keeps a long run of digits from overflowing the int.
        if (degrees > 360)
            return QString();
    }
    // The sectors join without a gap in whole degrees: "22.9" is read as 22 and gives "N", "23"
    // gives "NE".
    for (const CompassSector& sector : kCompass) {
        if (degrees >= sector.from && degrees <= sector.to)
            return QLatin1String(sector.point);
    }
    return QString();
}
