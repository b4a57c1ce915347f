// The head unit's 800x480 screen with CarPlay in it. Loaded once the host has
// published the plug-in as "carplay", as the head unit's own screens are.
// Every signal of the control object is handled here, in one place.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Rectangle {
    id: screen
    objectName: "headUnitScreen"
    width: 800
    height: 480
    color: "#101418"

    SessionState {
        id: session
        objectName: "session"
    }

    // Stream values of SourceChanged(int), as the phone's audio moves.
    readonly property var streamTexts: ({
        1: "phone call audio", 2: "Siri audio", 3: "CarPlay media audio",
        4: "alternate audio", 5: "phone call audio ended", 6: "Siri audio ended",
        8: "alternate audio ended"
    })

    function refreshPosition() {
        session.lat = carplay.get_ctrl_gps_lat()
        session.lon = carplay.get_ctrl_gps_long()
        session.gyro = [carplay.get_ctrl_gps_gyro_x(), carplay.get_ctrl_gps_gyro_y(),
                        carplay.get_ctrl_gps_gyro_z()].join("  ")
        session.acc = [carplay.get_ctrl_gps_acc_x(), carplay.get_ctrl_gps_acc_y(),
                       carplay.get_ctrl_gps_acc_z()].join("  ")
        session.satellites = nativeHmi.ctrl_set_gps_num()
        session.naviRefreshes += 1
    }

    Connections {
        target: carplay

        // Connection
        function onCp_icon_display(eventid) { session.iconShown = eventid === 1 }
        function onCarplay_connect() { session.connection = "CarPlay connected" }
        function onCarplay_disconnect() {
            session.connection = "CarPlay disconnected"
            session.screenOwner = ""
            session.ipodPlaying = false
            session.musicStatus = -1
        }
        function onCarplayNoConnect() { session.connection = "No CarPlay session" }
        function onCpswitchoff() { session.connection = "CarPlay switched off" }
        function onCp_iap2_removed() {
            session.connection = "No phone"
            session.notice = "iAP2 link removed"
        }
        function onDisconnect_bluetooth() { session.notice = "Phone asks to disconnect Bluetooth" }

        // Screen
        function onCarpalyShow() { session.screenOwner = "phone" }
        function onCarpalyModesChanged() { session.screenOwner = "head unit" }
        function onGet_DayNightStatus() { nativeHmi.cp_Ctrl_set_night_mode(session.night ? 1 : 0) }
        function onCarplay_navi_open() { session.naviOpen = true }
        function onCarplaynaviclose() { session.naviOpen = false }
        function onDisplayOff_Relieve() { session.notice = "Display on for Siri" }

        // Main audio
        function onIpod_play(value) { session.ipodPlaying = value === 1 }
        function onCarplay_music_status(value) { session.musicStatus = value }
        function onCarplay_play() { session.notice = "CarPlay music resumes" }
        function onCarplay_duck_status(value) { session.ducked = value === 0 }

        // Touch: while a finger is held the position goes to the phone on every tick.
        function onCpCtrl_send_Timer() {
            if (!session.touchHeld)
                return
            session.touchRepeats += 1
            carplay.cpMouseAreaEvent(session.touchX, session.touchY, 1)
        }

        // Navigation
        function onNavi_gps_data() { screen.refreshPosition() }
        function onCp_navi_info_direction() { session.direction = carplay.get_ctrl_direction() }
        function onNaviGPSInfoToAA(m_gps) { session.aaChunkBytes = m_gps.length }
        function onNaviInfoToAA(mlat, mlong, malt, mcog, numSV, mHDOP) {
            session.aaPosition = [mlat, mlong, malt, mcog, numSV, mHDOP].join("  ")
        }
        function onSendgpsdatatodiag() { session.notice = "GPS data for diagnosis" }

        // Quick links
        function onSetQuickLinkShowToCP() { session.quickLinks = true }
        function onSetQuickLinkHideToCP() { session.quickLinks = false }
    }

    // Other HMI components (the scenario's steps) changed the head unit's state.
    Connections {
        target: nativeHmi
        function onHostCalled(name, args) {
            if (name === "setwarningflag")
                session.warningFrame = args[0]
            else if (name === "carplay_Ctrl_screen_borrow_status" && args[1] === 1)
                session.rearView = args[0]
            else if (name === "carplay_Ctrl_screen_borrow_status" && args[1] === 2)
                session.powerOff = args[0]
            else if (name === "cp_Ctrl_get_btcall_status")
                session.btCall = args[0]
            else if (name === "cpMouseAreaEvent") {
                session.touchX = args[0]
                session.touchY = args[1]
                session.touchHeld = args[2] === 1
            }
        }
    }

    function showStream(value) {
        session.stream = streamTexts[value] !== undefined ? streamTexts[value] : "stream " + value
    }

    Component.onCompleted: {
        // A screen loaded during a session learns the connection from the getter.
        if (carplay.getcarplayconnectstatus()) {
            session.iconShown = true
            session.connection = "CarPlay connected"
        }
        // QML names a handler after its signal with the first letter raised, so
        // "SourceChanged" has no on-handler: it is connected here.
        carplay.SourceChanged.connect(showStream)
        carplay.naivInfoStart()
        carplay.naiv_direction_Start()
    }

    StatusBar {
        id: statusBar
        session: session
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 44
    }

    ProjectionArea {
        id: projection
        session: session
        anchors { left: parent.left; top: statusBar.bottom; bottom: errorLine.top }
        width: 470
    }

    Rectangle {
        anchors.fill: controls
        color: "#151a20"
    }

    ColumnLayout {
        id: controls
        anchors { left: projection.right; right: parent.right; top: statusBar.bottom; bottom: errorLine.top }
        spacing: 0

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.fillWidth: true
            background: Rectangle { color: "#1b2128" }
            Repeater {
                model: ["Navi", "Car", "Keys", "Setup"]
                TabButton {
                    objectName: "tab" + modelData
                    text: modelData
                    contentItem: Label {
                        text: parent.text
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 14
                        font.bold: parent.checked
                        color: parent.checked ? "#ffffff" : "#8a949e"
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            NaviPage { session: session }
            CarPage { session: session }
            KeysPage { session: session }
            SetupPage { session: session }
        }
    }

    Rectangle {
        id: errorLine
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 22
        color: "#1b2128"
        Label {
            objectName: "errorLine"
            anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.pixelSize: 11
            font.family: "monospace"
            color: nativeHmi.lastError.length > 0 ? "#ff8a80" : "#8a949e"
            text: nativeHmi.lastError.length > 0 ? "Last error: " + nativeHmi.lastError : "No error line written"
        }
    }
}
