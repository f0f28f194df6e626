// The checker layer through the core's frames: a glass pane in front of the red cube puts the
// pixels it covers into the second layer, guided by what lies behind the glass, and the
// viewport's filter chain composites them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Data/compute_kernels.h"
#include "platform/softgpu/kernel_math.h"
#include "src/materials/material_manager.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

constexpr int kW = 64, kH = 48;
// Output kinds of the layer and the main id.
constexpr int kSvgfIdOutput = 1, kAlbedoOutput = 3, kCheckerIdOutput = 8, kCheckerRgbOutput = 10;

class CheckerLayerTest : public nebx::testing::KernelCoreTest {
protected:
    void load(int32_t denoiserMode, const char* scene = "../../samples/glass_pane.tsscene") {
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        loadInto(denoiserMode, scene);
    }
    // The scene into the current core, at the test's size.
    void loadInto(int32_t denoiserMode, const char* scene) {
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(scene, -1, options, nullptr));
        ASSERT_NO_FATAL_FAILURE(useDenoiser(denoiserMode, kW, kH));
    }
    // The words or halves of an output of the set the last frame wrote.
    std::vector<uint8_t> output(int kind) {
        const int32_t written = 1 - internals(core).frameParity();
        const auto& buffer = internals(core).outputResources().element(0, written, kind);
        EXPECT_TRUE(buffer) << kind;
        return buffer ? readBack(buffer) : std::vector<uint8_t>{};
    }
    static uint32_t word(const std::vector<uint8_t>& b, int i) {
        uint32_t v = 0;
        if (b.size() >= size_t(i + 1) * 4) std::memcpy(&v, &b[size_t(i) * 4], 4);
        return v;
    }
    static float half(const std::vector<uint8_t>& b, int i, int channel) {
        uint16_t h = 0;
        if (b.size() >= size_t(i + 1) * 8) std::memcpy(&h, &b[size_t(i) * 8 + size_t(channel) * 2], 2);
        return softgpu::halfBitsToFloat(h);
    }
    // The layer's entry of pixel (x, y) this frame.
    int entry(int x, int y) const {
        const uint32_t f = uint32_t(core->scene()->frameCounter());
        const bool right = ((uint32_t(x + y) + f) & 1u) == 0;
        return y * kW + x / 2 + (right ? kW / 2 : 0);
    }
};

// Through the pane (left of the middle, rows 15 to 38 and columns 10 to 28 at 64 x 48) the
// cube shows from column 20 on and the sky above the horizon left of it; the cube beside the
// pane shows directly.
TEST_F(CheckerLayerTest, APaneInFrontOfTheCubeFillsTheLayerWithWhatLiesBehindIt) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    ASSERT_NO_FATAL_FAILURE(renderFrames(3));
    const std::vector<uint8_t> ids = output(kSvgfIdOutput), layer = output(kCheckerIdOutput);
    ASSERT_EQ(ids.size(), size_t(kW * kH * 4));
    ASSERT_EQ(layer.size(), size_t(kW * kH * 4));

    const uint32_t cube = word(ids, 30 * kW + 40);  // the cube seen directly
    ASSERT_NE(cube, 0u);
    EXPECT_EQ(cube >> 24, 0u);
    const uint32_t pane = word(ids, 30 * kW + 22);
    EXPECT_EQ(pane >> 24, 2u);
    EXPECT_NE(pane & 0xFFFFFFu, cube);
    // Its entry holds the cube, and the sky for a pixel that sees the sky through the glass.
    EXPECT_EQ(word(layer, entry(22, 30)), (2u << 24) | cube);
    EXPECT_EQ(word(ids, 18 * kW + 12) >> 24, 2u);
    EXPECT_EQ(word(layer, entry(12, 18)), 2u << 24);
    // The pixels around the pane keep the main layer; their entries are theirs, of kind 0.
    EXPECT_EQ(word(layer, entry(40, 30)), cube);
    EXPECT_EQ(word(layer, entry(5, 5)), 0u);

    // Every pixel has one entry a frame: the pane's kinds show in its entries and nowhere else.
    int paneKinds = 0, layerKinds = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t k = word(ids, y * kW + x) >> 24;
            paneKinds += k == 2;
            EXPECT_EQ(word(layer, entry(x, y)) >> 24, k) << x << "," << y;
            layerKinds += word(layer, y * kW + x) >> 24 == 2;
        }
    EXPECT_GT(paneKinds, 300);
    EXPECT_EQ(layerKinds, paneKinds);

    // The entry's colour is the pixel's mean over its albedo: red through the glass.
    const std::vector<uint8_t> rgb = output(kCheckerRgbOutput), albedo = output(kAlbedoOutput),
                               beauty = output(kBeautyOutput);
    const int e = entry(22, 30), p = 30 * kW + 22;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(half(rgb, e, c) * half(albedo, p, c), half(beauty, p, c),
                    0.02f + 0.02f * half(beauty, p, c))
            << c;
    EXPECT_GT(half(rgb, e, 0), 2.0f * half(rgb, e, 1));
}

