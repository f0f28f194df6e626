#include "platform/softgpu/command_list.h"

#include <cstdarg>
#include <string>

#include "platform/os/text_format.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

// ---- CommandAllocator -----------------------------------------------------------------

CommandAllocator::CommandAllocator(Device* device, CommandListType type) : m_device(device), m_type(type) {}

CommandAllocator::~CommandAllocator() = default;

Result CommandAllocator::reset() {
    if (m_recordingList) {
        if (validationEnabled())
            reportValidationError("reset of a command allocator while a list records into it");
        return kErrorFail;
    }
    if (m_inFlight.load(std::memory_order_acquire) > 0) {
        if (validationEnabled())
            reportValidationError(
                "reset of a command allocator whose recorded work has not finished executing");
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_inFlight.load(std::memory_order_acquire) == 0; });
    }
    for (auto& r : m_used) {
        r->clear();
        m_free.push_back(std::move(r));
    }
    m_used.clear();
    return kOk;
}

detail::Recording* CommandAllocator::beginRecording(CommandList* list) {
    std::unique_ptr<detail::Recording> r;
    if (!m_free.empty()) {
        r = std::move(m_free.back());
        m_free.pop_back();
    } else {
        r = std::make_unique<detail::Recording>();
    }
    r->type = m_type;
    r->list = list;
    m_recordingList = list;
    m_used.push_back(std::move(r));
    return m_used.back().get();
}

void CommandAllocator::endRecording(CommandList* list) {
    if (m_recordingList == list) m_recordingList = nullptr;
}

void CommandAllocator::endExecution() {
    if (m_inFlight.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.notify_all();
    }
}

// ---- CommandList ----------------------------------------------------------------------

namespace {
bool isCopyState(ResourceStates s) {
    return (s & ~(ResourceStates::CopyDest | ResourceStates::CopySource)) == ResourceStates::Common;
}

// Byte offset of texel (x, y, z) in a region laid out with these pitches.
uint64_t texelOffset(uint64_t base, uint64_t rowPitch, uint64_t slicePitch, FormatInfo f, uint32_t x,
                     uint32_t y, uint32_t z) {
    return base + z * slicePitch + static_cast<uint64_t>(y / f.blockSize) * rowPitch +
           static_cast<uint64_t>(x / f.blockSize) * f.bytesPerBlock;
}
}  // namespace

CommandList::CommandList(Device* device, uint32_t nodeMask, CommandListType type)
    : m_device(device), m_nodeMask(nodeMask), m_type(type) {}

CommandList::~CommandList() {
    if (m_open && m_allocator) m_allocator->endRecording(this);
}

void CommandList::fail(const char* format, ...) {
    m_failed = true;
    if (!validationEnabled()) return;
    // Whole, however long the resource names in it (a texture's path).
    va_list args;
    va_start(args, format);
    const std::string text = kxos::formattedV(format, args);
    va_end(args);
    const std::string n = name();
    reportValidationError("command list '%s': %s", n.c_str(), text.c_str());
}

bool CommandList::recordable(const char* call) {
    if (m_open) return true;
    if (validationEnabled()) reportValidationError("%s on a closed command list '%s'", call, name().c_str());
    return false;
}

Result CommandList::close() {
    if (!m_open) {
        if (validationEnabled())
            reportValidationError("close of command list '%s' that is not open", name().c_str());
        return kErrorFail;
    }
    m_open = false;
    m_allocator->endRecording(this);
    return m_failed ? kErrorInvalidArg : kOk;
}

Result CommandList::reset(CommandAllocator* allocator) {
    if (!allocator) return kErrorPointer;
    if (m_open) {
        if (validationEnabled())
            reportValidationError("reset of command list '%s' that is still open", name().c_str());
        return kErrorFail;
    }
    if (allocator->type() != m_type) return kErrorInvalidArg;
    if (allocator->m_recordingList && allocator->m_recordingList != this) {
        if (validationEnabled())
            reportValidationError("reset of command list '%s' on an allocator another list records into",
                                  name().c_str());
        return kErrorInvalidArg;
    }
    m_allocator = allocator;
    m_recording = allocator->beginRecording(this);
    m_open = true;
    m_failed = false;
    m_computeRootSignature = nullptr;
    m_graphicsRootSignature = nullptr;
    m_pipeline = nullptr;
    m_hasStateObject = false;
    return kOk;
}

