// Scene textures as the kernels read them: the texture manager's views in the scene heap
// (s_textures, one slot per texture index) sampled with the sampler heap's wrapping
// trilinear sampler, and the fixed texture slots of BRDF records evaluated at a UV.
#pragma once

#include <cstdint>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_math.h"
#include "platform/softgpu/bindings.h"

namespace softgpu {
class RayContext;
}

namespace nebx::kernels {

// How a look-up reads level 0: bilinearly, the nearest texel (for a bitmap that asks for
// crisp texels), or smooth, a cubic B-spline over 4 x 4 texels whose slope is continuous
// across texels (for heights, whose slope a bilinear look-up keeps constant inside a texel).
enum class TextureLookUp : uint8_t { kLinear, kNearest, kSmooth };

class SceneTextures {
public:
    SceneTextures() = default;
    explicit SceneTextures(const softgpu::Bindings& bindings);
    // The textures of a ray dispatch: each worker keeps the views it built, and the sampler,
    // for the rest of the dispatch (a dispatch whose serial is not known keeps none).
    explicit SceneTextures(const softgpu::RayContext& ctx);

    // The texture of `index` at (u, v), level 0, filtered bilinearly and wrapping. V runs up
    // the image, and textures store the picture's bottom row first: v = 0 is stored row 0.
    // A texture of UV tiles shows each tile on its own unit square of UV space (clamped at
    // the tile's edges) and zero where the set has no tile. Zero for an index without a
    // texture. A texture kept in one channel (a grey picture)
    // reads as (g, g, g, 1), one kept in two (grey with alpha) as (g, g, g, a), except that
    // a two-channel normal map reads as (x, y, 0, 1).
    softgpu::float4 sample(int32_t index, float u, float v) const;
    // As sample, false (out untouched) when the index names no texture of the heap, read as
    // `lookUp` says.
    bool sample(int32_t index, float u, float v, softgpu::float4& out,
                TextureLookUp lookUp = TextureLookUp::kLinear) const;
    // The view of `index` (not valid without a texture), for a caller that samples one
    // texture many times: sampling the view skips finding it each time. Finding it tells the
    // scene's feedback that the texture is looked up (see noteLookUp).
    softgpu::Texture2D view(int32_t index) const;
    // As sample, on a view of view(); zero for one that is not valid.
    softgpu::float4 sample(const softgpu::Texture2D& view, float u, float v,
                           TextureLookUp lookUp = TextureLookUp::kLinear) const;
    // valid, flags, aspect and dimensions ask about a texture without reading its texels:
    // they tell the feedback nothing.
    bool valid(int32_t index) const;
    // The flags of the texture's record (its layout, kTextureSrgbFile, its tile grid); 0 for an
    // index without a record.
    uint32_t flags(int32_t index) const;
    // Width over height of level 0; 1 for an index without a texture.
    float aspect(int32_t index) const;
    // Level 0's size; false (both 0) for an index without a texture.
    bool dimensions(int32_t index, uint32_t& width, uint32_t& height) const;

    struct DispatchTextures;  // texture_sampling.cpp

private:
    // The view of `index` without noting a look-up.
    softgpu::Texture2D find(int32_t index) const;
    // The worker's kept view of `index` for this dispatch (m_kept is set).
    const softgpu::Texture2D& keptView(int32_t index) const;
    // The tile grid of `index`, null for a texture of one picture.
    const HLSLTextureInfo* tileGridInfo(int32_t index) const;
    // Records in s_texMinMipNeeded that `index` is read: the look-ups read level 0 of what is
    // resident, so the finest level they want is the image's level 0, and the residency pass
    // then keeps the texture whole on the devices. Kept views note it once per worker and
    // dispatch; a texture not resident (evicted, or refused) is noted too, so it comes back.
    void noteLookUp(int32_t index) const;

    const softgpu::Bindings* m_bindings = nullptr;
    softgpu::Sampler m_sampler;
    softgpu::StructuredBuffer<HLSLTextureInfo> m_infos;  // s_texInfos; empty where not bound
    softgpu::RWStructuredBuffer<int32_t> m_minMip;       // s_texMinMipNeeded; empty where not bound
    DispatchTextures* m_kept = nullptr;  // the worker's, for the ray dispatch; null: none kept
};

// Colour transfer of a texture slot (0 linear, 1 power, 2 sRGB, 3 automatic: linear here; the
// slot's evaluation decodes sRGB for a texture whose record has kTextureSrgbFile).
Vec3 decodeSlotTransfer(uint32_t flags, float power, const Vec3& c);

// The value of a fixed texture slot at a UV: its constant, or its texture placed by the
// slot's UV scale and offset, decoded, inverted, brightness/contrast corrected and blended
// with the constant by the texture multiplier, all times the result multiplier. Float
// slots give the value in x (the texture's intensity); with kSlotUseAlpha every slot reads
// the texture's alpha; with kSlotNearest the texel under the UV is read unfiltered. `smooth`
// reads it with the smooth look-up whatever the slot asks (a bump's heights).
Vec3 evalTextureSlot(const MaterialTextureSlot& slot, const SceneTextures& textures, float u, float v,
                     bool smooth = false);
// True when the slot samples a texture.
inline bool slotHasTexture(const MaterialTextureSlot& slot) { return slot.textureIndex >= 0; }

}  // namespace nebx::kernels