// The next frame flips the phase: the pixel's entry moves to the other half, and the pair's
// other pixel takes its place.
TEST_F(CheckerLayerTest, EachFrameMovesAPixelToTheOtherHalf) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    ASSERT_NO_FATAL_FAILURE(renderFrames(2));
    const uint32_t cube = word(output(kSvgfIdOutput), 30 * kW + 40);
    int before = -1;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        const std::vector<uint8_t> layer = output(kCheckerIdOutput);
        const int mine = entry(22, 30), other = entry(23, 30);
        EXPECT_EQ(word(layer, mine), (2u << 24) | cube) << frame;
        EXPECT_EQ(word(layer, other), (2u << 24) | cube) << frame;
        EXPECT_EQ(mine % (kW / 2), other % (kW / 2));
        EXPECT_NE(mine, other);
        if (before >= 0) {
            EXPECT_EQ(mine, before);  // where the pair's other pixel was
        }
        before = other;
    }
}

// Adaptive sampling: a converged pixel traces nothing more, yet its entry still moves to the
// other half each frame, so that every frame's readers, which place the entries by the
// frame's phase, find each pixel's own entry while other blocks still refine.
TEST_F(CheckerLayerTest, AConvergedPixelsEntryFollowsThePhaseWhileOtherBlocksRefine) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    // A loose threshold: the ground and the cube's faces stop too, their pairs' two entries
    // apart, past the wait of the sky's pairs of equal entries.
    core->rendererOptions()->noise_threshold->setValue(Variant(0.1f));
    ASSERT_NO_FATAL_FAILURE(renderFrames(int(kernels::kAdaptiveFlatMinSamples) + 4));
    ASSERT_FALSE(core->imageConverged()) << "the cube behind the glass still refines";
    const int pixels = kW * kH;
    std::vector<uint8_t> ids[2], rgb[2], marks[2];
    for (int frame = 0; frame < 2; ++frame) {
        if (frame == 1) {
            ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        }
        const std::vector<uint8_t> layerIds = output(kCheckerIdOutput), layerRgb = output(kCheckerRgbOutput);
        ASSERT_EQ(layerIds.size(), size_t(pixels * 4));
        ASSERT_EQ(layerRgb.size(), size_t(pixels * 8));
        marks[frame] = readBack(core->scene()->deviceData()[0].gpu.activePixels);
        ASSERT_EQ(marks[frame].size(), size_t(pixels * 4));
        // Each pixel's entry of this frame, in pixel order.
        ids[frame].resize(size_t(pixels) * 4);
        rgb[frame].resize(size_t(pixels) * 8);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int p = y * kW + x, e = entry(x, y);
                std::memcpy(&ids[frame][size_t(p) * 4], &layerIds[size_t(e) * 4], 4);
                std::memcpy(&rgb[frame][size_t(p) * 8], &layerRgb[size_t(e) * 8], 8);
            }
    }
    int converged = 0, told = 0, refining = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 1 < kW; x += 2) {
            const int p = y * kW + x;
            if (word(marks[0], p) == 0) {
                refining += 2;
                continue;
            }
            converged += 2;
            // A pair whose two entries differ tells a swap apart.
            told += word(ids[0], p) != word(ids[0], p + 1) ||
                    std::memcmp(&rgb[0][size_t(p) * 8], &rgb[0][size_t(p + 1) * 8], 8) != 0;
            for (const int q : {p, p + 1}) {
                EXPECT_EQ(word(ids[1], q), word(ids[0], q)) << "entry of " << q % kW << ", " << y;
                EXPECT_EQ(std::memcmp(&rgb[1][size_t(q) * 8], &rgb[0][size_t(q) * 8], 8), 0)
                    << "colour of " << q % kW << ", " << y;
            }
        }
    EXPECT_GT(converged, pixels / 10);
    // The cube behind the glass: some 9 columns by 24 rows, a sixteenth of the image.
    EXPECT_GT(refining, pixels / 20);
    EXPECT_GT(told, 10) << "pairs of differing entries among the converged ones";
}

