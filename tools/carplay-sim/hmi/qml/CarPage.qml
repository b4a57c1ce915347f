// The vehicle's side: interruptions that borrow CarPlay's screen and audio,
// the head unit's Bluetooth call, day and night, gear and speed. These
// operations are outside the control object's meta-object: the native side
// (nativeHmi) calls them as the HMI's native components do.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Pane {
    property SessionState session
    padding: 8
    background: null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Switch {
            objectName: "rearViewSwitch"
            text: "Rear view camera"
            checked: session.rearView
            onToggled: {
                session.rearView = checked
                nativeHmi.carplay_Ctrl_screen_borrow_status(checked, 1)
            }
        }
        Switch {
            objectName: "powerOffSwitch"
            text: "Power off (screen and audio)"
            checked: session.powerOff
            onToggled: {
                session.powerOff = checked
                nativeHmi.carplay_Ctrl_screen_borrow_status(checked, 2)
            }
        }
        Switch {
            objectName: "btCallSwitch"
            text: "Bluetooth call on the head unit"
            checked: session.btCall
            onToggled: {
                session.btCall = checked
                nativeHmi.cp_Ctrl_get_btcall_status(checked)
            }
        }
        Switch {
            objectName: "nightSwitch"
            text: "Night mode"
            checked: session.night
            onToggled: {
                session.night = checked
                nativeHmi.cp_Ctrl_set_night_mode(checked ? 1 : 0)
            }
        }

        RowLayout {
            Label { text: "Gear"; color: "#a8b2bc" }
            ButtonGroup { id: gears }
            Repeater {
                model: ["P", "R", "N", "D"]
                Button {
                    objectName: "gear" + modelData
                    text: modelData
                    checkable: true
                    checked: index === 0
                    ButtonGroup.group: gears
                    Layout.preferredWidth: 44
                    onClicked: nativeHmi.cp_Ctrl_get_gear_data(modelData)
                }
            }
        }

        RowLayout {
            Label { text: "Speed"; color: "#a8b2bc" }
            Slider {
                id: speed
                objectName: "speedSlider"
                from: 0
                to: 200
                stepSize: 10
                Layout.fillWidth: true
                // The vehicle bus reports km/h times 64.
                onMoved: nativeHmi.carplay_ctrl_get_speed(Math.round(value) * 64)
            }
            Label { objectName: "speedText"; text: Math.round(speed.value) + " km/h"; Layout.preferredWidth: 60 }
        }
        Item { Layout.fillHeight: true }
    }
}
