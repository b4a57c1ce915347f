// The benchmark runner: runs every figure beside its reference in the same
// run, several runs each, and prints the table (median of the runs, their
// spread as min-max, ratios to the reference).
//
//   carplay-bench [--runs N] [--seconds S] [--epochs E] [--tiny] [--work DIR]
//                 [--only idle,busy,inversion,replay,signal,startup,steady,probe,micro,record]
//
// --seconds is the length of each writer run, --epochs the size of the
// replay input (generated into the work directory). --tiny runs each figure
// once at a tiny size, to show that every harness still works (CI); its
// figures mean nothing.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Defaults of a full run. main() overwrites them from the command line first, and the tiny sizes
// are applied after that, so they win wherever --tiny stands among the options.
struct Settings
{
    int runs = 3;
    // Set by --seconds. The other durations keep their values here unless --tiny shortens them.
    int writerSeconds = 100;
    int epochs = 100000;
    // Length of the short replay that is subtracted from the long one. It has to stay below
    // `epochs`, since replay() divides by the difference; main() lowers it when --epochs asks for
    // a small input.
    int smallEpochs = 1000;
    int signalCount = 2000;
    int startups = 20;
    int probeSeconds = 10;
    int steadySeconds = 20;
    int inversionSeconds = 10;
    bool tiny = false;
    QStringList only; // figures to run; empty: all
    QString work = QStringLiteral(CARPLAY_BENCH_WORK_DIR);
};

Settings g;

// ---- Numbers ----

double percentile(std::vector<double> values, double p)
{
    // No samples gives NaN, not 0, so a missing series shows up as "n/a" or a dash in the table
    // and cannot pass for a very good figure.
    if (values.empty())
        return NAN;
    // Sorts its own copy: the caller's samples keep their order.
    std::sort(values.begin(), values.end());
    // Linear interpolation between the two neighbouring samples. For {1, 2, 3, 4} and p = 50, `at`
    // is 0.5 × 3 = 1.5, so the result lies halfway between values[1] and values[2]: 2.5. For p =
    // 99, `at` is 2.97 and the result 3.97.
    const double at = p / 100.0 * double(values.size() - 1);
    const size_t low = size_t(std::floor(at));
    // At p = 100 `low` is already the last index; without the limit `high` would read one past the
    // end.
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

double median(const std::vector<double>& values)
{
    return percentile(values, 50);
}

// One figure over the runs: its median and the spread of the runs.
struct Spread
{
    // One value for each run, each already reduced from that run's samples.
    std::vector<double> runs;
    void add(double v) { runs.push_back(v); }
    double mid() const { return median(runs); }
    // With one decimal and the unit " ms", runs of 1.0, 1.2 and 1.5 give "1.2 ms (1.0–1.5)". The
    // unit goes on the median alone, and a single run has no range.
    QString text(int decimals, const QString& unit = QString()) const
    {
        if (runs.empty() || std::isnan(mid()))
            return QStringLiteral("n/a");
        QString t = QString::number(mid(), 'f', decimals) + unit;
        if (runs.size() > 1) {
            const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
            t += QStringLiteral(" (%1–%2)").arg(*lo, 0, 'f', decimals).arg(*hi, 0, 'f', decimals);
        }
        return t;
    }
};

// p50, p99 and max of each run's samples.
struct Percentiles
{
    // Samples of different runs are not pooled: each run gives its own percentile, and the table
    // shows the median of those. Run p99s of 2, 3 and 10 become "3 (2–10)", so one disturbed run
    // widens the range without moving the figure much.
    Spread p50, p99, max;
    // An empty series adds NaN to all three, which is what happens when a harness leaves out a
    // key.
    void add(const std::vector<double>& samples)
    {
        p50.add(percentile(samples, 50));
        p99.add(percentile(samples, 99));
        max.add(percentile(samples, 100));
    }
    QString text(int decimals, const QString& unit, bool withMax = true) const
    {
        QString t = QStringLiteral("p50 %1, p99 %2").arg(p50.text(decimals, unit), p99.text(decimals, unit));
        return withMax ? t + QStringLiteral(", max ") + max.text(decimals, unit) : t;
    }
};

// A dash stands for a ratio that has no meaning: either side NaN, as when the reference tool is
// not installed, or a reference of 0. Otherwise 3 against 2 gives "1.50×".
QString ratio(double value, double reference)
{
    if (std::isnan(value) || std::isnan(reference) || reference == 0)
        return QStringLiteral("—");
    return QString::number(value / reference, 'f', 2) + QStringLiteral("×");
}

// A missing key arrives as an undefined value, whose toArray() is empty, so the result is an empty
// vector and its percentiles are NaN. An element that is not a number counts as 0.
std::vector<double> numbers(const QJsonValue& array)
{
    std::vector<double> out;
    for (const QJsonValue& v : array.toArray())
        out.push_back(v.toDouble());
    return out;
}

// ---- Processes ----

struct Run
{
    // -1 covers both a program that did not start and one that ended by a crash.
    int exitCode = -1;
    QByteArray out, err;
    // Wall time from just before the start to the exit, so it includes process start-up and
    // tear-down; replay() subtracts two runs to remove them.
    double seconds = 0;
    bool ok() const { return exitCode == 0; }
};

// Runs the program to its end and blocks meanwhile. Failure to start is reported through
// `exitCode` and `err`, not by an exception, so callers check ok() before they trust the output.
Run run(const QString& program, const QStringList& args, const QString& stdinFile = QString(),
        bool discardOut = false, const QMap<QString, QString>& extraEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets harnesses that create a Qt GUI run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A CARPLAY_RECORD inherited from the caller's shell would switch recording on in every
    // figure. It is removed before `extraEnv` goes in, so record() can still set it for its own
    // run.
    env.remove(QStringLiteral("CARPLAY_RECORD"));
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    // Timed runs write to the null device: with a pipe, the time this process takes to drain it
    // would become part of the measurement. `out` and `err` then stay empty.
    if (discardOut) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    Run r;
    // A missing or unstartable program ends here after at most 10 s, with `seconds` still 0 and
    // the reason in `err`.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    // -1 means no time limit, as a figure may take minutes. QProcess goes on reading the pipes
    // while it waits, so a talkative child does not block on a full one.
    p.waitForFinished(-1);
    r.seconds = double(clock.nsecsElapsed()) * 1e-9;
    // After a crash exitCode() has no useful meaning, so it is replaced by -1 and ok() is false.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (!discardOut) {
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
    }
    return r;
}

