// libFuzzer target: any feed chunk through the field walker, the character
// checks, the parsers and the sentence analysis. Whatever the chunk holds,
// nothing crashes and every sentence for the phone is one line of text with
// its checksum.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "CarplayLib.h"
#include "location/nmea/checks.h"
#include "location/nmea/field_walker.h"
#include "location/nmea/checksum.h"
#include "sim.h"

namespace {
CCarplayLib* core()
{
    static CCarplayLib* instance = [] {
        static QTemporaryDir root, data;
        sim::reset(sim::Platform(), root.path().toStdString(), data.path().toStdString());
        sim::gpsService(false);
        return CCarplayLib::instance();
    }();
    return instance;
}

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_nmea";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    for (const char* key : {"GNRMC", "GNGGA", "GPGSV", "gyro_x"}) {
        const FieldWalker walker(text, key, QLatin1Char(','), QLatin1Char('$'), 50);
        for (int k = 0; k <= 52; ++k) {
            if (walker.field(k).size() > text.size() || walker.after(k, 7).size() > 7)
                std::abort();
            walker.charAfter(k);
        }
        is_number_text(walker.field(3));
        is_course_text(walker.field(8));
        compass_direction(walker.field(8));
    }

    CCarplayLib* lib = core();
    lib->carplay_gps_take_chunk(reinterpret_cast<const char*>(data), size);
    if (size > 0)
        lib->get_speed(int(int8_t(data[0])) * 64);
    lib->carplay_set_location_time(2024, 3, 5, 12, 0, 0, 500);
    lib->carplay_gps_data_analysis();
    lib->set_gps_long_lat();
    lib->set_gps_gero();
    lib->set_gps_acc();
    lib->set_gps_num();
    checkSentence(lib->m_gpgga);
    checkSentence(lib->m_gprmc);
    checkSentence(lib->m_pascd);
    return 0;
}
