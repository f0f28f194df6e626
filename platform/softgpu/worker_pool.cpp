#include "platform/softgpu/detail/worker_pool.h"

#include <pthread.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/usable_processors.h"
#include "platform/softgpu/detail/spin_wait.h"
#include "platform/softgpu/worker_threads.h"

namespace softgpu::detail {

namespace {
// A frame copies an image or two of a megabyte between its dispatches: one thread takes a
// tenth to a quarter of a millisecond for it while the others, just done with the dispatch,
// spin idle; a share each takes a fraction of that.
constexpr uint64_t kParallelCopyThreshold = 512u << 10;
constexpr uint64_t kMinimumChunk = 128u << 10;
// A frame is a run of jobs a few microseconds to half a millisecond apart (the queue's
// commands between dispatches; between two samples the render thread's wake-up and its
// recording of the next one, 0.3 to 0.5 ms in all). A worker that slept between them would
// be woken for each, and a wake-up of a sleeping thread costs tens to hundreds of
// microseconds here, during which the job's other threads take its work; so a worker spins
// this long for the next job before it sleeps (0.3 ms let them sleep between samples: an
// offline render at eight threads took 4 % longer).
constexpr int64_t kWorkerSpinNs = 1000000;
// After a long job of a sequence a worker spins about as long as the job took, up to this.
// A render's dispatches of ten milliseconds and more follow each other, and on a busy virtual
// machine the last worker of one is stopped for milliseconds at a time; the others, done and
// waiting, then spin past the short budget and sleep, a sleeping processor of the guest
// loses its core to the host's other work, and the next dispatch starts late on it (an
// offline render at eight threads on a busy host: a sixth longer than with this). Only jobs
// of a sequence: spinning after the copies and builds of a scene load took the processors
// the load's next steps ran on (its meshes' structures built in twice the time).
constexpr int64_t kLongestWorkerSpinNs = 5000000;
// The caller of a job waits for the last index of its slowest worker: usually a fraction of
// one item, too short to sleep for.
constexpr int64_t kCallerSpinNs = 100000;

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6): Embree's traversal and the kernels
// slow down by a large factor on each denormal operand or result, and no value of theirs
// that small means anything. Every thread of a job runs in this mode, the caller's share
// too, so that a result does not depend on which thread took its index.
constexpr unsigned kFlushDenormals = 0x8040u;

// The caller's share of a job in the workers' mode; its own mode back afterwards.
class WorkerFloatingPointScope {
public:
    WorkerFloatingPointScope() : m_saved(_mm_getcsr()) {
        if ((m_saved & kFlushDenormals) != kFlushDenormals) _mm_setcsr(m_saved | kFlushDenormals);
    }
    // Only the two mode bits go back: exception flags the job raised stay raised.
    ~WorkerFloatingPointScope() {
        if ((m_saved & kFlushDenormals) != kFlushDenormals)
            _mm_setcsr((_mm_getcsr() & ~kFlushDenormals) | (m_saved & kFlushDenormals));
    }
    WorkerFloatingPointScope(const WorkerFloatingPointScope&) = delete;
    WorkerFloatingPointScope& operator=(const WorkerFloatingPointScope&) = delete;

private:
    unsigned m_saved;
};
}  // namespace

uint32_t WorkerPool::threadCountFor(const char* setting, uint32_t usable, std::string* warning) {
    return kxos::threadCountSetting("NEBX_SOFTGPU_THREADS", setting, usable, kMostThreads, warning);
}

uint32_t WorkerPool::configuredThreads(std::string* warning) {
    return threadCountFor(std::getenv("NEBX_SOFTGPU_THREADS"),
                          static_cast<uint32_t>(kxos::usableProcessorCount()), warning);
}

WorkerPool& WorkerPool::instance() {
    // The caller of a job runs its share too: the pool starts one thread fewer.
    static WorkerPool pool([] {
        std::string warning;
        const uint32_t threads = configuredThreads(&warning);
        if (!warning.empty()) std::fputs(warning.c_str(), stderr);
        return threads - 1;
    }());
    return pool;
}