// The JSON object on the last line of a harness's output.
QJsonObject lastObject(const QByteArray& out)
{
    // Trimming comes first because the output's final newline would otherwise leave an empty last
    // element. Splitting empty output still gives one element, so last() is valid, and anything
    // that is not a JSON object becomes an empty object, which callers treat as failure.
    return QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
}

// Sets `failure` on a bad exit or an empty result and leaves it alone otherwise, so a figure's
// loop can use it as its stop condition. Keep the word "failed" in the message: main() searches
// the notes for it to choose the exit code.
QJsonObject harness(const QStringList& args, QString& failure)
{
    const Run r = run(QStringLiteral(CARPLAY_BENCH_HARNESS), args);
    const QJsonObject result = lastObject(r.out);
    if (!r.ok() || result.isEmpty())
        failure = QStringLiteral("harness %1 failed (%2): %3")
                      .arg(args.join(' '))
                      .arg(r.exitCode)
                      .arg(QString::fromLocal8Bit(r.err.right(400)));
    return result;
}

// Busy loops on every core while alive.
class BusyLoops
{
public:
    // The threads spin from here on, so the load is present before the caller starts its harness.
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                // volatile makes each addition a real memory access, so the compiler cannot reduce
                // the loop body to nothing.
                volatile unsigned long spin = 0;
                // Relaxed order is enough: the flag publishes no other data, and the loop just has
                // to see it at some point.
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    // Stop first, then join: a std::thread destroyed while still joinable terminates the process,
    // and joining before the flag is set would wait forever.
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

QString loadAverage()
{
    // "0.50 0.40 0.30 1/200 1234" becomes "0.50 0.40 0.30": the 1, 5 and 15 minute averages
    // without the task counts.
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QStringLiteral("?");
}

// ---- The table ----

struct Row
{
    // Finished text, formatted by the figure; printTable() adds nothing but the cell borders, so a
    // "|" in a value would split its cell.
    QString figure, now, reference, ratio, goal;
};

// Rows and notes gather here while the figures run and are printed together by printTable().
// Figures run one after the other on the main thread, so no lock is needed.
std::vector<Row> g_rows;
QStringList g_notes;

// Also reports the row on stderr as soon as it is known. The table goes to stdout, so it can be
// redirected without this progress output.
void row(const QString& figure, const QString& now, const QString& reference, const QString& r, const QString& goal)
{
    g_rows.push_back({figure, now, reference, r, goal});
    std::fprintf(stderr, "  %s: %s | %s\n", qPrintable(figure), qPrintable(now), qPrintable(reference));
}

QString capture()
{
    return QStringLiteral(CARPLAY_DATA_DIR "/nmea/ublox-8.log");
}

// The CPUs this process may run on (a cpuset or taskset may give it fewer
// than the machine has): the busy figure loads each of them.
int usableCpus()
{
    // The call fails when the kernel's CPU mask is larger than the fixed-size cpu_set_t. The
    // fallback is the hardware count, which may be reported as 0, hence at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// ---- Writer offsets ----

void writerOffsets(bool busy)
{
    const int cores = usableCpus();
    // `sent` is the writer's own offset, `bare` that of a plain sleep measured by the same harness
    // run, which shows how much of it the machine itself causes.
    Percentiles sent, bare;
    QString policy, failure;
    // The first failure ends the loop. What earlier runs added is then dropped and the row says
    // "failed".
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        // A pointer, so the idle figure starts no threads at all, while the busy one starts a new
        // set for each run.
        std::unique_ptr<BusyLoops> loops;
        if (busy)
            loops = std::make_unique<BusyLoops>(cores);
        const QJsonObject r = harness({QStringLiteral("offsets"), QString::number(g.writerSeconds), capture()}, failure);
        // Ends the load as soon as the harness is done, so it does not carry over into the
        // evaluation below or into a later figure.
        loops.reset();
        sent.add(numbers(r.value(QLatin1String("offsets_ms"))));
        bare.add(numbers(r.value(QLatin1String("reference_ms"))));
        // Overwritten by each run: the table shows the policy the last run reported.
        policy = r.value(QLatin1String("policy")).toString();
    }
    const QString label = busy ? QStringLiteral("location send offset from x.500 UTC, every core busy (%1 busy loops)")
                                     .arg(cores)
                               : QStringLiteral("location send offset from x.500 UTC, idle");
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("p99 ≤ %1 ms").arg(busy ? 2 : 0.3));
        g_notes << failure;
        return;
    }
    row(label, sent.text(3, " ms") + QStringLiteral(" [%1]").arg(policy),
        QStringLiteral("0; a bare absolute sleep here: ") + bare.text(3, " ms"), QStringLiteral("—"),
        busy ? QStringLiteral("p99 ≤ 2 ms") : QStringLiteral("p99 ≤ 0.3 ms"));
}

