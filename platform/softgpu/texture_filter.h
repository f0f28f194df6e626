// The filtered texture read of Texture2D::sampleLevel, inline. Kernels that filter many
// texels a pixel (the post-processing chain's resolve, bloom and composite) include this and
// call sampleLevelInline: out of line, the call and its argument shuffling cost about as
// much as the bilinear filter of four half-float texels. Texture2D::sampleLevel is this same
// code compiled once, so both give the same values bit for bit.
//
// Reads inside the texture stay inline; reads that touch its edge (address modes, border)
// and minimum or maximum samplers call out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__F16C__)
#include <immintrin.h>
#endif

#include "platform/softgpu/bindings.h"

namespace softgpu {

struct TextureFilter {
    static float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

    // The same values as the codec's decode. The processor's conversion is exact too; it
    // differs only in quieting a signalling NaN, which no pass writes (the encoder stores
    // quiet ones).
    [[gnu::always_inline]] static float4 decodeAt(const Texture2D& t, const uint8_t* p) {
        if (!t.m_halfRgba) return t.m_decode(p);
#if defined(__F16C__)
        float4 r;
        _mm_storeu_ps(&r.x, _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        return r;
#else
        uint16_t h[4];
        std::memcpy(h, p, sizeof h);
        return {halfBitsToFloat(h[0]), halfBitsToFloat(h[1]), halfBitsToFloat(h[2]), halfBitsToFloat(h[3])};
#endif
    }

#if defined(__F16C__)
    static __m128 halfTexel(const uint8_t* p) {
        return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
#endif

    // Out of line (bindings.cpp): the four texels of a footprint that reaches past the
    // texture, through the sampler's address modes; and the minimum or maximum reduction.
    static void edgeTexels(const Texture2D& t, const MipLevel& m, int32_t ix, int32_t iy,
                           const SamplerState& s, float4 out[4]);
    static float4 texelAt(const Texture2D& t, const MipLevel& m, int32_t x, int32_t y, const SamplerState& s);
    static float4 reduceFootprint(const float4& a, const float4& b, const float4& c, const float4& d,
                                  float tx, float ty, bool maximum);

    [[gnu::always_inline]] static float4 bilinear(const Texture2D& t, uint32_t mip, float u, float v,
                                                  const SamplerState& s, bool linear) {
        const MipLevel& m = t.m_mips[mip];
        float fx = u * float(m.width), fy = v * float(m.height);
        // Far outside the texture every mode but wrap repeats an edge, so the range is capped.
        fx = std::clamp(fx, -1.0e7f, 1.0e7f);
        fy = std::clamp(fy, -1.0e7f, 1.0e7f);
        if (!linear)
            return texelAt(t, m, static_cast<int32_t>(std::floor(fx)), static_cast<int32_t>(std::floor(fy)),
                           s);
        fx -= 0.5f;
        fy -= 0.5f;
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = fx - x0, ty = fy - y0;
        const int32_t ix = static_cast<int32_t>(x0), iy = static_cast<int32_t>(y0);
        const bool inside = ix >= 0 && iy >= 0 && ix + 1 < int32_t(m.width) && iy + 1 < int32_t(m.height);
#if defined(__F16C__)
        if (inside && t.m_halfRgba && s.reduction < 2) [[likely]] {
            // The same operations as lerp's, four lanes at once.
            const uint8_t* p = m.data + uint64_t(iy) * m.rowPitch + uint64_t(ix) * 8u;
            const __m128 a = halfTexel(p), b = halfTexel(p + 8), c = halfTexel(p + m.rowPitch),
                         d = halfTexel(p + m.rowPitch + 8);
            const __m128 wx = _mm_set1_ps(tx);
            const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wx));
            const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), wx));
            float4 r;
            _mm_storeu_ps(&r.x, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), _mm_set1_ps(ty))));
            return r;
        }
