// Golden tests of the post-processing pixel kernels on tiny images, drawn through the render
// pass helper as the chain draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/glowing_disc_test.h"
#include "src/passes/pixel_kernels_test.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using softgpu::float4;
using softgpu::Format;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

namespace {

using nebx::testing::Half4;

Half4 half4(float r, float g, float b, float a) {
    return {{softgpu::floatToHalfBits(r), softgpu::floatToHalfBits(g), softgpu::floatToHalfBits(b),
             softgpu::floatToHalfBits(a)}};
}
using Float2 = kxmath::float2;

using nebx::testing::bytecode;

// Two images of `width` columns hold the same bits (NaN payloads and signed zeros included).
void expectSameBits(const std::vector<float4>& a, const std::vector<float4>& b, uint32_t width,
                    const std::string& what) {
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0, first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float4)) != 0 && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << what << ": first at (" << first % width << ", " << first / width << ")";
}

// Sizes the passes that take runs of quads are held to their quad path at: odd, so that the last
// column and row of quads take the quad path inside the same draw, and smaller than the taps'
// reach, so that the runs read mostly outside.
constexpr uint32_t kRunTestSizes[][2] = {{93, 45}, {2, 2}, {6, 4}};

}  // namespace

class PostKernels : public nebx::testing::PixelKernelTest {
protected:
    // The wavelet passes' ids of a w x h frame, as the filter makes them before its passes.
    TrackedResource* filterIds(uint32_t w, uint32_t h, TrackedResource* surfaceIds, TrackedResource* albedo,
                               TrackedResource* reflected, uint32_t checker = 0, uint32_t frame = 0) {
        TrackedResource* out = buffer(w, h, std::vector<uint32_t>(size_t(w) * h, 0));
        dispatch(kernels::kFilterIdsCS, {surfaceIds, albedo, reflected},
                 FilterIdConstants{w, h, checker, frame}, {out}, (w + kFilterIdGroupX - 1) / kFilterIdGroupX,
                 (h + kFilterIdGroupY - 1) / kFilterIdGroupY);
        return out;
    }
    // The temporal pass's inputs for a still frame of one surface (id 7) facing the camera 5
    // away, of this colour and albedo (the history's frame's too, words and all), over a
    // history of `history`, `moments` and `count` everywhere. [5] is the normal and depth, [9]
    // the albedo and [10] the words.
    std::vector<TrackedResource*> stillTemporalInputs(uint32_t w, uint32_t h,
                                                      const std::vector<Half4>& colour,
                                                      const std::vector<Half4>& albedo, float4 history,
                                                      float4 moments, float count) {
        const size_t n = size_t(w) * h;
        TrackedResource* normDepth = buffer(w, h, std::vector<Half4>(n, half4(0, 0, 1, 5)));
        TrackedResource* ids = buffer(w, h, std::vector<uint32_t>(n, 7));
        TrackedResource* albedos = buffer(w, h, albedo);
        TrackedResource* words = filterIds(w, h, ids, albedos, albedos);
        return {flat(w, h, 4, history),
                flat(w, h, 2, moments),
                flat(w, h, 1, {count, 0, 0, 0}),
                buffer(w, h, std::vector<Float2>(n, {0, 0})),
                buffer(w, h, colour),
                normDepth,
                normDepth,
                ids,
                ids,
                albedos,
                words,
                words};
    }
};

#define EXPECT_NEAR4(a, b, tol)             \
    do {                                    \
        const float4 a_ = (a), b_ = (b);    \
        EXPECT_NEAR(a_.x, b_.x, tol) << #a; \
        EXPECT_NEAR(a_.y, b_.y, tol) << #a; \
        EXPECT_NEAR(a_.z, b_.z, tol) << #a; \
        EXPECT_NEAR(a_.w, b_.w, tol) << #a; \
    } while (0)

// ---- Resolve

TEST_F(PostKernels, TheResolveTakesItsBranchByTheBlendAmount) {
    constexpr uint32_t W = 4, H = 2, N = W * H;
    TrackedResource* tex = flat(W, H, 4, {0.25f, 0.5f, 0.75f, 9.0f});
    TrackedResource* checker = flat(W, H, 4, {0, 0, 0, 0});
    TrackedResource* albedo = buffer(W, H, std::vector<Half4>(N, half4(0.5f, 0.5f, 0.5f, 1)));
    TrackedResource* additional = buffer(W, H, std::vector<float4>(N, {0.125f, 0.125f, 0.125f, 0}));
    TrackedResource* beauty = buffer(W, H, std::vector<Half4>(N, half4(1.2f, 1.2f, 1.2f, 0.5f)));
    TrackedResource* blend = flat(W, H, 4, {0.5f, 0.5f, 0.5f, 1});
    TrackedResource* ai = buffer(W, H, std::vector<Half4>(N, half4(1.0f, 1.0f, 1.0f, 1.0f)));
    std::vector<uint32_t> ids(N, 0);
    ids[1] = 3u << 24;  // a kind of no layer: black, its kind as alpha
    TrackedResource* id = buffer(W, H, ids);
    const std::vector<TrackedResource*> inputs = {tex, checker, albedo, additional, beauty, blend, ai, id};
    auto resolve = [&](float amount, uint32_t usingAi) {
        return draw(kernels::kResolvePS, inputs, ResolveConstants{amount, usingAi, W, H}, {0}, W, H);
    };
    const float4 beautyPx{1.2f, 1.2f, 1.2f, 0.5f};
    // Blend 1: the beauty unchanged, alpha included, AI or not.
    for (uint32_t usingAi : {0u, 1u}) EXPECT_NEAR4(resolve(1.0f, usingAi)[5], beautyPx, 1e-3f);
    // AI, blend 0: the denoised pixel.
    EXPECT_NEAR4(resolve(0.0f, 1)[2], (float4{1, 1, 1, 1}), 1e-3f);
    // AI, blend 0.5: q = (1.3 / 1.1) lies in [0.7, 1.4], so b = 0.5 in all four channels.
    EXPECT_NEAR4(resolve(0.5f, 1)[3], (float4{1.1f, 1.1f, 1.1f, 0.75f}), 2e-3f);
    // No AI, blend 0.5: n = 1.2 x 0.5 + 0.125 = 0.725 against the previous 0.5: q = 0.825 / 0.6
    // = 1.375 is below 1.4, so b = 0.5.
    const float b = 0.5f;
    EXPECT_NEAR4(resolve(0.5f, 0)[0], (float4{0.5f + 0.225f * b, 0.5f + 0.225f * b, 0.5f + 0.225f * b, 1}),
                 2e-3f);
    // No AI, blend between 1e-6 and 1e-5: the filtered colour with the layer kind as alpha.
    const std::vector<float4> filtered = resolve(5e-6f, 0);
    EXPECT_NEAR4(filtered[0], (float4{0.25f, 0.5f, 0.75f, 0}), 1e-3f);
    EXPECT_NEAR4(filtered[1], (float4{0, 0, 0, 3}), 1e-6f);
}

