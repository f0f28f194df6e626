// The per-geometry descriptor table of the hit shaders (register space 1): one block of
// kGeometryDescriptorCount views per geometry, laid out in Data/hlsl_shared_base.h.
#pragma once

#include <cstdint>

#include "platform/softgpu/types.h"

namespace nebx {

class BLASWrapper;
class RootSignatureDescWrapper;

// Appends the geometry table (b0, t1 to t8 one each, t9 to t16 as one range) in register
// space 1 to the builder and returns the descriptors per geometry.
uint32_t addGeometryDescriptorTable(RootSignatureDescWrapper& builder);

// The group buffer that holds a geometry buffer kind (-1 for none).
int32_t groupOfBufferKind(int32_t kind);

// The descriptor block of every geometry of the BLAS in build order at handle (advanced by
// one increment per descriptor).
void writeGeometryDescriptors(const BLASWrapper& blas, int32_t device, softgpu::CpuDescriptorHandle& handle,
                              uint32_t increment);
// For a light mesh: each geometry's constant block, vertices and triangles into three
// arrays of count descriptors starting at handle; handle moves on by one per geometry.
void writeLightMeshDescriptors(const BLASWrapper& blas, int32_t device, softgpu::CpuDescriptorHandle& handle,
                               uint32_t increment, uint32_t count);

}  // namespace nebx
