// What the screen knows of the CarPlay session: only what the control
// object's signals and getters told it, and the head unit's own switches.
import QtQuick 2.15

QtObject {
    // Connection, from cp_icon_display, carplay_connect, carplay_disconnect,
    // carplayNoConnect, cpswitchoff and cp_iap2_removed.
    property bool iconShown: false
    property string connection: "No phone"
    // Who shows the screen: "" before the first report, "phone" or "head unit".
    property string screenOwner: ""
    property bool naviOpen: false

    // Main audio, from ipod_play, carplay_music_status, SourceChanged and carplay_duck_status.
    property bool ipodPlaying: false
    property int musicStatus: -1
    property string stream: ""
    property bool ducked: false

    // The last notice worth showing (Bluetooth, display, resume, iAP2 link).
    property string notice: ""

    // Touch: held while a finger is on the projection; timer ticks while held.
    property bool touchHeld: false
    property int touchX: 0
    property int touchY: 0
    property int touchRepeats: 0

    property bool quickLinks: false

    // The head unit's own state, as its switches set it.
    property bool warningFrame: true
    property bool rearView: false
    property bool powerOff: false
    property bool btCall: false
    property bool night: false

    // Navigation, from the getters, refreshed on navi_gps_data and cp_navi_info_direction.
    property string lat: ""
    property string lon: ""
    property string direction: ""
    property string satellites: ""
    property string gyro: ""
    property string acc: ""
    property int naviRefreshes: 0

    // Android Auto, from naviGPSInfoToAA and naviInfoToAA.
    property string aaPosition: ""
    property int aaChunkBytes: 0

    readonly property string audioText: {
        if (!ipodPlaying && musicStatus < 0)
            return "Audio: head unit"
        var music = ipodPlaying ? "CarPlay music" : "CarPlay music off"
        var states = ["playing allowed", "held back", "paused"]
        if (musicStatus >= 0 && musicStatus < states.length)
            music += " · " + states[musicStatus]
        return music
    }
}
