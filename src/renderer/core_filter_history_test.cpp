// The viewport filter's history through the core's frames: after a camera move it carries the
// image over, but after a change of light the frame that restarts shows the new light alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/outputs/output_kinds.h"
#include "src/passes/post_pass.h"
#include "src/passes/post_process.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

using namespace nebx;

namespace {

constexpr int kHistoryWidth = 64, kHistoryHeight = 48;

// On one device and on two, whose frames show the set the frame before them traced.
class FilterHistoryTest : public nebx::testing::KernelCoreTest, public ::testing::WithParamInterface<int> {
protected:
    FilterHistoryTest() : nebx::testing::KernelCoreTest(kHistoryWidth, kHistoryHeight) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(GetParam());
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/lights_sample.tsscene", -1, options, nullptr));
        ASSERT_NO_FATAL_FAILURE(useDenoiser(kDenoiserBuiltIn, kHistoryWidth, kHistoryHeight));
    }
    // The mean red, green and blue of an image.
    static double meanOf(const std::vector<float>& rgb) {
        double sum = 0;
        for (float v : rgb) sum += v;
        return sum / (kHistoryWidth * kHistoryHeight);
    }
    double shownMean() { return meanOf(shownImage()); }
    double tracedMean() { return meanOf(tracedImage()); }
    // Every lamp of the light sample and its sun switched off (as a scene state of the night does).
    void switchTheLightsOff() {
        int switched = 0;
        for (LightEx* light : core->scene()->lightObjects()) {
            if (light->removed || !light->prop(kLightEnabled)) continue;
            light->prop(kLightEnabled)->setValue(Variant(false));
            ++switched;
        }
        ASSERT_EQ(switched, 5);
    }
};

// Every lamp of the light sample and its sun switched off between two frames (as a scene state
// of the night does): the first frame that shows what was traced after it is as dark as that,
// not a blend that fades the old light out over the next seconds.
TEST_P(FilterHistoryTest, TheFrameAfterTheLightsGoOffShowsNoneOfTheirLight) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(12));
    const double before = shownMean();
    ASSERT_NO_FATAL_FAILURE(switchTheLightsOff());
    // Several devices show the dark samples one frame later.
    double traced = before;
    for (int frame = 0; frame < 3 && traced >= 0.5 * before; ++frame) {
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        traced = tracedMean();
    }
    const double shown = shownMean();
    // The lamps and the sun made most of the picture's light.
    ASSERT_LT(traced, 0.5 * before);
    EXPECT_NEAR(shown, traced, 0.15 * traced + 0.01) << "before " << before;
}

// The temporal anti-aliasing blends only a restart's frame with its history: that must be the
// first frame that shows the samples traced since the restart (with several devices the frame
// after it), not the old image, which would leave the first new one unblended.
TEST_P(FilterHistoryTest, TheRestartFallsOnTheFirstFrameThatShowsItsSamples) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(12));
    ASSERT_TRUE(internals(core).postProcess());
    const double before = shownMean();
    ASSERT_NO_FATAL_FAILURE(switchTheLightsOff());
    int restarts = 0, restartFrame = -1, darkFrame = -1;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        if (internals(core).postProcess()->restart) {
            ++restarts;
            if (restartFrame < 0) restartFrame = frame;
        }
        if (darkFrame < 0 && shownMean() < 0.5 * before) darkFrame = frame;
    }
    EXPECT_EQ(darkFrame, GetParam() - 1);
    EXPECT_EQ(restartFrame, darkFrame);
    EXPECT_EQ(restarts, 1);
}

// While the camera moves every frame restarts, and every frame shows an image of one sample
// (with several devices from the second frame of the move on): each is a restart's, which the
// anti-aliasing blends with its history along the motion.
TEST_P(FilterHistoryTest, EveryFrameOfACameraMoveShowsARestart) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(4));
    ASSERT_TRUE(internals(core).postProcess());
    for (int frame = 0; frame < 4; ++frame) {
        core->dollyCamera(1.02f, nullptr);
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        EXPECT_EQ(internals(core).postProcess()->restart, frame >= GetParam() - 1) << frame;
    }
}

// Outputs made anew (a resize) hold no image yet: the first frame after them shows its first
// sample, a restart, at its own brightness. Several devices show that sample a frame late and must
// not have taken the empty set before it for the history that restart blends with.
TEST_P(FilterHistoryTest, TheFirstFrameAfterNewOutputsShowsItsSampleAtItsBrightness) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(12));
    ASSERT_TRUE(core->setRenderSize(kHistoryWidth, kHistoryHeight));
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    EXPECT_TRUE(internals(core).postProcess()->restart);
    const double first = shownMean();
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    EXPECT_FALSE(internals(core).postProcess()->restart);
    const double second = shownMean();
    EXPECT_NEAR(first, second, 0.1 * second);
}

// A camera move restarts the image but keeps the filters' history, which the move's velocity
// carries over, on the frames after it: also after a load, whose first frame several devices
// leave unfiltered.
TEST_P(FilterHistoryTest, AMoveOfTheCameraKeepsTheHistory) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(4));
    ASSERT_TRUE(internals(core).postProcess());
    core->dollyCamera(1.02f, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        EXPECT_EQ(core->sampleCount(), frame + 1);
        EXPECT_FALSE(internals(core).postProcess()->rgbDenoiser.historyStale) << frame;
    }
}

// So does a move of an object (a drag, a playing animation): its motion vectors carry the
// history, which a drop would leave the dragged frames to filter on one sample each.
TEST_P(FilterHistoryTest, AMoveOfAnObjectKeepsTheHistory) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(4));
    ASSERT_TRUE(internals(core).postProcess());
    TLASWrapper& tlas = *core->scene()->tlas();
    int32_t instance = -1;
    for (int32_t id = 0; id < 64 && instance < 0; ++id)
        if (tlas.findInstance(id)) instance = id;
    ASSERT_GE(instance, 0);
    for (int frame = 0; frame < 3; ++frame) {
        TLASInstance* record = tlas.findInstance(instance);
        Transform moved = record->transform;
        moved.offs.x += 0.01f;
        tlas.markInstanceDirty(instance, tlas.setInstanceTransform(record, instance, moved));
        ASSERT_NO_FATAL_FAILURE(renderFrames(1));
        EXPECT_EQ(core->sampleCount(), 1) << frame;
        EXPECT_FALSE(internals(core).postProcess()->rgbDenoiser.historyStale) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FilterHistoryTest, ::testing::Values(1, 2));

}  // namespace