TEST_F(PostKernels, TheResolveAveragesACheckerPixelFromItsHalf) {
    constexpr uint32_t W = 4, H = 2, N = W * H;
    std::vector<float4> checkerPixels(N, {0, 0, 0, 0});
    // Right half (hw = 2): columns 2, 3 hold the checker layer's kind-1 pixels.
    checkerPixels[0 * W + 2] = {1, 1, 1, 1};
    checkerPixels[0 * W + 3] = {3, 3, 3, 1};
    checkerPixels[1 * W + 2] = {5, 5, 5, 1};
    std::vector<uint32_t> ids(N, 1u << 24);
    TrackedResource* none = flat(W, H, 4, {0, 0, 0, 0});
    const std::vector<float4> out =
        draw(kernels::kResolvePS,
             {none, texture(W, H, 4, checkerPixels), buffer(W, H, std::vector<Half4>(N, half4(1, 1, 1, 1))),
              buffer(W, H, std::vector<float4>(N, {0, 0, 0, 0})),
              buffer(W, H, std::vector<Half4>(N, half4(0, 0, 0, 0))), none,
              buffer(W, H, std::vector<Half4>(N, half4(0, 0, 0, 0))), buffer(W, H, ids)},
             ResolveConstants{0.0f, 0, W, H}, {0}, W, H);
    // Pixel (0, 0): x2 = 0, centre (2, 0) at 0.5; (2, 1) and (2, 0) at 0.125 each; (2, -1) is
    // outside; s = -1 for even x gives column 1, outside the right half.
    const float expected = (0.5f * 1 + 0.125f * 5 + 0.125f * 1) / 0.75f;
    EXPECT_NEAR(out[0].x, expected, 2e-3f);
    EXPECT_NEAR(out[0].w, 1.0f, 1e-6f);
    // Pixel (1, 0): x2 = 0, s = +1 adds column 3.
    const float expected1 = (0.5f * 1 + 0.125f * 5 + 0.125f * 1 + 0.125f * 3) / 0.875f;
    EXPECT_NEAR(out[1].x, expected1, 2e-3f);
}

// The transparent-pixel highlight takes a checker-layer pixel's alpha from its entry in the
// layer's right half, where the resolve's centre tap reads its colour, for either kind.
TEST_F(PostKernels, TheTransparencyHighlightReadsACheckerPixelsAlphaFromTheRightHalf) {
    constexpr uint32_t W = 4, H = 2, N = W * H;
    // Left half opaque, right half clear.
    std::vector<Half4> layer(N, half4(0, 0, 0, 1));
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = W / 2; x < W; ++x) layer[y * W + x] = half4(0, 0, 0, 0);
    FinalBlitConstants k{};
    k.highlightTransparentPixels = 1;
    k.checkeredAlpha = 1;
    TrackedResource* black = flat(W, H, 4, {0, 0, 0, 1});
    for (uint32_t kind : {0u, 1u, 2u}) {
        const std::vector<float4> out =
            draw(kernels::kFinalBlitPS,
                 {black, flat(W, H, 4, {0, 0, 0, 0}), buffer(W, H, std::vector<float>(N, 0.0f)),
                  flat(W, H, 4, {0, 0, 0, 0}), buffer(W, H, layer),
                  buffer(W, H, std::vector<uint32_t>(N, kind << 24))},
                 k, {0x14, 0x14}, W, H);
        // Pixel (0, 0) lies on a light square of the pattern: fully clear shows it white.
        EXPECT_NEAR(out[0].x, kind == 0 ? 0.0f : 1.0f, 1e-3f) << kind;
    }
}

// ---- Motion blur

