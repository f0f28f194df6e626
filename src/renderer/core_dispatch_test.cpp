// The core's frames path-trace a loaded scene through the scene's ray dispatch and the
// renderer's own kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/output_kinds.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"

using namespace nebx;

namespace {

// Every export of the pipeline that the hub tests stand in for.
const char* const kPipelineExports[] = {"sp_raygen_stages_updateOverlay",
                                        "sp_raygen_stages_pathTracing",
                                        "rayGenFindDist",
                                        "collisionSampling",
                                        "rayGenCreateImportanceMap",
                                        "sp_raygen_bakeLightTexture",
                                        "sp_raygen_bakeClearCounters",
                                        "debugClearOutputBuffer",
                                        "debugDrawSampleLocations",
                                        "debugDrawEnvironmentImportanceMap",
                                        "debugDrawEnvironmentImportanceSamples",
                                        "miss_Shadow",
                                        "miss_Intersection",
                                        "miss_EvalAmbientOcclusion",
                                        "miss_Gizmo",
                                        "sp_miss_traceForwardRay",
                                        "sp_miss_stage_sampleBRDF",
                                        "sp_miss_stage_evalLight_chooseForwardRay",
                                        "sp_miss_stage_evalLightTree_chooseForwardRay",
                                        "sp_miss_stage_evalLightTreeMulti_chooseForwardRay",
                                        "closestHit_Shadow",
                                        "closestHit_BBox_Shadow",
                                        "closestHit_Intersection",
                                        "closestHit_BBox_Intersection",
                                        "closestHit_Gizmo",
                                        "sp_closestHit_tri_traceForwardRay",
                                        "sp_closestHit_bbox_traceForwardRay",
                                        "anyhit_Shadow",
                                        "anyhit_BBox_Shadow",
                                        "anyHit_Intersection",
                                        "anyHit_Gizmo",
                                        "sp_anyHit_tri_traceForwardRay",
                                        "bboxIntersection",
                                        "callableGGXDir",
                                        "callableGGXBRDF",
                                        "sp_callable_stage_generateCameraRay",
                                        "sp_callable_stage_generateCameraRay_test",
                                        "sp_callable_stage_shadeGlobalFog",
                                        "call_empty"};

class CoreDispatchTest : public nebx::testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        coreWidth = 48;
        coreHeight = 32;
        // The renderer's own kernels in place of the stand-ins.
        for (const char* n : kPipelineExports) softgpu::unregisterShader(n);
        kernels::registerPathTracingKernels();
    }
    void TearDown() override {
        CoreTest::TearDown();
        for (const char* n : kPipelineExports) softgpu::unregisterShader(n);
        nebx::testing::registerPipelineStubs();
    }

    void loadCube() {
        buildCore(1);
        ASSERT_TRUE(core && core->scene);
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
        core->setupLightCache();
        ASSERT_TRUE(core->scene->deviceData[0].descriptorHeap);
        seedCamera();
    }

    // The camera of the sample file (6 m back along -Y, 1.5 m up, 45 degrees) in the
    // per-frame block, for frames that do not write the camera block themselves.
    void seedCamera() {
        HLSLPerFrameData pfd;
        std::memset(&pfd, 0, sizeof pfd);
        HLSLCameraData& c = pfd.cam;
        const float right[3] = {1, 0, 0}, up[3] = {0, 0, 1}, forward[3] = {0, 1, 0}, eye[3] = {0, -6, 1.5f};
        const float* axes[4] = {right, up, forward, eye};
        float* c2w[4] = {c.c2w_x, c.c2w_y, c.c2w_z, c.c2w_offs};
        for (int k = 0; k < 4; ++k) {
            std::memcpy(c2w[k], axes[k], 12);
            c2w[k][3] = 1;
        }
        const float w2c[4][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, -1.5f, 6, 1}};
        std::memcpy(c.w2c_x, w2c[0], 16);
        std::memcpy(c.w2c_y, w2c[1], 16);
        std::memcpy(c.w2c_z, w2c[2], 16);
        std::memcpy(c.w2c_offs, w2c[3], 16);
        c.hfov = 0.785398f;
        c.pxWidth = coreWidth;
        c.pxHeight = coreHeight;
        c.upAxis = 1;
        c.upscaleFactor = 1;
        c.clipFar = 1e27f;
        c.pixelSpreadAngle = std::atan(2.0f * std::tan(0.5f * c.hfov) / float(coreWidth));
        c.physProp.filmWidth = 2.0f * std::tan(0.5f * c.hfov);
        c.physProp.apertureDist = 1;
        c.physProp.focalLength = 1;
        c.physProp.zoomFactor = 1;
        c.physProp.focusDist = 6;
        c.physProp.biasPower = 1;
        c.precalc = c.physProp.filmWidth;
        pfd.camPrevFrame = c;
        pfd.unitLength = 1;
        const ConstantBlockBuffers& pair = core->scene->deviceData[0].gpu.blocks[kPerFrameDataBlock];
        ASSERT_TRUE(pair.gpu);
        // Only when no frame has written its own camera yet.
        const HLSLPerFrameData* current = reinterpret_cast<const HLSLPerFrameData*>(pair.gpu->hostData());
        if (current->cam.pxWidth == 0) std::memcpy(pair.gpu->hostData(), &pfd, sizeof pfd);
    }

    // A device-0 buffer's bytes through a read-back buffer.
    std::vector<uint8_t> readBack(const softgpu::Ref<softgpu::Resource>& buffer) {
        Device& d = *core->hub->devices[0];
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
    // Sums of the accumulated samples: red, green, blue, coverage.
    std::vector<double> accumulatedSums() {
        std::vector<double> sums(4, 0.0);
        const std::vector<uint8_t> bytes = readBack(core->scene->deviceData[0].gpu.aaSum);
        const size_t n = bytes.size() / 16;
        for (size_t i = 0; i < n; ++i) {
            float v[4];
            std::memcpy(v, bytes.data() + 16 * i, 16);
            for (int k = 0; k < 4; ++k) sums[size_t(k)] += v[k];
        }
        return sums;
    }
};

