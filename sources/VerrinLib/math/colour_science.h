// Spectral colour: Planck's law, the CIE D65 daylight spectrum, black-body colours through
// the CIE 1931 2-degree observer, white-balance gains between two colour temperatures, and a
// piecewise-linear gradient in HSV space.
#pragma once

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Spectral {
// Spectral radiance in W / (sr m^2 m) at a wavelength in nanometres; a temperature or
// wavelength of 0 divides by zero.
VERRIN_API float getBlackBodySpectralPower(float kelvin, float nanometres);
// Relative D65 power (100 at 560 nm), linear between the 5 nm rows, the end values beyond.
VERRIN_API float getStandardSpectralPower(float nanometres);
}  // namespace Spectral

// The colour of a black body, scaled so that X + Y + Z = 3.
VERRIN_API XYZ blackbodyColor(float kelvin);
// Linear sRGB gains with mean 1 that turn the white of a black body at the source temperature
// into that of one at the target temperature.
VERRIN_API Rgb colorAdaptation(float sourceKelvin, float targetKelvin);

class VERRIN_API ColorGradient {
public:
    struct ControlPoint {
        Hsv color;
        float position = 0;
    };

    // Points in ascending order of position; nothing sorts them. The hue takes the short way
    // round the circle and is not brought back into [0, 360).
    Hsv getColorAt(float position) const;

    Stack<ControlPoint>& points() noexcept { return m_points; }
    const Stack<ControlPoint>& points() const noexcept { return m_points; }

private:
    friend VERRIN_API void defineSerialization(SerializationVisitor v, ColorGradient& value);
    Stack<ControlPoint> m_points;
};

inline void defineSerialization(SerializationVisitor v, Hsv& value) { Detail::visitThreeLanes(v, value); }
VERRIN_API void defineSerialization(SerializationVisitor v, ColorGradient::ControlPoint& value);
// Read back, the gradient holds exactly as much room as it has points.
VERRIN_API void defineSerialization(SerializationVisitor v, ColorGradient& value);

namespace Detail {
// Load-time set-up: the XYZ-to-linear-sRGB matrix and the colour-matching table.
void fillXyzToSrgbMatrix();
void fillColourMatchingTable();
// Row i is 360 + 5 i nm: x-bar, y-bar, z-bar and 0.
VERRIN_API const Float4& colourMatchingRow(int i);
}  // namespace Detail

}  // namespace Verrin
