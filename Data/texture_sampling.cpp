#include "Data/texture_sampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Data/per_dispatch.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/texel_format.h"
#include "platform/softgpu/texture_filter.h"

namespace nebx::kernels {

namespace {

// How many colour channels a scene texture keeps: the texture manager stores a grey picture
// in one channel, and a grey one with alpha in two.
int keptChannels(softgpu::Format f) {
    using F = softgpu::Format;
    switch (f) {
        case F::R8Unorm:
        case F::R16Unorm:
        case F::R16Float:
        case F::R32Float:
            return 1;
        case F::R8G8Unorm:
        case F::R16G16Unorm:
        case F::R16G16Float:
        case F::R32G32Float:
            return 2;
        default:
            return 4;
    }
}

softgpu::Sampler textureSampler(const softgpu::Bindings& bindings) {
    return bindings.sampler(kRegTextureSampler.index, kSamplerRegisterSpace);
}

softgpu::StructuredBuffer<HLSLTextureInfo> textureInfos(const softgpu::Bindings& bindings) {
    return bindings.structured<HLSLTextureInfo>(kRegTextureInfos.index, kSceneRegisterSpace);
}

softgpu::RWStructuredBuffer<int32_t> textureMinMips(const softgpu::Bindings& bindings) {
    return bindings.rwStructured<int32_t>(kRegTextureMinMip.index, kSceneRegisterSpace);
}

// The cubic B-spline's four texel weights along one axis of `size` texels at coordinate x,
// folded into two bilinear taps: their places (in texture coordinates) and weights.
struct SplineTaps {
    float at[2];
    float weight[2];
};

SplineTaps splineTaps(float x, uint32_t size) {
    const float n = float(size);
    const float t = x * n - 0.5f;
    const float i = std::floor(t), f = t - i;
    const float f2 = f * f, f3 = f2 * f;
    const float w0 = (1.0f - 3.0f * f + 3.0f * f2 - f3) / 6.0f;
    const float w1 = (4.0f - 6.0f * f2 + 3.0f * f3) / 6.0f;
    const float w2 = (1.0f + 3.0f * f + 3.0f * f2 - 3.0f * f3) / 6.0f;
    const float w3 = f3 / 6.0f;
    const float g0 = w0 + w1, g1 = w2 + w3;  // each at least 1/6
    // Texel k's centre is at k + 0.5: the first tap blends texels i - 1 and i, the second
    // i + 1 and i + 2, each in its pair's proportion.
    return {{(i - 0.5f + w1 / g0) / n, (i + 1.5f + w3 / g1) / n}, {g0, g1}};
}

// The spline's value from its four bilinear taps, each read by `bilinear` (u, v). Blended
// as lerps by the second taps' weights: a sum of the four weighted taps is off by a few
// ulps of the height, which the bump's short step turns into a slope on an even field.
template <class Bilinear>
softgpu::float4 splineBlend(const SplineTaps& x, const SplineTaps& y, const Bilinear& bilinear) {
    const softgpu::float4 low =
        softgpu::lerp(bilinear(x.at[0], y.at[0]), bilinear(x.at[1], y.at[0]), x.weight[1]);
    const softgpu::float4 high =
        softgpu::lerp(bilinear(x.at[0], y.at[1]), bilinear(x.at[1], y.at[1]), x.weight[1]);
    return softgpu::lerp(low, high, y.weight[1]);
}

}  // namespace

// What a worker found of the textures in the ray dispatch it works on: the sampler, and the
// views it built, placed by texture index. Descriptors and the memory behind them stay as
// they are while a dispatch runs, and building a view follows the descriptor to the resource
// and to each of its mips: a textured scene spent more on that than on the filtering. The
// kernels shade one hit at a time and read few textures at a hit, so a few entries hold them.
struct SceneTextures::DispatchTextures {
    explicit DispatchTextures(const softgpu::RayContext& ctx)
        : sampler(textureSampler(ctx.bindings())),
          infos(textureInfos(ctx.bindings())),
          minMip(textureMinMips(ctx.bindings())) {}

