// The simulated HMI host: output of the trace, the data directory, the
// scenario runner and the offline replay.
#pragma once

#include "scenario.h"

#include <QDateTime>
#include <QString>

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
    explicit Output(const Options& options);
    ~Output();
    bool open(QString& error);
    void event(const sim::Event& event);
    // A text-only line between events (scenario notes), not part of the trace.
    void note(const QString& text);

private:
    Options m_options;
    FILE* m_file = nullptr;
};

// Text form of one trace event.
QString textLine(const sim::Event& event);

int runScenario(const Scenario& scenario, const Options& options);
int replayCapture(const QString& capture, const Options& options, const QDateTime& start,
                  std::optional<int> speedRaw);