WorkerPool::WorkerPool(uint32_t workers) {
    for (uint32_t i = 0; i < workers; ++i) {
        m_threads.emplace_back([this] {
            useWorkerFloatingPointMode();
            workerLoop();
        });
        pthread_setname_np(m_threads.back().native_handle(), "softgpu worker");
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_posted.fetch_add(1, std::memory_order_release);
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void WorkerPool::runSome(Job& job, std::unique_lock<std::mutex>& lock) {
    ++job.active;
    while (job.next < job.count) {
        uint32_t i = job.next++;
        lock.unlock();
        (*job.task)(i);
        lock.lock();
        ++job.finished;
    }
    --job.active;
    if (job.finished == job.count && job.active == 0) {
        job.done.store(true, std::memory_order_release);
        m_done.notify_all();
    }
}

WorkerPool::Job* WorkerPool::openJob() const {
    for (Job* j : m_jobs)
        if (j->next < j->count) return j;
    return nullptr;
}

void WorkerPool::workerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    int64_t spinNs = kWorkerSpinNs;
    for (;;) {
        if (m_stop) return;
        if (Job* j = openJob()) {
            runSome(*j, lock);
            // The job outlives this: its caller removes it under the lock.
            spinNs = kWorkerSpinNs;
            if (j->ofSequence) {
                const auto took =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - j->posted);
                spinNs = std::clamp<int64_t>(took.count(), kWorkerSpinNs, kLongestWorkerSpinNs);
            }
            continue;
        }
        const uint64_t seen = m_posted.load(std::memory_order_relaxed);
        lock.unlock();
        // Yielding now and then: on a machine with more runnable threads than processors the
        // spin gives way to them, among them the thread about to post the next job.
        uint32_t polls = 0;
        spinUntil(
            [&] {
                if ((++polls & 255) == 0) std::this_thread::yield();
                return m_posted.load(std::memory_order_relaxed) != seen;
            },
            spinNs);
        lock.lock();
        if (m_stop || openJob()) continue;
        ++m_sleeping;
        m_work.wait(lock, [this] { return m_stop || openJob(); });
        --m_sleeping;
    }
}

void WorkerPool::parallelFor(uint32_t count, const std::function<void(uint32_t)>& task, bool ofSequence) {
    if (count == 0) return;
    WorkerFloatingPointScope mode;
    if (count == 1 || m_threads.empty()) {
        for (uint32_t i = 0; i < count; ++i) task(i);
        return;
    }
    Job job{&task, count, ofSequence ? Clock::now() : Clock::time_point(), ofSequence};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs.push_back(&job);
    m_posted.fetch_add(1, std::memory_order_relaxed);
    // Workers spinning between jobs take it by themselves. Of the sleeping ones, only as many
    // are woken as there are indices beside the caller's: a small draw or dispatch would
    // otherwise wake every thread, which then finds nothing left and sleeps again. They are
    // woken after the lock is let go, so that they do not wake only to wait for it.
    const uint32_t wake = std::min<uint32_t>(count - 1, m_sleeping);
    const bool all = wake == m_threads.size();
    lock.unlock();
    if (all)
        m_work.notify_all();
    else
        for (uint32_t i = 0; i < wake; ++i) m_work.notify_one();
    lock.lock();
    runSome(job, lock);
    if (!job.done.load(std::memory_order_acquire)) {
        lock.unlock();
        spinUntil([&] { return job.done.load(std::memory_order_acquire); }, kCallerSpinNs);
        lock.lock();
    }
    m_done.wait(lock, [&] { return job.finished == job.count && job.active == 0; });
    m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
}

void parallelCopy(void* dst, const void* src, uint64_t bytes) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    bool overlap = d < s + bytes && s < d + bytes;
    WorkerPool& pool = WorkerPool::instance();
    if (bytes < kParallelCopyThreshold || overlap || pool.concurrency() == 1) {
        std::memmove(d, s, bytes);
        return;
    }
    uint64_t chunks = std::min<uint64_t>(pool.concurrency(), bytes / kMinimumChunk);
    uint64_t chunk = ((bytes + chunks - 1) / chunks + 63) & ~uint64_t(63);
    pool.parallelFor(static_cast<uint32_t>(chunks), [&](uint32_t i) {
        uint64_t begin = i * chunk;
        if (begin >= bytes) return;
        uint64_t n = std::min(chunk, bytes - begin);
        std::memcpy(d + begin, s + begin, n);
    });
}

}  // namespace softgpu::detail

namespace softgpu {

void useWorkerFloatingPointMode() { _mm_setcsr(_mm_getcsr() | detail::kFlushDenormals); }

uint32_t workerConcurrency() { return detail::WorkerPool::instance().concurrency(); }

void parallelFor(uint32_t count, const std::function<void(uint32_t)>& task) {
    detail::WorkerPool::instance().parallelFor(count, task);
}

}  // namespace softgpu