    static constexpr uint32_t kViews = 16;
    softgpu::Sampler sampler;
    softgpu::StructuredBuffer<HLSLTextureInfo> infos;
    softgpu::RWStructuredBuffer<int32_t> minMip;
    struct Kept {
        int32_t index = -1;
        softgpu::Texture2D view;
    } views[kViews];
};

namespace {
thread_local PerDispatch<SceneTextures::DispatchTextures> t_dispatchTextures;
}  // namespace

SceneTextures::SceneTextures(const softgpu::Bindings& bindings)
    : m_bindings(&bindings),
      m_sampler(textureSampler(bindings)),
      m_infos(textureInfos(bindings)),
      m_minMip(textureMinMips(bindings)) {}

SceneTextures::SceneTextures(const softgpu::RayContext& ctx) : m_bindings(&ctx.bindings()) {
    if (ctx.dispatch().serial == 0) {
        m_sampler = textureSampler(*m_bindings);
        m_infos = textureInfos(*m_bindings);
        m_minMip = textureMinMips(*m_bindings);
        return;
    }
    m_kept = &t_dispatchTextures.get(ctx);
    m_sampler = m_kept->sampler;
    m_infos = m_kept->infos;
    m_minMip = m_kept->minMip;
}

void SceneTextures::noteLookUp(int32_t index) const {
    if (uint32_t(index) >= m_minMip.size()) return;
    // A plain read first: once some look-up has noted the texture, the others only read the
    // shared line and never write it.
    if (std::atomic_ref<int32_t>(*m_minMip.pointer(uint32_t(index))).load(std::memory_order_relaxed) > 0)
        m_minMip.interlockedMin(uint32_t(index), 0);
}

const HLSLTextureInfo* SceneTextures::tileGridInfo(int32_t index) const {
    // The record count follows the slots in use, which may lag the heap: a texture beyond it
    // is a plain picture.
    if (uint32_t(index) >= m_infos.size()) return nullptr;
    const HLSLTextureInfo* info = m_infos.pointer(uint32_t(index));
    return info && (info->flags & kTextureTileGrid) ? info : nullptr;
}

const softgpu::Texture2D& SceneTextures::keptView(int32_t index) const {
    DispatchTextures::Kept& kept = m_kept->views[uint32_t(index) % DispatchTextures::kViews];
    if (kept.index != index) {
        kept.view = view(index);
        kept.index = index;
    }
    return kept.view;
}

bool SceneTextures::valid(int32_t index) const { return find(index).valid(); }

uint32_t SceneTextures::flags(int32_t index) const {
    return index >= 0 && uint32_t(index) < m_infos.size() ? m_infos.pointer(uint32_t(index))->flags : 0u;
}

float SceneTextures::aspect(int32_t index) const {
    const softgpu::Texture2D t = find(index);
    return t.valid() && t.height() > 0 && t.width() > 0 ? float(t.width()) / float(t.height()) : 1.0f;
}

bool SceneTextures::dimensions(int32_t index, uint32_t& width, uint32_t& height) const {
    width = height = 0;
    const softgpu::Texture2D t = find(index);
    if (!t.valid()) return false;
    width = t.width();
    height = t.height();
    return true;
}

softgpu::float4 SceneTextures::sample(int32_t index, float u, float v) const {
    softgpu::float4 c{};
    sample(index, u, v, c);
    return c;
}

softgpu::Texture2D SceneTextures::find(int32_t index) const {
    if (!m_bindings || index < 0) return {};
    return m_bindings->texture2D(kRegTextures.index, kSceneRegisterSpace, uint32_t(index));
}

softgpu::Texture2D SceneTextures::view(int32_t index) const {
    if (index >= 0) noteLookUp(index);
    return find(index);
}

softgpu::float4 SceneTextures::sample(const softgpu::Texture2D& t, float u, float v,
                                      TextureLookUp lookUp) const {
    if (!t.valid()) return {};
    softgpu::float4 out{};
    if (std::isfinite(u) && std::isfinite(v)) {
        if (lookUp != TextureLookUp::kLinear) [[unlikely]] {
            // Level 0 through the sampler's address modes: one texel and no filter, or the
            // spline's four bilinear taps (which wrap as the sampler does).
            const softgpu::SamplerState& s = m_sampler.state();
            softgpu::TextureFilter::Level level = softgpu::TextureFilter::resolveLevel(t, s, 0.0f);
            level.m0 = 0, level.f = 0.0f, level.linear = lookUp == TextureLookUp::kSmooth;
            if (lookUp == TextureLookUp::kNearest) {
                out = softgpu::TextureFilter::sampleResolved(t, s, level, u, v);
            } else {
                out =
                    splineBlend(splineTaps(u, t.width()), splineTaps(v, t.height()), [&](float tu, float tv) {
                        return softgpu::TextureFilter::sampleResolved(t, s, level, tu, tv);
                    });
            }
        } else {
            out = softgpu::sampleLevelInline(t, m_sampler, u, v, 0.0f);
        }
    }
    // A grey picture reads as grey, not as its red channel alone.
    switch (keptChannels(t.format())) {
        case 1:
            return {out.x, out.x, out.x, 1.0f};
        case 2:
            return {out.x, out.x, out.x, out.y};
        default:
            return out;
    }
}

bool SceneTextures::sample(int32_t index, float u, float v, softgpu::float4& out,
                           TextureLookUp lookUp) const {
    if (index < 0) return false;
    const HLSLTextureInfo* grid = tileGridInfo(index);
    // Two channels of colour are a normal map's x and y, not grey and alpha.
    const auto normalXY = [&](const softgpu::Texture2D& t) {
        if (keptChannels(t.format()) == 2 && uint32_t(index) < m_infos.size() &&
            (m_infos.pointer(uint32_t(index))->flags & kTextureLayoutBits) == kTextureLayoutColour)
            out = {out.x, out.w, 0.0f, 1.0f};
    };
    auto from = [&](const softgpu::Texture2D& t) {
        if (!t.valid()) return false;
        if (!grid) {
            out = sample(t, u, v, lookUp);
            normalXY(t);
            return true;
        }
        const TileGrid g = unpackTileGrid(grid->flags);
        if (!std::isfinite(u) || !std::isfinite(v)) {
            out = {};
            return true;
        }
        const float tu = std::floor(u), tv = std::floor(v);
        const float column = tu - float(g.firstU), row = tv - float(g.firstV);
        if (column < 0 || row < 0 || column >= float(g.columns) || row >= float(g.rows)) {
            out = {};  // no tile of the set there
            return true;
        }
        // Inside the tile only: its edge texels are not blended with the neighbouring cell.
        const float halfU = 0.5f * float(g.columns) / float(t.width());
        const float halfV = 0.5f * float(g.rows) / float(t.height());
        const auto inTile = [&](float lu, float lv, TextureLookUp l) {
            lu = std::fmin(std::fmax(lu, halfU), 1.0f - halfU);
            lv = std::fmin(std::fmax(lv, halfV), 1.0f - halfV);
            return sample(t, (column + lu) / float(g.columns), (row + lv) / float(g.rows), l);
        };
        if (lookUp == TextureLookUp::kSmooth) {
            // Each of the spline's taps kept inside the tile as well.
            const uint32_t tileWidth = std::max(1u, t.width() / g.columns);
            const uint32_t tileHeight = std::max(1u, t.height() / g.rows);
            out = splineBlend(splineTaps(u - tu, tileWidth), splineTaps(v - tv, tileHeight),
                              [&](float lu, float lv) { return inTile(lu, lv, TextureLookUp::kLinear); });
        } else {
            out = inTile(u - tu, v - tv, lookUp);
        }
        normalXY(t);
        return true;
    };
    return m_kept ? from(keptView(index)) : from(view(index));
}

Vec3 decodeSlotTransfer(uint32_t flags, float power, const Vec3& c) {
    switch (flags & kSlotTransferMask) {
        case 1:
            return {std::pow(std::fmax(c.x, 0.0f), power), std::pow(std::fmax(c.y, 0.0f), power),
                    std::pow(std::fmax(c.z, 0.0f), power)};
        case 2:
            return {softgpu::srgbToLinear(c.x), softgpu::srgbToLinear(c.y), softgpu::srgbToLinear(c.z)};
        default:
            return c;
    }
}

Vec3 evalTextureSlot(const MaterialTextureSlot& slot, const SceneTextures& textures, float u, float v,
                     bool smooth) {
    const bool isFloat = (slot.flags & kSlotFloat) != 0;
    const Vec3 constant = isFloat ? Vec3{slot.value[0], 0, 0} : Vec3(slot.value);
    if (slot.textureIndex < 0) return constant * slot.resultMultiplier;
    float su = u * slot.uvScaleU + slot.uvOffsetU, sv = v * slot.uvScaleV + slot.uvOffsetV;
    // A cropped axis shows the constant outside the unit range instead of repeating.
    if (((slot.flags & kSlotCropU) && (su < 0 || su > 1)) ||
        ((slot.flags & kSlotCropV) && (sv < 0 || sv > 1)))
        return constant * slot.resultMultiplier;
    // A slot naming no texture of the heap keeps its constant.
    softgpu::float4 texel;
    const TextureLookUp lookUp = smooth                             ? TextureLookUp::kSmooth
                                 : (slot.flags & kSlotNearest) != 0 ? TextureLookUp::kNearest
                                                                    : TextureLookUp::kLinear;
    if (!textures.sample(slot.textureIndex, su, sv, texel, lookUp)) return constant * slot.resultMultiplier;
    // The alpha, where the slot reads it, is coverage and not colour: no transfer.
    const bool alpha = (slot.flags & kSlotUseAlpha) != 0;
    uint32_t transfer = slot.flags;
    // The automatic transfer is sRGB for a file of integer-coded colours.
    if ((transfer & kSlotTransferMask) == 3 && (textures.flags(slot.textureIndex) & kTextureSrgbFile))
        transfer = (transfer & ~kSlotTransferMask) | 2u;
    Vec3 c = alpha ? Vec3{texel.w, texel.w, texel.w}
                   : decodeSlotTransfer(transfer, slot.power, {texel.x, texel.y, texel.z});
    if (slot.flags & kSlotSingleChannel) c = {c.x, c.x, c.x};
    if (slot.flags & kSlotUseIntensity) {
        const float i = (c.x + c.y + c.z) / 3.0f;
        c = {i, i, i};
    }
    if (isFloat) {
        const float f = alpha ? texel.w : (c.x + c.y + c.z) / 3.0f;
        c = {f, f, f};
    }
    if (slot.flags & kSlotInvert) c = Vec3{1, 1, 1} - c;
    if (slot.flags & kSlotBrightnessContrast)
        c = (c - Vec3{0.5f, 0.5f, 0.5f}) * slot.contrast + Vec3{0.5f, 0.5f, 0.5f} +
            Vec3{slot.brightness, slot.brightness, slot.brightness};
    const float m = slot.textureMultiplier;
    Vec3 out = constant * (1.0f - m) + c * m;
    if (isFloat) out = {out.x, 0, 0};
    return out * slot.resultMultiplier;
}

}  // namespace nebx::kernels