// ---- Priority inversion on the analysis lock ----

void inversion()
{
    const QString label = QStringLiteral("location writer's wait for the analysis lock, one CPU: a normal thread "
                                         "holding it in a loop, a busy real-time thread below the writer");
    const QString goal = QStringLiteral("p99 ≤ 3 ms (the holder's 2 ms turn)");
    Percentiles inheriting, plain;
    QString failure, skipped;
    // A skipped harness ends the loop as well, since its result carries a reason instead of
    // samples.
    for (int i = 0; i < g.runs && failure.isEmpty() && skipped.isEmpty(); ++i) {
        const Run r = run(QStringLiteral(CARPLAY_BENCH_INVERSION), {QString::number(g.inversionSeconds)});
        const QJsonObject result = lastObject(r.out);
        if (!r.ok() || result.isEmpty()) {
            failure = QStringLiteral("carplay-bench-inversion failed (%1): %2")
                          .arg(r.exitCode)
                          .arg(QString::fromLocal8Bit(r.err.right(400)));
            break;
        }
        // Empty when the key is absent, which is the normal case.
        skipped = result.value(QLatin1String("skipped")).toString();
        inheriting.add(numbers(result.value(QLatin1String("inheriting_ms"))));
        plain.add(numbers(result.value(QLatin1String("plain_ms"))));
    }
    // Failure takes precedence over a skip in the row. A skip adds no note, so it does not change
    // the exit code; a failure does.
    if (!failure.isEmpty() || !skipped.isEmpty()) {
        row(label, failure.isEmpty() ? QStringLiteral("skipped: ") + skipped : QStringLiteral("failed"), QString(),
            QString(), goal);
        if (!failure.isEmpty())
            g_notes << failure;
        return;
    }
    // The ratio compares the medians of the two p99 values, because the goal is about the worst
    // waits and not the typical one.
    row(label, QStringLiteral("priority-inheriting lock: ") + inheriting.text(3, " ms"),
        QStringLiteral("the plain recursive mutex before: ") + plain.text(3, " ms"),
        ratio(inheriting.p99.mid(), plain.p99.mid()), goal);
}

// ---- Replay ----

// E epochs of the capture, from its first "GNRMC" line on, repeated; comment
// lines dropped. Kept in the work directory (about 810 bytes an epoch).
QString replayInput(int epochs, QString& failure)
{
    // The epoch count is part of the name, so inputs of different sizes live side by side, and a
    // file that exists is reused as it is.
    const QString path = g.work + QStringLiteral("/replay-%1.log").arg(epochs);
    if (QFileInfo::exists(path))
        return path;
    QFile in(capture());
    if (!in.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("cannot read %1").arg(capture());
        return QString();
    }
    QList<QByteArray> lines;
    bool started = false;
    for (const QByteArray& line : in.readAll().split('\n')) {
        // Stays true once the first GNRMC line has been seen. Lines before it belong to an
        // incomplete epoch and would otherwise come back at each repetition.
        started = started || line.contains("GNRMC");
        // split() took the newline away, so it is put back; a carriage return before it is still
        // part of the line.
        if (started && !line.startsWith('#') && !line.isEmpty())
            lines << line + '\n';
    }
    QDir().mkpath(g.work);
    // Written under another name and renamed when finished: an interrupted run must not leave a
    // short file that the existence check above would accept next time.
    QFile out(path + QStringLiteral(".part"));
    // The empty check guards the modulo and lines[0] below, and comes first so that no empty .part
    // file is created.
    if (lines.isEmpty() || !out.open(QIODevice::WriteOnly)) {
        failure = QStringLiteral("cannot write %1").arg(out.fileName());
        return QString();
    }
    int written = 0;
    // Walks the captured lines in a circle. The epoch is counted before its first line is written:
    // for 2 epochs the third GNRMC raises `written` to 3 and ends the loop, which leaves two whole
    // epochs in the file, even when the capture itself is shorter than that.
    for (int i = 0;; i = (i + 1) % lines.size()) {
        if (lines[i].contains("GNRMC") && ++written > epochs)
            break;
        out.write(lines[i]);
    }
    out.close();
    // QFile::rename() does not replace an existing file, so a leftover has to go first.
    QFile::remove(path);
    QFile::rename(out.fileName(), path);
    return path;
}

void replay()
{
    const QString label = QStringLiteral("replay, µs per RMC epoch (%1 epochs)").arg(g.epochs);
    QString failure;
    // Both inputs are made before any timing starts, so generating them is not part of a measured
    // run.
    const QString big = replayInput(g.epochs, failure);
    const QString small = failure.isEmpty() ? replayInput(g.smallEpochs, failure) : QString();
    // Optional: when it is not on the PATH, `theirs` stays empty, its median is NaN and the ratio
    // becomes a dash.
    const QString gpsdecode = QStandardPaths::findExecutable(QStringLiteral("gpsdecode"));
    Spread ours, theirs;
    // The difference of a long and a short run leaves out start-up and exit.
    const double epochs = double(g.epochs - g.smallEpochs);
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        // Reports failure through the captured string and still returns a time; the row is
        // discarded in that case, so the value does not matter.
        auto replayRun = [&](const QString& file) {
            const Run r = run(QStringLiteral(CARPLAY_SIM), {QStringLiteral("replay"), file}, QString(), true);
            if (!r.ok())
                failure = QStringLiteral("carplay-sim replay %1 failed (%2)").arg(file).arg(r.exitCode);
            return r.seconds;
        };
        // With 100000 and 1000 epochs, runs of 1.09 s and 0.10 s give 0.99 s over 99000 epochs, or
        // 10 µs each.
        ours.add((replayRun(big) - replayRun(small)) / epochs * 1e6);
        if (!gpsdecode.isEmpty()) {
            // gpsdecode reads its input from stdin, whereas the simulator opens the file itself;
            // both discard their output, and the same subtraction is applied.
            const double t = run(gpsdecode, {}, big, true).seconds - run(gpsdecode, {}, small, true).seconds;
            theirs.add(t / epochs * 1e6);
        }
    }
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("≤ 0.1 × gpsdecode"));
        g_notes << failure;
        return;
    }
    row(label, ours.text(2, " µs"),
        gpsdecode.isEmpty() ? QStringLiteral("gpsdecode not installed")
                            : QStringLiteral("gpsd's gpsdecode on the same file: ") + theirs.text(2, " µs"),
        ratio(ours.mid(), theirs.mid()), QStringLiteral("≤ 0.1 × gpsdecode"));
}

