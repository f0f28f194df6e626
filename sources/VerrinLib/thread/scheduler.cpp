/*
 * Runs tasks on a pool of worker threads, one per logical processor, built on first use. enqueue
 * puts a task into the submitting worker's own queue or a global one and wakes the workers;
 * runOneTask picks a task by priority and runTaken carries it through reruns and continuations to
 * its end. A parent finishes after its children, and an untaken failure travels up to it. A worker
 * that waits for a task runs other tasks meanwhile, while an outside thread blocks. shutdown has
 * the remaining tasks cancelled, and destroy then joins the threads and empties the queues.
 */
#include "sources/VerrinLib/thread/scheduler.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin {

namespace Detail {

// Exceptions of children that no waiter has taken yet, in the order they were reported.
struct TaskChildErrors {
    // The pointer identifies a child by comparison and is not followed. setException keeps at most
    // one entry per child, rethrowIfFailed removes it, and finishOne makes the first one left the
    // parent's own failure.
    std::vector<std::pair<const Task*, std::exception_ptr>> entries;
};

namespace {

// Priorities are array indices from 0 to 4. runOneTask has the top index 4 written out, so both
// must change together.
constexpr int kPriorities = 5;

// A ring of tasks under its own lock, on the library heap like its buffer.
struct TaskQueue : Object {
    Mutex lock;
    SharedPtr<Task>* ring = nullptr;
    int64_t capacity = 0;  // 0 or a power of two
    // Slot of the oldest task; the others follow it in order and wrap round at the end of the
    // ring.
    int64_t oldest = 0;
    int64_t count = 0;
    // count, readable without the lock: scans skip empty queues without taking their locks,
    // which most queues are when work comes from outside.
    std::atomic<int64_t> size{0};

    TaskQueue() = default;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue() { release(ring, capacity); }

    static SharedPtr<Task>* allocate(int64_t slots) {
        auto* block = static_cast<SharedPtr<Task>*>(
            verrinMalloc(uint64_t(slots) * sizeof(SharedPtr<Task>), alignof(SharedPtr<Task>)));
        // Empty pointers are built in all slots, so a push can assign to a slot and release can
        // destroy the whole block whatever it holds.
        for (int64_t i = 0; i < slots; ++i) new (block + i) SharedPtr<Task>();
        return block;
    }
    static void release(SharedPtr<Task>* block, int64_t slots) noexcept {
        if (!block) return;
        for (int64_t i = 0; i < slots; ++i) block[i].~SharedPtr<Task>();
        Detail::verrinFreeNonNull(block);
    }

    // The mask replaces a modulo because the capacity is a power of two: with capacity 16 and
    // oldest 14, task 3 is in slot 17 & 15 = 1. Needs a non-zero capacity, which push ensures
    // before it gets here.
    SharedPtr<Task>& at(int64_t i) { return ring[(oldest + i) & (capacity - 1)]; }

    void push(const SharedPtr<Task>& task) {
        std::lock_guard<Mutex> guard(lock);
        // True for the first push as well, when both are 0; capacities run 0, 16, 32, 64.
        if (count == capacity) {
            // Grown in order from the oldest, which lands in slot 0.
            const int64_t slots = std::max<int64_t>(16, capacity * 2);
            SharedPtr<Task>* grown = allocate(slots);
            for (int64_t i = 0; i < count; ++i) grown[i] = std::move(at(i));
            release(ring, capacity);
            ring = grown;
            capacity = slots;
            oldest = 0;
        }
        at(count++) = task;
        size.store(count, std::memory_order_release);
    }

    // Call with the lock held and i below count. Taking the oldest or the newest keeps the order;
    // taking from the middle moves the newest into the gap instead of shifting: A B C D without B
    // becomes A D C.
    SharedPtr<Task> takeAt(int64_t i) {
        SharedPtr<Task> task = std::move(at(i));
        if (i == 0) {
            oldest = (oldest + 1) & (capacity - 1);
        } else if (i != count - 1) {
            at(i) = std::move(at(count - 1));
        }
        --count;
        size.store(count, std::memory_order_release);
        return task;
    }

    // newestFirst: the worker's own queue; otherwise stealing and the global queue.
    template <class Filter>
    SharedPtr<Task> take(bool newestFirst, Filter passes) {
        // A push that is not visible yet reads as empty here. That costs one missed scan, since
        // workers keep looking while tasks are pending.
        if (size.load(std::memory_order_acquire) == 0) return {};
        std::lock_guard<Mutex> guard(lock);
        for (int64_t k = 0; k < count; ++k) {
            // With three tasks the newest-first scan visits 2, 1, 0. The first task that passes is
            // taken, and the filter runs under the lock.
            const int64_t i = newestFirst ? count - 1 - k : k;
            if (passes(*at(i))) return takeAt(i);
        }
        return {};
    }
};

}  // namespace

// The fields start on the record's second cache line and the record spans whole lines, so
// neither two records nor a record and whatever precedes the array share a line.
struct alignas(64) WorkerRecord {
    // Filler that keeps the neighbour's data off the line where the fields start.
    char firstLine[64] = {};
    std::unique_ptr<TaskQueue> queues[kPriorities];
    // Nesting levels of the tasks now on this worker's stack, without level 0. runOneTask searches
    // it by halving, so the order must hold.
    Stack<int32_t> activeLevels;  // sorted, without duplicates
    int32_t index = -1;
    // The innermost running task; empty between tasks. runTaken sets the previous one aside and
    // puts it back.
    SharedPtr<Task> current;
    Scheduler* owner = nullptr;
};

// The worker records, in one block of the library heap aligned to their lines.
class WorkerRecords {
public:
    WorkerRecords() = default;
    WorkerRecords(const WorkerRecords&) = delete;
    WorkerRecords& operator=(const WorkerRecords&) = delete;
    ~WorkerRecords() { reset(); }

