#include "sources/VerrinLib/thread/standby_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>

#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::StandbyThread;

size_t currentStackSize() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

TEST(StandbyThread, TheFirstJobStartsTheNamedThreadAndIsRunningCoversTheJob) {
    StandbyThread standby;
    EXPECT_FALSE(standby.isRunning());
    standby.waitForThis();  // idle: at once
    std::string name;
    size_t stack = 0;
    uint32_t first = 0, second = 0;
    Verrin::Semaphore release;
    standby.invoke(
        [&] {
            name = utf8(Verrin::getThreadName().value());
            stack = currentStackSize();
            first = Verrin::getThreadId();
            release.passOrWait(0);
        },
        false);
    EXPECT_TRUE(standby.isRunning());
    release.signal();
    standby.waitForThis();
    EXPECT_FALSE(standby.isRunning());
    EXPECT_EQ(name, "___VERRIN_standbyThread");
    EXPECT_GE(stack, size_t(5 * 1024 * 1024));  // (a sanitizer's threads may have more)
    standby.invoke([&] { second = Verrin::getThreadId(); }, false);
    standby.waitForThis();
    EXPECT_EQ(first, second);  // one thread for every job
    EXPECT_NE(first, Verrin::getThreadId());
}

TEST(StandbyThread, ConfigureAndBackgroundModeSwitchedOnlyOnChange) {
    StandbyThread standby;
    standby.configure(1 << 20, Verrin::String(u"Standby_For_Tests"), int64_t(5000));
    std::string name;
    int policies[3] = {};
    const int before = Verrin::Detail::backgroundModeSwitches();
    standby.invoke([&] { name = utf8(Verrin::getThreadName().value()); }, false);
    standby.invoke([&] { policies[0] = sched_getscheduler(0); }, true);
    standby.invoke([&] { policies[1] = sched_getscheduler(0); }, true);
    standby.waitForThis();
    EXPECT_EQ(Verrin::Detail::backgroundModeSwitches() - before, 1);
    standby.invoke([&] { policies[2] = sched_getscheduler(0); }, false);
    standby.waitForThis();
    EXPECT_EQ(Verrin::Detail::backgroundModeSwitches() - before, 2);
    EXPECT_EQ(name, "Standby_For_Tests");
    EXPECT_EQ(policies[0], SCHED_IDLE);
    EXPECT_EQ(policies[1], SCHED_IDLE);
    EXPECT_EQ(policies[2], SCHED_OTHER);
}

TEST(StandbyThread, DestructionWaitsForTheJobAndAnUnusedOneMakesNoThread) {
    const int switches = Verrin::Detail::backgroundModeSwitches();
    { StandbyThread unused; }
    std::atomic<bool> finished{false};
    {
        StandbyThread standby;
        standby.invoke(
            [&] {
                Verrin::sleep(30);
                finished = true;
            },
            false);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(Verrin::Detail::backgroundModeSwitches(), switches);
}

TEST(StandbyThread, AJobThrowingSomethingElseLeavesTheThreadForTheNextJob) {
    StandbyThread standby;
    standby.invoke([] { throw 42; }, false);
    standby.waitForThis();
    EXPECT_FALSE(standby.isRunning());
    bool ran = false;
    standby.invoke([&] { ran = true; }, false);  // returns: the thread is still there
    standby.waitForThis();
    EXPECT_TRUE(ran);
}

TEST(StandbyThread, InvokersOnSeveralThreadsEachRunTheirJobOnce) {
    StandbyThread standby;
    std::atomic<int> runs{0};
    std::vector<Verrin::Thread> invokers;
    for (int t = 0; t < 4; ++t)
        invokers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) standby.invoke([&] { ++runs; }, i % 2 == 0);
        });
    for (Verrin::Thread& t : invokers) EXPECT_TRUE(t.join());
    standby.waitForThis();
    EXPECT_EQ(runs.load(), 200);
}

}  // namespace
