// The map dialog with its location editor: the label, right-button taps on the map, "Select
// location" and Cancel, on a test map scene that draws no tiles; and the application's scene,
// which loads under the software scene graph.
#include "src/ui/dialogs/misc/map_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "src/ui/widgets/geo_location.h"

namespace kestrix {
namespace {

class MapDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // As the program's entry does: the quick scenes draw through the software scene graph.
        qputenv("QT_QUICK_BACKEND", "software");
        editor.latitudeBox->setDecimals(3);
        editor.longitudeBox->setDecimals(3);
        editor.latitudeBox->setValue(42.6977);
        editor.longitudeBox->setValue(23.3219);
    }
    TamiroGeoLocationWidget editor;
};

TEST_F(MapDialog, OpensCentredOnTheEditorsPlaceWithFiveDigits) {
    TamiroMapDialog dialog(&editor, QUrl("qrc:/test/map_test.qml"));
    EXPECT_EQ(dialog.windowTitle(), QString("Select location"));
    EXPECT_EQ(dialog.coordinatesLabel->text(), QString("42.698 / 23.322"));
    EXPECT_EQ(dialog.coordinates(), QPointF(double(float(42.698)), double(float(23.322))));
    EXPECT_EQ(dialog.mapView->resizeMode(), QQuickWidget::SizeRootObjectToView);
    EXPECT_EQ(dialog.mapView->status(), QQuickWidget::Ready);
    EXPECT_EQ(dialog.size(), QSize(400, 400));
}

TEST_F(MapDialog, ARightTapChangesTheLabelOnlyAndSelectWritesTheEditor) {
    TamiroMapDialog dialog(&editor, QUrl("qrc:/test/map_test.qml"));
    dialog.show();
    QQuickItem* root = dialog.mapView->rootObject();
    ASSERT_TRUE(root);
    QQuickItem* marker = root->findChild<QQuickItem*>("marker");
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->isVisible()) << "the opening centred the map and showed the marker";
    QSignalSpy changed(&dialog, &TamiroMapDialog::coordinatesChanged);
    const QPoint off = dialog.mapView->rect().center() + QPoint(60, -40);
    QTest::mouseClick(dialog.mapView->quickWindow(), Qt::RightButton, Qt::NoModifier, off);
    ASSERT_EQ(changed.count(), 1);
    const QPointF picked = dialog.coordinates();
    EXPECT_NE(picked, QPointF(double(float(42.698)), double(float(23.322))));
    EXPECT_GT(picked.x(), 42.698) << "up is north";
    EXPECT_GT(picked.y(), 23.322) << "right is east";
    EXPECT_EQ(dialog.coordinatesLabel->text(),
              QString::number(picked.x(), 'g', 5) + " / " + QString::number(picked.y(), 'g', 5));
    EXPECT_DOUBLE_EQ(editor.latitudeBox->value(), 42.698) << "the editor waits for Select";

    dialog.selectButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NEAR(editor.latitudeBox->value(), picked.x(), 0.0005);
    EXPECT_NEAR(editor.longitudeBox->value(), picked.y(), 0.0005);
}

TEST_F(MapDialog, CancelReCentresOnTheEditorAndLeavesIt) {
    TamiroMapDialog dialog(&editor, QUrl("qrc:/test/map_test.qml"));
    dialog.show();
    dialog.setCoordinates(QPointF(10.0, 20.0));
    EXPECT_EQ(dialog.coordinatesLabel->text(), QString("10 / 20"));
    QSignalSpy centred(&dialog, &TamiroMapDialog::centerMap);
    dialog.cancelButton->click();
    ASSERT_GE(centred.count(), 1);
    EXPECT_EQ(centred.first().at(0).toPointF(), QPointF(double(float(42.698)), double(float(23.322))));
    EXPECT_DOUBLE_EQ(editor.latitudeBox->value(), 42.698);
    EXPECT_FALSE(dialog.isVisible());
    // The same point again is announced again.
    QSignalSpy changed(&dialog, &TamiroMapDialog::coordinatesChanged);
    dialog.setCoordinates(QPointF(10.0, 20.0));
    dialog.setCoordinates(QPointF(10.0, 20.0));
    EXPECT_EQ(changed.count(), 2);
    // So is a write through the property, as the map page makes it.
    EXPECT_TRUE(dialog.setProperty("coordinates", QPointF(10.0, 20.0)));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(dialog.property("coordinates").toPointF(), QPointF(10.0, 20.0));
}