// Without the viewport's filter the layer is not made, and the layer draws no random
// numbers: the pixels' paths, and so the beauty, are the same with it and without it.
TEST_F(CheckerLayerTest, TheLayerLeavesTheBeautyAsItIs) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    ASSERT_NO_FATAL_FAILURE(renderFrames(3));
    const std::vector<uint8_t> with = output(kBeautyOutput);
    // The same samples again, from a new accumulation, without the layer.
    ASSERT_TRUE(core->setDenoiserMode(kDenoiserIntel, nullptr));
    ASSERT_NO_FATAL_FAILURE(renderFrames(3));
    EXPECT_FALSE(
        internals(core).outputResources().element(0, 1 - internals(core).frameParity(), kCheckerIdOutput));
    const std::vector<uint8_t> without = output(kBeautyOutput);
    ASSERT_EQ(with.size(), size_t(kW * kH * 8));
    EXPECT_TRUE(with == without);
}

// The composited image: through the pane the filtered layer gives back the pixels' colours,
// and the pane's edges are not darkened by the neighbours' entries.
TEST_F(CheckerLayerTest, TheChainCompositesThePaneFromTheLayer) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    ASSERT_NO_FATAL_FAILURE(renderFrames(24));
    const std::vector<uint8_t> ids = output(kSvgfIdOutput), beauty = output(kBeautyOutput);
    std::vector<uint16_t> image(size_t(kW) * kH * 4);
    ASSERT_TRUE(core->copyBeauty(image.data(), true, false, true));
    auto shown = [&](int x, int y, int c) {
        return softgpu::halfBitsToFloat(image[size_t(y * kW + x) * 4 + c]);
    };
    double sumShown[3] = {0, 0, 0}, sumMean[3] = {0, 0, 0};
    int n = 0;
    float darkest = 1e9f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (word(ids, y * kW + x) >> 24 != 2) continue;
            ++n;
            float l = 0;
            for (int c = 0; c < 3; ++c) {
                sumShown[c] += shown(x, y, c);
                sumMean[c] += half(beauty, y * kW + x, c);
                l += shown(x, y, c);
            }
            darkest = std::min(darkest, l);
        }
    ASSERT_GT(n, 300);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sumShown[c] / n, sumMean[c] / n, 0.08 * sumMean[c] / n + 0.01) << c;
    // Red through the glass where the cube is behind it.
    EXPECT_GT(shown(22, 30, 0), 2.0f * shown(22, 30, 1));
    // Nothing behind the pane is black, its rim included.
    EXPECT_GT(darkest, 0.1f);
    // The layer's filter smooths the cube seen through the glass: the red spreads less
    // than in the raw mean.
    auto spread = [&](auto value) {
        double s1 = 0, s2 = 0;
        int count = 0;
        for (int y = 16; y <= 32; ++y)
            for (int x = 22; x <= 27; ++x) {
                const double v = value(x, y);
                s1 += v;
                s2 += v * v;
                ++count;
            }
        return std::sqrt(std::max(0.0, s2 / count - (s1 / count) * (s1 / count)));
    };
    const double filtered = spread([&](int x, int y) { return shown(x, y, 0); });
    const double raw = spread([&](int x, int y) { return half(beauty, y * kW + x, 0); });
    EXPECT_LT(filtered, 0.5 * raw);
}

// Only a refracting material puts pixels into the layer: without one its filter, which would
// filter no pixel of its own, is left out, and the image is the same as with it.
TEST_F(CheckerLayerTest, TheGlassPaneIsARefractingMaterial) {
    ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn));
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    ASSERT_TRUE(core->materialManager());
    EXPECT_TRUE(core->materialManager()->refractiveBRDFs);
}

TEST_F(CheckerLayerTest, WithoutARefractingMaterialTheLayersFilterIsLeftOutAndTheImageIsTheSame) {
    // The render sample from a fresh core: with the layer's filter forced on, then as it is.
    std::vector<uint16_t> images[2];
    for (int run = 0; run < 2; ++run) {
        const char* const sample = "../../samples/render_sample.tsscene";
        if (run == 0) {
            ASSERT_NO_FATAL_FAILURE(load(kDenoiserBuiltIn, sample));
        } else {
            delete core;
            core = nullptr;
            ASSERT_NO_THROW(core = hub->createCore(coreWidth, coreHeight, false));
            ASSERT_NO_FATAL_FAILURE(loadInto(kDenoiserBuiltIn, sample));
        }
        ASSERT_TRUE(core->materialManager());
        MaterialManager& materials = *core->materialManager();
        for (int i = 0; i < 6; ++i) {
            if (run == 0) materials.refractiveBRDFs = true;
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << run << ", " << i;
        }
        if (run == 1) {
            EXPECT_FALSE(materials.refractiveBRDFs);
        }
        images[run].resize(size_t(kW) * kH * 4);
        ASSERT_TRUE(core->copyBeauty(images[run].data(), true, false, true));
    }
    EXPECT_EQ(images[0], images[1]);
}

}  // namespace
