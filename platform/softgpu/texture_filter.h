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

    static constexpr uint32_t kHalfRgbaBytes = 8;
    static const uint8_t* texelAddress(const MipLevel& m, int32_t x, int32_t y, uint32_t texelBytes) {
        return m.data + uint64_t(y) * m.rowPitch + uint64_t(x) * texelBytes;
    }
    static const MipLevel& mipOf(const Texture2D& t, uint32_t mip) { return t.m_mips[mip]; }

    // A linear read's footprint: its top-left texel and the weights of the texels right and
    // below.
    struct Tap {
        int32_t ix = 0, iy = 0;
        float tx = 0, ty = 0;
    };
    // The footprint of a linear read at texel coordinates (fx, fy), capped as below; true
    // when its four texels lie inside the mip.
    [[gnu::always_inline]] static bool linearTap(const MipLevel& m, float fx, float fy, Tap& tap) {
        fx -= 0.5f;
        fy -= 0.5f;
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        tap.tx = fx - x0;
        tap.ty = fy - y0;
        tap.ix = static_cast<int32_t>(x0);
        tap.iy = static_cast<int32_t>(y0);
        return tap.ix >= 0 && tap.iy >= 0 && tap.ix + 1 < int32_t(m.width) && tap.iy + 1 < int32_t(m.height);
    }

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
        Tap tap;
        const bool inside = linearTap(m, fx, fy, tap);
#if defined(__F16C__)
        if (inside && t.m_halfRgba && s.reduction < 2) [[likely]] {
            const uint8_t* p = texelAddress(m, tap.ix, tap.iy, kHalfRgbaBytes);
            return blend(halfTexel(p), halfTexel(p + kHalfRgbaBytes), halfTexel(p + m.rowPitch),
                         halfTexel(p + m.rowPitch + kHalfRgbaBytes), tap.tx, tap.ty);
        }
#endif
        float4 q[4];
        if (inside) {
            // Inside the texture every address mode gives the texel itself.
            const uint8_t* p = texelAddress(m, tap.ix, tap.iy, t.m_texelBytes);
            q[0] = decodeAt(t, p);
            q[1] = decodeAt(t, p + t.m_texelBytes);
            q[2] = decodeAt(t, p + m.rowPitch);
            q[3] = decodeAt(t, p + m.rowPitch + t.m_texelBytes);
        } else {
            edgeTexels(t, m, tap.ix, tap.iy, s, q);
        }
        if (s.reduction >= 2) [[unlikely]]
            return reduceFootprint(q[0], q[1], q[2], q[3], tap.tx, tap.ty, s.reduction == 3);
        return lerp(lerp(q[0], q[1], tap.tx), lerp(q[2], q[3], tap.tx), tap.ty);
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

