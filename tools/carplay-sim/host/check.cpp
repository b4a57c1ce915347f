// carplay-sim import and check: a recording from the car as a scenario, and
// that scenario played at the desk against what the car saw.
#include "host.h"
#include "recording.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Imported
{
    Recording recording;
    QByteArray scenario; // the text of its scenario file
    int endingWait = -1; // the wait step that runs up to the session's end
};

// The recording read and imported, or nullopt once the fault is printed.
std::optional<Imported> imported(const QString& path)
{
    QString error;
    std::optional<Recording> recording = loadRecording(path, error);
    int endingWait = -1;
    std::optional<QByteArray> scenario = recording ? importRecording(*recording, error, &endingWait) : std::nullopt;
    if (!scenario) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return std::nullopt;
    }
    return Imported{std::move(*recording), std::move(*scenario), endingWait};
}

// The location writer sends on the wall clock's second (at .500), so where
// its sends fall among the feed's chunks and the other events depends on the
// moment within the second the session began. The replay begins at the same
// moment within its second as the recording did.
void startInPhaseWith(const Recording& recording)
{
    const RecordedLine& load = recording.lines.at(1);
    const qint64 loaded = qint64(recording.lines.at(0).object.value(QLatin1String("utc")).toDouble() + load.t);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(static_cast<unsigned long>(((loaded - now) % 1000 + 1000) % 1000));
}

using Counts = std::map<QString, qint64>; // compared events per thread

// What each thread had done in the car when the session ended: its compared
// events before the files line.
Counts countedToTheEnd(const Recording& recording)
{
    Counts counts;
    for (const RecordedLine& line : recording.lines)
        if (line.kind != QLatin1String("files"))
            if (const QString thread = comparedThread(line.object); !thread.isEmpty())
                ++counts[thread];
    return counts;
}

} // namespace

int importRecordingFile(const QString& path, const QString& outFile)
{
    const std::optional<Imported> in = imported(path);
    if (!in)
        return 2;
    // Said once, here; check says it in its answer.
    if (!in->recording.shortened.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: %2").arg(path, in->recording.shortened))));
    const QByteArray* scenario = &in->scenario;
    if (outFile.isEmpty() || outFile == QLatin1String("-")) {
        std::fwrite(scenario->constData(), 1, size_t(scenario->size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    // 0600 like the recording: the scenario holds the same serials and positions.
    const int fd = ::open(QFile::encodeName(outFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QFile out;
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: cannot write it: %2").arg(outFile, why))));
        return 2;
    }
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || out.write(*scenario) != scenario->size()
        || !out.flush()) {
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: cannot write it: %2").arg(outFile, out.errorString()))));
        return 2;
    }
    return 0;
}

int checkRecording(const QString& path, const Options& options)
{
    const std::optional<Imported> in = imported(path);
    if (!in)
        return 2;
    QString error;
    const std::optional<Scenario> scenario = parseScenario(path, in->scenario, error);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // The sink runs under the trace's lock, and finish() takes it to remove
    // the observer, so the list is complete and quiet once the run is over.
    std::vector<QJsonObject> replayed;
    std::mutex replayedLock; // read at the end while the sink runs on the plug-in's threads
    ScenarioRun run(*scenario, options, nullptr, false);
    run.observe([&](const sim::Event& e) {
        QJsonObject event = sim::toJson(e);
        const std::lock_guard<std::mutex> lock(replayedLock);
        replayed.push_back(std::move(event));
    });
    if (const QString problem = run.begin(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }
    const Counts atTheEnd = countedToTheEnd(in->recording);
    Counts counted; // of the replay's first `seen` events
    size_t seen = 0;
    auto doneAllItDid = [&] {
        {
            const std::lock_guard<std::mutex> lock(replayedLock);
            for (; seen < replayed.size(); ++seen)
                if (const QString thread = comparedThread(replayed[seen]); !thread.isEmpty())
                    ++counted[thread];
        }
        for (const auto& [thread, count] : atTheEnd)
            if (counted[thread] < count)
                return false;
        return true;
    };
    int rc = 0;
    int waits = 0;
    QElapsedTimer session;
    qint64 scheduled = 0; // ms since the start, as the waits sum them
    auto waitUntil = [&](const Step& step, qint64 until) {
        Step wait = step;
        wait.number = int(std::max<qint64>(0, until - session.elapsed()));
        return run.step(wait);
    };
    for (const Step& step : scenario->steps) {
        if (step.kind == Step::Start) {
            startInPhaseWith(in->recording);
            session.start();
        }
        if (step.kind != Step::WaitMs || !session.isValid()) {
            rc = run.step(step);
        } else if (scheduled += step.number; waits++ != in->endingWait) {
            // Each wait runs up to the session's time, not for its length, so
            // what the steps take at the desk does not add up over a long session.
            rc = waitUntil(step, scheduled);
        } else {
            // The session ended between two ticks of the plug-in's timers; a
            // replay that ends a ms late has a tick more. So the replay ends
            // where the recording did among each thread's events, checked a ms
            // at a time from a little before its time, or a little after it
            // without them: a tick too few, or one too many before those last
            // ms, is still a divergence.
            rc = waitUntil(step, scheduled - kReplayEndSlackMs);
            Step slice = step;
            slice.number = 1;
            while (rc == 0 && !doneAllItDid() && session.elapsed() < scheduled + kReplayEndSlackMs)
                rc = run.step(slice);
        }
        if (rc != 0)
            break;
    }
    if (run.finish(rc) != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: the replay did not run to its end").arg(path))));
        return 2;
    }
    const QString divergence = compareRecording(in->recording, replayed);
    if (!options.showFile.isEmpty()) {
        // The page shows the whole file, the lines past a drop or a cut and
        // the end line too, not only the part the check could compare.
        QString error;
        const std::optional<Recording> whole = loadRecording(path, error, Reading::Viewing);
        if (!whole) {
            std::fprintf(stderr, "%s\n", qPrintable(oneLine(error)));
            return 2;
        }
        if (!writeSessionPage(*whole, divergence.isEmpty() ? std::nullopt : std::optional<QString>(divergence),
                              options.showFile))
            return 2;
    }
    if (!divergence.isEmpty())
        std::printf("%s\n", qPrintable(divergence));
    else if (!in->recording.shortened.isEmpty())
        std::printf("same up to the end of the recording (%s)\n", qPrintable(oneLine(in->recording.shortened)));
    else
        std::printf("same\n");
    std::fflush(stdout);
    if (!divergence.isEmpty())
        return 1;
    return in->recording.shortened.isEmpty() ? 0 : kCheckSameUpToTheEnd;
}
