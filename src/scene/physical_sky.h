// The scene's colour correction of the physical sky and its sun, as the environment's
// "ColorCorrection" texture gives it; the default changes nothing.
#pragma once

namespace nebx {

struct PhysicalSkyColorCorrection {
    float hueTint[3] = {0, 0, 0};
    float tintStrength = 0;  // 0 keeps the hue, 1 takes the tint's
    float hueShift = 0;      // degrees
    float saturation = 0;    // the saturation is multiplied by 1 + saturation
    float brightness = 0;    // added at the end
    float contrast = 1;      // around 0.5, at the end
};

}  // namespace nebx
