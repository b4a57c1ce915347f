// The control object the HMI talks to: published to QML under the host's
// name, owns the HMI-side timers and the GPS feed thread, turns the core's
// connection status into QML signals, relays the core's other signals and
// forwards every other request to the core.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <pthread.h>

#include "hmi_framework.h"
#include "carplayctrl/carplayctrl.h"

class CCarplayLib;

// The plug-in exports only what its host and the HMI's native components
// use: the entry points, the control object (with the core it hands out
// through core()), the one instance of each and the message transfer.
extern CARPLAY_EXPORT CMessageTransfer* m_messageTransfer;

void* gps_socket(void* arg);

class CCarplayCtrl;
extern template class CARPLAY_EXPORT CMultileton<CCarplayCtrl>;

class CARPLAY_EXPORT CCarplayCtrl : public CAppControl, public CMultileton<CCarplayCtrl>
{
    Q_OBJECT
    friend class CMultileton<CCarplayCtrl>;

public:
    ~CCarplayCtrl() override;

    void doAction(int action) override;
    void startApp(CALLBACK_APP_STATUS callback) override;

    void setcarplayconnectstatus(bool status);

    // Forwarding operations for the HMI's native components
    void carplay_registerCallBack();
    void set_bt_addressinfo(QString address);
    void cp_Ctrl_vrRequestSiri(int value);
    void cp_Ctrl_set_night_mode(int mode);
    void cp_Ctrl_navi_start();
    void cp_Ctrl_navi_screen_close();
    void cp_Ctrl_navi_guidance_start();
    void cp_Ctrl_navi_guidance_stop();
    void cp_Ctrl_hardkeyRqMusic(int value);
    void cp_Ctrl_hardkeyRqPhone(int value);
    int get_cp_Ctrl_source_status();
    int get_Ctrl_carplay_phonestatus();
    void set_Ctrl_cp_req_carplaysrc(bool requested);
    void carplay_Ctrl_screen_borrow_status(bool status, int src);
    void cp_Ctrl_get_btcall_status(bool btcall);
    void carplay_ctrl_request_kt58_home();
    void cp_Ctrl_set_carplay_last_screen();
    int get_Ctrl_carplay_width();
    int get_Ctrl_carplay_height();
    bool cp_Ctrl_music_status();
    void set_Ctrl_cp_music(bool music);
    bool get_Ctrl_cp_music();
    void cp_Ctrl_get_gear_data(QString gear);
    void carplay_Ctrl_stopLocation();
    void cp_Ctrl_write_gpsdata_to_file();
    void carplay_ctrl_gps_socket();
    void carplay_ctrl_get_speed(int raw);
    void ctrl_ov_restart();

    // Navigation relay for native components
    QString ctrl_set_gps_num();
    int get_ctrl_gps_num();

    CCarplayLib* core() const { return m_carplayLib; }

