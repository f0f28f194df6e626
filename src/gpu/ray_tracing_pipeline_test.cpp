#include "src/gpu/ray_tracing_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/gpu/pipeline_state_object_wrapper.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/gpu/shading_graph_types.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Ref;

namespace {

class FakeTypes final : public ShadingGraphTypeRegistry {
public:
    std::vector<std::pair<std::string, int32_t>> types;
    int32_t pluginTypeCount() const override { return static_cast<int32_t>(types.size()); }
    const char* pluginTypeName(int32_t i) const override { return types[size_t(i)].first.c_str(); }
    int32_t pluginTypeFamily(int32_t i) const override { return types[size_t(i)].second; }
};

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

class RayTracingPipeline : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        nebx::testing::registerPipelineStubs();
        nebx::testing::createStubRootSignatures(d3d, 8, global, local);
        ASSERT_TRUE(global && local);
    }
    const softgpu::StateObject::Export* exportOf(const Ref<softgpu::StateObject>& so, const wchar_t* name) {
        const softgpu::StateObject::Export* e = nullptr;
        const void* id = so->getShaderIdentifier(name);
        if (id) so->resolve(id, &e);
        return e;
    }
    Ref<softgpu::RootSignature> global, local;
    FakeTypes noTypes;
};

TEST_F(RayTracingPipeline, DescriptionHoldsTheFixedExportsOnce) {
    RayTracingPipelineTable table(1);
    table.build(0, d3d, global, local, noTypes);
    const RayTracingPipelineDesc& d = *table.entries[0].desc;
    EXPECT_EQ(table.callableCount, 6u);
    ASSERT_EQ(d.callables.count(), 6);
    EXPECT_EQ(d.callables[5], L"call_empty");
    EXPECT_EQ(d.maxPayloadSize, 64u);
    EXPECT_EQ(d.maxAttributeSize, 12u);
    std::vector<std::string> groups;
    for (const HitGroupNames& g : d.hitGroups) groups.push_back(narrow(g.name));
    EXPECT_EQ(groups,
              (std::vector<std::string>{"TriShadowHitGroup", "BBoxShadowHitGroup", "TriFindDistHitGroup",
                                        "BBoxFindDistHitGroup", "GizmoHitGroup", "TriHitStagesForwardGroup",
                                        "BBoxHitStagesForwardGroup"}));
    int intersections = 0;
    for (const std::wstring& e : d.libraryExports) intersections += e == L"bboxIntersection";
    EXPECT_EQ(intersections, 1);
    EXPECT_EQ(d.libraryExports.count(), 6 + 11 + 9 + 13);
    EXPECT_EQ(d.localRootExports.count(), 13);
    EXPECT_EQ(narrow(d.libraryExports[6]), "sp_raygen_stages_updateOverlay");

    Ref<softgpu::StateObject> so = table.entries[0].stateObject;
    ASSERT_TRUE(so);
    EXPECT_EQ(so->maxPayloadSize(), 64u);
    EXPECT_EQ(so->maxAttributeSize(), 12u);
    EXPECT_EQ(so->maxTraceRecursionDepth(), 3u);
    // A hit group is procedural only when it names an intersection shader.
    EXPECT_EQ(exportOf(so, L"BBoxFindDistHitGroup")->hitGroupType, softgpu::HitGroupType::Triangles);
    EXPECT_EQ(exportOf(so, L"BBoxShadowHitGroup")->hitGroupType, softgpu::HitGroupType::ProceduralPrimitive);
    // The local signature reaches the hit-group shaders and their groups, not the others.
    EXPECT_EQ(exportOf(so, L"GizmoHitGroup")->localRootSignature.get(), local.get());
    EXPECT_EQ(exportOf(so, L"bboxIntersection")->localRootSignature.get(), local.get());
    EXPECT_FALSE(exportOf(so, L"miss_Gizmo")->localRootSignature);
    EXPECT_FALSE(exportOf(so, L"call_empty")->localRootSignature);
    EXPECT_EQ(log.count("createStateObject call with D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE took "), 1);
}