void CommandList::resourceBarrier(uint32_t count, const ResourceBarrier* barriers) {
    if (!recordable("resourceBarrier") || count == 0) return;
    if (!barriers) return fail("resourceBarrier without barriers");
    for (uint32_t i = 0; i < count; ++i) {
        const ResourceBarrier& b = barriers[i];
        switch (b.type) {
            case BarrierType::Transition: {
                Resource* r = b.transition.resource;
                if (!r) return fail("transition barrier without a resource");
                if (r->device() != m_device.get()) return fail("transition of a resource of another device");
                if (b.transition.subresource != kAllSubresources &&
                    b.transition.subresource >= r->subresourceCount())
                    return fail("transition of subresource %u of '%s', which has %u",
                                b.transition.subresource, r->name().c_str(), r->subresourceCount());
                if (m_type == CommandListType::Copy &&
                    (!isCopyState(b.transition.before) || !isCopyState(b.transition.after)))
                    return fail("transition of '%s' from 0x%X to 0x%X on a copy list", r->name().c_str(),
                                static_cast<unsigned>(b.transition.before),
                                static_cast<unsigned>(b.transition.after));
                break;
            }
            case BarrierType::Aliasing:
            case BarrierType::UnorderedAccess:
                break;
            default:
                return fail("barrier of unknown type %u", static_cast<unsigned>(b.type));
        }
    }
    auto* cmd = m_recording->append<detail::BarrierCmd>(detail::Op::Barrier, sizeof(ResourceBarrier) * count);
    cmd->count = count;
    std::memcpy(const_cast<ResourceBarrier*>(cmd->barriers()), barriers, sizeof(ResourceBarrier) * count);
    for (uint32_t i = 0; i < count; ++i) {
        m_recording->hold(barriers[i].transition.resource);
        m_recording->hold(barriers[i].uav.resource);
        m_recording->hold(barriers[i].aliasing.before);
        m_recording->hold(barriers[i].aliasing.after);
    }
}

void CommandList::copyResource(Resource* dst, Resource* src) {
    if (!recordable("copyResource")) return;
    if (!dst || !src) return fail("copyResource with a null resource");
    if (dst == src) return fail("copyResource of '%s' onto itself", dst->name().c_str());
    if (dst->device() != m_device.get() || src->device() != m_device.get())
        return fail("copyResource with a resource of another device");
    const ResourceDesc& a = dst->getDesc();
    const ResourceDesc& b = src->getDesc();
    if (a.dimension != b.dimension || a.width != b.width || a.height != b.height ||
        a.depthOrArraySize != b.depthOrArraySize || dst->subresourceCount() != src->subresourceCount() ||
        formatInfo(a.format).bytesPerBlock != formatInfo(b.format).bytesPerBlock)
        return fail("copyResource between '%s' and '%s' of different shapes", dst->name().c_str(),
                    src->name().c_str());
    auto* cmd = m_recording->append<detail::CopyResourceCmd>(detail::Op::CopyResource);
    cmd->dst = dst;
    cmd->src = src;
    if (src->isCpuWritable()) {
        cmd->header.readsCpu = 1;
        m_recording->cpuReads.push_back({src, 0, src->dataSize()});
    }
    m_recording->hold(dst);
    m_recording->hold(src);
}

