// The chain's own AI denoisers: which one a mode runs with the driver stand-in's configuration,
// and the Intel denoise of final images.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_config.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/denoiser.h"
#include "src/passes/denoiser_probe.h"
#include "src/passes/post_process.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using softgpu::Ref;

namespace {
// The width is even, so scene() can put its edge exactly between columns 15 and 16.
constexpr int32_t kW = 32, kH = 16;
}

class ChainDenoisers : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        kxnv::resetCudaForTesting();
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
    }
    // Teardown goes from user to used: the queue drains before the chain goes, and the chain goes
    // before the helper, because it was only lent a raw pointer to it. The device fixture comes
    // after both.
    void TearDown() override {
        if (direct) direct->waitIdle();
        chain.reset();
        helper.reset();
        unsetenv("NEBX_NVIDIA_CONFIG");
        kxnv::resetDriverConfig();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        DeviceTest::TearDown();
        kxnv::resetCudaForTesting();
    }
    // The stand-in driver as the configuration file describes it.
    void driver(const char* json) {
        // Process id and test name keep test processes that run at the same time from sharing a
        // directory.
        dir = std::filesystem::temp_directory_path() / ("kx_chain_denoisers_" + std::to_string(getpid()) + "_" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "nvidia.json").string();
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(json, f);
        std::fclose(f);
        // The variable is set before the reset, so that the next read of the configuration finds
        // this file.
        setenv("NEBX_NVIDIA_CONFIG", file.c_str(), 1);
        kxnv::resetDriverConfig();
    }
    void makeChain() {
        chain = std::make_unique<PostProcess>(true);
        int32_t w = kW, h = kH, slots = 0;
        ASSERT_TRUE(chain->init(direct, helper.get(), w, h, slots));
    }
    // Returns the mode the chain settled on, which can differ from the one requested: 0 comes back
    // as 1 in the viewport when OptiX is not ready.
    int32_t configuredMode(int32_t mode, bool offline) {
        PostProcessConfig config;
        config.width = kW;
        config.height = kH;
        config.mode = mode;
        config.offline = offline ? 1 : 0;
        int32_t slots = 0, rw = 0, rh = 0;
        EXPECT_TRUE(chain->configure(config, slots, rw, rh));
        return chain->mode;
    }
    // A buffer of w x h pixels of four halves, as the path tracer writes them.
    Ref<softgpu::Resource> buffer(const std::vector<float>& rgb) {
        // Four 16-bit halves make 8 bytes a pixel, so 32 x 16 pixels take 4096 bytes.
        Ref<softgpu::Resource> b =
            createBuffer(*device, uint64_t(kW) * kH * 8, softgpu::ResourceFlags::AllowUnorderedAccess,
                         softgpu::ResourceStates::UnorderedAccess, heap(softgpu::HeapType::Default));
        auto* p = reinterpret_cast<uint16_t*>(b->hostData());
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
            for (int k = 0; k < 3; ++k) p[i * 4 + k] = softgpu::floatToHalfBits(rgb[i * 3 + k]);
            p[i * 4 + 3] = softgpu::floatToHalfBits(1.0f);
        }
        return b;
    }
    // Waits for submitted work before it reads host memory. Pixel (16, 8), channel 1 is half
    // number (8 * 32 + 16) * 4 + 1 = 1089.
    float at(const Ref<softgpu::Resource>& b, int32_t x, int32_t y, int k) {
        direct->waitIdle();
        return softgpu::halfBitsToFloat(reinterpret_cast<const uint16_t*>(b->hostData())[(y * kW + x) * 4 + k]);
    }
    // A red left half and a white right half: noisy colour, clean albedo, one normal.
    void scene() {
        // The fixed seed repeats the same noise from run to run, so the error limits below do not
        // flicker.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(0.5f, 1.5f);
        std::vector<float> c(size_t(kW) * kH * 3), a(c.size()), n(c.size());
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const size_t i = size_t(y * kW + x) * 3;
                // Red is 0.8 on both sides; only green and blue change at the edge. That is why
                // the edge checks read channel 1.
                const float albedo[3] = {0.8f, x < kW / 2 ? 0.1f : 0.8f, x < kW / 2 ? 0.1f : 0.8f};
                for (int k = 0; k < 3; ++k) {
                    a[i + k] = albedo[k];
                    // The factor averages 1, so the albedo is also the value a good denoise should
                    // approach. Green on the white side ranges from 0.4 to 1.2.
                    c[i + k] = albedo[k] * noise(random);
                    n[i + k] = k == 2 ? 1.0f : 0.0f;
                }
            }
        outputs[PostProcess::kBeauty] = buffer(c);
        outputs[PostProcess::kAlbedo] = buffer(a);
        outputs[PostProcess::kNormalDepth] = buffer(n);
    }
    // One final frame with the denoise asked for; the beauty the chain read comes back.
    Ref<softgpu::Resource> finalFrame() {
        chain->setInputs(outputs, nullptr);
        chain->denoiseFinalImage = true;
        chain->process(16, true, 0.0f);
        chain->writeClosingTimestamp();
        // The reference is taken while the frame is still open, before endFrame and releaseInputs.
        // It names either the denoised buffer or, when the denoise did not run, the beauty itself,
        // and the tests tell the two apart by pointer.
        const Ref<softgpu::Resource> read = chain->rgbDenoiser.colour.resource;
        chain->endFrame(16);
        chain->releaseInputs();
        direct->waitIdle();
        return read;
    }

    std::filesystem::path dir;
    std::unique_ptr<RenderPassHelper> helper;
    std::unique_ptr<PostProcess> chain;
    Ref<softgpu::Resource> outputs[PostProcess::kInputCount];
};

