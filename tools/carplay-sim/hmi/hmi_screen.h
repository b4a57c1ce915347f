// The reference HMI screen: an 800x480 head-unit screen in Qt Quick, bound
// to the plug-in as the head unit's own screens are, beside a panel for the
// simulated phone.
#pragma once

#include "hmi_bridge.h"
#include "host.h"

#include <QImage>
#include <QObject>
#include <QQuickView>

#include <memory>

class QCoreApplication;
class QQuickItem;

// The name the screen binds the plug-in under (the start step's name).
extern const char* const kHmiContextName;

class HmiScreen : public QObject
{
    Q_OBJECT
public:
    HmiScreen();
    ~HmiScreen() override;

    // Empty, or what kept the screen from loading.
    QString loadError() const { return m_loadError; }
    QQmlEngine* engine() const;
    QQuickView& view() { return *m_view; }
    HmiBridge& bridge() { return m_bridge; }
    // The phone panel runs its actions through `run`; null: no phone panel.
    void attach(ScenarioRun* run);
    // Records what a step did for the screen (a start publishes the plug-in).
    void stepped(const Step& step);
    // The item with that objectName, or null.
    QQuickItem* item(const QString& objectName) const;
    // The screen as rendered now; null when the platform renders no frame.
    QImage grab();

private:
    void runPhone(const QString& action);

    HmiBridge m_bridge;
    std::unique_ptr<QQuickView> m_view;
    ScenarioRun* m_run = nullptr;
    QString m_loadError;
};

// The application for --hmi, or null with `problem` set (no display, a
// platform that renders no Qt Quick frames for --screenshot).
std::unique_ptr<QCoreApplication> hmiApplication(int& argc, char** argv, const Options& options, QString& problem);
// Plays the scenario with the reference screen shown: until its window is
// closed, or with --screenshot until the screen is rendered at --at.
int runHmi(const Scenario& scenario, const Options& options);
