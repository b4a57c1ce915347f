// Whole-system measurements of the plug-in inside a simulated head unit,
// one mode per run; each prints one JSON object on stdout for the runner.
//
//   offsets  SECONDS  send times of the location writer (stamped inside the
//                     middleware call) against x.500 UTC, beside a bare
//                     absolute sleep at x.250 with the same scheduling
//   signal   COUNT    middleware callback to the QML handler, in turn with
//                     a plain queued call between the same two threads and
//                     a queued emission of the same signal (same handler)
//   probe    SECONDS  lateness of a 1 ms timer on the Qt thread, first with
//                     no plug-in, then while a session sends location
//   steady   SECONDS  a session with location flowing, measured after a
//                     warm-up: wakeups per thread, and (under callgrind) the
//                     instructions of the window alone
#include "capture.h"
#include "CarplayCtrl.h"
#include "CarplayLib.h"
#include "sim.h"
#include "task_switches.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

double realSeconds()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double steadyUs()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds past the second's `phase` (0.5: x.500), in -500..500.
double offsetMs(double seconds, double phase)
{
    double past = seconds - double(static_cast<long long>(seconds)) - phase;
    if (past < -0.5)
        past += 1;
    return past * 1000.0;
}

// Send stamps of the writer: the first sentence of each cycle.
std::mutex g_sendMutex;
std::vector<double> g_sends;

} // namespace

// Stands in front of the simulation's middleware call: stamps the moment the
// writer hands its cycle over, then passes the call on.
extern "C" int ov_dev_write_location_data(OVDev* dev, const char* sentence)
{
    const double now = realSeconds();
    if (sentence && std::strncmp(sentence, "$GPGGA", 6) == 0) {
        std::lock_guard<std::mutex> lock(g_sendMutex);
        g_sends.push_back(now);
    }
    using Write = int (*)(OVDev*, const char*);
    static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "ov_dev_write_location_data"));
    return next ? next(dev, sentence) : -1;
}

namespace {

void hostStatus(void*, int) {}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<QByteArray> captureChunks(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? splitCapture(file.readAll()) : std::vector<QByteArray>();
}

// A simulated head unit with the plug-in loaded and, on request, a phone
// whose session asks for location while a capture streams one chunk a second.
class HeadUnit
{
public:
    HeadUnit()
    {
        sim::reset(sim::Platform(), m_root.path().toStdString(), m_data.path().toStdString());
    }
    ~HeadUnit()
    {
        m_streaming = false;
        if (m_stream.joinable())
            m_stream.join();
        CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
        control->core()->stopLocationWriter(false);
        control->core()->carplay_gps_socket_stop();
        if (control->m_gps_thread)
            pthread_join(control->m_gps_thread, nullptr);
        control->m_gps_thread = 0;
        sim::gpsService(false);
    }

    void loadPlugin(QQmlEngine& engine)
    {
        CreateAppControl(engine.rootContext(), QStringLiteral("carplay"), hostStatus, nullptr);
    }

    void phoneWithLocation(const QString& capture)
    {
        sim::attach({QStringLiteral("link"), QStringLiteral("iap2"), 2, QStringLiteral("S1")});
        sim::status(QStringLiteral("link"), 18);
        sim::attach({QStringLiteral("session"), QStringLiteral("carplay"), std::nullopt, QStringLiteral("S1")});
        QCoreApplication::sendPostedEvents();
        const std::vector<QByteArray> chunks = captureChunks(capture);
        m_streaming = true;
        m_stream = std::thread([this, chunks] {
            pthread_setname_np(pthread_self(), "bench-feed");
            // Each chunk arrives on the full second, well before the writer's half second.
            for (size_t i = 0; m_streaming && !chunks.empty(); ++i) {
                timespec wake{static_cast<time_t>(realSeconds()) + 1, 0};
                clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr);
                if (m_streaming)
                    sim::gpsSend(chunks[i % chunks.size()], 1000);
            }
        });
        sim::signal(QStringLiteral("start_location_info"), QStringLiteral("link"), QJsonArray{31});
        QCoreApplication::sendPostedEvents();
    }

private:
    QTemporaryDir m_root, m_data;
    std::atomic<bool> m_streaming{false};
    std::thread m_stream;
};

QJsonArray toJson(const std::vector<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

QString policyName(int policy)
{
    return policy == SCHED_FIFO ? QStringLiteral("SCHED_FIFO") : policy == SCHED_OTHER ? QStringLiteral("SCHED_OTHER")
                                                                                         : QString::number(policy);
}

int offsets(int seconds, const QString& capture)
{
    QQmlEngine engine;
    HeadUnit unit;
    unit.loadPlugin(engine);
    unit.phoneWithLocation(capture);
    CCarplayLib* core = CMultileton<CCarplayCtrl>::instance()->core();
    runFor(1600); // the writer is past its first cycle and its priority request
    int policy = -1;
    sched_param param{};
    {
        std::lock_guard<std::mutex> lock(core->m_state_mutex);
        if (core->m_location_thread)
            pthread_getschedparam(core->m_location_thread, &policy, &param);
    }
    {
        std::lock_guard<std::mutex> lock(g_sendMutex);
        g_sends.clear();
    }

    // The reference: nothing but an absolute sleep, scheduled as the writer is.
    std::atomic<bool> stop{false};
    std::vector<double> bare;
    std::thread reference([&] {
        pthread_setname_np(pthread_self(), "bench-bare");
        if (policy == SCHED_FIFO)
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!stop) {
            timespec wake{static_cast<time_t>(realSeconds() + 0.75), 250000000};
            clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr);
            bare.push_back(offsetMs(realSeconds(), 0.25));
        }
    });
    runFor(seconds * 1000);
    stop = true;
    reference.join();

    std::vector<double> sent;
    {
        std::lock_guard<std::mutex> lock(g_sendMutex);
        for (double t : g_sends)
            sent.push_back(offsetMs(t, 0.5));
    }
    const QJsonObject out{{"offsets_ms", toJson(sent)},
                          {"reference_ms", toJson(bare)},
                          {"policy", policyName(policy)},
                          {"priority", param.sched_priority}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return sent.empty() ? 1 : 0;
}

