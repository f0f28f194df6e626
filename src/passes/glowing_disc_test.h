// The frame the viewport filter's tests of an emitter's silhouette filter: a glowing disc (a
// light material: no albedo) before a plain sky, and the dark dots such a frame must not show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/softgpu/kernel_math.h"
#include "src/passes/pixel_kernels_test.h"

namespace nebx::testing {

// Each pixel as the path tracer's running means give it over 16 x 16 samples: colour and
// albedo by the disc's share f (the sky's albedo is its colour; the disc has none, and its
// share goes into the albedo's alpha), the normal of the hits, the depth and the id (1 the
// disc, 0 the sky) of the centre. At the silhouette a pixel's albedo is only the sky's share,
// so its colour over that share is many times its neighbours'.
struct GlowingDisc {
    static constexpr uint32_t kWidth = 40, kHeight = 40;
    static constexpr float kCx = 19.37f, kCy = 20.21f, kRadius = 14.3f;
    static constexpr float kGlow[3] = {2.0f, 1.0f, 0.5f}, kSky[3] = {0.91f, 0.956f, 1.0f};

    GlowingDisc() {
        constexpr uint32_t N = kWidth * kHeight;
        colour.resize(N);
        albedo.resize(N);
        normDepth.resize(N);
        ids.resize(N);
        auto half4 = [](float r, float g, float b, float a) {
            return Half4{{softgpu::floatToHalfBits(r), softgpu::floatToHalfBits(g),
                          softgpu::floatToHalfBits(b), softgpu::floatToHalfBits(a)}};
        };
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                constexpr int kSub = 16;
                float f = 0, n[3] = {0, 0, 0};
                for (int j = 0; j < kSub; ++j)
                    for (int i = 0; i < kSub; ++i) {
                        const float u = (float(x) + (float(i) + 0.5f) / kSub - kCx) / kRadius,
                                    v = (float(y) + (float(j) + 0.5f) / kSub - kCy) / kRadius;
                        const float share = 1.0f / (kSub * kSub);
                        if (u * u + v * v >= 1) continue;
                        f += share;
                        n[0] += u * share;
                        n[1] += v * share;
                        n[2] += std::sqrt(1 - u * u - v * v) * share;
                    }
                const float u = (float(x) + 0.5f - kCx) / kRadius, v = (float(y) + 0.5f - kCy) / kRadius;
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
            }
    }

    std::vector<Half4> colour, albedo, normDepth;
    std::vector<uint32_t> ids;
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

}  // namespace nebx::testing
