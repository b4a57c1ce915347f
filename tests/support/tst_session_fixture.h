// Shared fixture of the session-core tests: a fresh simulated head unit and
// a fresh core per test, and helpers that play the phone.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

#include "CHmiBackUp.h"
#include "CarplayLib.h"
#include "sim.h"

namespace session_test {

class Fixture
{
public:
    CCarplayLib* core = nullptr;

    // Resets the platform, seeds `files` into the data directory, builds a
    // new core and, unless told otherwise, registers it with the middleware.
    void start(const sim::Platform& platform = sim::Platform(), const QMap<QString, QByteArray>& files = {},
               bool registered = true)
    {
        stop();
        m_root = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        sim::reset(platform, m_root->path().toStdString(), m_data->path().toStdString());
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile file(dataPath(it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        core = CCarplayLib::instance();
        if (registered)
            core->carplay_Lib_registerCallBack();
        sim::clearEvents();
    }

    void stop()
    {
        CCarplayLib::destroyInstance();
        core = nullptr;
    }

    QString dataPath(const QString& name) const { return m_data->path() + QLatin1Char('/') + name; }

    QByteArray fileContent(const QString& name) const
    {
        QFile file(dataPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The store replaces a file on every write, so a new inode means "written".
    ino_t fileInode(const QString& name) const
    {
        struct stat info;
        return ::stat(dataPath(name).toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
    }

    // One value of the "carplay" section of "hmi_cp.conf".
    QString knownDevice(const char* key) const
    {
        CHmiBackUp::lockMutex();
        io_conf_inst_t* conf = nullptr;
        CHmiBackUp::openConfigFile(&conf, "hmi_cp.conf", CCarplayLib::cp_def_content);
        char value[100] = {0};
        CHmiBackUp::getStringValue(conf, "carplay", key, value, sizeof value);
        CHmiBackUp::ConfigFileRelease(conf);
        CHmiBackUp::releaseMutex();
        return QString::fromUtf8(value);
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_data;
};

inline sim::Device iap2Link(const QString& id, const QString& serial, std::optional<int> iapType = 2)
{
    sim::Device device;
    device.id = id;
    device.type = QStringLiteral("iap2");
    device.iapType = iapType;
    device.serial = serial;
    return device;
}

inline sim::Device sessionDevice(const QString& id)
{
    sim::Device device;
    device.id = id;
    device.type = QStringLiteral("carplay");
    return device;
}

// Lets the Qt thread run what the middleware thread queued.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

inline void plug(const sim::Device& device, int event = 0, bool refFails = false)
{
    sim::attach(device, event, refFails);
    settle();
}

// The api names of the recorded calls, in order, optionally only those in `only`.
inline QStringList callNames(const QStringList& only = {})
{
    QStringList names;
    for (const sim::Event& event : sim::events()) {
        if (event.kind != QLatin1String("call"))
            continue;
        const QString api = event.fields.value(QStringLiteral("api")).toString();
        if (only.isEmpty() || only.contains(api))
            names << api;
    }
    return names;
}

inline QStringList errorTexts()
{
    QStringList texts;
    for (const QString& text : sim::errors())
        texts << text;
    return texts;
}

inline QStringList glogTexts()
{
    QStringList texts;
    for (const sim::Event& event : sim::events())
        if (event.kind == QLatin1String("glog"))
            texts << event.fields.value(QStringLiteral("text")).toString();
    return texts;
}

// The args of every call of `api`, each as compact JSON, for readable comparisons.
inline QStringList callArgs(const QString& api)
{
    QStringList args;
    for (const QJsonArray& array : sim::calls(api))
        args << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return args;
}

inline QString json(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace session_test

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<std::string>)