#if defined(__F16C__)
    // Reads that bilinear filters inline from one half-float mip, inside it, as taps. Taps of
    // neighbouring pixels share texels, so a kernel that makes many of them (the bloom's)
    // converts each texel once (TexelBlock) and blends each tap's four as bilinear does: the
    // same values, bit for bit.
    static bool sharesTexels(const Texture2D& t, const SamplerState& s, const Level& level) {
        return !level.empty && level.f <= 0.0f && level.linear && t.m_halfRgba && s.reduction < 2;
    }
    // The tap of sampleResolved's read at (u, v); false where it reaches past the mip (the
    // address modes decide it then).
    [[gnu::always_inline]] static bool tapAt(const Texture2D& t, uint32_t mip, float u, float v, Tap& tap) {
        const MipLevel& m = t.m_mips[mip];
        const float fx = std::clamp(finiteOr0(u) * float(m.width), -1.0e7f, 1.0e7f);
        const float fy = std::clamp(finiteOr0(v) * float(m.height), -1.0e7f, 1.0e7f);
        return linearTap(m, fx, fy, tap);
    }
    // The texels a set of taps starts from: columns x0 to x1, rows y0 to y1.
    struct TapSpan {
        int32_t x0, y0, x1, y1;
    };
    // tapAt for kCount reads at once, four side by side, and the span of their footprints;
    // true when all lie inside the mip. Per read the same operations (floor rounds exactly; the
    // clamp's order does not matter once the value is finite or infinite, never NaN).
    template <size_t kCount>
    [[gnu::always_inline]] static bool tapsAt(const Texture2D& t, uint32_t mip, const float (&u)[kCount],
                                              const float (&v)[kCount], Tap (&taps)[kCount], TapSpan& span) {
        static_assert(kCount % 4 == 0 && sizeof(Tap) == 16);
        const MipLevel& m = t.m_mips[mip];
        const __m128 w = _mm_set1_ps(float(m.width)), h = _mm_set1_ps(float(m.height));
        const __m128 lowest = _mm_set1_ps(-1.0e7f), highest = _mm_set1_ps(1.0e7f), half = _mm_set1_ps(0.5f);
        const __m128 largest = _mm_set1_ps(3.40282347e38f), sign = _mm_set1_ps(-0.0f);
        // finiteOr0, then the clamp of tapAt and linearTap's half texel.
        const auto coordinate = [&](__m128 a, __m128 size) {
            const __m128 finite = _mm_cmp_ps(_mm_andnot_ps(sign, a), largest, _CMP_LE_OQ);
            const __m128 f = _mm_mul_ps(_mm_and_ps(a, finite), size);
            return _mm_sub_ps(_mm_min_ps(_mm_max_ps(f, lowest), highest), half);
        };
        __m128i x0 = _mm_set1_epi32(INT32_MAX), y0 = x0, x1 = _mm_set1_epi32(INT32_MIN), y1 = x1;
        for (size_t i = 0; i < kCount; i += 4) {
            const __m128 fx = coordinate(_mm_loadu_ps(u + i), w), fy = coordinate(_mm_loadu_ps(v + i), h);
            const __m128 fx0 = _mm_floor_ps(fx), fy0 = _mm_floor_ps(fy);
            const __m128i ix = _mm_cvttps_epi32(fx0), iy = _mm_cvttps_epi32(fy0);
            x0 = _mm_min_epi32(x0, ix);
            y0 = _mm_min_epi32(y0, iy);
            x1 = _mm_max_epi32(x1, ix);
            y1 = _mm_max_epi32(y1, iy);
            __m128 c0 = _mm_castsi128_ps(ix), c1 = _mm_castsi128_ps(iy), c2 = _mm_sub_ps(fx, fx0),
                   c3 = _mm_sub_ps(fy, fy0);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            _mm_storeu_ps(reinterpret_cast<float*>(&taps[i]), c0);
            _mm_storeu_ps(reinterpret_cast<float*>(&taps[i + 1]), c1);
            _mm_storeu_ps(reinterpret_cast<float*>(&taps[i + 2]), c2);
            _mm_storeu_ps(reinterpret_cast<float*>(&taps[i + 3]), c3);
        }
        int32_t lo[2][4], hi[2][4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lo[0]), x0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lo[1]), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hi[0]), x1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hi[1]), y1);
        span = {std::min({lo[0][0], lo[0][1], lo[0][2], lo[0][3]}),
                std::min({lo[1][0], lo[1][1], lo[1][2], lo[1][3]}),
                std::max({hi[0][0], hi[0][1], hi[0][2], hi[0][3]}),
                std::max({hi[1][0], hi[1][1], hi[1][2], hi[1][3]})};
        return span.x0 >= 0 && span.y0 >= 0 && span.x1 + 1 < int32_t(m.width) &&
               span.y1 + 1 < int32_t(m.height);
    }
    // The blend of a footprint's four texels: lerp's operations, four channels at once.
    [[gnu::always_inline]] static float4 blend(__m128 a, __m128 b, __m128 c, __m128 d, float tx, float ty) {
        const __m128 wx = _mm_set1_ps(tx);
        const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wx));
        const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), wx));
        float4 r;
        _mm_storeu_ps(&r.x, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), _mm_set1_ps(ty))));
        return r;
    }
