// Micro figures of the replay's cycle, each beside the Qt-based code it
// replaced (the reference), with Google Benchmark.
#include "CarplayLib.h"
#include "json_text.h"
#include "location/nmea/location_clock.h"
#include "location/nmea/speed_list.h"
#include "sim.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The speed list's text as twenty QString::number calls built it, from the
// values the list interpolates.
QString speedListQt(const float (&values)[10])
{
    // Each pair adds a tenth of a second and its value with a comma in front of both, so the text
    // opens with a comma: k = 1 gives ",0.10," and then the value to three decimals.
    QString list;
    for (int k = 0; k < 10; ++k) {
        list += QLatin1Char(',') + QString::number(k / 10.0, 'f', 2);
        list += QLatin1Char(',') + QString::number(static_cast<double>(values[k]), 'f', 3);
    }
    return list;
}

void speedListNow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(speed_list(speed_from_raw(64 * 36), speed_from_raw(64 * 52), 7));
}
BENCHMARK(speedListNow);

void speedListQtReference(benchmark::State& state)
{
    // 36 km/h rising toward 52 over seven samples, as the list above.
    float values[10];
    // The rise is split into seven steps, but the index stops at 6: entries 6 to 9 all hold first
    // + 6 * step, six sevenths of the way to the target.
    const float first = speed_from_raw(64 * 36), step = (speed_from_raw(64 * 52) - first) / 7;
    for (int k = 0; k < 10; ++k)
        values[k] = first + step * float(std::min(k, 6));
    // The values are worked out before the loop, so only the building of the text is timed here.
    for (auto _ : state)
        benchmark::DoNotOptimize(speedListQt(values));
}
BENCHMARK(speedListQtReference);

QString twoDigitsQt(int value)
{
    // Pads to two places with zeros, so 5 becomes "05"; a longer number is not cut.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

void timeFieldsNow(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(nmea_date_text(2024, 3, 5));
        benchmark::DoNotOptimize(nmea_time_text(12, 34, 56, 503));
        benchmark::DoNotOptimize(pascd_time_text(45296, 503));
    }
}
BENCHMARK(timeFieldsNow);

void timeFieldsQtReference(benchmark::State& state)
{
    // The same inputs as timeFieldsNow. The date comes out as "050324", day first; the time as
    // "123456.50", as chopped(1) drops the last digit of 503; and 45296 is 12 * 3600 + 34 * 60 +
    // 56, five digits, so the 'g' format with six significant digits keeps it free of an exponent.
    for (auto _ : state) {
        benchmark::DoNotOptimize(twoDigitsQt(5) + twoDigitsQt(3) + twoDigitsQt(24));
        benchmark::DoNotOptimize(twoDigitsQt(12) + twoDigitsQt(34) + twoDigitsQt(56) + QLatin1Char('.')
                                 + QString::number(503).chopped(1));
        benchmark::DoNotOptimize(QString::number(45296.0, 'g', 6) + QLatin1Char('.') + QString::number(503));
    }
}
BENCHMARK(timeFieldsQtReference);

// The fourteen strings of one replay line.
const QStringList& lineStrings()
{
    // Built once and shared by both quoting benchmarks. The mix matters: two null strings, and one
    // with a carriage return and line feed, which JSON must escape.
    static const QStringList strings{
        QStringLiteral("$GPGGA,000941.50,4404.133870,N,12118.856280,W,1,12,1.0,1144.8,M,,M,,*71"),
        QStringLiteral("$GPRMC,000941.50,A,4404.133870,N,12118.856280,W,0.029,,100117,,,A*6B"),
        QStringLiteral("$PASCD,941.500,C,P,0,10,0.00,10.000,0.10,10.741,0.20,11.481,0.30,11.481,0.40,11.481,"
                       "0.50,11.481,0.60,11.481,0.70,11.481,0.80,11.481,0.90,11.481*4C"),
        QStringLiteral("4404.13387"), QStringLiteral("12118.85628"), QString(), QStringLiteral("4404.13387"),
        QStringLiteral("12118.85628"), QStringLiteral("1144.8"), QString(), QStringLiteral("12"),
        QStringLiteral("1.0"), QStringLiteral("0.\r\n"), QStringLiteral("W")};
    return strings;
}

void quoteLineNow(benchmark::State& state)
{
    // Kept outside the loop so that clear() can reuse the buffer; the reference starts with a new
    // array each time.
    std::string line;
    for (auto _ : state) {
        line.clear();
        for (const QString& s : lineStrings())
            appendJsonString(line, s);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(quoteLineNow);

void quoteLineDocumentReference(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray line;
        // A one-element array carries the string through QJsonDocument; mid(1) and chopped(1) then
        // strip the brackets, turning ["W"] into "W" with its quotes.
        for (const QString& s : lineStrings())
            line += QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(quoteLineDocumentReference);

// One feed chunk through the core as the writer's cycle does it: hand-over,
// time fields, analysis.
void analysisOfOneChunk(benchmark::State& state)
{
    QFile capture(QStringLiteral(CARPLAY_DATA_DIR "/nmea/ublox-8.log"));
    if (!capture.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no capture");
        return;
    }
    const QByteArray text = capture.readAll();
    // Steps back from the 00:09:42 sentence to the start of its line; the chunk then runs up to,
    // but not including, the next second's RMC sentence.
    const int start = text.lastIndexOf('\n', text.indexOf("$GNRMC,000942")) + 1;
    const QByteArray chunk = text.mid(start, text.indexOf("$GNRMC,000943") - start);
    QTemporaryDir root, data;
    sim::reset(sim::Platform(), root.path().toStdString(), data.path().toStdString());
    CCarplayLib* core = CCarplayLib::instance();
    // File reading and set-up stay before the loop, untimed. Every pass hands over the same chunk
    // and time to the same core, whose state carries on between passes.
    for (auto _ : state) {
        core->carplay_gps_take_chunk(chunk.constData(), size_t(chunk.size()));
        core->carplay_set_location_time(2024, 3, 5, 12, 34, 56, 500);
        core->carplay_gps_data_analysis();
    }
    // Google Benchmark may call this function several times while settling the iteration count, so
    // each call takes its core down, before the temporary directories go at the return.
    CCarplayLib::destroyInstance();
    sim::gpsService(false);
}
BENCHMARK(analysisOfOneChunk);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Removes the library's own flags from argc and argv; anything left beyond the program name
    // ends the run with 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
