// The upscaler stand-in driven as the presentation drives it: a compute pass of the render
// pass helper with the two coefficient tables, the configuration block and an 8-bit output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/nvidia/image_scaling.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using softgpu::float4;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

class ImageScalingPass : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        RenderPassDesc d;
        d.textureInputCount = 3;
        d.constantBufferSizes.add(sizeof(kxnv::ImageScalingConfig));
        d.samplers.add({0x15, uint32_t(softgpu::TextureAddressMode::Clamp)});
        d.unorderedAccess = 1;
        d.renderTargetFormats.add(softgpu::Format::R8G8B8A8Unorm);
        pass = std::make_unique<RenderPass>();
        helper->createComputePass(*pass, {&kxnv::kImageScalingCS, sizeof kxnv::kImageScalingCS}, d);
        ASSERT_TRUE(*pass);
        scaler = table(kxnv::scalerCoefficients());
        usm = table(kxnv::sharpenCoefficients());
    }
    void TearDown() override {
        direct->execute();
        direct->waitIdle();
        pass.reset();
        helper.reset();
        DeviceTest::TearDown();
    }
    TrackedResource table(const float (&t)[kxnv::kScalerPhases][kxnv::kScalerTaps]) {
        TrackedResource r = helper->createTexture(2, kxnv::kScalerPhases, 4, 4, 0.0f, 2, ResourceFlags::None,
                                                  ResourceStates::PixelShaderResource, "coef");
        const softgpu::SubresourceLayout& l = r.resource->layout(0);
        for (uint32_t p = 0; p < kxnv::kScalerPhases; ++p)
            std::memcpy(r.resource->hostData() + l.offset + p * l.rowPitch, t[p], sizeof t[p]);
        return r;
    }
    // Scales a w x h image of grey values to ow x oh and returns the output's red channel.
    std::vector<float> scale(uint32_t w, uint32_t h, const std::vector<float>& grey, uint32_t ow, uint32_t oh,
                             float sharpness) {
        TrackedResource in = helper->createTexture(w, h, 4, 2, 0.0f, 2, ResourceFlags::None,
                                                   ResourceStates::PixelShaderResource, "in");
        const softgpu::SubresourceLayout& l = in.resource->layout(0);
        const softgpu::TexelCodec codec = softgpu::texelCodec(in.format);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const float v = grey[y * w + x];
                codec.encode(in.resource->hostData() + l.offset + y * l.rowPitch + x * 8, float4{v, v, v, 1});
            }
        TrackedResource out =
            helper->createTexture(ow, oh, 4, 1, 0.0f, 2, ResourceFlags::AllowUnorderedAccess,
                                  ResourceStates::UnorderedAccess, "out");
        kxnv::ImageScalingConfig config{};
        EXPECT_TRUE(
            kxnv::updateImageScalingConfig(config, sharpness, 0, 0, w, h, w, h, 0, 0, ow, oh, ow, oh));
        pass->updateConstantBuffer(0, &config);
        pass->textureInputs[0] = &in;
        pass->textureInputs[1] = &scaler;
        pass->textureInputs[2] = &usm;
        pass->outputs[0] = &out;
        pass->dispatch((ow + kxnv::kScalerBlockWidth - 1) / kxnv::kScalerBlockWidth,
                       (oh + kxnv::kScalerBlockHeight - 1) / kxnv::kScalerBlockHeight);
        direct->execute();
        direct->waitIdle();
        helper->startFrameViews();
        std::vector<float> red(size_t(ow) * oh);
        const softgpu::SubresourceLayout& o = out.resource->layout(0);
        for (uint32_t y = 0; y < oh; ++y)
            for (uint32_t x = 0; x < ow; ++x)
                red[y * ow + x] = out.resource->hostData()[o.offset + y * o.rowPitch + x * 4] / 255.0f;
        return red;
    }

    std::unique_ptr<RenderPassHelper> helper;
    std::unique_ptr<RenderPass> pass;
    TrackedResource scaler, usm;
};

TEST_F(ImageScalingPass, AFlatImageStaysFlatAtAnyRatio) {
    for (uint32_t ratio : {2u, 3u, 5u}) {
        const std::vector<float> out =
            scale(13, 7, std::vector<float>(13 * 7, 0.4f), 13 * ratio, 7 * ratio, 0.5f);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.4f, 1.5f / 255.0f) << ratio << " " << i;
    }
}

