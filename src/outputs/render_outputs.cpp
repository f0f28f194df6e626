/*
 * Creates the buffers a render writes on each device, along with the shared copies through which
 * separate devices exchange them. create sizes the request, checks it against each adapter's
 * budget, makes the per-device resources and, when the main device has too few nodes for the
 * device list, places the shared ones in cross-adapter heaps. A resource that cannot be made is
 * reported and its slot stays null, so a caller asks isComplete before using the set. The slot
 * formulas in create, element and isComplete have to agree.
 */
#include "src/outputs/render_outputs.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/heap.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/outputs/output_kinds.h"

namespace nebx {

using softgpu::HeapFlags;
using softgpu::ResourceDesc;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

namespace {

constexpr const char* kWhere = "nebx::TamiroCore::createOutputResources";
constexpr uint64_t kAutoExposureBytes = 1024;
// Both the main heap and the inverse heaps are opened on a second device, so both need these
// flags.
constexpr HeapFlags kCrossAdapterHeapFlags = HeapFlags::Shared | HeapFlags::SharedCrossAdapter;

ResourceDesc bufferDesc(uint64_t bytes) {
    return ResourceDesc::buffer(bytes, ResourceFlags::AllowUnorderedAccess);
}

ResourceDesc crossAdapterBufferDesc(uint64_t bytes) {
    return ResourceDesc::buffer(bytes, ResourceFlags::AllowCrossAdapter);
}

// The description of a kind: the overlay is a texture at the display size, the others
// buffers at the render size.
ResourceDesc kindDesc(int kind, const RenderOutputs::Request& r, bool crossAdapter) {
    if (kind == kOverlayOutput) {
        ResourceDesc d = ResourceDesc::texture2D(outputKindFormat(kind), r.outputWidth, r.outputHeight);
        d.flags = crossAdapter ? ResourceFlags::AllowCrossAdapter : ResourceFlags::AllowUnorderedAccess;
        // Two adapters have to agree on where each texel lies, so the shared overlay uses the
        // plain row-by-row layout.
        if (crossAdapter) d.layout = softgpu::TextureLayout::RowMajor;
        return d;
    }
    // The cast makes the product 64-bit: 70,000 x 70,000 pixels is 4.9 billion and would wrap in
    // 32 bits.
    const uint64_t bytes = outputBufferBytes(kind, uint64_t(r.renderWidth) * r.renderHeight);
    return crossAdapter ? crossAdapterBufferDesc(bytes) : bufferDesc(bytes);
}

// Asks the device what the resource really takes, which can be more than its byte count because of
// alignment. The budget totals and the offsets in the shared heap are built from these sizes.
uint64_t allocationSize(const Device& main, const ResourceDesc& desc) {
    return main.device->getResourceAllocationInfo(0, 1, &desc).sizeInBytes;
}

softgpu::HeapProperties defaultHeap(uint32_t creationMask, uint32_t visibleMask) {
    softgpu::HeapProperties p;
    p.type = softgpu::HeapType::Default;
    p.creationNodeMask = creationMask;
    p.visibleNodeMask = visibleMask;
    return p;
}

// A name longer than 127 characters is cut, not overrun.
void nameResource(softgpu::Resource* resource, const char* name, const char* suffix) {
    char text[128];
    std::snprintf(text, sizeof text, "%s%s", name, suffix);
    resource->setName(text);
}

// What a creation call made (its result r), named name + suffix; null after reporting its
// failure.
RenderOutputs::ResourcePtr namedOrReported(softgpu::Result r, RenderOutputs::ResourcePtr resource,
                                           const char* name, const char* suffix, int line) {
    // Has to come before the naming, which would otherwise go through a null resource.
    if (softgpu::failed(r)) {
        reportD3DError(r, kWhere, line);
        return nullptr;
    }
    nameResource(resource.get(), name, suffix);
    return resource;
}

// A committed resource named name + suffix, or a reported failure and null.
RenderOutputs::ResourcePtr createCommitted(const Device& device, const softgpu::HeapProperties& heap,
                                           HeapFlags flags, const ResourceDesc& desc, ResourceStates state,
                                           const char* name, const char* suffix, int line) {
    RenderOutputs::ResourcePtr resource;
    softgpu::Result r = device.device->createCommittedResource(heap, flags, desc, state, resource);
    return namedOrReported(r, std::move(resource), name, suffix, line);
}

// The placed counterpart of createCommitted: the resource takes no memory of its own but lies
// offset bytes into heap.
RenderOutputs::ResourcePtr createPlaced(const Device& device, softgpu::Heap* heap, uint64_t offset,
                                        const ResourceDesc& desc, ResourceStates state, const char* name,
                                        const char* suffix, int line) {
    // A heap that could not be made was reported once already.
    if (!heap) return nullptr;
    RenderOutputs::ResourcePtr resource;
    softgpu::Result r = device.device->createPlacedResource(heap, offset, desc, state, resource);
    return namedOrReported(r, std::move(resource), name, suffix, line);
}

// A shared cross-adapter heap on owner, opened on opener; null views after a reported failure.
void createOpenedHeap(const Device& owner, const Device& opener, uint64_t size, const wchar_t* handleName,
                      RenderOutputs::HeapPtr& created, RenderOutputs::HeapPtr& opened, int line) {
    softgpu::HeapDesc desc;
    desc.sizeInBytes = size;
    desc.properties = defaultHeap(owner.nodeMask, owner.allNodesMask);
    desc.flags = kCrossAdapterHeapFlags;
    softgpu::Result r = owner.device->createHeap(desc, created);
    if (softgpu::failed(r)) {
        reportD3DError(r, kWhere, line);
        // Without a heap there is nothing to share; opened stays as it was, and createPlaced later
        // skips a null heap.
        return;
    }
    softgpu::SharedHandle handle = nullptr;
    r = owner.device->createSharedHandle(created.get(), nullptr, softgpu::kGenericAll, handleName, &handle);
    if (softgpu::failed(r)) {
        reportD3DError(r, kWhere, line);
        return;
    }
    r = opener.device->openSharedHandle(handle, opened);
    if (softgpu::failed(r)) reportD3DError(r, kWhere, line);
    // Reached whether or not the opening worked, so the handle does not leak. An opened heap holds
    // its own reference and does not need the handle any more.
    softgpu::closeSharedHandle(handle);
}

template <class T>
void resetTable(TsUtils::Table<T>& table, int32_t count) {
    // Clearing first drops the references of an earlier creation, which could otherwise survive in
    // slots that create skips, such as those of disabled kinds.
    table.clear();
    table.setCount(count);
}

}  // namespace

// Tells whether a device must go through shared heaps to reach the main one. A linked node uses
// the main device object with a higher node mask: with main at mask 1, mask 2 on the same object
// is a node, while another object, or mask 1 again, is separate. Index 0 and indices outside the
// table are not separate.
bool RenderOutputs::isSeparateDevice(const DeviceTable& devices, int device) {
    if (device <= 0 || device >= devices.count()) return false;
    const Device& main = *devices[0];
    const Device& other = *devices[device];
    return other.device.get() != main.device.get() || other.nodeMask <= main.nodeMask;
}

bool RenderOutputs::allDevicesAreNodes(const DeviceTable& devices) {
    if (devices.count() == 0) return false;
    for (int d = 1; d < devices.count(); ++d)
        if (isSeparateDevice(devices, d)) return false;
    // Also false when the list is longer than the number of nodes the main device has.
    return uint32_t(devices.count()) <= devices[0]->device->getNodeCount();
}

// Works out the memory of a request without creating anything. The sizes come from the main device
// and stand for all the others.
RenderOutputs::Requirement RenderOutputs::requirement(const Device& main, const Request& request,
                                                      int32_t deviceCount) {
    Requirement q;
    uint64_t normalDepth = 0;
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        if (isOutputDisabled(kind, request.outputFlags)) continue;
        const uint64_t bytes = allocationSize(main, kindDesc(kind, request, false));
        // Disabled kinds add nothing, just as create makes no buffer for them.
        q.elements += bytes;
        if (kind == kNormalDepthOutput) normalDepth = bytes;
    }
    const int32_t mattes = clampMatteCount(request.matteCount);
    const uint64_t pixels = uint64_t(request.renderWidth) * request.renderHeight;
    uint64_t extra = allocationSize(main, bufferDesc(kAutoExposureBytes));
    if (mattes > 0) {
        // Each matte takes 4 bytes a pixel, and one sample counter of 1 byte a pixel serves all of
        // them: at 1920 x 1080 that is 8,294,400 bytes a matte plus 2,073,600, before alignment.
        extra += uint64_t(mattes) * allocationSize(main, bufferDesc(pixels * 4));
        extra += allocationSize(main, bufferDesc(pixels));
    }
    // A lone device renders both parities into one set of buffers but the normal and depth
    // output's (see create): counting a second set would refuse sizes that fit.
    const uint64_t secondParity = deviceCount == 1 ? normalDepth : q.elements;
    // With 100 MB of elements, 16 MB of them normal and depth, and 10 MB extra, a lone device
    // needs 126 MB, each of several devices 210 MB and the shared heap 110 MB.
    q.perDevice = q.elements + secondParity + extra;
    q.sharedHeap = q.elements + extra;
    return q;
}

