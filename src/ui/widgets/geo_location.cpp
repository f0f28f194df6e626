/*
 * Joins two spin boxes into one place and hands that place to a map dialog it knows only by a
 * property name, through Qt's meta-object system. The dialog comes from a factory held in one slot
 * for the whole process. The widget calls the factory at the first click that finds no dialog,
 * then reuses the result and refreshes its coordinates on each click.
 */
#include "src/ui/widgets/geo_location.h"

#include <QHBoxLayout>
#include <QMetaProperty>
#include <QPixmap>
#include <QPointF>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/environment.h"
#include "src/ui/widgets/dark_title_bar.h"

namespace kestrix {

namespace {

// A function-local static is built at first use, so a factory can be set even during the start-up
// of other statics.
MapDialogFactory& mapFactory() {
    static MapDialogFactory factory;
    return factory;
}

}  // namespace

void setMapDialogFactory(MapDialogFactory factory) { mapFactory() = std::move(factory); }

bool experimentalFeaturesEnabled() {
    std::string value;
    if (!kxos::getEnvironmentVariable("NEBX_ENABLE_EXPERIMENTAL_FEATURES", value)) return false;
    int n = 0;
    // Text after the number does not count: "1abc" reads as 1 and is on.
    return std::sscanf(value.c_str(), "%i", &n) == 1 && n != 0;
}

TamiroMapButton::TamiroMapButton(QWidget* parent) : QPushButton(parent) {}

TamiroGeoLocationWidget::TamiroGeoLocationWidget() : QWidget(nullptr) {
    latitudeBox = new TamiroDoubleSpinBox(this);
    latitudeBox->setRange(-90, 90);
    latitudeBox->setToolTip(tr("Latitude"));
    longitudeBox = new TamiroDoubleSpinBox(this);
    longitudeBox->setRange(-180, 180);
    longitudeBox->setToolTip(tr("Longitude"));
    mapButton = new TamiroMapButton(this);
    mapButton->setIcon(QIcon(QPixmap(mapButton->iconPath)));
    mapButton->setFixedSize(20, 20);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(latitudeBox);
    layout->addWidget(longitudeBox);
    layout->addWidget(mapButton);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    connect(mapButton, &QPushButton::clicked, this, &TamiroGeoLocationWidget::openMap);
    const auto changed = [this] { Q_EMIT geoCoordinatesChanged(coordinates()); };
    connect(latitudeBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, changed);
    connect(longitudeBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, changed);
    mapButton->setVisible(experimentalFeaturesEnabled());
}

nebx::GeoCoordinates TamiroGeoLocationWidget::coordinates() const {
    return {static_cast<float>(latitudeBox->value()), static_cast<float>(longitudeBox->value())};
}

void TamiroGeoLocationWidget::openMap() {
    // The QPointer turns null when the dialog is destroyed, so the next click makes a new one.
    if (!m_mapDialog) {
        if (!mapFactory()) return;
        m_mapDialog = mapFactory()(this);
        if (!m_mapDialog) return;
    }
    QWidget* dialog = m_mapDialog;
    const QMetaObject* meta = dialog->metaObject();
    const int index = meta->indexOfProperty("coordinates");
    if (index >= 0) {
        const QMetaProperty property = meta->property(index);
        property.write(dialog, QPointF(latitudeBox->value(), longitudeBox->value()));
        // Writing the property only runs its setter, so the change is announced here, before the
        // dialog is shown.
        if (property.hasNotifySignal()) property.notifySignal().invoke(dialog, Qt::DirectConnection);
    }
    if (dialog->isWindow()) setDarkTitleBar(dialog->winId());
    dialog->show();
}

}  // namespace kestrix
