// Test set-up of the scene's one-off passes: the per-frame buffers and heaps of a render
// size, the ray-tracing pipeline of every device with the library's own kernels, and the
// shader tables mapped, so that Scene::dispatchRays runs the real ray-generation kernels.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "Data/records/shader_identifiers.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/gpu/shader_binding_table.h"
#include "src/gpu/shading_graph_types.h"
#include "src/scene/scene_resources_fixture_test.h"
#include "src/scene/scene_root_signatures.h"

namespace nebx::testing {

struct NoShadingGraphTypes : ShadingGraphTypeRegistry {
    int32_t pluginTypeCount() const override { return 0; }
    const char* pluginTypeName(int32_t) const override { return ""; }
    int32_t pluginTypeFamily(int32_t) const override { return 0; }
};

class ScenePassTest : public SceneResourcesTest {
protected:
    void SetUp() override {
        SceneResourcesTest::SetUp();
        // Stubs other tests left under the pipeline's names give way to the library's kernels.
        unregisterPipelineExports();
        kernels::registerPathTracingKernels();
    }
    void TearDown() override {
        scene.reset();
        pipelines.reset();
        unregisterPipelineExports();
        SceneResourcesTest::TearDown();
    }
    // The scene's buffers and heaps for the size, the pipelines of every device and the
    // shader tables mapped.
    void prepare(int32_t w, int32_t h) {
        ASSERT_TRUE(create(w, h, PerFrameBufferOptions{}));
        const int32_t n = devices.count();
        pipelines = std::make_unique<RayTracingPipelineTable>(uint32_t(n));
        scene->shaderIdentifiers().setCount(n * int32_t(kShaderIdentifierBlockEntries));
        scene->rayPipelines().setCount(n);
        for (int32_t d = 0; d < n; ++d) {
            const softgpu::Ref<softgpu::Device>& dev = devices[d]->device;
            pipelines->build(uint32_t(d), dev, scene->deviceData()[d].slots[0].as<softgpu::RootSignature>(),
                             createGeometryLocalRootSignature(dev), noGraphs);
            RayTracingPipelineEntry& e = pipelines->entries[d];
            ASSERT_TRUE(e.stateObject);
            e.desc->getShaderIdentifiers(
                asStateObjectProperties(e.stateObject),
                &scene->shaderIdentifiers()[d * int32_t(kShaderIdentifierBlockEntries)]);
            scene->rayPipelines()[d] = e.stateObject;
        }
        scene->setShaderCallableCount(pipelines->callableCount);
        scene->mapShaderTables();
        submitAll();
    }
    void submitAll() {
        for (Device* d : devices) d->directWrapper->waitForFence(d->directWrapper->execute());
    }
    SceneControlBlock controlBlock(int32_t device, bool gpu) const {
        const ConstantBlockBuffers& pair = scene->deviceData()[device].gpu.blocks[kControlDataBlock];
        SceneControlBlock b;
        std::memcpy(&b, (gpu ? pair.gpu : pair.cpu)->hostData(), sizeof b);
        return b;
    }

    NoShadingGraphTypes noGraphs;
    std::unique_ptr<RayTracingPipelineTable> pipelines;
};

}  // namespace nebx::testing
