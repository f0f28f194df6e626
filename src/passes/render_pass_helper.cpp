/*
 * Builds GPU passes and records their draws and dispatches into the command list of the device's
 * direct wrapper, along with the textures, buffers and views they use. A pass is created once from
 * a description that fixes its root signature, constant buffers and pipeline; the caller then
 * fills in its inputs, outputs and constants and calls draw or dispatch. Both write their views
 * one after another from a shared running position in the current part of a multi-part view heap,
 * in the order the root signature declares them. startFrameViews moves to the next part and resets
 * that position, so it belongs at a frame boundary, before passes are recorded. Resource records
 * carry the last recorded state, and the transition methods compare against it to emit barriers
 * only when the state changes.
 */
#include "src/passes/render_pass_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"

namespace nebx {

using softgpu::Format;
using softgpu::Ref;
using softgpu::ResourceStates;

namespace {

// Constant buffer views must have a size that is a multiple of 256 bytes.
constexpr uint32_t kConstantBufferAlignment = 256;

// Rounds up in integer arithmetic: 20 becomes 275 / 256 * 256 = 256, 256 stays 256, 257 becomes
// 512, and 0 stays 0. Both the allocation in fillPass and the view in bindConstantBuffers go
// through here, so a view never reaches past its buffer.
uint32_t alignConstantSize(uint32_t size) {
    return (size + kConstantBufferAlignment - 1) / kConstantBufferAlignment * kConstantBufferAlignment;
}

// What the create methods return on failure; its resource is null, which the recording methods
// check before touching it.
TrackedResource emptyRecord() { return TrackedResource{}; }

// The input layout every raster pass shares: POSITION (three floats) and TEXCOORD (two).
const softgpu::InputElementDesc kOverlayLayout[] = {
    {"POSITION", 0, Format::R32G32B32Float, 0, 0, softgpu::InputClassification::PerVertex, 0},
    {"TEXCOORD", 0, Format::R32G32Float, 0, 12, softgpu::InputClassification::PerVertex, 0},
};

// An unchecked cast, so the number stored in a description has to be the value of a
// ShaderVisibility enumerator.
softgpu::ShaderVisibility visibilityOf(uint32_t v) { return static_cast<softgpu::ShaderVisibility>(v); }

void nameResource(const Ref<softgpu::Resource>& resource, const char* name) {
    if (resource && name) setResourceName(resource, TsUtils::CharString(name));
}

// A record of a 2D texture of width x height texels of `depth` channels (1 for depth), with no
// memory yet.
TrackedResource textureRecord(Format format, uint32_t width, uint32_t height, uint32_t depth) {
    // For a texture, depth holds the channel count, whereas a buffer record keeps its element size
    // in bytes in the same field.
    TrackedResource r = TrackedResource::placeholder(width, height, depth);
    // Replaces the 1 that placeholder sets and that buffer records keep.
    r.dimension = 3;
    r.format = format;
    return r;
}

// The record's resource, made in the default heap in that state and named: the record, or the
// empty one when it could not be made (reported as from `what` at `line`).
TrackedResource committed(Device& device, const softgpu::ResourceDesc& desc, softgpu::HeapFlags heapFlags,
                          ResourceStates state, TrackedResource record, const char* name, const char* what,
                          int line) {
    // The line number is passed in because __LINE__ here would name this helper for each failure
    // rather than the create method that asked.
    const softgpu::Result hr = device.device->createCommittedResource(
        heapOf(device, softgpu::HeapType::Default), heapFlags, desc, state, record.resource);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, what, line);
        return emptyRecord();
    }
    nameResource(record.resource, name);
    // The record has to start in the state the resource was created in, since the first transition
    // uses it as the state to leave.
    record.state = state;
    return record;
}

}  // namespace

// ---- Formats and records

Format formatForChannels(uint32_t channels, uint32_t bytesPerChannel, uint32_t kind) {
    // One byte per channel always gives the four-channel normalised format, whatever the channel
    // count and kind.
    if (bytesPerChannel == 1) return Format::R8G8B8A8Unorm;
    // Column of the tables: one channel gives 0, two give 1, and any other count gives 2, so three
    // channels are stored in a four-channel format.
    const int width = channels == 1 ? 0 : channels == 2 ? 1 : 2;
    static const Format k16[3][3] = {
        {Format::R16Sint, Format::R16G16Sint, Format::R16G16B16A16Sint},
        {Format::R16Uint, Format::R16G16Uint, Format::R16G16B16A16Uint},
        {Format::R16Float, Format::R16G16Float, Format::R16G16B16A16Float},
    };
    static const Format k32[3][3] = {
        {Format::R32Sint, Format::R32G32Sint, Format::R32G32B32A32Sint},
        {Format::R32Uint, Format::R32G32Uint, Format::R32G32B32A32Uint},
        {Format::R32Float, Format::R32G32Float, Format::R32G32B32A32Float},
    };
    // Row of the tables: 0 is signed integer, 1 unsigned integer, anything else float. For
    // example, 2 channels of 2 bytes with kind 2 pick k16[2][1], R16G16Float.
    const int k = kind == 0 ? 0 : kind == 1 ? 1 : 2;
    // Any size other than 1 or 2 bytes falls through to the 32-bit table.
    return bytesPerChannel == 2 ? k16[k][width] : k32[k][width];
}

