// The task scheduler: one worker thread per logical processor, each with its own queues. Tasks
// submitted from inside a running task go to the submitting worker's queues as that task's
// children, others to the global queues. A worker takes the newest task of its own queues,
// else steals the oldest of another worker's, else takes the oldest global one, priorities
// from 4 down; a worker that waits for a task runs other eligible tasks meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/task.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// How a submitted task's nesting level follows from the task the submitting thread runs.
enum class SchedulerNestingMode : uint8_t {
    SameLevel = 0,    // its level (1 off a task)
    Nested = 1,       // its level + 1 (1 off a task): a waiting parent may run such children itself
    Independent = 2,  // level 0
};

enum class SchedulerWorkerThreadPriority : int32_t {
    Idle = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
};

namespace Detail {
struct SchedulerData;
}

class VERRIN_API Scheduler {
public:
    // Creates no thread: the workers start with the first operation that needs them. A cap
    // limits the workers allowed to run tasks (at least 1, at most one per processor).
    explicit Scheduler(String workerThreadName = String(u"_VERRIN_Scheduler_WorkerThread"),
                       SchedulerWorkerThreadPriority priority = SchedulerWorkerThreadPriority::Normal,
                       Optional<int32_t> cap = {});
    // Shuts down, tells the workers to exit and joins them; tasks still queued end cancelled,
    // and so do the parents waiting for them.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // From a worker of this scheduler that runs a task the new task becomes its child, with
    // at least its priority; otherwise it goes to the global queue of the given priority.
    void submit(const SharedPtr<Task>& task, TaskPriority priority = TaskPriority::Normal,
                SchedulerNestingMode mode = SchedulerNestingMode::SameLevel);
    // Always to the global queue, never as a child.
    void submitIndependent(const SharedPtr<Task>& task, TaskPriority priority = TaskPriority::Normal,
                           SchedulerNestingMode mode = SchedulerNestingMode::SameLevel);

    int32_t maxParallelWorkerThreadsCount();
    int32_t parallelWorkerThreadsCount();
    // These three wait until every worker sleeps; never call them from this scheduler's workers.
    // Each returns the count before.
    int32_t setParallelWorkerThreadsCount(int32_t count);
    int32_t resetParallelWorkerThreadsCount();
    // No task starts until the count is raised again.
    int32_t suspend();
    void setWorkerThreadsPriority(SchedulerWorkerThreadPriority priority);
    SchedulerWorkerThreadPriority workerThreadsPriority();
    // From now on every task taken is cancelled; returns once no worker is active. Nothing
    // when the workers were never started.
    void shutdown();

    // The calling worker's scheduler, else the thread's default, else the global one.
    static Scheduler& getDefaultScheduler();
    // False (nothing changes) on a worker thread.
    static bool setDefaultScheduler(Scheduler& scheduler);
    static Scheduler* getWorkerThreadScheduler();
    static Optional<int32_t> getWorkerThreadIndex();
    static bool isWorkerThread();
    static Scheduler& highPriorityInstance();
    // On a worker: runs queued tasks of a higher priority than the current task's until none
    // is left.
    static void yieldToHigherTasksPriority();

private:
    friend struct Detail::SchedulerRun;

    Detail::SchedulerData& data();
    void enqueue(const SharedPtr<Task>& task, TaskPriority priority, SchedulerNestingMode mode, bool asChild);
    int32_t changeParallelCount(int32_t count);

    std::atomic<Detail::SchedulerData*> m_value{nullptr};
    Mutex m_initLock;
    String m_workerThreadName;
    SchedulerWorkerThreadPriority m_priority;
    Optional<int32_t> m_cap;
};

// One task running the callable, submitted with the priority; wait on it.
VERRIN_API SharedPtr<Task> asyncEval(TaskPriority priority, Scheduler& scheduler,
                                     const Function<void()>& callable);
// The callable in one task per worker of the scheduler: a task submitted with the priority runs
// it and spawns the others as its children at priority 2, so waiting on it waits for all.
VERRIN_API SharedPtr<Task> asyncEvalMaxThreads(Scheduler& scheduler, TaskPriority priority,
                                               const Function<void()>& callable);

namespace Detail {

// Runs body(i) for every i of [begin, end) on the scheduler, splitting the range in halves
// down to the grain; a range within the grain runs here. With a time-out, a root task still
// queued when it expires is cancelled and the whole range runs here instead.
VERRIN_API void parallelFor(int32_t begin, int32_t end, int64_t grain, TaskPriority priority,
                            Scheduler& scheduler, const Optional<int64_t>& timeoutMilliseconds,
                            const Function<void(int32_t)>& body);

// Tests: the next initialisation of any scheduler fails as it starts worker index.
VERRIN_API void failSchedulerWorkerStartForTesting(int32_t index);

// The "Scheduler" module: the global scheduler exists between these two.
VERRIN_API void startScheduler();
VERRIN_API void stopScheduler();

}  // namespace Detail

}  // namespace Verrin
