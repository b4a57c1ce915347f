// Seeded random scenarios for carplay-sim: well formed (carplay-sim runs
// them), every step kind, the platform switches, seeded configuration files
// with random and corrupt text, odd argument types for the invokables. The
// same seed always gives the same scenario.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tst::rnd {

struct GeneratorSettings {
    int minSteps = 50;
    int maxSteps = 2000;
    // Absolute paths of NMEA captures for `gps_capture` steps; none: no such steps.
    QStringList captures;
};

// The scenario ends by ending the session of every device still attached
// ("dev_detach") and detaching it, then asks kStatusQuery, whose result must
// then read disconnected.
QJsonObject generateScenario(quint64 seed, const GeneratorSettings& settings);

inline constexpr char kStatusQuery[] = "carplay.getcarplayconnectstatus()";

// Steps counted as carplay-sim runs them (the steps of a burst one by one),
// and the wall time the waits alone take.
int stepCount(const QJsonObject& scenario);
int waitTotalMs(const QJsonObject& scenario);

} // namespace tst::rnd
