// A session recorded in the car (CARPLAY_RECORD): read and checked, turned
// into a scenario that plays it back, and compared with what a replay did.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct RecordedLine
{
    int line = 0; // 1-based, in the file
    double t = 0;
    QString thread;
    QString kind;
    QJsonObject object; // the whole line
};

struct Recording
{
    QString file;
    std::vector<RecordedLine> lines; // "run" first, "load" second; only the whole part (below)
    // Why the recording holds less than the session, once, as import and
    // check say it ("recording ends at line N without an end line: the host
    // stopped"); empty for a recording that ended with its session. Then
    // `lines` stops at the last line before anything went missing: the last
    // whole line, or the line before the first drop. Not set when viewing.
    QString shortened;
    bool cutLine = false; // the file ended inside its last line, left out
    int format = 0; // the "run" line's "record"; 0 when viewing
};

// How strictly a file is read: as a recording to import or check, or as a
// session to look at (a recording or a trace: any kind and field taken, no
// "record" or "load" line needed, a last line cut by a crash left out).
enum class Reading { Recording, Viewing };

// The largest recording read (the recorder's own cap is 64 MB unless raised).
constexpr qint64 kMaxRecordingBytes = qint64(256) << 20;

// Reads and checks `path`. On a fault returns nullopt and sets `error` to one
// line naming the file, the line number and what is wrong. A recording cut
// short (a last line cut in the middle, no "end" line, lines dropped) is read
// up to its last whole line; only a line that is not JSON before the last
// refuses it.
std::optional<Recording> loadRecording(const QString& path, QString& error, Reading reading = Reading::Recording);
std::optional<Recording> parseRecording(const QString& path, const QByteArray& text, QString& error,
                                        Reading reading = Reading::Recording);

// The latest time a line may carry, in ms: 1000 years.
constexpr double kMaxRecordedMs = 1000.0 * 86400 * 365 * 1000;

// The timing rules of an import, in milliseconds.
// Time since the last wait of at least this becomes a wait of its length
// before the next inbound event; shorter gaps add up into the next wait.
constexpr double kImportWaitFromMs = 5;
// Middleware events closer than this, with nothing of the Qt thread between, are one burst.
constexpr double kImportBurstBelowMs = 1;
// How long the replay of a recording cut short runs past its last line.
constexpr double kImportPastTheCutMs = 250;
// How far from its time the replay of a whole recording may end, to end where
// the recording did among the events of the plug-in's timers.
constexpr int kReplayEndSlackMs = 20;

// The scenario file that plays `recording` back. Every inbound event is
// checked as a step; one that cannot be played is a fault naming its line.
// `endingWait`, when given, gets the index among the wait steps of the one
// that runs up to the end of a whole recording, or -1 when there is none.
std::optional<QByteArray> importRecording(const Recording& recording, QString& error, int* endingWait = nullptr);

// The thread of an event (a recording's line or a replay's, as JSON) the
// comparison takes; empty for one it leaves out.
QString comparedThread(const QJsonObject& event);

// Compares what the plug-in did in the car (the recording's outbound lines)
// with what it did in a replay (the run's trace, one object per line): calls,
// QML signals, error lines, host callbacks and the final files, in order per
// thread, without times, platform answers, addresses and the time fields of
// the location sentences. Empty when they are the same; otherwise the first
// divergence: the recorded and the replayed event and the five before it.
// Of a shortened recording only what it holds is compared: a replay that
// goes on past its end on a thread is the same.
QString compareRecording(const Recording& recording, const std::vector<QJsonObject>& replayed);
