// Command allocators and command lists: commands are recorded now and interpreted
// later by a queue, so descriptors, root arguments and buffer contents are read when
// the work executes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/softgpu/object.h"
#include "platform/softgpu/pipeline_types.h"

namespace softgpu {

class DescriptorHeap;
class Device;
class PipelineState;
class QueryHeap;
class Resource;
class RootSignature;
class StateObject;
class CommandList;
struct DispatchRaysDesc;
struct BuildRaytracingAccelerationStructureDesc;
struct RaytracingAccelerationStructurePostbuildInfoDesc;
enum class RaytracingAccelerationStructureCopyMode : uint32_t;
namespace detail {
struct Recording;
}

class CommandAllocator final : public Object {
public:
    CommandListType type() const { return m_type; }
    // Frees what was recorded. Fails while a list records into the allocator; waits
    // (and reports under validation) while recorded work still executes.
    Result reset();

    // ---- used by lists and queues
    detail::Recording* beginRecording(CommandList* list);
    void endRecording(CommandList* list);
    void beginExecution() { m_inFlight.fetch_add(1, std::memory_order_relaxed); }
    void endExecution();

private:
    friend class Device;
    friend class CommandList;
    CommandAllocator(Device* device, CommandListType type);
    ~CommandAllocator() override;

    Ref<Device> m_device;
    CommandListType m_type;
    CommandList* m_recordingList = nullptr;
    std::vector<std::unique_ptr<detail::Recording>> m_used;
    std::vector<std::unique_ptr<detail::Recording>> m_free;
    std::atomic<int32_t> m_inFlight{0};
    std::mutex m_mutex;
    std::condition_variable m_idle;
};

class CommandList final : public Object {
public:
    CommandListType type() const { return m_type; }
    uint32_t nodeMask() const { return m_nodeMask; }
    Device* device() const { return m_device.get(); }
    bool isOpen() const { return m_open; }

    // kErrorInvalidArg when a call since the last reset was invalid (it was dropped).
    Result close();
    // Reopens the list on an allocator of its type.
    Result reset(CommandAllocator* allocator);

    void resourceBarrier(uint32_t count, const ResourceBarrier* barriers);
    void copyResource(Resource* dst, Resource* src);
    void copyBufferRegion(Resource* dst, uint64_t dstOffset, Resource* src, uint64_t srcOffset,
                          uint64_t bytes);
    void copyTextureRegion(const TextureCopyLocation* dst, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
                           const TextureCopyLocation* src, const Box* srcBox);
    void endQuery(QueryHeap* heap, QueryType type, uint32_t index);
    void resolveQueryData(QueryHeap* heap, QueryType type, uint32_t startIndex, uint32_t count, Resource* dst,
                          uint64_t alignedDstOffset);
    void writeBufferImmediate(uint32_t count, const WriteBufferImmediateParameter* params,
                              const WriteBufferImmediateMode* modes);
    void setDescriptorHeaps(uint32_t count, DescriptorHeap* const* heaps);

    // ---- Compute and ray dispatch (command_list_dispatch.cpp). Root arguments are kept
    // as recorded; the descriptors they point at are read when the dispatch executes.
    void setPipelineState(PipelineState* pipeline);
    void setComputeRootSignature(RootSignature* rootSignature);
    void setComputeRoot32BitConstant(uint32_t parameter, uint32_t value, uint32_t offset);
    void setComputeRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                      uint32_t offset);
    void setComputeRootConstantBufferView(uint32_t parameter, uint64_t address);
    void setComputeRootShaderResourceView(uint32_t parameter, uint64_t address);
    void setComputeRootUnorderedAccessView(uint32_t parameter, uint64_t address);
    void setComputeRootDescriptorTable(uint32_t parameter, GpuDescriptorHandle base);
    void dispatch(uint32_t x, uint32_t y, uint32_t z);
    // The ray-tracing pipeline of later dispatchRays calls.
    void setPipelineState1(StateObject* stateObject);
    void dispatchRays(const DispatchRaysDesc* desc);