// Describes a buffer of width x height elements of elementSize bytes without allocating anything;
// the resource stays null until a create method fills it.
TrackedResource TrackedResource::placeholder(uint32_t width, uint32_t height, uint32_t elementSize) {
    TrackedResource r;
    r.dimension = 1;
    r.width = width;
    r.height = height;
    r.depth = elementSize;
    return r;
}

// ---- Helper

RenderPassHelper::RenderPassHelper(Device* device) : m_device(device) {
    // Without a device the heaps stay null, and reserveViews and createRenderTargetView then
    // refuse to work.
    if (!m_device || !m_device->device) return;
    const Ref<softgpu::Device>& d3d = m_device->device;
    // Descriptor sizes depend on the device and the heap type, so they are queried once here and
    // used as the stride in the handle arithmetic below.
    m_renderTargetIncrement = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Rtv);
    m_depthIncrement = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Dsv);
    m_viewIncrement = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    // A failed heap is reported and left null instead of stopping construction, so users of a heap
    // have to cope with its absence.
    auto makeHeap = [&](softgpu::DescriptorHeapType type, uint32_t count, bool visible,
                        Ref<softgpu::DescriptorHeap>& out, int line) {
        softgpu::DescriptorHeapDesc desc;
        desc.type = type;
        desc.numDescriptors = count;
        desc.flags =
            visible ? softgpu::DescriptorHeapFlags::ShaderVisible : softgpu::DescriptorHeapFlags::None;
        const softgpu::Result hr = d3d->createDescriptorHeap(desc, out);
        if (softgpu::failed(hr)) reportD3DError(hr, "nebx::RenderPassHelper::RenderPassHelper", line);
    };
    makeHeap(softgpu::DescriptorHeapType::Rtv, kRenderTargetSlots, false, m_renderTargetHeap, __LINE__);
    // Only this heap is shader visible, because draw and dispatch bind it to the command list. It
    // holds kViewHeapParts blocks of kViewHeapSize views, so one block can be written while the
    // GPU may still read another.
    makeHeap(softgpu::DescriptorHeapType::CbvSrvUav, kViewHeapSize * kViewHeapParts, true, m_viewHeap,
             __LINE__);
    makeHeap(softgpu::DescriptorHeapType::Dsv, kDepthSlots, false, m_depthHeap, __LINE__);
}

CommandWrapper* RenderPassHelper::commands() const { return m_device ? m_device->directWrapper : nullptr; }

// Null when there is no device or no wrapper; transitions, clears, copies, draws and dispatches
// then record nothing.
softgpu::CommandList* RenderPassHelper::list() const {
    CommandWrapper* w = commands();
    return w ? w->list.get() : nullptr;
}

// Tells whether the current local memory usage plus this allocation stays within the budget. It
// counts plain texel bytes, without alignment or padding: 1920 x 1080 with 4 channels of 2 bytes
// asks for 16,588,800 bytes. A missing adapter or a failed query counts as not fitting, so with
// safeAllocations set the create methods then return the empty record.
bool RenderPassHelper::fitsVideoMemoryBudget(uint32_t width, uint32_t height, uint32_t channels,
                                             uint32_t bytesPerChannel) const {
    if (!m_device || !m_device->adapter) return false;
    softgpu::VideoMemoryInfo info;
    if (softgpu::failed(m_device->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info)))
        return false;
    // Widening the first factor makes the whole product 64-bit; in 32 bits a large size would wrap
    // and seem to fit.
    return info.budget >= info.currentUsage + uint64_t(width) * height * channels * bytesPerChannel;
}

// Returns the empty record for a zero size, a missing device, a refused budget or a failed
// creation, so callers test the record's resource. The unnamed float parameter has no effect.
TrackedResource RenderPassHelper::createTexture(uint32_t width, uint32_t height, uint32_t channels,
                                                uint32_t bytesPerChannel, float, uint32_t kind,
                                                softgpu::ResourceFlags flags, ResourceStates state,
                                                const char* name) {
    if (!m_device || !m_device->device || width == 0 || height == 0) return emptyRecord();
    // The budget is consulted only when safeAllocations is set; otherwise the device alone decides
    // whether the allocation succeeds.
    if (safeAllocations && !fitsVideoMemoryBudget(width, height, channels, bytesPerChannel))
        return emptyRecord();
    const Format format = formatForChannels(channels, bytesPerChannel, kind);
    softgpu::ResourceDesc desc = softgpu::ResourceDesc::texture2D(format, width, height, 1, 1, flags);
    desc.layout = softgpu::TextureLayout::Unknown;
    return committed(*m_device, desc, softgpu::HeapFlags::None, state,
                     textureRecord(format, width, height, channels), name,
                     "nebx::RenderPassHelper::createTexture", __LINE__);
}

TrackedResource RenderPassHelper::createUavBuffer(uint32_t width, uint32_t height, uint32_t elementSize,
                                                  bool shared, ResourceStates state, const char* name) {
    if (!m_device || !m_device->device) return emptyRecord();
    // Sizes in 64 bits: offline outputs of 16384 x 16384 x 8 bytes pass 32 bits.
    // Views count elements in 32 bits: a buffer with more elements could not be read whole.
    const uint64_t elements = uint64_t(width) * height;
    // Zero if any of the three sizes is zero, so the one test below covers them all.
    const uint64_t bytes = elements * elementSize;
    if (bytes == 0) return emptyRecord();
    // For example, 70000 x 70000 is 4,900,000,000 elements, above the 4,294,967,295 that 32 bits
    // can count, and is refused.
    if (elements > UINT32_MAX) {
        logError("ERROR: A buffer of %llu elements is too large (%s)",
                 static_cast<unsigned long long>(elements), name ? name : "");
        return emptyRecord();
    }
    if (safeAllocations && !fitsVideoMemoryBudget(width, height, 1, elementSize)) return emptyRecord();
    return committed(*m_device,
                     softgpu::ResourceDesc::buffer(bytes, softgpu::ResourceFlags::AllowUnorderedAccess),
                     shared ? softgpu::HeapFlags::Shared : softgpu::HeapFlags::None, state,
                     TrackedResource::placeholder(width, height, elementSize), name,
                     "nebx::RenderPassHelper::createUavBuffer", __LINE__);
}

