/*
 * Builds the root signatures that tell the shaders where the scene's descriptors are, and
 * describes the scene's samplers. Both global signatures start from the same descriptor and
 * sampler tables, and all three signatures are finished by one shared step that logs a failure and
 * returns null. Building also updates the global descriptor counts, so the layout of the tables
 * and the counts change together.
 */
#include "src/scene/scene_root_signatures.h"

#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/root_signature_desc_wrapper.h"
#include "src/gpu/shader_binding_table.h"
#include "src/scene/geometry_descriptors.h"
#include "src/scene/scene.h"

namespace nebx {

// These start at the compile-time constants, so they hold a usable value before any signature is
// built. The functions below then overwrite them.
uint32_t sceneFixedDescriptorCount = kSceneFixedDescriptors;
uint32_t geometryDescriptorCount = kGeometryDescriptors;
uint32_t meshLightDescriptorCount = kMeshLightDescriptors;

namespace {

using RangeType = softgpu::DescriptorRangeType;

void logRootSignatureError(const char* label, const TsUtils::ErrorCode& error) {
    // Kept in a local so that the pointer passed to logError stays valid for the whole call.
    TsUtils::CharString text = error.toString();
    logError("%s error %d: %s", label, error.getCode(), text.length() ? text.ptr() : "<empty>");
}

}  // namespace

// Ranges are appended one after another, so the order of the register runs decides where each
// descriptor sits in the table. Reordering them means filling the heap in the new order too.
void addSceneDescriptorTable(RootSignatureDescWrapper& wrapper) {
    DescriptorTableDesc* table = wrapper.addTable(kSceneRegisterSpace);
    for (const HLSLRegisterRun& run : kSceneFixedRegisterRuns) {
        const auto type = static_cast<RangeType>(run.kind);
        // A single run becomes one range of count registers, any other run becomes count ranges of
        // one register. With base 4 and count 3, that is one range over registers 4 to 6, or three
        // ranges at 4, 5 and 6.
        if (run.single) {
            table->addRange(type, run.count, run.base);
            continue;
        }
        for (uint32_t i = 0; i < run.count; ++i) table->addRange(type, 1, run.base + i);
    }
    // Taken before the textures are added, so it counts the fixed part only and is also the offset
    // at which the textures start. The texture range is unbounded and must stay last, since
    // nothing can be appended after a range without an end.
    sceneFixedDescriptorCount = table->nextOffset;
    table->addRange(RangeType::Srv, softgpu::kUnboundedDescriptorCount, kRegTextures.index);
}

void addSceneSamplerTable(RootSignatureDescWrapper& wrapper) {
    // Samplers need a table of their own because Direct3D 12 does not allow them in one table with
    // constant buffer, shader resource or unordered access views.
    DescriptorTableDesc* table = wrapper.addTable(kSamplerRegisterSpace);
    for (uint32_t r : kSceneSamplerRegisters) table->addRange(RangeType::Sampler, 1, r);
}

softgpu::Ref<softgpu::RootSignature> createSceneRootSignature(RootSignatureDescWrapper& wrapper,
                                                              const softgpu::Ref<softgpu::Device>& device,
                                                              const wchar_t* name,
                                                              softgpu::RootSignatureFlags flags,
                                                              const char* errorLabel) {
    softgpu::Ref<softgpu::RootSignature> out;
    wrapper.createRootSignature(out, device, name, flags);
    // On failure the reason is in wrapper.error and the caller gets a null reference, which it has
    // to check for. errorLabel is used only in the log; name is the one given to the signature.
    if (!out) logRootSignatureError(errorLabel, wrapper.error);
    return out;
}

softgpu::Ref<softgpu::RootSignature> createSceneGlobalRootSignature(
    const softgpu::Ref<softgpu::Device>& device) {
    RootSignatureDescWrapper wrapper;
    addSceneDescriptorTable(wrapper);
    addSceneSamplerTable(wrapper);
    return createSceneRootSignature(wrapper, device, L"Scene GRS", softgpu::RootSignatureFlags::None,
                                    "Scene GRS");
}

// Begins with the same two tables, in the same order, as createSceneGlobalRootSignature, then adds
// three for the light meshes. Each of these is unbounded from register 0, so each needs a register
// space of its own; the vertex and index ranges, both shader resources, would otherwise overlap.
softgpu::Ref<softgpu::RootSignature> createMeshLightGlobalRootSignature(
    const softgpu::Ref<softgpu::Device>& device) {
    RootSignatureDescWrapper wrapper;
    addSceneDescriptorTable(wrapper);
    addSceneSamplerTable(wrapper);
    wrapper.addTable(kMeshLightConstantSpace)
        ->addRange(RangeType::Cbv, softgpu::kUnboundedDescriptorCount, 0);
    wrapper.addTable(kMeshLightVertexSpace)->addRange(RangeType::Srv, softgpu::kUnboundedDescriptorCount, 0);
    wrapper.addTable(kMeshLightIndexSpace)->addRange(RangeType::Srv, softgpu::kUnboundedDescriptorCount, 0);
    // Set from the constant, because the three unbounded tables have no size that could be read
    // back from them.
    meshLightDescriptorCount = kMeshLightDescriptors;
    return createSceneRootSignature(wrapper, device, L"Scene GRS with Mesh Lights",
                                    softgpu::RootSignatureFlags::None, "Mesh light scene GRS");
}

softgpu::Ref<softgpu::RootSignature> createGeometryLocalRootSignature(
    const softgpu::Ref<softgpu::Device>& device) {
    RootSignatureDescWrapper wrapper;
    geometryDescriptorCount = addGeometryDescriptorTable(wrapper);
    // The same count is held in two globals and they have to stay equal. Both are set before the
    // signature is created, so they change even if creation fails.
    descriptorsPerGeometry = geometryDescriptorCount;
    return createSceneRootSignature(wrapper, device, L"Scene, Geometry LRS",
                                    softgpu::RootSignatureFlags::LocalRootSignature, "Geometry LRS");
}

softgpu::SamplerDesc sceneSamplerDesc(uint32_t slot) {
    using softgpu::Filter;
    using A = softgpu::TextureAddressMode;
    softgpu::SamplerDesc d;
    // Starting values for every slot: trilinear filtering that wraps on all axes. The switch
    // changes only what differs, so a slot without a case, such as 0, gets exactly these.
    d.filter = Filter::MinMagMipLinear;
    d.addressU = d.addressV = d.addressW = A::Wrap;
    d.mipLodBias = 0;
    d.maxAnisotropy = 1;
    // Has no effect here, as none of the filters used is a comparison filter.
    d.comparisonFunc = softgpu::ComparisonFunc::Always;
    d.minLod = 0;
    // The largest float, so the mip level has no upper clamp.
    d.maxLod = 3.402823466e+38f;
    switch (slot) {
        case 1:
            d.addressU = A::Clamp;  // V and W keep wrapping
            break;
        case 2:
            d.filter = Filter::MinMagMipPoint;
            d.addressU = d.addressV = d.addressW = A::Clamp;
            break;
        case 3:
            d.addressU = d.addressV = d.addressW = A::Clamp;
            break;
        case 4:  // s5: wraps like s4
        case 5:
            // Blends texels within a mip level but takes the nearest level instead of blending
            // two.
            d.filter = Filter::MinMagLinearMipPoint;
            break;
        case 6:
            d.filter = Filter::Anisotropic;
            // maxAnisotropy counts only with the anisotropic filter, which is why the other slots
            // can leave it at 1.
            d.maxAnisotropy = 16;
            break;
        default:
            break;
    }
    return d;
}

}  // namespace nebx
