// Random whole sessions: runs seeded random scenarios through carplay-sim
// (a sanitizer build, as a child process) for a time budget and checks that
// every run exits 0 within its time bound, without a sanitizer report, with
// configuration files that read back to the same keys and the connection
// status disconnected once every device has left, with every sentence, text,
// touch and window the plug-in hands on keeping its rule (output_invariant.h),
// and that resident memory
// does not grow with the number of steps. A failing run prints its seed and
// a minimised scenario, ready to become a file in tests/scenarios/.
//
// With --seeds FILE it runs the seeds FILE lists for --build NAME (the
// regression set, tests/random/seeds.txt) instead of new ones.
//
//   random-sessions --sim PATH [--seconds N] [--jobs N] [--seed S] [--runs N]
//                   [--seeds FILE] [--build NAME]
//                   [--min-steps N] [--max-steps N] [--captures DIR] [--out DIR]
//                   [--minimise-seconds N] [--max-kib-per-1000-steps N]
//   random-sessions --seed S --dump [--min-steps N] [--max-steps N] [--captures DIR]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CHmiBackUp.h"
#include "generator.h"
#include "json_lines.h"
#include "output_invariant.h"
#include "store_grammar.h"

// The store reports through the host's error log; the check reads its answers only.
extern "C" void app_errorlog_output(const char*, const char*, const char*, ...) {}

namespace {

// --measure FILE -- PROGRAM ARGS...: runs PROGRAM, writes its peak resident
// memory (KiB) to FILE and exits as it did. The child dies with this process,
// so a run killed at its time bound leaves nothing behind.
int measure(const char* file, char** argv)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(125);
        execvp(argv[0], argv);
        std::fprintf(stderr, "random-sessions: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 125;
    }
    if (FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Options {
    QString sim;
    int seconds = 120;
    int jobs = 4;
    std::optional<quint64> seed;
    int runs = 0; // 0: as many as the budget holds
    QString seedsFile;
    std::vector<quint64> seeds; // the regression set's seeds for `build`; empty: new ones
    QString build; // the build under test, as the regression set names it
    int minimiseSeconds = 300;
    bool dump = false; // print the scenario of --seed and stop
    QString out;
    QString capturesDir;
    // The session's memory may grow this much with length (the sanitizers'
    // own bookkeeping grows with the work done); 0: not checked.
    double maxKibPer1000Steps = 512;
    tst::rnd::GeneratorSettings generator;
};

[[noreturn]] void usage(const QString& why)
{
    std::fprintf(stderr, "random-sessions: %s\n", qPrintable(why));
    std::fprintf(stderr, "usage: random-sessions --sim PATH [--seconds N] [--jobs N] [--seed S] [--runs N] "
                         "[--seeds FILE] [--build NAME] [--min-steps N] [--max-steps N] [--captures DIR] [--out DIR] [--minimise-seconds N] "
                         "[--max-kib-per-1000-steps N]\n");
    std::exit(2);
}

// The regression set: a line is "SEED BUILDS what it found", or
// "FIRST..LAST BUILDS why" for a run of seeds; BUILDS is "all" or a
// comma-separated list of default, asan, tsan; "#" starts a comment line.
std::vector<quint64> regressionSeeds(const QString& file, const QString& build)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        usage(file + ": cannot be read");
    static const QRegularExpression row(QStringLiteral("^(\\d+)(?:\\.\\.(\\d+))?\\s+([a-z,]+)\\s+\\S"));
    static const QStringList known = {"all", "default", "asan", "tsan"};
    std::vector<quint64> seeds;
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QRegularExpressionMatch m = row.match(line);
        const QStringList builds = m.captured(3).split(',');
        const quint64 first = m.captured(1).toULongLong();
        const quint64 last = m.captured(2).isEmpty() ? first : m.captured(2).toULongLong();
        if (!m.hasMatch() || last < first || last - first >= 100000 ||
            std::any_of(builds.begin(), builds.end(), [](const QString& b) { return !known.contains(b); }))
            usage(QStringLiteral("%1:%2: not \"SEED[..LAST] all|default,asan,tsan what it found\": %3")
                      .arg(file)
                      .arg(i + 1)
                      .arg(line));
        if (builds.contains("all") || builds.contains(build)) {
            for (quint64 seed = first; seed <= last; ++seed)
                seeds.push_back(seed);
        }
    }
    return seeds;
}

