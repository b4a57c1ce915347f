// Offline replay: a capture through the library's own feed hand-over,
// analysis, position parser and direction slot, one line per chunk.
#include "host.h"

#include "CarplayCtrl.h"
#include "CarplayLib.h"

#include <QElapsedTimer>

#include <charconv>
#include <mutex>
#include <string>
#include <unistd.h>

#include "json_text.h"

namespace {

// "key":"value" after a separator, straight into the line.
void field(std::string& line, const char* prefix, const QString& value)
{
    line += prefix;
    appendJsonString(line, value);
}

// "  name value" for the text line; an empty value shows as "-".
void textField(std::string& line, const char* name, const QString& value)
{
    line += "  ";
    line += name;
    line += ' ';
    line += value.isEmpty() ? std::string("-") : value.toStdString();
}

void appendNumber(std::string& line, size_t n)
{
    char number[24];
    line.append(number, std::to_chars(number, number + sizeof number, n).ptr);
}

// How far a long replay is, on stderr while it is a terminal: rewritten in
// place a few times a second, from the first second on, so a short replay
// and every pipe stay silent.
class Progress
{
public:
    explicit Progress(const CaptureReader& reader) : m_reader(reader), m_shown(isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
    }
    // Leaves the last line standing, so what follows starts on a line of its own.
    void end()
    {
        if (m_printed)
            std::fputc('\n', stderr);
        m_printed = false;
    }
    void chunkDone(size_t chunks)
    {
        if (!m_shown || (chunks & 255) != 0)
            return;
        const qint64 ms = m_clock.elapsed();
        if (ms < 1000 || ms - m_lastMs < 250)
            return;
        m_lastMs = ms;
        const double mb = double(m_reader.bytesRead()) / 1e6;
        const double rate = mb * 1000.0 / double(ms);
        QString line = QStringLiteral("carplay-sim: replay: %1 chunks, %2 MB, %3 MB/s").arg(chunks).arg(mb, 0, 'f', 1)
                           .arg(rate, 0, 'f', 1);
        if (m_reader.size() > 0 && rate > 0) {
            const double left = double(m_reader.size() - m_reader.bytesRead()) / 1e6 / rate;
            line += QStringLiteral(", %1 s left").arg(qint64(left + 0.5));
        }
        std::fprintf(stderr, "\r%s\033[K", qPrintable(line));
        m_printed = true;
    }

private:
    const CaptureReader& m_reader;
    const bool m_shown;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    bool m_printed = false;
};

} // namespace

int replayCapture(const QString& capturePath, const Options& options, const QDateTime& start,
                  std::optional<int> speedRaw, bool text)
{
    // Nothing formats the plug-in's debug lines for a replay: they would cost more than the replay.
    silencePluginDebug();
    const QString name = capturePath == QLatin1String("-") ? QStringLiteral("standard input") : capturePath;
    CaptureReader reader;
    QByteArray chunk;
    if (!reader.open(capturePath) || !reader.next(chunk)) {
        if (reader.error().isEmpty())
            std::fprintf(stderr, "%s: holds no GNRMC line\n", qPrintable(name));
        else
            std::fprintf(stderr, "%s: cannot read the capture: %s\n", qPrintable(name), qPrintable(reader.error()));
        return 2;
    }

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

    Progress progress(reader);
    std::string line; // one buffer for every line of the run
    size_t i = 0;
    do {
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
        // The direction slot runs the position parser itself; a second parse first would only repeat it.
        control->navi_info_direction_slot();

        const QString lat = core->get_lib_gps_lat();
        const QString lon = core->get_lib_gps_long();
        line.clear();
        if (text) {
            line += "chunk ";
            appendNumber(line, i + 1);
            textField(line, "lat", lat);
            textField(line, "long", lon);
            textField(line, "alt", core->get_lib_gps_alt());
            textField(line, "cog", core->get_lib_gps_cog());
            textField(line, "direction", control->m_c_direction);
            textField(line, "sats", core->get_lib_gps_numSV());
            textField(line, "hdop", core->get_lib_gps_HDOP_aa());
            line += '\n';
        } else {
            QString gpgga, gprmc, pascd;
            {
                CCarplayLib::AnalysisLock lock(core->m_analysis_mutex);
                gpgga = core->m_gpgga;
                gprmc = core->m_gprmc;
                pascd = core->m_pascd;
            }
            line += "{\"chunk\":";
            appendNumber(line, i + 1);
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
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        progress.chunkDone(++i);
    } while (reader.next(chunk));
    progress.end();
    std::fflush(stdout);
    sim::setSink(nullptr);
    sim::gpsService(false);
    if (!reader.error().isEmpty()) {
        std::fprintf(stderr, "%s: cannot read the capture after chunk %zu: %s\n", qPrintable(name), i,
                     qPrintable(reader.error()));
        return 2;
    }
    return 0;
}