TEST_F(PostKernels, MotionBlurLeavesPixelsWhoseNeighbourhoodMovesTooLittle) {
    constexpr uint32_t W = 24, H = 24, N = W * H;
    std::vector<float4> colour(N);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) colour[y * W + x] = {float(x % 4 == 0), float(y) / H, 0.5f, 1};
    TrackedResource* color = texture(W, H, 4, colour);
    TrackedResource* depth = buffer(W, H, std::vector<Half4>(N, half4(0, 0, 1, 10)));
    TrackedResource* none = buffer(W, H, std::vector<Float2>(N, {0, 0}));
    const MotionBlurGatherConstants c{1.0f, 1.0f, kMotionBlurTileSize, 0, 0, 0};
    // Half motion 0.7 (squared 0.49): untouched.
    std::vector<float4> out = draw(
        kernels::kMotionBlurGatherPS,
        {buffer(W, H, std::vector<Float2>(N, {1.4f, 0})), none, flat(1, 1, 2, {1.4f, 0, 0, 0}), color, depth},
        c, {0x14}, W, H);
    for (uint32_t i = 0; i < N; ++i) EXPECT_NEAR4(out[i], colour[i], 1e-3f);
    // Eight pixels a frame: the stripes smear.
    out = draw(
        kernels::kMotionBlurGatherPS,
        {buffer(W, H, std::vector<Float2>(N, {8.0f, 0})), none, flat(1, 1, 2, {8.0f, 0, 0, 0}), color, depth},
        c, {0x14}, W, H);
    int changed = 0;
    for (uint32_t i = 0; i < N; ++i) changed += std::fabs(out[i].x - colour[i].x) > 0.05f;
    EXPECT_GT(changed, int(N) / 2);
    for (uint32_t i = 0; i < N; ++i) {
        EXPECT_GE(out[i].x, -1e-3f);
        EXPECT_LE(out[i].x, 1.0f + 1e-3f);
        EXPECT_NEAR(out[i].y, colour[i].y, 0.05f);  // no vertical motion: the rows keep their value
    }
}

// The checker layer's motion counts half-width columns: the tile maximum doubles its x, and
// takes the main motion where the layer has none.
TEST_F(PostKernels, TheTileMaximumDoublesTheCheckerLayersMotion) {
    constexpr uint32_t W = 8, H = 8, N = W * H, T = 4;
    TrackedResource* main = buffer(W, H, std::vector<Float2>(N, {1.0f, 1.0f}));
    std::vector<Float2> layer(N, {0, 0});
    layer[0 * W + W / 2] = {3.0f, 1.0f};  // the entry of pixels (0, 0) and (1, 0)
    const std::vector<float4> out = draw(kernels::kMotionBlurTilePS, {main, buffer(W, H, layer)},
                                         MotionBlurTileConstants{T, W, H, 1, 0}, {}, 2, 2, 2);
    EXPECT_NEAR(out[0].x, 6.0f, 1e-3f);
    EXPECT_NEAR(out[0].y, 1.0f, 1e-3f);
    EXPECT_NEAR(out[1].x, 1.0f, 1e-3f);  // the next tile: the main motion
    EXPECT_NEAR(out[1].y, 1.0f, 1e-3f);
}

// ---- Temporal anti-aliasing

TEST_F(PostKernels, WithoutResetTheHistoryIsTheOwnPixelAndIsClampedIntoTheBox) {
    constexpr uint32_t W = 8, H = 8, N = W * H;
    std::vector<float4> colour(N);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const float v = (x + y) % 2 ? 0.6f : 0.4f;
            colour[y * W + x] = {v, v, v, 0};
        }
    TrackedResource* current = texture(W, H, 4, colour);
    TrackedResource* moving = buffer(W, H, std::vector<Float2>(N, {1.0f, 0}));
    TrackedResource* noChecker = buffer(W, H, std::vector<Float2>(N, {0, 0}));
    auto interior = [&](uint32_t i) {
        const uint32_t x = i % W, y = i / W;
        return x >= 2 && x < W - 2 && y >= 2 && y < H - 2;
    };
    // History equal to the frame: at the own position it is inside the box and stays.
    std::vector<float4> out =
        draw(kernels::kTaaPS, {current, current, moving, noChecker}, TaaConstants{0}, {0, 0x15}, W, H);
    for (uint32_t i = 0; i < N; ++i)
        if (interior(i)) EXPECT_NEAR4(out[i], (float4{colour[i].x, colour[i].y, colour[i].z, 1}), 2e-3f);
    // With reset the motion moves the history one pixel: the opposite checker value.
    out = draw(kernels::kTaaPS, {current, current, moving, noChecker}, TaaConstants{1}, {0, 0x15}, W, H);
    int moved = 0;
    for (uint32_t i = 0; i < N; ++i) moved += interior(i) && std::fabs(out[i].x - colour[i].x) > 0.01f;
    EXPECT_EQ(moved, 16);
    // A history far outside the box is clamped to its edge before the blend.
    out = draw(kernels::kTaaPS, {current, flat(W, H, 4, {5, 5, 5, 1}), moving, noChecker}, TaaConstants{0},
               {0, 0x15}, W, H);
    for (uint32_t i = 0; i < N; ++i) {
        if (!interior(i)) continue;
        EXPECT_GE(out[i].x, colour[i].x - 2e-3f);
        EXPECT_LE(out[i].x, 0.62f);
        EXPECT_NEAR(out[i].x, out[i].z, 1e-3f);
    }
}

