// Command queues: each has its own worker thread that runs submissions (command lists,
// fence signals, fence waits) in order. Submitting only enqueues and is safe from any
// thread; a GPU-side wait blocks only this queue's worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/softgpu/object.h"

namespace softgpu {

class CommandAllocator;
class CommandList;
class Device;
class Fence;
namespace detail {
struct Recording;
class Executor;
}  // namespace detail

// Execute inside executeCommandLists on the calling thread (a debugging aid; queues
// created afterwards use it). NEBX_SOFTGPU_SYNC=1 turns it on at start.
void setSynchronousExecution(bool synchronous);
bool synchronousExecution();

class CommandQueue final : public Object {
public:
    const CommandQueueDesc& getDesc() const { return m_desc; }
    Device* device() const { return m_device.get(); }

    void executeCommandLists(uint32_t count, CommandList* const* lists);
    Result signal(Fence* fence, uint64_t value);
    // The queue waits (on the GPU timeline) until the fence, of any device, reaches value.
    Result wait(Fence* fence, uint64_t value);
    // Ticks per second of timestamp queries.
    Result getTimestampFrequency(uint64_t* frequency) const;

    // Blocks the caller until everything submitted so far has executed.
    void waitIdle();
    // Asks the ray work submitted so far to end early, for a caller that will not use what it
    // would make (a render stopped by its user): the ray dispatch running ends once each of its
    // workers has finished the tile it is in, those not begun are skipped, and so are the
    // compute dispatches, draws and clears that the same command list recorded after them in
    // that work (which would make images of incomplete results: the targets keep what they
    // held). Other lists' work (a texture's mip levels) and copies, barriers, builds, signals
    // and waits run as usual; later submissions run whole.
    void abandonRayWork();

private:
    friend class Device;
    struct Submitted {
        Ref<CommandAllocator> allocator;
        detail::Recording* recording;
        uint64_t ticketBase;
    };
    struct Item {
        enum Kind { Lists, Signal, Wait } kind = Lists;
        Ref<Fence> fence;
        uint64_t value = 0;
        uint64_t serial = 0;  // from 1 in submission order
        std::vector<Submitted> lists;
    };

    CommandQueue(Device* device, const CommandQueueDesc& desc);
    ~CommandQueue() override;
    void submit(Item&& item);
    // Queues a signal or a wait of the fence at value.
    Result submitFence(Item::Kind kind, Fence* fence, uint64_t value);
    void workerLoop();
    // False when a wait was abandoned because the queue is going away.
    bool run(Item& item);
    void discard(Item& item);

    Ref<Device> m_device;
    CommandQueueDesc m_desc;
    bool m_synchronous;
    std::unique_ptr<detail::Executor> m_executor;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_items;
    uint64_t m_submitted = 0;
    std::atomic<uint64_t> m_pushed{0};  // m_submitted, readable without the lock
    uint64_t m_completed = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_serials{0};
    std::atomic<uint64_t> m_abandonedThrough{0};  // submissions up to this serial are abandoned
    Fence* m_waitingOn = nullptr;
    std::mutex m_syncMutex;
    std::thread m_worker;
};

}  // namespace softgpu