    void create(int32_t count) {
        reset();
        m_records = static_cast<WorkerRecord*>(
            verrinMalloc(uint64_t(count) * sizeof(WorkerRecord), alignof(WorkerRecord)));
        for (int32_t i = 0; i < count; ++i) new (m_records + i) WorkerRecord();
        m_count = count;
    }
    WorkerRecord& operator[](int32_t i) { return m_records[i]; }

private:
    void reset() noexcept {
        if (!m_records) return;
        for (int32_t i = 0; i < m_count; ++i) m_records[i].~WorkerRecord();
        Detail::verrinFreeNonNull(m_records);
        m_records = nullptr;
        m_count = 0;
    }

    WorkerRecord* m_records = nullptr;
    int32_t m_count = 0;
};

static_assert(offsetof(WorkerRecord, queues) == 64 && sizeof(WorkerRecord) % 64 == 0,
              "a worker record's fields begin on its second line and it spans whole lines");

struct SchedulerData : Object {
    SchedulerWorkerThreadPriority workerPriority = SchedulerWorkerThreadPriority::Normal;
    // Queued tasks per priority, used to skip priorities without work. Raised after the push, so a
    // fast taker can bring it below zero for a moment; any value but 0 leads to a scan.
    std::atomic<int64_t> pending[kPriorities] = {};
    // All queued tasks, raised before the push. The workers' sleep depends on this one.
    std::atomic<int64_t> pendingTotal{0};
    std::mutex lock;
    std::condition_variable workSignal;
    std::condition_variable idleSignal;
    TaskQueue global[kPriorities];
    // Workers not asleep, changed under the lock. Zero is what start-up, a change of the parallel
    // count and shutdown wait for.
    int32_t activeWorkers = 0;
    // Changed under the lock; the workers' scans read them without it.
    std::atomic<int32_t> parallelWorkers{0};
    std::atomic<bool> exit{false};
    // Once set, a taken task is cancelled instead of run, while the workers live on to empty the
    // queues; exit is what ends the threads.
    std::atomic<bool> shutdown{false};
    int32_t workerCount = 0;
    WorkerRecords workers;
    Stack<Thread> threads;
    String workerThreadName;
};

namespace {

// Null on threads that are not workers. Waits, submissions and the default scheduler choose their
// path by it.
thread_local WorkerRecord* t_worker = nullptr;
thread_local Scheduler* t_defaultScheduler = nullptr;
std::atomic<Scheduler*> g_globalScheduler{nullptr};
std::atomic<uint64_t> g_nextTaskId{0};
// Index of the worker whose start is to fail, or -1 for none; initialize resets it when it fires.
std::atomic<int32_t> g_failWorkerStart{-1};

// Work from outside any task starts at level 1, which leaves 0 to independent tasks.
int32_t levelForNoTask() { return 1; }

int nicenessOf(SchedulerWorkerThreadPriority priority) {
    switch (priority) {
        case SchedulerWorkerThreadPriority::Idle:
            return 19;
        case SchedulerWorkerThreadPriority::BelowNormal:
            return 5;
        case SchedulerWorkerThreadPriority::Normal:
            return 0;
        case SchedulerWorkerThreadPriority::AboveNormal:
            return -5;
        case SchedulerWorkerThreadPriority::Highest:
            return -10;
    }
    // Reached by a value that is none of the enumerators; setWorkerThreadsPriority relies on this
    // to check its argument first.
    throwStopException("sources/VerrinLib/thread/Scheduler", 155);
}

// Raising priority needs privileges the process may lack: like the system call it stands for,
// a refusal is ignored.
void applyPriority(const Thread& thread, SchedulerWorkerThreadPriority priority) {
    const uint32_t id = Linux::threadIdOf(static_cast<const Linux::ThreadRecord*>(thread.handle().native()));
    // Linux applies this call to a single thread when given a thread id. An id of 0 would mean the
    // calling thread, hence the check.
    if (id) ::setpriority(PRIO_PROCESS, id, nicenessOf(priority));
}

}  // namespace

// The scheduler's inner steps, shared by the workers, the waits and the parallel-for.
struct SchedulerRun {
    static bool runOneTask(SchedulerData& data, WorkerRecord& worker, int lowestPriority, bool filter);
    static void runTaken(SchedulerData& data, WorkerRecord& worker, SharedPtr<Task> task);
    static void workerBody(SchedulerData& data, int32_t index);
    static std::unique_ptr<SchedulerData> initialize(Scheduler& scheduler);
    static void destroy(std::unique_ptr<SchedulerData> data);
    // Reads the data without building it, unlike Scheduler::data(); null before first use.
    static SchedulerData* existing(Scheduler& scheduler) {
        return scheduler.m_value.load(std::memory_order_acquire);
    }
    static int32_t level(const Task& task) { return task.m_nestingLevel; }
    static TaskPriority priority(const Task& task) { return task.m_priority; }
    static void stopWorkers(SchedulerData& data);
};

// Takes at most one task of lowestPriority or above and runs it on the caller's stack, so it
// returns after that task has run. False means that nothing suitable was found, not that nothing
// is queued. Waits pass filter as true; the worker loop and yielding pass false.
bool SchedulerRun::runOneTask(SchedulerData& data, WorkerRecord& worker, int lowestPriority, bool filter) {
    // A task of priority 4 that yields asks for 5 and above, which does not exist.
    if (lowestPriority > 4) return false;
    const int32_t currentLevel = worker.current ? worker.current->m_nestingLevel : levelForNoTask();
    // A waiting task cannot resume until the one picked up here returns, so the filter is strict.
    // With a level 1 task waiting and levels {1} active, a level 0 candidate is too low, another
    // level 1 is already active, and level 2 passes.
    const auto passes = [&](const Task& candidate) {
        if (!filter) return true;
        return candidate.m_nestingLevel >= currentLevel &&
               !std::binary_search(worker.activeLevels.begin(), worker.activeLevels.end(),
                                   candidate.m_nestingLevel);
    };
    // One priority is looked for in the own queue, the other workers' queues and the global one
    // before the next lower gets a turn, so an urgent global task goes before a lesser local one.
    for (int p = 4; p >= lowestPriority; --p) {
        if (data.pending[p].load(std::memory_order_acquire) == 0) continue;
        SharedPtr<Task> task = worker.queues[p]->take(true, passes);
        if (!task) {
            const int32_t parallel = data.parallelWorkers.load(std::memory_order_acquire);
            // Starts with the next worker and goes round: of 4 workers, number 2 tries 3, 0 and 1,
            // so thieves do not all begin at the same victim.
            for (int32_t k = 1; !task && k < parallel; ++k) {
                const int32_t victim = (worker.index + k) % parallel;
                task = data.workers[victim].queues[p]->take(false, passes);
            }
        }
        if (!task) task = data.global[p].take(false, passes);
        if (!task) continue;
        runTaken(data, worker, std::move(task));
        return true;
    }
    return false;
}

void SchedulerRun::runTaken(SchedulerData& data, WorkerRecord& worker, SharedPtr<Task> task) {
    // This may be running inside another task's wait or yield; that task becomes current again at
    // the end.
    SharedPtr<Task> kept = std::move(worker.current);
    worker.current = std::move(task);
    // The counts cover queued tasks alone, so they drop at the taking. Reruns and continuations
    // below do not touch them.
    data.pending[int(worker.current->m_priority)].fetch_sub(1, std::memory_order_acq_rel);
    data.pendingTotal.fetch_sub(1, std::memory_order_acq_rel);
    for (;;) {
        Task& current = *worker.current;
        // Checked before every round, so a task that keeps asking to run again also ends at
        // shutdown.
        if (data.shutdown.load(std::memory_order_acquire)) {
            current.cancel();
            current.finishOne();
            break;
        }
        const int32_t level = current.m_nestingLevel;
        Stack<int32_t>& levels = worker.activeLevels;
        // Just the frame that inserted the level removes it. A yield can run a task of an already
        // active level, and that inner run must leave the outer task's entry in place.
        bool added = false;
        if (level != 0) {
            const int32_t* at = std::lower_bound(levels.begin(), levels.end(), level);
            if (at == levels.end() || *at != level) {
                levels.insert(int32_t(at - levels.begin()), level);
                added = true;
            }
        }
        SharedPtr<Task> result;
        try {
            result = current.runOnce();
        } catch (...) {
            // The state is still Running and result is empty, so finishOne below turns the stored
            // exception into Failed. setException expects the task's lock to be held.
            std::lock_guard<std::mutex> guard(current.m_lock);
            current.setException(std::current_exception());
        }
        if (added)
            levels.removeAt(int32_t(std::lower_bound(levels.begin(), levels.end(), level) - levels.begin()));
        if (!result) {
            current.finishOne();
            break;
        }
        // The task returned itself and runs again at once, without going through a queue. A cancel
        // that came in between is found by runOnce.
        if (result.get() == &current) continue;
        // A continuation runs in the task's place as its child; the pending counts stay.
        // A continuation runs in the task's place as its child and carries the task's own
        // unit: the task finishes when the continuation does.
        result->m_nestingLevel = level;
        if (!result->m_parent) result->m_parent = worker.current;
        result->m_priority = current.m_priority;
        worker.current = std::move(result);
    }
    worker.current = std::move(kept);
}

void SchedulerRun::workerBody(SchedulerData& data, int32_t index) {
    threadSetupFloats();
    // Background I/O priority, but the normal processor priority.
    Linux::setCurrentThreadBackgroundMode(true);
    // A new thread can inherit its creator's policy and niceness, so both are set explicitly;
    // SCHED_OTHER requires a priority of 0.
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &none);
    ::setpriority(PRIO_PROCESS, Linux::currentThreadId(), 0);
    WorkerRecord& worker = data.workers[index];
    t_worker = &worker;
    bool named = false;
    std::unique_lock<std::mutex> lock(data.lock);
    // The start failed or the scheduler is going before this worker ever slept.
    if (data.exit) return;
    for (;;) {
        // The worker was counted as active before its thread existed, so going to sleep always
        // starts with this step down.
        --data.activeWorkers;
        data.idleSignal.notify_all();
        // A worker whose index is at or above the parallel count sleeps on even when tasks are
        // pending; this is how the count limits the pool.
        data.workSignal.wait(lock, [&] {
            return data.exit ||
                   (data.pendingTotal.load(std::memory_order_acquire) > 0 && index < data.parallelWorkers);
        });
        ++data.activeWorkers;
        if (data.exit) return;
        lock.unlock();
        if (!named) {
            named = true;
            // Worker 3 gets the suffix "_03". The name is set on the first wake-up, outside the
            // lock.
            setThreadName(data.workerThreadName + String(u"_") + Str::leftPad(index, 2, u'0'));
        }
        // Finding nothing while tasks are pending (another worker is about to take them, or
        // they sit where this worker may not look) means trying again at once; giving up the
        // processor in between lets the thread holding them run on a busy machine.
        while (!data.exit && data.pendingTotal.load(std::memory_order_acquire) > 0 &&
               index < data.parallelWorkers)
            if (!runOneTask(data, worker, 0, false)) Verrin::yield();
        lock.lock();
        if (data.exit) return;
    }
}

