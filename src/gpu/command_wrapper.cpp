/*
 * Records GPU commands into one list whose memory comes from a ring of allocators, and follows
 * their completion through a fence whose value rises by one per submission. Submitting reopens the
 * list on the same allocator; moving on stamps the slot being left with the last submitted value
 * and waits for the value of the slot being entered. References kept for a slot are dropped only
 * after such a wait. A wrapper has no lock of its own, so each recording thread needs its own
 * wrapper, while several wrappers may submit to one queue.
 */
#include "src/gpu/command_wrapper.h"

#include <utility>

#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/wait_progress.h"

namespace nebx {

namespace {

// A fence's registration that keeps its event alive until the fence sets it, and then goes:
// the fence touches an event it was given once more only to set it.
class SharedEventTarget final : public softgpu::EventTarget {
public:
    explicit SharedEventTarget(std::shared_ptr<softgpu::Event> event) : m_event(std::move(event)) {}
    // Ends the object's own life, so it must come from new and be set once; nothing may touch it
    // afterwards.
    void set() override {
        m_event->set();
        delete this;
    }

private:
    std::shared_ptr<softgpu::Event> m_event;
};

}  // namespace

using softgpu::Ref;
using softgpu::ResourceStates;

// A ring size of 0 is raised to 1, because nextAllocator takes the slot number modulo the ring
// size.
CommandWrapper::CommandWrapper(const Ref<softgpu::Device>& device_, uint32_t nodeMask_,
                               Ref<softgpu::CommandQueue>& queueInOut, uint32_t ringSize_,
                               softgpu::CommandListType type)
    : device(device_), nodeMask(nodeMask_), ringSize(ringSize_ ? ringSize_ : 1) {
    const char* where = "nebx::CommandWrapper::CommandWrapper";
    allocatorSlots.setCount(static_cast<int32_t>(ringSize));
    for (AllocatorSlot& slot : allocatorSlots) {
        softgpu::Result hr = device->createCommandAllocator(type, slot.allocator);
        if (softgpu::failed(hr)) reportD3DError(hr, where, __LINE__);
        slot.fenceValue = 0;
        slot.keptBytes = 0;
        slot.keptObjects = new TsUtils::Table<Ref<softgpu::Object>>();
        slot.keptRefs = new TsUtils::Table<ResourceRef>();
    }
    if (!queueInOut) {
        softgpu::CommandQueueDesc desc;
        desc.type = type;
        desc.priority = 0;
        desc.flags = softgpu::CommandQueueFlags::None;
        desc.nodeMask = nodeMask;
        softgpu::Result hr = device->createCommandQueue(desc, queueInOut);
        if (softgpu::failed(hr)) reportD3DError(hr, where, __LINE__);
    }
    queue = queueInOut;
    if (allocatorSlots[0].allocator) {
        softgpu::Result hr =
            device->createCommandList(nodeMask, type, allocatorSlots[0].allocator.get(), list);
        if (softgpu::failed(hr)) reportD3DError(hr, where, __LINE__);
    }
    // The fence starts at 0 like lastValue, so waiting on a wrapper that has submitted nothing
    // returns at once. The shared flag is what lets getSharedFenceHandle export it.
    softgpu::Result hr = device->createFence(0, softgpu::FenceFlags::Shared, fence);
    if (softgpu::failed(hr)) reportD3DError(hr, where, __LINE__);
    lastValue = 0;
}

CommandWrapper::~CommandWrapper() {
    // The wait comes first: the GPU may still be reading the allocators and the kept resources
    // that are freed below.
    waitForFence(lastValue);
    if (current < static_cast<uint32_t>(allocatorSlots.count()))
        clearKept(allocatorSlots[static_cast<int32_t>(current)]);
    for (AllocatorSlot& slot : allocatorSlots) {
        delete slot.keptObjects;
        delete slot.keptRefs;
        slot.keptObjects = nullptr;
        slot.keptRefs = nullptr;
    }
    fence.reset();
    allocatorSlots.freeMem();
    list.reset();
    queue.reset();
    device.reset();
}

void CommandWrapper::release() { delete this; }

void CommandWrapper::clearKept(AllocatorSlot& slot) {
    if (slot.keptObjects) slot.keptObjects->clear();
    if (slot.keptRefs) slot.keptRefs->clear();
    slot.keptBytes = 0;
}

// Returns null when the handle cannot be made; a handle that is returned is the caller's to close.
softgpu::SharedHandle CommandWrapper::getSharedFenceHandle() {
    softgpu::SharedHandle handle = nullptr;
    softgpu::Result hr =
        device->createSharedHandle(fence.get(), nullptr, softgpu::kGenericAll, nullptr, &handle);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::CommandWrapper::getSharedFenceHandle", __LINE__);
        return nullptr;
    }
    return handle;
}