// The pass takes whole quads side by side in runs, their neighbourhoods loaded once; it must
// give what it gives a quad at a time, bit for bit: on noise with both box sizes (the alpha
// either side of its threshold), motion of every length and from the checker layer, with and
// without reset, an infinite texel among them.
TEST_F(PostKernels, TaaRunsOfQuadsGiveWhatItGivesAQuadAtATime) {
    std::mt19937 random(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (const auto& size : kRunTestSizes) {
        const uint32_t W = size[0], H = size[1], N = W * H;
        std::vector<float4> colour(N), history(N);
        std::vector<Float2> motion(N), checkerMotion(N);
        for (uint32_t i = 0; i < N; ++i) {
            colour[i] = {uniform(0, 2), uniform(0, 2), uniform(0, 2),
                         random() % 3 == 0 ? 0.0f : uniform(0, 0.01f)};
            if (random() % 31 == 0) colour[i].y = uniform(20, 200);
            history[i] = {uniform(0, 3), uniform(0, 3), uniform(0, 3), 1};
            motion[i] = random() % 5 == 0 ? Float2{0, 0} : Float2{uniform(-8, 8), uniform(-8, 8)};
            checkerMotion[i] = random() % 4 == 0 ? Float2{uniform(-3, 3), uniform(-3, 3)} : Float2{0, 0};
        }
        colour[N / 3].x = INFINITY;
        const std::vector<TrackedResource*> inputs = {texture(W, H, 4, colour), texture(W, H, 4, history),
                                                      buffer(W, H, motion), buffer(W, H, checkerMotion)};
        for (uint32_t reset : {0u, 1u})
            expectSameBits(
                draw(kernels::kTaaPS, inputs, TaaConstants{reset}, {0, 0x15}, W, H),
                draw(kernels::kTaaQuadsPS, inputs, TaaConstants{reset}, {0, 0x15}, W, H), W,
                std::to_string(W) + " x " + std::to_string(H) + ", reset " + std::to_string(reset));
    }
}

// A flat image has no spread in its neighbourhood: the blend weight is 0/0 there, and the
// output must still be the colour, not NaN (which would stay in the history for good).
TEST_F(PostKernels, TaaOfAFlatImageKeepsItsColour) {
    constexpr uint32_t W = 8, H = 8, N = W * H;
    TrackedResource* current = flat(W, H, 4, {0.5f, 0.25f, 0.125f, 0});
    TrackedResource* still = buffer(W, H, std::vector<Float2>(N, {0, 0}));
    for (uint32_t reset : {0u, 1u}) {
        const std::vector<float4> out =
            draw(kernels::kTaaPS, {current, current, still, still}, TaaConstants{reset}, {0, 0x15}, W, H);
        for (uint32_t i = 0; i < N; ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_FALSE(std::isnan(out[i][k])) << i;
            const uint32_t x = i % W, y = i / W;
            if (x >= 2 && x < W - 2 && y >= 2 && y < H - 2)
                EXPECT_NEAR4(out[i], (float4{0.5f, 0.25f, 0.125f, 1}), 2e-3f);
        }
    }
}

// ---- Bloom

// The first downscale passes on only what lies above the threshold: a flat image at or below it
// gives no bloom (else a uniform sky comes out brighter than rendered), one at 1.5 times it or
// more its whole excess, and the knee between joins the two.
TEST_F(PostKernels, TheFirstBloomDownscaleKeepsOnlyTheLightAboveTheThreshold) {
    constexpr uint32_t W = 8, H = 8;
    struct Case {
        float value, threshold, kept;  // kept: the share of the value passed on
    };
    for (const Case c :
         {Case{0.5f, 1, 0}, Case{0.8f, 1, 0}, Case{1.0f, 1, 0}, Case{1.25f, 1, 0.1875f / 1.25f},
          Case{1.5f, 1, 0.5f / 1.5f}, Case{2.0f, 1, 0.5f}, Case{0.8f, 0.5f, 0.3f / 0.8f}, Case{0.8f, 0, 1}}) {
        TrackedResource* source = flat(W, H, 4, {c.value, 0.5f * c.value, 0, 1});
        const std::vector<float4> out =
            draw(kernels::kBloomDownscalePS, {source}, BloomDownscaleConstants{0, c.threshold}, {0, 0x15},
                 W / 2, H / 2);
        const std::string what = std::to_string(c.value) + " over " + std::to_string(c.threshold);
        for (const float4& p : out) {
            EXPECT_NEAR(p.x, c.value * c.kept, 2e-3f) << what;
            EXPECT_NEAR(p.y, 0.5f * c.value * c.kept, 2e-3f) << what;
        }
    }
}

// The threshold holds for the colour as the composite exposes it (white balance, stops, and
// with auto exposure the measured stops in place of the white balance's brightness): light
// that an exposure takes below the threshold does not bloom however bright it was rendered.
TEST_F(PostKernels, TheFirstBloomDownscaleHoldsTheThresholdAgainstTheExposedColour) {
    constexpr uint32_t W = 8, H = 8;
    struct Case {
        const char* what;
        float value;
        float exposureAndWB[4];
        int32_t autoExposure;
        float measured;  // stops, in the exposure buffer's first word
        float kept;      // the share of the value passed on (threshold 1)
    };
    for (const Case c : {Case{"one stop down to the threshold", 2, {1, 1, 1, -1}, 0, 0, 0},
                         Case{"one stop down past the knee", 4, {1, 1, 1, -1}, 0, 0, 0.5f},
                         Case{"one stop up past the knee", 1, {1, 1, 1, 1}, 0, 0, 0.5f},
                         Case{"a balance that halves the brightest channel", 2, {0.25f, 1, 1, 0}, 0, 0, 0},
                         Case{"measured a stop down", 2, {1, 1, 1, 0}, 1, -1, 0},
                         Case{"measured a stop down, past the knee", 4, {1, 1, 1, 0}, 1, -1, 0.5f},
                         Case{"measured, the balance's brightness left out", 4, {2, 2, 2, 0}, 1, -1, 0.5f}}) {
        TrackedResource* source = flat(W, H, 4, {c.value, 0.5f * c.value, 0, 1});
        TrackedResource* measured = buffer(4, 1, std::vector<float>{c.measured, 0, 0, 0});
        BloomDownscaleConstants k{0, 1.0f};
        std::copy(c.exposureAndWB, c.exposureAndWB + 4, k.exposureAndWB);
        k.autoExposureOn = c.autoExposure;
        const std::vector<float4> out =
            draw(kernels::kBloomDownscalePS, {source, measured}, k, {0, 0x15}, W / 2, H / 2);
        for (const float4& p : out) {
            EXPECT_NEAR(p.x, c.value * c.kept, 2e-3f) << c.what;
            EXPECT_NEAR(p.y, 0.5f * c.value * c.kept, 2e-3f) << c.what;
        }
    }
}

// ---- Temporal filter

TEST_F(PostKernels, TheTemporalFilterRampsTowardsTheCurrentColourAndRejectsOtherSurfaces) {
    constexpr uint32_t W = 8, H = 8, N = W * H;
    constexpr uint32_t kPixel = 3 * W + 3;  // its quad's taps all lie inside the image
    TrackedResource* history = flat(W, H, 4, {2, 2, 2, 0});
    TrackedResource* moments = flat(W, H, 2, {0.5f, 0.3f, 0, 0});
    TrackedResource* counter = flat(W, H, 1, {3, 0, 0, 0});
    TrackedResource* velocity = buffer(W, H, std::vector<Float2>(N, {0, 0}));
    TrackedResource* colour = buffer(W, H, std::vector<Half4>(N, half4(1, 1, 1, 1)));
    TrackedResource* normDepth = buffer(W, H, std::vector<Half4>(N, half4(0, 0, 1, 5)));
    std::vector<uint32_t> ids(N, 7);
    TrackedResource* id = buffer(W, H, ids);
    TrackedResource* white = buffer(W, H, std::vector<Half4>(N, half4(1, 1, 1, 1)));
    TrackedResource* words = filterIds(W, H, id, white, white);
    // prevWords: the words of the history's frame, by default this frame's.
    auto run = [&](TrackedResource* prevNormDepth, TrackedResource* prevId, uint32_t enabled, uint32_t s,
                   TrackedResource* prevWords = nullptr) {
        return draw(kernels::kTemporalFilterPS,
                    {history, moments, counter, velocity, colour, prevNormDepth, normDepth, prevId, id, white,
                     prevWords ? prevWords : words, words},
                    TemporalFilterConstants{enabled, 0, s}, {0}, W, H);
    };
    // Consistent history: colour = (0.2 + 0.04 s) current + (0.8 - 0.04 s) history.
    for (uint32_t s : {0u, 10u, 19u, 20u}) {
        const float a = s < 20 ? 0.2f + 0.04f * float(s) : 1.0f;
        EXPECT_NEAR(run(normDepth, id, 1, s)[kPixel].x, a * 1.0f + (1 - a) * 2.0f, 4e-3f) << s;
    }
    // Another id, a turned normal or a depth far off: no history, the current colour.
    std::vector<uint32_t> otherIds(N, 8);
    EXPECT_NEAR(run(normDepth, buffer(W, H, otherIds), 1, 0)[kPixel].x, 1.0f, 2e-3f);
    EXPECT_NEAR(run(buffer(W, H, std::vector<Half4>(N, half4(0, 1, 0, 5))), id, 1, 0)[kPixel].x, 1.0f, 2e-3f);
    EXPECT_NEAR(run(buffer(W, H, std::vector<Half4>(N, half4(0, 0, 1, 50))), id, 1, 0)[kPixel].x, 1.0f,
                2e-3f);
    // A normal at 45 degrees still counts (dot 0.7071).
    const float r = 0.70710678f;
    EXPECT_NEAR(
        run(buffer(W, H, std::vector<Half4>(N, half4(0, r + 1e-3f, r + 1e-3f, 5))), id, 1, 0)[kPixel].x, 1.8f,
        4e-3f);
    // A history whose blue was not divided by an albedo (it had none there), where this frame's
    // is: not the same quantity, so no history.
    TrackedResource* noBlue = buffer(W, H, std::vector<Half4>(N, half4(1, 1, 0, 1)));
    EXPECT_NEAR(run(normDepth, id, 1, 0, filterIds(W, H, id, noBlue, noBlue))[kPixel].x, 1.0f, 2e-3f);
    // Disabled: the current colour.
    EXPECT_NEAR(run(normDepth, id, 0, 0)[kPixel].x, 1.0f, 2e-3f);
}

// Without a history the temporal pass gives a pixel the variance of the luminance around it. A
// light material's undivided colour beside it on the same surface is not the quantity the pixel
// holds (colour over albedo): counted in, it gave the pixels beside a glowing rim a variance many
// times their own, which loosened the wavelet passes' edges there.
TEST_F(PostKernels, TheTemporalFiltersVarianceLeavesOutTapsDividedOtherwise) {
    constexpr uint32_t W = 16, H = 16, N = W * H;
    std::vector<Half4> colour(N, half4(1, 1, 1, 1)), albedo(N, half4(0.5f, 0.5f, 0.5f, 1));
    // Every third column glows, without an albedo.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; x += 3) {
            colour[y * W + x] = half4(8, 8, 8, 1);
            albedo[y * W + x] = half4(0, 0, 0, 1);
        }
    const std::vector<TrackedResource*> inputs = stillTemporalInputs(W, H, colour, albedo, {}, {}, 0);
    for (const softgpu::KernelBlob* kernel :
         {&kernels::kTemporalFilterPS, &kernels::kTemporalFilterQuadsPS}) {
        SCOPED_TRACE(kernel == &kernels::kTemporalFilterPS ? "runs of quads" : "a quad at a time");
        const std::vector<float4> out = draw(*kernel, inputs, TemporalFilterConstants{0, 0, 0}, {0}, W, H);
        // A divided pixel (2 over its albedo) among divided ones, and a glowing one (8) among glowing ones.
        for (const uint32_t x : {7u, 8u, 6u}) EXPECT_NEAR(out[8 * W + x].w, 0.0f, 1e-3f) << x;
    }
}

