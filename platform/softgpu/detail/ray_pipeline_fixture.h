// Ray-tracing test set-up: a state-object description assembled from parts, and the
// shaders the ray tests register.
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

}  // namespace softgpu::testing
