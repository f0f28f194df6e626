// The environment seen by rays that leave the scene: its colour, or with a texture its
// spherical (latitude-longitude) image about the world's up axis, turned by the rotation
// (a fraction of a turn), mirrored when flipped and its colours clamped to 1 when asked, times
// the intensity. In sky mode the texture is the sun's baked sky: rows from the nadir up, columns
// of decreasing azimuth, turned and mirrored as an image would be (the sun's light record is
// turned alike). A texture with an importance map is sampled through it.
#pragma once

#include <cmath>
#include <cstdint>

#include "Data/environment_importance_map.h"
#include "Data/path_tracing_math.h"
#include "Data/records/camera.h"
#include "Data/records/frame_constants.h"
#include "Data/texture_sampling.h"
#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

struct Environment {
    Vec3 colour;
    int32_t texture = -1;
    uint32_t transfer = 0;  // how the image codes its colours, as a texture slot's transfer
    float power = 1;
    float intensity = 1, rotation = 0;
    bool flip = false, zUp = true, sky = false;
    bool clampToOne = false;         // an image's colours, before the intensity
    float skyHalfTexel[2] = {0, 0};  // u, v
    float skyTurn[2] = {1, 0};       // cos and sin of the rotation's angle
    SceneTextures textures;
    softgpu::Texture2D view;  // the texture's, found once: a path reads it at every miss
    ImportanceMap map;        // valid when directions are drawn by the texture's importance map

