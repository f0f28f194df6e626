// The scene's root signatures: the global one (the scene heap as one table in space 0 and
// the sampler heap in space 2), the global one with mesh lights (three more tables in
// spaces 20 to 22) and the local one of a geometry (17 descriptors in space 1). Building
// them records the heap layout numbers the heap builder uses.
#pragma once

#include <cstdint>

#include "Data/records/registers.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/root_signature.h"

namespace nebx {

class RootSignatureDescWrapper;

// Slots of the fixed region (the first texture's slot), set by the space-0 table.
extern uint32_t sceneFixedDescriptorCount;
// Descriptors per geometry, set by the geometry local root signature.
extern uint32_t geometryDescriptorCount;
// Descriptors per mesh-light geometry, set by the global root signature with mesh lights.
extern uint32_t meshLightDescriptorCount;

// What the tables hold, from the register table; the sampler heap has kSceneSamplerCount.
inline constexpr uint32_t kSceneFixedDescriptors = sceneFixedSlotCount();
inline constexpr uint32_t kGeometryDescriptors = kGeometryDescriptorCount;
inline constexpr uint32_t kMeshLightDescriptors = kMeshLightDescriptorSlots;

// The space-0 table and the space-2 sampler table of both global root signatures.
void addSceneDescriptorTable(RootSignatureDescWrapper& wrapper);
void addSceneSamplerTable(RootSignatureDescWrapper& wrapper);

// Null on failure, after logging "<label> error %d: %s".
softgpu::Ref<softgpu::RootSignature> createSceneGlobalRootSignature(
    const softgpu::Ref<softgpu::Device>& device);
softgpu::Ref<softgpu::RootSignature> createMeshLightGlobalRootSignature(
    const softgpu::Ref<softgpu::Device>& device);
softgpu::Ref<softgpu::RootSignature> createGeometryLocalRootSignature(
    const softgpu::Ref<softgpu::Device>& device);
// Creates the description's signature; a rejection or refusal is logged with the label.
softgpu::Ref<softgpu::RootSignature> createSceneRootSignature(RootSignatureDescWrapper& wrapper,
                                                              const softgpu::Ref<softgpu::Device>& device,
                                                              const wchar_t* name,
                                                              softgpu::RootSignatureFlags flags,
                                                              const char* errorLabel);

// The sampler of each slot of the sampler heap.
softgpu::SamplerDesc sceneSamplerDesc(uint32_t slot);

}  // namespace nebx
