// Auto exposure (a reduction of the frame's luminance to one exposure value with a history
// over time) and the bloom chain's downscale and upscale.
#include <algorithm>
#include <cmath>

#include "Data/post_process_common.h"
#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/shader_registry.h"
#include "platform/softgpu/texture_filter.h"

namespace nebx::kernels {

using namespace post;
using softgpu::Bindings;
using softgpu::PixelQuad;

namespace {

// ---- Auto exposure

constexpr uint32_t kExposureGroupX = 8, kExposureGroupY = 4;

uint32_t power(uint32_t base, uint32_t exponent) {
    uint32_t p = 1;
    for (uint32_t i = 0; i < exponent; ++i) p *= base;
    return p;
}

// After dispatch k the sum of group (gx, gy) lies at grid element (gx * 8^k, gy * 4^k) of
// tempResults; the single group of the last dispatch turns the total into the exposure.
void autoExposure(const softgpu::ComputeGroup& g) {
    const Bindings& b = *g.bindings;
    const AutoExposureConstants c = b.rootConstants<AutoExposureConstants>(0);
    const softgpu::Texture2D tex = b.texture2D(0);
    const softgpu::RWStructuredBuffer<float> tempResults = b.rwStructured<float>(0);
    const softgpu::RWStructuredBuffer<float> results = b.rwStructured<float>(1);
    const softgpu::Sampler samp = b.sampler(0);
    const uint32_t k = c.iteration;
    const uint32_t sx = k ? power(kExposureGroupX, k - 1) : 1, sy = k ? power(kExposureGroupY, k - 1) : 1;
    // The group's values in one sum, as a wave of its 32 threads would.
    float sum = 0.0f;
    for (uint32_t ty = 0; ty < kExposureGroupY; ++ty) {
        const uint32_t y = g.groupId.y * kExposureGroupY + ty;
        if (y >= c.height) break;
        for (uint32_t tx = 0; tx < kExposureGroupX; ++tx) {
            const uint32_t x = g.groupId.x * kExposureGroupX + tx;
            if (x >= c.width) break;
            if (k == 0) {
                const float4 s = softgpu::sampleLevelInline(tex, samp, float(x) / float(c.width),
                                                            float(y) / float(c.height), 0.0f);
                const float r = std::min(s.x, c.clampValue), gr = std::min(s.y, c.clampValue),
                            bl = std::min(s.z, c.clampValue);
                sum += 0.3f * r + 0.59f * gr + 0.11f * bl;
            } else {
                sum += tempResults[y * sy * c.resLineStride + x * sx];
            }
        }
    }
    const uint32_t gx = g.groupId.x * power(kExposureGroupX, k), gy = g.groupId.y * power(kExposureGroupY, k);
    tempResults.store(gy * c.resLineStride + gx, sum);
    if (!c.finalIteration) return;
    const float mean = std::max(0.0001f, sum / (float(c.frameWidth) * float(c.frameHeight)) / c.preExposure);
    const float ev = std::clamp(-std::log2(mean / c.targetLuma), c.minEV, c.maxEV);
    const uint32_t ring = kAutoExposureRing;
    results.store(c.historyIndex % ring + 2, ev);
    float total = ev;
    uint32_t slot = c.historyIndex % ring;
    for (uint32_t i = 1; i < c.historyLength; ++i) {
        slot = slot == 0 ? ring - 1 : slot - 1;
        total += results[slot + 2];
    }
    results.store(0, total / float(std::max(1u, c.historyLength)));
    if (c.storeStableValue) results.store(1, ev);
}

// ---- Bloom

#if defined(__F16C__)
// The reads of pixel() for a quad's four lanes: the corners (u -+ du, v -+ dv) around each, in
// pixel()'s order.
void cornerReads(const PixelQuad& q, float du, float dv, float (&us)[16], float (&vs)[16]) {
    for (int l = 0; l < 4; ++l) {
        const float u = laneU(q, l), v = laneV(q, l);
        const float cu[4] = {u - du, u - du, u + du, u + du}, cv[4] = {v - dv, v + dv, v - dv, v + dv};
        for (int k = 0; k < 4; ++k) {
            us[4 * l + k] = cu[k];
            vs[4 * l + k] = cv[k];
        }
    }
}
#endif

// A bloom view's quad: through its shared texels where they hold every read, else lane by lane.
template <class View>
void shadeBloomQuad(const View& view, PixelQuad& q) {
#if defined(__F16C__)
    if (view.sharesTexels && view.shadeShared(q)) return;
#endif
    for (int l = 0; l < 4; ++l) q.target[0][l] = view.pixel(laneU(q, l), laneV(q, l));
}

struct BloomDownscaleView {
    explicit BloomDownscaleView(const Bindings& b)
        : tex(b.texture2D(0)),
          samplerBL(b.sampler(1)),
          read(tex, samplerBL, 0.0f),
          du(1.0f / float(tex.width())),
          dv(1.0f / float(tex.height())),
          c(b.rootConstants<BloomDownscaleConstants>(0)) {
#if defined(__F16C__)
        sharesTexels = read.sharesTexels();
#endif
        if (c.iteration == 0) {
            // The auto exposure buffer is read only when the frame measures its exposure.
            const float stops = c.autoExposureOn ? b.structured<float>(1)[0] : 0.0f;
            const float scale = exposureScaleOf(c.exposureAndWB, c.autoExposureOn != 0, stops);
            exposure = {c.exposureAndWB[0] * scale, c.exposureAndWB[1] * scale, c.exposureAndWB[2] * scale,
                        1.0f};
        }
    }

