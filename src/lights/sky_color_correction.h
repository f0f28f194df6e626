// The colour correction of the physical sky and its sun, in HSL space: hue tint and shift,
// saturation, then brightness and contrast. Prepared once from the scene's settings and
// applied to every baked sky texel and to the sun's radiance.
#pragma once

#include "src/lights/sky_math.h"
#include "src/scene/scene_environment.h"

namespace nebx {

class SkyColorCorrection {
public:
    SkyColorCorrection() = default;
    explicit SkyColorCorrection(const PhysicalSkyColorCorrection& settings);

    SkyColor apply(const SkyColor& rgb) const;
    bool identity() const { return m_identity; }

private:
    PhysicalSkyColorCorrection m_settings;
    float m_tintHue = 0;  // degrees, [0, 360)
    bool m_identity = true;
};

// The hue of a colour in degrees, [0, 360); 0 for greys.
float colorHue(float r, float g, float b);

}  // namespace nebx