namespace {

// What a creation asks of the budget of device d's adapter, d its first device: the nodes of an
// adapter draw on its one budget, and the shared heap lives on the main one.
uint64_t adapterBytes(const RenderOutputs::DeviceTable& devices, const RenderOutputs::Requirement& sizes,
                      bool shared, int32_t d) {
    const softgpu::Adapter* adapter = devices[d]->adapter.get();
    // With three devices at 210 MB, the first two on one adapter, and a 110 MB shared heap, index
    // 0 gives 530 MB and index 2 gives 210 MB.
    uint64_t bytes = d == 0 && shared ? sizes.sharedHeap : 0;
    // Starting at d is enough because d is the first device of its adapter; a later one would miss
    // those before it.
    for (int32_t e = d; e < devices.count(); ++e)
        if (devices[e]->adapter.get() == adapter) bytes += sizes.perDevice;
    return bytes;
}

}  // namespace

// Two devices on a main device with one node need the heap; two linked nodes of one device do not.
bool RenderOutputs::needsSharedHeap(const DeviceTable& devices) {
    return devices.count() > 0 && devices[0]->device->getNodeCount() < uint32_t(devices.count());
}

// The same sum that checkBudgets tests for device 0, so a caller can learn the figure without
// creating anything. It is 0 without devices.
uint64_t RenderOutputs::mainDeviceBytes(const DeviceTable& devices, const Request& request) {
    if (devices.count() == 0) return 0;
    const Device& main = *devices[0];
    return adapterBytes(devices, requirement(main, request, devices.count()), needsSharedHeap(devices), 0);
}

