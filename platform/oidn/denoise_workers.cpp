#include "platform/oidn/denoise_workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/threads.h"
#include "platform/os/usable_processors.h"

namespace kxoidn {

namespace {

// Bands per thread: enough that uneven rows even out, few enough to keep hand-offs cheap.
constexpr uint32_t kBandsPerThread = 4;
constexpr uint32_t kMostThreads = 64;

// The render's thread count (NEBX_SOFTGPU_THREADS, which the software GPU's pool reads and
// warns about) holds for the denoiser too, so that a render on N threads uses N; unset or
// not a plain count, the processors the process may use.
int threadCount() {
    return int(kxos::threadCountSetting("NEBX_SOFTGPU_THREADS", std::getenv("NEBX_SOFTGPU_THREADS"),
                                        uint32_t(kxos::usableProcessorCount()), kMostThreads, nullptr));
}

class Workers {
public:
    Workers() {
        const int threads = threadCount();
        // A thread the system will not start (no room for its stack, the user's thread limit)
        // leaves the work to those that did start, at worst to the caller alone.
        try {
            m_threads.reserve(size_t(threads));
            for (int i = 1; i < threads; ++i) m_threads.emplace_back([this] { loop(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    uint32_t threads() const { return uint32_t(m_threads.size()) + 1; }

    void run(uint32_t count, RowJob job, void* context) {
        if (count == 0) return;
        std::lock_guard<std::mutex> serial(m_jobMutex);
        const uint32_t bands = std::min(count, threads() * kBandsPerThread);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = job;
            m_context = context;
            m_count = count;
            m_bands = bands;
            m_next = 0;
            m_done = 0;
            ++m_generation;
        }
        m_wake.notify_all();
        work();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done == m_bands; });
        m_job = nullptr;
    }

private:
    // Takes bands until none is left. A band is taken under the lock together with the job it
    // belongs to: a worker still looking for work of the last job must not take a band of the
    // next one by the last one's numbers (it would run it twice and count it for the wrong job).
    void work() {
        for (;;) {
            RowJob job;
            void* context;
            uint32_t begin, end;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_next >= m_bands) return;
                const uint32_t band = m_next++;
                job = m_job;
                context = m_context;
                begin = uint32_t(uint64_t(m_count) * band / m_bands);
                end = uint32_t(uint64_t(m_count) * (band + 1) / m_bands);
            }
            job(context, begin, end);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (++m_done == m_bands) m_finished.notify_all();
        }
    }

    void loop() {
        kxos::setCurrentThreadName("kx Denoise");
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || (m_job && m_generation != seen); });
                if (m_stop) return;
                seen = m_generation;
            }
            work();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_jobMutex;  // one job at a time
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    RowJob m_job = nullptr;
    void* m_context = nullptr;
    uint32_t m_count = 0;
    uint32_t m_bands = 0;
    uint32_t m_next = 0;
    uint32_t m_done = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

Workers& workers() {
    static Workers w;
    return w;
}

}  // namespace

void parallelRows(uint32_t count, RowJob job, void* context) { workers().run(count, job, context); }

uint32_t denoiseThreadCount() { return workers().threads(); }

}  // namespace kxoidn