// The temporal filter takes whole quads side by side in runs, gathering the taps of their
// spatial variance once; it must give what it gives a quad at a time, bit for bit: on noise
// with motion, edges of depth, normal, surface and divided channels, a depth that is NaN, in
// both layers of a checker image, at each radius of the variance (sample 0, 13 and 30) and with
// the history both young and old.
TEST_F(PostKernels, TheTemporalFiltersRunsOfQuadsGiveWhatItGivesAQuadAtATime) {
    constexpr uint32_t W = 93, H = 45, N = W * H;
    std::mt19937 random(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<float4> history(N), moments(N), counter(N);
    std::vector<Float2> velocity(N);
    std::vector<Half4> colour(N), prevNormDepth(N), normDepth(N), albedo(N), prevAlbedo(N);
    std::vector<uint32_t> prevIds(N), ids(N);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t i = y * W + x;
            history[i] = {uniform(0, 2), uniform(0, 2), uniform(0, 2), uniform(0, 0.3f)};
            moments[i] = {uniform(0, 1), uniform(0, 1), 0, 0};
            counter[i] = {random() % 3 == 0 ? 2.0f : 30.0f, 0, 0, 0};
            velocity[i] = {random() % 5 == 0 ? uniform(-3, 3) : 0.0f,
                           random() % 7 == 0 ? uniform(-2, 2) : 0.0f};
            colour[i] =
                half4(random() % 31 == 0 ? uniform(10, 100) : uniform(0, 2), uniform(0, 2), uniform(0, 2), 1);
            const uint32_t surface = (x / 9 + y / 6) % 3, kind = random() % 11 == 0      ? 1
                                                                 : (x + 2 * y) % 19 == 0 ? 2
                                                                                         : 0;
            ids[i] = (kind << 24) | (random() % 17 == 0 ? 5 : surface);
            prevIds[i] = random() % 13 == 0 ? ids[i] ^ 1u : ids[i];
            const float nz = surface == 1 ? 0.6f : 0.95f;
            const float depth =
                surface == 2 ? 40.0f + 0.1f * float(x) : 5.0f + uniform(0, 0.05f) + 0.02f * float(y);
            normDepth[i] = half4(uniform(-0.3f, 0.3f), std::sqrt(1 - nz * nz), nz, depth);
            prevNormDepth[i] =
                half4(uniform(-0.3f, 0.3f), std::sqrt(1 - nz * nz), nz, depth + uniform(-0.02f, 0.02f));
            // A few channels without albedo, now or in the history's frame.
            albedo[i] = half4(random() % 9 == 0 ? 0.0f : uniform(0, 1), uniform(0, 1), uniform(0, 1), 1);
            prevAlbedo[i] = albedo[i];
            if (random() % 11 == 0) prevAlbedo[i].v[2] = 0;
        }
    // A depth that is no number: its neighbours' variance leaves it out as a tap of no weight.
    normDepth[40 * W + 50] = half4(0.0f, 0.0f, 1.0f, NAN);
    TrackedResource *albedos = buffer(W, H, albedo), *prevAlbedos = buffer(W, H, prevAlbedo),
                    *prevId = buffer(W, H, prevIds), *id = buffer(W, H, ids);
    std::vector<TrackedResource*> inputs = {texture(W, H, 4, history),
                                            texture(W, H, 2, moments),
                                            texture(W, H, 1, counter),
                                            buffer(W, H, velocity),
                                            buffer(W, H, colour),
                                            buffer(W, H, prevNormDepth),
                                            buffer(W, H, normDepth),
                                            prevId,
                                            id,
                                            albedos,
                                            nullptr,
                                            nullptr};
    for (uint32_t checker = 0; checker < 2; ++checker)
        for (uint32_t sample : {0u, 1u, 13u, 30u}) {
            inputs[10] = filterIds(W, H, prevId, prevAlbedos, prevAlbedos, checker, sample + 1);
            inputs[11] = filterIds(W, H, id, albedos, albedos, checker, sample);
            const TemporalFilterConstants constants{1, checker, sample};
            expectSameBits(draw(kernels::kTemporalFilterPS, inputs, constants, {0}, W, H, 4, 4),
                           draw(kernels::kTemporalFilterQuadsPS, inputs, constants, {0}, W, H, 4, 4), W,
                           "checker " + std::to_string(checker) + ", sample " + std::to_string(sample));
        }
}

