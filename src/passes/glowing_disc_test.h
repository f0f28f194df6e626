// The frame the viewport filter's tests of an emitter's silhouette filter: a glowing disc (a
// light material: no albedo) before a plain sky, and the dark dots and speckles such a frame must
// not show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/softgpu/kernel_math.h"
#include "src/passes/pixel_kernels_test.h"

namespace nebx::testing {

// Each pixel as the path tracer's running means give it: colour and albedo by the disc's share
// f of the samples (the sky's albedo is its colour; the disc has none, and its share goes into
// the albedo's alpha), the normal of the hits, the depth and the id (1 the disc, 0 the sky) of
// the pixel's centre or, with `samples`, of its last sample. At the silhouette a pixel's albedo
// is only the sky's share, so its colour over that share is many times its neighbours'. By
// default the samples are 16 x 16 on a grid, as a settled view's; with `samples` that many at
// places in the pixel `seed` chooses (a view that moves restarts at one sample a frame, then
// adds one a frame: the same seed keeps the earlier ones). The disc's centre may be moved by
// (dx, dy) pixels, as a view that orbits it sees it slide.
struct GlowingDisc {
    static constexpr uint32_t kWidth = 40, kHeight = 40;
    static constexpr float kCx = 19.37f, kCy = 20.21f, kRadius = 14.3f;
    static constexpr float kGlow[3] = {2.0f, 1.0f, 0.5f}, kSky[3] = {0.91f, 0.956f, 1.0f};

    explicit GlowingDisc(float dx = 0.0f, float dy = 0.0f, int samples = 0, uint32_t seed = 0) {
        constexpr uint32_t N = kWidth * kHeight;
        constexpr int kSub = 16;
        const float cx = kCx + dx, cy = kCy + dy;
        colour.resize(N);
        albedo.resize(N);
        normDepth.resize(N);
        ids.resize(N);
        light.resize(N);
        auto half4 = [](float r, float g, float b, float a) {
            return Half4{{softgpu::floatToHalfBits(r), softgpu::floatToHalfBits(g),
                          softgpu::floatToHalfBits(b), softgpu::floatToHalfBits(a)}};
        };
        // Where in the pixel (x, y) sample i lies, in [0, 1).
        auto place = [&](uint32_t x, uint32_t y, int i, float& sx, float& sy) {
            if (!samples) {
                sx = (float(i % kSub) + 0.5f) / kSub;
                sy = (float(i / kSub) + 0.5f) / kSub;
                return;
            }
            uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(i) * 83492791u) ^ (seed * 2654435761u);
            for (int k = 0; k < 2; ++k) {
                h ^= h >> 16;
                h *= 0x7FEB352Du;
                h ^= h >> 15;
                h *= 0x846CA68Bu;
                h ^= h >> 16;
                (k ? sy : sx) = float(h >> 8) / 16777216.0f;
            }
        };
        const int count = samples ? samples : kSub * kSub;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                float f = 0, n[3] = {0, 0, 0}, sx = 0.5f, sy = 0.5f;
                for (int i = 0; i < count; ++i) {
                    place(x, y, i, sx, sy);
                    const float u = (float(x) + sx - cx) / kRadius, v = (float(y) + sy - cy) / kRadius;
                    const float share = 1.0f / float(count);
                    if (u * u + v * v >= 1) continue;
                    f += share;
                    n[0] += u * share;
                    n[1] += v * share;
                    n[2] += std::sqrt(1 - u * u - v * v) * share;
                }
                if (!samples) sx = sy = 0.5f;
                const float u = (float(x) + sx - cx) / kRadius, v = (float(y) + sy - cy) / kRadius;
                const bool disc = u * u + v * v < 1;
                const float depth = disc ? 5.0f - std::sqrt(1 - u * u - v * v) : 0.0f;
                float c[3], a[3];
                for (int k = 0; k < 3; ++k) {
                    c[k] = f * kGlow[k] + (1 - f) * kSky[k];
                    a[k] = (1 - f) * kSky[k];
                }
                const uint32_t p = y * kWidth + x;
                colour[p] = half4(c[0], c[1], c[2], 1);
                albedo[p] = half4(a[0], a[1], a[2], f);
                normDepth[p] = half4(n[0], n[1], n[2], depth);
                ids[p] = disc ? 1u : 0u;
                light[p] = c[0] + c[1] + c[2];
            }
    }

    std::vector<Half4> colour, albedo, normDepth;
    std::vector<uint32_t> ids;
    std::vector<float> light;  // the colour's sum, as the filtered frame's is compared
};

// The pixels of a filtered frame of the disc that come out darker than both of their
// neighbours along a row or a column, as none of the frame is; the first five fail the test
// with their colour, and a pixel that is not finite stops it.
inline int darkDots(const std::vector<softgpu::float4>& out) {
    constexpr uint32_t W = GlowingDisc::kWidth, H = GlowingDisc::kHeight;
    auto light = [&](uint32_t p) { return out[p].x + out[p].y + out[p].z; };
    int dark = 0;
    for (uint32_t y = 1; y + 1 < H; ++y)
        for (uint32_t x = 1; x + 1 < W; ++x) {
            const uint32_t p = y * W + x;
            if (!std::isfinite(light(p))) {
                ADD_FAILURE() << "(" << x << ", " << y << ") is not finite";
                return dark + 1;
            }
            const float rows = std::min(light(p - 1), light(p + 1)),
                        columns = std::min(light(p - W), light(p + W));
            if (light(p) < 0.99f * std::max(rows, columns) && dark++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << out[p].x << " " << out[p].y << " "
                              << out[p].z << " below both sides";
        }
    return dark;
}

// The pixels of a filtered frame of the disc that come out more than 3% lighter than the
// lightest or darker than the darkest pixel of the frame around them (3 x 3): a filter may
// blur the silhouette but makes no speckle outside what lies there. The first five fail the
// test with their colour and `when`; a pixel that is not finite counts too.
inline int speckles(const GlowingDisc& frame, const std::vector<softgpu::float4>& out,
                    const std::string& when) {
    constexpr int32_t W = int32_t(GlowingDisc::kWidth), H = int32_t(GlowingDisc::kHeight);
    int count = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            float lowest = frame.light[size_t(y * W + x)], highest = lowest;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, H - 1); ++ny)
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, W - 1); ++nx) {
                    lowest = std::min(lowest, frame.light[size_t(ny * W + nx)]);
                    highest = std::max(highest, frame.light[size_t(ny * W + nx)]);
                }
            const softgpu::float4& o = out[size_t(y * W + x)];
            const float light = o.x + o.y + o.z;
            if (std::isfinite(light) && light >= 0.97f * lowest && light <= 1.03f * highest) continue;
            if (count++ < 5)
                ADD_FAILURE() << when << ": (" << x << ", " << y << ") " << o.x << " " << o.y << " " << o.z
                              << ", the frame around it from " << lowest << " to " << highest;
        }
    return count;
}

}  // namespace nebx::testing