    // Protected, as the HMI framework's plug-ins declare them; outside code
    // connects by name (QML, SIGNAL(), QSignalSpy with SIGNAL()).
protected:
    Q_SIGNAL void carplay_connect();
    Q_SIGNAL void carplay_disconnect();
    Q_SIGNAL void carpalyModesChanged();
    Q_SIGNAL void disconnect_bluetooth();
    Q_SIGNAL void SourceChanged(int);
    Q_SIGNAL void cp_icon_display(int eventid);
    Q_SIGNAL void carpalyShow();
    Q_SIGNAL void carplay_duck_status(int);
    Q_SIGNAL void get_DayNightStatus();
    Q_SIGNAL void carplay_navi_open();
    Q_SIGNAL void ipod_play(int);
    Q_SIGNAL void cpCtrl_send_Timer();
    Q_SIGNAL void cp_navi_info_direction();
    Q_SIGNAL void carplay_music_status(int);
    Q_SIGNAL void carplay_play();
    Q_SIGNAL void cpswitchoff();
    Q_SIGNAL void sendgpsdatatodiag(char*);
    Q_SIGNAL void carplaynaviclose();
    Q_SIGNAL void navi_gps_data();
    Q_SIGNAL void displayOff_Relieve();
    Q_SIGNAL void naviInfoToAA(QString mlat, QString mlong, QString malt, QString mcog, QString numSV, QString mHDOP);
    Q_SIGNAL void naviGPSInfoToAA(QString m_gps);
    Q_SIGNAL void carplayNoConnect();
    Q_SIGNAL void cp_iap2_removed();
    Q_SIGNAL void setQuickLinkHideToCP();
    Q_SIGNAL void setQuickLinkShowToCP();

public slots:
    void processEvent(int eventid);
    void cp_ctrl_send_x_y_Timer();
    void navi_info_slot();
    void navi_info_long_lat_slot();
    void navi_info_gyro_slot();
    void navi_info_acc_slot();
    void navi_info_direction_slot();
    void refreshTime_naviInfoToAA();

public:
    Q_INVOKABLE void cpMouseAreaEvent(int x, int y, int press);
    Q_INVOKABLE void carplay_register_SourceCallBack();
    Q_INVOKABLE void request_cp_home(QString);
    Q_INVOKABLE bool getcarplayconnectstatus();
    Q_INVOKABLE void cpCtrl_change_init_mode();
    Q_INVOKABLE void setwarningflag(bool);
    Q_INVOKABLE void naivInfoStart();
    Q_INVOKABLE void naivInfoStop();
    Q_INVOKABLE void naiv_direction_Start();
    Q_INVOKABLE void naiv_direction_Stop();
    Q_INVOKABLE void carplay_ctrl_set_play_status(bool);
    Q_INVOKABLE void cp_set_last_screen_carplay();
    Q_INVOKABLE QString get_ctrl_gps_lat();
    Q_INVOKABLE QString get_ctrl_gps_long();
    Q_INVOKABLE QString get_ctrl_direction();
    Q_INVOKABLE QString get_ctrl_gps_gyro_x();
    Q_INVOKABLE QString get_ctrl_gps_gyro_y();
    Q_INVOKABLE QString get_ctrl_gps_gyro_z();
    Q_INVOKABLE QString get_ctrl_gps_acc_x();
    Q_INVOKABLE QString get_ctrl_gps_acc_y();
    Q_INVOKABLE QString get_ctrl_gps_acc_z();
    Q_INVOKABLE void set_gps_num(QString num);
    Q_INVOKABLE void carplay_SetLineDiagSrcChangeFlag(bool flag);
    Q_INVOKABLE bool carplay_getLineDiagSrcChangeFlag();
    Q_INVOKABLE void set_carplay_Ctrl_AndroidAutoStatus(bool status);
    Q_INVOKABLE bool get_carplay_Ctrl_AndroidAutoStatus();
    Q_INVOKABLE void carplay_Ctrl_setVideoSize();
    Q_INVOKABLE void carplay_Ctrl_setQuickLinkHide();
    Q_INVOKABLE void carplay_Ctrl_setQuickLinkShow();

private:
    CCarplayCtrl();

public:
    // Members in the order of the control object's data model (Qt thread only).
    QString m_c_lat, m_c_long;
    QString m_c_direction;
    QString m_c_gyro_x, m_c_gyro_y, m_c_gyro_z;
    QString m_c_acc_x, m_c_acc_y, m_c_acc_z;
    int m_c_gps_num;
    bool m_lineDiagSrcChangeFlag;
    CCarplayLib* m_carplayLib;
    bool m_connectStatus;
    bool m_touchPressed;
    QString m_aa_gps, m_aa_lat, m_aa_long, m_aa_alt, m_aa_cog, m_aa_numSV, m_aa_HDOP;
    bool m_androidAutoStatus;
    pthread_t m_gps_thread;
    QTimer* m_send_x_y_Timer;
    QTimer* m_naviInfoTimer;
    QTimer* m_naviLongLatTimer;
    QTimer* m_naviGyroTimer;
    QTimer* m_naviAccTimer;
    QTimer* m_naviDirectionTimer;
    QTimer* m_aaRefreshTimer;
};
