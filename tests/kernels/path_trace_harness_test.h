// A test harness for the path tracer: a small scene built through the scene's own bottom-
// and top-level structures, BRDF and material records, the per-frame constant blocks, the
// scene heap laid out by register, the ray-tracing pipeline and its shader table, and
// DispatchRays on the software GPU, one frame per call.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "platform/softgpu/softgpu.h"
#include "src/gpu/device.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/gpu/shader_binding_table.h"
#include "src/gpu/shading_graph_types.h"
#include "src/passes/compute_shader_pass.h"
#include "src/scene/scene_gpu_fixture_test.h"
#include "src/scene/scene_root_signatures.h"
#include "tests/kernels/light_scene_test.h"
#include "tests/kernels/mesh_shapes_test.h"
#include "tests/kernels/path_trace_setup_test.h"

namespace nebx::testing {

// A channel of `kind` holding `elements`, indexed by the mesh's corners.
inline GeometryChannel cornerChannel(GeometryChannelKind kind, const std::vector<V3>& elements,
                                     const std::vector<int32_t>& corners) {
    GeometryChannel c;
    c.kind = kind;
    c.elements.allocate(int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        c.elements[int32_t(i)] = {elements[i].x, elements[i].y, elements[i].z};
    c.faceIndices.allocate(int32_t(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) c.faceIndices[int32_t(i)] = corners[i];
    return c;
}

inline GeomDesc toGeomDesc(const char* name, const TriangleMesh& mesh) {
    GeomDesc d;
    d.name = name;
    d.faceCount = int32_t(mesh.corners.size() / 3);
    d.channels.add(cornerChannel(kChannelPositions, mesh.positions, mesh.corners));
    if (!mesh.uvs.empty()) {
        GeometryChannel uv = cornerChannel(kChannelUVW, mesh.uvs, mesh.corners);
        uv.primary = 1;
        d.channels.add(std::move(uv));
    }
    return d;
}

class PathTraceHarness : public SceneGpuTest, public PathTraceSetup {
public:
    // Render outputs read back per pixel.
    struct Pixel {
        float r, g, b, a;
    };

protected:
    void TearDown() override {
        release();
        m_lights.reset();
        SceneGpuTest::TearDown();
    }

    // ---- Scene content
    // An instance of a new structure holding the mesh, with a BRDF slot. With `listLights`,
    // an object whose BRDF only emits, and lights the scene, becomes a mesh light of that
    // radiance instead (the renderer samples light geometry, never emitting materials).
    int32_t addObject(const char* name, const TriangleMesh& mesh, int32_t brdfSlot, int32_t objectId = 0,
                      const Transform* transform = nullptr) {
        const HLSLBRDFData& b = brdf(brdfSlot);
        const bool emits = (b.emission.value[0] > 0 || b.emission.value[1] > 0 || b.emission.value[2] > 0) &&
                           b.emissionAffectsGI;
        const bool reflects = b.diffuse.value[0] > 0 || b.diffuse.value[1] > 0 || b.diffuse.value[2] > 0 ||
                              b.reflection.value[0] > 0 || b.reflection.value[1] > 0 ||
                              b.reflection.value[2] > 0;
        if (emits && listLights && !reflects) {
            LightEx& l = lightMesh(name, mesh, objectId, transform);
            LightScene::set(l, "color",
                            Variant::color(b.emission.value[0], b.emission.value[1], b.emission.value[2]));
            return l.instanceId;
        }
        BLASWrapper* blas = builtBLAS(name, mesh, false);
        const InstanceUserInfo info = objectInfo(objectId);
        return tlas->addInstance(blas, transform, builtInMaterialWord(~brdfSlot) | materialWordBits, &info);
    }
    // A built BLAS of the mesh; a light's is registered as one before its geometry goes in.
    BLASWrapper* builtBLAS(const char* name, const TriangleMesh& mesh, bool light) {
        BLASWrapper* blas = tlas->addBLAS(name, nullptr);
        if (light) tlas->registerLightBLAS(blas, 0);
        EXPECT_GE(blas->addGeomDesc(toGeomDesc(name, mesh), 0), 0);
        upload({blas});
        build(blas);
        return blas;
    }
    static InstanceUserInfo objectInfo(int32_t objectId) {
        InstanceUserInfo info;
        info.flags = InstanceUserInfo::kObjectId;
        info.objectId = objectId;
        return info;
    }

    // ---- Lights: objects of the light scene, which prepare turns into GPU records, a light
    // tree (with frame.enableLightTree) and mesh-light triangles through the renderer's
    // light update and light pass.
    LightScene& lights() {
        if (!m_lights) m_lights = std::make_unique<LightScene>(devices, tlas.get());
        return *m_lights;
    }
    LightEx& addLight(int32_t type) { return lights().add(type); }
    // A mesh light over the mesh: white, intensity 1, radiance units.
    LightEx& lightMesh(const char* name, const TriangleMesh& mesh, int32_t objectId = 0,
                       const Transform* transform = nullptr) {
        BLASWrapper* blas = builtBLAS(name, mesh, true);
        const InstanceUserInfo info = objectInfo(objectId);
        LightEx& l = addLight(kLightMesh);
        l.instanceId = tlas->addInstance(blas, transform, kLightWordBit, &info);
        if (transform) {
            const Transform& t = *transform;
            LightScene::place(l, {t.m.col[0].x, t.m.col[0].y, t.m.col[0].z},
                              {t.m.col[1].x, t.m.col[1].y, t.m.col[1].z},
                              {t.m.col[2].x, t.m.col[2].y, t.m.col[2].z}, {t.offs.x, t.offs.y, t.offs.z});
        }
        return l;
    }

    // ---- Set-up of the GPU side once the content is in place.
    void prepare(int32_t width, int32_t height) {
        buildLights();
        ASSERT_TRUE(tlas->scheduleBuildTLAS(nullptr));
        submit();
        std::string error;
        ASSERT_TRUE(PathTraceSetup::prepare(*devices[0], *tlas, width, height, error)) << error;
        bindLights();
    }

    // The light update of the light scene: records, tree, buffers, and the instances of the
    // rectangle and sphere lights from the unit shapes.
    void buildLights() {
        if (!m_lights) return;
        Scene& s = *m_lights->scene;
        s.gpuLights().treeOn = frame.enableLightTree != 0 ? 1 : 0;
        s.gpuLights().treeSamples = frame.lightTreeNumSamples;
        TsUtils::Table<BLASWrapper*> made{-1};
        if (m_lights->needs(kLightRectangle)) s.lights().createUnitLightRect(made);
        if (m_lights->needs(kLightSphere)) s.lights().createUnitSphere(made, 20);
        for (BLASWrapper* b : made) {
            upload({b});
            build(b);
        }
        updateGpuLights(s, true);
        submit();
    }
    // The light buffers at their registers, then the light pass of the triangles.
    void bindLights() {
        if (!m_lights) return;
        Scene& s = *m_lights->scene;
        const SceneGpuLights& state = s.gpuLights();
        ASSERT_EQ(state.devices.count(), 1);
        const SceneLightDeviceBuffers& b = state.devices[0];
        const Device::DevicePtr& dev = devices[0]->device;
        auto srv = [&](HLSLRegister reg, const softgpu::Ref<softgpu::Resource>& r, uint32_t count,
                       uint32_t stride) {
            write(reg, [&](Device::Handle hnd, uint32_t inc) {
                Device::createBufferSRV(dev, hnd, inc, r, r ? count : 0, stride, 0);
            });
        };
        srv(kRegLights, b.lights.buffer.getD3D12Resource(), b.lights.elementCount, sizeof(HLSLLightData));
        srv(kRegLightTree, b.tree.buffer.getD3D12Resource(), b.tree.elementCount, sizeof(HLSLLightTreeNode));
        srv(kRegTriangleLights, b.triangles.resource, b.triangles.elementCount, sizeof(HLSLTriangleLight));
        srv(kRegMeshLightOffsets, b.meshOffsets.buffer.getD3D12Resource(), b.meshOffsets.elementCount,
            sizeof(HLSLMeshLightOffset));
        write(kRegTriangleLightsOut, [&](Device::Handle hnd, uint32_t inc) {
            Device::createStructuredBufferUAV(dev, hnd, inc, b.triangles.resource,
                                              b.triangles.resource ? b.triangles.elementCount : 0,
                                              sizeof(HLSLTriangleLight));
        });
        lightCount = state.totalCount;
        distantLightCount = state.distantCount;
        triangleLightCount = state.triangleCount;
        // The light pass over this heap, as the frame runs it.
        s.deviceData()[0].descriptorHeap = m_heap;
        s.deviceData()[0].gpu.samplerHeap = m_samplers;
        s.resources().geometryDescriptorBase = kSceneFixedDescriptors + kTextureSlots;
        ComputeShaderPass triangles;
        triangles.init(devices[0]->directWrapper, createMeshLightGlobalRootSignature(dev),
                       &kernels::kTriangleLightsCS, sizeof(kernels::kTriangleLightsCS));
        LightPassPipelines pipelines;
        pipelines.triangles = &triangles;
        runLightPass(s, 0, pipelines, false);
        submit();
        s.deviceData()[0].descriptorHeap = nullptr;
        s.deviceData()[0].gpu.samplerHeap = nullptr;
    }
    // The triangles the light pass wrote.
    const HLSLTriangleLight* triangleLights() const {
        const SceneGpuLights& state = m_lights->scene->gpuLights();
        const softgpu::Ref<softgpu::Resource>& r = state.devices[0].triangles.resource;
        return r ? reinterpret_cast<const HLSLTriangleLight*>(r->hostData()) : nullptr;
    }

    // Renders `frames` progressive frames, the first with frame counter `first`.
    void render(int frames, int first = 0) {
        for (int f = first; f < first + frames; ++f) {
            recordFrame(f);
            submit();
        }
        framesRendered = first + frames;
    }

    // The mean of the accumulated samples (full precision).
    Pixel beauty(int x, int y) const {
        const float* s = reinterpret_cast<const float*>(accumulation->hostData()) + 4 * (y * w + x);
        const float inv = 1.0f / float(framesRendered);
        return {s[0] * inv, s[1] * inv, s[2] * inv, s[3] * inv};
    }
    // The mean over the whole image.
    Pixel meanBeauty() const {
        return meanPixel<Pixel>(w, h, [&](int x, int y) { return beauty(x, y); });
    }
    Pixel halfPixel(const softgpu::Ref<softgpu::Resource>& r, int x, int y) const {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(r->hostData()) + 4 * (y * w + x);
        return {softgpu::halfBitsToFloat(s[0]), softgpu::halfBitsToFloat(s[1]),
                softgpu::halfBitsToFloat(s[2]), softgpu::halfBitsToFloat(s[3])};
    }
    uint32_t surfaceId(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(surfaceIds->hostData())[y * w + x];
    }
    uint32_t materialVar(int x, int y, int k) const {
        return reinterpret_cast<const uint32_t*>(materialVars->hostData())[2 * (y * w + x) + k];
    }

    // ---- Textures and shading graphs (after prepare): a 2D texture in a texture slot of the
    // heap (index 0 unless told) from rows of RGBA floats, top row first, stored as the texture
    // manager stores a picture: bottom row first; and the node words.
    softgpu::Ref<softgpu::Resource> setTexture(uint32_t width, uint32_t height,
                                               const std::vector<float>& rgba, uint32_t slot = 0) {
        return setTexture(width, height, rgba.data(), 4, softgpu::Format::R32G32B32A32Float, slot);
    }
    // As above, `channels` floats a texel of the format.
    softgpu::Ref<softgpu::Resource> setTexture(uint32_t width, uint32_t height, const float* texels,
                                               uint32_t channels, softgpu::Format format, uint32_t slot) {
        const softgpu::Ref<softgpu::Device>& dev = devices[0]->device;
        softgpu::HeapProperties hp;
        hp.type = softgpu::HeapType::Default;
        softgpu::Ref<softgpu::Resource> t;
        EXPECT_EQ(dev->createCommittedResource(hp, softgpu::HeapFlags::None,
                                               softgpu::ResourceDesc::texture2D(format, width, height),
                                               softgpu::ResourceStates::GenericRead, t),
                  softgpu::kOk);
        if (!t) return t;
        const softgpu::SubresourceLayout& l = t->layout(0);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(t->hostData() + l.offset + uint64_t(height - 1 - y) * l.rowPitch,
                        texels + size_t(y) * width * channels, size_t(width) * channels * 4);
        keepAlive(t);
        const uint32_t inc = dev->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
        Device::Handle hnd{m_heap->getCpuDescriptorHandleForHeapStart().ptr +
                           size_t(kSceneFixedDescriptors + slot) * inc};
        Device::createTexture2DSRV(dev, hnd, inc, t);
        return t;
    }
    void setGraphWords(const uint32_t* words, uint32_t count) {
        softgpu::HeapProperties hp;
        hp.type = softgpu::HeapType::Upload;
        auto r = createBuffer(*devices[0], uint64_t(count) * 4, softgpu::ResourceFlags::None,
                              softgpu::ResourceStates::GenericRead, hp);
        ASSERT_TRUE(r);
        std::memcpy(r->hostData(), words, size_t(count) * 4);
        keepAlive(r);
        write(kRegGraphNodes, [&](Device::Handle hnd, uint32_t inc) {
            Device::createTypedBufferSRV(devices[0]->device, hnd, inc, r, count, softgpu::Format::R32Float,
                                         0);
        });
    }
    // Bits ORed into every instance's material word (kMaterialForceNonOpaque for any-hit).
    uint32_t materialWordBits = 0;

    // Emitting objects become light meshes (see addObject).
    bool listLights = false;
    int framesRendered = 0;

private:
    std::unique_ptr<LightScene> m_lights;
};

// One bounce under a black environment, for scenes lit by their lights alone.
class DarkPathTraceHarness : public PathTraceHarness {
protected:
    void SetUp() override {
        PathTraceHarness::SetUp();
        frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
        frame.numTotalBounces = 1;
    }
    // A large diffuse floor at z = 0.
    void floor(float albedo) {
        addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                  addBRDF(brdfRecord({albedo, albedo, albedo})));
    }
};

}  // namespace nebx::testing
