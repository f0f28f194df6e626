// The environment's scattering fog: a homogeneous medium filling the world below the fog
// height (on the world's up axis). Its transparency is the fraction of light left after one
// fog distance; the frame constants carry it as an extinction per scene unit, the density
// (1 for a transparency of 0.375) over the distance, so a length x of fog keeps
// 0.375^(extinction x) of what lies behind it. The fog lights itself with its colour times
// the light that reaches it (sampled along the ray in steps of the ray-march step size, at
// most the ray-march step count, the rest of the ray at once) and its emission; a ray whose
// transmittance falls below the cut-off sees nothing behind. The fog's texture graphs (the
// scatter-fog texture indices) vary its density, transparency, colour and emission over the
// world, as the built-in smoke does its density, and the ground fog adds a denser layer along
// the ground; the helpers here know only the homogeneous fog.
#pragma once

#include <cmath>
#include <cstdint>

#include "Data/path_tracing_math.h"
#include "Data/records/frame_constants.h"

namespace nebx::kernels {

// ln(1 / 0.375): the optical depth of one unit of density.
inline constexpr float kFogUnitDepth = 0.980829253f;
// Ray ends at or beyond this leave the scene.
inline constexpr float kFogOpenEnd = 1e26f;

// The parameters of the fog callable: a ray segment in, what the fog does to it out.
struct GlobalFogParams {
    float origin[3];
    float tMin;
    float direction[3];
    float tMax;  // kFogOpenEnd or more: the ray leaves the scene
    uint32_t flags;
    Rng rng{0, 0};
    float transmittance[3];  // of what lies at the end of the segment
    float inScatter[3];      // the light the fog sends along the segment towards its origin
};
// A camera ray: the fog's start and end distances apply.
inline constexpr uint32_t kFogCameraRay = 1;
// The fog's own light is wanted as well as its transmittance.
inline constexpr uint32_t kFogInScatter = 2;

// The part [t0, t1] of a ray that lies in the fog; false when none does.
inline bool fogInterval(const FrameConstants& o, bool zUp, const Vec3& origin, const Vec3& direction,
                        float tMin, float tMax, bool cameraRay, float& t0, float& t1) {
    t0 = tMin;
    t1 = tMax >= kFogOpenEnd ? INFINITY : tMax;
    const float up = zUp ? origin.z : origin.y, dirUp = zUp ? direction.z : direction.y;
    const float above = o.scatterFogHeight - up;
    if (dirUp > 0) {
        t1 = minf(t1, above / dirUp);
    } else if (dirUp < 0) {
        t0 = maxf(t0, above / dirUp);
    } else if (above < 0) {
        return false;
    }
    if (cameraRay) {
        const float len = length(direction);
        if (len > 0) {
            if (o.scatterFogStart > 0) t0 = maxf(t0, o.scatterFogStart / len);
            if (o.scatterFogEnd > 0) t1 = minf(t1, o.scatterFogEnd / len);
        }
    }
    return t1 > t0;
}

// What a length of fog leaves of the light through it, per channel; an endless length
// leaves nothing of a fog with any density.
inline Vec3 fogTransmittance(const FrameConstants& o, float length) {
    auto one = [&](float extinction) {
        if (!(extinction > 0) || !(length > 0)) return 1.0f;
        return std::isinf(length) ? 0.0f : std::exp(-kFogUnitDepth * extinction * length);
    };
    return {one(o.scatterFogExtinction[0]), one(o.scatterFogExtinction[1]), one(o.scatterFogExtinction[2])};
}

// Whether the fog is the same wherever it is, so that the closed form gives what it does to
// a ray: no density graph, built-in smoke or ground fog varies it.
inline bool fogIsHomogeneous(const FrameConstants& o) {
    return o.scatterFogTextureIndex[kFogDensityGraph] < 0 && o.scatterFogBuiltInSmoke == 0 &&
           o.scatterFogGroundFog == 0;
}

// The transmittance of the fog along [tMin, tMax] of a ray (no light of its own).
inline Vec3 fogSegmentTransmittance(const FrameConstants& o, bool zUp, const Vec3& origin,
                                    const Vec3& direction, float tMin, float tMax, bool cameraRay) {
    float t0, t1;
    if (!fogInterval(o, zUp, origin, direction, tMin, tMax, cameraRay, t0, t1)) return {1, 1, 1};
    return fogTransmittance(o, (t1 - t0) * length(direction));
}

// The fog's opacity capped at its maximum: the transmittance raised to 1 - maximum, the
// fog's light lowered in proportion.
inline void capFogOpacity(float maxOpacity, Vec3& transmittance, Vec3& inScatter) {
    if (!(maxOpacity < 1.0f)) return;
    const float floor = 1.0f - maxf(maxOpacity, 0.0f);
    float* t = &transmittance.x;
    float* s = &inScatter.x;
    for (int c = 0; c < 3; ++c) {
        const float opacity = 1.0f - t[c];
        if (opacity <= 1.0f - floor) continue;
        s[c] *= (1.0f - floor) / opacity;
        t[c] = floor;
    }
}

}  // namespace nebx::kernels
