// The window: the head unit's 800x480 screen and the phone beside it.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    objectName: "window"
    width: 800 + 230
    height: 480
    color: "#000000"

    Item {
        width: 800
        height: 480
        clip: true

        Label {
            objectName: "hostStateText"
            anchors.centerIn: parent
            visible: !nativeHmi.started
            text: "Head unit starting: the CarPlay plug-in is not loaded yet"
            color: "#8a949e"
        }

        // The screens bind to the plug-in only after the host has published it.
        Loader {
            objectName: "screenLoader"
            anchors.fill: parent
            active: nativeHmi.started
            source: "HeadUnitScreen.qml"
        }
    }

    PhonePanel {
        x: 800
        width: 230
        height: 480
    }
}
