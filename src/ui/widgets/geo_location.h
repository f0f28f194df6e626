// The place input: latitude and longitude boxes and, where experimental features are on, a
// button that opens a map of the place.
#pragma once

#include <QMetaType>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "src/properties/nebx_date_time.h"
#include "src/ui/widgets/spin_box.h"

Q_DECLARE_METATYPE(nebx::GeoCoordinates)

namespace kestrix {

// Makes the map dialog: a widget with the property "coordinates" (QPointF, x latitude, y
// longitude) and its notify signal. The dialogs fill it; until then no map opens.
using MapDialogFactory = std::function<QWidget*(QWidget* parent)>;
void setMapDialogFactory(MapDialogFactory factory);

// True when NEBX_ENABLE_EXPERIMENTAL_FEATURES reads as one integer other than 0 with "%i"
// (decimal, "0x" hex, leading-"0" octal); unset, unreadable or 0 is off.
bool experimentalFeaturesEnabled();

class TamiroMapButton : public QPushButton {
    Q_OBJECT
public:
    explicit TamiroMapButton(QWidget* parent = nullptr);

    QString iconPath = QStringLiteral(":/res/icons/map_icon.svg");
};

class TamiroGeoLocationWidget : public QWidget {
    Q_OBJECT
public:
    TamiroGeoLocationWidget();

    TamiroDoubleSpinBox* latitudeBox;
    TamiroDoubleSpinBox* longitudeBox;
    TamiroMapButton* mapButton;
    QWidget* mapDialog() const { return m_mapDialog; }

    nebx::GeoCoordinates coordinates() const;

Q_SIGNALS:
    void geoCoordinatesChanged(nebx::GeoCoordinates newGeoCoordinates);

private:
    void openMap();

    QPointer<QWidget> m_mapDialog;
};

}  // namespace kestrix
