// A task that computes one result for any number of futures. It runs only while a future
// refers to it: once every future is gone before it starts, it ends cancelled. Running it
// stores the result, marks it ready and calls the continuations in the order they were added.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/thread/task.h"

namespace Verrin {

template <class T>
class SharedFutureTask final : public Task {
public:
    explicit SharedFutureTask(Function<T()> function) : m_function(std::move(function)) {}

    bool isReady() const { return m_ready.load(std::memory_order_acquire); }
    // Valid once isReady.
    const T& result() const { return *m_result; }
    // Called with the result when it is ready (at once when it already is).
    CallbackLifetime addContinuation(const Function<void(const T&)>& continuation) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!isReady()) return m_continuations.add(continuation);
        }
        continuation(*m_result);
        return {};
    }
    int32_t futureCount() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_futures;
    }

protected:
    SharedPtr<Task> execute() override {
        T value = m_function();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result = std::move(value);
            m_ready.store(true, std::memory_order_release);
        }
        m_continuations.notify(*m_result);
        return {};
    }
    bool isValidForExecution() override { return futureCount() > 0; }

private:
    template <class U>
    friend class SharedFuture;

    void addFuture(int32_t change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_futures += change;
    }

    Function<T()> m_function;
    CallbackList<const T&> m_continuations;
    mutable std::mutex m_mutex;
    int32_t m_futures = 0;
    Optional<T> m_result;
    std::atomic<bool> m_ready{false};
};

template <class T>
class SharedFuture {
public:
    SharedFuture() = default;
    explicit SharedFuture(SharedPtr<SharedFutureTask<T>> task) : m_task(std::move(task)) { add(1); }
    SharedFuture(const SharedFuture& o) : m_task(o.m_task) { add(1); }
    SharedFuture(SharedFuture&& o) noexcept : m_task(std::move(o.m_task)) {}
    SharedFuture& operator=(SharedFuture o) noexcept {
        std::swap(m_task, o.m_task);
        return *this;
    }
    ~SharedFuture() { add(-1); }

    bool isValid() const { return bool(m_task); }
    bool isReady() const { return m_task && m_task->isReady(); }
    // Waits for the task (a worker helps meanwhile) and rethrows its exception.
    const T& get() const {
        m_task->wait();
        return m_task->result();
    }
    CallbackLifetime then(const Function<void(const T&)>& continuation) const {
        return m_task->addContinuation(continuation);
    }
    const SharedPtr<SharedFutureTask<T>>& task() const { return m_task; }

private:
    void add(int32_t change) {
        if (m_task) m_task->addFuture(change);
    }

    SharedPtr<SharedFutureTask<T>> m_task;
};

}  // namespace Verrin
