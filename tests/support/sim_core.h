// The fixture of the tests on the core: a fresh simulated head unit (new
// temporary root and data directories) and a fresh core on it per test, and
// the helpers that play the phone and the middleware around them.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "CarplayLib.h"
#include "nmea_text.h"
#include "signal_log.h"
#include "sim.h"
#include "trace.h"

class CCarplayCtrl;

namespace tst {

class SimCore
{
public:
    CCarplayLib* core = nullptr;
    // The core's signals the HMI follows for screen, audio and commands,
    // from start() on.
    SignalLog* log = nullptr;
    // Only after startControl().
    CCarplayCtrl* control = nullptr;

    SimCore() = default;
    SimCore(const SimCore&) = delete;
    SimCore& operator=(const SimCore&) = delete;
    ~SimCore() { stop(); }

    // Ends the core of a previous start, then a fresh platform: `platform`
    // applied, `files` seeded into the new data directory. No core yet.
    void resetPlatform(const sim::Platform& platform = sim::Platform(), const QMap<QString, QByteArray>& files = {});
    // resetPlatform(), then a new core; the trace starts after its construction.
    CCarplayLib* start(const sim::Platform& platform = sim::Platform(), const QMap<QString, QByteArray>& files = {});
    // start(), then the core registered with the middleware; the trace
    // starts after the registration.
    CCarplayLib* startRegistered(const sim::Platform& platform = sim::Platform(),
                                 const QMap<QString, QByteArray>& files = {});
    // resetPlatform(), then a new control object with its core, not started:
    // no feed thread runs, the test hands chunks over itself.
    CCarplayCtrl* startControl(const sim::Platform& platform = sim::Platform());
    void stop();

    QString rootPath() const;
    QString dataDir() const;
    QString dataPath(const QString& name) const;
    QByteArray fileContent(const QString& name) const;
    // The store replaces a file on every write, so a new inode means "written".
    ino_t fileInode(const QString& name) const;
    // One value of the "carplay" section of the known-device file.
    QString knownDevice(const char* key) const;
    // The value in the last-screen file.
    int storedLastScreen() const;

    // The CarPlay session device "phone" attached and connected, the HMI's
    // warning frame gone and its start-up done, the start-up borrow removal
    // held back, the trace and the log cleared.
    void connectSession();
    void registerSource();
    // Lets queued work run, then forgets the trace and the signals so far.
    void settleAndForget();
    // The phone's mode report (null: that text is missing).
    bool modes(const char* screen, const char* audio, const char* speech, const char* call, const char* tbt,
               const char* speechMode = "Alt");
    bool phoneSignal(const char* name, const QJsonArray& args = QJsonArray());

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
};

sim::Device iap2Link(const QString& id, const QString& serial, std::optional<int> iapType = 2);
sim::Device sessionDevice(const QString& id);
// Lets the Qt thread run what the middleware thread queued.
void settle();
void plug(const sim::Device& device, int event = 0, bool refFails = false);
// The feed's hand-over of one chunk, as a receive would make it.
void feed(CCarplayLib* core, const QByteArray& chunk);

} // namespace tst

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<std::string>)
