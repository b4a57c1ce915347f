// Where the phone's picture would be. Presses and releases go to the phone
// through cpMouseAreaEvent; while a finger is held, the control object's
// touch timer makes the screen send the position again (see HeadUnitScreen).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Rectangle {
    id: area
    objectName: "projection"
    property SessionState session
    readonly property bool phoneShows: session.iconShown && session.screenOwner === "phone"
    color: phoneShows ? "#0d2a4a" : "#161b21"
    clip: true

    // The phone's home screen, drawn as a stand-in for its video.
    Item {
        objectName: "carplayView"
        anchors.fill: parent
        visible: area.phoneShows
        Label {
            x: 76
            y: 14
            text: "CarPlay"
            font.pixelSize: 18
            font.bold: true
        }
        Grid {
            x: 76
            y: 52
            columns: 4
            spacing: 18
            Repeater {
                model: ["Maps", "Music", "Phone", "Messages", "Podcasts", "Audiobooks", "Calendar", "Settings"]
                Column {
                    spacing: 4
                    Rectangle {
                        width: 62
                        height: 62
                        radius: 14
                        color: ["#34aadc", "#ff2d55", "#4cd964", "#5ac8fa", "#af52de", "#ff9500", "#ff3b30",
                                "#8e8e93"][index]
                    }
                    Label {
                        width: 62
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        font.pixelSize: 10
                    }
                }
            }
        }
        Label {
            objectName: "naviOpenText"
            x: 76
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 34
            text: area.session.naviOpen ? "CarPlay navigation open" : "CarPlay navigation closed"
            font.pixelSize: 12
            color: "#a8c8e8"
        }
    }

    // The head unit's own screen while it shows the screen or no phone is there.
    Column {
        objectName: "headUnitView"
        anchors.centerIn: parent
        visible: !area.phoneShows
        spacing: 6
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: session.iconShown ? "Head-unit screen" : "Connect an iPhone for CarPlay"
            font.pixelSize: 18
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: session.iconShown ? "the phone keeps CarPlay in the background" : "the CarPlay icon appears once it is ready"
            font.pixelSize: 12
            color: "#8a949e"
        }
    }

    MouseArea {
        objectName: "touchArea"
        anchors.fill: parent
        function send(mouse, press) {
            session.touchX = Math.round(mouse.x)
            session.touchY = Math.round(mouse.y)
            carplay.cpMouseAreaEvent(session.touchX, session.touchY, press)
        }
        onPressed: {
            session.touchRepeats = 0
            session.touchHeld = true
            send(mouse, 1)
        }
        onPositionChanged: {
            session.touchX = Math.round(mouse.x)
            session.touchY = Math.round(mouse.y)
        }
        onReleased: {
            session.touchHeld = false
            send(mouse, 0)
        }
    }

    Rectangle {
        objectName: "touchMarker"
        visible: session.touchHeld
        x: session.touchX - width / 2
        y: session.touchY - height / 2
        width: 34
        height: 34
        radius: 17
        color: "transparent"
        border.color: "#ffffff"
        border.width: 2
    }

    Label {
        objectName: "touchText"
        anchors { right: parent.right; bottom: parent.bottom; margins: 6 }
        text: "touch " + session.touchX + ", " + session.touchY + (session.touchHeld ? " held" : "")
              + " · " + session.touchRepeats + " repeats"
        font.pixelSize: 10
        color: "#8a949e"
    }

    // CarPlay's quick links, shown and hidden through the control object.
    Rectangle {
        objectName: "quickLinks"
        visible: session.quickLinks
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 62
        color: "#0a1f38"
        Column {
            anchors.centerIn: parent
            spacing: 10
            Repeater {
                model: [{"name": "Home", "url": ""}, {"name": "Maps", "url": "maps:"},
                        {"name": "Music", "url": "music:"}, {"name": "Phone", "url": "mobilephone:"}]
                RoundButton {
                    objectName: "quickLink" + modelData.name
                    width: 48
                    height: 48
                    text: modelData.name
                    font.pixelSize: 9
                    onClicked: carplay.request_cp_home(modelData.url)
                }
            }
        }
    }

    // The head unit's start-up warning frame lies over everything until acknowledged.
    Rectangle {
        objectName: "warningFrame"
        anchors.fill: parent
        visible: session.warningFrame
        color: "#e6000000"
        Column {
            anchors.centerIn: parent
            width: parent.width - 60
            spacing: 16
            Label {
                width: parent.width
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: "Keep your eyes on the road. Operate the system only when it is safe."
                font.pixelSize: 15
            }
            Button {
                objectName: "warningOk"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OK"
                highlighted: true
                onClicked: {
                    session.warningFrame = false
                    carplay.setwarningflag(false)
                    carplay.cpCtrl_change_init_mode()
                }
            }
        }
    }

    Rectangle {
        objectName: "rearViewOverlay"
        anchors.fill: parent
        visible: session.rearView
        color: "#050505"
        Label {
            anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 16 }
            text: "REAR VIEW CAMERA"
            font.pixelSize: 16
            font.bold: true
            color: "#ffd54f"
        }
        Canvas {
            anchors.fill: parent
            onPaint: {
                var g = getContext("2d")
                g.strokeStyle = "#ffd54f"
                g.lineWidth = 3
                g.beginPath()
                g.moveTo(width * 0.25, height)
                g.lineTo(width * 0.4, height * 0.35)
                g.moveTo(width * 0.75, height)
                g.lineTo(width * 0.6, height * 0.35)
                g.stroke()
            }
        }
    }

    Rectangle {
        objectName: "powerOffOverlay"
        anchors.fill: parent
        visible: session.powerOff
        color: "#000000"
        Label {
            anchors.centerIn: parent
            text: "Display off"
            font.pixelSize: 16
            color: "#606a74"
        }
    }
}
