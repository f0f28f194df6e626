// The street map of the location picker. "backend" is the dialog: its centerMap moves the map
// and shows the marker; a right-button tap writes its coordinates (latitude, longitude).
import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15

Rectangle {
    id: root
    color: "#272727"

    Plugin {
        id: mapPlugin
        name: "osm"
        PluginParameter { name: "osm.mapping.providersrepository.disabled"; value: "true" }
        PluginParameter { name: "osm.mapping.providersrepository.address"; value: typeof mapProviders !== "undefined" ? mapProviders : "" }
    }

    Map {
        id: map
        objectName: "map"
        anchors.fill: parent
        plugin: mapPlugin
        zoomLevel: 14

        MapQuickItem {
            id: marker
            objectName: "marker"
            visible: false
            anchorPoint.x: pin.width / 2
            anchorPoint.y: pin.height
            sourceItem: Image { id: pin; source: "qrc:/res/icons/map_pin_icon.svg" }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: {
                var c = map.toCoordinate(Qt.point(mouse.x, mouse.y))
                backend.coordinates = Qt.point(c.latitude, c.longitude)
                marker.coordinate = c
                marker.visible = true
            }
        }
    }

    Connections {
        target: backend
        function onCenterMap(coordinates) {
            map.center = QtPositioning.coordinate(coordinates.x, coordinates.y)
            marker.coordinate = map.center
            marker.visible = true
        }
    }
}
