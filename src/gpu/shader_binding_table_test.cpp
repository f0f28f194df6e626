#include "src/gpu/shader_binding_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/softgpu/descriptor_heap.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/gpu/shading_graph_types.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Ref;

namespace {

class NoTypes final : public ShadingGraphTypeRegistry {
public:
    int32_t pluginTypeCount() const override { return count; }
    const char* pluginTypeName(int32_t) const override { return "TexExtra"; }
    int32_t pluginTypeFamily(int32_t) const override { return 2; }
    int32_t count = 0;
};

// A path-tracing kernel for the dispatch test: per launch, the local word of hit record
// (hit base 0, geometry 1, ray type 3) is looked up as a tracer would, plus callable 5
// and the miss shader of ray type 4, each adding its mark.
struct Marks {
    uint32_t value;
};
void markCallable(softgpu::RayContext&, void* p) { static_cast<Marks*>(p)->value += 1; }
void markMiss(softgpu::RayContext&, void* p) { static_cast<Marks*>(p)->value += 10; }
void pathTrace(softgpu::RayContext& c) {
    Marks m{0};
    c.callShader(5, &m);
    c.traceRay(0, 0, 0xFF, 4, 9, 4, softgpu::RayDesc{}, &m);
    const uint8_t* local;
    const softgpu::ExportKernels* hit = c.hitGroupKernels(9 * 1 + 3, local);
    if (hit && hit->hitGroup) {
        uint64_t handle;
        std::memcpy(&handle, local, 8);
        m.value += static_cast<uint32_t>(handle & 0xFFFF) * 100;
    }
    c.bindings().rwStructured<uint32_t>(0).store(c.dispatchRaysIndex().x, m.value);
}

}  // namespace

class ShaderTables : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        nebx::testing::registerPipelineStubs();
        nebx::testing::createStubRootSignatures(d3d, 4, global, local);
        pipelines = std::make_unique<RayTracingPipelineTable>(1);
        sbt.setDeviceCount(1);
        sbt.devices[0].device = device.get();
        descriptorsPerGeometry = 4;
    }
    void TearDown() override {
        sbt.devices[0] = {};
        DeviceTest::TearDown();
    }
    void buildPipeline(const ShadingGraphTypeRegistry& types) {
        pipelines->build(0, d3d, global, local, types);
        ASSERT_TRUE(pipelines->entries[0].stateObject);
        pipelines->entries[0].desc->getShaderIdentifiers(
            asStateObjectProperties(pipelines->entries[0].stateObject), sbt.devices[0].identifiers);
    }
    // An object of `geometries` geometries at hit base `base`, its descriptors at `handle`.
    ShaderTableObject* object(uint32_t base, uint32_t geometries, uint64_t handle, bool triangles) {
        objects.push_back(std::make_unique<ShaderTableObject>());
        ShaderTableObject* o = objects.back().get();
        o->hitBase = base;
        o->geometryCount = geometries;
        o->firstDescriptors.add({handle});
        o->triangles.add(triangles ? 1 : 0);
        return o;
    }
    // The pipeline without graph types, and the tables of `list` mapped after one two-geometry
    // triangle object at hit base 0 whose descriptors are at `handle` went into it.
    void mapOneObject(uint64_t handle) {
        buildPipeline(noTypes);
        list.add(object(0, 2, handle, true));
        lists.add(&list);
        sbt.map(lists, 6);
    }
    const uint8_t* cpuBytes() { return sbt.devices[0].cpuBuffer->hostData(); }
    const void* id(const wchar_t* name) {
        return pipelines->entries[0].stateObject->getShaderIdentifier(name);
    }
    bool recordHolds(uint64_t offset, const wchar_t* name) {
        return std::memcmp(cpuBytes() + offset, id(name), 32) == 0;
    }
    uint64_t handleAt(uint64_t offset) {
        uint64_t h;
        std::memcpy(&h, cpuBytes() + offset + 32, 8);
        return h;
    }

    Ref<softgpu::RootSignature> global, local;
    std::unique_ptr<RayTracingPipelineTable> pipelines;
    ShaderBindingTable sbt;
    std::vector<std::unique_ptr<ShaderTableObject>> objects;
    ShaderTableObjectList list;
    TsUtils::Table<ShaderTableObjectList*> lists;
    NoTypes noTypes;
};