void SchedulerRun::stopWorkers(SchedulerData& data) {
    {
        std::lock_guard<std::mutex> guard(data.lock);
        // Set under the lock so that a worker between testing its wait condition and falling
        // asleep cannot miss the notification.
        data.exit = true;
    }
    data.workSignal.notify_all();
    for (Thread& thread : data.threads)
        if (thread.isJoinable()) thread.join();
}

std::unique_ptr<SchedulerData> SchedulerRun::initialize(Scheduler& scheduler) {
    TraceElapsedTime trace("sources/VerrinLib/thread/Scheduler", "Verrin::Scheduler::doInitialization",
                           nullptr, 0);
    auto data = std::make_unique<SchedulerData>();
    data->workerThreadName = scheduler.m_workerThreadName;
    const int32_t count = std::max(1, getLogicalProcessorCount());
    data->workerCount = count;
    // Set before any thread starts: each worker subtracts itself when it first sleeps, so zero
    // proves that all have started.
    data->activeWorkers = count;
    data->parallelWorkers = count;
    data->workers.create(count);
    for (int32_t i = 0; i < count; ++i) {
        WorkerRecord& worker = data->workers[i];
        worker.index = i;
        worker.owner = &scheduler;
        for (auto& queue : worker.queues) queue = std::make_unique<TaskQueue>();
    }
    data->threads.reserve(count);
    Stack<ThreadHandle> handles;
    try {
        for (int32_t i = 0; i < count; ++i) {
            if (g_failWorkerStart.load() == i) {
                g_failWorkerStart = -1;
                throw Exception(u"Worker thread start refused for testing.");
            }
            // The lambda keeps the bare address, which stays the same when the owning pointer is
            // handed on.
            SchedulerData* raw = data.get();
            data->threads.emplace(Thread::Params{String(), 8u << 20}, [raw, i] { workerBody(*raw, i); });
            handles.add(data->threads.last().handle());
        }
    } catch (...) {
        // Workers already started wait for work that never comes: stop them first. Those not
        // started never lower the active count, so nobody waits for them.
        stopWorkers(*data);
        throw;
    }
    assignThreadsToProcessors(handles);
    {
        // Each worker sets its own priority as it starts; the configured one goes on after.
        std::unique_lock<std::mutex> lock(data->lock);
        data->idleSignal.wait(lock, [&] { return data->activeWorkers == 0; });
    }
    if (scheduler.m_priority != SchedulerWorkerThreadPriority::Normal) {
        for (const Thread& thread : data->threads) applyPriority(thread, scheduler.m_priority);
        data->workerPriority = scheduler.m_priority;
    }
    // The cap limits who takes tasks, not how many threads exist: with 8 workers and a cap of 3,
    // numbers 3 to 7 sleep until the count is raised. A cap of 0 becomes 1.
    if (scheduler.m_cap) data->parallelWorkers = std::clamp(*scheduler.m_cap, 1, count);
    return data;
}