TEST_F(RayTracingPipeline, PluginTypesAddCallablesByFamily) {
    FakeTypes types;
    types.types = {{"TexBitmap", 2}, {"TexBitmap", 3}, {"CommonTexture", 1}, {"Old", 0}};
    EXPECT_EQ(types.getCallableName(0), L"call_zelk_TexBitmap");
    EXPECT_EQ(types.getCallableName(1), L"call_TexBitmap");
    EXPECT_EQ(types.getCallableName(2), L"call_internal_CommonTexture");
    EXPECT_EQ(types.getCallableName(3), L"call_brevik_Old");
    EXPECT_EQ(types.getCallableName(4), L"");
    EXPECT_EQ(types.getCallableName(-1), L"");

    softgpu::addShaderFallback("call_", "call_empty");
    RayTracingPipelineTable table(1);
    table.build(0, d3d, global, local, types);
    softgpu::removeShaderFallback("call_");
    EXPECT_EQ(table.callableCount, 10u);
    const RayTracingPipelineDesc& d = *table.entries[0].desc;
    EXPECT_EQ(d.callables[6], L"call_zelk_TexBitmap");
    EXPECT_EQ(d.callables[9], L"call_brevik_Old");
    EXPECT_TRUE(table.entries[0].stateObject);
}

TEST_F(RayTracingPipeline, CallablesStopAt256) {
    FakeTypes many;
    for (int i = 0; i < 253; ++i) many.types.push_back({"TexMany" + std::to_string(i), 2});
    softgpu::addShaderFallback("call_", "call_empty");
    RayTracingPipelineTable table(1);
    table.build(0, d3d, global, local, many);
    softgpu::removeShaderFallback("call_");
    EXPECT_EQ(table.callableCount, 256u);
    EXPECT_EQ(table.entries[0].desc->callables.count(), 256);
    EXPECT_EQ(table.entries[0].desc->callables[255], L"call_zelk_TexMany249");
    EXPECT_EQ(log.count("ERROR: 253 shading-graph plugin types leave no callable slot for the last 3"), 1);
    const void* ids[kShaderIdentifierCount];
    table.entries[0].desc->getShaderIdentifiers(asStateObjectProperties(table.entries[0].stateObject), ids);
    for (uint32_t i = 0; i < kShaderIdentifierCount; ++i) ASSERT_NE(ids[i], nullptr) << i;
}

TEST_F(RayTracingPipeline, NodeTypesWithoutKernelsOfTheirOwnStillBuild) {
    RayTracingPipelineTable table(2);
    EXPECT_EQ(table.entries.count(), 2);
    EXPECT_EQ(table.entries[1].shared, 0);
    // The library maps node types it has no evaluator for onto the empty callable.
    FakeTypes types;
    types.types = {{"UVWGenChannel", 2}, {"TexBitmap", 2}, {"CommonTexture", 1}};
    table.build(1, d3d, global, local, types);
    EXPECT_EQ(table.callableCount, 9u);
    ASSERT_TRUE(table.entries[1].stateObject);
    EXPECT_TRUE(table.entries[1].desc);
    EXPECT_EQ(log.count("nebx::PipelineStateObjectWrapper::createStateObject"), 0);
    EXPECT_TRUE(softgpu::takeValidationMessages().empty());
    auto properties = asStateObjectProperties(table.entries[1].stateObject);
    for (const wchar_t* n :
         {L"call_zelk_UVWGenChannel", L"call_zelk_TexBitmap", L"call_internal_CommonTexture"})
        EXPECT_NE(properties->getShaderIdentifier(n), nullptr);
}

TEST_F(RayTracingPipeline, RebuildingReplacesOnlyTheStateObject) {
    RayTracingPipelineTable table(1);
    table.build(0, d3d, global, local, noTypes);
    RayTracingPipelineDesc* desc = table.entries[0].desc;
    Ref<softgpu::StateObject> first = table.entries[0].stateObject;
    table.build(0, d3d, global, local, noTypes);
    EXPECT_EQ(table.entries[0].desc, desc);
    ASSERT_TRUE(table.entries[0].stateObject);
    EXPECT_FALSE(table.entries[0].stateObject == first);
    EXPECT_EQ(first->refCount(), 1u);  // the table let go of the old one
}

