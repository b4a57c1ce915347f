// Shared pieces of the location tests: a fresh core on a fresh simulated
// platform and its feed hand-over; the pure pieces are in nmea_text.h.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <cstdlib>

#include "CarplayLib.h"
#include "nmea_text.h"
#include "sim.h"

namespace loc {

static_assert(kReceiveBytes == CP_GPS_BUFFER_SIZE - 1, "one receive fills the buffer but its last byte");

// A fresh core on a reset platform; the core is destroyed with the fixture.
class Core
{
public:
    Core()
    {
        CCarplayLib::destroyInstance();
        sim::reset(sim::Platform(), m_root.path().toStdString(), m_data.path().toStdString());
        m_core = CCarplayLib::instance();
    }
    ~Core() { CCarplayLib::destroyInstance(); }
    CCarplayLib* operator->() const { return m_core; }
    CCarplayLib* get() const { return m_core; }
    QString dataDir() const { return m_data.path(); }

private:
    QTemporaryDir m_root, m_data;
    CCarplayLib* m_core = nullptr;
};

inline void feed(CCarplayLib* core, const QByteArray& chunk)
{
    core->carplay_gps_take_chunk(chunk.constData(), static_cast<size_t>(chunk.size()));
}

} // namespace loc