uint64_t CommandWrapper::execute() {
    // A wrapper missing one of its objects has nothing to submit.
    if (!list || !queue || !fence) return lastValue;
    list->close();
    softgpu::CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    // Raised before the signal, so the first submission signals 1 and 0 stays the value that needs
    // no wait.
    ++lastValue;
    queue->signal(fence.get(), lastValue);
    // A list may be reopened while its submitted commands still run, but its allocator may not be
    // reset then. The allocator therefore keeps gathering commands until nextAllocator or
    // resetAllocator empties it.
    list->reset(allocatorSlots[static_cast<int32_t>(current)].allocator.get());
    return lastValue;
}

// Values already passed return at once. A value above lastValue has not been submitted, so waiting
// for it blocks until some later execute signals it.
void CommandWrapper::waitForFence(uint64_t value) {
    if (!fence || fence->getCompletedValue() >= value) return;
    if (WaitProgressScope::open()) {
        // An event of this wait's own: a wait that the hook's events start on this wrapper
        // takes no signal meant for this one.
        softgpu::Event reached;
        // The fence holds a pointer to this local event, so the loop below may end only once the
        // event has been set.
        fence->setEventOnCompletion(value, &reached);
        while (!reached.waitFor(kWaitProgressStepMs)) WaitProgressScope::tell();
        return;
    }
    // The member event resets itself when the wait takes its signal, which leaves it ready for the
    // next wait.
    fence->setEventOnCompletion(value, &event);
    event.wait();
}

bool CommandWrapper::waitForFenceFor(uint64_t value, uint32_t milliseconds) {
    if (!fence || fence->getCompletedValue() >= value) return true;
    if (milliseconds == 0) return false;
    // One registration per value however often it is asked about: a manual-reset event stays
    // set for the later waits once reached.
    if (!m_timedWaitEvent || m_timedWaitValue != value) {
        m_timedWaitEvent = std::make_shared<softgpu::Event>(true);
        m_timedWaitValue = value;
        // The target shares ownership of the event, so a wait that times out, a switch to another
        // value or the wrapper's end leaves the fence with a live event to set.
        fence->setEventOnCompletion(value, new SharedEventTarget(m_timedWaitEvent));
    }
    m_timedWaitEvent->waitFor(milliseconds);
    // The answer comes from the fence rather than from the timed wait, so work that ends just as
    // the time runs out still counts as reached.
    return fence->getCompletedValue() >= value;
}

// Waits for submitted work only, then empties the current slot alone. References kept for commands
// that are recorded but not yet submitted go as well.
void CommandWrapper::waitIdle() {
    waitForFence(lastValue);
    clearKept(allocatorSlots[static_cast<int32_t>(current)]);
}

// With two slots and one execute, the first call stamps slot 0 with 1 and enters slot 1, whose
// value 0 needs no wait. The second call stamps slot 1, returns to slot 0 and waits until the
// fence reaches 1.
void CommandWrapper::nextAllocator() {
    allocatorSlots[static_cast<int32_t>(current)].fenceValue = lastValue;
    current = (current + 1) % ringSize;
    AllocatorSlot& slot = allocatorSlots[static_cast<int32_t>(current)];
    waitForFence(slot.fenceValue);
    clearKept(slot);
    if (!slot.allocator || !list) return;
    slot.allocator->reset();
    // Closing without submitting drops whatever was recorded since the last execute, so callers
    // must execute first to keep it.
    list->close();
    list->reset(slot.allocator.get());
}

void CommandWrapper::resetAllocator() {
    waitIdle();
    AllocatorSlot& slot = allocatorSlots[static_cast<int32_t>(current)];
    if (!slot.allocator || !list) return;
    // The open list records into this very allocator, so it has to be closed before the allocator
    // can be reset.
    list->close();
    slot.allocator->reset();
    list->reset(slot.allocator.get());
}

