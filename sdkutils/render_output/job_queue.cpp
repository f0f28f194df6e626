/*
 * Moves slot numbers in a circle between two bounded queues: a producer takes one from m_free and
 * submits it to m_pending, and a worker runs the job and puts the number back. The job's data lies
 * in m_slots under that number, which belongs to one thread at a time. User counting in start and
 * stop is guarded by m_lock, which the workers never take.
 */
#include "sdkutils/render_output/job_queue.h"

namespace TsUtils {

// The other initializers read m_size, so it has to stay declared before them.
JobIndexQueue::JobIndexQueue(int32_t size)
    : m_size(size > 0 ? size : 1), m_items(new int32_t[size_t(m_size)]()), m_freeCount(m_size) {}

void JobIndexQueue::put(int32_t value) {
    // A negative count is the number of waiting producers. With size 3 a fourth put takes it from
    // 0 to -1 and waits; the next get raises it to 0 and releases one.
    if (m_freeCount.fetch_sub(1) < 1) m_spaceSemaphore.acquire();
    m_putLock.lock();
    m_items[m_putIndex] = value;
    m_putIndex = m_putIndex + 1 == m_size ? 0 : m_putIndex + 1;
    m_putLock.unlock();
    if (m_itemCount.fetch_add(1) + 1 <= 0) m_itemSemaphore.release(1);
}

int32_t JobIndexQueue::get() {
    if (m_itemCount.fetch_sub(1) < 1) m_itemSemaphore.acquire();
    m_getLock.lock();
    const int32_t value = m_items[m_getIndex];
    m_getIndex = m_getIndex + 1 == m_size ? 0 : m_getIndex + 1;
    m_getLock.unlock();
    if (m_freeCount.fetch_add(1) + 1 <= 0) m_spaceSemaphore.release(1);
    return value;
}

JobProc::~JobProc() = default;

JobQueue::JobQueue() { initCriticalSectionWithSpin(&m_lock); }

// Does not wait for workers: the last user's stop has to come first.
JobQueue::~JobQueue() {
    m_slots.reset();
    m_free.reset();
    m_pending.reset();
    if (m_ownsThreads) delete m_threads;
    deleteCriticalSection(&m_lock);
}

bool JobQueue::setThreadManager(ThreadManager* manager) {
    CriticalSectionLock lock(m_lock);
    if (m_users != 0) return false;
    if (manager) {
        if (manager != m_threads) {
            if (m_ownsThreads) delete m_threads;
            m_threads = manager;
            m_ownsThreads = false;
        }
    } else if (!m_ownsThreads) {
        m_threads = newThreadManager();
        m_ownsThreads = true;
    }
    return true;
}

bool JobQueue::start(int32_t threads, int32_t capacity) {
    if (threads < 1) threads = getNumThreads();
    if (capacity < threads + 1) capacity = threads + 1;
    CriticalSectionLock lock(m_lock);
    // Only the first user's thread count and capacity take effect.
    if (m_users++ > 0) return false;
    if (capacity != m_capacity) {
        m_slots = std::make_unique<Slot[]>(size_t(capacity));
        m_free = std::make_unique<JobIndexQueue>(capacity);
        m_pending = std::make_unique<JobIndexQueue>(capacity);
        m_capacity = capacity;
        for (int32_t i = 0; i < capacity; ++i) m_free->put(i);
    }
    if (!m_threads) {
        m_threads = newThreadManager();
        m_ownsThreads = true;
    }
    // Only workers that really started are counted, so that stop waits for those alone.
    for (int32_t i = 0; i < threads; ++i) {
        m_running.fetch_add(1);
        if (m_threads->runProcedure(this, uint64_t(i)) != 0) m_running.fetch_sub(1);
    }
    return true;
}

bool JobQueue::stop() {
    CriticalSectionLock lock(m_lock);
    if (m_users <= 0) return false;
    if (--m_users > 0) return false;
    while (m_running.load() > 0) {
        // The -1 queues up behind the submitted jobs, so these still run. Each one ends a single
        // worker.
        m_pending->put(-1);
        m_exit.wait();
    }
    return true;
}

int32_t JobQueue::acquireSlot() { return m_free->get(); }

void JobQueue::releaseSlot(int32_t slot) { m_free->put(slot); }

void JobQueue::submit(JobGroup* group, int32_t slot, void* file) {
    // Counted and filled in before the put, since a worker may take the slot at once.
    group->pending.fetch_add(1);
    m_slots[slot].file = file;
    m_slots[slot].group = group;
    m_pending->put(slot);
}

void JobQueue::wait(JobGroup* group) {
    // The waiter takes one off the count, so the last job finds 0 and sets the event. With two
    // jobs: 2 to 1 here, then 0, then -1 and set. Without a waiter no job finds 0. This works for
    // one waiting thread per group.
    if (group->pending.fetch_sub(1) - 1 >= 0) group->done.wait();
    group->pending.fetch_add(1);
}

void JobQueue::run(uint64_t threadIndex) {
    for (;;) {
        const int32_t slot = m_pending->get();
        if (slot == -1) break;
        JobGroup* group = m_slots[slot].group;
        (void)group->procedure->execute(int32_t(threadIndex), slot, m_slots[slot].file);
        if (group->pending.fetch_sub(1) == 0) group->done.set();
        m_free->put(slot);
    }
    // Lowered before the event, so that stop sees the new count when it wakes.
    m_running.fetch_sub(1);
    m_exit.set();
}

}  // namespace TsUtils
