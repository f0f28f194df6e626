// The sky data of a sun light: its sky parameters and model, the sun's frame and corrected
// colour for the GPU sun, and the baked equirectangular sky the renderer uses as the
// environment. Made on demand and owned by the light (LightEx::sunData); baked again when
// its dirty flag is set (a sky property of the sun changed, or the up axis flipped).
#pragma once

#include <cstdint>
#include <memory>

#include "src/lights/sky_model.h"
#include "src/materials/material_seams.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_environment.h"

namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class TextureManager;

// The baked sky: rows from the nadir (row 0) up to just below the zenith, columns of
// decreasing azimuth, three floats per texel.
inline constexpr int32_t kSkyTextureSize = 768;
inline constexpr uint32_t kSkyTextureRowPitch = kSkyTextureSize * 3 * 4;  // 9,216 bytes
// The smallest size multiplier a sun is given: a sun of size 0 is a point sun that brings the
// light every size brings, which a disc of no solid angle could not carry.
inline constexpr float kSmallestSunSize = 0.001f;
// A sun light's size multiplier (1 without one), at least the smallest: the sky's disc and the
// light's both take it from here, and their size from sunDiscSine (sun_geometry.h).
float sunSizeMultiplier(const LightEx& light);

class SunCachedData final : public LightSunData {
public:
    // tables: the sky tables to read; null for the process's (skyData()).
    explicit SunCachedData(const SkyData* tables = nullptr) : m_tables(tables) {}
    ~SunCachedData() override;

    // Recomputes everything from the light when dirty (and drops the baked texture); upAxis
    // is the camera's (non-zero: Z up).
    void update(LightEx& light, const PhysicalSkyColorCorrection& correction, float photometricScale,
                int32_t colorSpace, int32_t upAxis);
    // update, then the baked texture's index, baking it when there is none; -1 when no
    // texture could be created (tried again on the next call).
    int32_t getSkyTexture(TextureManager& textures, TsUtils::ThreadManager* threads, LightEx& light,
                          const PhysicalSkyColorCorrection& correction, float photometricScale,
                          int32_t colorSpace, int32_t upAxis);
    void releaseSkyTexture();
    // Tells once per run what the process's tables lack of those the sun reads, after update:
    // for its light (sky false) or for the sky it bakes as well. Nothing for given tables.
    void noteTablesUsed(bool sky) const;

    SkyModelParams params;
    std::unique_ptr<SkyModel> model;
    kxmath::float3 tangent, bitangent, direction;                   // the sun's frame
    TextureRef texture;                                             // pinned
    float sunTransform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // three rows, then the offset
    SkyColor sunColor;
    int32_t bakeCount = 0;  // bakes so far

private:
    const SkyData* m_tables;
};

// The light's sun data, made (dirty, no texture) when it has none.
SunCachedData& ensureSunData(LightEx& light);
// The light's sun data when it is the lights code's, else null.
SunCachedData* sunDataOf(const LightEx& light);

// The direction of a texel of the baked sky: polar angle (1 - row / 768) pi from the up axis
// (+Z when upAxis is non-zero, else +Y), azimuth 2 pi (1 - column / 768).
kxmath::float3 skyTexelDirection(int32_t row, int32_t column, int32_t upAxis);
// Fills row r of a baked sky (three floats per texel) from the model, through the correction.
void bakeSkyRow(const SkyModel& model, const class SkyColorCorrection& correction, int32_t upAxis,
                int32_t row, float* texels);

}  // namespace nebx
