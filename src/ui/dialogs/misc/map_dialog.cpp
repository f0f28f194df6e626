#include "src/ui/dialogs/misc/map_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <cstdlib>

#include "src/ui/widgets/geo_location.h"

static void initDialogResources() { Q_INIT_RESOURCE(dialog_resources); }

namespace kestrix {

namespace {
// Both values pass through single precision on their way between dialog and editor. The store
// keeps the compiler from folding the round trip away.
double single(double v) {
    volatile float rounded = float(v);
    return double(rounded);
}
}  // namespace

QUrl TamiroMapDialog::defaultScene() {
    return QUrl::fromLocalFile(QStringLiteral(":/res/qml/open-street-map.qml"));
}

TamiroMapDialog::TamiroMapDialog(QWidget* parent, const QUrl& scene)
    : TamiroDarkDialog(parent), m_editor(qobject_cast<TamiroGeoLocationWidget*>(parent)) {
    initDialogResources();
    // The editor is a panel widget; the dialog is a window of its own over it.
    setWindowFlags(Qt::Dialog);
    setWindowTitle(tr("Select location"));
    m_coordinates = editorPoint();

    auto* grid = new QGridLayout(this);
    mapView = new TamiroQuickWidget(this);
    mapView->setResizeMode(QQuickWidget::SizeRootObjectToView);
    mapView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The scene reads "backend" from its first line on, so it is there before the source.
    mapView->rootContext()->setContextProperty(QStringLiteral("backend"), this);
    mapView->rootContext()->setContextProperty(QStringLiteral("mapProviders"), providerRepository());
    mapView->setSource(scene);
    grid->addWidget(mapView, 0, 0, 1, -1);
    offlineLabel = new QLabel(this);
    offlineLabel->setWordWrap(true);
    offlineLabel->hide();
    grid->addWidget(offlineLabel, 1, 0, 1, -1);
    coordinatesLabel = new QLabel(this);
    coordinatesLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    grid->addWidget(coordinatesLabel, 2, 0, 1, 2);
    selectButton = new QPushButton(tr("Select location"), this);
    selectButton->setObjectName(QStringLiteral("primaryButton"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("secondaryButton"));
    for (QPushButton* b : {selectButton, cancelButton})
        b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    grid->addWidget(selectButton, 3, 0);
    grid->addWidget(cancelButton, 3, 1);

    connect(this, &TamiroMapDialog::coordinatesChanged, this, &TamiroMapDialog::updateLabel);
    connect(selectButton, &QPushButton::clicked, this, &TamiroMapDialog::onSelect);
    connect(cancelButton, &QPushButton::clicked, this, &TamiroMapDialog::onCancel);
    connect(this, &QDialog::rejected, this, &TamiroMapDialog::onCancel);
    resize(400, 400);
    Q_EMIT centerMap(m_coordinates);
    updateLabel();
}

void TamiroMapDialog::showEvent(QShowEvent* event) {
    TamiroDarkDialog::showEvent(event);
    probeTiles();
}

QString TamiroMapDialog::tileServer() {
    const char* url = std::getenv("KESTRIX_MAP_TILES_URL");
    return QString::fromUtf8(url && *url ? url : "http://c.tile.openstreetmap.org/0/0/0.png");
}

bool TamiroMapDialog::drawsServerTiles() const {
    // Only the street map's plugin fetches tiles; a scene that did not load shows no map at all.
    QQuickItem* root = mapView->status() == QQuickWidget::Ready ? mapView->rootObject() : nullptr;
    const QObject* map = root ? root->findChild<QObject*>(QStringLiteral("map")) : nullptr;
    const QObject* plugin = map ? map->property("plugin").value<QObject*>() : nullptr;
    return plugin && plugin->property("name").toString() == QLatin1String("osm");
}

void TamiroMapDialog::probeTiles() {
    // The map draws nothing at all when its tile server cannot be reached, and says nothing
    // either: one tile of the server, fetched beside it each time the dialog opens, tells the
    // user why the map is empty. An answer of any kind, a refusal too, is a server reached.
    if (!drawsServerTiles()) return;
    const QUrl url(tileServer());
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        offlineLabel->setText(tr("The map server cannot be checked: KESTRIX_MAP_TILES_URL (%1) is no http or "
                                 "https address.")
                                  .arg(tileServer()));
        offlineLabel->show();
        return;
    }
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{url};
    constexpr int kWaitSeconds = 10;
    request.setTransferTimeout(kWaitSeconds * 1000);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrix"));
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Connection and proxy errors: no answer came.
        const int error = reply->error();
        const bool unreachable = error > 0 && error < 200;
        offlineLabel->setVisible(unreachable);
        if (!unreachable) return;
        // Nothing else aborts the probe: its reason, "Operation canceled", would blame the user.
        const QString reason = error == QNetworkReply::OperationCanceledError
                                   ? tr("no answer in %1 seconds").arg(kWaitSeconds)
                                   : reply->errorString();
        offlineLabel->setText(tr("No map: the map server %1 cannot be reached (%2). Type the latitude "
                                 "and longitude into the location editor instead.")
                                  .arg(reply->url().host(), reason));
    });
}

QString TamiroMapDialog::providerRepository() const {
    const char* url = std::getenv("KESTRIX_MAP_PROVIDERS_URL");
    return QString::fromUtf8(url && *url ? url : "https://maps.morvek.example/providers/");
}

void TamiroMapDialog::setCoordinates(const QPointF& point) {
    m_coordinates = point;
    Q_EMIT coordinatesChanged();
}

QPointF TamiroMapDialog::editorPoint() const {
    if (!m_editor) return QPointF();
    return QPointF(single(m_editor->latitudeBox->value()), single(m_editor->longitudeBox->value()));
}

void TamiroMapDialog::updateLabel() {
    coordinatesLabel->setText(QString::number(m_coordinates.x(), 'g', 5) + QStringLiteral(" / ") +
                              QString::number(m_coordinates.y(), 'g', 5));
}

void TamiroMapDialog::onSelect() {
    if (m_editor) {
        m_editor->latitudeBox->setValue(single(m_coordinates.x()));
        m_editor->longitudeBox->setValue(single(m_coordinates.y()));
    }
    hide();
}

void TamiroMapDialog::onCancel() {
    Q_EMIT centerMap(editorPoint());
    hide();
}

void installMapDialog() {
    setMapDialogFactory([](QWidget* parent) -> QWidget* { return new TamiroMapDialog(parent); });
}

}  // namespace kestrix
