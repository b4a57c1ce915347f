// libFuzzer target: any feed chunk, gear and speed through the field walker,
// the character checks, the parsers and the sentence analysis, on the NMEA
// library alone. Whatever they hold, nothing crashes, every sentence for the
// phone keeps the rule of what may go out (output_rule.h) and has its own
// number of fields, a fix the phone is told of has a position the chunk or
// an earlier one gave, and a silent service gives none.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "location/nmea/analysis.h"
#include "location/nmea/checks.h"
#include "location/nmea/checksum.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/output_rule.h"
#include "location/nmea/parsers.h"
#include "location/nmea/speed_list.h"

namespace {
// `commas` < 0: any number of fields.
void checkSentence(const QString& sentence, int commas = -1)
{
    for (QChar c : sentence) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            std::abort();
    }
    if (!sentence.startsWith(QLatin1Char('$')) ||
        sentence.right(2) != nmea_checksum_text(nmea_checksum(sentence.toLatin1())))
        std::abort();
    // A delimiter inside a value would shift the fields after it.
    if (sentence.count(QLatin1Char('$')) != 1 || sentence.count(QLatin1Char('*')) != 1 ||
        (commas >= 0 && sentence.count(QLatin1Char(',')) != commas))
        std::abort();
    if (!sentence_fits(sentence))
        std::abort();
}

// The HMI's side, drawn from the input's first bytes: a raw speed of any int
// (the core takes only those speed_sample() gives; the analysis must cope
// with any) and a gear of up to 15 characters of any kind.
void hmiValues(const uint8_t* data, size_t size, AnalysisInput& input)
{
    if (size < 5)
        return;
    const int raw = int(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    const float speed = speed_from_raw(raw);
    const std::optional<float> taken = speed_sample(raw);
    input.speed = {speed, taken ? *taken : speed, 1 + data[4] % 10};
    const int gearLength = std::min<int>(data[4] >> 4, int(size) - 5);
    input.gear = QString::fromLatin1(reinterpret_cast<const char*>(data + 5), gearLength);
}

QString field(const QString& sentence, int k)
{
    return sentence.left(sentence.lastIndexOf(QLatin1Char('*'))).split(QLatin1Char(',')).value(k);
}

bool claimsFix(const AnalysisResult& result)
{
    return field(result.rmc, 2) != QLatin1String("V") || field(result.gga, 6) != QLatin1String("0");
}

// A fix's latitude and longitude (the analysis appends a digit) come from
// the chunk, or are the last good ones of an earlier chunk.
void checkPosition(const AnalysisResult& result, const QString& text, const FixState& before)
{
    if (field(result.rmc, 2) == QLatin1String("V"))
        return;
    const QString lat = field(result.rmc, 3), lon = field(result.rmc, 5);
    if ((lat != before.lastLat && !text.contains(lat.chopped(1))) ||
        (lon != before.lastLon && !text.contains(lon.chopped(1))))
        std::abort();
}

void checkWithin(const QString& value, const QString& text)
{
    if (value.size() > text.size())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString whole = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    for (const char* key : {"GNRMC", "GNGGA", "GPGSV", "gyro_x"}) {
        const FieldWalker walker(whole, key, QLatin1Char(','), QLatin1Char('$'), 50);
        for (int k = 0; k <= 52; ++k) {
            if (walker.field(k).size() > whole.size() || walker.after(k, 7).size() > 7)
                std::abort();
            walker.char_after(k);
        }
        is_number_text(walker.field(3));
        is_course_text(walker.field(8));
        compass_direction(walker.field(8));
    }

    // The core reads its buffers up to the first zero byte.
    const QString text = QString::fromLatin1(whole.toLatin1().constData());
    const PositionFields position = parse_position(text);
    checkWithin(position.lat, text);
    checkWithin(position.lon, text);
    compass_direction(position.direction);
    for (const char* key : {"gyro_x", "acc_x"}) {
        const MotionFields motion = parse_motion(text, key);
        for (const QString& value : motion.values) {
            if (value.size() > 7 || (!value.isEmpty() && !is_number_text(value)))
                std::abort();
        }
    }
    checkWithin(parse_satellites_in_view(text), text);

    AnalysisInput input;
    input.text = text;
    hmiValues(data, size, input);
    input.nmeaTime = QStringLiteral("120000.50");
    input.nmeaDate = QStringLiteral("050324");
    input.pascdTime = QStringLiteral("43200.500");

    // A first analysis: whatever fix it reports is this chunk's own.
    const AnalysisResult fresh = analyse_fix(input, FixState());
    checkPosition(fresh, text, FixState());
    checkSentence(fresh.gga, 14);
    checkSentence(fresh.rmc, 12);
    checkSentence(fresh.pascd, 25);

    // The state an earlier chunk leaves behind: the input's first half,
    // analysed first. Derived from the input alone, so that every failure
    // reproduces from the input it prints.
    AnalysisInput earlier = input;
    earlier.text = text.left(text.size() / 2);
    FixState state = analyse_fix(earlier, FixState()).state;
    const AnalysisResult result = analyse_fix(input, state);
    checkSentence(result.gga, 14);
    checkSentence(result.rmc, 12);
    checkSentence(result.pascd, 25);
    checkPosition(result, text, state);
    state = result.state;

    // The same chunk from a service silent for longer than the limit: no fix.
    input.nowMs = kRmcSilenceMs + 1 + (size > 1 ? data[1] : 0);
    if (claimsFix(analyse_fix(input, state)))
        std::abort();
    return 0;
}