// ---- Callback to QML ----

void signalLatency()
{
    // Three paths timed in one harness run: through the library, through a plain queued call and
    // through a queued emission of the signal.
    Percentiles library, plain, emission;
    Spread ratio50, ratio99;
    QString failure;
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        const QJsonObject r = harness({QStringLiteral("signal"), QString::number(g.signalCount), capture()}, failure);
        const std::vector<double> lib = numbers(r.value(QLatin1String("library_us")));
        const std::vector<double> queued = numbers(r.value(QLatin1String("plain_us")));
        library.add(lib);
        plain.add(queued);
        emission.add(numbers(r.value(QLatin1String("emission_us"))));
        // The ratio is taken inside each run and the median over these ratios. A machine that is
        // slower during one run slows both sides, so much of that cancels, which dividing two
        // separate medians would not ensure.
        ratio50.add(percentile(lib, 50) / percentile(queued, 50));
        ratio99.add(percentile(lib, 99) / percentile(queued, 99));
    }
    const QString label = QStringLiteral("middleware callback → QML signal");
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("within 1.2 × the plain call"));
        g_notes << failure;
        return;
    }
    row(label, library.text(1, " µs", false),
        QStringLiteral("a plain queued call between the same threads: %1; a queued emission of the same signal "
                       "to the same handler: %2")
            .arg(plain.text(1, " µs", false), emission.text(1, " µs", false)),
        QStringLiteral("p50 %1×, p99 %2×").arg(ratio50.mid(), 0, 'f', 2).arg(ratio99.mid(), 0, 'f', 2),
        QStringLiteral("within 1.2 × the plain call"));
}

// ---- Start-up ----

void startup()
{
    // Milliseconds: the empty plug-in, the real one in a directory without its files, and the real
    // one with the files in place.
    Spread empty, fresh, used;
    QString failure;
    // One process for each start-up, so loading the plug-in is paid each time and nothing stays
    // loaded from the start before.
    auto once = [&](const QString& plugin, const QString& dir) {
        const Run r = run(QStringLiteral(CARPLAY_BENCH_STARTUP), {plugin, dir});
        // The NaN default tells a missing "ready_us" from a real 0, and the check below turns it
        // into a failure. Here the whole output must be one JSON object, not just its last line.
        const double us = QJsonDocument::fromJson(r.out).object().value(QLatin1String("ready_us")).toDouble(NAN);
        if (!r.ok() || std::isnan(us))
            failure = QStringLiteral("start-up harness failed (%1): %2")
                          .arg(r.exitCode)
                          .arg(QString::fromLocal8Bit(r.err.right(300)));
        return us / 1000.0;
    };
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        std::vector<double> e, f, u;
        // Each round starts three processes, so the defaults of 20 start-ups and 3 runs make 180.
        // The run's value is the median of its rounds, which keeps a single slow start out of the
        // spread.
        for (int k = 0; k < g.startups && failure.isEmpty(); ++k) {
            // A new directory each round, and the order of the calls below matters: the second
            // call finds no files of the real plug-in, the third finds what the second left
            // behind. Swapping or sharing directories would make both of them warm starts.
            QTemporaryDir dir;
            e.push_back(once(QStringLiteral(CARPLAY_BENCH_EMPTY_PLUGIN), dir.path()));
            f.push_back(once(QStringLiteral(CARPLAY_PLUGIN_FILE), dir.path()));
            u.push_back(once(QStringLiteral(CARPLAY_PLUGIN_FILE), dir.path()));
        }
        empty.add(median(e));
        fresh.add(median(f));
        used.add(median(u));
    }
    const QString label = QStringLiteral("`CreateAppControl` → ready (load included), no files yet / files present");
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("≤ 5 ms cold"));
        g_notes << failure;
        return;
    }
    row(label, fresh.text(2, " ms") + QStringLiteral(" / ") + used.text(2, " ms"),
        QStringLiteral("an empty plug-in: ") + empty.text(2, " ms"),
        ratio(fresh.mid(), empty.mid()) + QStringLiteral(" / ") + ratio(used.mid(), empty.mid()),
        QStringLiteral("≤ 5 ms cold"));
}

// ---- Qt thread probe ----

