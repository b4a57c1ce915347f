// The desktop platform: the simulated HMI framework, device middleware,
// audio-source manager and positioning service of a head unit, in
// libcarplay-platform-sim.so.0. A host on a desktop links it, so that loading
// the CarPlay plug-in (libcarplayCtrl.so, see carplayctrl/carplayctrl.h)
// resolves the plug-in's platform symbols as the head unit's framework does.
//
// ScenarioPlayer plays the phone's side of a session from a scenario file,
// the language of `carplay-sim run` (docs/scenarios.md in carplayctrl-dev):
// its "platform" and "files" set the simulated platform up, and its steps
// drive the middleware, the audio-source manager, the positioning service and
// time. The host's own steps are the host's to make: its first step may be
// a start step, which stands for the host's CreateAppControl before play();
// a scenario holding any other start, hmi or qml step is refused. The host
//   1. loads the scenario (ScenarioPlayer::load), before CreateAppControl;
//   2. loads the plug-in and calls CreateAppControl with its engine's root context;
//   3. calls play() from its running event loop, which keeps running while
//      the steps wait, so the host's screen follows the session;
//   4. calls DestroyAppControl when it is done.
#pragma once

#include <QString>

#include <memory>

namespace carplay_platform_sim {

class __attribute__((visibility("default"))) ScenarioPlayer
{
public:
    ScenarioPlayer();
    ~ScenarioPlayer();
    ScenarioPlayer(const ScenarioPlayer&) = delete;
    ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

    // Reads and checks `file` and sets the simulated platform up from it: a
    // new temporary directory for the head unit's fixed paths and one for
    // the configuration files. False with one line naming the file, the step
    // and the field in `error`; nothing is set up then.
    bool load(const QString& file, QString& error);
    // Plays the steps on the calling thread (the host's Qt thread) and returns
    // once the last has run: 0, or 1 with one line on standard error naming
    // the step that could not run.
    int play();
    // Ends a running wait at once and skips every later step (from a slot
    // that runs while play() waits).
    void stop();
    // The directory holding the configuration files while the player exists.
    QString dataDir() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace carplay_platform_sim