void SchedulerRun::destroy(std::unique_ptr<SchedulerData> data) {
    // The threads are joined first, so no worker takes or adds tasks while the queues are emptied.
    stopWorkers(*data);
    // Tasks still queued are cancelled and their units closed, so their parents finish and
    // every waiter wakes.
    const auto drain = [](TaskQueue& queue) {
        for (;;) {
            SharedPtr<Task> task;
            {
                std::lock_guard<Mutex> guard(queue.lock);
                if (queue.count == 0) return;
                // Taken under the lock but cancelled and finished outside it, because finishing
                // runs up through the parents.
                task = queue.takeAt(queue.count - 1);
            }
            task->cancel();
            task->finishOne();
        }
    };
    for (TaskQueue& queue : data->global) drain(queue);
    for (int32_t i = 0; i < data->workerCount; ++i)
        for (auto& queue : data->workers[i].queues) drain(*queue);
}

}  // namespace Detail

using Detail::SchedulerData;
using Detail::SchedulerRun;
using Detail::WorkerRecord;

// ---- Task

Task::Task() : m_id(Detail::g_nextTaskId.fetch_add(1, std::memory_order_relaxed)) {}

Task::~Task() {
    // A failure that no waiter took moves up when the child dies, provided the parent has none of
    // its own and still holds child records. The parent's setException in turn reports it one step
    // higher.
    if (m_exception && !m_exceptionTaken && m_parent) {
        Task& parent = *m_parent;
        std::lock_guard<std::mutex> guard(parent.m_lock);
        if (!parent.m_exception && parent.m_childErrors) {
            auto& entries = parent.m_childErrors->entries;
            const auto found =
                std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == this; });
            parent.setException(
                found != entries.end()
                    ? found->second
                    : std::make_exception_ptr(Exception(
                          u"Internal Verrin::Task error: failed to propagate an exception from subtask")));
        }
    }
    delete m_childErrors;
}

