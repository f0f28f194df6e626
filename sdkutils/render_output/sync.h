// The few waiting primitives render output needs beyond the platform's events: a counting
// semaphore with a maximum and a one-word spin lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/os/events.h"

namespace TsUtils {

using kxos::Event;

// Released by up to `maximum` counts in all; a release beyond it is refused (false).
class CountingSemaphore {
public:
    CountingSemaphore(int32_t initial, int32_t maximum) : m_count(initial), m_maximum(maximum) {}
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    bool release(int32_t n = 1);
    void acquire();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int64_t m_count;
    int64_t m_maximum;
};

// 0 free, 1 taken; taken by compare-exchange in a busy loop, for regions of a few stores.
class SpinLock {
public:
    void lock() {
        int32_t expected = 0;
        while (!m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
    }
    void unlock() { m_word.store(0, std::memory_order_release); }

private:
    std::atomic<int32_t> m_word{0};
};

}  // namespace TsUtils
