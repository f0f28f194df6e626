// The one pool of worker threads of the process. Work inside a command (a large copy,
// later dispatches and ray dispatches) fans out here, never to a pool per queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/softgpu/detail/work_estimate.h"

namespace softgpu::detail {

class WorkerPool {
public:
    static WorkerPool& instance();

    static constexpr uint32_t kMostThreads = 1024;
    // Threads in all for a value of NEBX_SOFTGPU_THREADS (null or empty: unset) when the
    // process may use `usable` processors: a count from 1 to kMostThreads as it stands, also
    // above `usable`; more is cut to kMostThreads; 0 or anything else takes `usable`. A
    // value not taken as it stands leaves a line for standard error in warning.
    static uint32_t threadCountFor(const char* setting, uint32_t usable, std::string* warning);
    // The same for this process: NEBX_SOFTGPU_THREADS as set and the processors it may use.
    static uint32_t configuredThreads(std::string* warning);

    // Threads that take part in a job: the pool's workers and the caller.
    uint32_t concurrency() const { return static_cast<uint32_t>(m_threads.size()) + 1; }
    // Runs task(i) for every i below count on the workers and the calling thread;
    // returns when all have run. Several callers may run jobs at once. Every index runs with
    // flush-to-zero and denormals-are-zero, on the caller as well. A job of a sequence
    // keeps its workers awake for the next one a while after it (the dispatches of a frame
    // or a sample follow each other within a millisecond); other jobs (copies, builds) come
    // between other work, which that spinning would take processors from.
    void parallelFor(uint32_t count, const std::function<void(uint32_t)>& task, bool ofSequence = false);

    ~WorkerPool();

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        const std::function<void(uint32_t)>* task;
        uint32_t count;
        Clock::time_point posted;  // read for a job of a sequence only
        bool ofSequence;
        uint32_t next = 0;
        uint32_t finished = 0;
        uint32_t active = 0;
        std::atomic<bool> done{false};  // every index has run; the caller may spin on it
    };
    explicit WorkerPool(uint32_t workers);
    void workerLoop();
    // Runs indices of the job until none is left; called with the lock held, returns with it.
    void runSome(Job& job, std::unique_lock<std::mutex>& lock);
    // A job with indices left to take, or null; called with the lock held.
    Job* openJob() const;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Job*> m_jobs;
    // Jobs posted so far: a worker spinning between jobs watches it without the lock.
    std::atomic<uint64_t> m_posted{0};
    uint32_t m_sleeping = 0;  // workers waiting on m_work
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// memmove of non-overlapping ranges, split over the pool when large.
void parallelCopy(void* dst, const void* src, uint64_t bytes);

// Runs run() on `workers` threads of the pool (the caller among them), or on the caller
// alone when the estimate says the `items` are too little work to share; records the work.
template <class Run>
void runEstimated(WorkEstimate& estimate, uint64_t items, uint32_t workers, const Run& run) {
    using Clock = std::chrono::steady_clock;
    if (workers > 1 && !estimate.worthFanningOut(items)) workers = 1;
    std::atomic<int64_t> work{0};
    WorkerPool::instance().parallelFor(workers, [&](uint32_t) {
        const Clock::time_point start = Clock::now();
        run();
        work.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(),
                       std::memory_order_relaxed);
    });
    estimate.record(items, work.load(std::memory_order_relaxed));
}

}  // namespace softgpu::detail
