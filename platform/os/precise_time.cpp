#include "platform/os/precise_time.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace kxos {

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

std::atomic<bool> g_preciseAllowed{true};

// Looked up once: whether the precise clock answers at all.
bool preciseClockPresent() {
    static const bool present = [] {
        timespec ts;
        return ::clock_gettime(CLOCK_REALTIME, &ts) == 0;
    }();
    return present;
}

int64_t preciseFileTime() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return kEpochDifference + static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

// The system time has millisecond resolution; the monotonic counter adds the 100 ns steps
// below it, as the high-resolution counter does where the precise function is missing.
int64_t fallbackFileTime() {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    const int64_t milliseconds = static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    timespec counter;
    ::clock_gettime(CLOCK_MONOTONIC, &counter);
    const int64_t subMillisecond = (counter.tv_nsec / 100) % 10000;
    return kEpochDifference + milliseconds * 10000 + subMillisecond;
}

}  // namespace

PreciseTime getPreciseTime() {
    const bool precise = g_preciseAllowed.load(std::memory_order_relaxed) && preciseClockPresent();
    const int64_t since1970 = (precise ? preciseFileTime() : fallbackFileTime()) - kEpochDifference;
    return PreciseTime{since1970 / kTicksPerSecond, (since1970 % kTicksPerSecond) * 100};
}

void setPreciseClockAvailableForTesting(bool available) {
    g_preciseAllowed.store(available, std::memory_order_relaxed);
}

}  // namespace kxos
