// The desktop platform's scenario player, for an integrator's own host: the
// scenario language and the phone's side of carplay-sim's runner.
#include <carplay-platform-sim/scenario_player.h>

#include "player.h"
#include "steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace carplay_platform_sim {
namespace {

QString stepKey(Step::Kind kind)
{
    for (const cpsim::steps::StepRow& row : cpsim::steps::stepRows())
        if (row.kind == kind)
            return QString::fromLatin1(row.key);
    return QString();
}

} // namespace

struct ScenarioPlayer::State
{
    Scenario scenario;
    QTemporaryDir root;
    QTemporaryDir data;
    std::optional<PhonePlayer> player;
};

ScenarioPlayer::ScenarioPlayer() = default;
ScenarioPlayer::~ScenarioPlayer() = default;

bool ScenarioPlayer::load(const QString& file, QString& error)
{
    m_state.reset();
    error.clear();
    std::optional<Scenario> scenario = loadScenario(file, error);
    if (!scenario)
        return false;
    if (scenario->ticks) {
        // The plug-in's timers are the host's objects; carplay-sim's runner holds them.
        error = oneLine(QStringLiteral("%1: ticks: the plug-in's timers are the host's; carplay-sim run plays their "
                                       "ticks").arg(file));
        return false;
    }
    // The host has started the plug-in before play(): one start step, ahead
    // of every other step, stands for that; hmi and qml steps are the host's.
    bool started = false;
    for (const Step& step : scenario->steps) {
        if (step.kind == Step::Note || PhonePlayer::plays(step.kind))
            started = started || step.kind != Step::Note;
        else if (step.kind != Step::Start || started)
            error = oneLine(QStringLiteral("%1: step %2: %3: %4").arg(file, step.label, stepKey(step.kind),
                step.kind == Step::Start ? QStringLiteral("the host starts the plug-in once, before the player plays: "
                                                          "only the first step may be a start step")
                                         : QStringLiteral("the host's own step; the platform plays the phone's side only")));
        else
            started = true;
        if (!error.isEmpty())
            return false;
    }
    auto state = std::make_unique<State>();
    if (!state->root.isValid() || !state->data.isValid()) {
        error = QStringLiteral("%1: cannot make a temporary directory").arg(file);
        return false;
    }
    for (const auto& seed : scenario->files) {
        QFile out(state->data.path() + QLatin1Char('/') + seed.first);
        if (!out.open(QIODevice::WriteOnly) || out.write(seed.second) != seed.second.size()) {
            error = oneLine(QStringLiteral("%1: files: %2: cannot write it to the data directory").arg(file, seed.first));
            return false;
        }
    }
    for (const QString& warning : scenario->warnings)
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    state->scenario = std::move(*scenario);
    // A host's session may last: no event is kept.
    sim::keepEvents(false);
    sim::reset(state->scenario.platform, state->root.path().toStdString(), state->data.path().toStdString());
    state->player.emplace(state->scenario);
    m_state = std::move(state);
    return true;
}

int ScenarioPlayer::play()
{
    if (!m_state) {
        std::fprintf(stderr, "ScenarioPlayer::play: no scenario loaded\n");
        return 1;
    }
    for (const Step& step : m_state->scenario.steps)
        if (const int rc = m_state->player->step(step))
            return rc;
    return 0;
}

void ScenarioPlayer::stop()
{
    if (m_state)
        m_state->player->stop();
}

QString ScenarioPlayer::dataDir() const
{
    return m_state ? m_state->data.path() : QString();
}

} // namespace carplay_platform_sim