// A sun seen in a mirror gives samples past the half floats' range, and over a dark albedo the
// filter's colour lies further beyond: its history and variance must stay finite, or the wavelet
// passes' zero weights times infinity turn a block of the viewport into NaN (shown black).
TEST_F(PostKernels, AColourPastTheHalfFloatsRangeLeavesTheFilterFinite) {
    constexpr uint32_t W = 16, H = 16, N = W * H;
    constexpr uint32_t kBright = 8 * W + 8;
    std::vector<Half4> colour(N, half4(0.5f, 0.5f, 0.5f, 1));
    colour[kBright] = half4(60000.0f, 60000.0f, 60000.0f, 1);
    std::vector<Half4> albedo(N, half4(0.8f, 0.8f, 0.8f, 1));
    albedo[kBright] = half4(0.01f, 0.01f, 0.01f, 1);
    const std::vector<TrackedResource*> inputs =
        stillTemporalInputs(W, H, colour, albedo, {0.5f, 0.5f, 0.5f, 0.1f}, {0.5f, 0.3f, 0, 0}, 30);
    TrackedResource *normDepth = inputs[5], *albedos = inputs[9], *ids = inputs[10];
    TrackedResource* black = buffer(W, H, std::vector<float4>(N, {0, 0, 0, 0}));
    auto allFinite = [](const std::vector<float4>& image) {
        for (const float4& p : image)
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(p[k])) return false;
        return true;
    };
    for (const softgpu::KernelBlob* kernel : {&kernels::kTemporalFilterPS, &kernels::kTemporalFilterQuadsPS})
        for (uint32_t sample : {0u, 30u}) {
            SCOPED_TRACE(sample);
            const std::vector<float4> filtered =
                draw(*kernel, inputs, TemporalFilterConstants{1, 0, sample}, {0}, W, H, 4, 2);
            ASSERT_TRUE(allFinite(filtered));
            EXPECT_GT(filtered[kBright].x, 60000.0f);
            // Every step of the wavelet filter over it, each from the last.
            std::vector<float4> step = filtered;
            for (uint32_t iteration = 0; iteration < 5; ++iteration) {
                step = draw(kernels::kWaveletFilterPS,
                            {texture(W, H, 4, step), normDepth, ids, flat(W, H, 1, {30, 0, 0, 0}), albedos,
                             albedos, black},
                            WaveletFilterConstants{1, iteration, 5, 0.5f, 0, 0}, {0}, W, H);
                ASSERT_TRUE(allFinite(step)) << "wavelet step " << iteration;
            }
            // The neighbours keep their own colour, not black.
            EXPECT_GT(step[kBright - 3].y, 0.1f);
        }
}

