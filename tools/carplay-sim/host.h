// The simulated HMI host: output of the trace, the data directory, the
// scenario runner and the offline replay.
#pragma once

#include "scenario.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

struct Options
{
    QString traceFile; // empty: none; "-": stdout
    bool jsonl = false;
    QString dataDir;   // empty: a new temporary directory
    bool keep = false;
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

private:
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

int runScenario(const Scenario& scenario, const Options& options);
int replayCapture(const QString& capture, const Options& options, const QDateTime& start,
                  std::optional<int> speedRaw);
