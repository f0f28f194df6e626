// "Select location": a street map on which a right-button tap picks a place for the location
// editor; "Select location" writes it into the editor's latitude and longitude.
#pragma once

#include <QPointF>
#include <QQuickWidget>
#include <QUrl>

#include "src/ui/dialogs/dialog_base.h"

class QLabel;
class QNetworkAccessManager;
class QPushButton;

namespace kestrix {

class TamiroGeoLocationWidget;

class TamiroQuickWidget : public QQuickWidget {
public:
    using QQuickWidget::QQuickWidget;
};

class TamiroMapDialog : public TamiroDarkDialog {
    Q_OBJECT
    Q_PROPERTY(QPointF coordinates READ coordinates WRITE setCoordinates NOTIFY coordinatesChanged)

public:
    // The application's map scene.
    static QUrl defaultScene();

    // parent: the location editor; scene: the QML map (tests give one of their own).
    explicit TamiroMapDialog(QWidget* parent, const QUrl& scene = defaultScene());

    QPointF coordinates() const { return m_coordinates; }
    // Stores and always announces, also an unchanged point.
    void setCoordinates(const QPointF& point);
    // The map plugin's provider-repository address (KESTRIX_MAP_PROVIDERS_URL when set); the
    // scene reads it as the context value "mapProviders", so the dialog keeps one property.
    QString providerRepository() const;
    // The tile fetched to tell whether the map's tile server answers: the world tile of the
    // street map plugin's server, or the address KESTRIX_MAP_TILES_URL names (the map itself
    // keeps the plugin's server).
    static QString tileServer();

    TamiroQuickWidget* mapView;
    QLabel* offlineLabel;  // why the map stays empty; hidden while it can load
    QLabel* coordinatesLabel;
    QPushButton* selectButton;
    QPushButton* cancelButton;

Q_SIGNALS:
    void coordinatesChanged();
    void centerMap(QPointF coordinates);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLabel();
    // True when the scene loaded and its map fetches tiles from the street map's server.
    bool drawsServerTiles() const;
    void probeTiles();
    void onSelect();
    void onCancel();
    QPointF editorPoint() const;

    TamiroGeoLocationWidget* m_editor;
    QPointF m_coordinates;
    QNetworkAccessManager* m_network = nullptr;
};

// Makes every location editor's map button open this dialog.
void installMapDialog();

}  // namespace kestrix