TrackedResource RenderPassHelper::createDepthBuffer(uint32_t width, uint32_t height, const char* name) {
    if (!m_device || !m_device->device || width == 0 || height == 0) return emptyRecord();
    // One channel of two bytes matches the D16Unorm format used below.
    if (safeAllocations && !fitsVideoMemoryBudget(width, height, 1, 2)) return emptyRecord();
    const softgpu::ResourceDesc desc = softgpu::ResourceDesc::texture2D(
        Format::D16Unorm, width, height, 1, 1, softgpu::ResourceFlags::AllowDepthStencil);
    // The buffer starts in DepthWrite, and setRenderTargets binds it without a transition, so
    // anything that moves it to another state has to move it back before the next depth pass.
    return committed(*m_device, desc, softgpu::HeapFlags::None, ResourceStates::DepthWrite,
                     textureRecord(Format::D16Unorm, width, height, 1), name,
                     "nebx::RenderPassHelper::createDepthBuffer", __LINE__);
}

// ---- Views

softgpu::CpuDescriptorHandle RenderPassHelper::viewCpu(int32_t index) const {
    return {m_viewHeap->getCpuDescriptorHandleForHeapStart().ptr +
            size_t(m_viewPart * kViewHeapSize + runningViewCount + index) * m_viewIncrement};
}

// Uses the same offset as viewCpu, so that the table the GPU reads starts at the views the CPU has
// just written.
softgpu::GpuDescriptorHandle RenderPassHelper::viewGpu(int32_t index) const {
    return {m_viewHeap->getGpuDescriptorHandleForHeapStart().ptr +
            uint64_t(m_viewPart * kViewHeapSize + runningViewCount + index) * m_viewIncrement};
}

softgpu::CpuDescriptorHandle RenderPassHelper::renderTargetCpu(int32_t slot) const {
    return {m_renderTargetHeap->getCpuDescriptorHandleForHeapStart().ptr +
            size_t(slot) * m_renderTargetIncrement};
}

softgpu::CpuDescriptorHandle RenderPassHelper::depthCpu(int32_t slot) const {
    return {m_depthHeap->getCpuDescriptorHandleForHeapStart().ptr + size_t(slot) * m_depthIncrement};
}

// Checks that count more views fit in the current part, without claiming them: the bind methods
// advance runningViewCount themselves. A pass asks once for all its views before writing any, so
// it is either bound whole or skipped.
bool RenderPassHelper::reserveViews(int32_t count) {
    if (!m_viewHeap) return false;
    if (count >= 0 && runningViewCount >= 0 && runningViewCount + count <= kViewHeapSize) return true;
    // Logged once per frame, since later passes would probably hit the same limit; startFrameViews
    // clears the flag.
    if (!m_overrunLogged)
        logError("ERROR: The passes of this frame need more than %d views; the rest is not drawn",
                 kViewHeapSize);
    m_overrunLogged = true;
    return false;
}

// Moves view writing to the next part of the heap. The part being left remembers the wrapper's
// latest fence value, and the part being entered is waited for, because overwriting descriptors
// that submitted work still reads would change that work's inputs.
void RenderPassHelper::startFrameViews() {
    CommandWrapper* w = commands();
    // Must be stored before m_viewPart moves on, or the value would be filed under the wrong part.
    m_partFence[m_viewPart] = w ? w->lastValue : 0;
    m_viewPart = (m_viewPart + 1) % kViewHeapParts;
    // A zero means there is no fence value to wait for, as when the part was last left without a
    // wrapper.
    if (w && m_partFence[m_viewPart]) w->waitForFence(m_partFence[m_viewPart]);
    runningViewCount = 0;
    m_overrunLogged = false;
}

// Ties the record to a slot of the render-target heap; clearRenderTarget and setRenderTargets
// later find the view through viewSlot. Giving a slot to another record overwrites the view that
// was there.
void RenderPassHelper::createRenderTargetView(TrackedResource& resource, int32_t slot) {
    if (!m_renderTargetHeap || slot < 0 || slot >= kRenderTargetSlots) {
        logError("ERROR: Render-target slot %d is outside the heap of %d", slot, kRenderTargetSlots);
        return;
    }
    resource.viewSlot = slot;
    if (resource.resource)
        m_device->device->createRenderTargetView(resource.resource.get(), nullptr, renderTargetCpu(slot));
}