// Passes when the adapter cannot report its memory, so a failed query does not block a render. A
// refusal is logged and its two figures are kept in m_refusal.
bool RenderOutputs::checkBudget(const Device& device, uint64_t required, const char* what) {
    softgpu::VideoMemoryInfo info;
    if (softgpu::failed(device.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info)))
        return true;
    // Adds on the usage side because budget minus usage is unsigned and would wrap to a huge value
    // once usage is over budget.
    if (info.budget >= info.currentUsage + required) return true;
    // Signed and held at 0 for the same reason: a budget of 8 GB with 9 GB in use shows 0
    // available, not a wrapped number.
    const long long available =
        std::max(static_cast<long long>(info.budget) - static_cast<long long>(info.currentUsage), 0ll);
    logError("ERROR: Not enough memory for %s (%lld available, %lld required)", what, available,
             static_cast<long long>(required));
    m_refusal = {uint64_t(available), required};
    return false;
}

bool RenderOutputs::checkBudgets(const DeviceTable& devices, const Requirement& sizes, bool shared) {
    const int32_t count = devices.count();
    for (int32_t d = 0; d < count; ++d) {
        const softgpu::Adapter* adapter = devices[d]->adapter.get();
        bool counted = false;
        // An adapter met under an earlier device was already checked with the sum over all its
        // devices; a second check would count only some of them.
        for (int32_t e = 0; e < d; ++e) counted = counted || devices[e]->adapter.get() == adapter;
        if (counted) continue;
        if (!checkBudget(*devices[d], adapterBytes(devices, sizes, shared, d), "output buffers"))
            return false;
    }
    return true;
}

