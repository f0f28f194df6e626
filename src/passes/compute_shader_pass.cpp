/*
 * Turns a compute kernel and a root signature into a pipeline state, then records and submits one
 * dispatch at a time with it. dispatch works from the wrapper, signature and state that init
 * stored, so a successful init has to come first.
 */
#include "src/passes/compute_shader_pass.h"

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"

namespace nebx {

void ComputeShaderPass::init(CommandWrapper* commands_,
                             const softgpu::Ref<softgpu::RootSignature>& rootSignature_, const void* bytecode,
                             uint32_t length) {
    commands = commands_;
    rootSignature = rootSignature_;
    softgpu::ComputePipelineStateDesc desc;
    desc.rootSignature = rootSignature.get();
    desc.cs = {bytecode, length};
    desc.nodeMask = commands->nodeMask;
    desc.cachedPso = {};
    desc.flags = softgpu::PipelineStateFlags::None;
    // Released before the new one is created, so a failed second init cannot leave the earlier
    // kernel in place under the new signature.
    pipelineState.reset();
    softgpu::Result hr = commands->device->createComputePipelineState(desc, pipelineState);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::ComputeShaderPass::init", 20);
}

void ComputeShaderPass::dispatch(const softgpu::Ref<softgpu::DescriptorHeap>& heap0,
                                 const softgpu::Ref<softgpu::DescriptorHeap>& heap1, uint32_t x, uint32_t y) {
    softgpu::CommandList& list = *commands->list;
    list.setPipelineState(pipelineState.get());
    list.setComputeRootSignature(rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {heap0.get(), heap1.get()};
    // The heaps are bound before the tables because the table handles point into them.
    list.setDescriptorHeaps(2, heaps);
    list.setComputeRootDescriptorTable(0, heap0->getGpuDescriptorHandleForHeapStart());
    list.setComputeRootDescriptorTable(1, heap1->getGpuDescriptorHandleForHeapStart());
    list.dispatch(x, y, 1);
    commands->execute();
}

}  // namespace nebx
