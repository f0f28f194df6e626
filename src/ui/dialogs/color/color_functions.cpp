/*
 * Turns a position t from 0 to 1 into a colour for the slider families, and a temperature into a
 * displayable colour. The one-channel family keeps a reference colour and emits changed when that
 * is replaced; the black-body family goes through kelvinToColor().
 */
#include "src/ui/dialogs/color/color_functions.h"

#include <algorithm>

namespace kestrix {

// The product is cut, not rounded: 128 gives 256 * 0.7366 = 188.6 and so 188. Going back can lose
// a step, as 1 encodes to 12 and 12 decodes to 0.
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

QColor ColorFunction_OneChannel::colorAt(float t) const {
    // The reference's channels in the model of the varied one, that one replaced by t.
    const QColor& c = m_reference;
    const bool hsv = m_channel >= kHue;
    qreal v[3] = {hsv ? c.hsvHueF() : c.redF(), hsv ? c.hsvSaturationF() : c.greenF(),
                  hsv ? c.valueF() : c.blueF()};
    // Both models use the same three slots: kSaturation is 4, and 4 % 3 = 1.
    v[m_channel % 3] = t;
    return hsv ? QColor::fromHsvF(v[0], v[1], v[2], 1.0) : QColor::fromRgbF(v[0], v[1], v[2], 1.0);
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
