/*
 * Decides whether a finished sentence may be sent, and holds the format tests for the values
 * inside it. sentence_fault goes from the outside in: characters, "$" and "*", checksum, sentence
 * type, field count, then each field. Each stage relies on the ones before it, so their order
 * matters, and the first fault found is the one reported. "$GPGGA" and "$GPRMC" are checked
 * against tables of rules, "$PASCD" by code of its own. Nothing here keeps state between calls.
 */
#include "location/nmea/output_rule.h"

#include <QStringList>

#include <initializer_list>
#include <iterator>

#include "location/nmea/checks.h"
#include "location/nmea/checksum.h"

namespace {
bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An empty range counts as all digits, so a caller that needs at least one digit has to check the
// length itself. `to` must not go past the end of the text.
bool all_digits(const QString& text, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (!is_digit(text.at(i)))
            return false;
    }
    return true;
}

// The range must already have passed all_digits. The callers pass two or three digits, so the int
// cannot overflow.
int number(const QString& text, int from, int to)
{
    int value = 0;
    for (int i = from; i < to; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

// `degreeDigits` digits of degrees, two of minutes, a point and at least one decimal.
bool angle_fits(const QString& text, int degreeDigits, int maxDegrees)
{
    // For the latitude "4807.038" the point must stand at index 4, after 48 degrees and 07
    // minutes.
    const int point = degreeDigits + 2;
    // The length is tested first, because the tests after it read characters by index. The two
    // extra characters are the point and one decimal.
    if (text.size() < point + 2 || text.at(point) != QLatin1Char('.') || !all_digits(text, 0, point) ||
        !all_digits(text, point + 1, text.size()))
        return false;
    const int degrees = number(text, 0, degreeDigits);
    const int minutes = number(text, degreeDigits, point);
    // At the largest degree value the whole minutes must be 0: for a latitude "9000.0" passes and
    // "9001.0" does not.
    return minutes < 60 && (degrees < maxDegrees || (degrees == maxDegrees && minutes == 0));
}

// hhmmss with an optional point and decimals.
bool time_fits(const QString& text)
{
    if (text.size() < 6 || !all_digits(text, 0, 6))
        return false;
    if (text.size() == 6)
        return true;
    return text.at(6) == QLatin1Char('.') && all_digits(text, 7, text.size());
}

// A "$PASCD" speed: m/s with three decimals, below 1000.
bool pascd_speed_fits(const QString& text)
{
    const int point = text.indexOf(QLatin1Char('.'));
    // A text without a point gives -1 and fails the first test. "12.345" has its point at 2 and a
    // size of 6, which is 2 + 4; at most three digits before the point keep the value below 1000.
    return point >= 1 && point <= 3 && text.size() == point + 4 && all_digits(text, 0, point) &&
           all_digits(text, point + 1, text.size());
}

bool one_of(const QString& text, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (text == QLatin1String(value))
            return true;
    }
    return false;
}

using Check = bool (*)(const QString&);

bool empty_or(const QString& text, Check check)
{
    return text.isEmpty() || check(text);
}

QString field_fault(const QString& type, int k, const QString& value)
{
    return QStringLiteral("%1 field %2 \"%3\" is not in its format").arg(type).arg(k).arg(value);
}

bool qualityFits(const QString& t) { return one_of(t, {"0", "1", "6"}); }
bool statusFits(const QString& t) { return one_of(t, {"A", "V"}); }
bool modeFits(const QString& t) { return one_of(t, {"A", "E", "N"}); }
bool dateFits(const QString& t) { return t.size() == 6 && all_digits(t, 0, 6); }
bool unitFits(const QString& t) { return t == QLatin1String("M"); }
bool nothing(const QString& t) { return t.isEmpty(); }

// The test for one field, and whether the field may also be left empty. With mayBeEmpty false, an
// empty value goes to the check itself, which then refuses it.
struct FieldRule
{
    Check check;
    bool mayBeEmpty;
};

// Entry 0 is the rule of field 1, the one after the sentence type. The size of the table is also
// the field count that sentence_fault demands, so an entry added or removed changes which
// sentences pass. A field checked by `nothing` has to be there but stay empty.
const FieldRule kGga[] = {{time_fits, true},         {latitude_fits, true},   {north_south_fits, true},
                          {longitude_fits, true},   {east_west_fits, true},  {qualityFits, false},
                          {satellites_fit, true},   {unsigned_decimal_fits, true}, {signed_decimal_fits, true},
                          {unitFits, false},        {nothing, true},         {unitFits, false},
                          {nothing, true},          {nothing, true}};
const FieldRule kRmc[] = {{time_fits, true},      {statusFits, false},    {latitude_fits, true},
                          {north_south_fits, true}, {longitude_fits, true}, {east_west_fits, true},
                          {unsigned_decimal_fits, true}, {unsigned_decimal_fits, true}, {dateFits, true},
                          {nothing, true},       {nothing, true},        {modeFits, false}};
} // namespace

