// One process-wide pool of armed tasks served by one timer thread. Lock order: a task's mutex
// before the pool lock; the pool lock is never held while a callback runs.
#include "sources/VerrinLib/utility/timed_callbacks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/timer.h"

namespace Verrin::Detail {

// What a callback object and the pool share. The pool holds a reference while the task is armed,
// and a run on the main thread holds its own, so a task can outlive the callback object that made
// it.
class ScheduledTask : public EnableSharedFromThis<ScheduledTask> {
public:
    explicit ScheduledTask(CallbackRunMode mode) : runMode(mode) {}
    virtual ~ScheduledTask() = default;
    virtual void execute() = 0;
    virtual bool hasCallback() const = 0;
    void timeout();

    // The clamped delay of the last arming; a repeated task arms itself with it again.
    int64_t intervalMs = 0;
    // Written under the task's mutex, read under the pool lock.
    std::atomic<int64_t> deadline{0};
    // Held throughout a run, and recursive so that a callback can cancel or re-arm its own task.
    RecursiveMutex mutex;
    const CallbackRunMode runMode;
    // Set by cancel and cleared by arm; it turns back a run that has already left the pool but not
    // yet begun.
    bool cancelled = false;
};

namespace {

constexpr int64_t kNanosecondsPerMs = 1'000'000;

// A task leaves the list before it runs, so being in the list means pending. Every change to the
// list sets m_changed under the lock, which makes the timer thread choose again.
class ScheduledTasksPool {
public:
    ScheduledTasksPool() : m_thread(Thread::Params{}, [this] { run(); }) {}
    ~ScheduledTasksPool() {
        // Tasks still armed are dropped without a run. The references go at the end of this body,
        // after the join and outside the lock, because freeing a callback can run code of its own.
        std::vector<SharedPtr<ScheduledTask>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            dropped.swap(m_tasks);
            m_stopping = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }

    void add(ScheduledTask& task) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // A task already listed keeps its place and is not added twice, so re-arming never
            // leads to a second run.
            if (!find(task)) m_tasks.push_back(task.sharedFromThis());
            // Needed for a listed task too: the timer thread may be asleep until the old deadline.
            m_changed = true;
        }
        m_condition.notify_all();
    }
    void remove(ScheduledTask& task) {
        SharedPtr<ScheduledTask> removed;  // released outside the lock
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (auto* found = find(task)) {
                removed = std::move(*found);
                // The order of the remaining tasks is kept, since it decides between equal
                // deadlines.
                m_tasks.erase(m_tasks.begin() + (found - m_tasks.data()));
                m_changed = true;
            }
        }
        m_condition.notify_all();
    }
    bool holds(const ScheduledTask& task) {
        std::lock_guard<std::mutex> lock(m_lock);
        return find(task) != nullptr;
    }

private:
    // The result points into m_tasks, so it is good only under the lock and until the list
    // changes.
    SharedPtr<ScheduledTask>* find(const ScheduledTask& task) {
        for (SharedPtr<ScheduledTask>& t : m_tasks)
            if (t.get() == &task) return &t;
        return nullptr;
    }

    void run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            // The earliest deadline; on equal ones the earliest added.
            auto picked = m_tasks.end();
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
                if (picked == m_tasks.end() || (*it)->deadline < (*picked)->deadline) picked = it;
            // Both flags are set under the lock, so a notification sent while a callback runs is
            // not lost: the next wait sees the flag and returns at once.
            const auto woken = [this] { return m_changed || m_stopping; };
            if (picked == m_tasks.end()) {
                m_condition.wait(lock, woken);
            } else {
                // The steady clock is the monotonic clock the deadlines are read from.
                const std::chrono::steady_clock::time_point due{
                    std::chrono::nanoseconds((*picked)->deadline.load())};
                m_condition.wait_until(lock, due, woken);
            }
            if (m_stopping) return;
            // The list may have changed during the wait, which leaves picked invalid, so the
            // choice starts over. Past this test the deadline was reached and picked still holds.
            if (m_changed) {
                m_changed = false;
                continue;
            }
            SharedPtr<ScheduledTask> task = std::move(*picked);
            m_tasks.erase(picked);
            // The callback may arm or cancel tasks, which takes this lock.
            lock.unlock();
            task->timeout();
            // Dropped before locking again: if this is the last reference, the callback is
            // destroyed here, and its captures may call into the pool.
            task = nullptr;
            lock.lock();
        }
    }

    std::vector<SharedPtr<ScheduledTask>> m_tasks;
    std::condition_variable m_condition;
    std::mutex m_lock;
    bool m_changed = false;
    bool m_stopping = false;
    Thread m_thread;  // last: started once the rest exists
};

std::atomic<ScheduledTasksPool*> g_pool{nullptr};

// Holding the mutex for the whole run is what makes cancel wait for a run on another thread.
void runLocked(ScheduledTask& task) {
    std::lock_guard<RecursiveMutex> lock(task.mutex);
    if (!task.cancelled && task.hasCallback()) task.execute();
}