TEST_F(ImageScalingPass, AnEdgeStaysInPlaceSharpenedWithinRange) {
    constexpr uint32_t W = 16, H = 4;
    std::vector<float> grey(W * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) grey[y * W + x] = x < W / 2 ? 0.2f : 0.8f;
    for (uint32_t ratio : {2u, 4u}) {
        const uint32_t ow = W * ratio, oh = H * ratio;
        const std::vector<float> soft = scale(W, H, grey, ow, oh, 0.0f);
        const std::vector<float> sharp = scale(W, H, grey, ow, oh, 1.0f);
        const uint32_t row = oh / 2 * ow;
        // Far from the edge the two sides keep their values; the edge sits in the middle.
        EXPECT_NEAR(soft[row + 1], 0.2f, 0.01f);
        EXPECT_NEAR(soft[row + ow - 2], 0.8f, 0.01f);
        EXPECT_LT(soft[row + ow / 2 - ratio], 0.5f);
        EXPECT_GT(soft[row + ow / 2 + ratio - 1], 0.5f);
        // Sharpening steepens the edge: the step across it grows.
        const float stepSoft = soft[row + ow / 2] - soft[row + ow / 2 - 1];
        const float stepSharp = sharp[row + ow / 2] - sharp[row + ow / 2 - 1];
        EXPECT_GE(stepSharp, stepSoft) << ratio;
        for (float v : sharp) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

// Every output pixel is the 8 x 8 filter of both tables around its place, sharpened: whether
// a block filters through its row cache (upscales) or reads each tap (strong downscales).
TEST_F(ImageScalingPass, EachPixelIsTheEightByEightFilterOfTheTables) {
    struct Case {
        uint32_t w, h, ow, oh;
    };
    for (const Case& k : {Case{45, 29, 101, 67}, Case{37, 21, 37, 21}, Case{200, 130, 40, 26}}) {
        std::vector<float> grey(size_t(k.w) * k.h);
        uint32_t seed = 12345;
        for (float& v : grey) {
            seed = seed * 1664525u + 1013904223u;
            // Half-float inputs: values the input texture holds exactly.
            v = std::round(float(seed >> 8) / float(1u << 24) * 1024.0f) / 1024.0f;
        }
        const float sharpness = 0.3f;
        const std::vector<float> out = scale(k.w, k.h, grey, k.ow, k.oh, sharpness);
        const float scaleX = float(k.w) / float(k.ow), scaleY = float(k.h) / float(k.oh);
        const auto& S = kxnv::scalerCoefficients();
        const auto& U = kxnv::sharpenCoefficients();
        auto phase = [](float s, int32_t& base) {
            base = int32_t(std::floor(s));
            return std::min(kxnv::kScalerPhases - 1, uint32_t((s - float(base)) * float(kxnv::kScalerPhases)));
        };
        for (uint32_t oy = 0; oy < k.oh; ++oy)
            for (uint32_t ox = 0; ox < k.ow; ++ox) {
                int32_t bx = 0, by = 0;
                const uint32_t px = phase((float(ox) + 0.5f) * scaleX - 0.5f, bx);
                const uint32_t py = phase((float(oy) + 0.5f) * scaleY - 0.5f, by);
                double sharp = 0.0, soft = 0.0;
                for (int32_t j = 0; j < 8; ++j)
                    for (int32_t i = 0; i < 8; ++i) {
                        const int32_t x = std::clamp(bx - 3 + i, 0, int32_t(k.w) - 1);
                        const int32_t y = std::clamp(by - 3 + j, 0, int32_t(k.h) - 1);
                        const double v = grey[size_t(y) * k.w + size_t(x)];
                        sharp += v * S[px][i] * S[py][j];
                        soft += v * U[px][i] * U[py][j];
                    }
                const double expected = std::clamp(sharp + (sharp - soft) * sharpness, 0.0, 1.0);
                ASSERT_NEAR(out[oy * k.ow + ox], expected, 1.0 / 255.0)
                    << k.w << "x" << k.h << " -> " << k.ow << "x" << k.oh << " at " << ox << "," << oy;
            }
    }
}
