// Bounded spinning before a blocking wait: a queue hand-over or a fence that is reached
// within microseconds then costs no sleep and wake-up of a thread.
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace softgpu::detail {

// Short: a waiter that spins longer only takes a core from the threads doing the work it
// waits for, which on a busy machine delays the hand-over it spins for (a tenth of a
// millisecond cost each submitted list about that much again).
inline constexpr int64_t kSpinNanoseconds = 20000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// True as soon as ready() holds; false when the budget ran out first.
template <class Ready>
bool spinUntil(Ready&& ready, int64_t budgetNs = kSpinNanoseconds) {
    if (ready()) return true;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            cpuRelax();
            if (ready()) return true;
        }
        if (std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count() > budgetNs)
            return false;
    }
}

}  // namespace softgpu::detail
