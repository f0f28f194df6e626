#include "platform/softgpu/event.h"

#include <chrono>
#include <thread>

#include "platform/os/usable_processors.h"
#include "platform/softgpu/detail/spin_wait.h"
#include "platform/softgpu/detail/worker_pool.h"

namespace softgpu {

void Event::set() {
    // Notified under the lock: a woken waiter may destroy the event as soon as it runs.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set.store(true, std::memory_order_release);
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set.store(false, std::memory_order_relaxed);
}

namespace {
// A thread woken from sleep on a virtual machine runs a tenth to a fifth of a millisecond
// after the signal (its processor halted, and the host gave the core to other work): for
// each sample of a render at eight threads, the render thread's wait for the one before
// ended that late, while the workers idled. Waits on one event tend to last alike (a frame's
// wait for the frame before), so a waiter that slept long last time wakes this much before
// that length comes round again and spins for the signal, at most kLateSpinNs; only where a
// processor is left over beside the render threads (wakesEarly), since on one they use the
// spin would slow the work it waits for.
constexpr int64_t kEarlyWakeNs = 400000;
constexpr int64_t kLateSpinNs = 1000000;
}  // namespace

bool Event::wakesEarly() {
    static const bool spare =
        static_cast<uint32_t>(kxos::usableProcessorCount()) > detail::WorkerPool::configuredThreads(nullptr);
    return spare;
}

void Event::wait() {
    // Signals that come within microseconds are caught without sleeping; the lock is
    // still taken, so that set() has let go of the event before the waiter returns.
    const auto isSet = [this] { return m_set.load(std::memory_order_acquire); };
    const bool caught = detail::spinUntil(isSet);
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!caught && m_lastWaitNs > 2 * kEarlyWakeNs && wakesEarly() &&
        !m_cv.wait_for(lock, std::chrono::nanoseconds(m_lastWaitNs - kEarlyWakeNs), isSet)) {
        lock.unlock();
        // Yielding now and then, as the workers' spin does: on a machine with more runnable
        // threads than processors it gives way to them.
        uint32_t polls = 0;
        detail::spinUntil(
            [&] {
                if ((++polls & 255) == 0) std::this_thread::yield();
                return isSet();
            },
            kLateSpinNs);
        lock.lock();
    }
    m_cv.wait(lock, isSet);
    if (!caught)
        m_lastWaitNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
    if (!m_manual) m_set.store(false, std::memory_order_relaxed);
}

bool Event::waitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [this] { return m_set.load(std::memory_order_relaxed); }))
        return false;
    if (!m_manual) m_set.store(false, std::memory_order_relaxed);
    return true;
}

bool Event::isSet() const { return m_set.load(std::memory_order_acquire); }

}  // namespace softgpu