// Writes the view at index places past the running position without advancing it, so a caller
// binding several inputs advances once at the end. An index outside the current part is ignored.
void RenderPassHelper::createShaderResourceView(const TrackedResource& resource, int32_t index) {
    if (!m_viewHeap || runningViewCount + index < 0 || runningViewCount + index >= kViewHeapSize) return;
    softgpu::CpuDescriptorHandle handle = viewCpu(index);
    const Ref<softgpu::Device>& d3d = m_device->device;
    if (!resource.resource) {
        // Missing inputs read as zeros, never as what a previous pass left in the slot.
        softgpu::ShaderResourceViewDesc d;
        // With no resource to take them from, the view's dimension and format have to be spelled
        // out.
        d.viewDimension =
            resource.isBuffer() ? softgpu::SrvDimension::Buffer : softgpu::SrvDimension::Texture2D;
        d.format = resource.isBuffer() ? Format::Unknown : Format::R8G8B8A8Unorm;
        d3d->createShaderResourceView(nullptr, &d, handle);
        return;
    }
    if (resource.isBuffer()) {
        // The element count is the 32-bit product of width and height; createUavBuffer has already
        // refused buffers where it would not fit. For buffers, depth is the stride in bytes.
        Device::createBufferSRV(d3d, handle, m_viewIncrement, resource.resource,
                                resource.width * resource.height, resource.depth, 0);
    } else {
        Device::createTexture2DSRV(d3d, handle, m_viewIncrement, resource.resource);
    }
}

// ---- Recording

void RenderPassHelper::transition(TrackedResource& resource, ResourceStates state) {
    if (!resource.resource || resource.state == state) return;
    softgpu::CommandList* l = list();
    // Leaves the record's state alone when no barrier can be recorded, so the two stay in step.
    if (!l) return;
    const softgpu::ResourceBarrier b =
        softgpu::ResourceBarrier::makeTransition(resource.resource.get(), resource.state, state);
    l->resourceBarrier(1, &b);
    resource.state = state;
}

// Same effect as calling transition on each entry, but with a single barrier call for the whole
// table. Null entries, records without a resource and those already in the state are skipped.
void RenderPassHelper::transitionAll(const TsUtils::Table<TrackedResource*>& resources,
                                     ResourceStates state) {
    softgpu::CommandList* l = list();
    if (!l) return;
    // The first 64 barriers stay on the stack, so usual tables need no heap allocation.
    softgpu::ResourceBarrier barriers[64];
    std::vector<softgpu::ResourceBarrier> many;
    uint32_t n = 0;
    for (TrackedResource* r : resources) {
        if (!r || !r->resource || r->state == state) continue;
        // The same resource twice in a table changes state once.
        const softgpu::ResourceBarrier b =
            softgpu::ResourceBarrier::makeTransition(r->resource.get(), r->state, state);
        // Updated inside the loop, so a second entry for the same record is seen as already in the
        // state and skipped.
        r->state = state;
        if (n < 64)
            barriers[n] = b;
        else
            many.push_back(b);
        ++n;
    }
    if (n == 0) return;
    if (n <= 64) {
        l->resourceBarrier(n, barriers);
        return;
    }
    // Joins both halves in their original order: with 70 barriers, the 64 on the stack go in front
    // of the 6 in the vector.
    many.insert(many.begin(), barriers, barriers + 64);
    l->resourceBarrier(n, many.data());
}

// The transition comes first because a target can only be cleared in the RenderTarget state. The
// record also needs a slot from createRenderTargetView, or nothing is cleared.
void RenderPassHelper::clearRenderTarget(TrackedResource& resource, const float color[4]) {
    transition(resource, ResourceStates::RenderTarget);
    softgpu::CommandList* l = list();
    if (!l || !resource.resource || resource.viewSlot < 0 || resource.viewSlot >= kRenderTargetSlots) return;
    l->clearRenderTargetView(renderTargetCpu(resource.viewSlot), color, 0, nullptr);
}

// Moves the colour targets to the RenderTarget state and binds them with the optional depth
// buffer. Entries beyond the simultaneous-target limit are ignored.
void RenderPassHelper::setRenderTargets(const TsUtils::Table<TrackedResource*>& targets,
                                        TrackedResource* depthBuffer) {
    softgpu::CommandList* l = list();
    if (!l) return;
    softgpu::CpuDescriptorHandle handles[softgpu::kSimultaneousRenderTargetCount];
    uint32_t n = 0;
    for (TrackedResource* t : targets) {
        if (n == softgpu::kSimultaneousRenderTargetCount) break;
        const int32_t slot = t ? t->viewSlot : -1;
        if (t) transition(*t, ResourceStates::RenderTarget);
        // A null entry or one without a valid slot still takes up a position, as a zero handle, so
        // the targets after it keep their output index.
        handles[n++] =
            slot >= 0 && slot < kRenderTargetSlots ? renderTargetCpu(slot) : softgpu::CpuDescriptorHandle{};
    }
    softgpu::CpuDescriptorHandle depth{};
    if (depthBuffer && depthBuffer->viewSlot >= 0 && depthBuffer->viewSlot < kDepthSlots)
        depth = depthCpu(depthBuffer->viewSlot);
    // A zero pointer means no usable depth view was found, and the pass is then bound without
    // depth.
    l->omSetRenderTargets(n, handles, false, depth.ptr ? &depth : nullptr);
}

// Copies the first subresource of a texture, or the bytes of a buffer. Both records are left in
// their copy states; the next pass or transition that uses them moves them on.
void RenderPassHelper::copyTexture(TrackedResource& source, TrackedResource& destination) {
    softgpu::CommandList* l = list();
    if (!l || !source.resource || !destination.resource) return;
    transition(source, ResourceStates::CopySource);
    transition(destination, ResourceStates::CopyDest);
    if (source.isBuffer() || destination.isBuffer()) {
        // Buffers (the denoisers' outputs, the filters' previous frames) copy as bytes, as
        // many as both hold.
        if (!source.isBuffer() || !destination.isBuffer()) return;
        const uint64_t bytes =
            std::min(source.resource->getDesc().width, destination.resource->getDesc().width);
        l->copyBufferRegion(destination.resource.get(), 0, source.resource.get(), 0, bytes);
        return;
    }
    const softgpu::TextureCopyLocation dst =
        softgpu::TextureCopyLocation::subresource(destination.resource.get(), 0);
    const softgpu::TextureCopyLocation src =
        softgpu::TextureCopyLocation::subresource(source.resource.get(), 0);
    l->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
}

