// The device: creates every other object of one adapter and writes descriptors.
#pragma once

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/object.h"
#include "platform/softgpu/pipeline_types.h"

namespace softgpu {

class CommandAllocator;
class CommandList;
class CommandQueue;
class DescriptorHeap;
class Fence;
class Heap;
class PipelineState;
class QueryHeap;
class Resource;
class RootSignature;
class StateObject;

class Device final : public Object {
public:
    Adapter* adapter() const { return m_adapter.get(); }
    uint32_t getNodeCount() const { return m_nodeCount; }
    // One bit per node; a shift by 32 would be undefined.
    uint32_t getAllNodesMask() const { return m_nodeCount >= 32 ? 0xFFFFFFFFu : (1u << m_nodeCount) - 1; }
    Luid getAdapterLuid() const { return m_adapter->luid(); }
    // kOk unless the adapter's switch says the device was removed.
    Result getDeviceRemovedReason() const;
    Result checkFeatureSupport(FeatureDataOptions5& out) const;

    // ---- Work submission
    Result createCommandQueue(const CommandQueueDesc& desc, Ref<CommandQueue>& out);
    Result createCommandAllocator(CommandListType type, Ref<CommandAllocator>& out);
    // The list starts open, recording into the allocator.
    Result createCommandList(uint32_t nodeMask, CommandListType type, CommandAllocator* allocator,
                             Ref<CommandList>& out);
    Result createFence(uint64_t initialValue, FenceFlags flags, Ref<Fence>& out);
    Result createQueryHeap(const QueryHeapDesc& desc, Ref<QueryHeap>& out);

    // ---- Memory
    Result createHeap(const HeapDesc& desc, Ref<Heap>& out);
    Result createCommittedResource(const HeapProperties& properties, HeapFlags heapFlags,
                                   const ResourceDesc& desc, ResourceStates initialState, Ref<Resource>& out);
    // The resource's bytes are the heap's bytes from offset (a multiple of 64 KiB).
    Result createPlacedResource(Heap* heap, uint64_t offset, const ResourceDesc& desc,
                                ResourceStates initialState, Ref<Resource>& out);
    // Size and alignment of the descriptions placed one after the other; a size of
    // UINT64_MAX for an invalid description.
    ResourceAllocationInfo getResourceAllocationInfo(uint32_t visibleMask, uint32_t numDescs,
                                                     const ResourceDesc* descs) const;
    // The footprints of subresources copied to or from a buffer at baseOffset.
    void getCopyableFootprints(const ResourceDesc& desc, uint32_t firstSubresource, uint32_t numSubresources,
                               uint64_t baseOffset, PlacedSubresourceFootprint* layouts, uint32_t* numRows,
                               uint64_t* rowSizeInBytes, uint64_t* totalBytes) const;

    // ---- Descriptors (views are written at once; a null resource gives a view reading zero)
    Result createDescriptorHeap(const DescriptorHeapDesc& desc, Ref<DescriptorHeap>& out);
    uint32_t getDescriptorHandleIncrementSize(DescriptorHeapType type) const;
    void createShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                  CpuDescriptorHandle dest);
    void createUnorderedAccessView(Resource* resource, Resource* counter, const UnorderedAccessViewDesc* desc,
                                   CpuDescriptorHandle dest);
    void createConstantBufferView(const ConstantBufferViewDesc* desc, CpuDescriptorHandle dest);
    void createRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                CpuDescriptorHandle dest);
    // D16_UNORM or D32_FLOAT textures; the depth test reads and writes them in that format.
    void createDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                CpuDescriptorHandle dest);
    void copyDescriptorsSimple(uint32_t count, CpuDescriptorHandle dest, CpuDescriptorHandle source,
                               DescriptorHeapType type);
    void createSampler(const SamplerDesc* desc, CpuDescriptorHandle dest);

    // ---- Pipelines (root_signature.cpp, pipeline_state.cpp, state_object.cpp): a bad
    // blob, description or unresolved export gives kErrorInvalidArg and a finding.
    Result createRootSignature(uint32_t nodeMask, const void* blob, size_t size, Ref<RootSignature>& out);
    Result createComputePipelineState(const ComputePipelineStateDesc& desc, Ref<PipelineState>& out);
    // Triangles into up to eight targets; lines, blending, depth and stencil tests, wireframe
    // and the tessellation and geometry stages are not drawn yet and refused.
    Result createGraphicsPipelineState(const GraphicsPipelineStateDesc& desc, Ref<PipelineState>& out);
    Result createStateObject(const StateObjectDesc& desc, Ref<StateObject>& out);

    // ---- Sharing: heaps, committed resources and fences created shared can be opened
    // by any device of the process (another adapter's only with the cross-adapter flag).
    Result createSharedHandle(Object* object, const void* securityAttributes, uint32_t access,
                              const wchar_t* name, SharedHandle* handle);
    Result openSharedHandle(SharedHandle handle, Ref<Heap>& out);
    Result openSharedHandle(SharedHandle handle, Ref<Resource>& out);
    Result openSharedHandle(SharedHandle handle, Ref<Fence>& out);

    // A node mask naming nodes of this device (0 is node 0); `single` asks for one bit.
    bool isValidNodeMask(uint32_t mask, bool single) const;

private:
    friend class Adapter;
    explicit Device(Adapter* adapter);
    ~Device() override;
    Result checkHeapProperties(const HeapProperties& properties) const;

    Ref<Adapter> m_adapter;
    uint32_t m_nodeCount;
};

// Closes a handle of createSharedHandle; false when it names nothing.
bool closeSharedHandle(SharedHandle handle);

// The live resource holding a GPU virtual address and the offset of the address in it.
bool resolveGpuVirtualAddress(uint64_t address, Ref<Resource>& resource, uint64_t& offset);

// The segment group a heap of these properties is charged to.
MemorySegmentGroup segmentGroupOf(const HeapProperties& properties);

}  // namespace softgpu