Options parseOptions(const QStringList& args)
{
    Options o;
    auto number = [&](int& i) -> qint64 {
        if (i + 1 >= args.size())
            usage(args.at(i) + " needs a value");
        bool ok = false;
        const qint64 v = args.at(++i).toLongLong(&ok);
        if (!ok || v < 0)
            usage(args.at(i - 1) + " needs a number, not \"" + args.at(i) + "\"");
        return v;
    };
    auto text = [&](int& i) -> QString {
        if (i + 1 >= args.size())
            usage(args.at(i) + " needs a value");
        return args.at(++i);
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == "--sim")
            o.sim = text(i);
        else if (a == "--seconds")
            o.seconds = int(number(i));
        else if (a == "--jobs")
            o.jobs = std::max(1, int(number(i)));
        else if (a == "--seed")
            o.seed = quint64(number(i));
        else if (a == "--runs")
            o.runs = int(number(i));
        else if (a == "--seeds")
            o.seedsFile = text(i);
        else if (a == "--build")
            o.build = text(i);
        else if (a == "--min-steps")
            o.generator.minSteps = std::max(2, int(number(i)));
        else if (a == "--max-steps")
            o.generator.maxSteps = std::max(2, int(number(i)));
        else if (a == "--minimise-seconds")
            o.minimiseSeconds = int(number(i));
        else if (a == "--max-kib-per-1000-steps")
            o.maxKibPer1000Steps = double(number(i));
        else if (a == "--dump")
            o.dump = true;
        else if (a == "--out")
            o.out = text(i);
        else if (a == "--captures") {
            o.capturesDir = text(i);
            const QDir dir(o.capturesDir);
            // gps_capture takes only captures with a GNRMC line.
            for (const QString& name : dir.entryList({"*.log"}, QDir::Files, QDir::Name)) {
                QFile capture(dir.absoluteFilePath(name));
                if (capture.open(QIODevice::ReadOnly) && capture.readAll().contains("GNRMC"))
                    o.generator.captures << capture.fileName();
            }
        } else
            usage("unknown argument \"" + a + "\"");
    }
    if (o.dump && !o.seed)
        usage("--dump prints the scenario of a --seed");
    if (o.sim.isEmpty() && !o.dump)
        usage("--sim names the carplay-sim to run");
    if (o.generator.maxSteps < o.generator.minSteps)
        usage("--max-steps is below --min-steps");
    if (!o.seedsFile.isEmpty()) {
        if (o.build.isEmpty() || o.seed)
            usage("--seeds runs the seeds of one --build, and no --seed");
        o.seeds = regressionSeeds(o.seedsFile, o.build);
        if (o.seeds.empty())
            usage(o.seedsFile + " lists no seed for " + o.build);
    }
    return o;
}

// Steps at one line each, as the scenario files in tests/scenarios/ are laid out.
QByteArray scenarioText(const QJsonObject& scenario)
{
    QByteArray text = "{\n";
    bool first = true;
    for (const char* part : {"platform", "files"}) {
        if (!scenario.contains(part))
            continue;
        text += (first ? "" : ",\n") + QByteArray("  \"") + part + "\": " +
                QJsonDocument(scenario.value(part).toObject()).toJson(QJsonDocument::Compact);
        first = false;
    }
    text += (first ? "" : ",\n") + QByteArray("  \"steps\": [\n");
    const QJsonArray steps = scenario.value("steps").toArray();
    for (int i = 0; i < steps.size(); ++i)
        text += "    " + QJsonDocument(steps.at(i).toObject()).toJson(QJsonDocument::Compact) +
                (i + 1 < steps.size() ? ",\n" : "\n");
    return text + "  ]\n}\n";
}

// A bound no sound run comes near: start-up and exit under a sanitizer, the
// waits, and a generous time per step.
int timeBoundMs(const QJsonObject& scenario)
{
    return 60000 + 2 * tst::rnd::waitTotalMs(scenario) + 40 * tst::rnd::stepCount(scenario);
}