// ---- Wavelet filter

TEST_F(PostKernels, TheWaveletFilterLeavesOutItsCentreUntilEightFramesAndSmoothsFlatRegions) {
    constexpr uint32_t W = 8, H = 8, N = W * H;
    std::vector<float4> colour(N);
    for (uint32_t i = 0; i < N; ++i) colour[i] = {i == 27 ? 4.0f : 1.0f, 1, 1, 0.01f};
    TrackedResource* colorVar = texture(W, H, 4, colour);
    TrackedResource* normDepth = buffer(W, H, std::vector<Half4>(N, half4(0, 0, 1, 5)));
    TrackedResource* white = buffer(W, H, std::vector<Half4>(N, half4(1, 1, 1, 1)));
    TrackedResource* id = filterIds(W, H, buffer(W, H, std::vector<uint32_t>(N, 7)), white, white);
    TrackedResource* black = buffer(W, H, std::vector<float4>(N, {0, 0, 0, 0}));
    auto run = [&](float count, uint32_t enabled, uint32_t iteration) {
        return draw(kernels::kWaveletFilterPS,
                    {colorVar, normDepth, id, flat(W, H, 1, {count, 0, 0, 0}), white, white, black},
                    WaveletFilterConstants{enabled, iteration, 5, 0.5f, 0, 0}, {0}, W, H);
    };
    // Disabled: the colour remodulated (albedo 1, nothing added), alpha 1.
    std::vector<float4> out = run(20, 0, 0);
    EXPECT_NEAR4(out[27], (float4{4, 1, 1, 1}), 1e-2f);
    // Young history: the spike's own tap is left out, so its neighbours (all 1) replace it.
    out = run(3, 1, 0);
    EXPECT_NEAR(out[27].x, 1.0f, 0.05f);
    // Older history: its own tap takes part and the spike stays above its neighbours.
    out = run(20, 1, 0);
    EXPECT_GT(out[27].x, 1.05f);
    // A flat region stays flat (the plane fit through equal values is that value).
    EXPECT_NEAR(out[0].x, 1.0f, 0.05f);
    EXPECT_NEAR(out[63].y, 1.0f, 1e-2f);
}

// The sky and light geometry store no albedo: the temporal pass leaves their colour as it is,
// so the last pass must not multiply it by that zero (the viewport showed them black).
TEST_F(PostKernels, TheLastWaveletPassGivesBackColourWhereTheAlbedoIsZero) {
    constexpr uint32_t W = 8, H = 8, N = W * H;
    TrackedResource* colorVar = texture(W, H, 4, std::vector<float4>(N, {0.3f, 0.6f, 0.9f, 0.01f}));
    TrackedResource* normDepth = buffer(W, H, std::vector<Half4>(N, half4(0, 0, 1, 5)));
    // No albedo in red; half in green and blue.
    TrackedResource* albedo = buffer(W, H, std::vector<Half4>(N, half4(0, 0.5f, 0.5f, 1)));
    TrackedResource* id = filterIds(W, H, buffer(W, H, std::vector<uint32_t>(N, 7)), albedo, albedo);
    TrackedResource* black = buffer(W, H, std::vector<float4>(N, {0, 0, 0, 0}));
    for (uint32_t enabled : {0u, 1u}) {
        SCOPED_TRACE(enabled);
        const std::vector<float4> out =
            draw(kernels::kWaveletFilterPS,
                 {colorVar, normDepth, id, flat(W, H, 1, {20, 0, 0, 0}), albedo, albedo, black},
                 WaveletFilterConstants{enabled, 4, 5, 0.5f, 0, 0}, {0}, W, H);
        EXPECT_NEAR(out[27].x, 0.3f, 1e-2f);
        EXPECT_NEAR(out[27].y, 0.3f, 1e-2f);
        EXPECT_NEAR(out[27].z, 0.45f, 1e-2f);
    }
}