void CommandList::copyBufferRegion(Resource* dst, uint64_t dstOffset, Resource* src, uint64_t srcOffset,
                                   uint64_t bytes) {
    if (!recordable("copyBufferRegion")) return;
    if (!dst || !src) return fail("copyBufferRegion with a null resource");
    if (dst->device() != m_device.get() || src->device() != m_device.get())
        return fail("copyBufferRegion with a resource of another device");
    if (dst->getDesc().dimension != ResourceDimension::Buffer ||
        src->getDesc().dimension != ResourceDimension::Buffer)
        return fail("copyBufferRegion with a texture");
    if (dstOffset > dst->dataSize() || bytes > dst->dataSize() - dstOffset)
        return fail("copyBufferRegion writes [%llu, +%llu) past the end of '%s' (%llu bytes)",
                    static_cast<unsigned long long>(dstOffset), static_cast<unsigned long long>(bytes),
                    dst->name().c_str(), static_cast<unsigned long long>(dst->dataSize()));
    if (srcOffset > src->dataSize() || bytes > src->dataSize() - srcOffset)
        return fail("copyBufferRegion reads [%llu, +%llu) past the end of '%s' (%llu bytes)",
                    static_cast<unsigned long long>(srcOffset), static_cast<unsigned long long>(bytes),
                    src->name().c_str(), static_cast<unsigned long long>(src->dataSize()));
    auto* cmd = m_recording->append<detail::CopyBufferRegionCmd>(detail::Op::CopyBufferRegion);
    *cmd = {cmd->header, dst, dstOffset, src, srcOffset, bytes};
    if (src->isCpuWritable() && bytes) {
        cmd->header.readsCpu = 1;
        m_recording->cpuReads.push_back({src, srcOffset, srcOffset + bytes});
    }
    m_recording->hold(dst);
    m_recording->hold(src);
}

