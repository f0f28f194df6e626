#include "src/ui/dialogs/color/color_functions.h"

#include <algorithm>

namespace kestrix {

int intEnc(int value) { return int(std::min(255.0f, 256.0f * enc(float(value) / 255.0f))); }

int intDec(int value) { return int(std::min(255.0f, 256.0f * dec(float(value) / 255.0f))); }

QColor kelvinToColor(float kelvin, int colorSpace) {
    const TsUtils::Color c = TsUtils::blackBodyColor(kelvin, colorSpace);
    float r = std::max(c.r, 0.0f), g = std::max(c.g, 0.0f), b = std::max(c.b, 0.0f);
    const float m = std::max({r, g, b});
    if (m > 1.0f) r /= m, g /= m, b /= m;
    return QColor::fromRgbF(r, g, b, 1.0);
}

void ColorFunction_OneChannel::setReferenceColor(const QColor& color) {
    if (color == m_reference) return;
    m_reference = color;
    Q_EMIT changed();
}

QColor RedFunc::colorAt(float t) const {
    return QColor::fromRgbF(t, m_reference.greenF(), m_reference.blueF(), 1.0);
}

QColor GreenFunc::colorAt(float t) const {
    return QColor::fromRgbF(m_reference.redF(), t, m_reference.blueF(), 1.0);
}

QColor BlueFunc::colorAt(float t) const {
    return QColor::fromRgbF(m_reference.redF(), m_reference.greenF(), t, 1.0);
}

QColor HueFunc::colorAt(float t) const {
    return QColor::fromHsvF(t, m_reference.hsvSaturationF(), m_reference.valueF(), 1.0);
}

QColor SatFunc::colorAt(float t) const {
    return QColor::fromHsvF(m_reference.hsvHueF(), t, m_reference.valueF(), 1.0);
}

QColor ValueFunc::colorAt(float t) const {
    return QColor::fromHsvF(m_reference.hsvHueF(), m_reference.hsvSaturationF(), t, 1.0);
}

BlackBodyFunc::BlackBodyFunc(float minimum, float maximum, int space)
    : minimumKelvin(minimum), maximumKelvin(maximum) {
    colorSpace = space;
}

QColor BlackBodyFunc::colorAt(float t) const {
    return kelvinToColor(minimumKelvin + (maximumKelvin - minimumKelvin) * t, colorSpace);
}

QColor RainbowFunc::colorAt(float t) const { return QColor::fromHsvF(t, 1.0, 1.0, 1.0); }

}  // namespace kestrix
