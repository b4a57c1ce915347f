// The simulated HMI host: output of the trace, the data directory, the
// scenario runner and the offline replay.
#pragma once

#include "scenario.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class Runner;

struct Options
{
    QString traceFile; // empty: none; "-": stdout
    bool jsonl = false;
    QString dataDir;   // empty: a new temporary directory
    bool keep = false;
    bool hmi = false;     // the reference HMI screen beside the session
    QString screenshot;   // with hmi: render the screen into this file at atMs, then end
    int atMs = 0;
    QString showFile;     // check: the session page, its first divergence marked
};

// Where the trace goes: the --trace file (JSON Lines) and stdout (text or
// JSON Lines; the trace itself when it is "-").
class Output
{
public:
    // stdout: whether events are printed there too.
    Output(const Options& options, bool stdout);
    ~Output();
    bool open(QString& error);
    void event(const sim::Event& event);
    // A text-only line between events (scenario notes), not part of the trace.
    void note(const QString& text);
    // An event of the timeline alone (an "hmi" step as it is made), not of the trace.
    void timelineOnly(const sim::Event& event);

private:
    void timelineOnly(const QString& line);

    Options m_options;
    bool m_stdout;
    FILE* m_file = nullptr;
};

// What a run needs around it: the trace output, a directory standing in for
// the head unit's "/", and the data directory (temporary unless given).
struct Environment
{
    Environment(const Options& options, bool stdout);
    // One line naming the fault, or empty when all is ready.
    QString prepare();

    Options options;
    Output output;
    QTemporaryDir root;
    QTemporaryDir tempData;
    QString dataDir;
};

// Text form of one trace event.
QString textLine(const sim::Event& event);

// One run of a scenario as the HMI host makes it: set up, steps one at a
// time, then the end. `engine` is the host's own QML engine (the reference
// screen's), or null for one of the run's own.
class ScenarioRun
{
public:
    ScenarioRun(const Scenario& scenario, const Options& options, QQmlEngine* engine = nullptr,
                bool printEvents = true);
    ~ScenarioRun();
    // Also sees every trace event, on the thread that records it; set before begin().
    void observe(std::function<void(const sim::Event&)> observer) { m_observer = std::move(observer); }
    // One line naming the fault (exit 2), or empty once the run has begun.
    QString begin();
    // 0, or the exit status when the step could not run. Does nothing once stopped.
    int step(const Step& step);
    // Ends a running wait at once and skips every later step.
    void stop();
    bool stopped() const;
    // The "files" line, then the plug-in's worker threads are ended; returns rc.
    int finish(int rc);
    const QString& dataDir() const { return m_env.dataDir; }

private:
    const Scenario& m_scenario;
    Environment m_env;
    std::function<void(const sim::Event&)> m_observer;
    QQmlEngine* m_engine;
    std::unique_ptr<Runner> m_runner;
    bool m_finished = false;
};

// Describes the control object's operations to the scenario check; a
// program calls it once before it reads a scenario.
void describeControlObject();

// carplay-sim import: the scenario that plays a recording back, to `outFile`
// (empty or "-": stdout). carplay-sim check: that scenario run and compared with
// the recording; prints "same" (0) or the first divergence (1). A recording
// it cannot read is one line on stderr and exit 2, with nothing run. A
// recording cut short that replays the same as far as it goes prints "same
// up to the end of the recording (WHY)", exit kCheckSameUpToTheEnd.
constexpr int kCheckSameUpToTheEnd = 3;
int importRecordingFile(const QString& path, const QString& outFile);
int checkRecording(const QString& path, const Options& options);

// carplay-sim show: a recording, a trace or a scenario (played here) as the
// session page, or in the Trace Event format; to `outFile` (empty or "-": stdout).
int showSession(const QString& path, const QString& outFile, bool traceEvent, const Options& options);
// The page of a recording, its first divergence (a check's text) marked when given.
struct Recording;
bool writeSessionPage(const Recording& session, const std::optional<QString>& divergence, const QString& outFile);

int runScenario(const Scenario& scenario, const Options& options);
// `capture` is a regular file, or "-" for standard input; `text`: a readable
// line per chunk instead of JSON.
int replayCapture(const QString& capture, const Options& options, const QDateTime& start,
                  std::optional<int> speedRaw, bool text);
// Turns the plug-in's debug lines off, so their text is never formatted;
// QT_LOGGING_RULES still brings them back.
void silencePluginDebug();