void CommandList::copyTextureRegion(const TextureCopyLocation* dst, uint32_t dstX, uint32_t dstY,
                                    uint32_t dstZ, const TextureCopyLocation* src, const Box* srcBox) {
    if (!recordable("copyTextureRegion")) return;
    if (!dst || !src || !dst->resource || !src->resource)
        return fail("copyTextureRegion with a null location");
    if (dst->resource->device() != m_device.get() || src->resource->device() != m_device.get())
        return fail("copyTextureRegion with a resource of another device");
    if (dst->type == TextureCopyType::PlacedFootprint && src->type == TextureCopyType::PlacedFootprint)
        return fail("copyTextureRegion between two footprints");

    struct Side {
        detail::CopySide copy;
        uint32_t subresource;
        Format format;
        uint32_t width, height, depth;
    };
    auto describe = [&](const TextureCopyLocation& l, Side& s, const char* which) -> bool {
        Resource* r = l.resource;
        s.copy.resource = r;
        if (l.type == TextureCopyType::PlacedFootprint) {
            const PlacedSubresourceFootprint& f = l.placedFootprint;
            FormatInfo info = formatInfo(f.footprint.format);
            if (r->getDesc().dimension != ResourceDimension::Buffer) {
                fail("copyTextureRegion %s footprint on texture '%s'", which, r->name().c_str());
                return false;
            }
            if (info.bytesPerBlock == 0 || f.footprint.width == 0 || f.footprint.height == 0 ||
                f.footprint.depth == 0) {
                fail("copyTextureRegion %s footprint with an empty extent or unknown format %u", which,
                     static_cast<unsigned>(f.footprint.format));
                return false;
            }
            uint64_t rowBytes =
                (f.footprint.width + info.blockSize - 1) / info.blockSize * uint64_t(info.bytesPerBlock);
            if (f.offset % kTextureDataPlacementAlignment != 0 ||
                f.footprint.rowPitch % kTextureDataPitchAlignment != 0 || f.footprint.rowPitch < rowBytes) {
                fail(
                    "copyTextureRegion %s footprint at offset %llu with row pitch %u breaks the 512/256 "
                    "rules",
                    which, static_cast<unsigned long long>(f.offset), f.footprint.rowPitch);
                return false;
            }
            uint32_t rows = (f.footprint.height + info.blockSize - 1) / info.blockSize;
            s.copy.offset = f.offset;
            s.copy.rowPitch = f.footprint.rowPitch;
            s.copy.slicePitch = uint64_t(f.footprint.rowPitch) * rows;
            s.subresource = kAllSubresources;
            s.format = f.footprint.format;
            s.width = f.footprint.width;
            s.height = f.footprint.height;
            s.depth = f.footprint.depth;
        } else {
            if (r->getDesc().dimension == ResourceDimension::Buffer ||
                l.subresourceIndex >= r->subresourceCount()) {
                fail("copyTextureRegion %s subresource %u of '%s' does not exist", which, l.subresourceIndex,
                     r->name().c_str());
                return false;
            }
            const SubresourceLayout& sl = r->layout(l.subresourceIndex);
            s.copy.offset = sl.offset;
            s.copy.rowPitch = sl.rowPitch;
            s.copy.slicePitch = sl.slicePitch;
            s.subresource = l.subresourceIndex;
            s.format = r->getDesc().format;
            s.width = sl.width;
            s.height = sl.height;
            s.depth = sl.depth;
        }
        return true;
    };
    Side d{}, s{};
    if (!describe(*dst, d, "destination") || !describe(*src, s, "source")) return;
    FormatInfo fd = formatInfo(d.format), fs = formatInfo(s.format);
    if (fd.bytesPerBlock != fs.bytesPerBlock || fd.blockSize != fs.blockSize)
        return fail("copyTextureRegion between formats %u and %u of different sizes",
                    static_cast<unsigned>(d.format), static_cast<unsigned>(s.format));
    Box box = srcBox ? *srcBox : Box{0, 0, 0, s.width, s.height, s.depth};
    if (box.right <= box.left || box.bottom <= box.top || box.back <= box.front || box.right > s.width ||
        box.bottom > s.height || box.back > s.depth)
        return fail("copyTextureRegion source box [%u,%u)x[%u,%u)x[%u,%u) outside %ux%ux%u", box.left,
                    box.right, box.top, box.bottom, box.front, box.back, s.width, s.height, s.depth);
    uint32_t w = box.right - box.left, h = box.bottom - box.top, z = box.back - box.front;
    if (uint64_t(dstX) + w > d.width || uint64_t(dstY) + h > d.height || uint64_t(dstZ) + z > d.depth)
        return fail("copyTextureRegion destination region at (%u,%u,%u) of %ux%ux%u outside %ux%ux%u", dstX,
                    dstY, dstZ, w, h, z, d.width, d.height, d.depth);
    uint32_t blk = fs.blockSize;
    if (blk > 1 && (box.left % blk || box.top % blk || dstX % blk || dstY % blk ||
                    (w % blk && box.right != s.width) || (h % blk && box.bottom != s.height)))
        return fail("copyTextureRegion of a block-compressed format off the 4x4 block grid");

    detail::CopyTextureRegionCmd c{};
    c.dst = d.copy;
    c.src = s.copy;
    c.dst.offset = texelOffset(d.copy.offset, d.copy.rowPitch, d.copy.slicePitch, fd, dstX, dstY, dstZ);
    c.src.offset =
        texelOffset(s.copy.offset, s.copy.rowPitch, s.copy.slicePitch, fs, box.left, box.top, box.front);
    c.dstSubresource = d.subresource;
    c.srcSubresource = s.subresource;
    c.rowBytes = (w + blk - 1) / blk * uint64_t(fs.bytesPerBlock);
    c.rows = (h + blk - 1) / blk;
    c.depth = z;
    auto extent = [&](const detail::CopySide& side) {
        return side.offset + (c.depth - 1) * side.slicePitch + (c.rows - 1) * side.rowPitch + c.rowBytes;
    };
    if (extent(c.dst) > dst->resource->dataSize() || extent(c.src) > src->resource->dataSize())
        return fail("copyTextureRegion footprint runs past the end of its buffer");

    auto* cmd = m_recording->append<detail::CopyTextureRegionCmd>(detail::Op::CopyTextureRegion);
    c.header = cmd->header;
    *cmd = c;
    if (src->resource->isCpuWritable()) {
        cmd->header.readsCpu = 1;
        m_recording->cpuReads.push_back({src->resource, c.src.offset, extent(c.src)});
    }
    m_recording->hold(dst->resource);
    m_recording->hold(src->resource);
}

void CommandList::endQuery(QueryHeap* heap, QueryType type, uint32_t index) {
    if (!recordable("endQuery")) return;
    if (!heap) return fail("endQuery without a query heap");
    if (type != QueryType::Timestamp) return fail("endQuery of query type %u", static_cast<unsigned>(type));
    bool copyHeap = heap->desc().type == QueryHeapType::CopyQueueTimestamp;
    if (copyHeap != (m_type == CommandListType::Copy))
        return fail("endQuery on a %s list needs a %s timestamp heap",
                    m_type == CommandListType::Copy ? "copy" : "direct",
                    m_type == CommandListType::Copy ? "copy-queue" : "plain");
    if (index >= heap->count()) return fail("endQuery index %u of a heap of %u", index, heap->count());
    auto* cmd = m_recording->append<detail::EndQueryCmd>(detail::Op::EndQuery);
    cmd->heap = heap;
    cmd->index = index;
    m_recording->hold(heap);
}

