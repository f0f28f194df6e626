// An offline render's AI denoise through the core's frames: the Intel denoiser runs for the
// frames whose image is taken, not for the samples between them that nobody sees, unless the
// exposure reads their denoised image.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/oidn/oidn.h"
#include "src/outputs/output_kinds.h"
#include "src/passes/post_process.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"

using namespace nebx;

namespace {

class OfflineDenoiseTest : public nebx::testing::KernelCoreTest {
protected:
    // postProcessing: the core the program makes, whose chain also denoises temporally.
    void load(bool autoExposure, bool postProcessing = false) {
        if (postProcessing) {
            openAdapters({adapter("GPU 0")});
            buildHub();
            ASSERT_NO_THROW(core = hub->createCore(coreWidth, coreHeight, true));
            ASSERT_TRUE(core && core->scene());
            SceneLoadOptions options;
            ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
        } else {
            ASSERT_NO_FATAL_FAILURE(loadRenderSample());
        }
        ASSERT_TRUE(core->setDenoiserMode(kDenoiserIntel, nullptr));
        RenderSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.offline = true;
        settings.denoiserMode = kDenoiserIntel;
        ASSERT_TRUE(core->setRenderSettings(settings));
        // As an offline job sets them: the denoised image in full, exposure as asked.
        core->postProcessOptions()->denoiser_duration->setValue(Variant(1.0f));
        core->postProcessOptions()->auto_exposure->setValue(Variant(autoExposure));
        // The first frame after a load configures the chain; the frames counted come after it.
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    }
    // Filter runs of the Intel denoiser over frames whose image is taken or not, in order.
    int denoisesOver(const std::vector<bool>& wanted) {
        const int before = kxoidn::lastFilterRunForTesting().runs;
        for (size_t i = 0; i < wanted.size(); ++i) {
            core->setFrameImageWanted(wanted[i]);
            EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        }
        core->waitForDevices();
        return kxoidn::lastFilterRunForTesting().runs - before;
    }
};

// Only the temporal denoiser reads the previous frame's denoised image; a still keeps one
// image for both parities and still denoises every frame whose image is taken.
TEST_F(OfflineDenoiseTest, AStillKeepsOneDenoisedImageForBothParities) {
    ASSERT_NO_FATAL_FAILURE(load(false, true));
    PostProcess* post = internals(core).postProcess();
    ASSERT_TRUE(post);
    ASSERT_TRUE(post->temporalDenoising);  // the chain would keep two without the still's rule
    ASSERT_TRUE(post->denoiserOutput[0]);
    EXPECT_EQ(post->denoiserOutput[0].resource, post->denoiserOutput[1].resource);
    EXPECT_EQ(denoisesOver({true, true}), 2);
    EXPECT_TRUE(core->lastFrameIntelDenoised());
}

struct DenoiseCase {
    bool autoExposure;
    std::vector<bool> wanted;
    int runs;
};

void PrintTo(const DenoiseCase& c, std::ostream* os) {
    *os << "auto exposure " << c.autoExposure << ", " << c.wanted.size() << " frames";
}

class OfflineDenoiseCases : public OfflineDenoiseTest, public ::testing::WithParamInterface<DenoiseCase> {};

TEST_P(OfflineDenoiseCases, OnlyFramesWhoseImageIsTakenAreDenoisedUnlessTheExposureReadsThem) {
    const DenoiseCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load(c.autoExposure));
    EXPECT_EQ(denoisesOver(c.wanted), c.runs);
}

// A job that denoises only its final image asks this after its last sample: a frame the
// chain's Intel denoiser denoised needs no second pass.
TEST_F(OfflineDenoiseTest, TheCoreSaysWhetherItsLastFrameWentThroughTheIntelDenoiser) {
    ASSERT_NO_FATAL_FAILURE(load(false));
    EXPECT_EQ(denoisesOver({true}), 1);
    EXPECT_TRUE(core->lastFrameIntelDenoised());
    EXPECT_EQ(denoisesOver({false}), 0);
    EXPECT_FALSE(core->lastFrameIntelDenoised());
    core->postProcessOptions()->skip_denoising->setValue(Variant(true));
    EXPECT_EQ(denoisesOver({true}), 0);
    EXPECT_FALSE(core->lastFrameIntelDenoised());
}

INSTANTIATE_TEST_SUITE_P(Frames, OfflineDenoiseCases,
                         ::testing::Values(
                             // an offline frame: only its last sample
                             DenoiseCase{false, {false, false, false, false, false, true}, 1},
                             // shown once on the way
                             DenoiseCase{false, {false, false, true, false, false, true}, 2},
                             DenoiseCase{false, {true, true, true}, 3},
                             // the exposure's history reads every one
                             DenoiseCase{true, {false, false, false, true}, 4}));

}  // namespace