void probe()
{
    // `session` and `idle` come from the same harness process, so they share the machine's timer
    // behaviour and can be compared directly.
    Percentiles session, idle;
    QString failure;
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        const QJsonObject r = harness({QStringLiteral("probe"), QString::number(g.probeSeconds), capture()}, failure);
        session.add(numbers(r.value(QLatin1String("session_us"))));
        idle.add(numbers(r.value(QLatin1String("idle_us"))));
    }
    const QString label = QStringLiteral("Qt thread: lateness of a 1 ms probe timer, session with location flowing");
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("—"));
        g_notes << failure;
        return;
    }
    // Only p99 is compared: lateness matters in the tail, and the medians are visible in the two
    // cells.
    row(label, session.text(0, " µs"), QStringLiteral("the same probe before the plug-in is loaded: ") + idle.text(0, " µs"),
        ratio(session.p99.mid(), idle.p99.mid()) + QStringLiteral(" at p99"), QStringLiteral("—"));
}

// ---- Steady state ----

// Instruction counts of one callgrind dump. A part's own work is its own
// instructions plus the calls it makes into the libraries below it (Qt, the
// C and C++ runtimes), not its calls into the other part: the plug-in's
// calls into the simulated middleware count as the simulation's. Only calls
// that begin and end inside the window are short enough to count this way,
// which is why no call from outside into a part is used.
struct Instructions
{
    // Instruction counts for the whole window, not per second; callers divide by `seconds`.
    // `trace` is a share of the work shown next to the simulation's, not a further part to add to
    // it.
    double total = 0, library = 0, simulator = 0, trace = 0;
    double seconds = 0; // the window's length
    // False means that none of the counts may be used.
    bool read = false;
};

// Reads the dump as a small state machine: "ob=" sets the object for the cost lines after it,
// while "cob=", "cfn=" and "calls=" describe a call whose cost is on the next cost line. Without a
// readable file or a total, `read` stays false.
Instructions readCallgrind(const QString& path, const QString& harnessPath)
{
    Instructions n;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return n;
    enum Part { Library, Simulation, Other };
    const QByteArray host = harnessPath.toLocal8Bit();
    // The harness program hosts the simulated session, so its own code counts as simulation. Qt
    // and the runtimes fall under Other.
    auto part = [&](const QByteArray& ob) {
        if (ob.endsWith("libcarplayCtrl.so"))
            return Library;
        if (ob.contains("libcarplay-platform-sim.so") || ob == host)
            return Simulation;
        return Other;
    };
    Part current = Other, callee = Other;
    // The called function's name, kept until the next call replaces it; it is looked at only on a
    // call's cost line.
    QByteArray cfn;
    // `callCost` marks the next cost line as the inclusive cost of a call. `calleeGiven` records
    // whether that call named an object of its own.
    bool callCost = false, calleeGiven = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const char c = line.at(0);
        if (line.startsWith("ob=")) {
            current = part(line.mid(3));
        } else if (line.startsWith("cob=")) {
            callee = part(line.mid(4));
            calleeGiven = true;
        } else if (line.startsWith("cfn=")) {
            cfn = line.mid(4);
        } else if (line.startsWith("calls=")) {
            callCost = true;
        } else if (line.startsWith("summary:")) {
            // Parses as a number because callgrind counts one event, instructions, by default.
            // With several events the conversion would give 0 and the dump would count as unread.
            n.total = line.mid(8).trimmed().toDouble();
        } else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*') {
            // A cost line is a position followed by a count, as in "12 40"; the position may also
            // be relative (+, -) or unchanged (*).
            const QList<QByteArray> fields = line.split(' ');
            const double ir = fields.size() >= 2 ? fields.at(1).toDouble() : 0;
            // No "cob=" line means that the callee is in the caller's own object. In the library,
            // "12 40" adds 40, a call into Qt costing 900 adds 900, and a call into the simulation
            // costing 5000 adds nothing. A call within the library adds nothing either, since the
            // callee's own lines are counted by themselves and would be counted twice.
            const Part to = calleeGiven ? callee : current;
            // Own instructions, or a call into the libraries below.
            if (!callCost || to == Other) {
                if (current == Library)
                    n.library += ir;
                else if (current == Simulation)
                    n.simulator += ir;
            }
            // Counted for a caller in any object, with everything the trace function calls in
            // turn.
            if (callCost && cfn.startsWith("sim::record("))
                n.trace += ir;
            // The callee belongs to one call. Left set, it would make the next cost line look like
            // a call too and misplace its instructions.
            if (callCost) {
                callCost = false;
                calleeGiven = false;
            }
        }
    }
    n.read = n.total > 0;
    return n;
}

// The steady harness under callgrind, with `env` added to its environment;
// when it cannot run, `why` says so.
Instructions steadyInstructions(const QMap<QString, QString>& env, QString& why)
{
    Instructions n;
    // Set before the checks, so it also holds text after a successful run; callers must look at
    // `read` first.
    why = QStringLiteral("instructions n/a (valgrind not installed)");
#ifdef CARPLAY_BENCH_SANITIZED
    // Programs built with sanitizers do not run under valgrind, so in this build the function
    // returns before it starts anything.
    const QString valgrind;
    why = QStringLiteral("instructions n/a (sanitizer build)");
#else
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
#endif
    if (valgrind.isEmpty())
        return n;
    // Deleted with the dump on return, so the dump is parsed inside this function.
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/steady.cg");
    // Uncompressed strings are required: by default callgrind writes a name once and then refers
    // to it by number, and the parser compares full object and function names. The output is kept
    // because the window's length is read from it.
    const Run r = run(valgrind,
                      {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + out,
                       QStringLiteral("--compress-strings=no"), QStringLiteral("--compress-pos=no"),
                       QStringLiteral(CARPLAY_BENCH_HARNESS), QStringLiteral("steady"), QString::number(g.steadySeconds),
                       capture()},
                      QString(), false, env);
    const double seconds = lastObject(r.out).value(QLatin1String("seconds")).toDouble(NAN);
    // The suffix .1 names the first dump triggered while the program runs. The dump at exit has no
    // suffix and would cover more than the measured window.
    n = readCallgrind(out + QStringLiteral(".1"), QStringLiteral(CARPLAY_BENCH_HARNESS));
    n.seconds = seconds;
    // All three conditions end in the one flag `read`, so callers have a single thing to check. A
    // NaN length must not get through, as both callers divide by it.
    if (!r.ok() || !n.read || std::isnan(seconds)) {
        n.read = false;
        why = QStringLiteral("instructions n/a (callgrind run failed)");
        g_notes << QStringLiteral("callgrind steady run: exit %1: %2").arg(r.exitCode).arg(QString::fromLocal8Bit(r.err.right(300)));
    }
    return n;
}

