// The simulated iPhone beside the head unit: once no scenario is playing,
// its buttons drive the simulated platform (data/phone/*.json).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    objectName: "phonePanel"
    padding: 10
    background: Rectangle { color: "#1e1e22" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        Label { text: "Simulated iPhone"; font.pixelSize: 15; font.bold: true }
        Label {
            objectName: "phoneStateText"
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: !nativeHmi.started ? "waiting for the plug-in"
                  : nativeHmi.interactive ? "ready: drive the phone" : "the scenario plays the phone"
            font.pixelSize: 11
            color: "#a8b2bc"
        }
        Repeater {
            model: [{"action": "plug_in", "text": "Plug in"},
                    {"action": "take_screen", "text": "Take screen and audio"},
                    {"action": "give_screen", "text": "Give the screen back"},
                    {"action": "music", "text": "Play music"},
                    {"action": "location", "text": "Navigate (location)"},
                    {"action": "unplug", "text": "Unplug"}]
            Button {
                objectName: "phone_" + modelData.action
                text: modelData.text
                enabled: nativeHmi.interactive
                Layout.fillWidth: true
                onClicked: nativeHmi.phone(modelData.action)
            }
        }
        Item { Layout.fillHeight: true }
    }
}
