// Scenario files: parsed and checked as a whole before any step runs.
#pragma once

#include "capture.h"
#include "sim.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct Step
{
    enum Kind {
        Start, Hmi, Qml, Attach, Signal, Status, Detach, CoreEvent, PbInfo, PbStatus, Source,
        Gps, GpsClose, GpsService, Burst, WaitMs, GpsCapture, Note, Tick
    };
    Kind kind = Note;
    QString label; // "3", or "3.2" inside a burst

    QString name;       // start, hmi, signal, note text, qml expression, tick's timer
    QJsonArray args;    // hmi, signal
    QString on;         // hmi: a reaction to this signal of the control object (empty: none)
    int emission = 1;   // hmi: the reaction's emission of `on`, from 1
    sim::Device device; // attach
    int number = 0;     // event, status, core event, pb info/status, source, wait_ms
    bool flag = false;  // ref_fails, pb data, gps_service, tick before_queued
    QString dev;        // signal, status
    std::optional<QString> detachId;
    QString text; // core event text (isNull: none)
    int action = 0, power = 0;
    QByteArray gpsText;
    QString capture;      // gps_capture: the capture file, read while the step plays
    int chunkLimit = -1;  // gps_capture: the chunks to send at most (-1: every one)
    int intervalMs = 1000;
    std::vector<Step> burst;

    bool isMiddleware() const;
};

struct Scenario
{
    QString file;
    sim::Platform platform;
    std::map<QString, QByteArray> files;
    std::vector<Step> steps;
    // "ticks": the plug-in's own timers fire only at tick steps (a recording
    // that holds their ticks), not on their own during waits.
    bool ticks = false;
    // Lines for stderr about steps that run but likely not as meant.
    std::vector<QString> warnings;
};

// Reads and checks `path`. On a fault returns nullopt and sets `error` to one
// line naming the file, the step and the field.
std::optional<Scenario> loadScenario(const QString& path, QString& error);
// The same for the text of a scenario file at `path`.
std::optional<Scenario> parseScenario(const QString& path, const QByteArray& text, QString& error);

// The largest scenario file read: well past what the import writes of an
// eleven-hour session under the recorder's 64 MB default.
constexpr qint64 kMaxScenarioBytes = qint64(512) << 20;

// "line L, column C" (both from 1, columns in characters) of byte `offset`
// of a UTF-8 text, for an editor to jump to.
QString textPosition(const QByteArray& text, int offset);

// `text` on one line: line breaks and other control characters written as
// escapes ("\n", "\u0000"), as names from a file may hold them.
QString oneLine(const QString& text);
