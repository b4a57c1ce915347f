// Shared fixture of the arbitration, audio and command tests: a fresh core on
// a fresh simulated platform, an optional attached CarPlay session, and a log
// of the core's signals in the order they were emitted.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <QJsonDocument>
#include <QMap>

#include <memory>
#include <mutex>

#include "CHmiBackUp.h"
#include "CarplayLib.h"
#include "sim.h"

// The core's signals as "name" or "name(arg)", in emission order, from any thread.
class SignalLog : public QObject
{
public:
    explicit SignalLog(CCarplayLib* core)
    {
        watch(core, &CCarplayLib::carplayStatusChanged, "carplayStatusChanged");
        watch(core, &CCarplayLib::carpalyModesChanged, "carpalyModesChanged");
        watch(core, &CCarplayLib::carpalyShow, "carpalyShow");
        watch(core, &CCarplayLib::SourceChanged, "SourceChanged");
        watch(core, &CCarplayLib::carplay_duck_status, "carplay_duck_status");
        watch(core, &CCarplayLib::get_DayNightStatus, "get_DayNightStatus");
        watch(core, &CCarplayLib::carplay_navi_open, "carplay_navi_open");
        watch(core, &CCarplayLib::ipod_play, "ipod_play");
        watch(core, &CCarplayLib::carplay_music_status, "carplay_music_status");
        watch(core, &CCarplayLib::carplay_play, "carplay_play");
        watch(core, &CCarplayLib::cpswitchoff, "cpswitchoff");
        watch(core, &CCarplayLib::carplaynaviclose, "carplaynaviclose");
        watch(core, &CCarplayLib::displayOff_Relieve, "displayOff_Relieve");
    }

    QStringList take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        QStringList out;
        out.swap(m_entries);
        return out;
    }

private:
    void watch(CCarplayLib* core, void (CCarplayLib::*signal)(), const char* name)
    {
        connect(core, signal, this, [this, name] { add(QString::fromLatin1(name)); }, Qt::DirectConnection);
    }
    void watch(CCarplayLib* core, void (CCarplayLib::*signal)(int), const char* name)
    {
        connect(core, signal, this, [this, name](int v) { add(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(v)); },
                Qt::DirectConnection);
    }
    void add(const QString& entry)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries << entry;
        // Into the platform's trace as well, to be ordered against the calls.
        sim::record(QStringLiteral("signal"), QJsonObject{{QStringLiteral("name"), entry}});
    }

    std::mutex m_mutex;
    QStringList m_entries;
};

struct ArbFixture
{
    QTemporaryDir root;
    std::unique_ptr<QTemporaryDir> data;
    CCarplayLib* core = nullptr;
    SignalLog* log = nullptr;

    ~ArbFixture() { stop(); }

    // A fresh core on a fresh platform and, unless `keepData`, a fresh data directory.
    void start(sim::Platform platform = sim::Platform(), bool keepData = false)
    {
        stop();
        if (!platform.bt_option_xml)
            platform.bt_option_xml = "<option><manage><address>A0B1C2D3E4F5</address></manage></option>";
        if (!data || !keepData)
            data.reset(new QTemporaryDir());
        sim::reset(platform, root.path().toStdString(), data->path().toStdString());
        core = CCarplayLib::instance();
        log = new SignalLog(core);
    }

    void stop()
    {
        delete log;
        log = nullptr;
        CCarplayLib::destroyInstance();
        core = nullptr;
    }

    // The CarPlay session device "phone" attached and connected, the HMI's
    // warning frame gone and its start-up done, the start-up borrow removal
    // held back, the trace cleared.
    void connectSession()
    {
        core->carplay_Lib_registerCallBack();
        sim::attach({QStringLiteral("phone"), QStringLiteral("carplay"), std::nullopt, std::nullopt});
        QCoreApplication::processEvents();
        core->m_borrow_remove_timer->stop();
        core->m_global_dev = static_cast<OVDev*>(sim::deviceHandle(QStringLiteral("phone")));
        core->m_carplay_Lib_connectStatus = CP_DEVICE_CONNECT;
        core->m_warningframeflag = false;
        core->m_start_working = true;
        settle();
    }

    void registerSource()
    {
        core->carplay_Lib_register_SourceCallBack();
        settle();
    }