// runOnce asks this with m_lock held and cancels the task on false.
bool Task::isValidForExecution() { return true; }

bool Task::isFinished() const {
    const TaskState state = getState();
    return state == TaskState::Done || state == TaskState::Failed || state == TaskState::Cancelled;
}

uint64_t Task::rootTaskId() const {
    const Task* task = this;
    while (task->m_parent) task = task->m_parent.get();
    return task->m_id;
}

// True if the task is cancelled now or was before; false once it runs or has ended. A cancelled
// task stays in its queue until a worker takes it, and its unit is closed then.
bool Task::cancel() {
    std::unique_lock<std::mutex> lock(m_lock);
    const TaskState state = getState();
    if (state == TaskState::NotStarted || state == TaskState::RunAgain) {
        m_state.store(TaskState::Cancelled, std::memory_order_release);
        lock.unlock();
        wake();
        return true;
    }
    return state == TaskState::Cancelled;
}

SharedPtr<Task> Task::runOnce() {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // An empty result makes runTaken close the unit, so a cancelled task still releases its
        // parent.
        if (getState() == TaskState::Cancelled) return {};
        if (!isValidForExecution()) {
            m_state.store(TaskState::Cancelled, std::memory_order_release);
            wake();
            return {};
        }
        // Tested and set under one lock, so cancel wins completely or comes too late.
        m_state.store(TaskState::Running, std::memory_order_release);
    }
    wake();
    // Runs without the lock, as the task may submit or wait. An exception passes through to
    // runTaken.
    SharedPtr<Task> result = execute();
    if (result.get() == this) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Between rounds the task counts as cancellable; a different continuation leaves it
            // Running until that has finished.
            m_state.store(TaskState::RunAgain, std::memory_order_release);
        }
        wake();
    }
    return result;
}

// Closes one unit of work: the task's own run or one child. A task with two children needs three
// calls, and the last one settles the state and closes a unit of the parent, so completion climbs
// the tree. A Cancelled state stays as it is.
void Task::finishOne() {
    if (m_pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (getState() == TaskState::Running) {
            // The task's own exception goes before those of its children; among the children the
            // first reported counts.
            if (!m_exception && m_childErrors && !m_childErrors->entries.empty())
                setException(m_childErrors->entries.front().second);
            m_state.store(m_exception ? TaskState::Failed : TaskState::Done, std::memory_order_release);
        }
    }
    if (m_parent) m_parent->finishOne();
    wake();
}

// Call with this task's lock held. The first exception wins, and the children's records are
// dropped because they no longer matter. The parent's lock is taken while the child's is held, so
// locks must be acquired in that direction, from child to parent, or two threads could deadlock.
void Task::setException(std::exception_ptr exception) {
    if (m_exception || !exception) return;
    m_exception = exception;
    delete m_childErrors;
    m_childErrors = nullptr;
    if (!m_parent) return;
    Task& parent = *m_parent;
    std::lock_guard<std::mutex> guard(parent.m_lock);
    if (parent.m_exception) return;
    try {
        if (!parent.m_childErrors) parent.m_childErrors = new Detail::TaskChildErrors;
        auto& entries = parent.m_childErrors->entries;
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == this; }))
            entries.emplace_back(this, exception);
    } catch (const std::bad_alloc&) {
        // Without memory for the record the parent fails with this exception itself, so the
        // failure is not lost.
        parent.m_exception = std::current_exception();
    }
}

