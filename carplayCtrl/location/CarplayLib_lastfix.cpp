// Last fix in "hmi_gps.conf". The file is used without a store mutex; the
// values are copied under m_analysis_mutex, never held across the file access.
#include "CarplayLib.h"

#include <QByteArray>

#include "CHmiBackUp.h"
#include "hu_fixed.h"
#include "location/nmea/checks.h"

namespace {
const char* const kSection = "cp";
const int kValueBuffer = 16;

struct FixKey
{
    const char* key;
    int longest;
    QString CCarplayLib::*member;
};

const FixKey kKeys[] = {
    {"m_lat", 11, &CCarplayLib::m_lat}, {"m_long", 12, &CCarplayLib::m_long}, {"m_ns", 1, &CCarplayLib::m_ns},
    {"m_ew", 1, &CCarplayLib::m_ew},    {"m_alt", 11, &CCarplayLib::m_alt},   {"m_cog", 8, &CCarplayLib::m_cog},
};
} // namespace

void CCarplayLib::write_gpsdata_to_file()
{
    QByteArray values[6];
    {
        AnalysisLock lock(m_analysis_mutex);
        for (int i = 0; i < 6; ++i)
            values[i] = (this->*kKeys[i].member).toLatin1();
    }
    CHmiBackUp::openConfigFile(&m_gpsBackup, hu::kLastFixFile, carplay_def_content);
    for (int i = 0; i < 6; ++i)
        CHmiBackUp::setStringValue(m_gpsBackup, kSection, kKeys[i].key, values[i].constData());
    CHmiBackUp::ConfigFileRelease(m_gpsBackup);
    m_gpsBackup = nullptr;
}

void CCarplayLib::read_gpsdata_from_file()
{
    // Fixed buffers: nothing to allocate, so nothing can fail to allocate.
    char values[6][kValueBuffer] = {};
    CHmiBackUp::openConfigFile(&m_gpsBackup, hu::kLastFixFile, carplay_def_content);
    for (int i = 0; i < 6; ++i)
        CHmiBackUp::getStringValue(m_gpsBackup, kSection, kKeys[i].key, values[i], kValueBuffer);
    CHmiBackUp::ConfigFileRelease(m_gpsBackup);
    m_gpsBackup = nullptr;

    AnalysisLock lock(m_analysis_mutex);
    for (int i = 0; i < 6; ++i) {
        const QString value = QString::fromLatin1(values[i]);
        // A value too long, or unfit for a sentence (a damaged file), is
        // ignored: the member keeps what it held, empty at start-up so that
        // the defaults apply, the previous value on a restart's read.
        if (value.size() <= kKeys[i].longest && !has_unfit_char(value))
            this->*kKeys[i].member = value;
    }
}
