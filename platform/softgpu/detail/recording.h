// The recorded form of a command list: POD command records in one growable block of
// its allocator, the references that keep their objects alive until the allocator is
// reset, and the copies that read CPU-writable memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/softgpu/object.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/types.h"

namespace softgpu {
class CommandList;
class DescriptorHeap;
class PipelineState;
class QueryHeap;
class RootSignature;
class StateObject;
}  // namespace softgpu

namespace softgpu::detail {

enum class Op : uint32_t {
    Barrier,
    CopyResource,
    CopyBufferRegion,
    CopyTextureRegion,
    EndQuery,
    ResolveQueryData,
    WriteBufferImmediate,
    SetDescriptorHeaps,
    SetPipelineState,
    SetComputeRootSignature,
    SetComputeRootConstants,
    SetComputeRootArgument,
    Dispatch,
    SetStateObject,
    DispatchRays,
    BuildRaytracingAccelerationStructure,  // detail/raytracing_commands.h
    CopyRaytracingAccelerationStructure,
    EmitRaytracingAccelerationStructurePostbuildInfo,
    SetGraphicsRootSignature,  // graphics: detail/graphics_commands.h
    SetGraphicsRootConstants,
    SetGraphicsRootArgument,
    SetPrimitiveTopology,
    SetVertexBuffers,
    SetIndexBuffer,
    SetViewports,
    SetScissorRects,
    SetRenderTargets,
    ClearRenderTarget,
    Draw,
    ClearDepthStencil,
    // Later work (dispatches, ray dispatches, acceleration-structure builds, presents)
    // adds its records here and its interpretation to the executor.
};

struct CommandHeader {
    Op op;
    uint32_t size;      // bytes of the whole record, a multiple of 8
    uint32_t readsCpu;  // 1 when the record copies from a CPU-writable resource
    uint32_t pad;
};

struct BarrierCmd {
    CommandHeader header;
    uint32_t count;
    uint32_t pad;
    // followed by `count` ResourceBarrier records
    const ResourceBarrier* barriers() const { return reinterpret_cast<const ResourceBarrier*>(this + 1); }
};

struct CopyResourceCmd {
    CommandHeader header;
    Resource* dst;
    Resource* src;
};

struct CopyBufferRegionCmd {
    CommandHeader header;
    Resource* dst;
    uint64_t dstOffset;
    Resource* src;
    uint64_t srcOffset;
    uint64_t bytes;
};

// Texture copies are checked and reduced at recording to a box of texel rows: for each
// of `depth` slices and `rows` rows, rowBytes bytes move between the two sides.
struct CopySide {
    Resource* resource;
    uint64_t offset;  // byte offset of the box's first row in the resource
    uint64_t rowPitch;
    uint64_t slicePitch;
};
struct CopyTextureRegionCmd {
    CommandHeader header;
    CopySide dst;
    CopySide src;
    uint32_t dstSubresource;  // kAllSubresources when the side is a footprint
    uint32_t srcSubresource;
    uint64_t rowBytes;
    uint32_t rows;
    uint32_t depth;
};

struct EndQueryCmd {
    CommandHeader header;
    QueryHeap* heap;
    uint32_t index;
    uint32_t pad;
};

struct ResolveQueryDataCmd {
    CommandHeader header;
    QueryHeap* heap;
    uint32_t start;
    uint32_t count;
    Resource* dst;
    uint64_t offset;
};

struct ImmediateWrite {
    uint64_t dest;
    uint32_t value;
    WriteBufferImmediateMode mode;
};
struct WriteBufferImmediateCmd {
    CommandHeader header;
    uint32_t count;
    uint32_t pad;
    const ImmediateWrite* writes() const { return reinterpret_cast<const ImmediateWrite*>(this + 1); }
};

struct SetDescriptorHeapsCmd {
    CommandHeader header;
    DescriptorHeap* heaps[2];
};

struct SetPipelineStateCmd {
    CommandHeader header;
    PipelineState* pipeline;
};

struct SetComputeRootSignatureCmd {
    CommandHeader header;
    RootSignature* rootSignature;
};

struct SetComputeRootConstantsCmd {
    CommandHeader header;
    uint32_t parameter;
    uint32_t offset;  // in 32-bit values
    uint32_t count;
    uint32_t pad;
    // followed by `count` 32-bit values
    const uint32_t* values() const { return reinterpret_cast<const uint32_t*>(this + 1); }
};

// A descriptor table's GPU handle or a root CBV, SRV or UAV address.
struct SetComputeRootArgumentCmd {
    CommandHeader header;
    uint32_t parameter;
    uint32_t pad;
    uint64_t value;
};

struct DispatchCmd {
    CommandHeader header;
    uint32_t x, y, z, pad;
};

struct SetStateObjectCmd {
    CommandHeader header;
    StateObject* stateObject;
};

struct DispatchRaysCmd {
    CommandHeader header;
    DispatchRaysDesc desc;
};

// A copy source in CPU-writable memory, in record order, with the bytes it reads.
struct CpuRead {
    Resource* resource;
    uint64_t begin;
    uint64_t end;
};

// Counts a hold of a recording on a resource (defined with resources).
void noteRecordingHold(Object* object, int delta);

struct Recording {
    Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { releaseHolds(); }

    std::vector<uint64_t> words;  // records, 8-byte aligned
    std::vector<Ref<Object>> held;
    std::vector<CpuRead> cpuReads;
    CommandListType type = CommandListType::Direct;
    const CommandList* list = nullptr;  // the list that recorded it

    void clear() {
        words.clear();
        releaseHolds();
        cpuReads.clear();
    }
    // Appends a zeroed record of sizeof(T) + extra bytes and returns it.
    template <class T>
    T* append(Op op, size_t extra = 0) {
        size_t bytes = (sizeof(T) + extra + 7) & ~size_t(7);
        size_t at = words.size();
        words.resize(at + bytes / 8);
        auto* record = reinterpret_cast<T*>(words.data() + at);
        std::memset(static_cast<void*>(record), 0, bytes);
        record->header.op = op;
        record->header.size = static_cast<uint32_t>(bytes);
        return record;
    }
    void hold(Object* o) {
        if (!o) return;
        held.emplace_back(o);
        noteRecordingHold(o, 1);
    }
    void releaseHolds() {
        for (const Ref<Object>& o : held) noteRecordingHold(o.get(), -1);
        held.clear();
    }
};

}  // namespace softgpu::detail