template <class Condition>
bool Task::waitUntil(Condition condition, const int64_t* timeoutMilliseconds) {
    if (condition()) return true;
    // A time-out of zero or less is a plain test of the condition.
    if (timeoutMilliseconds && *timeoutMilliseconds <= 0) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    WorkerRecord* worker = Detail::t_worker;
    if (worker) {
        // A worker never blocks: it helps with eligible tasks, or spins.
        SchedulerData& data = *SchedulerRun::existing(*worker->owner);
        // Helps with tasks of at least its own priority. enqueue raises children to that priority,
        // so a parent can always help with them.
        const int lowest = worker->current ? int(worker->current->m_priority) : 0;
        while (!condition()) {
            // Tested between tasks: a long task picked up while helping can overrun the time-out.
            if (timeoutMilliseconds &&
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >
                    *timeoutMilliseconds)
                return false;
            if (!SchedulerRun::runOneTask(data, *worker, lowest, true)) Verrin::yield();
        }
        return true;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (!timeoutMilliseconds) {
        m_signal.wait(lock, condition);
        return true;
    }
    // Cut to what the clock can hold, since adding a huge time-out to the start would overflow.
    const int64_t limit = std::min<int64_t>(
        *timeoutMilliseconds,
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start).count());
    return m_signal.wait_until(lock, start + std::chrono::milliseconds(limit), condition);
}

void Task::rethrowIfFailed() {
    std::exception_ptr exception;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_exception) return;
        // Taking the failure here removes it from the parent's records, so a parent that handles
        // its child's exception does not fail through it as well.
        if (!m_exceptionTaken && m_parent) {
            Task& parent = *m_parent;
            std::lock_guard<std::mutex> parentGuard(parent.m_lock);
            if (parent.m_childErrors)
                std::erase_if(parent.m_childErrors->entries, [&](const auto& e) { return e.first == this; });
        }
        m_exceptionTaken = true;
        exception = m_exception;
    }
    // Thrown after both locks are released. The exception is kept, so a later wait throws it
    // again.
    std::rethrow_exception(exception);
}

void Task::wait() {
    waitUntil([&] { return isFinished(); }, nullptr);
    rethrowIfFailed();
}

bool Task::waitFor(int64_t timeoutMilliseconds) {
    const bool finished = waitUntil([&] { return isFinished(); }, &timeoutMilliseconds);
    // Also throws when the time ran out, if the task has already failed but its children are still
    // running.
    rethrowIfFailed();
    return finished;
}

void Task::waitTillStarted() {
    // A task cancelled before it ran counts as started here, so the wait ends.
    waitUntil([&] { return getState() != TaskState::NotStarted; }, nullptr);
}

bool Task::waitTillStartedFor(int64_t timeoutMilliseconds) {
    return waitUntil([&] { return getState() != TaskState::NotStarted; }, &timeoutMilliseconds);
}

int32_t Task::getWorkerThreadIndex() {
    const Optional<int32_t> index = Scheduler::getWorkerThreadIndex();
    if (!index) throw Exception(u"bad_optional_access");
    return *index;
}

void Task::yield() { Scheduler::yieldToHigherTasksPriority(); }

// ---- Scheduler

Scheduler::Scheduler(String workerThreadName, SchedulerWorkerThreadPriority priority, Optional<int32_t> cap)
    : m_workerThreadName(std::move(workerThreadName)), m_priority(priority), m_cap(std::move(cap)) {}

Scheduler::~Scheduler() {
    // The destroying thread's default must not dangle (other threads keep theirs).
    if (Detail::t_defaultScheduler == this) Detail::t_defaultScheduler = nullptr;
    shutdown();
    if (SchedulerData* data = m_value.exchange(nullptr))
        SchedulerRun::destroy(std::unique_ptr<SchedulerData>(data));
}

SchedulerData& Scheduler::data() {
    if (SchedulerData* value = m_value.load(std::memory_order_acquire)) return *value;
    std::lock_guard<Mutex> guard(m_initLock);
    // Looked at again under the lock, since another thread may have finished building meanwhile.
    // If initialize throws, nothing is stored and the next call tries afresh.
    if (SchedulerData* value = m_value.load(std::memory_order_acquire)) return *value;
    SchedulerData* value = SchedulerRun::initialize(*this).release();
    m_value.store(value, std::memory_order_release);
    return *value;
}

void Scheduler::enqueue(const SharedPtr<Task>& task, TaskPriority priority, SchedulerNestingMode mode,
                        bool asChild) {
    SchedulerData& d = data();
    std::unique_lock<std::mutex> wakeLock(d.lock, std::defer_lock);
    // Raised before the push. The step from 0 takes the lock and keeps it until the function
    // returns, so a worker woken here cannot look before the task is queued. Above 0 the workers
    // have been notified already.
    if (d.pendingTotal.fetch_add(1, std::memory_order_acq_rel) == 0) {
        wakeLock.lock();
        d.workSignal.notify_all();
    }
    WorkerRecord* worker = Detail::t_worker;
    Task* current = worker ? worker->current.get() : nullptr;
    // From a task at level 2, Nested gives 3, SameLevel 2 and Independent 0.
    if (mode == SchedulerNestingMode::Independent)
        task->m_nestingLevel = 0;
    else if (current)
        task->m_nestingLevel = current->m_nestingLevel + (mode == SchedulerNestingMode::Nested ? 1 : 0);
    else
        task->m_nestingLevel = Detail::levelForNoTask();
    if (asChild && worker && worker->owner == this && current) {
        task->m_priority = std::max(priority, current->m_priority);
        // Counted before the push: a child taken and finished at once would otherwise close the
        // parent's last unit too early.
        current->m_pending.fetch_add(1, std::memory_order_acq_rel);
        if (!task->m_parent) task->m_parent = worker->current;
        worker->queues[int(task->m_priority)]->push(task);
    } else {
        task->m_priority = priority;
        d.global[int(priority)].push(task);
    }
    d.pending[int(task->m_priority)].fetch_add(1, std::memory_order_acq_rel);
}

