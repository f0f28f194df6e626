// Command wrappers: one queue, one command list and a ring of allocators, each with the
// fence value that ends its work and the resources that must live until then.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/event.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"

namespace TsUtils {
class ThreadManager;
}

namespace nebx {

class Device;

struct AllocatorSlot {
    softgpu::Ref<softgpu::CommandAllocator> allocator;
    uint64_t fenceValue = 0;
    TsUtils::Table<softgpu::Ref<softgpu::Object>>* keptObjects = nullptr;
    TsUtils::Table<ResourceRef>* keptRefs = nullptr;
    uint64_t keptBytes = 0;
};

class CommandWrapper {
public:
    // With a null queue the wrapper creates one and stores it into `queue`; otherwise it
    // shares the one given. The list starts open on slot 0.
    CommandWrapper(const softgpu::Ref<softgpu::Device>& device, uint32_t nodeMask,
                   softgpu::Ref<softgpu::CommandQueue>& queue, uint32_t ringSize,
                   softgpu::CommandListType type);
    ~CommandWrapper();
    CommandWrapper(const CommandWrapper&) = delete;
    CommandWrapper& operator=(const CommandWrapper&) = delete;

    softgpu::SharedHandle getSharedFenceHandle();
    // Submits what was recorded; returns the fence value marking its completion.
    uint64_t execute();
    void waitForFence(uint64_t value);
    // Waits at most that long for the value (0 only asks); false when it is not reached yet.
    bool waitForFenceFor(uint64_t value, uint32_t milliseconds);
    void waitIdle();
    void nextAllocator();
    // Waits for the wrapper's work and empties its current allocator: the lists recorded into
    // it give up the objects they name, as the kept resources do. For a wrapper that never
    // moves on to its next allocator; what was recorded since the last execute is dropped.
    void resetAllocator();
    void uavBarrier(const softgpu::Ref<softgpu::Resource>& resource);
    void transition(const softgpu::Ref<softgpu::Resource>& resource, softgpu::ResourceStates before,
                    softgpu::ResourceStates after);
    void copyResource(const softgpu::Ref<softgpu::Resource>& dst, const softgpu::Ref<softgpu::Resource>& src);
    void copyResourceRefs(const ResourceRef& dst, const ResourceRef& src);
    void copyFromUnorderedAccess(const ResourceRef& dst, const ResourceRef& src);
    uint64_t keepAliveObject(const softgpu::Ref<softgpu::Object>& object, uint64_t bytes);
    uint64_t keepAlive(const ResourceRef& ref, uint64_t bytes);
    // Waits for the wrapper's work and destroys it.
    void release();

    softgpu::Ref<softgpu::Device> device;
    uint32_t nodeMask;
    softgpu::Ref<softgpu::CommandQueue> queue;
    softgpu::Ref<softgpu::CommandList> list;
    uint32_t current = 0;
    uint32_t ringSize;
    TsUtils::Table<AllocatorSlot> allocatorSlots{100};  // not "slots": a Qt macro
    softgpu::Ref<softgpu::Fence> fence;
    softgpu::Event event;  // auto-reset
    uint64_t lastValue = 0;

private:
    void clearKept(AllocatorSlot& slot);

    // The event the fence sets for the value a timed wait last asked about; shared with the
    // fence's registration, which outlives a wait that gave up.
    std::shared_ptr<softgpu::Event> m_timedWaitEvent;
    uint64_t m_timedWaitValue = 0;
};

// Several wrappers per device, so that worker threads record in parallel; they share the
// device's direct queue. Wrapper t of device d is at index d * wrappersPerDevice + t.
class CommandWrapperList {
public:
    CommandWrapperList(const TsUtils::Table<Device*>& devices, uint32_t wrappersPerDevice,
                       TsUtils::ThreadManager* threadManager = nullptr);
    ~CommandWrapperList();
    CommandWrapperList(const CommandWrapperList&) = delete;
    CommandWrapperList& operator=(const CommandWrapperList&) = delete;

    CommandWrapper* get(uint32_t device, uint32_t index) const {
        return wrappers[int32_t(device * perDevice + index)];
    }

    uint32_t deviceCount;
    uint32_t perDevice;
    TsUtils::Table<CommandWrapper*> wrappers;
};

}  // namespace nebx
