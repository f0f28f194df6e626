/*
 * Checks that the real counter advances and that a replacement source is used until it is removed.
 */
#include "platform/os/tick_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

uint32_t g_fake = 0;
uint32_t fakeTicks() { return g_fake; }

TEST(TickCount, RealCounterMovesForward) {
    const uint32_t a = kxos::tickCountMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t elapsed = kxos::tickCountMs() - a;
    EXPECT_GE(elapsed, 15u);
    // A counter that stepped back would give a difference near 2^32 and fail here.
    EXPECT_LT(elapsed, 60000u);
}

// Differences taken in uint32_t hold across the wrap at 2^32.
TEST(TickCount, TestSourceReplacesTheCounterAndDifferencesSurviveTheWrap) {
    kxos::setTickSource(fakeTicks);
    g_fake = 0xFFFFFF00u;
    const uint32_t before = kxos::tickCountMs();
    // 0xFFFFFF00 is 256 below 2^32, so adding 500 leaves 244.
    g_fake += 500;  // wraps
    EXPECT_LT(kxos::tickCountMs(), before);
    EXPECT_EQ(kxos::tickCountMs() - before, 500u);
    // The source is process-wide, so it must be removed for whatever runs next.
    kxos::setTickSource(nullptr);
    EXPECT_NE(kxos::tickCountMs(), g_fake);
}

}  // namespace
