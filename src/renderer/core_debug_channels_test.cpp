// The debug view's "Dump all channels": every debug channel of the last frame written as a
// PNG of its own, with the post-processing settings as they were afterwards.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/outputs/raw_output_elements.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/png_pixels_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"

using namespace nebx;

namespace {

// A PNG's pixels as RGB bytes; empty when it cannot be read.
std::vector<uint8_t> readPng(const std::string& path, uint32_t& w, uint32_t& h) {
    return nebx::testing::readPngPixels(path.c_str(), PNG_FORMAT_RGB, w, h);
}

// The mean of channel c over the columns [x0, x1) of an RGB image.
double stripMean(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t x0, uint32_t x1, int c) {
    double sum = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += rgb[(size_t(y) * w + x) * 3 + c];
    return sum / (double(h) * (x1 - x0));
}

class DebugChannelDump : public nebx::testing::KernelCoreTest {
protected:
    void SetUp() override {
        KernelCoreTest::SetUp();
        folder = kxos::uniqueScratchFolder("kx_debug_channels_");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        KernelCoreTest::TearDown();
    }
    std::string folder;
};

TEST_F(DebugChannelDump, EveryNamedChannelIsWrittenAsAnImageOfItsOwnAndTheSettingsComeBack) {
    ASSERT_NO_FATAL_FAILURE(loadRenderSample());
    RenderSettings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(core->setRenderSettings(settings));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    PostProcessParams& params = nebx::testing::CoreInternals(*core).postProcessParams();
    // The view as a user may have left it: bloom on, and A / B comparing with the image.
    params.bloomOn = 1;
    params.debugTextureId = 3;
    params.debugTextureIdB = 0;
    params.debugTextureCmpLine = 0.5f;
    const PostProcessParams before = params;

    EXPECT_EQ(core->dumpDebugChannels({}, folder.c_str()), kDebugChannelCount - 1);
    std::vector<std::vector<uint8_t>> images;
    for (int32_t channel = 1; channel < kDebugChannelCount; ++channel) {
        char name[96];
        std::snprintf(name, sizeof name, "DebugChannel.%02d.%s.png", channel,
                      debugChannelName(channel).c_str());
        uint32_t w = 0, h = 0;
        images.push_back(readPng(folder + "/" + name, w, h));
        EXPECT_FALSE(images.back().empty()) << name;
        EXPECT_EQ(w, 64u) << name;
        EXPECT_EQ(h, 48u) << name;
    }
    ASSERT_FALSE(images[6 - 1].empty());
    // Each file shows its own channel: the normals and the albedo of the sample differ.
    EXPECT_NE(images[6 - 1], images[21 - 1]);
    // The channel fills the image: the sample is symmetric about its middle, so the outer
    // quarters of its normals match (the image itself in one half would not).
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(stripMean(images[6 - 1], 64, 48, 0, 16, c), stripMean(images[6 - 1], 64, 48, 48, 64, c),
                    8.0)
            << "colour " << c;
    EXPECT_EQ(std::memcmp(&params, &before, sizeof params), 0);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);

    // A folder that cannot be written: nothing is written, and the core goes on.
    EXPECT_EQ(core->dumpDebugChannels({}, (folder + "/missing/folder").c_str()), 0);
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
}

}  // namespace