void arm(ScheduledTask& task, int64_t delayMs) {
    // -5 becomes 1, and 1 << 40 becomes 2147483647; in nanoseconds that is about 2.1e15, well
    // within 64 bits.
    const int64_t d = std::clamp<int64_t>(delayMs, 1, kLongestDelayMs);
    {
        std::lock_guard<RecursiveMutex> lock(task.mutex);
        task.deadline = monotonicNanoseconds() + d * kNanosecondsPerMs;
        task.intervalMs = d;
        task.cancelled = false;
    }
    // The deadline is stored before the pool is told, so the timer thread chooses by the new one.
    // Without a pool the task is not queued, and a pool started later does not pick it up.
    if (ScheduledTasksPool* pool = g_pool) pool->add(task);
}

void cancel(ScheduledTask& task) {
    {
        std::lock_guard<RecursiveMutex> lock(task.mutex);
        task.cancelled = true;
    }
    // Objects that outlive the library's shut-down find no pool.
    if (ScheduledTasksPool* pool = g_pool) pool->remove(task);
}

// False during a run, and also once a main-thread run has been posted, because the task has left
// the list by then.
bool isActive(const ScheduledTask& task) {
    ScheduledTasksPool* pool = g_pool;
    return !task.cancelled && pool && pool->holds(task);
}

class DelayedTask : public ScheduledTask {
public:
    using ScheduledTask::ScheduledTask;
    void execute() override {
        try {
            callback();
        } catch (const std::exception&) {
        }
    }
    bool hasCallback() const override { return bool(callback); }
    Function<void()> callback;
};

class RepeatedTask : public ScheduledTask {
public:
    using ScheduledTask::ScheduledTask;
    void execute() override {
        try {
            // The flag is tested after the callback, which may have stopped its own task; arming
            // again would clear the flag and undo that stop.
            if (!callback() || cancelled) return;
        } catch (const std::exception&) {
            return;
        }
        std::lock_guard<RecursiveMutex> lock(mutex);
        // Counted from the callback's return: with an interval of 10 ms and a run of 30 ms, the
        // next is due 40 ms after the last one began.
        arm(*this, intervalMs);
    }
    bool hasCallback() const override { return bool(callback); }
    Function<bool()> callback;
};

DelayedTask& delayed(const SharedPtr<ScheduledTask>& task) { return static_cast<DelayedTask&>(*task); }
RepeatedTask& repeated(const SharedPtr<ScheduledTask>& task) { return static_cast<RepeatedTask&>(*task); }

}  // namespace

void ScheduledTask::timeout() {
    if (runMode == CallbackRunMode::TimerThread) {
        runLocked(*this);
        return;
    }
    // The pool drops its reference once this returns, so the posted function keeps the task alive.
    // Cancellation is tested when it runs, not when it is posted.
    SharedPtr<ScheduledTask> self = sharedFromThis();
    executeInMainThread([self] { runLocked(*self); });
}

void startTimedCallbacks() {
    if (!g_pool) g_pool = new ScheduledTasksPool();
}

// The pointer is cleared before the pool is destroyed, so a repeated task that finishes during the
// join finds no pool to go back to.
void stopTimedCallbacks() { delete g_pool.exchange(nullptr); }

}  // namespace Verrin::Detail

namespace Verrin {

using Detail::delayed;
using Detail::repeated;

DelayedCallback::DelayedCallback(CallbackRunMode mode) : m_task(makeSharedPtr<Detail::DelayedTask>(mode)) {}

DelayedCallback::DelayedCallback(Function<void()> callback, Optional<int64_t> delayMs, CallbackRunMode mode)
    : DelayedCallback(mode) {
    set(std::move(callback));
    // Armed only after the callback is set; without a delay it waits for scheduleDelayed.
    if (delayMs) scheduleDelayed(*delayMs);
}

DelayedCallback::~DelayedCallback() { cancel(); }
void DelayedCallback::set(Function<void()> callback) { delayed(m_task).callback = std::move(callback); }
DelayedCallback& DelayedCallback::operator=(Function<void()> callback) {
    set(std::move(callback));
    return *this;
}
void DelayedCallback::scheduleDelayed(int64_t delayMs) { Detail::arm(*m_task, delayMs); }
void DelayedCallback::cancel() { Detail::cancel(*m_task); }
bool DelayedCallback::isActive() const { return Detail::isActive(*m_task); }
// Runs on the calling thread without the task's mutex, and leaves a pending run armed.
void DelayedCallback::executeImmediately() { delayed(m_task).callback(); }
DelayedCallback::operator bool() const { return m_task->hasCallback(); }

RepeatedCallback::RepeatedCallback(CallbackRunMode mode)
    : m_task(makeSharedPtr<Detail::RepeatedTask>(mode)) {}
RepeatedCallback::~RepeatedCallback() { stop(); }
void RepeatedCallback::set(Function<bool()> callback) { repeated(m_task).callback = std::move(callback); }
void RepeatedCallback::set(Function<void()> callback) {
    set(Function<bool()>([callback = std::move(callback)] {
        // Always answering true leaves stop, or a std::exception thrown by the callback, as the
        // ways to end the repetition.
        callback();
        return true;
    }));
}
void RepeatedCallback::start(int64_t intervalMs) { Detail::arm(*m_task, intervalMs); }
void RepeatedCallback::stop() { Detail::cancel(*m_task); }
bool RepeatedCallback::isActive() const { return Detail::isActive(*m_task); }
// The answer is ignored: it neither arms nor stops the task.
void RepeatedCallback::executeImmediately() { repeated(m_task).callback(); }
RepeatedCallback::operator bool() const { return m_task->hasCallback(); }

}  // namespace Verrin