void steady()
{
    const QString label = QStringLiteral("steady state, session with location flowing");
    const QString goal = QStringLiteral("library's own work ≤ 100 k instructions/s");
    Spread libraryWakeups, allWakeups;
    QString failure, byThread;
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        const QJsonObject r = harness({QStringLiteral("steady"), QString::number(g.steadySeconds), capture()}, failure);
        const QJsonObject w = r.value(QLatin1String("wakeups_per_s")).toObject();
        double library = 0, all = 0;
        // Cleared for each run, so the note at the end shows the last one.
        byThread.clear();
        // The keys are thread names. Linux cuts these to 15 characters, so the harness's file name
        // is cut to the same length before it is compared; uncut, a longer name would not match
        // and the Qt thread would be missing from the library's sum.
        for (auto it = w.begin(); it != w.end(); ++it) {
            all += it.value().toDouble();
            if (it.value().toDouble() > 0)
                byThread += QStringLiteral(" %1 %2").arg(it.key()).arg(it.value().toDouble(), 0, 'f', 1);
            // The plug-in's two threads and the Qt thread, whose only work here is the plug-in's timers.
            if (it.key() == QLatin1String("cp-writer") || it.key() == QLatin1String("cp-feed")
                || it.key() == QFileInfo(QStringLiteral(CARPLAY_BENCH_HARNESS)).fileName().left(15))
                library += it.value().toDouble();
        }
        libraryWakeups.add(library);
        allWakeups.add(all);
    }
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), goal);
        g_notes << failure;
        return;
    }

    // Instructions under callgrind: slow, and the same from run to run, so once.
    QString instructions;
    // On failure `instructions` holds the reason and goes into the row as it is. On success it is
    // replaced below. Wakeups are shown either way.
    const Instructions n = steadyInstructions({}, instructions);
    if (n.read) {
        // Thousands per second: 3 000 000 instructions in a window of 20 s give "150 k".
        auto k = [&](double v) { return QString::number(v / n.seconds / 1000.0, 'f', 0) + QStringLiteral(" k"); };
        instructions = QStringLiteral("library's own %1 instructions/s (process %2, simulation %3, of it its trace %4)")
                           .arg(k(n.library), k(n.total), k(n.simulator), k(n.trace));
    }
    g_notes << QStringLiteral("steady state, wakeups/s by thread (last run):") + byThread;
    row(label,
        instructions + QStringLiteral("; wakeups/s: plug-in threads and Qt thread %1, whole process %2")
                           .arg(libraryWakeups.text(1), allWakeups.text(1)),
        QStringLiteral("—"), QStringLiteral("—"), goal);
}

// ---- Recorder ----

// The time recording adds: on minus off under the same condition, each run's
// percentile against the same percentile of the same run.
struct Added
{
    // Differences in nanoseconds, one for each run.
    Spread p50, p99;
    void add(const std::vector<double>& on, const std::vector<double>& off)
    {
        // A difference of percentiles, not a percentile of differences: the two series are
        // separate samples with no pairing between them. A p50 of 300 ns on and 40 ns off adds
        // 260. Noise can make the result negative.
        p50.add(percentile(on, 50) - percentile(off, 50));
        p99.add(percentile(on, 99) - percentile(off, 99));
    }
    QString text() const
    {
        return QStringLiteral("added p50 %1, p99 %2").arg(p50.text(0, QStringLiteral(" ns")), p99.text(0, QStringLiteral(" ns")));
    }
};

