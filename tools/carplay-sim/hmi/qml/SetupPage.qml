// The rest of the control object's surface: start-up, quick links, video
// size, last screen, the music resume flag, the line-diagnosis flag, the
// audio-source registration, satellites, and the service operations.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    id: page
    property SessionState session
    property string videoSize: ""
    padding: 8
    background: null

    GridLayout {
        anchors.fill: parent
        columns: 2
        rowSpacing: 4
        columnSpacing: 8

        Switch {
            objectName: "warningSwitch"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Warning"
            checked: session.warningFrame
            onToggled: {
                session.warningFrame = checked
                carplay.setwarningflag(checked)
            }
        }
        Switch {
            objectName: "quickLinksSwitch"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Quick links"
            checked: session.quickLinks
            onToggled: checked ? carplay.carplay_Ctrl_setQuickLinkShow() : carplay.carplay_Ctrl_setQuickLinkHide()
        }
        Switch {
            objectName: "playStatusSwitch"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Resume"
            onToggled: carplay.carplay_ctrl_set_play_status(checked)
        }
        Switch {
            objectName: "lineDiagSwitch"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Line diag"
            checked: carplay.carplay_getLineDiagSrcChangeFlag()
            onToggled: {
                carplay.carplay_SetLineDiagSrcChangeFlag(checked)
                checked = Qt.binding(function() { return carplay.carplay_getLineDiagSrcChangeFlag() })
            }
        }
        Button {
            objectName: "videoSizeButton"
            text: page.videoSize === "" ? "Video size" : "Video " + page.videoSize
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: {
                carplay.carplay_Ctrl_setVideoSize()
                page.videoSize = nativeHmi.get_Ctrl_carplay_width() + "×" + nativeHmi.get_Ctrl_carplay_height()
            }
        }
        Button {
            objectName: "registerSourceButton"
            text: "Register source"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: carplay.carplay_register_SourceCallBack()
        }
        Button {
            objectName: "lastScreenButton"
            text: "Last: CarPlay"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: carplay.cp_set_last_screen_carplay()
        }
        Button {
            objectName: "forgetLastScreenButton"
            text: "Last: head unit"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.cp_Ctrl_set_carplay_last_screen()
        }
        RowLayout {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            TextField {
                id: satellites
                objectName: "satellitesField"
                placeholderText: "satellites"
                inputMethodHints: Qt.ImhDigitsOnly
                Layout.preferredWidth: 90
            }
            Button {
                objectName: "satellitesButton"
                text: "Set"
                onClicked: carplay.set_gps_num(satellites.text)
            }
            Label {
                objectName: "sourceStatusText"
                Layout.fillWidth: true
            Layout.preferredWidth: 1
                horizontalAlignment: Text.AlignRight
                text: "source " + page.sourceStatus
                color: "#a8b2bc"
            }
        }
        Button {
            objectName: "stopLocationButton"
            text: "Stop location"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.carplay_Ctrl_stopLocation()
        }
        Button {
            objectName: "saveFixButton"
            text: "Save last fix"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.cp_Ctrl_write_gpsdata_to_file()
        }
        Button {
            objectName: "restartButton"
            text: "USB recovery"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.ctrl_ov_restart()
        }
        Item { Layout.fillHeight: true; Layout.columnSpan: 2 }
    }

    // What uses the phone's main audio, read again whenever the audio changes.
    property int sourceStatus: 0
    Connections {
        target: session
        function onIpodPlayingChanged() { page.sourceStatus = nativeHmi.get_cp_Ctrl_source_status() }
        function onMusicStatusChanged() { page.sourceStatus = nativeHmi.get_cp_Ctrl_source_status() }
        function onStreamChanged() { page.sourceStatus = nativeHmi.get_cp_Ctrl_source_status() }
    }
}
