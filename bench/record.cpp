// The recorder's cost on the thread that records: the time of one recorded
// event (the line a location-data call adds, built and queued for the
// writer) with recording on, and the same hook with recording off (its flag
// test and the clock's own cost). The first event after each pause, with
// the caches gone cold as between a session's sparse events, is kept apart.
// Prints one JSON object:
// {"on_ns": [...], "on_after_pause_ns": [...], "off_ns": [...], "dropped": N}.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "record/recorder.h"

namespace {

const char kSentence[] = "$GPRMC,120000.500,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A*46\r\n";

// The line a hooked ov_dev_write_location_data adds while recording.
void recordOne(const void* device)
{
    if (!cp_rec::active())
        return;
    cp_rec::Line line(record_format::Kind::Call);
    line.key("api").text("ov_dev_write_location_data").key("args").beginArray().handle(device).text(kSentence);
    line.endArray().key("result").number(0).send();
}

struct Samples
{
    std::vector<double> running, afterPause;
};

Samples sample(int events, const void* device)
{
    Samples ns;
    ns.running.reserve(size_t(events));
    for (int i = 0; i < events; ++i) {
        const auto start = std::chrono::steady_clock::now();
        recordOne(device);
        const double t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        (i % 20 == 0 ? ns.afterPause : ns.running).push_back(t);
        // About 20 000 events a second, far above a session's rate, so the writer keeps up.
        if (i % 20 == 19)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ns;
}

QJsonArray toJson(const std::vector<double>& values)
{
    QJsonArray out;
    for (double v : values)
        out.append(v);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    QTemporaryDir dir;
    static int device = 0;
    const Samples off = sample(events, &device);
    cp_rec::Settings settings;
    settings.file = dir.filePath(QStringLiteral("bench.jsonl")).toStdString();
    if (!cp_rec::start(settings))
        return 1;
    const Samples on = sample(events, &device);
    const uint64_t dropped = cp_rec::dropped();
    cp_rec::finish();
    const QJsonObject out{{"on_ns", toJson(on.running)},
                          {"on_after_pause_ns", toJson(on.afterPause)},
                          {"off_ns", toJson(off.running)},
                          {"dropped", double(dropped)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