// A text quoted as JSON writes it, so a CR or another control shows.
QString quoted(const std::string& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The text of a file the store wrote is the text the store writes for what
// it reads from that file: read with the store's own grammar and written
// back, it gives the same bytes (no line skipped, no key twice, no CR taken
// for the line end), and every value reads back through the store.
// Empty when it does.
QString readBackFault(const QString& dir, const QString& name, const QByteArray& text)
{
    const hu::store::Content content =
        hu::store::parse(text.constData(), std::min(size_t(text.size()), hu::store::kMaxFileBytes), true);
    const std::string written = hu::store::serialise(content);
    if (written != text.toStdString()) {
        const QList<QByteArray> had = text.split('\n');
        const QList<QByteArray> reads = QByteArray::fromStdString(written).split('\n');
        int line = 0;
        while (line < had.size() && line < reads.size() && had.at(line) == reads.at(line))
            ++line;
        return QStringLiteral("line %1 is %2, which the store reads and writes back as %3")
            .arg(line + 1)
            .arg(quoted(had.value(line).left(80).toStdString()),
                 line < reads.size() - 1 ? quoted(reads.at(line).left(80).toStdString()) : QStringLiteral("nothing"));
    }
    CHmiBackUp::setDirectory(dir.toLocal8Bit().constData());
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, name.toLocal8Bit().constData(), "");
    QString fault;
    std::vector<char> buffer(hu::store::kMaxFileBytes);
    for (const hu::store::Section& section : content) {
        for (const hu::store::Entry& entry : section.entries) {
            CHmiBackUp::getStringValue(conf, section.name.c_str(), entry.key.c_str(), buffer.data(), buffer.size());
            if (fault.isEmpty() && buffer.data() != entry.value)
                fault = QStringLiteral("key %1 reads back as %2, not %3")
                            .arg(quoted(entry.key), quoted(std::string(buffer.data()).substr(0, 80)),
                                 quoted(entry.value.substr(0, 80)));
        }
    }
    CHmiBackUp::ConfigFileRelease(conf);
    return fault;
}

struct Outcome {
    QString failure; // empty: every invariant held
    qint64 sessionKb = 0;
    qint64 wallMs = 0;
    QString details;
};

// The kind of a failure, for the minimiser: the failure without the
// scenario's file name and step number, which change as steps go.
QString failureKind(const QString& failure)
{
    static const QRegularExpression place(QStringLiteral("[^ ]*scenario\\.json: (step [^:]*: )?"));
    return QString(failure).remove(place);
}

const QRegularExpression kSanitizer(
    QStringLiteral("ERROR: AddressSanitizer|ERROR: LeakSanitizer|WARNING: ThreadSanitizer|runtime error:|"
                   "UndefinedBehaviorSanitizer|ThreadSanitizer: reported"));

// The devices that have not left when the status is read at the end: a
// device leaves with a "dev_detach" signal and then its detach, both after
// its last attach.
void trackDevices(const QJsonArray& steps, QMap<QString, bool>& present)
{
    for (const QJsonValue& v : steps) {
        const QJsonObject s = v.toObject();
        const QString dev = s.value("dev").toString();
        if (s.contains("attach"))
            present[s.value("attach").toString()] = false;
        else if (s.value("signal").toString() == QLatin1String("dev_detach") && present.contains(dev))
            present[dev] = true;
        else if (s.contains("detach") && present.value(s.value("detach").toString()))
            present.remove(s.value("detach").toString());
        else if (s.contains("burst"))
            trackDevices(s.value("burst").toArray(), present);
    }
}

QStringList devicesLeft(const QJsonArray& steps)
{
    QMap<QString, bool> present; // device -> its session has ended
    trackDevices(steps, present);
    return present.keys();
}

class Run
{
public:
    Run(const Options& options, const QJsonObject& scenario) : m_options(options), m_scenario(scenario) {}

    bool start()
    {
        if (!m_dir.isValid() || !write("scenario.json", m_scenario))
            return false;
        QDir().mkpath(path("data"));
        // The same file with one bad step at the end: carplay-sim reads it
        // all and runs nothing, so its peak memory is what the parsed
        // scenario itself takes.
        QJsonObject bad = m_scenario;
        QJsonArray steps = bad.value("steps").toArray();
        steps.append(QJsonObject{{"not_a_step", true}});
        bad["steps"] = steps;
        if (!write("parse_only.json", bad))
            return false;
        QProcess parse;
        setUp(parse, "parse_only.json", "parse_only.rss");
        parse.start();
        if (!parse.waitForFinished(60000) || parse.exitCode() != 2)
            return false;
        m_parseRssKb = readRss("parse_only.rss");

        setUp(m_process, "scenario.json", "rss");
        m_process.setStandardErrorFile(path("stderr"));
        m_bound = timeBoundMs(m_scenario);
        m_clock.start();
        m_process.start();
        return m_process.waitForStarted(10000);
    }