    Environment() = default;
    Environment(const softgpu::Bindings& g, const FrameConstants& o, const HLSLCameraData& cam)
        : colour(Vec3(o.envColor) * o.envIntensity),
          intensity(o.envIntensity),
          rotation(o.envTexRotation),
          flip(o.envTexFlipHor != 0),
          zUp(cam.upAxis == 1),
          textures(g) {
        if (o.envMode == 1 && textures.valid(o.envTextureIndex)) texture = o.envTextureIndex;
        uint32_t width, height;
        if (o.envMode == 2 && textures.dimensions(o.envTextureIndex, width, height) && width && height) {
            texture = o.envTextureIndex;
            sky = true;
            skyHalfTexel[0] = 0.5f / float(width);
            skyHalfTexel[1] = 0.5f / float(height);
            skyTurn[0] = std::cos(2.0f * kPi * rotation);
            skyTurn[1] = std::sin(2.0f * kPi * rotation);
        }
        if (texture >= 0) view = textures.view(texture);
        if (texture >= 0 && !sky) {
            transfer = uint32_t(o.envTexTransfer) & kSlotTransferMask;
            power = o.envTexPower;
            if (transfer == 3) transfer = (textures.flags(texture) & kTextureSrgbFile) ? 2u : 0u;
            clampToOne = o.envClampTexToOne != 0;
        }
        if (texture >= 0 && !sky && o.envUseImportanceSampling != 0 && o.importanceMapIndex >= 0 &&
            o.importanceMapSize[0] > 0 && o.importanceMapSize[1] > 0) {
            const softgpu::Texture2D t =
                g.texture2D(kRegTextures.index, kSceneRegisterSpace, uint32_t(o.importanceMapIndex));
            if (t.valid() && t.format() == softgpu::Format::R32Float)
                map = ImportanceMap(t.level(0), uint32_t(o.importanceMapSize[0]),
                                    uint32_t(o.importanceMapSize[1]));
        }
    }
    bool mapped() const { return map.valid(); }
    bool black() const { return texture < 0 && isBlack(colour); }
    // The radiance along a world direction.
    Vec3 operator()(const Vec3& d) const {
        if (texture < 0) return colour;
        float u, v;
        if (sky)
            skyUV(skyDirection(d), u, v);
        else
            directionUV(d, rotation, flip, u, v);
        const softgpu::float4 c = textures.sample(view, u, v);
        Vec3 t = transfer != 0 ? decodeSlotTransfer(transfer, power, {c.x, c.y, c.z}) : Vec3{c.x, c.y, c.z};
        // A negative or infinite texel (a broken pixel of a rendered panorama) is black: as
        // light it would take away from what the rest of the image gives, or be dropped whole.
        t = Vec3{lightTexel(t.x), lightTexel(t.y), lightTexel(t.z)};
        if (clampToOne) t = Vec3{minf(t.x, 1.0f), minf(t.y, 1.0f), minf(t.z, 1.0f)};
        return t * intensity;
    }
    // Where a world direction falls on a latitude-longitude image turned by rotation.
    void directionUV(const Vec3& d, float turn, bool mirrored, float& u, float& v) const {
        const float up = zUp ? d.z : d.y, a = zUp ? d.x : d.z, b = zUp ? d.y : -d.x;
        u = 0.5f + std::atan2(b, a) * (0.5f * kInvPi) + turn;
        u -= std::floor(u);
        if (mirrored) u = 1.0f - u;
        v = 0.5f + std::asin(maxf(-1.0f, minf(1.0f, up))) * kInvPi;
    }
    // The world direction of a point of the (turned, mirrored) latitude-longitude image:
    // the inverse of directionUV.
    Vec3 uvDirection(float u, float v) const {
        if (flip) u = 1.0f - u;
        const float phi = (u - 0.5f - rotation) * (2.0f * kPi), lat = (v - 0.5f) * kPi;
        const float cl = std::cos(lat), up = std::sin(lat), a = cl * std::cos(phi), b = cl * std::sin(phi);
        return zUp ? Vec3{a, b, up} : Vec3{-b, up, a};
    }
    // A direction drawn by the importance map and its density over solid angle; false when
    // the map gives none.
    bool sampleDirection(float u1, float u2, Vec3& wi, float& pdf) const {
        float u, v, density;
        if (!map.sample(u1, u2, u, v, density)) return false;
        const float cl = std::cos((v - 0.5f) * kPi);
        if (!(cl > 0)) return false;
        wi = uvDirection(u, v);
        pdf = density / (2.0f * kPi * kPi * cl);
        return pdf > 0;
    }
    // The density over solid angle with which sampleDirection draws a direction.
    float directionPdf(const Vec3& d) const {
        float u, v;
        directionUV(d, rotation, flip, u, v);
        const float up = zUp ? d.z : d.y, cl = std::sqrt(maxf(0.0f, 1.0f - up * up));
        if (!(cl > 0)) return 0.0f;
        return map.density(u, v) / (2.0f * kPi * kPi * cl);
    }
    // The direction of the sky as baked that a world direction sees: the inverse of the turn
    // and mirror directionUV applies to an image, in the same longitude.
    Vec3 skyDirection(const Vec3& d) const {
        const float a = zUp ? d.x : d.z, b = zUp ? d.y : -d.x;
        const float a2 = a * skyTurn[0] - b * skyTurn[1];
        float b2 = a * skyTurn[1] + b * skyTurn[0];
        if (flip) b2 = -b2;
        return zUp ? Vec3{a2, b2, d.z} : Vec3{-b2, d.y, a2};
    }
    // Where a direction falls on the baked sky: texel (column c, row r) holds azimuth
    // 2 pi (1 - c / width) and elevation (r / height - 0.5) pi, read at its centre; the poles
    // never wrap into each other.
    void skyUV(const Vec3& d, float& u, float& v) const {
        const float up = zUp ? d.z : d.y, b = zUp ? d.y : -d.z;
        u = skyHalfTexel[0] - std::atan2(b, d.x) * (0.5f * kInvPi);
        u -= std::floor(u);
        v = 0.5f + std::asin(maxf(-1.0f, minf(1.0f, up))) * kInvPi + skyHalfTexel[1];
        v = maxf(skyHalfTexel[1], minf(1.0f - skyHalfTexel[1], v));
    }
};

}  // namespace nebx::kernels
