// Top bar: the CarPlay icon, the connection, who shows the screen, the main audio.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Rectangle {
    property SessionState session
    color: "#1b2128"

    RowLayout {
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        spacing: 10

        Rectangle {
            objectName: "carplayIcon"
            visible: session.iconShown
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 7
            gradient: Gradient {
                GradientStop { position: 0; color: "#4cd964" }
                GradientStop { position: 1; color: "#1f9e3a" }
            }
            Label {
                anchors.centerIn: parent
                text: "\u25B6"
                color: "white"
                font.pixelSize: 15
            }
        }

        ColumnLayout {
            spacing: 0
            Layout.preferredWidth: 190
            Label {
                objectName: "connectionText"
                text: session.connection
                font.pixelSize: 14
                font.bold: true
            }
            Label {
                objectName: "screenOwnerText"
                text: session.screenOwner === "" ? "Screen: not reported" : "Screen: " + session.screenOwner
                font.pixelSize: 11
                color: "#a8b2bc"
            }
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Label {
                objectName: "audioText"
                text: session.audioText
                font.pixelSize: 13
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "streamText"
                text: session.stream === "" ? "No CarPlay stream reported" : session.stream
                font.pixelSize: 11
                color: "#a8b2bc"
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Label {
            objectName: "duckBadge"
            visible: session.ducked
            text: "DUCKED"
            font.pixelSize: 11
            font.bold: true
            color: "#ffcc80"
        }

        Label {
            objectName: "noticeText"
            text: session.notice
            font.pixelSize: 11
            color: "#80cbc4"
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            Layout.preferredWidth: 200
        }
    }
}
