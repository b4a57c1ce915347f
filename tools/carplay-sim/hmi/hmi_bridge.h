// The reference screen's native side. The control object's meta-object
// offers QML only part of the plug-in; the HMI's native components reach the
// rest through CMultileton<CCarplayCtrl>::instance(), and so does this object,
// under the same operation names. It also carries what the head unit's host
// knows besides the plug-in: the last error line written, the sentences the
// phone received, and the simulated phone's side panel.
#pragma once

#include "sim.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class CCarplayCtrl;

class HmiBridge : public QObject
{
    Q_OBJECT
    // The plug-in is published to QML; the screen may bind to it.
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    // The phone side panel may drive the simulated platform (no scenario is playing).
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    // The last three location sentences sent to the phone, oldest first.
    Q_PROPERTY(QStringList sentences READ sentences NOTIFY sentencesChanged)

public:
    explicit HmiBridge(QObject* parent = nullptr);

    bool started() const { return m_started; }
    bool interactive() const { return m_interactive; }
    QString lastError() const { return m_lastError; }
    QStringList sentences() const { return m_sentences; }

    void setStarted(bool started);
    void setInteractive(bool interactive);
    // Any thread: takes what the screen shows from one trace event.
    void observe(const sim::Event& event);

    // Operations of the control object outside its meta-object, as a native
    // component calls them.
    Q_INVOKABLE void carplay_Ctrl_screen_borrow_status(bool status, int src);
    Q_INVOKABLE void cp_Ctrl_get_btcall_status(bool btcall);
    Q_INVOKABLE void cp_Ctrl_set_night_mode(int mode);
    Q_INVOKABLE void cp_Ctrl_vrRequestSiri(int value);
    Q_INVOKABLE void cp_Ctrl_hardkeyRqMusic(int value);
    Q_INVOKABLE void cp_Ctrl_hardkeyRqPhone(int value);
    Q_INVOKABLE void carplay_ctrl_request_kt58_home();
    Q_INVOKABLE void cp_Ctrl_navi_start();
    Q_INVOKABLE void cp_Ctrl_navi_screen_close();
    Q_INVOKABLE void cp_Ctrl_navi_guidance_start();
    Q_INVOKABLE void cp_Ctrl_navi_guidance_stop();
    Q_INVOKABLE void cp_Ctrl_get_gear_data(const QString& gear);
    Q_INVOKABLE void carplay_ctrl_get_speed(int raw);
    Q_INVOKABLE int get_Ctrl_carplay_width();
    Q_INVOKABLE int get_Ctrl_carplay_height();
    Q_INVOKABLE int get_cp_Ctrl_source_status();
    Q_INVOKABLE void cp_Ctrl_set_carplay_last_screen();
    Q_INVOKABLE QString ctrl_set_gps_num();
    Q_INVOKABLE void carplay_Ctrl_stopLocation();
    Q_INVOKABLE void cp_Ctrl_write_gpsdata_to_file();
    Q_INVOKABLE void ctrl_ov_restart();

    // The simulated phone: "plug_in", "take_screen", "give_screen", "music", "location", "unplug".
    Q_INVOKABLE void phone(const QString& action);

signals:
    void startedChanged();
    void interactiveChanged();
    void lastErrorChanged();
    void sentencesChanged();
    void phoneRequested(const QString& action);
    // Another HMI component (a scenario's "hmi" step) called the control object.
    void hostCalled(const QString& name, const QVariantList& args);

private:
    CCarplayCtrl* control() const;
    // The trace line of one call from the screen ("hmi": call, args, value).
    void traced(const char* call, const QJsonArray& args, const QJsonValue& value = QJsonValue::Undefined) const;
    template <class R, class... P, class... A>
    R forward(const char* name, R (CCarplayCtrl::*op)(P...), A... args);
    void takeEvent(const sim::Event& event);

    bool m_started = false;
    bool m_interactive = false;
    QString m_lastError;
    QStringList m_sentences;
};
