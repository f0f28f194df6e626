/*
 * Turns command lists, fence signals and fence waits into items and runs them in submission order.
 * Each public call builds an item and passes it to submit, which queues it for workerLoop or, in
 * synchronous mode, runs it on the calling thread; both ways end in run. Under m_mutex,
 * m_submitted and m_completed count the queued items for waitIdle, and serials tell the executor
 * which submissions abandonRayWork covers. Teardown raises m_stop, which lets queued work finish
 * but gives up on a wait whose fence has not reached its value, along with what is queued behind
 * it.
 */
#include "platform/softgpu/command_queue.h"

#include <pthread.h>

#include "platform/os/environment.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/detail/executor.h"
#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/detail/spin_wait.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
std::atomic<bool> g_synchronous{kxos::environmentSwitchOn("NEBX_SOFTGPU_SYNC")};
// Shared by the queues of all devices, so ticket ranges do not collide between them; 0 is never
// handed out at the start.
std::atomic<uint64_t> g_nextTicket{1};

// Linux allows 15 characters in a thread name, and "softgpu compute" uses all of them; a longer
// one would be rejected.
const char* threadName(CommandListType type) {
    switch (type) {
        case CommandListType::Copy:
            return "softgpu copy";
        case CommandListType::Compute:
            return "softgpu compute";
        default:
            return "softgpu direct";
    }
}
}  // namespace

void setSynchronousExecution(bool synchronous) { g_synchronous.store(synchronous); }
bool synchronousExecution() { return g_synchronous.load(); }

CommandQueue::CommandQueue(Device* device, const CommandQueueDesc& desc)
    : m_device(device),
      m_desc(desc),
      m_synchronous(synchronousExecution()),
      m_executor(std::make_unique<detail::Executor>(desc.type)) {
    // The worker starts in the body, after the members it uses have been initialized.
    if (!m_synchronous) {
        m_worker = std::thread([this] { workerLoop(); });
        pthread_setname_np(m_worker.native_handle(), threadName(desc.type));
    }
}

CommandQueue::~CommandQueue() {
    {
        // m_stop changes under the mutex so that the worker cannot test it, find it false and then
        // sleep through the notification. The same lock keeps m_waitingOn valid while it is woken,
        // as run clears it under the lock before letting go of the fence.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true, std::memory_order_release);
        if (m_waitingOn) m_waitingOn->wakeWaiters();
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
    for (Item& item : m_items) discard(item);
}

// An unusable list is dropped whether or not validation is on; the remaining lists of the call
// still run.
void CommandQueue::executeCommandLists(uint32_t count, CommandList* const* lists) {
    Item item;
    item.kind = Item::Lists;
    item.lists.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CommandList* list = lists ? lists[i] : nullptr;
        if (!list) {
            if (validationEnabled()) reportValidationError("executeCommandLists with a null list");
            continue;
        }
        if (list->isOpen() || !list->recording()) {
            if (validationEnabled())
                reportValidationError("executeCommandLists with list '%s' that is not closed",
                                      list->name().c_str());
            continue;
        }
        if (list->device() != m_device.get() || list->type() != m_desc.type) {
            if (validationEnabled())
                reportValidationError("executeCommandLists with list '%s' of another device or type",
                                      list->name().c_str());
            continue;
        }
        detail::Recording* rec = list->recording();
        // Each CPU read gets its own ticket, plus one more so that a list without reads still gets
        // a distinct base. With 3 reads and the counter at 10, the reads get 10, 11 and 12 and the
        // next list starts at 14.
        uint64_t base = g_nextTicket.fetch_add(rec->cpuReads.size() + 1, std::memory_order_relaxed);
        for (size_t k = 0; k < rec->cpuReads.size(); ++k)
            rec->cpuReads[k].resource->addPendingRead(base + k, rec->cpuReads[k].begin, rec->cpuReads[k].end);
        // Pending reads and the execution are registered before submit, because the worker may
        // finish the list before this call returns. The matching endExecution is in run or
        // discard.
        list->allocator()->beginExecution();
        item.lists.push_back({Ref<CommandAllocator>(list->allocator()), rec, base});
    }
    if (!item.lists.empty()) submit(std::move(item));
}

Result CommandQueue::submitFence(Item::Kind kind, Fence* fence, uint64_t value) {
    if (!fence) return kErrorPointer;
    Item item;
    item.kind = kind;
    item.fence = fence;
    item.value = value;
    submit(std::move(item));
    return kOk;
}

Result CommandQueue::signal(Fence* fence, uint64_t value) { return submitFence(Item::Signal, fence, value); }