void Scheduler::submit(const SharedPtr<Task>& task, TaskPriority priority, SchedulerNestingMode mode) {
    enqueue(task, priority, mode, true);
}

void Scheduler::submitIndependent(const SharedPtr<Task>& task, TaskPriority priority,
                                  SchedulerNestingMode mode) {
    enqueue(task, priority, mode, false);
}

int32_t Scheduler::maxParallelWorkerThreadsCount() { return data().workerCount; }

int32_t Scheduler::parallelWorkerThreadsCount() {
    SchedulerData& d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.parallelWorkers;
}

// Waits until all workers sleep, so the limit does not change under a running scan. Do not call it
// with a different count from one of this scheduler's own workers: that worker is active itself
// and the wait would not end.
int32_t Scheduler::changeParallelCount(int32_t count) {
    SchedulerData& d = data();
    std::unique_lock<std::mutex> lock(d.lock);
    const int32_t before = d.parallelWorkers;
    if (count == before) return before;
    d.idleSignal.wait(lock, [&] { return d.activeWorkers == 0; });
    d.parallelWorkers = count;
    d.workSignal.notify_all();
    return before;
}

int32_t Scheduler::setParallelWorkerThreadsCount(int32_t count) {
    return changeParallelCount(std::clamp(count, 1, maxParallelWorkerThreadsCount()));
}

int32_t Scheduler::resetParallelWorkerThreadsCount() {
    return changeParallelCount(maxParallelWorkerThreadsCount());
}

// With a count of 0 no worker wakes for tasks, and new ones pile up. Pass the returned count to
// setParallelWorkerThreadsCount to resume.
int32_t Scheduler::suspend() { return changeParallelCount(0); }

void Scheduler::setWorkerThreadsPriority(SchedulerWorkerThreadPriority priority) {
    Detail::TraceElapsedTime trace("sources/VerrinLib/thread/Scheduler",
                                   "Verrin::SchedulerData::setWorkerThreadsPriority", nullptr, 0);
    SchedulerData& d = data();
    if (priority == d.workerPriority || d.threads.empty()) return;
    Detail::nicenessOf(priority);  // a value outside the table stops here
    for (const Thread& thread : d.threads) Detail::applyPriority(thread, priority);
    d.workerPriority = priority;
}

SchedulerWorkerThreadPriority Scheduler::workerThreadsPriority() { return data().workerPriority; }

void Scheduler::shutdown() {
    SchedulerData* d = m_value.load(std::memory_order_acquire);
    if (!d) return;
    d->shutdown.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> lock(d->lock);
    // Asleep does not mean empty: while suspended, the workers leave queued tasks alone, and
    // destroy cancels those.
    d->idleSignal.wait(lock, [&] { return d->activeWorkers == 0; });
}

Scheduler& Scheduler::getDefaultScheduler() {
    if (Detail::t_worker) return *Detail::t_worker->owner;
    if (Detail::t_defaultScheduler) return *Detail::t_defaultScheduler;
    return highPriorityInstance();
}

bool Scheduler::setDefaultScheduler(Scheduler& scheduler) {
    // On a worker getDefaultScheduler returns the worker's own scheduler, so a default set there
    // would have no effect.
    if (Detail::t_worker) return false;
    Detail::t_defaultScheduler = &scheduler;
    return true;
}

Scheduler* Scheduler::getWorkerThreadScheduler() {
    return Detail::t_worker ? Detail::t_worker->owner : nullptr;
}

Optional<int32_t> Scheduler::getWorkerThreadIndex() {
    if (!Detail::t_worker) return {};
    return Detail::t_worker->index;
}

bool Scheduler::isWorkerThread() { return Detail::t_worker != nullptr; }

Scheduler& Scheduler::highPriorityInstance() {
    Scheduler* global = Detail::g_globalScheduler.load(std::memory_order_acquire);
    if (!global) Detail::throwStopException("sources/VerrinLib/thread/Scheduler", __LINE__);
    return *global;
}

void Scheduler::yieldToHigherTasksPriority() {
    WorkerRecord* worker = Detail::t_worker;
    if (!worker) return;
    SchedulerData& d = *SchedulerRun::existing(*worker->owner);
    // Strictly above the current task: priority 2 lets 3 and 4 run first. The search is
    // unfiltered, so the nesting level does not matter.
    const int lowest = (worker->current ? int(worker->current->m_priority) : 0) + 1;
    while (SchedulerRun::runOneTask(d, *worker, lowest, false)) {
    }
}

// ---- Parallel-for

