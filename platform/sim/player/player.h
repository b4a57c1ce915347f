// The platform's side of a scenario: the middleware, the audio-source
// manager, the positioning service and time. carplay-sim's runner hands it
// every step but the host's own (start, hmi, qml, note, tick); the desktop
// platform's ScenarioPlayer hands it all of a scenario's steps.
#pragma once

#include "scenario.h"

class QEventLoop;

class PhonePlayer
{
public:
    explicit PhonePlayer(const Scenario& scenario) : m_scenario(scenario) {}
    // Whether the step is one this player plays.
    static bool plays(Step::Kind kind);
    // 0, or 1 with one line on stderr naming the file and the step when it
    // could not run. Does nothing once stopped.
    int step(const Step& step);
    // Ends a running wait at once and skips every later step.
    void stop();
    bool stopped() const { return m_stopped; }
    // Delivers what was queued to the Qt thread.
    static void settle();

private:
    void middleware(const Step& step);
    void runFor(int ms);
    int gpsFailed(const Step& step, const QString& what) const;

    const Scenario& m_scenario;
    QEventLoop* m_waiting = nullptr;
    bool m_stopped = false;
};