TEST_F(RayTracingPipeline, IdentifierTableFollowsTheBindingTableOrder) {
    RayTracingPipelineTable table(1);
    table.build(0, d3d, global, local, noTypes);
    Ref<softgpu::StateObjectProperties> props = asStateObjectProperties(table.entries[0].stateObject);
    ASSERT_TRUE(props);
    const void* ids[kShaderIdentifierCount];
    table.entries[0].desc->getShaderIdentifiers(props, ids);
    auto id = [&](const wchar_t* n) { return props->getShaderIdentifier(n); };
    EXPECT_EQ(ids[0], id(L"sp_raygen_stages_updateOverlay"));
    EXPECT_EQ(ids[10], id(L"debugDrawEnvironmentImportanceSamples"));
    EXPECT_EQ(ids[11], id(L"callableGGXDir"));
    EXPECT_EQ(ids[16], id(L"call_empty"));
    for (uint32_t i = 17; i < kMissIdentifierBase; ++i) ASSERT_EQ(ids[i], nullptr) << i;
    EXPECT_EQ(ids[267], id(L"miss_Shadow"));
    EXPECT_EQ(ids[275], id(L"sp_miss_stage_evalLightTreeMulti_chooseForwardRay"));
    EXPECT_EQ(ids[276 + 3], id(L"GizmoHitGroup"));
    EXPECT_EQ(ids[285 + 1], id(L"BBoxFindDistHitGroup"));
    // Absent groups take those of ray type 0.
    EXPECT_EQ(ids[288], id(L"BBoxShadowHitGroup"));
    EXPECT_EQ(ids[281], id(L"TriShadowHitGroup"));
    EXPECT_EQ(ids[290], id(L"BBoxShadowHitGroup"));
    for (uint32_t i = 0; i < kShaderIdentifierCount; ++i)
        if (i < 17 || i >= kMissIdentifierBase) {
            ASSERT_NE(ids[i], nullptr) << i;
        }
}

TEST_F(RayTracingPipeline, AssociationsPointAtTheirTargetInTheArray) {
    PipelineStateObjectWrapper w;
    w.add(new PipelineConfigSubObject(1));
    w.add(new GlobalRootSignatureSubObject(global));
    std::wstring temporary = L"closestHit_Gizmo";
    const wchar_t* names[] = {temporary.c_str(), L"anyHit_Gizmo"};
    auto* library = new DXILLibraySubObject();
    library->init(names, 2);
    w.add(library);
    w.add(new HitProgramSubObject(L"GizmoHitGroup", L"closestHit_Gizmo", L"anyHit_Gizmo", nullptr));
    w.add(new HitProgramSubObject(L"Other", L"closestHit_Gizmo", nullptr, nullptr));
    int32_t target = w.add(new LocalRootSignatureSubObject(local));
    auto* association = new ExportAssociationSubObject();
    association->construct(static_cast<uint32_t>(target), names, 2);
    EXPECT_EQ(w.add(association), 6);
    EXPECT_EQ(target, 5);
    w.add(new ShaderConfigSubObject(32, 8));
    temporary = L"changed";  // the sub-objects own their copies
    Ref<softgpu::StateObject> so;
    EXPECT_EQ(&w.createStateObject(so, d3d), &so);
    ASSERT_TRUE(so);
    EXPECT_EQ(exportOf(so, L"GizmoHitGroup")->localRootSignature.get(), local.get());
    EXPECT_EQ(exportOf(so, L"GizmoHitGroup")->hitGroupType, softgpu::HitGroupType::Triangles);
    // Pointing the association at the hit group instead fails creation.
    association->targetIndex = 4;
    Ref<softgpu::StateObject> bad;
    w.createStateObject(bad, d3d);
    EXPECT_FALSE(bad);
    EXPECT_EQ(softgpu::takeValidationMessages().size(), 1u);
    w.clear();
    EXPECT_EQ(w.subObjects.count(), 0);
}

TEST_F(RayTracingPipeline, DevicesBuiltAtOnceAgreeOnOneCallableCount) {
    // The hub builds one pipeline per device on parallel jobs.
    RayTracingPipelineTable table(4);
    FakeTypes types;
    types.types = {{"TexBitmap", 2}, {"CommonTexture", 1}};
    std::vector<std::thread> jobs;
    for (uint32_t d = 0; d < 4; ++d) jobs.emplace_back([&, d] { table.build(d, d3d, global, local, types); });
    for (std::thread& t : jobs) t.join();
    EXPECT_EQ(table.callableCount, 8u);
    for (uint32_t d = 0; d < 4; ++d) EXPECT_TRUE(table.entries[int32_t(d)].stateObject) << d;
}
