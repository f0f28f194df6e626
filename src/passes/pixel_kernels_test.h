// Helpers of the pass tests that draw kernels through the render pass helper and read back
// half-float texels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Data/post_process_kernels.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/shader_bytecode.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/helper_drawing_test.h"
#include "src/passes/render_pass_helper.h"

namespace nebx::testing {

// The four half-float channels of an RGBA16F texel, as bits.
struct Half4 {
    uint16_t v[4];
};

// A kernel blob handed to a pipeline: the blob itself is the bytecode.
inline softgpu::ShaderBytecode bytecode(const softgpu::KernelBlob& blob) { return {&blob, sizeof blob}; }

// A device with a full-screen quad, and the inputs and passes of a test, all released before
// the device.
class PixelKernelTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        helper = std::make_unique<RenderPassHelper>(device.get());
        quad = std::make_unique<OverlayMesh>();
        makeFullScreenQuad(*quad, ranges);
        quad->upload(*helper);
    }
    void TearDown() override {
        direct->execute();
        direct->waitIdle();
        passes.clear();
        owned.clear();
        quad.reset();  // its buffers go before the device
        helper.reset();
        DeviceTest::TearDown();
    }
    template <class T>
    TrackedResource* buffer(uint32_t w, uint32_t h, const std::vector<T>& data) {
        auto r = std::make_unique<TrackedResource>(helper->createUavBuffer(
            w, h, sizeof(T), false, softgpu::ResourceStates::UnorderedAccess, "input"));
        EXPECT_TRUE(*r);
        std::memcpy(r->resource->hostData(), data.data(),
                    std::min<size_t>(data.size(), size_t(w) * h) * sizeof(T));
        owned.push_back(std::move(r));
        return owned.back().get();
    }
    // A texture of half floats (channels 1, 2 or 4; or of floats) from one float4 per texel.
    TrackedResource* texture(uint32_t w, uint32_t h, uint32_t channels,
                             const std::vector<softgpu::float4>& data, uint32_t bytesPerChannel = 2) {
        auto r = std::make_unique<TrackedResource>(helper->createTexture(
            w, h, channels, bytesPerChannel, 0.0f, 2, softgpu::ResourceFlags::AllowRenderTarget,
            softgpu::ResourceStates::RenderTarget, "texture"));
        EXPECT_TRUE(*r);
        const softgpu::SubresourceLayout& l = r->resource->layout(0);
        const softgpu::TexelCodec codec = softgpu::texelCodec(r->format);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                codec.encode(r->resource->hostData() + l.offset + y * l.rowPitch + x * codec.bytes,
                             data[size_t(y) * w + x]);
        owned.push_back(std::move(r));
        return owned.back().get();
    }
    TrackedResource* flat(uint32_t w, uint32_t h, uint32_t channels, softgpu::float4 v,
                          uint32_t bytesPerChannel = 2) {
        return texture(w, h, channels, std::vector<softgpu::float4>(size_t(w) * h, v), bytesPerChannel);
    }
    // Draws a full-screen pass of the kernel into a fresh w x h target and reads it back.
    template <class Constants>
    std::vector<softgpu::float4> draw(const softgpu::KernelBlob& kernel, std::vector<TrackedResource*> inputs,
                                      const Constants& constants, std::vector<uint32_t> samplers, uint32_t w,
                                      uint32_t h, uint32_t channels = 4, uint32_t bytesPerChannel = 2) {
        RenderPassDesc d;
        d.textureInputCount = int32_t(inputs.size());
        d.rootConstantCount = int32_t((sizeof(Constants) + 3) / 4);
        for (uint32_t s : samplers) d.samplers.add({s, uint32_t(softgpu::TextureAddressMode::Clamp)});
        TrackedResource* out = flat(w, h, channels, {-7, -7, -7, -7}, bytesPerChannel);
        d.renderTargetFormats.add(out->format);
        d.visibility = kVisibilityPixel;
        passes.push_back(std::make_unique<RenderPass>());
        RenderPass& pass = *passes.back();
        helper->createGraphicsPass(pass, bytecode(kernel), bytecode(kernels::kFullScreenVS),
                                   &quad->vertexBufferView, &quad->indexBufferView, d);
        EXPECT_TRUE(pass);
        for (size_t i = 0; i < inputs.size(); ++i) pass.textureInputs[int32_t(i)] = inputs[i];
        std::memcpy(pass.rootConstants.items(), &constants, sizeof(Constants));
        helper->createRenderTargetView(*out, 1);
        pass.outputs[0] = out;
        pass.setFullViewport(w, h);
        pass.draw(ranges);
        direct->execute();
        direct->waitIdle();
        helper->startFrameViews();
        std::vector<softgpu::float4> result(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) result[size_t(y) * w + x] = texel(*out, x, y);
        return result;
    }

    // Dispatches groupsX x groupsY groups of a compute kernel from the inputs into the
    // outputs (buffers or textures), and waits for them.
    template <class Constants>
    void dispatch(const softgpu::KernelBlob& kernel, std::vector<TrackedResource*> inputs,
                  const Constants& constants, std::vector<TrackedResource*> outputs, uint32_t groupsX,
                  uint32_t groupsY) {
        RenderPassDesc d;
        d.textureInputCount = int32_t(inputs.size());
        d.rootConstantCount = int32_t((sizeof(Constants) + 3) / 4);
        d.unorderedAccess = 1;
        for (TrackedResource* o : outputs) d.renderTargetFormats.add(o->format);
        passes.push_back(std::make_unique<RenderPass>());
        RenderPass& pass = *passes.back();
        helper->createComputePass(pass, bytecode(kernel), d);
        EXPECT_TRUE(pass);
        for (size_t i = 0; i < inputs.size(); ++i) pass.textureInputs[int32_t(i)] = inputs[i];
        for (size_t i = 0; i < outputs.size(); ++i) {
            helper->transition(*outputs[i], softgpu::ResourceStates::UnorderedAccess);
            pass.outputs[int32_t(i)] = outputs[i];
        }
        std::memcpy(pass.rootConstants.items(), &constants, sizeof(Constants));
        pass.dispatch(groupsX, groupsY);
        direct->execute();
        direct->waitIdle();
        helper->startFrameViews();
    }

    std::unique_ptr<RenderPassHelper> helper;
    std::unique_ptr<OverlayMesh> quad;
    TsUtils::Table<DrawRange> ranges;
    std::vector<std::unique_ptr<TrackedResource>> owned;
    std::vector<std::unique_ptr<RenderPass>> passes;
};

}  // namespace nebx::testing