Result CommandQueue::wait(Fence* fence, uint64_t value) { return submitFence(Item::Wait, fence, value); }

Result CommandQueue::getTimestampFrequency(uint64_t* frequency) const {
    if (!frequency) return kErrorPointer;
    const Result r = m_device && m_device->adapter() ? m_device->adapter()->timestampFrequencyResult() : kOk;
    *frequency = failed(r) ? 0 : kTimestampFrequency;
    return r;
}

void CommandQueue::waitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is fixed on entry, so later submissions do not prolong the wait. A synchronous
    // queue leaves both counters at 0 and returns at once.
    uint64_t target = m_submitted;
    m_idle.wait(lock, [&] { return m_completed >= target; });
}

void CommandQueue::abandonRayWork() {
    const uint64_t through = m_serials.load(std::memory_order_acquire);
    uint64_t mark = m_abandonedThrough.load(std::memory_order_relaxed);
    // Raises the mark and never lowers it: callers racing with 7 and 9 leave 9. A failed exchange
    // reloads mark, so the loop also ends when another caller has gone at least as far.
    while (mark < through &&
           !m_abandonedThrough.compare_exchange_weak(mark, through, std::memory_order_release)) {
    }
}

void CommandQueue::submit(Item&& item) {
    if (m_synchronous) {
        // A separate mutex, because run takes m_mutex for a wait. An unreached wait blocks the
        // caller here with this lock held, so the fence must be signalled from the CPU or another
        // queue.
        std::lock_guard<std::mutex> lock(m_syncMutex);
        item.serial = m_serials.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (!run(item)) discard(item);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbered in the order the worker takes them.
        item.serial = m_serials.fetch_add(1, std::memory_order_acq_rel) + 1;
        m_items.push_back(std::move(item));
        ++m_submitted;
        m_pushed.store(m_submitted, std::memory_order_release);
    }
    m_wake.notify_one();
}

void CommandQueue::workerLoop() {
    uint64_t taken = 0;
    for (;;) {
        Item item;
        // Work that follows within microseconds is taken without a sleep.
        detail::spinUntil([&] {
            return m_pushed.load(std::memory_order_acquire) > taken || m_stop.load(std::memory_order_acquire);
        });
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The spin above only saves a sleep; whether there is work is decided again here under
            // the lock.
            m_wake.wait(lock, [this] { return !m_items.empty() || m_stop.load(std::memory_order_acquire); });
            // Empty means stopping, so items still queued at teardown are taken before the worker
            // leaves.
            if (m_items.empty()) return;
            item = std::move(m_items.front());
            m_items.pop_front();
            ++taken;
        }
        bool completed = run(item);
        std::deque<Item> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_completed;
            // A wait abandoned at teardown: nothing after it may run.
            if (!completed) {
                dropped.swap(m_items);
                // Dropped items count as completed, or waitIdle would never return: with 6
                // submitted and the abandoned wait as the 4th, the count goes from 3 to 4 and then
                // to 6.
                m_completed += dropped.size();
            }
        }
        m_idle.notify_all();
        if (!completed) {
            discard(item);
            for (Item& d : dropped) discard(d);
        }
    }
}

bool CommandQueue::run(Item& item) {
    switch (item.kind) {
        case Item::Lists:
            m_executor->beginSubmission(item.serial, &m_abandonedThrough);
            for (Submitted& s : item.lists) {
                m_executor->run(*s.recording, s.ticketBase);
                s.allocator->endExecution();
                s.allocator.reset();
            }
            m_executor->finishSubmission();
            item.lists.clear();
            return true;
        case Item::Signal:
            item.fence->signal(item.value);
            return true;
        case Item::Wait: {
            if (item.fence->getCompletedValue() >= item.value) return true;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Checking m_stop and publishing the fence under one lock leaves the destructor no
                // gap: either the stop is seen here, or the destructor sees m_waitingOn and wakes
                // it.
                if (m_stop.load(std::memory_order_acquire)) return false;
                m_waitingOn = item.fence.get();
            }
            bool reached = item.fence->waitUntil(item.value, &m_stop);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waitingOn = nullptr;
            return reached;
        }
    }
    return true;
}

// Balances the bookkeeping of executeCommandLists for lists that will not run. Signals and waits
// have no lists, so a dropped signal leaves its fence unchanged.
void CommandQueue::discard(Item& item) {
    for (Submitted& s : item.lists) {
        detail::Executor::discard(*s.recording, s.ticketBase);
        s.allocator->endExecution();
    }
    item.lists.clear();
}

}  // namespace softgpu