TEST_F(ShaderTables, LayoutOfOneTwoGeometryObject) {
    mapOneObject(0x10000);
    EXPECT_EQ(sbt.callableOffset, 704u);
    EXPECT_EQ(sbt.missOffset, 1088u);
    EXPECT_EQ(sbt.hitOffset, 1664u);
    EXPECT_EQ(sbt.hitRecordCount, 18u);
    EXPECT_EQ(sbt.size, 1664u + 1152 + 4);
    EXPECT_EQ(sbt.size, 2820u);
    EXPECT_EQ(sbt.rayGenBytes, 704u);
    EXPECT_EQ(sbt.hitBytes, 1152u);
    ASSERT_TRUE(sbt.devices[0].cpuBuffer && sbt.devices[0].gpuBuffer);
    EXPECT_EQ(sbt.devices[0].cpuBuffer->name(), "Shader Binding Table CPU");
    EXPECT_EQ(sbt.devices[0].gpuBuffer->name(), "Shader Binding Table GPU");
    EXPECT_EQ(sbt.devices[0].cpuBuffer->getDesc().width, 2820u);

    EXPECT_TRUE(recordHolds(0, L"sp_raygen_stages_updateOverlay"));
    EXPECT_TRUE(recordHolds(64 * 10, L"debugDrawEnvironmentImportanceSamples"));
    EXPECT_TRUE(recordHolds(704 + 64 * 5, L"call_empty"));
    EXPECT_TRUE(recordHolds(1088 + 64 * 3, L"miss_Gizmo"));
    // Geometry j, ray type k at hit index 9j + k, with the handle stepped per geometry.
    const uint64_t step =
        4ull * d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    EXPECT_TRUE(recordHolds(1664 + 64 * 0, L"TriShadowHitGroup"));
    EXPECT_TRUE(recordHolds(1664 + 64 * 3, L"GizmoHitGroup"));
    EXPECT_TRUE(recordHolds(1664 + 64 * 2, L"TriShadowHitGroup"));  // ray type 2 has no group
    EXPECT_TRUE(recordHolds(1664 + 64 * (9 + 4), L"TriHitStagesForwardGroup"));
    EXPECT_EQ(handleAt(1664 + 64 * 0), 0x10000u);
    EXPECT_EQ(handleAt(1664 + 64 * 8), 0x10000u);
    EXPECT_EQ(handleAt(1664 + 64 * 9), 0x10000u + step);
    EXPECT_EQ(handleAt(1664 + 64 * 17), 0x10000u + step);
}

TEST_F(ShaderTables, SectionsMoveWithTheCallableCount) {
    NoTypes one;
    one.count = 1;
    softgpu::addShaderFallback("call_", "call_empty");
    buildPipeline(one);
    softgpu::removeShaderFallback("call_");
    TsUtils::Table<ShaderTableObjectList*> none;
    sbt.map(none, pipelines->callableCount);
    EXPECT_EQ(pipelines->callableCount, 7u);
    EXPECT_EQ(sbt.missOffset, 1152u);
    EXPECT_EQ(sbt.hitOffset, 1152u + 576);
    EXPECT_EQ(sbt.hitRecordCount, 0u);
    EXPECT_TRUE(recordHolds(704 + 64 * 6, L"call_zelk_TexExtra"));
}

TEST_F(ShaderTables, BoxGeometryTakesTheBoxGroups) {
    buildPipeline(noTypes);
    ShaderTableObjectList a, b;
    a.add(object(0, 1, 0x100, true));
    a.add(nullptr);  // empty slots are skipped
    a.add(object(9, 1, 0x200, false));
    b.add(object(18, 3, 0x300, false));
    TsUtils::Table<ShaderTableObjectList*> lists;
    lists.add(&a);
    lists.add(&b);
    sbt.map(lists, 6);
    EXPECT_EQ(sbt.hitRecordCount, 18u + 45u);  // the largest end of each list, summed
    uint64_t second = 1664 + 64 * 9;
    EXPECT_TRUE(recordHolds(second + 64 * 0, L"BBoxShadowHitGroup"));
    EXPECT_TRUE(recordHolds(second + 64 * 1, L"BBoxFindDistHitGroup"));
    EXPECT_TRUE(recordHolds(second + 64 * 3, L"BBoxShadowHitGroup"));  // ray type 3 has no box group
    EXPECT_TRUE(recordHolds(second + 64 * 4, L"BBoxHitStagesForwardGroup"));
    EXPECT_EQ(handleAt(second), 0x200u);
    EXPECT_TRUE(recordHolds(1664, L"TriShadowHitGroup"));
    EXPECT_TRUE(recordHolds(1664 + 64 * 18, L"BBoxShadowHitGroup"));
    EXPECT_EQ(handleAt(1664 + 64 * 18), 0x300u);
}

