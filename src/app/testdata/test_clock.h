// A performance counter that tests set by hand, in nanoseconds: the timers of the code under
// test read it while it is installed.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/timers_locks.h"

namespace kestrix::testing {

inline std::atomic<int64_t>& testClockNs() {
    static std::atomic<int64_t> ns{0};
    return ns;
}

// The same counter under the name the frame tests step it by.
inline std::atomic<int64_t>& g_nowNs = testClockNs();

inline void installTestClock(int64_t startNs) {
    testClockNs() = startNs;
    TsUtils::setPerformanceCounterForTesting(
        [](int64_t* frequency) {
            *frequency = 1000000000;
            return true;
        },
        [](int64_t* ticks) {
            *ticks = testClockNs().load();
            return true;
        });
}

inline void removeTestClock() { TsUtils::setPerformanceCounterForTesting(nullptr, nullptr); }

}  // namespace kestrix::testing