// Drops the placed resources before the heaps they lie in.
void RenderOutputs::releaseShared() {
    sharedElements.clear();
    sharedMattes.clear();
    sharedCounters.clear();
    sharedAutoExposure.clear();
    sharedHeaps.clear();
    inverseSharedHeaps.clear();
}

void RenderOutputs::release() {
    outputElements.clear();
    outputMattes.clear();
    // For a separate device this table refers to a buffer placed in an inverse shared heap, so it
    // is emptied before the heaps go.
    outputAutoExposure.clear();
    releaseShared();
    m_matteCount = 0;
}

// Builds the whole set anew. False means a zero size or a refused budget; a single resource that
// fails does not change the result but leaves a null slot for isComplete to find. An empty device
// list succeeds with empty tables.
bool RenderOutputs::create(const DeviceTable& devices, const Request& input) {
    Request request = input;
    // Clamped once here, so that the table sizes and the slot indices below use one count.
    request.matteCount = clampMatteCount(input.matteCount);
    const int32_t mattes = request.matteCount;
    const int32_t count = devices.count();
    m_matteCount = mattes;
    // Cleared so that the figures of an earlier refusal are not taken for this call's.
    m_refusal = {};
    checkerMotionWritten = false;

    // The old heaps go with their placed resources, so that the budget checks below do not
    // count memory about to be replaced.
    releaseShared();
    resetTable(outputElements, count * 2 * kOutputKindCount);
    resetTable(outputMattes, mattes * count);
    outputAutoExposure.setCount(count);
    if (count == 0) return true;

    if (request.renderWidth == 0 || request.renderHeight == 0 || request.outputWidth == 0 ||
        request.outputHeight == 0) {
        logError("ERROR: Cannot create output buffers of size %ux%u (display %ux%u)", request.renderWidth,
                 request.renderHeight, request.outputWidth, request.outputHeight);
        return false;
    }

    const Device& main = *devices[0];
    const Requirement sizes = requirement(main, request, count);
    const uint64_t pixels = uint64_t(request.renderWidth) * request.renderHeight;

    const bool shared = needsSharedHeap(devices);
    // Runs before the first allocation, so a refused request takes no memory. Without
    // safeAllocations the creation is simply tried.
    if (request.safeAllocations && !checkBudgets(devices, sizes, shared)) return false;

    for (int32_t d = 0; d < count; ++d) {
        const Device& device = *devices[d];
        const bool separate = isSeparateDevice(devices, d);
        // Other nodes have to reach the main device's buffers, so those are visible to all nodes;
        // buffers of the other devices are visible to their own node alone.
        const softgpu::HeapProperties heap =
            defaultHeap(device.nodeMask, d == 0 ? device.allNodesMask : device.nodeMask);
        for (int parity = 0; parity < 2; ++parity) {
            for (int kind = 0; kind < kOutputKindCount; ++kind) {
                // Slots run by device, then parity, then kind: device 1 at parity 0 starts at 2 x
                // kOutputKindCount.
                ResourcePtr& slot = outputElements[(2 * d + parity) * kOutputKindCount + kind];
                // One GPU reads and writes the same buffers in both parities; only the
                // normal and depth output keeps the previous frame's values apart.
                if (count == 1 && parity == 1 && kind != kNormalDepthOutput) {
                    // Parity 0 was filled on the previous pass, so its buffer exists by now; a
                    // kind that is disabled stays null in both.
                    slot = outputElements[kind];
                    continue;
                }
                if (isOutputDisabled(kind, request.outputFlags)) continue;
                // The name's suffix is the parity, which tells the two otherwise equal buffers
                // apart.
                slot = createCommitted(device, heap,
                                       outputKindIsShared(kind) ? HeapFlags::Shared : HeapFlags::None,
                                       kindDesc(kind, request, false), ResourceStates::UnorderedAccess,
                                       outputKindName(kind), parity ? " [1]" : " [0]", __LINE__);
            }
        }
        for (int32_t m = 0; m < mattes; ++m)
            outputMattes[d * mattes + m] =
                createCommitted(device, heap, HeapFlags::None, bufferDesc(pixels * 4),
                                ResourceStates::UnorderedAccess, "MultiMatte", "", __LINE__);
        // A separate device gets its auto exposure buffer in createSharedResources instead, placed
        // where the main device can see it.
        if (!separate) {
            outputAutoExposure[d] =
                createCommitted(device, defaultHeap(device.nodeMask, device.allNodesMask), HeapFlags::None,
                                bufferDesc(kAutoExposureBytes),
                                d == 0 ? ResourceStates::UnorderedAccess : ResourceStates::Common,
                                "Auto Exposure", "", __LINE__);
        }
    }

    // Sized for several devices even when no shared heap follows, in which case the entries stay
    // unfilled.
    if (count > 1) {
        sharedHeaps.setCount(count);
        sharedElements.setCount(count * kOutputKindCount);
        sharedMattes.setCount(mattes * count);
        sharedCounters.setCount(mattes > 0 ? count : 0);
        // Two halves: entry d is the main device's view of device d's heap, and entry count + d is
        // that device's own.
        inverseSharedHeaps.setCount(2 * count);
        sharedAutoExposure.setCount(2 * count);
    }

    if (shared) createSharedResources(devices, request, sizes);
    return true;
}