    float4 pixel(float u, float v) const {
        return filtered(read.sample(u - du, v - dv) + read.sample(u - du, v + dv) +
                        read.sample(u + du, v - dv) + read.sample(u + du, v + dv));
    }
    float4 filtered(float4 s) const {
        s = s * 0.25f;
        if (c.iteration == 0) {
            // Only light above the threshold blooms, else an image at or below it (a uniform sky)
            // comes out brighter than it was rendered. A cubic knee over [t, 1.5 t] joins the
            // full excess above it with matching slope.
            const float t = c.threshold, k = 0.5f * t;
            const float4 shown = mul(s, exposure);
            const float m = std::max({shown.x, shown.y, shown.z}), x = m - t;
            const float w = x >= k ? x : x > 0.0f ? x * x * (2.0f * k - x) / (k * k) : 0.0f;
            s = s * (w / std::max(m, 0.00001f));
        }
        if (!std::isfinite(s.x + s.y + s.z)) return {0.0f, 0.0f, 0.0f, 1.0f};
        return rgb(s, 1.0f);
    }
#if defined(__F16C__)
    // pixel for the four lanes, each texel converted once: from a level twice the size, a
    // quad's sixteen reads fall on 6 x 6 texels (out of 64). False when a read needs the
    // sampler's edge handling or the reads spread wider than the block.
    bool shadeShared(PixelQuad& q) const {
        using Tap = softgpu::FixedLevelSampler::Tap;
        Tap taps[16];
        float us[16], vs[16];
        cornerReads(q, du, dv, us, vs);
        softgpu::TextureFilter::TapSpan span;
        if (!read.taps(us, vs, taps, span)) return false;
        softgpu::TexelBlock<6> texels;
        if (!texels.load(read, span)) return false;
        for (int l = 0; l < 4; ++l) {
            const Tap* t = taps + 4 * l;
            q.target[0][l] =
                filtered(texels.blend(t[0]) + texels.blend(t[1]) + texels.blend(t[2]) + texels.blend(t[3]));
        }
        return true;
    }
#endif
    void shade(PixelQuad& q) const { shadeBloomQuad(*this, q); }

    softgpu::Texture2D tex;
    softgpu::Sampler samplerBL;
    softgpu::FixedLevelSampler read;
    float du, dv;
    BloomDownscaleConstants c;
    float4 exposure{1.0f, 1.0f, 1.0f, 1.0f};  // the composite's factor of each channel
    bool sharesTexels = false;
};

struct BloomUpscaleView {
    explicit BloomUpscaleView(const Bindings& b)
        : largeTex(b.texture2D(0)),
          smallTex(b.texture2D(1)),
          samplerBL(b.sampler(1)),
          large(largeTex, samplerBL, 0.0f),
          small(smallTex, samplerBL, 0.0f),
          du(0.5f / float(smallTex.width())),
          dv(0.5f / float(smallTex.height())),
          c(b.rootConstants<BloomUpscaleConstants>(0)) {
#if defined(__F16C__)
        sharesTexels = large.sharesTexels() && small.sharesTexels();
#endif
    }