// Writes one view per input, moves the inputs to the given state, then claims the views. Null
// inputs get a view too, so each input keeps its place in the table.
void RenderPassHelper::bindShaderResources(const TsUtils::Table<TrackedResource*>& inputs,
                                           ResourceStates state) {
    for (int32_t i = 0; i < inputs.count(); ++i)
        createShaderResourceView(inputs[i] ? *inputs[i] : TrackedResource{}, i);
    transitionAll(inputs, state);
    // Advanced only after the loop, because createShaderResourceView already adds its index to
    // this count.
    runningViewCount += inputs.count();
}

// Relies on the caller having reserved the views, as does bindStructuredBuffers. A buffer that
// could not be created gets address 0 but still takes its slot.
void RenderPassHelper::bindConstantBuffers(const TsUtils::Table<RenderPass::ConstantBuffer>& buffers) {
    const Ref<softgpu::Device>& d3d = m_device->device;
    for (int32_t i = 0; i < buffers.count(); ++i) {
        softgpu::CpuDescriptorHandle handle = viewCpu(i);
        const uint64_t address = buffers[i].buffer ? buffers[i].buffer->getGpuVirtualAddress() : 0;
        Device::createConstantBufferView(d3d, handle, m_viewIncrement, address,
                                         alignConstantSize(buffers[i].size));
    }
    runningViewCount += buffers.count();
}

void RenderPassHelper::bindStructuredBuffers(const TsUtils::Table<StructuredInput>& buffers) {
    const Ref<softgpu::Device>& d3d = m_device->device;
    for (int32_t i = 0; i < buffers.count(); ++i) {
        softgpu::CpuDescriptorHandle handle = viewCpu(i);
        const StructuredInput& b = buffers[i];
        if (b.buffer) {
            Device::createBufferSRV(d3d, handle, m_viewIncrement, b.buffer, b.elementCount, b.stride, 0);
        } else {
            // An absent buffer gets a null view, which replaces whatever descriptor an earlier use
            // of this part left in the slot.
            softgpu::ShaderResourceViewDesc d;
            d.viewDimension = softgpu::SrvDimension::Buffer;
            d3d->createShaderResourceView(nullptr, &d, handle);
        }
    }
    runningViewCount += buffers.count();
}

// ---- Passes

Ref<softgpu::RootSignature> RenderPassHelper::buildRootSignature(const RenderPassDesc& desc) {
    std::vector<softgpu::DescriptorRange> ranges;
    // Each range starts at register 0 of its space and follows the previous one in the table;
    // empty ranges are left out.
    auto addRange = [&](softgpu::DescriptorRangeType type, int32_t count, uint32_t space) {
        if (count > 0)
            ranges.push_back({type, uint32_t(count), 0, space, softgpu::kDescriptorRangeOffsetAppend});
    };
    // This order must match the order in which draw and dispatch bind views. With 3 textures, 1
    // constant buffer, 2 structured buffers and 2 unordered-access outputs, the table offsets are
    // 0 to 2, 3, 4 to 5 and 6 to 7.
    addRange(softgpu::DescriptorRangeType::Srv, desc.textureInputCount, 0);
    // Space 1 keeps these buffers apart from the root constants, which take register 0 of space 0.
    // In the same way, structured inputs use space 1 so as not to collide with the textures.
    addRange(softgpu::DescriptorRangeType::Cbv, desc.constantBufferSizes.count(), 1);
    addRange(softgpu::DescriptorRangeType::Srv, desc.structuredInputCount, 1);
    // Only the number of formats matters here; fillPass sizes the outputs table by the same
    // number.
    if (desc.unorderedAccess)
        addRange(softgpu::DescriptorRangeType::Uav, desc.renderTargetFormats.count(), 0);

    softgpu::RootParameter parameters[2];
    uint32_t parameterCount = 1;
    parameters[0].parameterType = softgpu::RootParameterType::DescriptorTable;
    parameters[0].descriptorTable.numDescriptorRanges = uint32_t(ranges.size());
    // Points into the vector, so no range may be added after this and the vector must live until
    // the signature is serialised.
    parameters[0].descriptorTable.descriptorRanges = ranges.data();
    parameters[0].shaderVisibility = visibilityOf(desc.visibility);
    // The constants always sit at parameter 1, which is the index draw and dispatch pass when
    // setting them.
    if (desc.rootConstantCount > 0) {
        parameters[1].parameterType = softgpu::RootParameterType::Constants32Bit;
        parameters[1].constants = {0, 0, uint32_t(desc.rootConstantCount)};
        parameters[1].shaderVisibility = visibilityOf(desc.visibility);
        parameterCount = 2;
    }
    std::vector<softgpu::StaticSamplerDesc> samplers(size_t(desc.samplers.count()));
    for (int32_t i = 0; i < desc.samplers.count(); ++i) {
        softgpu::StaticSamplerDesc& s = samplers[size_t(i)];
        const auto mode = static_cast<softgpu::TextureAddressMode>(desc.samplers[i].addressMode);
        s.filter = static_cast<softgpu::Filter>(desc.samplers[i].filter);
        s.addressU = s.addressV = s.addressW = mode;
        s.mipLodBias = 0.0f;
        s.maxAnisotropy = 0;
        s.comparisonFunc = softgpu::ComparisonFunc::Never;
        s.borderColor = softgpu::StaticBorderColor::TransparentBlack;
        s.minLod = 0.0f;
        // The largest float, so that the mip level has no upper limit.
        s.maxLod = 3.402823466e+38f;
        // Samplers take registers in the order the description lists them.
        s.shaderRegister = uint32_t(i);
        s.registerSpace = 0;
        s.shaderVisibility = visibilityOf(desc.visibility);
    }
    softgpu::RootSignatureDesc rs;
    rs.numParameters = parameterCount;
    rs.parameters = parameters;
    rs.numStaticSamplers = uint32_t(samplers.size());
    rs.staticSamplers = samplers.data();
    // Needed for the vertex layout of the raster passes; compute passes share this builder and get
    // it as well.
    rs.flags = softgpu::RootSignatureFlags::AllowInputAssemblerInputLayout;
    Ref<softgpu::Blob> blob, error;
    softgpu::Result hr =
        softgpu::serializeRootSignature(&rs, softgpu::RootSignatureVersion::V1_0, blob, &error);
    if (softgpu::failed(hr) || !blob) {
        logError("%s", error ? static_cast<const char*>(error->getBufferPointer())
                             : "root signature not serialised");
        return nullptr;
    }
    Ref<softgpu::RootSignature> out;
    hr = m_device->device->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), out);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::RenderPassHelper::buildRootSignature", __LINE__);
        return nullptr;
    }
    return out;
}

