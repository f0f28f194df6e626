#include "src/gpu/ray_tracing_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/pipeline_state_object_wrapper.h"
#include "src/gpu/shading_graph_types.h"

namespace nebx {

using softgpu::Ref;

namespace {

const wchar_t* const kFixedCallables[kFixedCallableCount] = {
    L"callableGGXDir",
    L"callableGGXBRDF",
    L"sp_callable_stage_generateCameraRay",
    L"sp_callable_stage_generateCameraRay_test",
    L"sp_callable_stage_shadeGlobalFog",
    L"call_empty",
};

const wchar_t* const kRayGen[kRayGenShaderCount] = {
    L"sp_raygen_stages_updateOverlay",
    L"sp_raygen_stages_pathTracing",
    L"rayGenFindDist",
    L"collisionSampling",
    L"rayGenCreateImportanceMap",
    L"sp_raygen_bakeLightTexture",
    L"sp_raygen_bakeClearCounters",
    L"debugClearOutputBuffer",
    L"debugDrawSampleLocations",
    L"debugDrawEnvironmentImportanceMap",
    L"debugDrawEnvironmentImportanceSamples",
};

const RayTypeDesc kRayTypes[kRayTypeCount] = {
    {20,
     L"miss_Shadow",
     {L"TriShadowHitGroup", L"closestHit_Shadow", L"anyhit_Shadow", nullptr},
     {L"BBoxShadowHitGroup", L"closestHit_BBox_Shadow", L"anyhit_BBox_Shadow", L"bboxIntersection"}},
    {64,
     L"miss_Intersection",
     {L"TriFindDistHitGroup", L"closestHit_Intersection", L"anyHit_Intersection", nullptr},
     {L"BBoxFindDistHitGroup", L"closestHit_BBox_Intersection", nullptr, nullptr}},
    {12, L"miss_EvalAmbientOcclusion", {}, {}},
    {32, L"miss_Gizmo", {L"GizmoHitGroup", L"closestHit_Gizmo", L"anyHit_Gizmo", nullptr}, {}},
    {4,
     L"sp_miss_traceForwardRay",
     {L"TriHitStagesForwardGroup", L"sp_closestHit_tri_traceForwardRay", L"sp_anyHit_tri_traceForwardRay",
      nullptr},
     {L"BBoxHitStagesForwardGroup", L"sp_closestHit_bbox_traceForwardRay", nullptr, L"bboxIntersection"}},
    {4, L"sp_miss_stage_sampleBRDF", {}, {}},
    {4, L"sp_miss_stage_evalLight_chooseForwardRay", {}, {}},
    {4, L"sp_miss_stage_evalLightTree_chooseForwardRay", {}, {}},
    {4, L"sp_miss_stage_evalLightTreeMulti_chooseForwardRay", {}, {}},
};

constexpr uint32_t kMaxTraceRecursionDepth = 3;

// Appends name unless an equal one is there (exact wide-character comparison).
void addUnique(TsUtils::Table<std::wstring>& table, const wchar_t* name) {
    if (!name) return;
    for (const std::wstring& n : table)
        if (n == name) return;
    table.add(name);
}

bool sameName(const wchar_t* a, const wchar_t* b) { return a && b && std::wcscmp(a, b) == 0; }

void addHitGroup(RayTracingPipelineDesc& d, const HitGroupNames& g) {
    if (!g.name) return;
    for (const HitGroupNames& h : d.hitGroups)
        if (sameName(h.name, g.name)) return;
    d.hitGroups.add(g);
    for (const wchar_t* member : {g.closestHit, g.anyHit, g.intersection}) {
        addUnique(d.libraryExports, member);
        addUnique(d.localRootExports, member);
    }
}

RayTracingPipelineDesc* describe(const ShadingGraphTypeRegistry& shadingGraphs, uint32_t* callableCount) {
    auto* d = new RayTracingPipelineDesc();
    d->maxAttributeSize = 12;
    uint32_t pluginTypes = static_cast<uint32_t>(std::max(0, shadingGraphs.pluginTypeCount()));
    uint32_t count = pluginTypes + kFixedCallableCount;
    if (count > kMaxCallableCount) {
        // The shader binding table holds 256 callable slots; further plugin types get none.
        logError("ERROR: %u shading-graph plugin types leave no callable slot for the last %u", pluginTypes,
                 count - kMaxCallableCount);
        count = kMaxCallableCount;
    }
    d->callables.setCount(static_cast<int32_t>(count));
    *callableCount = count;
    for (uint32_t i = 0; i < kFixedCallableCount; ++i)
        d->callables[static_cast<int32_t>(i)] = kFixedCallables[i];
    for (uint32_t i = kFixedCallableCount; i < count; ++i)
        d->callables[static_cast<int32_t>(i)] =
            shadingGraphs.getCallableName(static_cast<int32_t>(i - kFixedCallableCount));
    for (const std::wstring& c : d->callables) addUnique(d->libraryExports, c.c_str());
    for (uint32_t i = 0; i < kRayGenShaderCount; ++i) {
        d->rayGen[i] = kRayGen[i];
        addUnique(d->libraryExports, kRayGen[i]);
    }
    for (uint32_t k = 0; k < kRayTypeCount; ++k) {
        d->rayTypes[k] = kRayTypes[k];
        d->maxPayloadSize = std::max<uint64_t>(d->maxPayloadSize, kRayTypes[k].payloadSize);
        addUnique(d->libraryExports, kRayTypes[k].miss);
        addHitGroup(*d, kRayTypes[k].triangles);
        addHitGroup(*d, kRayTypes[k].boxes);
    }
    return d;
}

std::vector<const wchar_t*> pointersOf(const TsUtils::Table<std::wstring>& names) {
    std::vector<const wchar_t*> p;
    for (const std::wstring& n : names) p.push_back(n.c_str());
    return p;
}

}  // namespace

RayTracingPipelineTable::RayTracingPipelineTable(uint32_t deviceCount) {
    entries.setCount(static_cast<int32_t>(deviceCount));
}

RayTracingPipelineTable::~RayTracingPipelineTable() {
    for (RayTracingPipelineEntry& e : entries) delete e.desc;
}

void RayTracingPipelineTable::build(uint32_t deviceIndex, const Ref<softgpu::Device>& device,
                                    const Ref<softgpu::RootSignature>& globalRootSignature,
                                    const Ref<softgpu::RootSignature>& localRootSignature,
                                    const ShadingGraphTypeRegistry& shadingGraphs) {
    RayTracingPipelineEntry& entry = entries[static_cast<int32_t>(deviceIndex)];
    if (!entry.desc) {
        uint32_t count = 0;
        entry.desc = describe(shadingGraphs, &count);
        // Every device's job describes the same pipeline; the first to finish publishes the
        // count, and the others, running at the same time, leave it alone.
        uint32_t unset = 0;
        std::atomic_ref<uint32_t>(callableCount).compare_exchange_strong(unset, count);
    }
    const RayTracingPipelineDesc& d = *entry.desc;

    PipelineStateObjectWrapper wrapper;
    wrapper.add(new PipelineConfigSubObject(kMaxTraceRecursionDepth));
    wrapper.add(new GlobalRootSignatureSubObject(globalRootSignature));
    auto* library = new DXILLibraySubObject();
    std::vector<const wchar_t*> exports = pointersOf(d.libraryExports);
    library->init(exports.data(), static_cast<uint32_t>(exports.size()));
    wrapper.add(library);
    for (const HitGroupNames& g : d.hitGroups)
        wrapper.add(new HitProgramSubObject(g.name, g.closestHit, g.anyHit, g.intersection));
    int32_t local = wrapper.add(new LocalRootSignatureSubObject(localRootSignature));
    auto* association = new ExportAssociationSubObject();
    std::vector<const wchar_t*> localExports = pointersOf(d.localRootExports);
    association->construct(static_cast<uint32_t>(local), localExports.data(),
                           static_cast<uint32_t>(localExports.size()));
    wrapper.add(association);
    wrapper.add(new ShaderConfigSubObject(static_cast<uint32_t>(d.maxPayloadSize),
                                          static_cast<uint32_t>(d.maxAttributeSize)));

    TsUtils::HighResTimer timer;
    Ref<softgpu::StateObject> created;
    wrapper.createStateObject(created, device);
    entry.stateObject = created;
    logDev("createStateObject call with D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE took %d milliseconds !",
           static_cast<int>(timer.elapsed(1)));
    wrapper.clear();
}

void RayTracingPipelineDesc::getShaderIdentifiers(const Ref<softgpu::StateObjectProperties>& properties,
                                                  const void** out) const {
    for (uint32_t i = 0; i < kShaderIdentifierCount; ++i) out[i] = nullptr;
    if (!properties) return;
    for (int32_t i = 0; i < callables.count() && i < int32_t(kMaxCallableCount); ++i)
        out[kCallableIdentifierBase + i] = properties->getShaderIdentifier(callables[i].c_str());
    for (uint32_t i = 0; i < kRayGenShaderCount; ++i) out[i] = properties->getShaderIdentifier(rayGen[i]);
    for (uint32_t k = 0; k < kRayTypeCount; ++k) {
        const RayTypeDesc& t = rayTypes[k];
        out[kMissIdentifierBase + k] = properties->getShaderIdentifier(t.miss);
        const wchar_t* triangles = t.triangles.name ? t.triangles.name : rayTypes[0].triangles.name;
        const wchar_t* boxes = t.boxes.name ? t.boxes.name : rayTypes[0].boxes.name;
        out[kTriangleGroupIdentifierBase + k] = properties->getShaderIdentifier(triangles);
        out[kBoxGroupIdentifierBase + k] = properties->getShaderIdentifier(boxes);
    }
}

Ref<softgpu::StateObjectProperties> asStateObjectProperties(const Ref<softgpu::StateObject>& so) {
    Ref<softgpu::StateObjectProperties> props;
    softgpu::queryInterface(so.get(), props);
    return props;
}

}  // namespace nebx