TEST_F(ShaderTables, MappingAgainKeepsTheBuffersAndTheBytes) {
    mapOneObject(0x4000);
    Ref<softgpu::Resource> cpu = sbt.devices[0].cpuBuffer, gpu = sbt.devices[0].gpuBuffer;
    std::vector<uint8_t> first(cpuBytes(), cpuBytes() + sbt.size);
    sbt.map(lists, 6);
    EXPECT_TRUE(sbt.devices[0].cpuBuffer == cpu);
    EXPECT_TRUE(sbt.devices[0].gpuBuffer == gpu);
    EXPECT_EQ(std::vector<uint8_t>(cpuBytes(), cpuBytes() + sbt.size), first);
    // A larger scene makes new buffers.
    list.add(object(18, 1, 0x8000, true));
    sbt.map(lists, 6);
    EXPECT_FALSE(sbt.devices[0].cpuBuffer == cpu);
    EXPECT_EQ(sbt.size, 1664u + 64 * 27 + 4);
}

TEST_F(ShaderTables, RecordsResolveWhenTheTableIsDispatched) {
    softgpu::unregisterShader("sp_raygen_stages_pathTracing");
    softgpu::unregisterShader("call_empty");
    softgpu::unregisterShader("sp_miss_traceForwardRay");
    softgpu::registerRayGeneration<&pathTrace>("sp_raygen_stages_pathTracing");
    softgpu::registerCallableShader("call_empty", markCallable);
    softgpu::registerMissShader("sp_miss_traceForwardRay", markMiss);
    mapOneObject(0x12345);
    // The copy into the GPU buffer runs with the next submission, before the dispatch.
    Ref<softgpu::Resource> out =
        createBuffer(*device, 256, softgpu::ResourceFlags::AllowUnorderedAccess,
                     softgpu::ResourceStates::UnorderedAccess, heap(softgpu::HeapType::Default));
    softgpu::DescriptorHeapDesc hd;
    hd.numDescriptors = 1;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    Ref<softgpu::DescriptorHeap> views;
    ASSERT_EQ(d3d->createDescriptorHeap(hd, views), softgpu::kOk);
    softgpu::CpuDescriptorHandle h = views->getCpuDescriptorHandleForHeapStart();
    Device::createStructuredBufferUAV(d3d, h, 64, out, 64, 4);
    uint64_t base = sbt.devices[0].gpuBuffer->getGpuVirtualAddress();
    softgpu::DispatchRaysDesc rays;
    rays.rayGenerationShaderRecord = {base + 64 * 1, 64};
    rays.callableShaderTable = {base + sbt.callableOffset, sbt.callableBytes, 64};
    rays.missShaderTable = {base + sbt.missOffset, sbt.missBytes, 64};
    rays.hitGroupTable = {base + sbt.hitOffset, sbt.hitBytes, 64};
    rays.width = 4;
    rays.height = rays.depth = 1;
    softgpu::CommandList* l = direct->list.get();
    l->setPipelineState1(pipelines->entries[0].stateObject.get());
    l->setComputeRootSignature(global.get());
    softgpu::DescriptorHeap* heaps[] = {views.get()};
    l->setDescriptorHeaps(1, heaps);
    l->setComputeRootDescriptorTable(0, views->getGpuDescriptorHandleForHeapStart());
    l->dispatchRays(&rays);
    direct->keepAliveObject(out, 0);
    direct->waitForFence(direct->execute());
    const auto* got = reinterpret_cast<const uint32_t*>(out->hostData());
    const uint32_t step = 4 * 64;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(got[x], 1 + 10 + ((0x12345 + step) & 0xFFFF) * 100) << x;
    softgpu::unregisterShader("sp_raygen_stages_pathTracing");
    softgpu::unregisterShader("call_empty");
    softgpu::unregisterShader("sp_miss_traceForwardRay");
    nebx::testing::registerPipelineStubs();
}
