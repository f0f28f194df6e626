// Ray-tracing test set-up: a state-object description assembled from parts, the shaders the
// ray tests register, and a pipeline test around one state object and its shader table.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/softgpu/detail/pipeline_fixture.h"
#include "platform/softgpu/ray_context.h"

namespace softgpu::testing {

// The first word of a shader record's local root arguments.
inline uint32_t localWord(const RayContext& c) {
    uint32_t v = 0;
    std::memcpy(&v, c.localRootArguments(), 4);
    return v;
}

// Holds a state-object description and everything it points at. The sub-objects come in
// the renderer's order: pipeline config, global signature, library, hit groups, local
// signature, association, shader config.
struct PipelineDescBuilder {
    std::vector<ExportDesc> exports;
    std::vector<HitGroupDesc> hitGroups;
    std::vector<const wchar_t*> associated;
    RootSignature* globalSignature = nullptr;
    RootSignature* localSignature = nullptr;
    bool associate = false;  // an association of the local signature with `associated`
    RaytracingShaderConfig shaderConfig{16, 8};
    RaytracingPipelineConfig pipelineConfig{2};
    const KernelBlob* library = nullptr;

    DxilLibraryDesc libraryDesc;
    GlobalRootSignatureDesc globalDesc;
    LocalRootSignatureDesc localDesc;
    SubobjectToExportsAssociation association;
    std::vector<StateSubobject> subobjects;

    PipelineDescBuilder& shader(const wchar_t* name, const wchar_t* rename = nullptr) {
        exports.push_back({name, rename, ExportFlags::None});
        return *this;
    }
    PipelineDescBuilder& hitGroup(const wchar_t* name, const wchar_t* closest, const wchar_t* any,
                                  const wchar_t* intersection) {
        hitGroups.push_back({name, intersection ? HitGroupType::ProceduralPrimitive : HitGroupType::Triangles,
                             any, closest, intersection});
        return *this;
    }

    StateObjectDesc desc() {
        subobjects.clear();
        subobjects.push_back({StateSubobjectType::RaytracingPipelineConfig, &pipelineConfig});
        if (globalSignature) {
            globalDesc.globalRootSignature = globalSignature;
            subobjects.push_back({StateSubobjectType::GlobalRootSignature, &globalDesc});
        }
        libraryDesc.dxilLibrary = {library, sizeof(KernelBlob)};
        libraryDesc.numExports = static_cast<uint32_t>(exports.size());
        libraryDesc.exports = exports.data();
        subobjects.push_back({StateSubobjectType::DxilLibrary, &libraryDesc});
        for (HitGroupDesc& g : hitGroups) subobjects.push_back({StateSubobjectType::HitGroup, &g});
        if (localSignature) {
            localDesc.localRootSignature = localSignature;
            subobjects.push_back({StateSubobjectType::LocalRootSignature, &localDesc});
            if (associate) {
                association.numExports = static_cast<uint32_t>(associated.size());
                association.exports = associated.data();
                subobjects.push_back({StateSubobjectType::SubobjectToExportsAssociation, &association});
            }
        }
        subobjects.push_back({StateSubobjectType::RaytracingShaderConfig, &shaderConfig});
        // The association points at the sub-object just before it, as the renderer builds it.
        for (size_t i = 0; i < subobjects.size(); ++i)
            if (subobjects[i].type == StateSubobjectType::SubobjectToExportsAssociation)
                association.subobjectToAssociate = &subobjects[i - 1];
        StateObjectDesc d;
        d.type = StateObjectType::RaytracingPipeline;
        d.numSubobjects = static_cast<uint32_t>(subobjects.size());
        d.subobjects = subobjects.data();
        return d;
    }
};

// A pipeline test of one ray-tracing state object, made from `b` over the global signature
// of a table of one UAV (u0) and a root SRV (t0), and a shader table of 64-byte records in
// an upload buffer of 4096 bytes.
class RayPipelineTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        global = rootSignature(
            RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}).view(RootParameterType::Srv, 0));
        b.globalSignature = global.get();
    }
    // The state object from `b`, and the shader table mapped.
    void createPipeline() {
        StateObjectDesc d = b.desc();
        ASSERT_EQ(device->createStateObject(d, so), kOk);
        table = buffer(HeapType::Upload, 4096, ResourceStates::GenericRead);
        ASSERT_EQ(table->map(0, nullptr, reinterpret_cast<void**>(&tableBytes)), kOk);
    }
    // Writes record `index` of the table: the identifier of `name` (zeros without one) and a
    // local word.
    void record(uint32_t index, const wchar_t* name, uint32_t local) {
        uint8_t* r = tableBytes + 64 * index;
        const void* id = name ? so->getShaderIdentifier(name) : nullptr;
        if (id)
            std::memcpy(r, id, kShaderIdentifierSize);
        else
            std::memset(r, 0, kShaderIdentifierSize);
        std::memcpy(r + kShaderIdentifierSize, &local, 4);
    }
    uint64_t at(uint32_t index) const { return table->getGpuVirtualAddress() + 64 * index; }
    // Sets the pipeline and its signature on the list, with `count` elements of `stride` bytes
    // of `out` as u0 and `srv` as t0.
    void bindPipeline(Resource* out, uint32_t count, uint32_t stride, uint64_t srv) {
        views = heap(DescriptorHeapType::CbvSrvUav, 1);
        structuredUav(views.get(), 0, out, count, stride);
        list->setPipelineState1(so.get());
        list->setComputeRootSignature(global.get());
        DescriptorHeap* heaps[] = {views.get()};
        list->setDescriptorHeaps(1, heaps);
        list->setComputeRootDescriptorTable(0, gpuSlot(views.get(), 0));
        list->setComputeRootShaderResourceView(1, srv);
    }

    Ref<RootSignature> global;
    PipelineDescBuilder b;
    Ref<StateObject> so;
    Ref<Resource> table;
    uint8_t* tableBytes = nullptr;
    Ref<DescriptorHeap> views;  // the bound heap, alive until the next bind
};

}  // namespace softgpu::testing