// Modes 0 and 2 stand while OptiX is ready. Without it the offline flag decides: offline 0 becomes
// 3 and 2 becomes 4, while 0 in the viewport becomes 1. Mode 4 stands offline, and mode 3 in the
// viewport drops to 1.
TEST_F(ChainDenoisers, ModesRunWithWhatTheDriverHasReady) {
    struct Case {
        const char* driver;
        bool optixReady;
        int32_t mode;
        bool offline;
        int32_t expected;
    } cases[] = {
        {"{\"cuda\": true}", true, 0, false, 0},
        {"{\"cuda\": true}", true, 2, false, 2},
        {"{\"cuda\": true}", true, 0, true, 0},
        {"{\"cuda\": true, \"optix\": false}", false, 0, false, 1},
        {"{\"cuda\": true, \"optix\": false}", false, 2, true, 4},
        {"{\"cuda\": false}", false, 0, false, 1},  // Intel falls back to the CPU: not in the viewport
        {"{\"cuda\": false}", false, 0, true, 3},
        {"{\"cuda\": false}", false, 4, true, 4},
        {"{\"cuda\": false}", false, 3, false, 1},
    };
    for (const Case& c : cases) {
        driver(c.driver);
        // CUDA state from the previous case is dropped after the new configuration is in place and
        // before the chain is built, since the readiness checks follow straight after init.
        kxnv::resetCudaForTesting();
        makeChain();
        ASSERT_NE(chain->optix, nullptr);
        ASSERT_NE(chain->temporalOptix, nullptr);
        ASSERT_NE(chain->intel, nullptr);
        EXPECT_EQ(chain->optix->isReady(), c.optixReady) << c.driver;
        EXPECT_EQ(chain->temporalOptix->isReady(), c.optixReady) << c.driver;
        EXPECT_TRUE(chain->intel->isReady()) << c.driver;
        EXPECT_EQ(configuredMode(c.mode, c.offline), c.expected)
            << c.driver << " mode " << c.mode << " offline " << c.offline;
        direct->waitIdle();
        chain.reset();
    }
}

TEST_F(ChainDenoisers, AFinalImageIsDenoisedIntoItsOwnBufferAndKeepsTheEdge) {
    makeChain();
    configuredMode(1, true);
    scene();
    const Ref<softgpu::Resource> out = finalFrame();
    ASSERT_TRUE(out);
    EXPECT_FALSE(chain->finalDenoiseFailed);
    EXPECT_NE(out.get(), outputs[PostProcess::kBeauty].get()) << "the beauty keeps accumulating";
    // Noise of +-50 % around the albedo is smoothed to within a few percent, on both sides of
    // the edge, and the colours do not bleed across it.
    double error = 0, noisy = 0;
    // A border of two pixels is left out, which leaves 28 x 12 = 336 pixels. Dividing by the
    // expected value gives the dark and the bright side equal weight.
    for (int32_t y = 2; y < kH - 2; ++y)
        for (int32_t x = 2; x < kW - 2; ++x) {
            const float expected = x < kW / 2 ? 0.1f : 0.8f;
            error += std::abs(at(out, x, y, 1) - expected) / expected;
            noisy += std::abs(at(outputs[PostProcess::kBeauty], x, y, 1) - expected) / expected;
        }
    // Both sums cover the same pixels, so they compare as averages. Uniform noise of 50 % deviates
    // by about 25 % on average, so the result has to stay below roughly 6 %.
    EXPECT_LT(error, noisy / 4);
    // Columns 15 and 16 touch the edge. Mixing in just over 4 % of the bright side would lift 0.1
    // past 0.13.
    EXPECT_NEAR(at(out, kW / 2 - 1, kH / 2, 1), 0.1f, 0.03f);
    EXPECT_NEAR(at(out, kW / 2, kH / 2, 1), 0.8f, 0.15f);
    EXPECT_NEAR(at(out, 3, 3, 3), 1.0f, 1e-3f) << "alpha";
    EXPECT_EQ(finalFrame().get(), out.get()) << "the next frame reuses the buffers";
}

TEST_F(ChainDenoisers, AFinalDenoiseThatCannotRunShowsTheImageAsRenderedAndIsLoggedOnce) {
    makeChain();
    configuredMode(1, true);
    scene();
    // Without the albedo the denoise cannot run. Both frames then hand back the beauty, and the
    // second failure adds no further log line.
    outputs[PostProcess::kAlbedo].reset();
    nebx::testing::LogCapture capture;
    EXPECT_EQ(finalFrame().get(), outputs[PostProcess::kBeauty].get());
    EXPECT_TRUE(chain->finalDenoiseFailed);
    EXPECT_EQ(finalFrame().get(), outputs[PostProcess::kBeauty].get());
    EXPECT_EQ(capture.count("The denoiser could not run"), 1);
    // A failed map: nothing is filtered, and the next frame recovers.
    scene();
    // scene() has just restored the albedo and made new buffers, so the failing readback map is
    // the one obstacle left. Once mapping works again, a single good frame clears the failure
    // flag.
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kErrorFail, 1);
    EXPECT_EQ(finalFrame().get(), outputs[PostProcess::kBeauty].get());
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk);
    EXPECT_TRUE(chain->finalDenoiseFailed);
    EXPECT_NE(finalFrame().get(), outputs[PostProcess::kBeauty].get());
    EXPECT_FALSE(chain->finalDenoiseFailed);
}

TEST(DenoiserProbe, TheIntelDenoiserRunsOnTheCpuAndNvidiasNeedsItsDriver) {
    EXPECT_TRUE(intelDenoiserReady());
    EXPECT_FALSE(nvidiaDenoiserReady()) << "no CUDA driver by default";
}
