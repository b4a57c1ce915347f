// A minimal CarPlay screen: the control object (the context property
// "carplay") drives it through its signals, as in docs/qml-api.md.
import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: screen
    width: 800
    height: 480
    visible: true
    title: "CarPlay example host"
    color: projection ? "#10324a" : "#202020"

    property bool connected: false
    property bool projection: false
    property bool playing: false
    property string position: "-"
    // Every signal seen, once, in the order it first came.
    property var seen: []

    function saw(name) {
        if (seen.indexOf(name) < 0)
            seen = seen.concat([name]);
    }

    Connections {
        target: carplay
        function onCp_icon_display(eventid) { screen.saw("cp_icon_display"); screen.connected = eventid === 1; }
        function onCarplay_connect() { screen.saw("carplay_connect"); carplay.naivInfoStart(); }
        function onCarplay_disconnect() { screen.saw("carplay_disconnect"); screen.projection = false; }
        function onCarpalyShow() { screen.saw("carpalyShow"); screen.projection = true; }
        function onCarpalyModesChanged() { screen.saw("carpalyModesChanged"); screen.projection = false; }
        function onIpod_play(on) { screen.saw("ipod_play"); screen.playing = on === 1; }
        function onNavi_gps_data() {
            screen.saw("navi_gps_data");
            screen.position = carplay.get_ctrl_gps_lat() + "  " + carplay.get_ctrl_gps_long();
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Text { color: "white"; font.pixelSize: 32; text: screen.connected ? "CarPlay connected" : "No phone" }
        Text { color: "white"; font.pixelSize: 24; text: screen.projection ? "Screen: the phone's" : "Screen: the head unit's" }
        Text { color: "white"; font.pixelSize: 24; text: screen.playing ? "Audio: CarPlay playing" : "Audio: -" }
        Text { color: "white"; font.pixelSize: 24; text: "Position: " + screen.position }
    }
}
