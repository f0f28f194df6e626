/*
 * Runs CpuFrameDenoiser on a small synthetic image whose noise-free colours are known, then
 * through its failure paths, and checks the two denoiser probes. The fixture writes the input
 * buffers through their host pointers and reads pixels back after the direct queue is idle. The
 * filtered image is judged against the albedo the noise was applied to.
 */
#include "src/passes/cpu_denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/denoiser_probe.h"

using namespace nebx;
using softgpu::Ref;

namespace {
constexpr int32_t kW = 32, kH = 16;
}

// scene() must run before a test uses colour, albedo or normal, which start as null references.
class CpuDenoiser : public nebx::testing::DeviceTest {
protected:
    // A buffer of w x h pixels of four halves, as the path tracer writes them.
    Ref<softgpu::Resource> buffer(const std::vector<float>& rgb) {
        Ref<softgpu::Resource> b =
            createBuffer(*device, uint64_t(kW) * kH * 8, softgpu::ResourceFlags::AllowUnorderedAccess,
                         softgpu::ResourceStates::UnorderedAccess, heap(softgpu::HeapType::Default));
        // Host memory is written directly, so no upload has to be recorded or waited for.
        auto* p = reinterpret_cast<uint16_t*>(b->hostData());
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
            for (int k = 0; k < 3; ++k) p[i * 4 + k] = softgpu::floatToHalfBits(rgb[i * 3 + k]);
            p[i * 4 + 3] = softgpu::floatToHalfBits(1.0f);
        }
        return b;
    }
    float at(const Ref<softgpu::Resource>& b, int32_t x, int32_t y, int k) {
        // Work still queued could change the buffer, so it finishes first. Pixel (3, 3), channel 3
        // is half number (3 * 32 + 3) * 4 + 3 = 399.
        direct->waitIdle();
        return softgpu::halfBitsToFloat(
            reinterpret_cast<const uint16_t*>(b->hostData())[(y * kW + x) * 4 + k]);
    }
    // A red left half and a white right half: noisy colour, clean albedo, one normal.
    void scene() {
        // The fixed seed repeats the same noise on every run, so the thresholds below do not
        // flicker.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(0.5f, 1.5f);
        std::vector<float> c(size_t(kW) * kH * 3), a(c.size()), n(c.size());
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const size_t i = size_t(y * kW + x) * 3;
                // Red is 0.8 on both sides; only green and blue show the edge, which is why the
                // test reads channel 1.
                const float albedo[3] = {0.8f, x < kW / 2 ? 0.1f : 0.8f, x < kW / 2 ? 0.1f : 0.8f};
                for (int k = 0; k < 3; ++k) {
                    a[i + k] = albedo[k];
                    // The factor averages 1, so the albedo is the value a perfect filter would
                    // return. Green on the right varies from 0.4 to 1.2.
                    c[i + k] = albedo[k] * noise(random);
                    n[i + k] = k == 2 ? 1.0f : 0.0f;
                }
            }
        colour = buffer(c);
        albedo = buffer(a);
        normal = buffer(n);
    }
    Ref<softgpu::Resource> colour, albedo, normal;
};

TEST_F(CpuDenoiser, DenoisesIntoItsOwnBufferAndKeepsTheEdge) {
    scene();
    CpuFrameDenoiser d;
    ASSERT_TRUE(d.init());
    EXPECT_TRUE(d.isReady());
    Ref<softgpu::Resource> out = d.denoise(*device, colour, albedo, normal, kW, kH, 16, true);
    ASSERT_TRUE(out);
    EXPECT_TRUE(d.lastSucceeded());
    EXPECT_NE(out.get(), colour.get()) << "the beauty keeps accumulating";
    // Noise of +-50 % around the albedo is smoothed to within a few percent, on both sides of
    // the edge, and the colours do not bleed across it.
    double error = 0, noisy = 0;
    for (int32_t y = 2; y < kH - 2; ++y)
        for (int32_t x = 2; x < kW - 2; ++x) {
            const float expected = x < kW / 2 ? 0.1f : 0.8f;
            // Relative error lets the dark half count as much as the bright one: 0.02 off is 0.2
            // at 0.1 but 0.025 at 0.8.
            error += std::abs(at(out, x, y, 1) - expected) / expected;
            noisy += std::abs(at(colour, x, y, 1) - expected) / expected;
        }
    // Both sums cover the same 28 x 12 = 336 pixels, so they compare without averaging. The noise
    // is off by 0.25 on average, about 84 in total, which puts the limit near 21.
    EXPECT_LT(error, noisy / 4);
    // Columns 15 and 16 touch the edge from either side, where bleeding would show first.
    EXPECT_NEAR(at(out, kW / 2 - 1, kH / 2, 1), 0.1f, 0.03f);
    EXPECT_NEAR(at(out, kW / 2, kH / 2, 1), 0.8f, 0.15f);
    EXPECT_NEAR(at(out, 3, 3, 3), 1.0f, 1e-3f) << "alpha";
    // The next frame reuses the buffers.
    EXPECT_EQ(d.denoise(*device, colour, albedo, normal, kW, kH, 16, false).get(), out.get());
}

TEST_F(CpuDenoiser, FailuresShowTheImageAsRenderedAndAreLoggedOnce) {
    scene();
    CpuFrameDenoiser d;
    nebx::testing::LogCapture log;
    EXPECT_FALSE(d.denoise(*device, colour, albedo, normal, kW, kH, 16, true)) << "not initialised";
    ASSERT_TRUE(d.init());
    EXPECT_FALSE(d.denoise(*device, colour, albedo, Ref<softgpu::Resource>(), kW, kH, 16, true));
    // 64 x 16 pixels need 8192 bytes, but each buffer holds 4096.
    EXPECT_FALSE(d.denoise(*device, colour, albedo, normal, kW * 2, kH, 16, true)) << "inputs too small";
    // Three failures for three different reasons share one message; the uninitialised call used it
    // up.
    EXPECT_EQ(log.count("The denoiser could not run"), 1);
    // A failed map: nothing is filtered, what was mapped is unmapped.
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kErrorFail, 1);
    // The earlier calls returned at the checks, so this is the first to bind the device and create
    // buffers.
    EXPECT_FALSE(d.denoise(*device, colour, albedo, normal, kW, kH, 16, true));
    softgpu::setMapResult(softgpu::HeapType::Readback, softgpu::kOk);
    EXPECT_FALSE(d.lastSucceeded());
    // This text comes from DenoiserIntel, so the once-only flag in fail does not silence it.
    EXPECT_GE(log.count("nebx::DenoiserIntel::denoiseOnCpu"), 1) << "the map failure is reported";
    EXPECT_TRUE(d.denoise(*device, colour, albedo, normal, kW, kH, 16, true)) << "and it recovers";
}

TEST(DenoiserProbe, TheIntelDenoiserRunsOnTheCpuAndNvidiasNeedsItsDriver) {
    EXPECT_TRUE(intelDenoiserReady());
    EXPECT_FALSE(nvidiaDenoiserReady()) << "no CUDA driver by default";
}
