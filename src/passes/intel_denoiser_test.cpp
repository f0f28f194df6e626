/*
 * Drives the denoiser through init, resize, setInputs and denoise, mostly in CPU mode, and judges
 * it from outside. The tests read pixels from the buffers' host memory, the options from the
 * record of the last filter run, memory from the adapter's usage counter and reports from log
 * counts. Failures are provoked by a tight memory budget or a forced map result, and the tests
 * then check that the output kept its content. GPU mode is followed only as far as an init that
 * fails.
 */
#include "src/passes/intel_denoiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/nvidia/driver_config.h"
#include "platform/oidn/oidn.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {
// Width and height differ so that a swap would show. One image takes 16 * 8 * 8 = 1024 bytes.
constexpr uint32_t kIntelW = 16, kIntelH = 8;
}

// Gives each test a fresh denoiser already switched to CPU mode but not initialised, so that a
// test can choose the arguments of init itself.
class IntelDenoiser : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        intel = std::make_unique<DenoiserIntel>();
        intel->setCpuMode(true);
    }
    void TearDown() override {
        // The forced map result and the driver configuration are not part of the fixture's
        // objects, so both are put back here, even after a test that stopped early.
        softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk);
        // Goes before the helper and the device, since the denoiser holds plain pointers to them
        // and its release still uses the device.
        intel.reset();
        direct->execute();
        direct->waitIdle();
        helper.reset();
        kxnv::resetDriverConfig();
        DeviceTest::TearDown();
    }
    // A w x h buffer of four halves per pixel: noisy grey around `level`, alpha 0.5.
    TrackedResource buffer(float level, float noise, bool facing = false) {
        TrackedResource r =
            helper->createUavBuffer(kIntelW, kIntelH, 8, false, ResourceStates::UnorderedAccess, "buffer");
        EXPECT_TRUE(r);
        // The fixed seed gives the same noise in every run and for every buffer.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> jitter(-noise, noise);
        auto* p = reinterpret_cast<uint16_t*>(r.resource->hostData());
        for (uint32_t i = 0; i < kIntelW * kIntelH; ++i) {
            // With `facing` the pixel is (0, 0, 1), a normal along the third axis, and level and
            // noise have no effect. Otherwise each channel draws its own jitter.
            for (int k = 0; k < 3; ++k)
                p[i * 4 + k] = softgpu::floatToHalfBits(facing ? (k == 2 ? 1.0f : 0.0f) : level + jitter(random));
            p[i * 4 + 3] = softgpu::floatToHalfBits(0.5f);
        }
        return r;
    }
    // Waits for the GPU first, so that pending copies are in the memory read. Channel 3 of pixel 5
    // is half 5 * 4 + 3 = 23.
    float at(const TrackedResource& r, uint32_t i, int k) {
        direct->waitIdle();
        return softgpu::halfBitsToFloat(reinterpret_cast<const uint16_t*>(r.resource->hostData())[i * 4 + k]);
    }
    // Spread of the green channel around its mean.
    float spread(const TrackedResource& r) {
        float lo = 1e9f, hi = -1e9f;
        for (uint32_t i = 0; i < kIntelW * kIntelH; ++i) {
            lo = std::min(lo, at(r, i, 1));
            hi = std::max(hi, at(r, i, 1));
        }
        return hi - lo;
    }
    // Read-back and upload buffers are counted in this segment group, so its growth shows what
    // resize made.
    uint64_t hostHeapBytes() { return adapter->usage(softgpu::MemorySegmentGroup::NonLocal); }

    std::unique_ptr<RenderPassHelper> helper;
    std::unique_ptr<DenoiserIntel> intel;
};

// Follows the usage counter through a resize without quality, one with quality and an empty one:
// unchanged, four buffers more, back to the start.
TEST_F(IntelDenoiser, CpuModeNeedsNoCudaAndSizesItsBuffersOnlyForFinalRenders) {
    ASSERT_TRUE(intel->init(direct, helper.get(), true));
    EXPECT_TRUE(intel->isReady());
    EXPECT_EQ(intel->estimateMemory(false, kIntelW, kIntelH, false), 0u);
    int32_t rw = 0, rh = 0;
    intel->getRenderSize(1921, 1081, rw, rh);
    EXPECT_EQ(rw, 1921) << "never upscales";
    EXPECT_FALSE(intel->resize(true, true, kIntelW, kIntelH, 0, 0)) << "an upscale request";

    const uint64_t before = hostHeapBytes();
    ASSERT_TRUE(intel->resize(false, false, kIntelW, kIntelH, 0, 0));
    EXPECT_EQ(hostHeapBytes(), before) << "the viewport gets no CPU buffers";
    ASSERT_TRUE(intel->resize(true, false, kIntelW, kIntelH, 0, 0));
    // Three read-back buffers and one upload buffer of w x h x 8 bytes (each rounded to the
    // 64 KiB placement of a committed resource).
    EXPECT_EQ(hostHeapBytes() - before, 4u * 65536u);
    ASSERT_TRUE(intel->resize(true, false, 0, 0, 0, 0)) << "0 x 0 only releases";
    EXPECT_EQ(hostHeapBytes(), before);
}

