// The recorder's cost on the thread that records: the time of one recorded
// event (the line a location-data call adds, built and queued for the
// writer) with recording on, and the same hook with recording off (its flag
// test and the clock's own cost), each under the same conditions:
// - running: events at about 20 000 a second, a 1 ms pause after every 20;
// - the first event after each of those 1 ms pauses, the caches gone cold;
//   these two with the recorder running, its hook's flag off and on in turn;
// - the first event after a 50 ms pause, longer than the writer's gathering
//   period but within its linger, as between a session's sparse events;
// - the first event after a 50 ms pause with no linger (the writer asleep,
//   so the event pays for waking it, as after a silence past the linger).
// Then the writer's wakeups per second: in the second after the last line
// (it lingers) and in a second once past its linger (idle).
// Prints one JSON object:
// {"on_ns": [...], "off_ns": [...], "on_after_pause_ns": [...], "off_after_pause_ns": [...],
//  "on_after_long_pause_ns": [...], "off_after_long_pause_ns": [...], "on_woken_ns": [...],
//  "long_pause_ms": 50, "linger_ms": L, "writer_wakeups_lingering": N, "writer_wakeups_idle": N,
//  "dropped": N}.
// Built as a module that carplay-bench-record loads, as the host loads the
// plug-in: the recorder then runs with the plug-in's thread-local model, its
// procedure linkage and its global offsets, each a page the first event
// after a pause may find cold (linked into an executable they fold away).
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
#include "task_switches.h"

namespace {

const char kSentence[] = "$GPRMC,120000.500,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A*46\r\n";
constexpr auto kLongPause = std::chrono::milliseconds(50);

// The line a hooked ov_dev_write_location_data adds while recording.
void recordOne(const void* device)
{
    if (!cp::rec::active())
        return;
    cp::rec::Line line(jsonl::record::Kind::Call);
    line.key("api").text("ov_dev_write_location_data").key("args").beginArray().handle(device).text(kSentence);
    line.endArray().key("result").number(0).send();
}

struct Samples
{
    std::vector<double> running, afterPause;
};

// `events` in bursts of `burst`, a pause after each; the first of each burst apart.
Samples sample(int events, int burst, std::chrono::milliseconds pause, const void* device)
{
    Samples ns;
    ns.running.reserve(size_t(events));
    for (int i = 0; i < events; ++i) {
        const auto start = std::chrono::steady_clock::now();
        recordOne(device);
        const double t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        (i % burst == 0 ? ns.afterPause : ns.running).push_back(t);
        if (i % burst == burst - 1)
            std::this_thread::sleep_for(pause);
    }
    return ns;
}

// Recording off and on in turn, in blocks of this many bursts, so that drift
// on a shared machine falls on both sides alike.
constexpr int kBlockBursts = 25;

struct Paired
{
    Samples on, off;
};

// `events` a side in bursts of `burst`, a pause after each, the hook's flag
// off and on in turn by blocks (the writer runs throughout). Each block
// starts with one more burst, not counted: its first event comes after the
// other side's whole block, not after one pause.
Paired samplePaired(int events, int burst, std::chrono::milliseconds pause, const void* device)
{
    Paired ns;
    const int bursts = std::max(1, events / burst);
    for (int done = 0; done < bursts;) {
        const int n = std::min(kBlockBursts, bursts - done);
        for (const bool on : {false, true}) {
            cp::rec::detail::g_active.store(on, std::memory_order_relaxed);
            sample(burst, burst, pause, device);
            const Samples block = sample(n * burst, burst, pause, device);
            Samples& side = on ? ns.on : ns.off;
            side.running.insert(side.running.end(), block.running.begin(), block.running.end());
            side.afterPause.insert(side.afterPause.end(), block.afterPause.begin(), block.afterPause.end());
        }
        done += n;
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

long long writerSwitches()
{
    const auto all = taskSwitches();
    const auto it = all.find(QStringLiteral("cp-record"));
    return it == all.end() ? 0 : it->second;
}

// The writer's wakeups in the second from now.
long long writerWakeupsInASecond()
{
    const long long before = writerSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return writerSwitches() - before;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int carplayBenchRecord(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int longPauses = std::max(5, events / 1000);
    QTemporaryDir dir;
    static int device = 0;
    const Samples offLong = sample(longPauses * 2, 2, kLongPause, &device);
    cp::rec::Settings settings;
    settings.file = dir.filePath(QStringLiteral("bench.jsonl")).toStdString();
    if (!cp::rec::start(settings))
        return 1;
    // About 20 000 events a second, far above a session's rate, so the writer keeps up.
    const Paired paired = samplePaired(events, 20, std::chrono::milliseconds(1), &device);
    const Samples &on = paired.on, &off = paired.off;
    const Samples onLong = sample(longPauses * 2, 2, kLongPause, &device);
    const long long lingering = writerWakeupsInASecond();
    std::this_thread::sleep_for(settings.linger);
    const long long idle = writerWakeupsInASecond();
    uint64_t dropped = cp::rec::dropped();
    cp::rec::finish();

    cp::rec::Settings asleep = settings;
    asleep.file = dir.filePath(QStringLiteral("asleep.jsonl")).toStdString();
    asleep.linger = std::chrono::milliseconds(0);
    if (!cp::rec::start(asleep))
        return 1;
    const Samples woken = sample(longPauses * 2, 2, kLongPause, &device);
    dropped += cp::rec::dropped();
    cp::rec::finish();

    const QJsonObject out{{"on_ns", toJson(on.running)},
                          {"off_ns", toJson(off.running)},
                          {"on_after_pause_ns", toJson(on.afterPause)},
                          {"off_after_pause_ns", toJson(off.afterPause)},
                          {"on_after_long_pause_ns", toJson(onLong.afterPause)},
                          {"off_after_long_pause_ns", toJson(offLong.afterPause)},
                          {"on_woken_ns", toJson(woken.afterPause)},
                          {"long_pause_ms", double(kLongPause.count())},
                          {"linger_ms", double(settings.linger.count())},
                          {"writer_wakeups_lingering", double(lingering)},
                          {"writer_wakeups_idle", double(idle)},
                          {"dropped", double(dropped)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
