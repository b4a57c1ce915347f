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
        Gps, GpsClose, GpsService, Burst, WaitMs, GpsCapture, Note
    };
    Kind kind = Note;
    QString label; // "3", or "3.2" inside a burst

    QString name;       // start, hmi, signal, note text, qml expression
    QJsonArray args;    // hmi, signal
    sim::Device device; // attach
    int number = 0;     // event, status, core event, pb info/status, source, wait_ms
    bool flag = false;  // ref_fails, pb data, gps_service
    QString dev;        // signal, status
    std::optional<QString> detachId;
    QString text; // core event text (isNull: none)
    int action = 0, power = 0;
    QByteArray gpsText;
    std::vector<QByteArray> chunks; // gps_capture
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
};

// Reads and checks `path`. On a fault returns nullopt and sets `error` to one
// line naming the file, the step and the field.
std::optional<Scenario> loadScenario(const QString& path, QString& error);