void CommandList::resolveQueryData(QueryHeap* heap, QueryType type, uint32_t start, uint32_t count,
                                   Resource* dst, uint64_t offset) {
    if (!recordable("resolveQueryData")) return;
    if (!heap || !dst) return fail("resolveQueryData without a heap or destination");
    if (type != QueryType::Timestamp)
        return fail("resolveQueryData of query type %u", static_cast<unsigned>(type));
    if (uint64_t(start) + count > heap->count()) return fail("resolveQueryData past the end of the heap");
    if (dst->getDesc().dimension != ResourceDimension::Buffer || offset % 8 != 0 ||
        offset > dst->dataSize() || uint64_t(count) * 8 > dst->dataSize() - offset)
        return fail("resolveQueryData into '%s' at offset %llu does not fit", dst->name().c_str(),
                    static_cast<unsigned long long>(offset));
    auto* cmd = m_recording->append<detail::ResolveQueryDataCmd>(detail::Op::ResolveQueryData);
    cmd->heap = heap;
    cmd->start = start;
    cmd->count = count;
    cmd->dst = dst;
    cmd->offset = offset;
    m_recording->hold(heap);
    m_recording->hold(dst);
}

void CommandList::writeBufferImmediate(uint32_t count, const WriteBufferImmediateParameter* params,
                                       const WriteBufferImmediateMode* modes) {
    if (!recordable("writeBufferImmediate") || count == 0) return;
    if (!params) return fail("writeBufferImmediate without parameters");
    for (uint32_t i = 0; i < count; ++i)
        if (params[i].dest % 4 != 0)
            return fail("writeBufferImmediate to an address that is not 4-byte aligned");
    auto* cmd = m_recording->append<detail::WriteBufferImmediateCmd>(detail::Op::WriteBufferImmediate,
                                                                     sizeof(detail::ImmediateWrite) * count);
    cmd->count = count;
    auto* writes = const_cast<detail::ImmediateWrite*>(cmd->writes());
    for (uint32_t i = 0; i < count; ++i)
        writes[i] = {params[i].dest, params[i].value, modes ? modes[i] : WriteBufferImmediateMode::Default};
}

void CommandList::setDescriptorHeaps(uint32_t count, DescriptorHeap* const* heaps) {
    if (!recordable("setDescriptorHeaps")) return;
    if (m_type == CommandListType::Copy) return fail("setDescriptorHeaps on a copy list");
    if (count > 2 || (count && !heaps)) return fail("setDescriptorHeaps with %u heaps", count);
    bool seen[2] = {false, false};
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorHeap* h = heaps[i];
        if (!h) return fail("setDescriptorHeaps with a null heap");
        DescriptorHeapType t = h->getDesc().type;
        if (t != DescriptorHeapType::CbvSrvUav && t != DescriptorHeapType::Sampler)
            return fail("setDescriptorHeaps with a heap of type %u", static_cast<unsigned>(t));
        if (!any(h->getDesc().flags & DescriptorHeapFlags::ShaderVisible))
            return fail("setDescriptorHeaps with a heap that is not shader-visible");
        size_t k = t == DescriptorHeapType::Sampler ? 1 : 0;
        if (seen[k]) return fail("setDescriptorHeaps with two heaps of one type");
        seen[k] = true;
    }
    auto* cmd = m_recording->append<detail::SetDescriptorHeapsCmd>(detail::Op::SetDescriptorHeaps);
    for (uint32_t i = 0; i < count; ++i) {
        size_t k = heaps[i]->getDesc().type == DescriptorHeapType::Sampler ? 1 : 0;
        cmd->heaps[k] = heaps[i];
        m_recording->hold(heaps[i]);
    }
}

}  // namespace softgpu
