// The environment seen by rays that leave the scene: its colour, or with a texture its
// spherical (latitude-longitude) image about the world's up axis, turned by the rotation
// (a fraction of a turn) and mirrored when flipped, times the intensity.
#pragma once

#include <cmath>
#include <cstdint>

#include "Data/path_tracing_math.h"
#include "Data/records/camera.h"
#include "Data/records/frame_constants.h"
#include "Data/texture_sampling.h"
#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

struct Environment {
    Vec3 colour;
    int32_t texture = -1;
    float intensity = 1, rotation = 0;
    bool flip = false, zUp = true;
    SceneTextures textures;

    Environment() = default;
    Environment(const softgpu::Bindings& g, const FrameConstants& o, const HLSLCameraData& cam)
        : colour(Vec3(o.envColor) * o.envIntensity),
          intensity(o.envIntensity),
          rotation(o.envTexRotation),
          flip(o.envTexFlipHor != 0),
          zUp(cam.upAxis == 1),
          textures(g) {
        if (o.envMode == 1 && textures.valid(o.envTextureIndex)) texture = o.envTextureIndex;
    }
    bool black() const { return texture < 0 && isBlack(colour); }
    // The radiance along a world direction.
    Vec3 operator()(const Vec3& d) const {
        if (texture < 0) return colour;
        float u, v;
        directionUV(d, rotation, flip, u, v);
        const softgpu::float4 c = textures.sample(texture, u, v);
        return Vec3{c.x, c.y, c.z} * intensity;
    }
    // Where a world direction falls on a latitude-longitude image turned by rotation.
    void directionUV(const Vec3& d, float turn, bool mirrored, float& u, float& v) const {
        const float up = zUp ? d.z : d.y, a = zUp ? d.x : d.z, b = zUp ? d.y : -d.x;
        u = 0.5f + std::atan2(b, a) * (0.5f * kInvPi) + turn;
        u -= std::floor(u);
        if (mirrored) u = 1.0f - u;
        v = 0.5f + std::asin(maxf(-1.0f, minf(1.0f, up))) * kInvPi;
    }
};

}  // namespace nebx::kernels
