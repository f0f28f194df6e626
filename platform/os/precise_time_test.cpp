#include "platform/os/precise_time.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

struct RestorePreciseClock {
    ~RestorePreciseClock() { kxos::setPreciseClockAvailableForTesting(true); }
};

}  // namespace

// Both paths give the wall clock, in whole 100 ns steps; the fallback's sub-millisecond part
// is the counter's, so only the milliseconds are compared with the system time.
TEST(PreciseTime, BothClocksTellTheWallTimeSince1970) {
    RestorePreciseClock restore;
    for (bool precise : {true, false}) {
        SCOPED_TRACE(precise ? "precise clock" : "fallback");
        kxos::setPreciseClockAvailableForTesting(precise);
        timespec before, after;
        ::clock_gettime(CLOCK_REALTIME, &before);
        const kxos::PreciseTime t = kxos::getPreciseTime();
        ::clock_gettime(CLOCK_REALTIME, &after);
        EXPECT_GE(t.nanoseconds, 0);
        EXPECT_LT(t.nanoseconds, 1000000000);
        EXPECT_EQ(t.nanoseconds % 100, 0);
        const double value = static_cast<double>(t.seconds) + t.nanoseconds * 1e-9;
        const double low = static_cast<double>(before.tv_sec) + before.tv_nsec * 1e-9;
        const double high = static_cast<double>(after.tv_sec) + after.tv_nsec * 1e-9;
        // The fallback's part below the millisecond is not the clock's own: up to 1 ms off.
        const double slack = precise ? 1e-6 : 1.001e-3;
        EXPECT_GE(value, low - slack);
        EXPECT_LE(value, high + slack);
    }
}

TEST(PreciseTime, FallbackKeepsTheMillisecondsOfTheSystemTime) {
    RestorePreciseClock restore;
    kxos::setPreciseClockAvailableForTesting(false);
    // Two readings within one millisecond differ only below it.
    for (int i = 0; i < 100; ++i) {
        timespec before;
        ::clock_gettime(CLOCK_REALTIME, &before);
        const kxos::PreciseTime t = kxos::getPreciseTime();
        timespec after;
        ::clock_gettime(CLOCK_REALTIME, &after);
        const int64_t msBefore = before.tv_sec * 1000LL + before.tv_nsec / 1000000;
        const int64_t msAfter = after.tv_sec * 1000LL + after.tv_nsec / 1000000;
        if (msBefore != msAfter) continue;
        EXPECT_EQ(t.seconds * 1000 + t.nanoseconds / 1000000, msBefore);
        return;
    }
    GTEST_SKIP() << "no two readings fell within one millisecond";
}
