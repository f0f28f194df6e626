// A core that renders with the renderer's own kernels and loads scene files through the
// importer with the plug-in library's plugin types.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Data/path_tracing_kernels.h"
#include "platform/softgpu/kernel_math.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/outputs/output_kinds.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/scene.h"

namespace nebx::testing {

class KernelCoreTest : public CoreTest {
protected:
    using CoreTest::CoreTest;
    void SetUp() override {
        CoreTest::SetUp();
        // The renderer's own kernels in place of the stand-ins.
        unregisterPipelineExports();
        kernels::registerPathTracingKernels();
        const std::string module = PLUGSHELLS_MODULE;
        pluginFolder = module.substr(0, module.rfind("/plugins/"));
        setHubPluginFolderForTesting(pluginFolder.c_str());
    }
    void TearDown() override {
        backBuffer.reset();
        delete core;
        core = nullptr;
        waitForSceneDeletions();
        CoreTest::TearDown();
    }

    // A core on one device with the render sample loaded through the importer.
    void loadRenderSample() {
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/render_sample.tsscene", -1, options, nullptr));
    }

    // The loaded scene rendered at width x height through the denoiser of that mode.
    void useDenoiser(int32_t mode, int32_t width, int32_t height) {
        ASSERT_TRUE(core->setDenoiserMode(mode, nullptr));
        RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.denoiserMode = mode;
        ASSERT_TRUE(core->setRenderSettings(settings));
    }

    // That many frames, one after another.
    void renderFrames(int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    }

    // A core of coreWidth x coreHeight on one device (or `devices`) with `scene` loaded, and a
    // back buffer of that size to present into (released by TearDown).
    void loadWithBackBuffer(const char* scene, int devices = 1) {
        buildCore(devices);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(scene, -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        Device& d = *internals(core).hub()->devices[0];
        softgpu::HeapProperties p;
        p.type = softgpu::HeapType::Default;
        ASSERT_EQ(d.device->createCommittedResource(
                      p, softgpu::HeapFlags::None,
                      softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, uint64_t(coreWidth),
                                                       uint32_t(coreHeight), 1, 1,
                                                       softgpu::ResourceFlags::AllowRenderTarget),
                      softgpu::ResourceStates::Common, backBuffer),
                  softgpu::kOk);
    }

    // A device's buffer's bytes through a read-back buffer.
    std::vector<uint8_t> readBack(const softgpu::Ref<softgpu::Resource>& buffer, int device = 0) {
        Device& d = *internals(core).hub()->devices[device];
        core->waitForDevices();
        const uint64_t size = buffer->dataSize();
        softgpu::Ref<softgpu::Resource> readback =
            createBuffer(d, size, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                         heapOf(d, softgpu::HeapType::Readback));
        EXPECT_TRUE(readback);
        std::vector<uint8_t> bytes(size);
        if (!readback) return bytes;
        d.directWrapper->transition(buffer, softgpu::ResourceStates::UnorderedAccess,
                                    softgpu::ResourceStates::CopySource);
        d.directWrapper->list->copyResource(readback.get(), buffer.get());
        d.directWrapper->transition(buffer, softgpu::ResourceStates::CopySource,
                                    softgpu::ResourceStates::UnorderedAccess);
        d.directWrapper->waitForFence(d.directWrapper->execute());
        readBuffer(bytes.data(), readback, size);
        return bytes;
    }
    // The accumulated samples, four floats (red, green, blue, coverage) per pixel.
    std::vector<float> accumulated(int device = 0) {
        const std::vector<uint8_t> bytes = readBack(core->scene()->deviceData()[device].gpu.aaSum, device);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // The image shown (the beauty after post-processing), red, green and blue per pixel.
    std::vector<float> shownImage() {
        const size_t pixels = size_t(core->renderWidth()) * size_t(core->renderHeight());
        std::vector<uint16_t> image(pixels * 4);
        EXPECT_TRUE(core->copyBeauty(image.data(), true, false, true));
        std::vector<float> rgb(pixels * 3);
        for (size_t i = 0; i < pixels; ++i)
            for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = softgpu::halfBitsToFloat(image[i * 4 + c]);
        return rgb;
    }
    // The path tracer's own mean of the last frame, red, green and blue per pixel.
    std::vector<float> tracedImage() {
        const size_t pixels = size_t(core->renderWidth()) * size_t(core->renderHeight());
        std::vector<float> rgb(pixels * 3);
        const int32_t written = 1 - internals(core).frameParity();
        const auto& buffer = internals(core).outputResources().element(0, written, kBeautyOutput);
        EXPECT_TRUE(buffer);
        if (!buffer) return rgb;
        const std::vector<uint8_t> bytes = readBack(buffer);
        for (size_t i = 0; i < pixels && bytes.size() >= (i + 1) * 8; ++i)
            for (size_t c = 0; c < 3; ++c) {
                uint16_t h = 0;
                std::memcpy(&h, &bytes[i * 8 + c * 2], 2);
                rgb[i * 3 + c] = softgpu::halfBitsToFloat(h);
            }
        return rgb;
    }

    // Adaptive sampling's per-pixel moments: the squared luminance summed, two unused
    // floats and the pixel's own sample count.
    std::vector<float> moments(int device = 0) {
        const std::vector<uint8_t> bytes =
            readBack(core->scene()->deviceData()[device].gpu.aaSqrDiff, device);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::string pluginFolder;
    softgpu::Ref<softgpu::Resource> backBuffer;
};

}  // namespace nebx::testing
