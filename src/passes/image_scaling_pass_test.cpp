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
    // Scales a w x h image to ow x oh and returns the output's pixels.
    std::vector<float4> scaleColours(uint32_t w, uint32_t h, const std::vector<float4>& image, uint32_t ow,
                                     uint32_t oh, float sharpness) {
        TrackedResource in = helper->createTexture(w, h, 4, 2, 0.0f, 2, ResourceFlags::None,
                                                   ResourceStates::PixelShaderResource, "in");
        const softgpu::SubresourceLayout& l = in.resource->layout(0);
        const softgpu::TexelCodec codec = softgpu::texelCodec(in.format);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                codec.encode(in.resource->hostData() + l.offset + y * l.rowPitch + x * 8, image[y * w + x]);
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
        std::vector<float4> pixels(size_t(ow) * oh);
        const softgpu::SubresourceLayout& o = out.resource->layout(0);
        for (uint32_t y = 0; y < oh; ++y)
            for (uint32_t x = 0; x < ow; ++x)
                for (int i = 0; i < 4; ++i)
                    pixels[y * ow + x][i] =
                        out.resource->hostData()[o.offset + y * o.rowPitch + x * 4 + i] / 255.0f;
        return pixels;
    }
    // Scales a w x h image of grey values to ow x oh and returns the output's red channel.
    std::vector<float> scale(uint32_t w, uint32_t h, const std::vector<float>& grey, uint32_t ow, uint32_t oh,
                             float sharpness) {
        std::vector<float4> image(grey.size());
        for (size_t i = 0; i < grey.size(); ++i) image[i] = float4{grey[i], grey[i], grey[i], 1};
        const std::vector<float4> pixels = scaleColours(w, h, image, ow, oh, sharpness);
        std::vector<float> red(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) red[i] = pixels[i].x;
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
            return std::min(kxnv::kScalerPhases - 1,
                            uint32_t((s - float(base)) * float(kxnv::kScalerPhases)));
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
                // Held within the range of the 2 x 2 texels around the place along an axis
                // that upscales (or keeps the size), of all eight taps along one that shrinks.
                const int32_t hx = scaleX > 1.0f ? 3 : 0, hy = scaleY > 1.0f ? 3 : 0;
                double lo = 1e30, hi = -1e30;
                for (int32_t y = by - hy; y <= by + 1 + hy; ++y)
                    for (int32_t x = bx - hx; x <= bx + 1 + hx; ++x) {
                        const double v = grey[size_t(std::clamp(y, 0, int32_t(k.h) - 1)) * k.w +
                                              size_t(std::clamp(x, 0, int32_t(k.w) - 1))];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                const double expected =
                    std::clamp(std::clamp(sharp + (sharp - soft) * sharpness, lo, hi), 0.0, 1.0);
                ASSERT_NEAR(out[oy * k.ow + ox], expected, 1.0 / 255.0)
                    << k.w << "x" << k.h << " -> " << k.ow << "x" << k.oh << " at " << ox << "," << oy;
            }
    }
}

// A sharp edge between two colours, and a ramp's sharp bends, scaled up and sharpened: each
// channel stays between the values it has either side (within a level of the 8-bit output),
// so that no fringe of another colour appears beside them. The windowed sinc and the unsharp
// mask ring each channel by its own step, a cyan fringe beside red on grey.
TEST_F(ImageScalingPass, NoChannelOvershootsTheColoursBesideAnEdgeOrABend) {
    constexpr uint32_t W = 24, H = 6;
    const float4 red{0.93f, 0.35f, 0.35f, 1}, grey{0.54f, 0.54f, 0.54f, 1}, blue{0.25f, 0.35f, 0.9f, 1},
        yellow{0.95f, 0.93f, 0.35f, 1};
    struct Case {
        const char* name;
        std::vector<float4> row;  // one row, repeated down the image
    };
    std::vector<Case> cases;
    Case edge{"red on grey", {}}, step{"yellow on blue", {}}, bends{"ramp with bends", {}};
    for (uint32_t x = 0; x < W; ++x) {
        edge.row.push_back(x < W / 2 ? red : grey);
        step.row.push_back(x < W / 2 ? yellow : blue);
        // Blue to yellow over four pixels, then yellow to red over four.
        const float t = std::clamp((float(x) - 6.0f) / 4.0f, 0.0f, 1.0f),
                    s = std::clamp((float(x) - 14.0f) / 4.0f, 0.0f, 1.0f);
        bends.row.push_back(s > 0.0f ? yellow + (red - yellow) * s : blue + (yellow - blue) * t);
    }
    cases = {edge, step, bends};
    for (const Case& k : cases) {
        std::vector<float4> image;
        for (uint32_t y = 0; y < H; ++y) image.insert(image.end(), k.row.begin(), k.row.end());
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            lo[i] = 1.0f;
            hi[i] = 0.0f;
            for (const float4& p : k.row) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
        for (uint32_t ratio : {2u, 3u})
            for (float sharpness : {0.0f, 0.25f, 1.0f}) {
                const uint32_t ow = W * ratio, oh = H * ratio;
                const std::vector<float4> out = scaleColours(W, H, image, ow, oh, sharpness);
                for (uint32_t x = 0; x < ow; ++x) {
                    const float4 p = out[oh / 2 * ow + x];
                    // The input texels either side of the output pixel's place bound it.
                    const float at = (float(x) + 0.5f) / float(ratio) - 0.5f;
                    const int32_t a = std::clamp(int32_t(std::floor(at)), 0, int32_t(W) - 1),
                                  b = std::min(a + 1, int32_t(W) - 1);
                    for (int i = 0; i < 3; ++i) {
                        const float least = std::min(k.row[size_t(a)][i], k.row[size_t(b)][i]);
                        const float most = std::max(k.row[size_t(a)][i], k.row[size_t(b)][i]);
                        ASSERT_GE(p[i], std::max(lo[i], least) - 1.5f / 255.0f)
                            << k.name << " x" << ratio << " sharpness " << sharpness << " pixel " << x
                            << " channel " << i;
                        ASSERT_LE(p[i], std::min(hi[i], most) + 1.5f / 255.0f)
                            << k.name << " x" << ratio << " sharpness " << sharpness << " pixel " << x
                            << " channel " << i;
                    }
                }
            }
    }
}
