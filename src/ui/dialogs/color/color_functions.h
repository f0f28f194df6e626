// The colour families behind the picker's sliders, the black-body colour of a temperature and
// the names the picker uses for the sRGB transfer functions and the temperature table.
#pragma once

#include <QColor>

#include "sdkutils/base/colour_spaces.h"
#include "src/ui/widgets/color_widgets.h"

namespace kestrix {

// The temperature table of the utility library: built per colour space, searched from a colour.
using TemperatureLookup = TsUtils::ColorTemperatureTable;

// sRGB encoding and decoding of one channel, single precision, unclamped.
inline float enc(float linear) { return srgbEncode(linear); }
inline float dec(float encoded) { return srgbDecode(encoded); }
// The same on 0..255 integers: factor 256 with a cap, so that 255 stays 255 both ways.
int intEnc(int value);
int intDec(int value);

// The black body's colour at kelvin, negative channels cut to 0 and scaled so that the
// brightest channel is 1 when one exceeds 1.
QColor kelvinToColor(float kelvin, int colorSpace);

// A family that varies one channel of a reference colour; the slider repaints on changed.
class ColorFunction_OneChannel : public ColorFunction {
    Q_OBJECT

public:
    // In the order of the picker's channel sliders.
    enum Channel { kRed, kGreen, kBlue, kHue, kSaturation, kValue };
    explicit ColorFunction_OneChannel(Channel channel, QObject* parent = nullptr)
        : ColorFunction(parent), m_channel(channel) {}
    QColor colorAt(float t) const override;
    const QColor& referenceColor() const { return m_reference; }
    // Emits changed only when the colour differs from the stored one.
    void setReferenceColor(const QColor& color);

protected:
    Channel m_channel;
    QColor m_reference;
};

// Black-body colours from minimumKelvin (t 0) to maximumKelvin (t 1).
class BlackBodyFunc : public ColorFunction {
public:
    BlackBodyFunc(float minimumKelvin, float maximumKelvin, int space);
    QColor colorAt(float t) const override;

    float minimumKelvin, maximumKelvin;
};

// The full hue circle at full saturation and value.
class RainbowFunc : public ColorFunction {
public:
    QColor colorAt(float t) const override;
};

}  // namespace kestrix