// Sets up two directions of exchange. One heap on the main device, opened on each separate device,
// holds the elements, the mattes and the sample counter; a small heap on each separate device,
// opened on the main one, holds its auto exposure. Errors are reported and leave null views, and
// the placements that depend on them are skipped.
void RenderOutputs::createSharedResources(const DeviceTable& devices, const Request& request,
                                          const Requirement& sizes) {
    const int32_t count = devices.count();
    const int32_t mattes = request.matteCount;
    const Device& main = *devices[0];
    const uint64_t pixels = uint64_t(request.renderWidth) * request.renderHeight;

    {
        softgpu::HeapDesc desc;
        desc.sizeInBytes = sizes.sharedHeap;
        desc.properties = defaultHeap(main.nodeMask, main.allNodesMask);
        desc.flags = kCrossAdapterHeapFlags;
        softgpu::Result r = main.device->createHeap(desc, sharedHeaps[0]);
        if (softgpu::failed(r)) reportD3DError(r, kWhere, __LINE__);
    }
    if (sharedHeaps[0]) {
        softgpu::SharedHandle handle = nullptr;
        softgpu::Result r = main.device->createSharedHandle(sharedHeaps[0].get(), nullptr,
                                                            softgpu::kGenericAll, L"Shared Heap", &handle);
        if (softgpu::failed(r)) {
            reportD3DError(r, kWhere, __LINE__);
        } else {
            for (int32_t d = 1; d < count; ++d) {
                // A linked node belongs to the main device object and needs no view of its own.
                if (!isSeparateDevice(devices, d)) continue;
                r = devices[d]->device->openSharedHandle(handle, sharedHeaps[d]);
                if (softgpu::failed(r)) reportD3DError(r, kWhere, __LINE__);
            }
            // Closed after the last device has opened the heap, since they all open it through
            // this one handle.
            softgpu::closeSharedHandle(handle);
        }
    }
    const uint64_t autoExposureSize = allocationSize(main, bufferDesc(kAutoExposureBytes));
    for (int32_t d = 1; d < count; ++d) {
        if (!isSeparateDevice(devices, d)) continue;
        // The roles are swapped here: device d owns the heap, kept at count + d, and the main
        // device opens it into entry d.
        createOpenedHeap(*devices[d], main, autoExposureSize, L"Inverse Shared Heap",
                         inverseSharedHeaps[count + d], inverseSharedHeaps[d], __LINE__);
    }

    // Every participant places the same description at the same offset of its view of the heap.
    auto placeOnAll = [&](uint64_t offset, const ResourceDesc& desc, const char* name, const char* suffix,
                          auto&& slotOf) {
        for (int32_t d = 0; d < count; ++d) {
            // Linked nodes are passed over and their slots stay null.
            if (d != 0 && !isSeparateDevice(devices, d)) continue;
            slotOf(d) = createPlaced(*devices[d], sharedHeaps[d].get(), offset, desc, ResourceStates::Common,
                                     name, suffix, __LINE__);
        }
    };
    // Grows by the size of each thing placed: with elements of 8 MB and 4 MB, the offsets are 0
    // and 8 MB, and the first matte starts at 12 MB.
    uint64_t offset = 0;
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        // Skips the kind for all devices at once, so that their offsets stay in step.
        if (isOutputDisabled(kind, request.outputFlags)) continue;
        const ResourceDesc desc = kindDesc(kind, request, true);
        // Indexed by kind first and device second, unlike outputElements.
        placeOnAll(offset, desc, outputKindName(kind), " [shared]",
                   [&](int32_t d) -> ResourcePtr& { return sharedElements[kind * count + d]; });
        offset += allocationSize(main, desc);
    }
    for (int32_t m = 0; m < mattes; ++m) {
        const ResourceDesc desc = crossAdapterBufferDesc(pixels * 4);
        placeOnAll(offset, desc, "MultiMatte [shared]", "",
                   [&](int32_t d) -> ResourcePtr& { return sharedMattes[m * count + d]; });
        offset += allocationSize(main, desc);
    }
    // The counter comes last in the heap, so the offset does not move on after it. The slots of
    // the separate devices and of the main one are views of the same bytes.
    if (mattes > 0)
        placeOnAll(offset, crossAdapterBufferDesc(pixels), "SampleCount [shared]", "",
                   [&](int32_t d) -> ResourcePtr& { return sharedCounters[d]; });

    const ResourceDesc autoExposure = crossAdapterBufferDesc(kAutoExposureBytes);
    for (int32_t d = 1; d < count; ++d) {
        if (!isSeparateDevice(devices, d)) continue;
        // This buffer and the next lie at offset 0 of the same heap, seen from the main device and
        // from device d, so both name the same memory.
        sharedAutoExposure[d] =
            createPlaced(main, inverseSharedHeaps[d].get(), 0, autoExposure, ResourceStates::CopySource,
                         "Auto Exposure [shared main]", "", __LINE__);
        sharedAutoExposure[count + d] =
            createPlaced(*devices[d], inverseSharedHeaps[count + d].get(), 0, autoExposure,
                         ResourceStates::CopySource, "Auto Exposure [shared]", "", __LINE__);
        // Device d now uses the placed buffer as its ordinary auto exposure output, and the main
        // device sees the contents through entry d of sharedAutoExposure.
        outputAutoExposure[d] = sharedAutoExposure[count + d];
    }
}