    float4 pixel(float u, float v) const {
        const float4 s = small.sample(u - du, v - dv) + small.sample(u - du, v + dv) +
                         small.sample(u + du, v - dv) + small.sample(u + du, v + dv);
        return glow(large.sample(u, v), s);
    }
    // The level's light and the glow of the four reads of the level below, saturated at the
    // largest half float: a highlight already there would turn infinite in the half-float
    // level, and the next level's bilinear reads (zero weights times infinity) and the tone
    // curve would make NaN of it, blocks about every such highlight where its channel is black.
    float4 glow(const float4& large, const float4& fourReads) const {
        float4 out = large + fourReads * (c.intensity * 0.25f);
        for (int k = 0; k < 3; ++k) out[k] = std::min(out[k], kLargestHalf);
        return rgb(out, 1.0f);
    }
#if defined(__F16C__)
    // pixel for the four lanes, each texel converted once: where each level halves the one
    // above, a quad's sixteen reads of the smaller level fall on 3 x 3 of its texels and its
    // four of the larger one on 3 x 3 more (out of 64 and 16). False when a read needs the
    // sampler's edge handling or the reads spread wider than the block.
    bool shadeShared(PixelQuad& q) const {
        using Tap = softgpu::FixedLevelSampler::Tap;
        Tap smallTaps[16], largeTaps[4];
        float us[4], vs[4], smallU[16], smallV[16];
        for (int l = 0; l < 4; ++l) {
            us[l] = laneU(q, l);
            vs[l] = laneV(q, l);
        }
        cornerReads(q, du, dv, smallU, smallV);
        softgpu::TextureFilter::TapSpan smallSpan, largeSpan;
        if (!large.taps(us, vs, largeTaps, largeSpan) || !small.taps(smallU, smallV, smallTaps, smallSpan))
            return false;
        softgpu::TexelBlock<4> smallTexels, largeTexels;
        if (!smallTexels.load(small, smallSpan) || !largeTexels.load(large, largeSpan)) return false;
        for (int l = 0; l < 4; ++l) {
            const Tap* t = smallTaps + 4 * l;
            const float4 s = smallTexels.blend(t[0]) + smallTexels.blend(t[1]) + smallTexels.blend(t[2]) +
                             smallTexels.blend(t[3]);
            q.target[0][l] = glow(largeTexels.blend(largeTaps[l]), s);
        }
        return true;
    }
#endif
    void shade(PixelQuad& q) const { shadeBloomQuad(*this, q); }

    softgpu::Texture2D largeTex, smallTex;
    softgpu::Sampler samplerBL;
    softgpu::FixedLevelSampler large, small;
    float du, dv;
    BloomUpscaleConstants c;
    bool sharesTexels = false;
};

void registerExposureKernels() {
    softgpu::registerComputeKernel("CSMain_AutoExposure", autoExposure, kExposureGroupX, kExposureGroupY, 1);
    softgpu::registerPixelShader("PSMain_BloomDownscale", softgpu::quadKernel<BloomDownscaleView>);
    softgpu::registerPixelShader("PSMain_BloomUpscale", softgpu::quadKernel<BloomUpscaleView>);
}

}  // namespace

const softgpu::KernelBlob kAutoExposureCS = softgpu::computeKernelBlob(
    "CSMain_AutoExposure", kExposureGroupX, kExposureGroupY, 1, registerExposureKernels);
const softgpu::KernelBlob kBloomDownscalePS =
    softgpu::pixelShaderBlob("PSMain_BloomDownscale", registerExposureKernels);
const softgpu::KernelBlob kBloomUpscalePS =
    softgpu::pixelShaderBlob("PSMain_BloomUpscale", registerExposureKernels);

}  // namespace nebx::kernels
