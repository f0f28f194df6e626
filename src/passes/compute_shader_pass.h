// ComputeShaderPass: one compute shader of the renderer as a pipeline state with its root
// signature, recorded on a command wrapper and submitted at once.
#pragma once

#include <cstdint>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/pipeline_state.h"
#include "platform/softgpu/root_signature.h"

namespace nebx {

class CommandWrapper;

class ComputeShaderPass {
public:
    // Creates the pipeline state on the wrapper's device for its node; a failure is
    // reported and leaves the pass without one.
    void init(CommandWrapper* commands, const softgpu::Ref<softgpu::RootSignature>& rootSignature,
              const void* bytecode, uint32_t length);
    // Binds the two heaps as tables 0 and 1 from their starts and dispatches X x Y x 1
    // groups, then submits.
    void dispatch(const softgpu::Ref<softgpu::DescriptorHeap>& heap0,
                  const softgpu::Ref<softgpu::DescriptorHeap>& heap1, uint32_t x, uint32_t y);

    CommandWrapper* commands = nullptr;
    softgpu::Ref<softgpu::RootSignature> rootSignature;
    softgpu::Ref<softgpu::PipelineState> pipelineState;
};

}  // namespace nebx
