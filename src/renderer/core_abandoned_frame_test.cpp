// A frame given up on the devices, as Abort and Quit give up the sample in flight: it is not
// counted, it shows nothing of itself, and the render after it is that of one never stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/renderer/presented_core_fixture_test.h"

using namespace nebx;

namespace {

class AbandonedFrame : public nebx::testing::PresentedCoreTest {
protected:
    // The largest difference of a colour channel between two images.
    static int mostDifferent(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int most = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
        return most;
    }
};

TEST_F(AbandonedFrame, IsNeitherCountedNorShownAndTheRenderAfterItIsAsUninterrupted) {
    ASSERT_NO_FATAL_FAILURE(loadSmallCube());
    constexpr int kSamples = 4;
    std::vector<uint8_t> shown, uninterrupted;
    core->resetAccumulation(true, true);
    for (int i = 0; i < kSamples; ++i) ASSERT_NO_FATAL_FAILURE(present(shown, uninterrupted));

    core->resetAccumulation(true, true);
    std::vector<uint8_t> shownBefore, resultBefore;
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(present(shownBefore, resultBefore));
    // The device's queue held up until the next frame is given up, as behind a frame that
    // still traces.
    Device* device = core->devices()[0];
    softgpu::Ref<softgpu::Fence> gate;
    ASSERT_EQ(device->device->createFence(0, softgpu::FenceFlags::None, gate), softgpu::kOk);
    ASSERT_EQ(device->directWrapper->queue->wait(gate.get(), 1), softgpu::kOk);
    ASSERT_EQ(core->renderFrame(0, backBuffer, nullptr), kFrameRendered);
    EXPECT_TRUE(core->abandonFrameInFlight());
    gate->signal(1);
    core->waitForDevices();
    EXPECT_EQ(core->sampleCount(), 0) << "the sample given up counts";
    EXPECT_EQ(differing(pixels(backBuffer), shownBefore), 0u) << "the frame given up was shown";
    PostProcess* pp = internals(core).postProcess();
    ASSERT_TRUE(pp && pp->texFinalResult);
    EXPECT_EQ(differing(pixels(pp->texFinalResult.resource), resultBefore), 0u);
    EXPECT_FALSE(core->abandonFrameInFlight()) << "nothing runs now";

    std::vector<uint8_t> after;
    for (int i = 0; i < kSamples; ++i) ASSERT_NO_FATAL_FAILURE(present(shown, after));
    EXPECT_LE(mostDifferent(after, uninterrupted), 2);
    EXPECT_EQ(core->sampleCount(), kSamples);
}

}  // namespace
