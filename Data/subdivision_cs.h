// The GPU subdivision of triangle meshes, as the blob its pipeline is created from.
#pragma once

#include "platform/softgpu/shader_bytecode.h"

namespace nebx::kernels {

// One triangle per thread, 64 per group (bindings in Data/records/registers.h,
// kSubdivisionRegisters; root constants in Data/records/subdivision.h).
extern const softgpu::KernelBlob kSubdivisionCS;

}  // namespace nebx::kernels
