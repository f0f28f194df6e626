// The GPU buffers the path-tracing passes write on every device and frame parity, the
// MultiMatte buffers, the auto-exposure buffers and, when separate GPUs render together, the
// cross-adapter shared heaps with a shareable copy of every buffer.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"
#include "sdkutils/base/table.h"

namespace softgpu {
class Heap;
class Resource;
}  // namespace softgpu

namespace nebx {

class Device;

class RenderOutputs {
public:
    using ResourcePtr = softgpu::Ref<softgpu::Resource>;
    using HeapPtr = softgpu::Ref<softgpu::Heap>;
    using DeviceTable = TsUtils::Table<Device*>;

    // What one creation builds. Device 0 of the table is the main device.
    struct Request {
        uint32_t outputFlags = 0;
        uint32_t renderWidth = 0;
        uint32_t renderHeight = 0;
        // The display size, used only by the overlay texture.
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
        int32_t matteCount = 0;  // clamped to 0..kMaxMattes
        // The main device's safe-allocations switch: check the video-memory budgets first.
        bool safeAllocations = false;
    };

    // Allocation sizes on the main device: S of every existing kind, the per-device
    // requirement (two parities, of which a lone device keeps only the normal and depth
    // output apart; mattes, counter, auto exposure) and the shared heap's size.
    struct Requirement {
        uint64_t elements = 0;
        uint64_t perDevice = 0;
        uint64_t sharedHeap = 0;
    };

    // The figures of the last creation that the budget refused; zeros after one it let through.
    struct Refusal {
        uint64_t available = 0;
        uint64_t required = 0;
    };

    RenderOutputs() = default;
    RenderOutputs(const RenderOutputs&) = delete;
    RenderOutputs& operator=(const RenderOutputs&) = delete;

    // Rebuilds every table. False when a video-memory check fails (logged; what was made
    // stays). Failed device calls are reported and leave their slot empty.
    bool create(const DeviceTable& devices, const Request& request);
    // Releases every resource and heap.
    void release();

    static Requirement requirement(const Device& main, const Request& request, int32_t deviceCount);
    // What a creation of the request asks of the main device's adapter's budget: the buffers
    // of each device on it (the main device and its other nodes) and, where a separate GPU
    // hands its bands over, the shared heap. The render set-up dialog's estimate, so that a
    // size it calls fitting is not refused.
    static uint64_t mainDeviceBytes(const DeviceTable& devices, const Request& request);
    // Fewer nodes than devices: at least one separate GPU hands its bands over through
    // cross-adapter copies in a shared heap on the main device.
    static bool needsSharedHeap(const DeviceTable& devices);
    // A device other than the main one that is not a later node of the main device's object.
    static bool isSeparateDevice(const DeviceTable& devices, int device);
    // Every device is a node of the main device's object (at most its node count of them).
    static bool allDevicesAreNodes(const DeviceTable& devices);

    // Every existing kind has a buffer on every device in both parities and every matte
    // exists; true besides only when no shared copies are needed or the shared heap exists.
    bool isComplete(const DeviceTable& devices, uint32_t outputFlags, int32_t matteCount) const;

    // The buffer of a kind on a device in a parity (null when the kind does not exist).
    const ResourcePtr& element(int device, int parity, int kind) const;
    int32_t matteCount() const { return m_matteCount; }
    const Refusal& refusal() const { return m_refusal; }
    // A see-through pixel may have written the checker layer's motion since the buffers were
    // made (zeroed); until then its motion reads as none, written or not.
    bool checkerMotionWritten = false;

    // Index (2 x device + parity) x 24 + kind.
    TsUtils::Table<ResourcePtr> outputElements;
    // Index device x mattes + matte.
    TsUtils::Table<ResourcePtr> outputMattes;
    TsUtils::Table<ResourcePtr> outputAutoExposure;
    TsUtils::Table<HeapPtr> sharedHeaps;
    // Device d: opened on the main device; devices + d: created on device d.
    TsUtils::Table<HeapPtr> inverseSharedHeaps;
    // Index kind x devices + device.
    TsUtils::Table<ResourcePtr> sharedElements;
    // Index matte x devices + device.
    TsUtils::Table<ResourcePtr> sharedMattes;
    TsUtils::Table<ResourcePtr> sharedCounters;
    // Device d: the main device's view; devices + d: device d's own.
    TsUtils::Table<ResourcePtr> sharedAutoExposure;

private:
    // The resources shared across devices and their heaps, placed ones before their heaps.
    void releaseShared();
    bool checkBudget(const Device& device, uint64_t required, const char* what);
    // Every adapter's budget against all the size makes on it, before any of it is made: a
    // refused size costs no allocation, and its figures are its whole need of that adapter.
    bool checkBudgets(const DeviceTable& devices, const Requirement& sizes, bool shared);
    void createSharedResources(const DeviceTable& devices, const Request& request, const Requirement& sizes);

    int32_t m_matteCount = 0;
    Refusal m_refusal;
};

}  // namespace nebx