#endif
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
#if defined(__F16C__)
    using Tap = TextureFilter::Tap;
    // Whether reads through this sampler may go through taps and a TexelBlock.
    bool sharesTexels() const { return TextureFilter::sharesTexels(*m_texture, *m_state, m_level); }
    // The read at (u, v) as a tap; false when it must go through sample.
    [[gnu::always_inline]] bool tap(float u, float v, Tap& t) const {
        return TextureFilter::tapAt(*m_texture, m_level.m0, u, v, t);
    }
    // tap for kCount reads at once, and the span of their footprints; false when one of them
    // must go through sample.
    template <size_t kCount>
    [[gnu::always_inline]] bool taps(const float (&u)[kCount], const float (&v)[kCount], Tap (&t)[kCount],
                                     TextureFilter::TapSpan& span) const {
        return TextureFilter::tapsAt(*m_texture, m_level.m0, u, v, t, span);
    }
    const Texture2D& texture() const { return *m_texture; }
    uint32_t mip() const { return m_level.m0; }
#endif

private:
    const Texture2D* m_texture;
    const SamplerState* m_state;
    TextureFilter::Level m_level;
};

#if defined(__F16C__)
// The texels of taps that lie in a square of kSide x kSide texels, converted once; blending a
// tap here gives what sample gives for it.
template <int kSide>
class TexelBlock {
public:
    using Tap = TextureFilter::Tap;
    // False when the taps' footprints do not fit into the square.
    template <size_t kTaps>
    bool load(const FixedLevelSampler& sampler, const Tap (&taps)[kTaps]) {
        TextureFilter::TapSpan span{taps[0].ix, taps[0].iy, taps[0].ix, taps[0].iy};
        for (const Tap& t : taps) {
            span.x0 = std::min(span.x0, t.ix);
            span.y0 = std::min(span.y0, t.iy);
            span.x1 = std::max(span.x1, t.ix);
            span.y1 = std::max(span.y1, t.iy);
        }
        return load(sampler, span);
    }
    // The same for taps whose span is known (FixedLevelSampler::taps).
    bool load(const FixedLevelSampler& sampler, const TextureFilter::TapSpan& span) {
        m_x0 = span.x0;
        m_y0 = span.y0;
        const int32_t x1 = span.x1, y1 = span.y1;
        // Footprints are two texels wide; every tap lies inside the mip, so they may be read.
        if (x1 + 1 - m_x0 >= kSide || y1 + 1 - m_y0 >= kSide) return false;
        const MipLevel& m = TextureFilter::mipOf(sampler.texture(), sampler.mip());
        const uint8_t* row = TextureFilter::texelAddress(m, m_x0, m_y0, TextureFilter::kHalfRgbaBytes);
        for (int32_t y = 0; y <= y1 + 1 - m_y0; ++y, row += m.rowPitch)
            for (int32_t x = 0; x <= x1 + 1 - m_x0; ++x)
                m_texel[y][x] = TextureFilter::halfTexel(row + x * TextureFilter::kHalfRgbaBytes);
        return true;
    }
    [[gnu::always_inline]] float4 blend(const Tap& t) const {
        const int32_t x = t.ix - m_x0, y = t.iy - m_y0;
        return TextureFilter::blend(m_texel[y][x], m_texel[y][x + 1], m_texel[y + 1][x],
                                    m_texel[y + 1][x + 1], t.tx, t.ty);
    }

private:
    __m128 m_texel[kSide][kSide];
    int32_t m_x0 = 0, m_y0 = 0;
};
#endif

// Texture2D::sampleLevel without the call.
[[gnu::always_inline]] inline float4 sampleLevelInline(const Texture2D& t, const Sampler& sampler, float u,
                                                       float v, float lod) {
    return TextureFilter::sampleLevel(t, sampler, u, v, lod);
}

}  // namespace softgpu