#endif
        float4 q[4];
        if (inside) {
            // Inside the texture every address mode gives the texel itself.
            const uint8_t* p = m.data + uint64_t(iy) * m.rowPitch + uint64_t(ix) * t.m_texelBytes;
            q[0] = decodeAt(t, p);
            q[1] = decodeAt(t, p + t.m_texelBytes);
            q[2] = decodeAt(t, p + m.rowPitch);
            q[3] = decodeAt(t, p + m.rowPitch + t.m_texelBytes);
        } else {
            edgeTexels(t, m, ix, iy, s, q);
        }
        if (s.reduction >= 2) [[unlikely]]
            return reduceFootprint(q[0], q[1], q[2], q[3], tx, ty, s.reduction == 3);
        return lerp(lerp(q[0], q[1], tx), lerp(q[2], q[3], tx), ty);
    }

    // What a level of detail selects of a texture through a sampler: the mip or the two mips
    // to blend, and the filter. Resolved once, it serves every read at that level.
    struct Level {
        uint32_t m0 = 0, m1 = 0;
        float f = 0.0f;      // weight of m1; 0: m0 alone
        bool linear = false;
        bool empty = true;   // a texture without mips reads zero
    };

    [[gnu::always_inline]] static Level resolveLevel(const Texture2D& t, const SamplerState& s, float lod) {
        Level r;
        if (t.m_mipCount == 0) return r;
        r.empty = false;
        float level = finiteOr0(lod) + s.mipLodBias;
        level = std::max(level, std::max(s.minLod, t.m_minLod));
        level = std::min(level, s.maxLod);
        level = std::clamp(level, 0.0f, float(t.m_mipCount - 1));
        // A sampler's NaN bias or limit leaves the level NaN, which no mip index may come from.
        if (!(level >= 0.0f)) [[unlikely]]
            level = 0.0f;
        r.linear = level > 0.0f ? s.minLinear != 0 : s.magLinear != 0;
        if (!s.mipLinear) {
            const uint32_t mip = static_cast<uint32_t>(std::floor(level + 0.5f));
            r.m0 = std::min(mip, t.m_mipCount - 1);
            return r;
        }
        r.m0 = static_cast<uint32_t>(level);
        const float f = level - float(r.m0);
        if (f > 0.0f && r.m0 + 1 < t.m_mipCount) {
            r.m1 = r.m0 + 1;
            r.f = f;
        }
        return r;
    }

    [[gnu::always_inline]] static float4 sampleResolved(const Texture2D& t, const SamplerState& s,
                                                        const Level& level, float u, float v) {
        if (level.empty) return {};
        u = finiteOr0(u);
        v = finiteOr0(v);
        const float4 c0 = bilinear(t, level.m0, u, v, s, level.linear);
        if (level.f <= 0.0f) return c0;
        const float4 c1 = bilinear(t, level.m1, u, v, s, level.linear);
        if (s.reduction >= 2) [[unlikely]]
            return reduceFootprint(c0, c1, c0, c1, level.f, 0.0f, s.reduction == 3);
        return lerp(c0, c1, level.f);
    }

    [[gnu::always_inline]] static float4 sampleLevel(const Texture2D& t, const Sampler& sampler, float u,
                                                     float v, float lod) {
        const SamplerState& s = sampler.state();
        return sampleResolved(t, s, resolveLevel(t, s, lod), u, v);
    }
};

// Reads of one texture through one sampler at one level of detail, the level resolved once:
// a pass that filters every pixel at a constant level (the post-processing chain's) skips
// the level's arithmetic on each read. The same values as sampleLevelInline, bit for bit.
class FixedLevelSampler {
public:
    FixedLevelSampler(const Texture2D& t, const Sampler& sampler, float lod)
        : m_texture(&t), m_state(&sampler.state()), m_level(TextureFilter::resolveLevel(t, *m_state, lod)) {}
    [[gnu::always_inline]] float4 sample(float u, float v) const {
        return TextureFilter::sampleResolved(*m_texture, *m_state, m_level, u, v);
    }

private:
    const Texture2D* m_texture;
    const SamplerState* m_state;
    TextureFilter::Level m_level;
};

// Texture2D::sampleLevel without the call.
[[gnu::always_inline]] inline float4 sampleLevelInline(const Texture2D& t, const Sampler& sampler, float u,
                                                       float v, float lod) {
    return TextureFilter::sampleLevel(t, sampler, u, v, lod);
}

}  // namespace softgpu
