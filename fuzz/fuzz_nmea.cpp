// libFuzzer target: any feed chunk through the field walker, the character
// checks, the parsers and the sentence analysis, on the NMEA library alone.
// Whatever the chunk holds, nothing crashes and every sentence for the phone
// is one line of text with its checksum.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "location/nmea/analysis.h"
#include "location/nmea/checks.h"
#include "location/nmea/checksum.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/parsers.h"
#include "location/nmea/speed_list.h"

namespace {
void checkSentence(const QString& sentence)
{
    for (QChar c : sentence) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            std::abort();
    }
    if (!sentence.startsWith(QLatin1Char('$')) ||
        sentence.right(2) != nmea_checksum_text(nmea_checksum(sentence.toLatin1())))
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
            walker.charAfter(k);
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

    // The state carries over from input to input, as from chunk to chunk.
    static FixState state;
    AnalysisInput input;
    input.text = text;
    if (size > 0) {
        const float speed = speed_from_raw(int(int8_t(data[0])) * 64);
        input.speed = {speed, speed, 1};
    }
    input.nmeaTime = QStringLiteral("120000.50");
    input.nmeaDate = QStringLiteral("050324");
    input.pascdTime = QStringLiteral("43200.500");
    const AnalysisResult result = analyse_fix(input, state);
    state = result.state;
    checkSentence(result.gga);
    checkSentence(result.rmc);
    checkSentence(result.pascd);
    return 0;
}
