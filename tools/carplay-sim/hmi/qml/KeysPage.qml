// Keys and requests to the phone: Siri, the media and phone keys, the
// CarPlay home screen, the head unit's own navigation.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    property SessionState session
    padding: 8
    background: null

    GridLayout {
        anchors.fill: parent
        columns: 2
        rowSpacing: 4
        columnSpacing: 8

        // Held keys: pressed sends 1, released 0.
        Button {
            objectName: "siriButton"
            text: "Siri (hold)"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onPressed: nativeHmi.cp_Ctrl_vrRequestSiri(1)
            onReleased: nativeHmi.cp_Ctrl_vrRequestSiri(0)
        }
        Button {
            objectName: "homeButton"
            text: "CarPlay home"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: carplay.request_cp_home("")
        }
        Button {
            objectName: "mediaKeyButton"
            text: "Media key"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onPressed: nativeHmi.cp_Ctrl_hardkeyRqMusic(1)
            onReleased: nativeHmi.cp_Ctrl_hardkeyRqMusic(0)
        }
        Button {
            objectName: "phoneKeyButton"
            text: "Phone key"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onPressed: nativeHmi.cp_Ctrl_hardkeyRqPhone(1)
            onReleased: nativeHmi.cp_Ctrl_hardkeyRqPhone(0)
        }
        Button {
            objectName: "menuButton"
            text: "Head-unit menu"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.carplay_ctrl_request_kt58_home()
        }
        Item { Layout.fillWidth: true; Layout.preferredWidth: 1 }

        Label { text: "Head-unit navigation"; color: "#a8b2bc"; Layout.columnSpan: 2 }
        Button {
            objectName: "naviStartButton"
            text: "Take turn-by-turn"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.cp_Ctrl_navi_start()
        }
        Button {
            objectName: "naviCloseButton"
            text: "Give it back"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: nativeHmi.cp_Ctrl_navi_screen_close()
        }
        Switch {
            objectName: "guidanceSwitch"
            text: "Route guidance running"
            Layout.columnSpan: 2
            onToggled: checked ? nativeHmi.cp_Ctrl_navi_guidance_start() : nativeHmi.cp_Ctrl_navi_guidance_stop()
        }
        Item { Layout.fillHeight: true; Layout.columnSpan: 2 }
    }
}