    // ---- Graphics (command_list_graphics.cpp). As on the GPU, render-target views are read
    // when they are set or cleared; root arguments and the descriptors they point at, vertex
    // and index data are read when the draw executes.
    void setGraphicsRootSignature(RootSignature* rootSignature);
    void setGraphicsRoot32BitConstant(uint32_t parameter, uint32_t value, uint32_t offset);
    void setGraphicsRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values,
                                       uint32_t offset);
    void setGraphicsRootConstantBufferView(uint32_t parameter, uint64_t address);
    void setGraphicsRootShaderResourceView(uint32_t parameter, uint64_t address);
    void setGraphicsRootUnorderedAccessView(uint32_t parameter, uint64_t address);
    void setGraphicsRootDescriptorTable(uint32_t parameter, GpuDescriptorHandle base);
    void iaSetPrimitiveTopology(PrimitiveTopology topology);
    void iaSetVertexBuffers(uint32_t startSlot, uint32_t count, const VertexBufferView* views);
    void iaSetIndexBuffer(const IndexBufferView* view);
    void rsSetViewports(uint32_t count, const Viewport* viewports);
    void rsSetScissorRects(uint32_t count, const Rect* rects);
    // rtvs: count handles, or with `range` one handle and the count that follow it.
    void omSetRenderTargets(uint32_t count, const CpuDescriptorHandle* rtvs, bool range,
                            const CpuDescriptorHandle* dsv);
    void clearRenderTargetView(CpuDescriptorHandle rtv, const float color[4], uint32_t rectCount,
                               const Rect* rects);
    // Only the depth is cleared (stencil is not drawn); depth is clamped to [0, 1].
    void clearDepthStencilView(CpuDescriptorHandle dsv, ClearFlags flags, float depth, uint8_t stencil,
                               uint32_t rectCount, const Rect* rects);
    void drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance);
    void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance);

    // ---- Acceleration structures (command_list_raytracing.cpp): geometry descriptions are
    // copied now; vertex, index and instance data are read when the work executes.
    void buildRaytracingAccelerationStructure(
        const BuildRaytracingAccelerationStructureDesc* desc, uint32_t postbuildInfoCount,
        const RaytracingAccelerationStructurePostbuildInfoDesc* postbuildInfo);
    void copyRaytracingAccelerationStructure(uint64_t dest, uint64_t source,
                                             RaytracingAccelerationStructureCopyMode mode);
    void emitRaytracingAccelerationStructurePostbuildInfo(
        const RaytracingAccelerationStructurePostbuildInfoDesc* desc, uint32_t sourceCount,
        const uint64_t* sources);

    // ---- used by queues
    CommandAllocator* allocator() const { return m_allocator.get(); }
    detail::Recording* recording() const { return m_recording; }

private:
    friend class Device;
    CommandList(Device* device, uint32_t nodeMask, CommandListType type);
    ~CommandList() override;
    bool recordable(const char* call);
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The root parameter `parameter` of the compute (or graphics) root signature when it has
    // `type`.
    bool rootParameter(const char* call, uint32_t parameter, int type, bool graphics = false);
    void setRootArgument(const char* call, uint32_t parameter, int type, uint64_t value,
                         bool graphics = false);
    void appendRootArgument(uint32_t parameter, uint64_t value, bool graphics = false);
    void setRootConstants(const char* call, uint32_t parameter, uint32_t count, const void* values,
                          uint32_t offset, bool graphics);
    // The checks and the recording both root-signature calls share.
    void setRootSignature(const char* call, RootSignature* rootSignature, bool graphics);
    bool drawable(const char* call);

    Ref<Device> m_device;
    uint32_t m_nodeMask;
    CommandListType m_type;
    Ref<CommandAllocator> m_allocator;
    detail::Recording* m_recording = nullptr;
    bool m_open = false;
    bool m_failed = false;
    // Recording state the dispatch checks need (reset with the list).
    RootSignature* m_computeRootSignature = nullptr;
    RootSignature* m_graphicsRootSignature = nullptr;
    PipelineState* m_pipeline = nullptr;
    bool m_hasStateObject = false;
};

}  // namespace softgpu