// Runs the whole CPU path three times and compares the recorded options, then checks pixels and
// resource states after the last run.
TEST_F(IntelDenoiser, ACpuDenoiseCopiesFiltersAndUploadsIntoTheOutputWithTheFiltersSettings) {
    ASSERT_TRUE(intel->init(direct, helper.get(), false));
    TrackedResource colour = buffer(0.6f, 0.3f), albedo = buffer(0.8f, 0), normal = buffer(0, 0, true);
    TrackedResource output = buffer(0, 0);
    struct Case {
        bool quality;
        int32_t samples;
        bool cleanAux;
        int level;
    };
    // 19 and 20 samples lie on either side of the cleanAux threshold; the third case changes only
    // the quality level.
    for (const Case& c : {Case{true, 19, false, 6}, Case{true, 20, true, 6}, Case{false, 20, true, 5}}) {
        // Always sized with quality, because the CPU buffers are made only then; setModel
        // afterwards changes the level and keeps the buffers.
        ASSERT_TRUE(intel->resize(true, false, kIntelW, kIntelH, 0, 0));
        intel->setModel(c.quality, false);
        // The run counter is compared with its value before the call, as earlier runs may already
        // have raised it.
        const int runs = kxoidn::lastFilterRunForTesting().runs;
        intel->setInputs(colour, albedo, normal, TrackedResource{});
        intel->denoise(TrackedResource{}, output, c.samples, 0);
        EXPECT_TRUE(intel->lastDenoiseSucceeded());
        const kxoidn::FilterRunRecord run = kxoidn::lastFilterRunForTesting();
        EXPECT_EQ(run.runs, runs + 1);
        EXPECT_TRUE(run.hdr);
        EXPECT_EQ(run.cleanAux, c.cleanAux) << c.samples << " samples";
        EXPECT_EQ(run.quality, c.level);
        EXPECT_EQ(run.width, kIntelW);
        EXPECT_EQ(run.height, kIntelH);
    }
    // Jitter of up to 0.3 either way spreads the colour over at most about 0.6, so the output has
    // to stay below about 0.2.
    EXPECT_LT(spread(output), spread(colour) / 3) << "smoothed";
    EXPECT_NEAR(at(output, 5, 1), 0.6f, 0.1f);
    EXPECT_NEAR(at(output, 5, 3), 0.5f, 1e-3f) << "alpha is the colour's";
    EXPECT_EQ(output.state, ResourceStates::Common);
    EXPECT_EQ(colour.state, ResourceStates::UnorderedAccess) << "the caller's record is left as it was";
    EXPECT_EQ(log.count("OIDN ERROR"), 0);
}

TEST_F(IntelDenoiser, GpuModeIsNotReadyWithoutCudaOrWithoutTheFiltersCudaDevice) {
    // Not switched to CPU mode, unlike the fixture's own denoiser.
    DenoiserIntel gpu;
    EXPECT_FALSE(gpu.init(direct, helper.get(), false));
    EXPECT_FALSE(gpu.isReady());
    EXPECT_EQ(log.count("Failed to load CUDA dll. OIDN AI denoiser will not be available."), 1);
    EXPECT_FALSE(gpu.resize(true, false, kIntelW, kIntelH, 0, 0));

    kxnv::DriverConfig config;
    // Now init gets past loading CUDA and fails one step later, when the filter library is asked
    // for its device.
    config.cudaPresent = true;
    kxnv::setDriverConfig(config);
    DenoiserIntel onCuda;
    EXPECT_FALSE(onCuda.init(direct, helper.get(), false)) << "the filter has no CUDA device here";
    EXPECT_FALSE(onCuda.isReady());
    EXPECT_GE(onCuda.cudaDevice(), 0) << "the CUDA device of the adapter was found";
    // Comes from init itself, as there is no device yet to carry the error callback.
    EXPECT_EQ(log.count("OIDN ERROR"), 1);
}