bool latitude_fits(const QString& text)
{
    return angle_fits(text, 2, 90);
}

bool longitude_fits(const QString& text)
{
    return angle_fits(text, 3, 180);
}

bool north_south_fits(const QString& text)
{
    return one_of(text, {"N", "S"});
}

bool east_west_fits(const QString& text)
{
    return one_of(text, {"E", "W"});
}

bool unsigned_decimal_fits(const QString& text)
{
    if (text.isEmpty() || !is_digit(text.at(0)))
        return false;
    const int point = text.indexOf(QLatin1Char('.'));
    // Without a second test for points, "1.2.3" fails because the part after the first point must
    // be all digits. "5." passes, as the part after its point is empty.
    return point < 0 ? all_digits(text, 0, text.size())
                     : all_digits(text, 0, point) && all_digits(text, point + 1, text.size());
}

bool signed_decimal_fits(const QString& text)
{
    // Only one "-" is taken off, so "--5" still starts with a sign and fails, and so does "-"
    // alone.
    return unsigned_decimal_fits(text.startsWith(QLatin1Char('-')) ? text.mid(1) : text);
}

bool satellites_fit(const QString& text)
{
    return !text.isEmpty() && text.size() <= 2 && all_digits(text, 0, text.size());
}

bool gear_fits(const QString& text)
{
    return !text.isEmpty() && text.size() <= kMaxGearLength && !has_unfit_char(text);
}

QString sentence_fault(const QString& sentence)
{
    // This comes before the checksum, so that the conversion to Latin-1 further down keeps every
    // character as it is.
    for (QChar c : sentence) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QStringLiteral("a character outside printable ASCII (U+%1)")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (!sentence.startsWith(QLatin1Char('$')) || sentence.count(QLatin1Char('$')) != 1)
        return QStringLiteral("not one \"$\" at its start");
    const int star = sentence.indexOf(QLatin1Char('*'));
    if (star < 0 || sentence.count(QLatin1Char('*')) != 1)
        return QStringLiteral("not exactly one \"*\"");
    // The "*" and two digits end the sentence, hence star + 3. The checksum is worked out again
    // from the text and compared as upper-case text, so lower-case digits are refused.
    if (sentence.size() != star + 3 ||
        sentence.mid(star + 1) != nmea_checksum_text(nmea_checksum(sentence.toLatin1())))
        return QStringLiteral("no checksum, or the wrong one, after the \"*\"");

    // The split keeps empty parts, so two commas in a row still count as a field and the numbering
    // holds. Part 0 is the type with its "$", and field k is part k.
    const QStringList fields = sentence.left(star).split(QLatin1Char(','));
    const QString type = fields.at(0);
    const FieldRule* rules = nullptr;
    int count = 0;
    if (type == QLatin1String("$GPGGA")) {
        rules = kGga;
        count = int(std::size(kGga));
    } else if (type == QLatin1String("$GPRMC")) {
        rules = kRmc;
        count = int(std::size(kRmc));
    } else if (type == QLatin1String("$PASCD")) {
        // Five leading fields and ten pairs of two. `rules` stays null, which leads to the
        // separate "$PASCD" checks below.
        count = 25;
    } else {
        return QStringLiteral("\"%1\" is not a sentence the phone is sent").arg(type);
    }
    // The type is a part too, hence the + 1. This test has to come before the checks below, which
    // read the fields by index.
    if (fields.size() != count + 1)
        return QStringLiteral("%1 with %2 fields, not %3").arg(type).arg(fields.size() - 1).arg(count);

    if (rules) {
        for (int k = 1; k <= count; ++k) {
            const FieldRule& rule = rules[k - 1];
            const QString& value = fields.at(k);
            if (!(rule.mayBeEmpty ? empty_or(value, rule.check) : rule.check(value)))
                return field_fault(type, k, value);
        }
        return QString();
    }

    // $PASCD: timestamp, "C", gear, "0", "10", then ten pairs of offset and speed.
    if (!unsigned_decimal_fits(fields.at(1)))
        return field_fault(type, 1, fields.at(1));
    if (fields.at(2) != QLatin1String("C"))
        return field_fault(type, 2, fields.at(2));
    if (!gear_fits(fields.at(3)))
        return field_fault(type, 3, fields.at(3));
    if (fields.at(4) != QLatin1String("0"))
        return field_fault(type, 4, fields.at(4));
    if (fields.at(5) != QLatin1String("10"))
        return field_fault(type, 5, fields.at(5));
    for (int pair = 0; pair < 10; ++pair) {
        const int k = 6 + 2 * pair;
        // Pair 3 is fields 12 and 13, and its offset must read "0.30". The last "0" is added
        // separately because QString would read "%10" as place marker 10.
        if (fields.at(k) != QStringLiteral("0.%1").arg(pair) + QLatin1Char('0'))
            return field_fault(type, k, fields.at(k));
        if (!pascd_speed_fits(fields.at(k + 1)))
            return field_fault(type, k + 1, fields.at(k + 1));
    }
    return QString();
}
