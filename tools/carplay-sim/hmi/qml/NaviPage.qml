// The navigation panel: the control object's display copies, refreshed by
// its navigation signals, the last sentences the phone received, and the
// Android Auto feed.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    property SessionState session
    padding: 8
    background: null

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        GridLayout {
            columns: 2
            columnSpacing: 10
            rowSpacing: 1
            Layout.fillWidth: true

            Label { text: "Latitude"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label { objectName: "latText"; text: session.lat === "" ? "–" : session.lat; font.pixelSize: 12 }
            Label { text: "Longitude"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label { objectName: "lonText"; text: session.lon === "" ? "–" : session.lon; font.pixelSize: 12 }
            Label { text: "Direction"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label {
                objectName: "directionText"
                text: session.direction === "" ? "–" : session.direction
                font.pixelSize: 16
                font.bold: true
            }
            Label { text: "Satellites"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label {
                objectName: "satellitesText"
                text: session.satellites === "" ? "–" : session.satellites
                font.pixelSize: 12
            }
            Label { text: "Gyro"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label { objectName: "gyroText"; text: session.gyro.trim() === "" ? "–" : session.gyro; font.pixelSize: 11 }
            Label { text: "Acc"; color: "#a8b2bc"; font.pixelSize: 12 }
            Label { objectName: "accText"; text: session.acc.trim() === "" ? "–" : session.acc; font.pixelSize: 11 }
        }

        RowLayout {
            spacing: 0
            Switch {
                objectName: "naviLiveSwitch"
                text: "Live"
                checked: true
                font.pixelSize: 12
                onToggled: checked ? carplay.naivInfoStart() : carplay.naivInfoStop()
            }
            Switch {
                objectName: "compassSwitch"
                text: "Compass"
                checked: true
                font.pixelSize: 12
                onToggled: checked ? carplay.naiv_direction_Start() : carplay.naiv_direction_Stop()
            }
        }

        Label { text: "Sent to the phone"; color: "#a8b2bc"; font.pixelSize: 11 }
        Repeater {
            model: 3
            Label {
                objectName: "sentence" + index
                Layout.fillWidth: true
                text: index < nativeHmi.sentences.length ? nativeHmi.sentences[index] : "–"
                elide: Text.ElideRight
                font.family: "monospace"
                font.pixelSize: 9
                color: "#c5e1a5"
            }
        }

        RowLayout {
            Switch {
                id: aaSwitch
                objectName: "androidAutoSwitch"
                text: "Android Auto"
                font.pixelSize: 12
                checked: carplay.get_carplay_Ctrl_AndroidAutoStatus()
                onToggled: {
                    carplay.set_carplay_Ctrl_AndroidAutoStatus(checked)
                    checked = Qt.binding(function() { return carplay.get_carplay_Ctrl_AndroidAutoStatus() })
                }
            }
            Label {
                objectName: "aaChunkText"
                text: session.aaChunkBytes > 0 ? session.aaChunkBytes + " bytes" : ""
                font.pixelSize: 10
                color: "#a8b2bc"
            }
        }
        Label {
            objectName: "aaText"
            Layout.fillWidth: true
            text: session.aaPosition === "" ? "–" : session.aaPosition
            elide: Text.ElideRight
            font.pixelSize: 10
        }
        Item { Layout.fillHeight: true }
    }
}