    // True once the run has ended, by itself or at its bound.
    bool poll(int waitMs)
    {
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(waitMs))
            return true;
        if (m_clock.elapsed() <= m_bound)
            return false;
        m_timedOut = true;
        m_process.kill();
        m_process.waitForFinished(10000);
        return true;
    }

    Outcome outcome()
    {
        Outcome o;
        o.wallMs = m_clock.elapsed();
        // The session's own memory: the run's peak above the parsed scenario's.
        if (const qint64 peak = readRss("rss"); peak > 0 && m_parseRssKb > 0)
            o.sessionKb = peak - m_parseRssKb;
        QFile errFile(path("stderr"));
        const QString err = errFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(errFile.readAll()) : QString();
        o.details = err.right(4000);
        const QRegularExpressionMatch sanitizer = kSanitizer.match(err);
        if (m_timedOut) {
            o.failure = QStringLiteral("time bound: still running after %1 ms").arg(m_bound);
        } else if (sanitizer.hasMatch()) {
            const QRegularExpressionMatch summary = QRegularExpression("SUMMARY: [^\n]*").match(err);
            o.failure = QStringLiteral("sanitizer: ") + (summary.hasMatch() ? summary.captured(0) : sanitizer.captured(0));
        } else if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
            o.failure = QStringLiteral("exit: %1: %2").arg(m_process.exitCode()).arg(err.trimmed().section('\n', -1));
        } else {
            o.failure = checkTrace();
        }
        return o;
    }