// Resets the pass to match the description: constants become zero, and inputs and outputs become
// null entries of the right count for the caller to fill. Recreating a pass therefore drops
// everything that was assigned to it before.
void RenderPassHelper::fillPass(RenderPass& pass, const RenderPassDesc& desc) {
    pass.helper = this;
    pass.topology = desc.topology;
    pass.depth = desc.depth;
    pass.rootConstants.setCount(desc.rootConstantCount > 0 ? desc.rootConstantCount : 0);
    for (uint32_t& c : pass.rootConstants) c = 0;
    pass.textureInputs.setCount(desc.textureInputCount > 0 ? desc.textureInputCount : 0);
    for (TrackedResource*& t : pass.textureInputs) t = nullptr;
    pass.structuredInputs.clear();
    pass.structuredInputs.setCount(desc.structuredInputCount > 0 ? desc.structuredInputCount : 0);
    pass.outputs.setCount(desc.renderTargetFormats.count());
    for (TrackedResource*& t : pass.outputs) t = nullptr;
    pass.constantBuffers.clear();
    for (int32_t i = 0; i < desc.constantBufferSizes.count(); ++i) {
        RenderPass::ConstantBuffer cb;
        // Keeps the unrounded size, which is how many bytes updateConstantBuffer copies; only the
        // allocation and the view are rounded up.
        cb.size = desc.constantBufferSizes[i];
        // The upload heap lets the CPU write the constants directly, and GenericRead is the state
        // such resources have to be created in.
        softgpu::HeapProperties upload = heapOf(*m_device, softgpu::HeapType::Upload);
        upload.creationNodeMask = upload.visibleNodeMask = commands() ? commands()->nodeMask : 1;
        const softgpu::Result hr = m_device->device->createCommittedResource(
            upload, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(alignConstantSize(cb.size)),
            ResourceStates::GenericRead, cb.buffer);
        if (softgpu::failed(hr)) reportD3DError(hr, "nebx::RenderPassHelper::createPass", __LINE__);
        // Added even if creation failed, so that later buffers keep their index;
        // updateConstantBuffer skips the null one.
        pass.constantBuffers.add(std::move(cb));
    }
    pass.rootSignature = buildRootSignature(desc);
}

// The part of pass creation that raster and compute share; false means no pipeline should be
// built.
bool RenderPassHelper::beginPass(RenderPass& pass, const RenderPassDesc& desc,
                                 const softgpu::VertexBufferView* vertexBufferView,
                                 const softgpu::IndexBufferView* indexBufferView, bool compute) {
    // Dropped first, so that if anything later fails the pass has no pipeline, and draw and
    // dispatch return without recording.
    pass.pipelineState.reset();
    if (!m_device || !m_device->device) return false;
    // Only the pointers are kept, so the views must outlive the pass. In return, a mesh uploaded
    // again updates its views in place and the pass picks them up without being recreated.
    pass.vertexBufferView = vertexBufferView;
    pass.indexBufferView = indexBufferView;
    pass.compute = compute ? 1 : 0;
    fillPass(pass, desc);
    return bool(pass.rootSignature);
}

