// The colour and brightness of the sun disc: a solar spectrum attenuated by the atmosphere
// (or, for the PRG sky, the PRG sun spectrum), integrated against the CIE observers and
// converted to the working colour space.
#pragma once

#include <cstdint>

#include "src/lights/sky_math.h"

namespace nebx {

class SkyModel;

// The colour-space matrices of an RGBColorSpace index (sRGB for an unknown one).
SkyColor xyzToRgb(const SkyColor& xyz, int32_t colorSpace);
SkyColor rgbToXyz(const SkyColor& rgb, int32_t colorSpace);

// RGB whose channel mean is Y; XYZ summing below 1e-6 passes through unchanged.
SkyColor xyzToRgbWithLuminance(const SkyColor& xyz, int32_t colorSpace);

// The sun's radiance for a sun zenith angle (radians) and the atmosphere; discTerm (may be
// null) receives the radiance times the disc's solid angle over 2 pi. Reads the model's
// fade, tables and, for kind 4, its PRG state. Zero for a sun of size 0.
SkyColor computeSunColor(const SkyModel& model, float sunZenith, float turbidity, float ozone,
                         double sunRadiusKm, float waterVapour, SkyColor* discTerm, int32_t kind,
                         int32_t colorSpace);

}  // namespace nebx
