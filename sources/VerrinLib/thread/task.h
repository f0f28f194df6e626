// The unit of work of the task scheduler. Derive from Task, implement execute, hold the task
// in a SharedPtr (makeSharedPtr) and submit it to a Scheduler. Tasks submitted from inside a
// running task are its children: it finishes when its own work and all of them are done, and
// the first exception of any of them reaches whoever waits for it, unless a waiter of the child
// took that exception first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class Scheduler;

// 4 is served first; tasks default to 2.
enum class TaskPriority : uint8_t { Lowest = 0, Low = 1, Normal = 2, High = 3, Highest = 4 };

enum class TaskState : uint8_t {
    NotStarted = 0,  // created or queued
    Running = 1,     // its own work, or waiting for its children after it
    Done = 2,
    Failed = 3,
    RunAgain = 4,  // its work returned the task itself
    Cancelled = 5,
};

namespace Detail {
struct TaskChildErrors;
struct SchedulerRun;
}  // namespace Detail

class VERRIN_API Task : public Polymorphic, public EnableSharedFromThis<Task> {
public:
    Task();
    ~Task() override;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Cancels a task not started yet or waiting to run again; true when it is cancelled now
    // (also when it was before).
    bool cancel();
    TaskState getState() const { return m_state.load(std::memory_order_acquire); }
    // Done, failed or cancelled.
    bool isFinished() const;
    uint64_t id() const { return m_id; }
    // The id of the task at the end of the parent links.
    uint64_t rootTaskId() const;

    // Returns once the task is finished and rethrows its exception (on every wait). A worker
    // thread of a scheduler runs other eligible tasks meanwhile instead of blocking.
    void wait();
    // As wait, at most that long (0 or less: no wait); whether the task is finished.
    bool waitFor(int64_t timeoutMilliseconds);
    void waitTillStarted();
    bool waitTillStartedFor(int64_t timeoutMilliseconds);

protected:
    // Empty when the work is done, the task itself to run again at once, or a continuation
    // to run next in its place (it becomes this task's child).
    virtual SharedPtr<Task> execute() = 0;
    // Asked just before each run; false ends the task cancelled.
    virtual bool isValidForExecution();
    // The calling worker's index in its scheduler; throws Verrin::Exception on other threads.
    static int32_t getWorkerThreadIndex();
    bool isRoot() const { return !m_parent; }
    static void yield();

private:
    friend class Scheduler;
    friend struct Detail::SchedulerRun;

    SharedPtr<Task> runOnce();
    void finishOne();
    // The caller holds m_lock.
    void setException(std::exception_ptr exception);
    void wake() { m_signal.notify_all(); }
    template <class Condition>
    bool waitUntil(Condition condition, const int64_t* timeoutMilliseconds);
    void rethrowIfFailed();

    std::condition_variable m_signal;
    std::mutex m_lock;
    int32_t m_nestingLevel = -1;
    SharedPtr<Task> m_parent;
    std::exception_ptr m_exception;
    Detail::TaskChildErrors* m_childErrors = nullptr;
    uint64_t m_id;
    std::atomic<int32_t> m_pending{1};
    bool m_exceptionTaken = false;
    TaskPriority m_priority = TaskPriority::Normal;
    std::atomic<TaskState> m_state{TaskState::NotStarted};
};

}  // namespace Verrin