void RenderPassHelper::createGraphicsPass(RenderPass& pass, const softgpu::ShaderBytecode& pixelShader,
                                          const softgpu::ShaderBytecode& vertexShader,
                                          const softgpu::VertexBufferView* vertexBufferView,
                                          const softgpu::IndexBufferView* indexBufferView,
                                          const RenderPassDesc& desc) {
    if (!beginPass(pass, desc, vertexBufferView, indexBufferView, false)) return;
    softgpu::GraphicsPipelineStateDesc d;
    d.rootSignature = pass.rootSignature.get();
    d.vs = vertexShader;
    d.ps = pixelShader;
    // Front faces are clockwise, the order in which makeFullScreenQuad lists its triangles, so the
    // quad is not culled.
    d.rasterizerState.cullMode = softgpu::CullMode::Back;
    d.rasterizerState.frontCounterClockwise = false;
    d.rasterizerState.depthClipEnable = true;
    if (desc.depth) {
        d.depthStencilState.depthEnable = true;
        d.depthStencilState.depthWriteMask = softgpu::DepthWriteMask::All;
        d.depthStencilState.depthFunc = softgpu::ComparisonFunc::Less;
        // The same format as createDepthBuffer makes, as the pipeline and the bound depth view
        // have to agree.
        d.dsvFormat = Format::D16Unorm;
    }
    // The number of elements in the layout; it has to change with kOverlayLayout.
    d.inputLayout = {kOverlayLayout, 2};
    d.primitiveTopologyType = desc.topologyType;
    d.numRenderTargets = uint32_t(desc.renderTargetFormats.count());
    for (int32_t i = 0;
         i < desc.renderTargetFormats.count() && i < int32_t(softgpu::kSimultaneousRenderTargetCount); ++i)
        d.rtvFormats[i] = desc.renderTargetFormats[i];
    const softgpu::Result hr = m_device->device->createGraphicsPipelineState(d, pass.pipelineState);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::RenderPassHelper::createGraphicsPass", __LINE__);
}

void RenderPassHelper::createComputePass(RenderPass& pass, const softgpu::ShaderBytecode& computeShader,
                                         const RenderPassDesc& desc) {
    if (!beginPass(pass, desc, nullptr, nullptr, true)) return;
    softgpu::ComputePipelineStateDesc d;
    d.rootSignature = pass.rootSignature.get();
    d.cs = computeShader;
    const softgpu::Result hr = m_device->device->createComputePipelineState(d, pass.pipelineState);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::RenderPassHelper::createComputePass", __LINE__);
}

// Shorthand for a raster pass over an overlay mesh, with clamped samplers and resources visible to
// the pixel shader only. The pass keeps pointers to the mesh's views, so the mesh must stay in
// place as long as the pass is used.
void RenderPassHelper::createPixelPass(RenderPass& pass, const softgpu::KernelBlob& pixelShader,
                                       const softgpu::KernelBlob& vertexShader, const OverlayMesh& mesh,
                                       std::initializer_list<softgpu::Format> targets,
                                       std::initializer_list<uint32_t> samplerFilters, int32_t inputs,
                                       int32_t constants, int32_t structuredInputs) {
    RenderPassDesc d;
    for (softgpu::Format f : targets) d.renderTargetFormats.add(f);
    for (uint32_t s : samplerFilters) d.samplers.add({s, uint32_t(softgpu::TextureAddressMode::Clamp)});
    d.visibility = kVisibilityPixel;
    d.textureInputCount = inputs;
    d.rootConstantCount = constants;
    d.structuredInputCount = structuredInputs;
    createGraphicsPass(pass, {&pixelShader, sizeof pixelShader}, {&vertexShader, sizeof vertexShader},
                       &mesh.vertexBufferView, &mesh.indexBufferView, d);
}

// ---- Pass

void RenderPass::setFullViewport(uint32_t width, uint32_t height) {
    // Covers the whole target with the full 0 to 1 depth range; the scissor must match, as pixels
    // outside either rectangle are dropped.
    viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    scissor = {0, 0, int32_t(width), int32_t(height)};
}

// Root constants are 32-bit words, so the float's bits are copied unchanged: 1.0f is stored as
// 0x3F800000, where a plain assignment would convert it to the integer 1. The index must be below
// the pass's constant count.
void RenderPass::setConstant(int32_t index, float value) { std::memcpy(&rootConstants[index], &value, 4); }

// Reads as many bytes from data as the description gave for this buffer, so data must be at least
// that long. An unknown index or a buffer that was not created is ignored.
void RenderPass::updateConstantBuffer(int32_t index, const void* data) {
    if (index < 0 || index >= constantBuffers.count() || !constantBuffers[index].buffer) return;
    fillBuffer(constantBuffers[index].buffer, data, constantBuffers[index].size);
}