// Recording on a wrapper whose list was not created does nothing.
void CommandWrapper::uavBarrier(const Ref<softgpu::Resource>& resource) {
    if (!list) return;
    softgpu::ResourceBarrier b = softgpu::ResourceBarrier::makeUav(resource.get());
    list->resourceBarrier(1, &b);
}

void CommandWrapper::transition(const Ref<softgpu::Resource>& resource, ResourceStates before,
                                ResourceStates after) {
    if (!list) return;
    softgpu::ResourceBarrier b = softgpu::ResourceBarrier::makeTransition(resource.get(), before, after);
    list->resourceBarrier(1, &b);
}

// The destination must be in GenericRead and returns to it. The source gets no barrier, so it must
// already be in a state a copy can read.
void CommandWrapper::copyResource(const Ref<softgpu::Resource>& dst, const Ref<softgpu::Resource>& src) {
    if (!list) return;
    transition(dst, ResourceStates::GenericRead, ResourceStates::CopyDest);
    list->copyResource(dst.get(), src.get());
    transition(dst, ResourceStates::CopyDest, ResourceStates::GenericRead);
    keepAliveObject(dst, 0);
    keepAliveObject(src, 0);
}

void CommandWrapper::copyResourceRefs(const ResourceRef& dst, const ResourceRef& src) {
    if (!list) return;
    Ref<softgpu::Resource> d = dst.getD3D12Resource(), s = src.getD3D12Resource();
    transition(d, ResourceStates::GenericRead, ResourceStates::CopyDest);
    list->copyResource(d.get(), s.get());
    transition(d, ResourceStates::CopyDest, ResourceStates::GenericRead);
    keepAlive(dst, 0);
    keepAlive(src, 0);
}

// Here the source is the one that changes state and returns to UnorderedAccess; the destination
// must already be in CopyDest, as a readback buffer is.
void CommandWrapper::copyFromUnorderedAccess(const ResourceRef& dst, const ResourceRef& src) {
    if (!list) return;
    Ref<softgpu::Resource> d = dst.getD3D12Resource(), s = src.getD3D12Resource();
    transition(s, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    list->copyResource(d.get(), s.get());
    transition(s, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    keepAlive(dst, 0);
    keepAlive(src, 0);
}

// The byte count is the caller's figure and is not measured. The result is the slot's running
// total since it was last emptied: 100 and then 50 gives 150.
uint64_t CommandWrapper::keepAliveObject(const Ref<softgpu::Object>& object, uint64_t bytes) {
    AllocatorSlot& slot = allocatorSlots[static_cast<int32_t>(current)];
    slot.keptObjects->add(object);
    slot.keptBytes += bytes;
    return slot.keptBytes;
}

uint64_t CommandWrapper::keepAlive(const ResourceRef& ref, uint64_t bytes) {
    AllocatorSlot& slot = allocatorSlots[static_cast<int32_t>(current)];
    slot.keptRefs->add(ref);
    slot.keptBytes += bytes;
    return slot.keptBytes;
}

// ---- CommandWrapperList ---------------------------------------------------------------

CommandWrapperList::CommandWrapperList(const TsUtils::Table<Device*>& devices, uint32_t wrappersPerDevice,
                                       TsUtils::ThreadManager*)
    : deviceCount(static_cast<uint32_t>(devices.count())), perDevice(wrappersPerDevice) {
    wrappers.setCount(static_cast<int32_t>(deviceCount * perDevice));
    // Wrapper t of every device is created by one job thread when a thread manager runs
    // the creation; on the calling thread the order is device by device.
    for (uint32_t d = 0; d < deviceCount; ++d) {
        Device* device = devices[static_cast<int32_t>(d)];
        for (uint32_t t = 0; t < perDevice; ++t) {
            // A fresh copy each round: the constructor may store a new queue into it, so on a
            // device without a direct wrapper each wrapper gets its own queue and nothing of the
            // device is overwritten.
            Ref<softgpu::CommandQueue> queue = device->directWrapper ? device->directWrapper->queue : nullptr;
            wrappers[static_cast<int32_t>(d * perDevice + t)] = new CommandWrapper(
                device->device, device->nodeMask, queue, 2, softgpu::CommandListType::Direct);
        }
    }
}

// The list owns its wrappers, and releasing one waits for its submitted work, so destruction can
// block.
CommandWrapperList::~CommandWrapperList() {
    for (CommandWrapper* w : wrappers)
        if (w) w->release();
}

}  // namespace nebx
