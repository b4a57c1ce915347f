// Offline replay: a capture through the library's own feed hand-over,
// analysis, position parser and direction slot, one JSON line per chunk.
#include "host.h"

#include "CarplayCtrl.h"
#include "CarplayLib.h"

#include <QFile>

#include <charconv>
#include <mutex>
#include <string>

#include "json_text.h"

namespace {

// "key":"value" after a separator, straight into the line.
void field(std::string& line, const char* prefix, const QString& value)
{
    line += prefix;
    append_json_string(line, value);
}

} // namespace

int replayCapture(const QString& capturePath, const Options& options, const QDateTime& start,
                  std::optional<int> speedRaw)
{
    QFile capture(capturePath);
    if (!capture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read the capture: %s\n", qPrintable(capturePath),
                     qPrintable(capture.errorString()));
        return 2;
    }
    const std::vector<QByteArray> chunks = splitCapture(capture.readAll());

    // stdout carries only the chunk lines; the trace goes to its file, errors to stderr.
    Options traceOnly = options;
    traceOnly.jsonl = true;
    Environment env(traceOnly, false);
    if (const QString error = env.prepare(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    sim::keepEvents(false);
    sim::setSink([&](const sim::Event& e) {
        env.output.event(e);
        if (e.kind == QLatin1String("error"))
            std::fprintf(stderr, "%s\n", qPrintable(e.fields.value(QStringLiteral("text")).toString()));
    });
    sim::reset(sim::Platform(), env.root.path().toStdString(), env.dataDir.toStdString());
    sim::record(QStringLiteral("run"), {{QStringLiteral("utc"), double(QDateTime::currentMSecsSinceEpoch())}});

    CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
    CCarplayLib* core = control->core();
    core->read_gpsdata_from_file();

    std::string line; // one buffer for every line of the run
    for (size_t i = 0; i < chunks.size(); ++i) {
        const QByteArray& chunk = chunks[i];
        // Each chunk arrives and is analysed at its own virtual second, so the
        // silence rule sees the service as the capture recorded it.
        const qint64 virtualMs = qint64(i) * 1000;
        core->carplay_gps_take_chunk(chunk.constData(), size_t(chunk.size()), virtualMs);
        if (speedRaw)
            core->get_speed(*speedRaw);
        const QDateTime clock = start.addSecs(qint64(i));
        const QDate d = clock.date();
        const QTime t = clock.time();
        core->carplay_set_location_time(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 500);
        core->carplay_gps_data_analysis(virtualMs);
        core->set_gps_long_lat();
        control->navi_info_direction_slot();

        QString gpgga, gprmc, pascd;
        {
            CCarplayLib::AnalysisLock lock(core->m_analysis_mutex);
            gpgga = core->m_gpgga;
            gprmc = core->m_gprmc;
            pascd = core->m_pascd;
        }
        const QString lat = core->get_lib_gps_lat();
        const QString lon = core->get_lib_gps_long();
        line.clear();
        line += "{\"chunk\":";
        char number[24];
        line.append(number, std::to_chars(number, number + sizeof number, i + 1).ptr);
        field(line, ",\"gpgga\":", gpgga);
        field(line, ",\"gprmc\":", gprmc);
        field(line, ",\"pascd\":", pascd);
        field(line, ",\"lat\":", lat);
        field(line, ",\"long\":", lon);
        field(line, ",\"direction\":", control->m_c_direction);
        field(line, ",\"aa\":{\"lat\":", lat);
        field(line, ",\"long\":", lon);
        field(line, ",\"alt\":", core->get_lib_gps_alt());
        field(line, ",\"cog\":", core->get_lib_gps_cog());
        field(line, ",\"numSV\":", core->get_lib_gps_numSV());
        field(line, ",\"hdop\":", core->get_lib_gps_HDOP_aa());
        line += "}}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    sim::setSink(nullptr);
    sim::gpsService(false);
    return 0;
}