namespace Detail {

namespace {

// Halves its range until a piece is no larger than the grain. With 0 to 10 and a grain of 3, the
// task submits 5 to 10 and goes on with 0 to 5, which submits 2 to 5 and runs 0 and 1 itself. The
// grain must be at least 1, or a single index would be split without end.
class ParallelForTask final : public Task {
public:
    ParallelForTask(int32_t begin, int32_t end, const Function<void(int32_t)>& body, int64_t grain,
                    int32_t workerIndex)
        : m_begin(begin), m_end(end), m_body(body), m_grain(grain), m_workerIndex(workerIndex) {}

protected:
    SharedPtr<Task> execute() override {
        // In 64 bits, because the distance between two 32-bit bounds may not fit into 32.
        const int64_t n = int64_t(m_end) - m_begin;
        if (n > m_grain) {
            Scheduler& scheduler = *Scheduler::getWorkerThreadScheduler();
            const int32_t workerIndex = m_workerIndex != -1 ? m_workerIndex : getWorkerThreadIndex();
            const int32_t mid = int32_t(m_begin + n / 2);
            // The upper half becomes a child in this worker's queue, where idle workers can steal
            // it; the lower half is returned as the continuation and needs no queue.
            scheduler.submit(makeSharedPtr<ParallelForTask>(mid, m_end, m_body, m_grain, workerIndex),
                             TaskPriority::Normal, SchedulerNestingMode::SameLevel);
            return makeSharedPtr<ParallelForTask>(m_begin, mid, m_body, m_grain, workerIndex);
        }
        for (int32_t i = m_begin; i < m_end; ++i) m_body(i);
        return {};
    }

private:
    int32_t m_begin, m_end;
    // A reference, so the function must stay alive as long as any piece can still run.
    const Function<void(int32_t)>& m_body;
    int64_t m_grain;
    int32_t m_workerIndex;
};

}  // namespace

void parallelFor(int32_t begin, int32_t end, int64_t grain, TaskPriority priority, Scheduler& scheduler,
                 const Optional<int64_t>& timeoutMilliseconds, const Function<void(int32_t)>& body) {
    if (int64_t(end) - begin > grain) {
        const SharedPtr<Task> root = makeSharedPtr<ParallelForTask>(begin, end, body, grain, -1);
        // One level above the caller's, so a worker waiting for the root may pick it up itself.
        scheduler.submit(root, priority, SchedulerNestingMode::Nested);
        if (!timeoutMilliseconds) {
            root->wait();
            return;
        }
        // The time-out limits the wait for a start, not the whole loop. If the root can still be
        // cancelled, it has run nothing and the caller runs the full range below; otherwise it is
        // under way and is waited for.
        if (root->waitFor(*timeoutMilliseconds) || !root->cancel()) {
            root->wait();
            return;
        }
    }
    for (int32_t i = begin; i < end; ++i) body(i);
}

}  // namespace Detail

namespace {

class CallTask final : public Task {
public:
    explicit CallTask(Function<void()> callable) : m_callable(std::move(callable)) {}

protected:
    SharedPtr<Task> execute() override {
        m_callable();
        return {};
    }

private:
    Function<void()> m_callable;
};

}  // namespace

SharedPtr<Task> asyncEval(TaskPriority priority, Scheduler& scheduler, const Function<void()>& callable) {
    SharedPtr<Task> task = makeSharedPtr<CallTask>(callable);
    scheduler.submit(task, priority);
    return task;
}

SharedPtr<Task> asyncEvalMaxThreads(Scheduler& scheduler, TaskPriority priority,
                                    const Function<void()>& callable) {
    const int32_t tasks = scheduler.maxParallelWorkerThreadsCount();
    // With 8 workers the spawner submits 7 copies as its children and runs the eighth call itself,
    // so waiting for it waits for all. Nothing binds a copy to a thread; one worker may run
    // several. The scheduler is captured by reference and must outlive the task.
    SharedPtr<Task> spawner = makeSharedPtr<CallTask>([&scheduler, callable, tasks] {
        for (int32_t i = 1; i < tasks; ++i)
            scheduler.submit(makeSharedPtr<CallTask>(callable), TaskPriority::Normal);
        callable();
    });
    scheduler.submit(spawner, priority);
    return spawner;
}

namespace Detail {

void failSchedulerWorkerStartForTesting(int32_t index) { g_failWorkerStart = index; }

void startScheduler() {
    // A start-up that threw after this module leaves it started, and the next one starts every
    // module again: the running scheduler stays rather than being replaced and leaked.
    if (g_globalScheduler.load(std::memory_order_acquire)) return;
    auto* global = new (verrinMalloc(sizeof(Scheduler), alignof(Scheduler))) Scheduler(
        String(u"_VERRIN_Global_Scheduler_WorkerThread"), SchedulerWorkerThreadPriority::Normal, {});
    g_globalScheduler.store(global, std::memory_order_release);
}

void stopScheduler() {
    // Taken out first, so new callers no longer get it and a second stop does nothing.
    Scheduler* global = g_globalScheduler.exchange(nullptr);
    if (!global) return;
    global->shutdown();
    // Built in place on the library heap, so it is destroyed by hand and its memory returned to
    // that heap.
    global->~Scheduler();
    verrinFreeNonNull(global);
}

}  // namespace Detail

}  // namespace Verrin
