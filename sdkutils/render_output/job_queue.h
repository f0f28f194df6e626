// A fixed pool of worker threads running jobs held in a fixed number of slots: a producer
// takes a free slot, fills and submits it, a worker runs it and frees the slot, so a
// producer ahead of the workers waits instead of holding more memory. Jobs are counted in
// groups that a thread can wait on; starts and stops are counted so users can share a pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/render_output/sync.h"

namespace TsUtils {

// A bounded first-in-first-out queue of ints for any number of producers and consumers. A
// call that needs no waiting passes on its atomic counter without touching a semaphore.
class JobIndexQueue {
public:
    explicit JobIndexQueue(int32_t size);
    JobIndexQueue(const JobIndexQueue&) = delete;
    JobIndexQueue& operator=(const JobIndexQueue&) = delete;

    // Both block: put while the queue is full, get while it is empty.
    void put(int32_t value);
    int32_t get();
    int32_t size() const { return m_size; }

private:
    int32_t m_size;
    std::unique_ptr<int32_t[]> m_items;
    CountingSemaphore m_itemSemaphore{0, 0x7fffffff};
    std::atomic<int32_t> m_freeCount;
    SpinLock m_putLock;
    int32_t m_putIndex = 0;
    CountingSemaphore m_spaceSemaphore{0, 0x7fffffff};
    std::atomic<int32_t> m_itemCount{0};
    SpinLock m_getLock;
    int32_t m_getIndex = 0;
};

class JobProc {
public:
    virtual ~JobProc();
    // The status is not used by the queue.
    virtual int32_t execute(int32_t threadIndex, int32_t slot, void* file) = 0;
};

// Outstanding jobs that a thread can wait for.
struct JobGroup {
    explicit JobGroup(JobProc* proc) : procedure(proc) {}
    std::atomic<int32_t> pending{0};
    Event done{false, false};
    JobProc* procedure;
};

class JobQueue : public ThreadProcedure {
public:
    JobQueue();
    ~JobQueue() override;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Only while no user has started the queue (then true). Null makes an own manager.
    bool setThreadManager(ThreadManager* manager);
    ThreadManager* threadManager() const { return m_threads; }
    // Capacity at least threads + 1; threads below 1 means the process default. True for
    // the call that found no user.
    bool start(int32_t threads, int32_t capacity);
    // True for the call that removed the last user; it returns when every worker has ended.
    bool stop();
    // Blocks while every slot is busy.
    int32_t acquireSlot();
    // A slot acquired and not submitted.
    void releaseSlot(int32_t slot);
    void submit(JobGroup* group, int32_t slot, void* file);
    // Returns when every job submitted to the group so far has finished.
    void wait(JobGroup* group);
    // The worker body.
    void run(uint64_t threadIndex) override;
    const char* getThreadName() override { return nullptr; }

    int32_t capacity() const { return m_capacity; }
    int32_t running() const { return m_running.load(); }
    int32_t users() const { return m_users; }

private:
    struct Slot {
        void* file = nullptr;
        JobGroup* group = nullptr;
    };

    int32_t m_users = 0;
    std::atomic<int32_t> m_running{0};
    Event m_exit{false, false};
    CriticalSection m_lock;
    int32_t m_capacity = 0;
    std::unique_ptr<Slot[]> m_slots;
    std::unique_ptr<JobIndexQueue> m_free;
    std::unique_ptr<JobIndexQueue> m_pending;
    bool m_ownsThreads = false;
    ThreadManager* m_threads = nullptr;
};

}  // namespace TsUtils
