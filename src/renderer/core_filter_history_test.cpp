// The viewport filter's history through the core's frames: after a camera move it carries the
// image over, but after a change of light the frame that restarts shows the new light alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/outputs/output_kinds.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

constexpr int kHistoryWidth = 64, kHistoryHeight = 48;

class FilterHistoryTest : public nebx::testing::KernelCoreTest {
protected:
    FilterHistoryTest() : nebx::testing::KernelCoreTest(kHistoryWidth, kHistoryHeight) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(1);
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
};

// Every lamp of the light sample and its sun switched off between two frames (as a scene state
// of the night does): the first frame after it is as dark as what it traced, not a blend that
// fades the old light out over the next seconds.
TEST_F(FilterHistoryTest, TheFrameAfterTheLightsGoOffShowsNoneOfTheirLight) {
    ASSERT_NO_FATAL_FAILURE(renderFrames(12));
    const double before = shownMean();
    int switched = 0;
    for (LightEx* light : core->scene()->lightObjects()) {
        if (light->removed || !light->prop(kLightEnabled)) continue;
        light->prop(kLightEnabled)->setValue(Variant(false));
        ++switched;
    }
    ASSERT_EQ(switched, 5);
    ASSERT_NO_FATAL_FAILURE(renderFrames(1));
    const double traced = tracedMean(), shown = shownMean();
    // The lamps and the sun made most of the picture's light.
    ASSERT_LT(traced, 0.5 * before);
    EXPECT_NEAR(shown, traced, 0.15 * traced + 0.01) << "before " << before;
}

}  // namespace