    // Lets queued work run, then forgets the trace and the signals so far.
    void settle()
    {
        QCoreApplication::processEvents();
        sim::clearEvents();
        log->take();
    }

    bool modes(const char* screen, const char* audio, const char* speech, const char* call, const char* tbt,
               const char* speechMode = "Alt")
    {
        auto v = [](const char* s) { return s ? QJsonValue(QString::fromLatin1(s)) : QJsonValue(QJsonValue::Null); };
        return sim::signal(QStringLiteral("modes_changed"), QStringLiteral("phone"),
                           QJsonArray{v(screen), v(audio), v(speech), v(speechMode), v(call), v(tbt)});
    }

    bool phoneSignal(const char* name, const QJsonArray& args = QJsonArray())
    {
        return sim::signal(QString::fromLatin1(name), QStringLiteral("phone"), args);
    }

    // What reached the phone, the audio-source manager and the OS, and the
    // core's signals, in one order: "res[0,3,2,0,3]", "ack[36,1,0]",
    // "ui[\"\"]", "carplay_music_status(1)" ... Arguments naming the session
    // device "phone" or the manager "src" are left out.
    static QStringList timeline()
    {
        static const QMap<QString, QString> names = {
            {QStringLiteral("ov_dev_carplay_change_resource_mode"), QStringLiteral("res")},
            {QStringLiteral("ov_dev_carplay_change_app_mode"), QStringLiteral("app")},
            {QStringLiteral("ov_dev_carplay_request_ui"), QStringLiteral("ui")},
            {QStringLiteral("ov_dev_carplay_send_signal_touch"), QStringLiteral("touch")},
            {QStringLiteral("ov_dev_carplay_request_siri_button_down"), QStringLiteral("siri_down")},
            {QStringLiteral("ov_dev_carplay_request_siri_button_up"), QStringLiteral("siri_up")},
            {QStringLiteral("ov_dev_carplay_set_night_mode"), QStringLiteral("night")},
            {QStringLiteral("ov_dev_carplay_send_media_button"), QStringLiteral("media")},
            {QStringLiteral("ov_dev_carplay_send_phone_button"), QStringLiteral("phonekey")},
            {QStringLiteral("app_source_action_result"), QStringLiteral("ack")},
            {QStringLiteral("system"), QStringLiteral("system")},
        };
        QStringList out;
        for (const sim::Event& e : sim::events()) {
            if (e.kind == QLatin1String("signal")) {
                out << e.fields.value(QStringLiteral("name")).toString();
                continue;
            }
            if (e.kind != QLatin1String("call"))
                continue;
            const QString name = names.value(e.fields.value(QStringLiteral("api")).toString());
            if (name.isEmpty())
                continue;
            QJsonArray args = e.fields.value(QStringLiteral("args")).toArray();
            if (!args.isEmpty() && (args.first() == QJsonValue(QStringLiteral("phone")) ||
                                    args.first() == QJsonValue(QStringLiteral("src"))))
                args.removeFirst();
            // A record alone shows as its bytes: res[0,3,2,0,3].
            const QJsonArray shown = args.size() == 1 && args.first().isArray() ? args.first().toArray() : args;
            out << name + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
        }
        return out;
    }

    // The value in "hmi_cp_lastscreen.conf".
    int storedLastScreen() const
    {
        io_conf_inst_t* conf = nullptr;
        int value = -1;
        CHmiBackUp::openConfigFile(&conf, "hmi_cp_lastscreen.conf", CCarplayLib::cp_def_lastscreen);
        CHmiBackUp::getIntegerValue(conf, "carplay_lastscreen", "m_lastscreen", &value);
        CHmiBackUp::ConfigFileRelease(conf);
        return value;
    }

    static QStringList errors()
    {
        QStringList out;
        for (const QString& e : sim::errors())
            out << e;
        return out;
    }
};

// Compares two string lists and shows both in full when they differ.
#define ARB_COMPARE_LIST(actual, expected)                                                                      \
    do {                                                                                                        \
        const QStringList a_ = (actual);                                                                        \
        const QStringList e_ = (expected);                                                                      \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("\n  got:      [%1]\n  expected: [%2]")                   \
                                          .arg(a_.join(QStringLiteral(" | ")), e_.join(QStringLiteral(" | "))))); \
    } while (0)