// The filter takes whole quads side by side in runs, a row of pixels at a time; it must give
// what it gives a quad at a time, bit for bit: on noise with edges of depth, normal, surface,
// layer and divided channels, young and old histories, spikes and an infinite texel, at every
// step, in both layers of a checker image and on the last pass (where the albedo comes back).
TEST_F(PostKernels, TheWaveletFiltersRunsOfQuadsGiveWhatItGivesAQuadAtATime) {
    std::mt19937 random(7);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (const auto& size : kRunTestSizes) {
        const uint32_t W = size[0], H = size[1], N = W * H;
        std::vector<float4> colour(N), count(N);
        std::vector<Half4> normDepth(N), albedo(N), reflected(N);
        std::vector<float4> additional(N);
        std::vector<uint32_t> ids(N);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const uint32_t i = y * W + x;
                const bool spike = random() % 29 == 0;
                colour[i] = {spike ? uniform(20, 300) : uniform(0, 2), uniform(0, 2), uniform(0, 2),
                             uniform(0, 0.5f)};
                if (i == N / 3) colour[i].x = INFINITY;
                count[i] = {random() % 3 == 0 ? 3.0f : 20.0f, 0, 0, 0};
                // Surfaces in bands, a few pixels of another surface or layer among them.
                const uint32_t surface = (x / 11 + y / 7) % 3, kind = random() % 13 == 0      ? 1
                                                                      : (x * 3 + y) % 17 == 0 ? 2
                                                                                              : 0;
                ids[i] = (kind << 24) | (random() % 23 == 0 ? 9 : surface);
                const float nz = surface == 1 ? 0.6f : 0.95f;
                normDepth[i] = half4(
                    uniform(-0.3f, 0.3f), std::sqrt(1 - nz * nz), nz,
                    surface == 2 ? 40.0f + 0.1f * float(x) : 5.0f + uniform(0, 0.05f) + 0.02f * float(y));
                // A few channels without albedo, which the filter keeps apart from divided ones.
                albedo[i] = half4(random() % 9 == 0 ? 0.0f : uniform(0, 1), uniform(0, 1),
                                  random() % 11 == 0 ? 0.0f : uniform(0, 1), 1);
                reflected[i] =
                    half4(uniform(0, 1), random() % 13 == 0 ? 0.0f : uniform(0, 1), uniform(0, 1), 1);
                additional[i] = {uniform(0, 0.1f), uniform(0, 0.1f), uniform(0, 0.1f), 0};
            }
        TrackedResource *surfaceIds = buffer(W, H, ids), *albedos = buffer(W, H, albedo),
                        *reflectedAlbedos = buffer(W, H, reflected);
        std::vector<TrackedResource*> inputs = {
            texture(W, H, 4, colour), buffer(W, H, normDepth), nullptr, texture(W, H, 1, count), albedos,
            reflectedAlbedos,         buffer(W, H, additional)};
        for (uint32_t checker = 0; checker < 2; ++checker)
            for (uint32_t iteration = 0; iteration < 7; ++iteration) {
                const WaveletFilterConstants constants{1, iteration, 5, 0.7f, checker, iteration};
                inputs[2] = filterIds(W, H, surfaceIds, albedos, reflectedAlbedos, checker, iteration);
                expectSameBits(draw(kernels::kWaveletFilterPS, inputs, constants, {0}, W, H, 4, 4),
                               draw(kernels::kWaveletFilterQuadsPS, inputs, constants, {0}, W, H, 4, 4), W,
                               std::to_string(W) + " x " + std::to_string(H) + ", checker " +
                                   std::to_string(checker) + ", pass " + std::to_string(iteration));
            }
    }
}

// A glowing disc before a plain sky (GlowingDisc): filtered with the disc's own pixels and
// multiplied back by the sky's small share, the silhouette showed a ring of dark dots.
TEST_F(PostKernels, TheWaveletFilterLeavesNoDarkDotsOnAGlowingSilhouette) {
    using nebx::testing::GlowingDisc;
    const GlowingDisc disc;
    constexpr uint32_t W = GlowingDisc::kWidth, H = GlowingDisc::kHeight, N = W * H;
    TrackedResource* nd = buffer(W, H, disc.normDepth);
    TrackedResource* id = buffer(W, H, disc.ids);
    TrackedResource* alb = buffer(W, H, disc.albedo);
    TrackedResource* counter = flat(W, H, 1, {30, 0, 0, 0});  // a converged history
    TrackedResource* black = buffer(W, H, std::vector<float4>(N, {0, 0, 0, 0}));
    TrackedResource* ids = filterIds(W, H, id, alb, alb);
    const std::vector<float4> temporal = draw(kernels::kTemporalFilterPS,
                                              {flat(W, H, 4, {1, 1, 1, 0}), flat(W, H, 2, {1, 0, 0, 0}),
                                               counter, buffer(W, H, std::vector<Float2>(N, {0, 0})),
                                               buffer(W, H, disc.colour), nd, nd, id, id, alb, ids, ids},
                                              TemporalFilterConstants{1, 0, 30}, {0}, W, H);
    for (const softgpu::KernelBlob* kernel : {&kernels::kWaveletFilterPS, &kernels::kWaveletFilterQuadsPS}) {
        SCOPED_TRACE(kernel == &kernels::kWaveletFilterPS ? "runs of quads" : "a quad at a time");
        std::vector<float4> out = temporal;
        for (uint32_t iteration = 0; iteration < 5; ++iteration)
            out = draw(*kernel, {texture(W, H, 4, out), nd, ids, counter, alb, alb, black},
                       WaveletFilterConstants{1, iteration, 5, 0.5f, 0, 0}, {0}, W, H);
        EXPECT_EQ(nebx::testing::darkDots(out), 0);
    }
}