// Receives both kinds of delivery on the Qt thread and stamps them.
class Probe : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void arrived()
    {
        std::lock_guard<std::mutex> lock(mutex);
        at = steadyUs();
        done = true;
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    double at = 0;
    bool done = false;
};

int signal(int count)
{
    QQmlEngine engine;
    HeadUnit unit;
    unit.loadPlugin(engine);
    sim::attach({QStringLiteral("session"), QStringLiteral("carplay"), std::nullopt, QStringLiteral("S1")});
    QCoreApplication::sendPostedEvents();

    Probe probe;
    engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.12\n"
                      "Connections { target: carplay; function onDisconnect_bluetooth() { probe.arrived() } }\n",
                      QUrl());
    std::unique_ptr<QObject> handler(component.create(engine.rootContext()));
    if (!handler) {
        std::fprintf(stderr, "harness: %s\n", qPrintable(component.errorString()));
        return 1;
    }

    CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
    std::vector<double> library, plain, emission;
    bool failed = false;
    std::thread driver([&] {
        pthread_setname_np(pthread_self(), "bench-driver");
        for (int i = 0; i < 3 * count && !failed; ++i) {
            const int kind = i % 3;
            double sent = 0;
            {
                std::lock_guard<std::mutex> lock(probe.mutex);
                probe.done = false;
            }
            sim::burst([&] {
                sent = steadyUs();
                if (kind == 0)
                    failed = !sim::signal(QStringLiteral("disable_bluetooth"), QStringLiteral("session"),
                                          QJsonArray{QStringLiteral("bench")});
                else if (kind == 1)
                    QMetaObject::invokeMethod(&probe, "arrived", Qt::QueuedConnection);
                else
                    QMetaObject::invokeMethod(control, "disconnect_bluetooth", Qt::QueuedConnection);
            });
            std::unique_lock<std::mutex> lock(probe.mutex);
            if (!probe.wake.wait_for(lock, std::chrono::seconds(2), [&] { return probe.done; })) {
                failed = true;
                break;
            }
            (kind == 0 ? library : kind == 1 ? plain : emission).push_back(probe.at - sent);
            lock.unlock();
            // Let the Qt thread fall asleep again: each sample starts from an idle loop.
            std::this_thread::sleep_for(std::chrono::microseconds(1500 + (i * 389) % 1000));
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    driver.join();
    if (failed) {
        std::fprintf(stderr, "harness: a delivery did not arrive\n");
        return 1;
    }
    const QJsonObject out{{"library_us", toJson(library)}, {"plain_us", toJson(plain)}, {"emission_us", toJson(emission)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Lateness of each 1 ms tick over `ms`, in microseconds.
std::vector<double> probeTicks(int ms)
{
    std::vector<double> late;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    double last = steadyUs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = steadyUs();
        late.push_back(std::max(0.0, now - last - 1000.0));
        last = now;
    });
    tick.start();
    runFor(ms);
    tick.stop();
    return late;
}

int probe(int seconds, const QString& capture)
{
    QQmlEngine engine;
    const std::vector<double> idle = probeTicks(seconds * 1000);
    HeadUnit unit;
    unit.loadPlugin(engine);
    unit.phoneWithLocation(capture);
    runFor(1600);
    const std::vector<double> session = probeTicks(seconds * 1000);
    const QJsonObject out{{"session_us", toJson(session)}, {"idle_us", toJson(idle)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

int steady(int seconds, const QString& capture)
{
    QQmlEngine engine;
    HeadUnit unit;
    unit.loadPlugin(engine);
    unit.phoneWithLocation(capture);
    runFor(3000);
    const std::map<QString, long long> before = taskSwitches();
    QElapsedTimer window;
    window.start();
    CALLGRIND_ZERO_STATS;
    runFor(seconds * 1000);
    CALLGRIND_DUMP_STATS_AT("steady");
    const double elapsed = double(window.nsecsElapsed()) * 1e-9;
    QJsonObject wakeups;
    for (const auto& [name, count] : taskSwitches()) {
        const auto it = before.find(name);
        wakeups.insert(name, double(count - (it == before.end() ? 0 : it->second)) / elapsed);
    }
    const QJsonObject out{{"seconds", elapsed}, {"wakeups_per_s", wakeups}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s offsets|signal|probe|steady N CAPTURE\n", argv[0]);
        return 2;
    }
    const QString mode = args.at(1);
    const int n = args.at(2).toInt();
    const QString capture = args.at(3);
    if (mode == QLatin1String("offsets"))
        return offsets(n, capture);
    if (mode == QLatin1String("signal"))
        return signal(n);
    if (mode == QLatin1String("probe"))
        return probe(n, capture);
    if (mode == QLatin1String("steady"))
        return steady(n, capture);
    std::fprintf(stderr, "harness: unknown mode %s\n", argv[1]);
    return 2;
}

#include "harness.moc"