// Confirms that the set fits these devices, flags and mattes and that the needed slots are filled.
// Pass the values given to create: a different device or matte count fails on the table sizes.
bool RenderOutputs::isComplete(const DeviceTable& devices, uint32_t outputFlags, int32_t matteCount) const {
    const int32_t count = devices.count();
    if (count == 0 || outputElements.count() != count * 2 * kOutputKindCount) return false;
    for (int32_t slot = 0; slot < outputElements.count(); ++slot)
        if (!isOutputDisabled(slot % kOutputKindCount, outputFlags) && !outputElements[slot]) return false;
    const int32_t mattes = clampMatteCount(matteCount);
    if (outputMattes.count() != mattes * count) return false;
    for (const ResourcePtr& matte : outputMattes)
        if (!matte) return false;
    const uint32_t nodes = devices[0]->device->getNodeCount();
    if (uint32_t(count) == nodes || uint32_t(count) + 1 == nodes) return true;
    // Linked nodes of one device reach the main device's buffers directly, however many
    // nodes the adapter has beyond them.
    if (allDevicesAreNodes(devices)) return true;
    // Devices that are not all nodes of the main one exchange their outputs through its shared
    // heap, so that heap has to exist.
    return sharedHeaps.count() > 0 && sharedHeaps[0];
}

// Gives a reference to an empty pointer for anything out of range, so a caller tests the result
// for null and not its arguments. The reference into the table holds until the next create or
// release.
const RenderOutputs::ResourcePtr& RenderOutputs::element(int device, int parity, int kind) const {
    static const ResourcePtr kNone;
    const int32_t slot = (2 * device + parity) * kOutputKindCount + kind;
    // The kind and parity are tested one by one because a bad value could still land on a valid
    // slot of another output; a device that is too high shows as a slot past the end.
    if (device < 0 || parity < 0 || parity > 1 || kind < 0 || kind >= kOutputKindCount ||
        slot >= outputElements.count())
        return kNone;
    return outputElements[slot];
}

}  // namespace nebx