private:
    QString path(const QString& name) const { return m_dir.path() + '/' + name; }

    bool write(const QString& name, const QJsonObject& scenario)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(scenarioText(scenario)) >= 0;
    }

    qint64 readRss(const QString& name)
    {
        QFile rss(path(name));
        return rss.open(QIODevice::ReadOnly) ? rss.readAll().trimmed().toLongLong() : 0;
    }

    void setUp(QProcess& process, const QString& scenario, const QString& rss)
    {
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({"--measure", path(rss), "--", m_options.sim, "run", path(scenario), "--data-dir",
                              path("data"), "--keep", "--feed-port", "0", "--trace", path("trace.jsonl")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }

    QString checkTrace()
    {
        if (!QFileInfo::exists(path("trace.jsonl")))
            return QStringLiteral("trace: none written");
        QString notJson;
        const QList<QJsonObject> lines = tst::jsonFileLines(path("trace.jsonl"), &notJson);
        if (!notJson.isEmpty())
            return QStringLiteral("trace: ") + notJson;
        std::optional<bool> status;
        QJsonObject files;
        bool haveFiles = false;
        for (const QJsonObject& e : lines) {
            const QString kind = e.value("kind").toString();
            if (kind == "return" && e.value("call").toString() == QLatin1String(tst::rnd::kStatusQuery))
                status = e.value("value").toBool();
            if (kind == "files") {
                files = e.value("files").toObject();
                haveFiles = true;
            }
        }
        if (const QString fault = tst::rnd::outputFault(lines); !fault.isEmpty())
            return QStringLiteral("outputs: ") + fault;
        if (!haveFiles)
            return QStringLiteral("trace: no files event at the end");
        if (!status)
            return QStringLiteral("status: never read");
        if (*status && devicesLeft(m_scenario.value("steps").toArray()).isEmpty())
            return QStringLiteral("status: reads connected after every device left");
        const QJsonObject seeded = m_scenario.value("files").toObject();
        const QStringList onDisk = QDir(path("data")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (onDisk != files.keys())
            return QStringLiteral("files: the files event lists %1, the data directory holds %2")
                .arg(files.keys().join(' '), onDisk.join(' '));
        for (const QString& name : onDisk) {
            QFile file(path("data/" + name));
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("files: %1: cannot be opened").arg(name);
            const QByteArray text = file.readAll();
            // Only the files the run wrote: a seeded file still holding the
            // bytes carplay-sim seeded it with (its text as UTF-8, as it
            // writes it) is the scenario's own text.
            if (seeded.contains(name) && text == seeded.value(name).toString().toUtf8())
                continue;
            const QString fault = readBackFault(path("data"), name, text);
            if (!fault.isEmpty())
                return QStringLiteral("files: %1: %2").arg(name, fault);
        }
        return QString();
    }

    const Options& m_options;
    QJsonObject m_scenario;
    QTemporaryDir m_dir;
    QProcess m_process;
    QElapsedTimer m_clock;
    qint64 m_bound = 0;
    qint64 m_parseRssKb = 0;
    bool m_timedOut = false;
};

Outcome runOnce(const Options& options, const QJsonObject& scenario)
{
    Run run(options, scenario);
    if (!run.start())
        return Outcome{QStringLiteral("start: carplay-sim could not be started or read the scenario"), 0, 0,
                       QString()};
    while (!run.poll(200)) {
    }
    return run.outcome();
}

// What the generator keeps to, so that a part taken away never leaves a
// scenario that fails for a reason of its own: "start" first, feed text only
// while the service listens, a device attached again only after its detach.
bool keepsTheRules(const QJsonArray& steps, bool& listening, QSet<QString>& attached)
{
    for (const QJsonValue& v : steps) {
        const QJsonObject s = v.toObject();
        if (s.contains("gps_service"))
            listening = s.value("gps_service").toBool();
        else if ((s.contains("gps") || s.contains("gps_capture")) && !listening)
            return false;
        else if (s.contains("attach") && attached.contains(s.value("attach").toString()))
            return false;
        else if (s.contains("attach"))
            attached.insert(s.value("attach").toString());
        else if (s.contains("detach"))
            attached.remove(s.value("detach").toString());
        else if (s.contains("burst") && !keepsTheRules(s.value("burst").toArray(), listening, attached))
            return false;
    }
    return true;
}

bool wellFormed(const QJsonObject& scenario)
{
    const QJsonArray steps = scenario.value("steps").toArray();
    bool listening = true;
    QSet<QString> attached;
    return !steps.isEmpty() && steps.at(0).toObject().contains("start") &&
           keepsTheRules(steps, listening, attached);
}

// Minimising: parts are taken away (halves, then quarters, ... then one by
// one) as long as the run still fails the same way.
class Minimiser
{
public:
    Minimiser(const Options& options, const QString& kind, int seconds)
        : m_options(options), m_kind(kind), m_seconds(seconds)
    {
        m_clock.start();
    }

    QJsonObject minimise(QJsonObject scenario)
    {
        QJsonArray steps = scenario.value("steps").toArray();
        steps = shrink(steps, [&](const QJsonArray& s) {
            QJsonObject c = scenario;
            c["steps"] = s;
            return c;
        });
        scenario["steps"] = steps;
        for (const char* part : {"platform", "files"}) {
            if (!scenario.contains(part))
                continue;
            const QJsonObject object = scenario.value(part).toObject();
            QJsonArray keys;
            for (const QString& k : object.keys())
                keys.append(k);
            const QJsonArray kept = shrink(keys, [&](const QJsonArray& ks) { return withKeys(scenario, part, object, ks); });
            scenario = withKeys(scenario, part, object, kept);
        }
        QJsonObject files = scenario.value("files").toObject();
        for (const QString& name : files.keys()) {
            QJsonArray lines;
            for (const QString& line : files.value(name).toString().split('\n'))
                lines.append(line);
            const QJsonArray kept = shrink(lines, [&](const QJsonArray& ls) { return withFile(scenario, name, ls); });
            scenario = withFile(scenario, name, kept);
        }
        return scenario;
    }

    int tries() const { return m_tries; }
    bool outOfTime() const { return m_clock.elapsed() >= qint64(m_seconds) * 1000; }

private:
    static QJsonObject withKeys(QJsonObject s, const char* part, const QJsonObject& all, const QJsonArray& keys)
    {
        QJsonObject kept;
        for (const QJsonValue& k : keys)
            kept[k.toString()] = all.value(k.toString());
        if (kept.isEmpty())
            s.remove(part);
        else
            s[part] = kept;
        return s;
    }
    static QJsonObject withFile(QJsonObject s, const QString& name, const QJsonArray& lines)
    {
        QStringList text;
        for (const QJsonValue& l : lines)
            text << l.toString();
        QJsonObject files = s.value("files").toObject();
        files[name] = text.join('\n');
        s["files"] = files;
        return s;
    }

    bool stillFails(const QJsonObject& candidate)
    {
        if (!wellFormed(candidate))
            return false;
        ++m_tries;
        return failureKind(runOnce(m_options, candidate).failure) == m_kind;
    }

    template <class Build>
    QJsonArray shrink(QJsonArray items, Build build)
    {
        for (int chunk = std::max(1, int(items.size()) / 2); chunk >= 1 && !outOfTime(); chunk /= 2) {
            for (int at = 0; at < items.size() && !outOfTime();) {
                QJsonArray candidate;
                for (int i = 0; i < items.size(); ++i)
                    if (i < at || i >= at + chunk)
                        candidate.append(items.at(i));
                if (stillFails(build(candidate)))
                    items = candidate;
                else
                    at += chunk;
            }
        }
        return items;
    }

    const Options& m_options;
    QString m_kind;
    int m_seconds;
    QElapsedTimer m_clock;
    int m_tries = 0;
};

void report(const Options& options, quint64 seed, const QJsonObject& scenario, const Outcome& outcome)
{
    std::printf("random-sessions: FAILED seed %llu (%d steps): %s\n", static_cast<unsigned long long>(seed),
                tst::rnd::stepCount(scenario), qPrintable(outcome.failure));
    if (!outcome.details.trimmed().isEmpty())
        std::printf("---- carplay-sim stderr (end) ----\n%s\n", qPrintable(outcome.details.right(3000)));
    std::printf("  reproduce: random-sessions --sim %s --seed %llu --runs 1 --min-steps %d --max-steps %d%s\n",
                qPrintable(options.sim), static_cast<unsigned long long>(seed), options.generator.minSteps,
                options.generator.maxSteps,
                options.capturesDir.isEmpty() ? "" : qPrintable(" --captures " + options.capturesDir));
    if (!options.build.isEmpty())
        std::printf("  once fixed, add it to the regression set:\n"
                    "    echo '%llu  %s  <what it found>' >> tests/random/seeds.txt\n",
                    static_cast<unsigned long long>(seed), qPrintable(options.build));
    std::fflush(stdout);
    // Once more, to tell a deterministic fault from one of timing.
    const Outcome again = runOnce(options, scenario);
    const bool reproduces = failureKind(again.failure) == failureKind(outcome.failure);
    std::printf("  run again: %s\n", reproduces ? "fails the same way"
                                                 : qPrintable("does not fail the same way (" +
                                                              (again.failure.isEmpty() ? QString("passes") : again.failure) +
                                                              "): a fault of timing; the whole scenario follows"));
    Minimiser minimiser(options, failureKind(outcome.failure), reproduces ? options.minimiseSeconds : 0);
    const QJsonObject small = minimiser.minimise(scenario);
    const QByteArray text = scenarioText(small);
    QString where;
    if (!options.out.isEmpty()) {
        QDir().mkpath(options.out);
        where = QStringLiteral("%1/random_seed_%2.json").arg(options.out).arg(seed);
        QFile file(where);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            where.clear();
    }
    std::printf("  minimised to %d steps in %d runs%s%s:\n%s", tst::rnd::stepCount(small), minimiser.tries(),
                reproduces && minimiser.outOfTime() ? " (time for minimising ran out)" : "",
                where.isEmpty() ? "" : qPrintable(", written to " + where), text.constData());
    std::fflush(stdout);
}

// Least-squares slope of peak memory over steps, in KiB per 1000 steps.
double memorySlope(const std::vector<std::pair<int, qint64>>& points)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [steps, kb] : points) {
        n += 1, sx += steps, sy += double(kb), sxx += double(steps) * steps, sxy += double(steps) * double(kb);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? 1000.0 * (n * sxy - sx * sy) / d : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0 && std::strcmp(argv[3], "--") == 0)
        return argc > 4 ? measure(argv[2], argv + 4) : 2;

    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    if (options.dump) {
        std::fputs(scenarioText(tst::rnd::generateScenario(*options.seed, options.generator)).constData(), stdout);
        return 0;
    }
    const quint64 base = options.seed ? *options.seed : quint64(QDateTime::currentMSecsSinceEpoch());
    if (options.seeds.empty())
        std::printf("random-sessions: %s, seeds from %llu, %d s, %d jobs, %d to %d steps\n", qPrintable(options.sim),
                    static_cast<unsigned long long>(base), options.seconds, options.jobs, options.generator.minSteps,
                    options.generator.maxSteps);
    else
        std::printf("random-sessions: %s, the %zu seeds %s lists for %s, %d jobs, %d to %d steps\n",
                    qPrintable(options.sim), options.seeds.size(), qPrintable(options.seedsFile),
                    qPrintable(options.build), options.jobs, options.generator.minSteps, options.generator.maxSteps);
    std::fflush(stdout);

    struct Slot {
        quint64 seed;
        QJsonObject scenario;
        std::unique_ptr<Run> run;
    };
    std::vector<Slot> running;
    struct Failed {
        quint64 seed;
        QJsonObject scenario;
        Outcome outcome;
    };
    std::vector<Failed> failed;
    std::vector<std::pair<int, qint64>> memory;
    QElapsedTimer clock;
    clock.start();
    quint64 next = base;
    size_t listed = 0; // the regression set's seeds taken so far
    int runs = 0, failures = 0;
    qint64 steps = 0, slowestMs = 0, nextProgressMs = 60000;
    auto budgetLeft = [&] {
        if (!options.seeds.empty())
            return listed < options.seeds.size();
        if (options.runs > 0)
            return int(next - base) < options.runs;
        return clock.elapsed() < qint64(options.seconds) * 1000;
    };
    while (true) {
        while (failures == 0 && budgetLeft() && int(running.size()) < options.jobs) {
            const quint64 seed = options.seeds.empty() ? next++ : options.seeds[listed++];
            Slot slot{seed, tst::rnd::generateScenario(seed, options.generator), nullptr};
            slot.run = std::make_unique<Run>(options, slot.scenario);
            if (!slot.run->start()) {
                std::printf("random-sessions: %s cannot be started or cannot read seed %llu's scenario\n",
                            qPrintable(options.sim), static_cast<unsigned long long>(slot.seed));
                return 2;
            }
            running.push_back(std::move(slot));
        }
        if (running.empty())
            break;
        // A line a minute, so a long run shows that it runs.
        if (clock.elapsed() >= nextProgressMs) {
            if (runs > 0)
                std::printf("random-sessions: %lld s, %d runs, %lld steps so far\n",
                            static_cast<long long>(clock.elapsed() / 1000), runs, static_cast<long long>(steps));
            std::fflush(stdout);
            nextProgressMs += 60000;
        }
        for (size_t i = 0; i < running.size();) {
            if (!running[i].run->poll(int(50 / running.size()) + 1)) {
                ++i;
                continue;
            }
            const Outcome o = running[i].run->outcome();
            ++runs;
            const int n = tst::rnd::stepCount(running[i].scenario);
            steps += n;
            slowestMs = std::max(slowestMs, o.wallMs);
            if (o.sessionKb != 0)
                memory.emplace_back(n, o.sessionKb);
            if (!o.failure.isEmpty()) {
                ++failures;
                failed.push_back({running[i].seed, running[i].scenario, o});
            }
            running.erase(running.begin() + long(i));
        }
    }

    // Minimised once no other run is in flight, so none is held past its bound.
    for (size_t i = 0; i < failed.size(); ++i) {
        if (i == 0)
            report(options, failed[i].seed, failed[i].scenario, failed[i].outcome);
        else
            std::printf("random-sessions: FAILED seed %llu too: %s\n", static_cast<unsigned long long>(failed[i].seed),
                        qPrintable(failed[i].outcome.failure));
    }

    qint64 lowKb = memory.empty() ? 0 : memory.front().second, highKb = lowKb;
    for (const auto& [n, kb] : memory) {
        lowKb = std::min(lowKb, kb);
        highKb = std::max(highKb, kb);
    }
    const double slope = memorySlope(memory);
    std::printf("random-sessions: %d runs, %lld steps, %.1f s, slowest run %.1f s, session memory "
                "%.1f to %.1f MiB, %+.1f KiB per 1000 steps\n",
                runs, static_cast<long long>(steps), clock.elapsed() / 1000.0, slowestMs / 1000.0, lowKb / 1024.0,
                highKb / 1024.0, slope);
    // Memory that grows with the session shows as a slope over many runs.
    const bool checked = options.maxKibPer1000Steps > 0 && memory.size() >= 10;
    if (failures == 0 && checked && slope > options.maxKibPer1000Steps) {
        std::printf("random-sessions: FAILED: peak memory grows by %.0f KiB per 1000 steps (at most %.0f)\n", slope,
                    options.maxKibPer1000Steps);
        ++failures;
    }
    std::printf("random-sessions: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