void record()
{
    const QString label = QStringLiteral("recorder (CARPLAY_RECORD): time added per recorded event on the calling thread");
    if (QStringLiteral(CARPLAY_BENCH_RECORD).isEmpty()) {
        g_notes << QStringLiteral("recorder figures: built without the recorder (CARPLAY_RECORDER)");
        return;
    }
    // Absolute times for each condition; the `Added` values below are what the goals refer to.
    Percentiles on, off, cold, coldOff, longOn, longOff, woken;
    Added running, afterPause, afterLong;
    Spread lingering, idle;
    // Reported by the harness and used in the row labels, so the text follows the pauses that were
    // really applied.
    double longPause = NAN, linger = NAN;
    QString failure;
    for (int i = 0; i < g.runs && failure.isEmpty(); ++i) {
        const Run r = run(QStringLiteral(CARPLAY_BENCH_RECORD), {QString::number(g.tiny ? 200 : 100000)});
        const QJsonObject result = lastObject(r.out);
        if (!r.ok() || result.isEmpty()) {
            failure = QStringLiteral("record harness failed (%1): %2").arg(r.exitCode).arg(QString::fromLocal8Bit(r.err.right(300)));
            break;
        }
        // A misspelt or missing name gives an empty series, which shows as "n/a" in the table
        // instead of failing the run.
        auto series = [&](const char* name) { return numbers(result.value(QLatin1String(name))); };
        on.add(series("on_ns"));
        off.add(series("off_ns"));
        cold.add(series("on_after_pause_ns"));
        coldOff.add(series("off_after_pause_ns"));
        longOn.add(series("on_after_long_pause_ns"));
        longOff.add(series("off_after_long_pause_ns"));
        woken.add(series("on_woken_ns"));
        // Takes on and off from the same run, so a difference does not mix two states of the
        // machine.
        running.add(series("on_ns"), series("off_ns"));
        afterPause.add(series("on_after_pause_ns"), series("off_after_pause_ns"));
        afterLong.add(series("on_after_long_pause_ns"), series("off_after_long_pause_ns"));
        lingering.add(result.value(QLatin1String("writer_wakeups_lingering")).toDouble());
        idle.add(result.value(QLatin1String("writer_wakeups_idle")).toDouble());
        longPause = result.value(QLatin1String("long_pause_ms")).toDouble();
        linger = result.value(QLatin1String("linger_ms")).toDouble();
        // A note for the reader. It does not contain "failed", so dropped events leave the exit
        // code alone.
        if (result.value(QLatin1String("dropped")).toDouble() > 0)
            g_notes << QStringLiteral("record harness: %1 events dropped").arg(result.value(QLatin1String("dropped")).toDouble());
    }
    if (!failure.isEmpty()) {
        row(label, QStringLiteral("failed"), QString(), QString(), QStringLiteral("p99 ≤ 2 µs"));
        g_notes << failure;
        return;
    }
    const QString ns = QStringLiteral(" ns");
    row(label + QStringLiteral(", events at 20 000/s"), running.text() + QStringLiteral("; on: ") + on.text(0, ns, false),
        QStringLiteral("the hook with recording off: ") + off.text(0, ns, false), QStringLiteral("—"),
        QStringLiteral("p99 ≤ 2 µs"));
    row(label + QStringLiteral(", the first event after a 1 ms pause"),
        afterPause.text() + QStringLiteral("; on: ") + cold.text(0, ns, false),
        QStringLiteral("off after the same pause: ") + coldOff.text(0, ns, false), QStringLiteral("—"),
        QStringLiteral("≤ 5 µs"));
    // Two conditions share this row. The added time covers just the lingering case, for which
    // there is an off series after the same pause.
    row(label + QStringLiteral(", the first event after a %1 ms pause (the writer lingering) / with the writer asleep (woken by the event)").arg(longPause),
        afterLong.text() + QStringLiteral("; on: ") + longOn.text(0, ns, false) + QStringLiteral(" / on: ") + woken.text(0, ns, false),
        QStringLiteral("off after the same pause: ") + longOff.text(0, ns, false), QStringLiteral("—"), QStringLiteral("—"));
    row(QStringLiteral("recorder: the writer's wakeups/s, in the second after the last line (lingering %1 ms) / once idle past it").arg(linger),
        lingering.text(0) + QStringLiteral(" / ") + idle.text(0), QStringLiteral("—"), QStringLiteral("—"),
        QStringLiteral("0 idle"));

    // Separate reasons, because either run can fail while the other one has a figure to show.
    QString whyOff, whyOn;
    // Has to outlive the second run, which records into it; the recording is deleted when this
    // function returns.
    QTemporaryDir dir;
    // The same harness twice, with CARPLAY_RECORD as the one difference in the environment, so the
    // change in the library's instructions is the recorder's.
    const Instructions without = steadyInstructions({}, whyOff);
    const Instructions with =
        steadyInstructions({{QStringLiteral("CARPLAY_RECORD"), dir.filePath(QStringLiteral("steady.jsonl"))}}, whyOn);
    auto k = [](const Instructions& n) {
        return QString::number(n.library / n.seconds / 1000.0, 'f', 0) + QStringLiteral(" k/s");
    };
    // Each count is divided by the length of its own window, as the two runs need not be equally
    // long.
    row(QStringLiteral("recorder: steady state with location flowing, library's own instructions"),
        with.read ? k(with) : whyOn, QStringLiteral("recording off: ") + (without.read ? k(without) : whyOff),
        with.read && without.read ? ratio(with.library / with.seconds, without.library / without.seconds) : QStringLiteral("—"),
        QStringLiteral("≤ 1.5 × off"));
}

// ---- Micro figures ----

