// Helpers of the pass tests that draw kernels of their own through the render pass helper and
// read back half-float texels.
#pragma once

#include <cstdint>

#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/shader_bytecode.h"

namespace nebx::testing {

// The four half-float channels of an RGBA16F texel, as bits.
struct Half4 {
    uint16_t v[4];
};

// A kernel blob handed to a pipeline: the blob itself is the bytecode.
inline softgpu::ShaderBytecode bytecode(const softgpu::KernelBlob& blob) { return {&blob, sizeof blob}; }

}  // namespace nebx::testing
