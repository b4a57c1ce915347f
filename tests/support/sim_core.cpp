/*
 * Builds a simulated platform with either a bare core and a signal log, or a control object that
 * brings its own core, and takes them down again. Both ways go through resetPlatform(), which
 * first stops what ran before. The session helpers then put the core into a connected state and
 * send it signals as the device "phone", while the file helpers read back what was stored in the
 * data directory. The tests mostly end a step by letting queued events run before they look at the
 * trace.
 */
#include "sim_core.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

#include "CHmiBackUp.h"
#include "CarplayCtrl.h"
#include "hmi_framework.h"
#include "hu_fixed.h"

// nmea_text.h does without the core's header and so repeats the limit as 1023; the build stops
// here unless the buffer is 1024.
static_assert(tst::kReceiveLimit == CP_GPS_BUFFER_SIZE - 1, "a receive takes one byte less than the buffer");

namespace tst {

namespace {
// Those the control object relays for screen, audio, navigation and
// commands; the session's own (watchdog, removal, timer start) are left out.
const QStringList kFollowedSignals = {
    QStringLiteral("carplayStatusChanged"), QStringLiteral("carpalyModesChanged"),
    QStringLiteral("carpalyShow"),          QStringLiteral("SourceChanged"),
    QStringLiteral("carplay_duck_status"),  QStringLiteral("get_DayNightStatus"),
    QStringLiteral("carplay_navi_open"),    QStringLiteral("ipod_play"),
    QStringLiteral("carplay_music_status"), QStringLiteral("carplay_play"),
    QStringLiteral("cpswitchoff"),          QStringLiteral("carplaynaviclose"),
    QStringLiteral("displayOff_Relieve"),
};
} // namespace

void SimCore::resetPlatform(const sim::Platform& platform, const QMap<QString, QByteArray>& files)
{
    // The old core and log end while their directories still exist; replacing the pointers below
    // removes those directories.
    stop();
    m_root = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid() && m_data->isValid());
    sim::reset(platform, m_root->path().toStdString(), m_data->path().toStdString());
    // Seeded after the reset and before a caller creates the core, so the files are already there
    // during its construction.
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(dataPath(it.key()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
}

CCarplayLib* SimCore::start(const sim::Platform& platform, const QMap<QString, QByteArray>& files)
{
    resetPlatform(platform, files);
    core = CCarplayLib::instance();
    // Connected once the core exists, so signals emitted by its constructor are not in the log.
    log = new SignalLog(core, kFollowedSignals);
    sim::clearEvents();
    return core;
}

CCarplayLib* SimCore::startRegistered(const sim::Platform& platform, const QMap<QString, QByteArray>& files)
{
    start(platform, files);
    core->carplay_Lib_registerCallBack();
    // Clears the trace alone: signals emitted during the registration stay in the log.
    sim::clearEvents();
    return core;
}

CCarplayCtrl* SimCore::startControl(const sim::Platform& platform)
{
    resetPlatform(platform);
    control = CMultileton<CCarplayCtrl>::instance();
    // Borrowed from the control object, which ends it. No log is made on this path, so log stays
    // null.
    core = control->core();
    return control;
}

// Can be called repeatedly, since every pointer is null afterwards. The directories stay until the
// next reset, so stored files can still be read once the core is gone.
void SimCore::stop()
{
    // The log goes before the core, because it reads the core's meta-object at each signal.
    delete log;
    log = nullptr;
    // The control object ends its core with it.
    delete control;
    control = nullptr;
    CCarplayLib::destroyInstance();
    core = nullptr;
}

QString SimCore::rootPath() const
{
    return m_root ? m_root->path() : QString();
}

QString SimCore::dataDir() const
{
    return m_data ? m_data->path() : QString();
}

QString SimCore::dataPath(const QString& name) const
{
    return dataDir() + QLatin1Char('/') + name;
}

// A missing file and an empty one both give an empty array.
QByteArray SimCore::fileContent(const QString& name) const
{
    QFile file(dataPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 0 when the file cannot be examined, for instance before its first write.
ino_t SimCore::fileInode(const QString& name) const
{
    struct stat info;
    return ::stat(QFile::encodeName(dataPath(name)).constData(), &info) == 0 ? info.st_ino : 0;
}

QString SimCore::knownDevice(const char* key) const
{
    CHmiBackUp::lockMutex();
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kKnownDevicesFile, CCarplayLib::cp_def_content);
    // Zeroed, so a lookup that writes nothing gives an empty string.
    char value[100] = {0};
    CHmiBackUp::getStringValue(conf, "carplay", key, value, sizeof value);
    CHmiBackUp::ConfigFileRelease(conf);
    CHmiBackUp::releaseMutex();
    return QString::fromUtf8(value);
}

int SimCore::storedLastScreen() const
{
    io_conf_inst_t* conf = nullptr;
    // Stays -1 when the lookup leaves it untouched.
    int value = -1;
    CHmiBackUp::openConfigFile(&conf, hu::kLastScreenFile, CCarplayLib::cp_def_lastscreen);
    CHmiBackUp::getIntegerValue(conf, "carplay_lastscreen", "m_lastscreen", &value);
    CHmiBackUp::ConfigFileRelease(conf);
    return value;
}

// Needs a core from one of the start functions. The registration precedes the attach so that the
// core can hear of the device; the members are written last, over whatever the attach has set.
void SimCore::connectSession()
{
    core->carplay_Lib_registerCallBack();
    sim::attach(sessionDevice(QStringLiteral("phone")));
    QCoreApplication::processEvents();
    // Stopped after the queued events have run, so a start among them cannot undo it.
    core->m_borrow_remove_timer->stop();
    core->m_global_dev = static_cast<OVDev*>(sim::deviceHandle(QStringLiteral("phone")));
    core->m_carplay_Lib_connectStatus = cp::DeviceConnected;
    core->m_warningframeflag = false;
    core->m_start_working = true;
    settleAndForget();
}

void SimCore::registerSource()
{
    core->carplay_Lib_register_SourceCallBack();
    settleAndForget();
}

void SimCore::settleAndForget()
{
    // Runs before the clearing, so that what the queued work records is forgotten too.
    QCoreApplication::processEvents();
    sim::clearEvents();
    if (log)
        log->take();
}

// The report puts speechMode fourth, unlike the parameters: modes("a", "b", "c", "d", "e") sends
// ["a","b","c","Alt","d","e"]. A null pointer becomes a JSON null, not an empty string.
bool SimCore::modes(const char* screen, const char* audio, const char* speech, const char* call, const char* tbt,
                    const char* speechMode)
{
    auto v = [](const char* s) { return s ? QJsonValue(QString::fromLatin1(s)) : QJsonValue(QJsonValue::Null); };
    return sim::signal(QStringLiteral("modes_changed"), QStringLiteral("phone"),
                       QJsonArray{v(screen), v(audio), v(speech), v(speechMode), v(call), v(tbt)});
}

bool SimCore::phoneSignal(const char* name, const QJsonArray& args)
{
    return sim::signal(QString::fromLatin1(name), QStringLiteral("phone"), args);
}

sim::Device iap2Link(const QString& id, const QString& serial, std::optional<int> iapType)
{
    sim::Device device;
    device.id = id;
    device.type = QStringLiteral("iap2");
    device.iapType = iapType;
    device.serial = serial;
    return device;
}

sim::Device sessionDevice(const QString& id)
{
    sim::Device device;
    device.id = id;
    device.type = QStringLiteral("carplay");
    return device;
}

// The second pass takes up what is still queued after the first. Neither waits for work that
// another thread has yet to post.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Unlike settleAndForget(), this keeps the trace, so a test can examine what the attach caused.
void plug(const sim::Device& device, int event, bool refFails)
{
    sim::attach(device, event, refFails);
    settle();
}

void feed(CCarplayLib* core, const QByteArray& chunk)
{
    // The length goes along with the pointer, so zero bytes inside a chunk count as part of it.
    core->carplay_gps_take_chunk(chunk.constData(), static_cast<size_t>(chunk.size()));
}

} // namespace tst