// A stand-in for the map's tile server on a local port: it keeps the path of each request and
// answers it with an empty tile, or leaves it unanswered.
class TileServer {
public:
    explicit TileServer(bool answers) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this, answers] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, answers] {
                const QList<QByteArray> line = socket->readAll().split(' ');
                if (line.size() > 1) paths << QString::fromLatin1(line[1]);
                if (!answers) return;
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    // The address the dialog's check goes to, with path as its path.
    void useFor(const char* path) const {
        qputenv("KESTRIX_MAP_TILES_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(server.serverPort()) + path);
    }
    QTcpServer server;
    QStringList paths;
};

class MapServerCheck : public MapDialog {
protected:
    void TearDown() override { qunsetenv("KESTRIX_MAP_TILES_URL"); }
    const QUrl street = TamiroMapDialog::defaultScene();
};

// Without the map's server the street map stays empty: the dialog says why, and the editor
// stays usable; opened again with the server there, it says nothing.
TEST_F(MapServerCheck, SaysWhenTheMapServerCannotBeReached) {
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    qputenv("KESTRIX_MAP_TILES_URL",
            QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort) + "/0/0/0.png");
    TamiroMapDialog dialog(&editor, street);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.offlineLabel->isVisible(); }, 10000));
    EXPECT_EQ(
        dialog.offlineLabel->text().toStdString(),
        "No map: the map server 127.0.0.1 cannot be reached (Connection refused). Type the latitude and "
        "longitude into the location editor instead.");
    EXPECT_TRUE(dialog.selectButton->isEnabled());

    dialog.hide();
    TileServer server(true);
    server.useFor("/0/0/0.png");
    dialog.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.offlineLabel->isVisible(); }, 10000));
    EXPECT_EQ(server.paths.join(" ").toStdString(), "/0/0/0.png");
}

// A server that takes the request and never answers: the reason is the wait, not a cancel the
// user never made; a dialog closed for good while it waits goes quietly.
TEST_F(MapServerCheck, AServerThatNeverAnswersIsNamedAsSuch) {
    TileServer silent(false);
    silent.useFor("/0/0/0.png");
    TamiroMapDialog dialog(&editor, street);
    dialog.show();
    {
        TamiroMapDialog closed(&editor, street);
        closed.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.paths.size() == 2; }, 10000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.offlineLabel->isVisible(); }, 20000));
    EXPECT_EQ(
        dialog.offlineLabel->text().toStdString(),
        "No map: the map server 127.0.0.1 cannot be reached (no answer in 10 seconds). Type the latitude "
        "and longitude into the location editor instead.");
}

// Only the street map fetches tiles, so only it is checked: the test scene's map of no tiles
// sends nothing. A setting that is no web address is said to be one.
TEST_F(MapServerCheck, OnlyTheStreetMapIsCheckedAndABadAddressIsNamed) {
    TileServer server(true);
    server.useFor("/no-tiles");
    TamiroMapDialog noTiles(&editor, QUrl("qrc:/test/map_test.qml"));
    noTiles.show();
    server.useFor("/street");
    TamiroMapDialog streets(&editor, street);
    streets.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.paths.contains("/street"); }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(server.paths.join(" ").toStdString(), "/street");
    EXPECT_FALSE(noTiles.offlineLabel->isVisible());
    EXPECT_FALSE(streets.offlineLabel->isVisible());

    for (const char* bad : {"127.0.0.1:8080/0/0/0.png", "file:///tmp/0.png", "http:///0/0/0.png"}) {
        qputenv("KESTRIX_MAP_TILES_URL", bad);
        TamiroMapDialog dialog(&editor, street);
        dialog.show();
        EXPECT_TRUE(dialog.offlineLabel->isVisible()) << bad;
        EXPECT_EQ(dialog.offlineLabel->text().toStdString(),
                  std::string("The map server cannot be checked: KESTRIX_MAP_TILES_URL (") + bad +
                      ") is no http or https address.");
    }
}

TEST_F(MapDialog, TheEditorsButtonOpensTheDialogFromTheFactory) {
    installMapDialog();
    editor.mapButton->click();
    auto* dialog = qobject_cast<TamiroMapDialog*>(editor.mapDialog());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->coordinatesLabel->text(), QString("42.698 / 23.322"));
    // The application's own scene loads: QtLocation, its "osm" plugin and the marker image.
    EXPECT_EQ(dialog->mapView->status(), QQuickWidget::Ready) << dialog->mapView->errors().size();
    ASSERT_TRUE(dialog->mapView->rootObject());
    EXPECT_TRUE(dialog->mapView->rootObject()->findChild<QQuickItem*>("map"));
    setMapDialogFactory(nullptr);
    // The local-file form of the resource path is the one that loaded: Qt 5.15 reads it from the
    // resources.
    EXPECT_EQ(dialog->mapView->source(), QUrl::fromLocalFile(":/res/qml/open-street-map.qml"));
}

}  // namespace
}  // namespace kestrix