// Records the whole pass: views, targets, pipeline state, then one indexed draw per range. It
// records nothing if the pass was not fully created, there is no command list, or its views do not
// fit in this frame's part.
void RenderPass::draw(const TsUtils::Table<DrawRange>& ranges) {
    if (!helper || !pipelineState || !rootSignature) return;
    softgpu::CommandList* l = helper->list();
    if (!l) return;
    const int32_t views = textureInputs.count() + constantBuffers.count() + structuredInputs.count();
    if (!helper->reserveViews(views)) return;
    // Taken before binding, because each bind call advances the running position; afterwards
    // viewGpu(0) would point past this pass's views.
    const softgpu::GpuDescriptorHandle table = helper->viewGpu(0);
    helper->bindShaderResources(textureInputs, ResourceStates::PixelShaderResource);
    helper->bindConstantBuffers(constantBuffers);
    // Comes after the inputs' transitions, so a resource that is both input and output ends in the
    // RenderTarget state.
    helper->setRenderTargets(outputs, depth ? depthTarget : nullptr);
    helper->bindStructuredBuffers(structuredInputs);
    l->setPipelineState(pipelineState.get());
    l->setGraphicsRootSignature(rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {helper->viewHeap()};
    // The heap has to be set before the table, whose handle points into it.
    l->setDescriptorHeaps(1, heaps);
    if (views > 0) l->setGraphicsRootDescriptorTable(0, table);
    l->rsSetViewports(1, &viewport);
    l->rsSetScissorRects(1, &scissor);
    if (vertexBufferView) l->iaSetVertexBuffers(0, 1, vertexBufferView);
    if (indexBufferView) l->iaSetIndexBuffer(indexBufferView);
    l->iaSetPrimitiveTopology(topology);
    for (int32_t i = 0; i < ranges.count(); ++i) {
        const DrawRange& r = ranges[i];
        // Passes that ask for it learn which range they are drawing: constant 1 becomes the
        // range's index and constant 2 its flags. This overwrites what the caller stored there,
        // and constant 0 is left for the caller. At least three constants are needed.
        if ((r.flags & kDrawRangeWritesIdentity) && rootConstants.count() >= 3) {
            rootConstants[1] = uint32_t(i);
            rootConstants[2] = r.flags;
        }
        // Sent again for each range, since the constants may have just changed.
        if (rootConstants.count() > 0)
            l->setGraphicsRoot32BitConstants(1, uint32_t(rootConstants.count()), rootConstants.items(), 0);
        l->drawIndexedInstanced(r.indexCount, 1, r.firstIndex, 0, r.startInstance);
    }
}

// The compute counterpart of draw: x and y count thread groups, not pixels. Outputs are bound as
// unordered-access views at the end of the table rather than as render targets. Only the inputs
// change state here, so the caller is responsible for the state of the outputs.
void RenderPass::dispatch(uint32_t x, uint32_t y) {
    if (!helper || !pipelineState || !rootSignature) return;
    softgpu::CommandList* l = helper->list();
    Device* device = helper->device();
    if (!l || !device) return;
    const int32_t views =
        textureInputs.count() + constantBuffers.count() + structuredInputs.count() + outputs.count();
    if (!helper->reserveViews(views)) return;
    // As in draw, the table start is taken before the bind calls move the running position.
    const softgpu::GpuDescriptorHandle table = helper->viewGpu(0);
    helper->bindShaderResources(textureInputs, ResourceStates::NonPixelShaderResource);
    helper->bindConstantBuffers(constantBuffers);
    helper->bindStructuredBuffers(structuredInputs);
    const uint32_t increment =
        device->device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    for (int32_t i = 0; i < outputs.count(); ++i) {
        // runningViewCount stays fixed during this loop, so output i lands i places after the
        // structured inputs, where the root signature expects it.
        softgpu::CpuDescriptorHandle handle = helper->viewCpu(i);
        const TrackedResource* out = outputs[i];
        if (!out || !out->resource) continue;
        // Buffers are described by element count and stride, textures by the mip level to write,
        // here the first.
        if (out->isBuffer())
            Device::createStructuredBufferUAV(device->device, handle, increment, out->resource,
                                              out->width * out->height, out->depth);
        else
            Device::createTextureUAV(device->device, handle, increment, out->resource, 0);
    }
    helper->runningViewCount += outputs.count();
    l->setPipelineState(pipelineState.get());
    l->setComputeRootSignature(rootSignature.get());
    softgpu::DescriptorHeap* heaps[] = {helper->viewHeap()};
    l->setDescriptorHeaps(1, heaps);
    if (views > 0) l->setComputeRootDescriptorTable(0, table);
    if (rootConstants.count() > 0)
        l->setComputeRoot32BitConstants(1, uint32_t(rootConstants.count()), rootConstants.items(), 0);
    l->dispatch(x, y, 1);
}

// ---- Overlay mesh

void OverlayMesh::upload(RenderPassHelper& helper) {
    Device* device = helper.device();
    if (!device) return;
    device->uploadBuffer(vertexBuffer, vertices.items(), uint32_t(vertices.count()), sizeof(OverlayVertex));
    // Cleared first, so a failed upload leaves an empty view instead of one describing the
    // previous buffer.
    vertexBufferView = {};
    if (softgpu::Resource* r = vertexBuffer.buffer.resource())
        vertexBufferView = {r->getGpuVirtualAddress(),
                            uint32_t(vertices.count()) * uint32_t(sizeof(OverlayVertex)),
                            uint32_t(sizeof(OverlayVertex))};
    device->uploadBuffer(indexBuffer, indices.items(), uint32_t(indices.count()), sizeof(uint32_t));
    indexBufferView = {};
    if (softgpu::Resource* r = indexBuffer.buffer.resource())
        indexBufferView = {r->getGpuVirtualAddress(), uint32_t(indices.count()) * 4u, Format::R32Uint};
}

// Replaces the mesh and ranges with two triangles covering the screen. It fills only the CPU-side
// tables, so upload must follow before the quad can be drawn.
void makeFullScreenQuad(OverlayMesh& mesh, TsUtils::Table<DrawRange>& ranges) {
    mesh.vertices.clear();
    mesh.indices.clear();
    // Clip space has y pointing up while texture coordinates have v pointing down, so the top-left
    // corner (-1, 1) gets (0, 0) and the bottom-right (1, -1) gets (1, 1).
    mesh.vertices.add({-1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    mesh.vertices.add({1.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    mesh.vertices.add({1.0f, -1.0f, 0.0f, 1.0f, 1.0f});
    mesh.vertices.add({-1.0f, -1.0f, 0.0f, 0.0f, 1.0f});
    // Both triangles share the diagonal from vertex 0 to vertex 2 and run clockwise on screen.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.add(i);
    ranges.clear();
    ranges.add(DrawRange{6, 0, 0, 0, 0});
}

}  // namespace nebx