// A CPU buffer that cannot be made leaves the denoiser unsized, and a denoise then skips.
TEST_F(IntelDenoiser, AFailedBufferCreationMakesResizeFailAndTheDenoiseSkip) {
    ASSERT_TRUE(intel->init(direct, helper.get(), false));
    TrackedResource colour = buffer(0.6f, 0.3f), albedo = buffer(0.8f, 0), normal = buffer(0, 0, true);
    TrackedResource output = buffer(0.25f, 0);
    // Leaves room for two of the four 64 KiB buffers, so the third creation fails with two already
    // made.
    adapter->setBudget(softgpu::MemorySegmentGroup::NonLocal, hostHeapBytes() + 2 * 65536);
    EXPECT_FALSE(intel->resize(true, false, kIntelW, kIntelH, 0, 0));
    EXPECT_GE(log.count("nebx::DenoiserIntel::resize"), 1);
    EXPECT_EQ(hostHeapBytes() + 2 * 65536, adapter->budget(softgpu::MemorySegmentGroup::NonLocal))
        << "the buffers made are released";
    // The inputs are valid, so the skip is due to the missing buffers alone. The second frame
    // shows that the message is not repeated.
    for (int frame = 0; frame < 2; ++frame) {
        intel->setInputs(colour, albedo, normal, TrackedResource{});
        intel->denoise(TrackedResource{}, output, 32, 0);
        EXPECT_FALSE(intel->lastDenoiseSucceeded());
    }
    EXPECT_EQ(log.count("The denoiser skipped a frame"), 1) << "logged once";
    EXPECT_FLOAT_EQ(at(output, 3, 1), 0.25f) << "the output keeps its content";
}

// After a failed map the buffers that were mapped are unmapped, the failure is reported once,
// the filter does not run and the output keeps its content; the next frame recovers.
TEST_F(IntelDenoiser, AFailedMapUnmapsWhatWasMappedAndSkipsTheDenoise) {
    ASSERT_TRUE(intel->init(direct, helper.get(), false));
    TrackedResource colour = buffer(0.6f, 0.3f), albedo = buffer(0.8f, 0), normal = buffer(0, 0, true);
    TrackedResource output = buffer(0.25f, 0);
    ASSERT_TRUE(intel->resize(true, false, kIntelW, kIntelH, 0, 0));
    // Bound once for all three denoises: neither a failed nor a successful one clears the active
    // set.
    intel->setInputs(colour, albedo, normal, TrackedResource{});
    const int runs = kxoidn::lastFilterRunForTesting().runs;
    for (int frame = 0; frame < 2; ++frame) {
        // Lets the first read-back map succeed and fails after it, so there is one mapped buffer
        // to undo.
        softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kErrorFail, 1);
        intel->denoise(TrackedResource{}, output, 32, 0);
        softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk);
        EXPECT_FALSE(intel->lastDenoiseSucceeded());
    }
    EXPECT_EQ(kxoidn::lastFilterRunForTesting().runs, runs) << "the filter never saw the pointers";
    // Two frames failed, but the error flag stays set until a release and holds back the second
    // report.
    EXPECT_EQ(log.count("nebx::DenoiserIntel::denoiseOnCpu"), 1);
    EXPECT_FLOAT_EQ(at(output, 3, 1), 0.25f);
    // No resize in between: recovery needs nothing but a map that works.
    intel->denoise(TrackedResource{}, output, 32, 0);
    EXPECT_TRUE(intel->lastDenoiseSucceeded()) << "the first buffer was unmapped, so it maps again";
    EXPECT_NEAR(at(output, 3, 1), 0.6f, 0.1f);
}

TEST_F(IntelDenoiser, TheTwoInputSetsFollowTheFrameParities) {
    ASSERT_TRUE(intel->init(direct, helper.get(), false));
    ASSERT_TRUE(intel->resize(true, false, kIntelW, kIntelH, 0, 0));
    TrackedResource colour[2] = {buffer(0.2f, 0), buffer(0.7f, 0)};
    TrackedResource albedo = buffer(0.8f, 0), normal = buffer(0, 0, true);
    TrackedResource output = buffer(0, 0);
    // Colours alternate between 0.2 and 0.7. Reading the other frame's set would miss by 0.5, far
    // outside the tolerance of 0.02.
    for (int frame = 0; frame < 4; ++frame) {
        intel->setInputs(colour[frame & 1], albedo, normal, TrackedResource{});
        intel->denoise(TrackedResource{}, output, 32, 0);
        EXPECT_NEAR(at(output, 9, 0), frame & 1 ? 0.7f : 0.2f, 0.02f) << frame;
    }
    // A missing input leaves no set active: the frame is skipped, once logged.
    intel->setInputs(buffer(0.4f, 0), TrackedResource{}, normal, TrackedResource{});
    // Returns on the inactive set before the CPU path is entered, so the message counted below is
    // not the one of skipOnCpu.
    intel->denoise(TrackedResource{}, output, 32, 0);
    EXPECT_FALSE(intel->lastDenoiseSucceeded());
    EXPECT_EQ(log.count("inputs could not be bound"), 1);
}