TEST_F(CoreDispatchTest, FramesPathTraceTheLoadedScene) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    const int32_t pixels = coreWidth * coreHeight;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << f;
    EXPECT_EQ(core->scene->brokenState, 0);
    ASSERT_TRUE(core->scene->shaderTable);
    EXPECT_EQ(core->scene->shaderTablesHeapBuild, core->scene->resources.heapBuilds);

    const std::vector<double> sums = accumulatedSums();
    for (int k = 0; k < 3; ++k) EXPECT_GT(sums[size_t(k)], 0.0) << "channel " << k;

    // The beauty output the frame's heap shows (pair 4 of the current parity) holds the
    // running mean.
    const int32_t parity = core->scene->frameParity;
    const softgpu::Ref<softgpu::Resource> out =
        core->scene->deviceData[0].slots[7 + parity].as<softgpu::Resource>();
    ASSERT_TRUE(out);
    const std::vector<uint8_t> bytes = readBack(out);
    double beauty = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint16_t h[4];
        std::memcpy(h, bytes.data() + i, 8);
        beauty +=
            softgpu::halfBitsToFloat(h[0]) + softgpu::halfBitsToFloat(h[1]) + softgpu::halfBitsToFloat(h[2]);
    }
    // The sums hold as many samples as the per-frame block's frame counter says, plus one.
    const auto* pfd = reinterpret_cast<const HLSLPerFrameData*>(
        core->scene->deviceData[0].gpu.blocks[kPerFrameDataBlock].gpu->hostData());
    const double samples = double(pfd->frameCounter + 1);
    EXPECT_NEAR(beauty, (sums[0] + sums[1] + sums[2]) / samples, 0.01 * beauty);
}

TEST_F(CoreDispatchTest, FramesAtTheSampleLimitAddNoSamples) {
    ASSERT_NO_FATAL_FAILURE(loadCube());
    EXPECT_EQ(core->renderFrame(1, nullptr, nullptr), kFrameRendered);
    const std::vector<double> first = accumulatedSums();
    EXPECT_EQ(core->renderFrame(1, nullptr, nullptr), kFrameReprocessed);
    const std::vector<double> after = accumulatedSums();
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(after[size_t(k)], first[size_t(k)]) << "channel " << k;
}

}  // namespace
