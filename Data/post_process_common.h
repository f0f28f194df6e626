// What the post-processing pixel kernels share: the frame outputs they read by pixel (four
// halves, two floats, one word), small vector arithmetic on float4 and the texture
// coordinate of a quad lane.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/softgpu/bindings.h"
#include "platform/softgpu/half4.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/raster.h"

namespace nebx::kernels::post {

using softgpu::float4;

struct Half4 {
    uint16_t v[4];
    float4 get() const {
        float4 f;
        softgpu::halfBitsToFloats(v, &f.x);
        return f;
    }
};
static_assert(sizeof(Half4) == 8);

using Float2 = kxmath::float2;
static_assert(sizeof(Float2) == 8);

using HalfBuffer = softgpu::StructuredBuffer<Half4>;
using FloatBuffer = softgpu::StructuredBuffer<float4>;
using MotionBuffer = softgpu::StructuredBuffer<Float2>;
using WordBuffer = softgpu::StructuredBuffer<uint32_t>;
using ScalarBuffer = softgpu::StructuredBuffer<float>;

using kxmath::saturate;
inline float frac(float v) { return v - std::floor(v); }
inline float length(float x, float y) { return std::sqrt(x * x + y * y); }

inline float4 mul(const float4& a, const float4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline float4 rgb(const float4& c, float alpha) { return {c.x, c.y, c.z, alpha}; }

// The texture coordinate of a lane of a full-screen quad.
inline float laneU(const softgpu::PixelQuad& q, int lane) { return q.varying[0][lane].x; }
inline float laneV(const softgpu::PixelQuad& q, int lane) { return q.varying[0][lane].y; }

// The factor the composite exposes the white-balanced colour by: 2 to the exposure's stops
// (exposureAndWB[3]); with auto exposure the measured stops stand in for the white balance's
// own brightness (its largest component).
inline float exposureScaleOf(const float (&exposureAndWB)[4], bool autoExposure, float measuredStops) {
    float ev = exposureAndWB[3];
    if (autoExposure)
        ev = ev - std::log2(std::max({exposureAndWB[0], exposureAndWB[1], exposureAndWB[2]})) + measuredStops;
    return std::exp2(ev);
}

// The pixel at a texture coordinate in a grid of width x height.
inline int32_t pixelOf(float t, uint32_t size) { return int32_t(float(size) * t); }

// Whether the quad's lanes are the 2 x 2 pixels from (x, y), all inside a width x height image.
inline bool wholeQuad(const softgpu::PixelQuad& q, uint32_t width, uint32_t height, int32_t& x, int32_t& y) {
    int32_t xs[4], ys[4];
    for (int l = 0; l < 4; ++l) {
        xs[l] = pixelOf(laneU(q, l), width);
        ys[l] = pixelOf(laneV(q, l), height);
    }
    x = xs[0];
    y = ys[0];
    return x >= 0 && y >= 0 && x + 1 < int32_t(width) && y + 1 < int32_t(height) && xs[1] == x + 1 &&
           xs[2] == x && xs[3] == x + 1 && ys[1] == y && ys[2] == y + 1 && ys[3] == y + 1;
}

// The most pixels of a row a run of quads spans (a whole batch side by side).
constexpr int32_t kRunPixels = 2 * int32_t(softgpu::kPixelQuadBatch);

// The rasteriser hands over a tile's quads row by row: splits a batch into runs of whole quads
// side by side, run(first, n, x0, y0), and the quads between them, single(quad).
template <class Run, class Single>
void forEachRun(softgpu::PixelQuad* quads, uint32_t count, uint32_t width, uint32_t height, Run&& run,
                Single&& single) {
    for (uint32_t i = 0; i < count;) {
        int32_t x0, y0, x, y;
        if (!wholeQuad(quads[i], width, height, x0, y0)) {
            single(quads[i++]);
            continue;
        }
        uint32_t n = 1;
        while (i + n < count && wholeQuad(quads[i + n], width, height, x, y) && y == y0 &&
               x == x0 + 2 * int32_t(n))
            ++n;
        run(quads + i, n, x0, y0);
        i += n;
    }
}

// The pixel kernel of a view that takes its quads in runs (View::shadeBatch); quadKernel is
// the one that takes them one at a time.
template <class View>
void batchKernel(const softgpu::PixelContext& context, softgpu::PixelQuad* quads, uint32_t count) {
    const View view(*context.bindings);
    view.shadeBatch(quads, count);
}

// The sRGB transfer function and its inverse.
inline float srgbEncode(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
inline float srgbDecode(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// The four lanes' values of one channel of a quad's first varying.
inline void laneValues(const float4 (&lanes)[4], int component, float (&out)[4]) {
    for (int l = 0; l < 4; ++l) out[l] = lanes[l][component];
}

}  // namespace nebx::kernels::post
