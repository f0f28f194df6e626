// The first frame after a scene load: what it presents and what a grab of it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/softgpu/kernel_math.h"
#include "src/outputs/output_kinds.h"
#include "src/renderer/presented_core_fixture_test.h"

using namespace nebx;

namespace {

// Mean red, green and blue of RGBA pixels, 0 to 255.
struct Mean {
    double rgb[3] = {0, 0, 0};
};
Mean meanOf(const std::vector<uint8_t>& pixels) {
    Mean m;
    const size_t n = pixels.size() / 4;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) m.rgb[c] += pixels[i * 4 + size_t(c)];
    for (double& v : m.rgb) v = n ? v / double(n) : 0.0;
    return m;
}

class FirstFrameAfterALoad : public nebx::testing::PresentedCoreTest,
                             public ::testing::WithParamInterface<const char*> {
protected:
    FirstFrameAfterALoad() : PresentedCoreTest(96, 64) {}
};

// The sample's view is mostly its pale sky and lit ground or cube: the very first frame
// already shows it, in the back buffer and in a grab, as the next frames do.
TEST_P(FirstFrameAfterALoad, PresentsAndGrabsTheScenesImage) {
    ASSERT_NO_FATAL_FAILURE(loadWithBackBuffer((std::string("../../samples/") + GetParam()).c_str()));
    std::vector<uint8_t> shown, result;
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    EXPECT_TRUE(core->lastFramePostProcessed());
    std::vector<uint8_t> grabbed(shown.size());
    ASSERT_TRUE(core->grabFrame(grabbed.data(), false, ImageSaveOptions{}));
    const Mean first = meanOf(shown), grab = meanOf(grabbed);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(first.rgb[c], 100.0) << "presented, channel " << c;
        EXPECT_NEAR(grab.rgb[c], first.rgb[c], 1.0) << "grabbed, channel " << c;
    }
    // The next frame adds a sample to the same image.
    ASSERT_NO_FATAL_FAILURE(present(shown, result));
    const Mean second = meanOf(shown);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(second.rgb[c], first.rgb[c], 8.0) << "channel " << c;
}

// The showcase's sun, seen in the gold and the glossy blue sphere, gives single samples past
// the half floats' range; at this size the viewport's filter turned one of them into a black
// block over the blue sphere that grew frame by frame. A lone dark pixel of the first samples
// is noise; a 2 x 2 square of black is the block.
class ShowcaseInTheViewport : public nebx::testing::PresentedCoreTest {
protected:
    ShowcaseInTheViewport() : PresentedCoreTest(929, 523) {}
};

TEST_F(ShowcaseInTheViewport, ShowsNoBlackBlockWhereTheSunIsMirrored) {
    ASSERT_NO_FATAL_FAILURE(loadWithBackBuffer("../../samples/showcase.tsscene"));
    // The viewport's own filter, as the program falls back to it without the AI denoiser.
    ASSERT_TRUE(core->setDenoiserMode(kDenoiserBuiltIn, nullptr));
    std::vector<uint8_t> shown, result;
    const size_t w = size_t(coreWidth), h = size_t(coreHeight);
    auto black = [&](size_t x, size_t y) {
        const uint8_t* p = &shown[(y * w + x) * 4];
        return p[0] < 8 && p[1] < 8 && p[2] < 8;
    };
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        size_t squares = 0;
        for (size_t y = 0; y + 1 < h; ++y)
            for (size_t x = 0; x + 1 < w; ++x)
                squares += black(x, y) && black(x + 1, y) && black(x, y + 1) && black(x + 1, y + 1);
        EXPECT_EQ(squares, 0u) << "frame " << frame;
    }
}

// The normal guide is a running mean over the frames' first hits. The frames write the two
// parities of "Normal & Depth" in turn; a mean that took its past from the buffer it writes
// took the mean of two frames ago (nothing on the second frame), so the normals of a flat face
// came out 0.5, 1, 0.625 long instead of 1.
class AccumulatedGuides : public nebx::testing::PresentedCoreTest {
protected:
    AccumulatedGuides() : PresentedCoreTest(96, 64) {}
};

TEST_F(AccumulatedGuides, TheMeanNormalOfEveryFrameStaysUnitLong) {
    ASSERT_NO_FATAL_FAILURE(loadWithBackBuffer("../../samples/render_sample.tsscene"));
    std::vector<uint8_t> shown, result;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_NO_FATAL_FAILURE(present(shown, result));
        // The parity the frame just rendered wrote, which the next one reads as the previous.
        const auto& buffer =
            internals(core).outputResources().element(0, internals(core).frameParity(), kNormalDepthOutput);
        ASSERT_TRUE(buffer);
        const std::vector<uint8_t> bytes = readBack(buffer);
        const size_t pixels = size_t(coreWidth) * size_t(coreHeight);
        ASSERT_GE(bytes.size(), pixels * 8);
        size_t hits = 0, unit = 0;
        for (size_t i = 0; i < pixels; ++i) {
            uint16_t h[4];
            std::memcpy(h, &bytes[i * 8], 8);
            if (!(softgpu::halfBitsToFloat(h[3]) > 0)) continue;  // the sky: no depth
            const float x = softgpu::halfBitsToFloat(h[0]), y = softgpu::halfBitsToFloat(h[1]),
                        z = softgpu::halfBitsToFloat(h[2]);
            ++hits;
            // Pixels on an edge of the cube mix two faces' normals and are shorter.
            unit += std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0f) < 0.02f;
        }
        ASSERT_GT(hits, pixels / 4) << "frame " << frame;
        EXPECT_GT(double(unit), 0.9 * double(hits)) << "frame " << frame << ": " << unit << " of " << hits;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, FirstFrameAfterALoad,
                         ::testing::Values("render_sample.tsscene", "cube.tsscene"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