void micro()
{
    const QString program = QStringLiteral(CARPLAY_BENCH_MICRO);
    if (program.isEmpty()) {
        g_notes << QStringLiteral("micro figures: built without Google Benchmark (libbenchmark-dev)");
        return;
    }
    // Repetitions take the place of the runs: the program starts once and each repetition becomes
    // one value of a Spread.
    QStringList args{QStringLiteral("--benchmark_format=json"),
                     QStringLiteral("--benchmark_repetitions=%1").arg(g.runs)};
    if (g.tiny)
        args << QStringLiteral("--benchmark_min_time=0.001");
    const Run r = run(program, args);
    if (!r.ok()) {
        g_notes << QStringLiteral("micro figures failed (%1): %2").arg(r.exitCode).arg(QString::fromLocal8Bit(r.err.right(300)));
        return;
    }
    std::map<QString, Spread> byName;
    for (const QJsonValue& b : QJsonDocument::fromJson(r.out).object().value(QLatin1String("benchmarks")).toArray()) {
        const QJsonObject o = b.toObject();
        // With repetitions the report also holds aggregate entries such as mean and standard
        // deviation, which would distort the median and the range.
        if (o.value(QLatin1String("run_type")).toString() != QLatin1String("iteration"))
            continue;
        // "run_name" is the same for all repetitions of a benchmark, so they collect under one
        // key.
        byName[o.value(QLatin1String("run_name")).toString()].add(o.value(QLatin1String("real_time")).toDouble());
    }
    const struct
    {
        const char* name;
        // Null where there is nothing to compare with; that row then gets dashes.
        const char* reference;
        const char* figure;
    } pairs[] = {
        {"speedListNow", "speedListQtReference", "speed list of one cycle, ns"},
        {"timeFieldsNow", "timeFieldsQtReference", "time fields of one cycle, ns"},
        {"quoteLineNow", "quoteLineDocumentReference", "JSON quoting of one replay line, ns"},
        {"analysisOfOneChunk", nullptr, "one chunk through hand-over, time fields and analysis, ns"},
    };
    for (const auto& p : pairs) {
        // A benchmark missing from the report gets an empty Spread here and prints "n/a". The
        // reference stays valid when the lookup below inserts another entry, which std::map
        // guarantees; a hash or vector would not.
        const Spread& now = byName[QString::fromLatin1(p.name)];
        if (!p.reference) {
            row(QString::fromUtf8(p.figure), now.text(0), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"));
            continue;
        }
        const Spread& ref = byName[QString::fromLatin1(p.reference)];
        row(QString::fromUtf8(p.figure), now.text(0), QStringLiteral("the Qt-based code it replaced: ") + ref.text(0),
            ratio(now.mid(), ref.mid()), QStringLiteral("—"));
    }
}

void printTable(const QString& loadBefore)
{
    QTextStream out(stdout);
    out << "| figure | now | reference | ratio | goal |\n|---|---|---|---|---|\n";
    for (const Row& r : g_rows)
        out << "| " << r.figure << " | " << r.now << " | " << r.reference << " | " << r.ratio << " | " << r.goal
            << " |\n";
    // The load after the figures is read here and the one before was taken by main(), so a reader
    // can tell whether something else was running.
    out << "\n"
        << (g.tiny ? "Tiny run (CI): the figures mean nothing. " : "")
        << QStringLiteral("%1 runs each (median, spread min–max of the runs); %2 cores; load average %3 before, %4 after.\n")
               .arg(g.runs)
               .arg(usableCpus())
               .arg(loadBefore, loadAverage());
    for (const QString& note : g_notes)
        out << "- " << note << "\n";
}

// Returns 2, so a wrong command line can be told from a harness failure, which gives 1.
int usage()
{
    std::fprintf(stderr, "usage: carplay-bench [--runs N] [--seconds S] [--epochs E] [--tiny] [--work DIR]\n"
                         "                     [--only idle,busy,inversion,replay,signal,startup,steady,probe,micro,record]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the option's value and moves `i` past it, so the loop does not read it as an
        // option. A missing value, text and numbers below 1 all return false, which ends the
        // program with the usage text.
        auto value = [&](int& into) {
            bool ok = false;
            into = i + 1 < args.size() ? args.at(++i).toInt(&ok) : 0;
            return ok && into > 0;
        };
        if (a == QLatin1String("--tiny")) {
            g.tiny = true;
        } else if (a == QLatin1String("--runs")) {
            if (!value(g.runs))
                return usage();
        } else if (a == QLatin1String("--seconds")) {
            if (!value(g.writerSeconds))
                return usage();
        } else if (a == QLatin1String("--epochs")) {
            // At least 2, so that a shorter run of at least one epoch exists to subtract.
            if (!value(g.epochs) || g.epochs < 2)
                return usage();
            // A tenth of the long run, but not above the default: 5000 epochs give 500, 100000
            // keep 1000, and 2 give 1 through the lower limit. The difference therefore stays
            // positive.
            g.smallEpochs = std::max(1, std::min(g.smallEpochs, g.epochs / 10));
        } else if (a == QLatin1String("--only") && i + 1 < args.size()) {
            g.only = args.at(++i).split(',');
        } else if (a == QLatin1String("--work") && i + 1 < args.size()) {
            g.work = args.at(++i);
        } else {
            return usage();
        }
    }
    // After the whole command line, so sizes given explicitly are replaced as well; --only and
    // --work still apply.
    if (g.tiny) {
        g.runs = 1;
        g.writerSeconds = 3;
        g.epochs = 200;
        g.smallEpochs = 100;
        g.signalCount = 20;
        g.startups = 1;
        g.probeSeconds = 1;
        g.steadySeconds = 1;
        g.inversionSeconds = 1;
    }
    // Taken before the first figure, because the busy loops raise the average themselves.
    const QString loadBefore = loadAverage();
    std::fprintf(stderr, "carplay-bench: %s\n", g.tiny ? "tiny run" : "this takes a while; the table comes at the end");
    // This order is the order of the rows; --only selects from it and does not rearrange it.
    const std::pair<const char*, std::function<void()>> figures[] = {
        {"idle", [] { writerOffsets(false); }}, {"busy", [] { writerOffsets(true); }},
        {"inversion", inversion}, {"replay", replay}, {"signal", signalLatency}, {"startup", startup}, {"steady", steady},
        {"probe", probe}, {"micro", micro}, {"record", record}};
    for (const auto& [name, figure] : figures)
        if (g.only.isEmpty() || g.only.contains(QLatin1String(name)))
            figure();
    // Comes after all selected figures, since it prints what they gathered. Figures that failed
    // have a row too, so the table is complete even when the exit code is 1.
    printTable(loadBefore);
    // The figures never fail the run; a harness that does not work does.
    return g_notes.filter(QStringLiteral("failed")).isEmpty() ? 0 : 1;
}
