/*
 * Grades one RGB colour through HSL. The constructor works out the tint's hue and whether the
 * settings change nothing, and apply uses both: it brings a bright colour into range, takes hue,
 * saturation and lightness, shifts and tints, rebuilds RGB, then undoes the scaling before
 * contrast and brightness. Hues are in degrees up to hslChannel, which takes fractions of a turn.
 */
#include "src/lights/sky_color_correction.h"

#include <algorithm>
#include <cmath>

namespace nebx {

namespace {

float wrap360(float h) {
    h = std::fmod(h, 360.0f);
    if (h < 0) h += 360.0f;
    // A tiny negative hue plus 360 can round to exactly 360, which has to become 0 to stay in [0,
    // 360).
    return h >= 360.0f ? 0.0f : h;
}

// A quotient that is only taken when it cannot overflow.
float guardedRatio(float numerator, float d) {
    // Also covers d = 0: the test is then false and the result 0.
    return d * 1e6f > std::fabs(numerator) ? numerator / d : 0.0f;
}

float hslChannel(float p, float u, float t) {
    // Lets the caller pass h + 1/3 and h - 1/3 unwrapped: -0.25 becomes 0.75.
    t -= std::floor(t);
    if (t < 1.0f / 6.0f) return p + 6.0f * (u - p) * t;
    if (t < 0.5f) return u;
    if (t < 2.0f / 3.0f) return p + 6.0f * (u - p) * (2.0f / 3.0f - t);
    return p;
}

}  // namespace

float colorHue(float r, float g, float b) {
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    if (mx == mn) return 0.0f;
    float h;
    if (r == mx)
        h = guardedRatio(g - b, d);
    else if (g == mx)
        h = guardedRatio(b - r, d) + 2.0f;
    else
        h = guardedRatio(r - g, d) + 4.0f;
    return wrap360(h * 60.0f);
}

SkyColorCorrection::SkyColorCorrection(const PhysicalSkyColorCorrection& s)
    : m_settings(s),
      m_tintHue(colorHue(s.hueTint[0], s.hueTint[1], s.hueTint[2])),
      m_identity(s.tintStrength == 0 && s.hueShift == 0 && s.saturation == 0 && s.brightness == 0 &&
                 s.contrast == 1) {}

SkyColor SkyColorCorrection::apply(const SkyColor& in) const {
    if (m_identity) return in;
    // HSL works on [0, 1]: a brighter colour is scaled down and back up afterwards.
    float k = std::max({in.r, in.g, in.b}) / 0.9999f;
    // For a maximum of 4, k is about 4.0004 and the scaled maximum 0.9999, which the 1e-4 added
    // below brings to 1.
    const bool scaledDown = k > 1.0f;
    float c[3] = {in.r, in.g, in.b};
    if (scaledDown)
        for (float& v : c) v /= k;
    for (float& v : c) v += 1e-4f;
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    const float l = std::max(0.0f, (mx + mn) * 0.5f);
    const float s = mx + mn, q = 2.0f - mx - mn;
    float sat = 0;
    if (mx != mn && l != 0 && q != 0) {
        if (l <= 0.5f)
            sat = d < s * 1e6f ? std::max(0.0f, d / s) : 0.0f;
        else if (l <= 1.0f)
            sat = d < q * 1e6f ? std::max(0.0f, d / q) : 0.0f;
        else
            sat = std::fabs(q * 1e6f) > std::fabs(mn - mx) ? std::max(0.0f, (mn - mx) / q) : 0.0f;
    }
    float hue = colorHue(c[0], c[1], c[2]);
    if (sat > 0) {
        hue = wrap360(hue + m_settings.hueShift);
        sat = std::max(0.0f, (m_settings.saturation + 1.0f) * sat);
    }
    // The blend may leave [0, 360]; hslChannel wraps the result.
    if (m_tintHue >= 0 && m_tintHue <= 360) hue = (m_tintHue - hue) * m_settings.tintStrength + hue;

    const float h = hue / 360.0f;
    const float u = l < 0.5f ? l * (1.0f + sat) : l < 1.0f ? l + sat - l * sat : l - sat + l * sat;
    const float p = 2.0f * l - u;
    float out[3] = {hslChannel(p, u, h + 1.0f / 3.0f), hslChannel(p, u, h),
                    hslChannel(p, u, h - 1.0f / 3.0f)};
    for (float& v : out) {
        v = std::max(0.0f, v) - 1e-4f;
        if (scaledDown) v *= k;
        // Contrast pivots on 0.5: at contrast 2, 0.75 becomes 1 and 0.5 stays.
        v = (v - 0.5f) * m_settings.contrast + 0.5f + m_settings.brightness;
    }
    return {out[0], out[1], out[2]};
}

}  // namespace nebx
