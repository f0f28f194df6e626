/*
 * Runs real bodies on pooled system threads and checks what the starter, the stopper and the
 * operating system see of them. Body publishes its thread ID, run count and control register
 * through atomics; the tests wait for these with waitUntil() before they compare. Except in the
 * last test and its stand-alone cache, each test has a cache of its own, so thread reuse in one
 * does not depend on another. The cache is declared before the bodies and so is destroyed after
 * them. Tests that could block carry a watchdog.
 */
#include "utils/morvek_networking/include/morvek_networking/threads.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/threads.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/test_waits.h"

namespace Morvek {
namespace {

using Networking::TestWatchdog;
using Networking::waitUntil;

// A body that records where it ran and returns when asked to stop (or at once with quick).
class Body : public LongLivedThread {
public:
    explicit Body(LongLivedThreadCache* cache) : LongLivedThread(cache) {}
    // Stops here rather than in the base destructor, because run() uses the members of this class.
    ~Body() override { stop(true, nullptr); }

    std::function<bool(Err&)> onInitialize;
    std::function<void()> inRun;
    std::atomic<uint32_t> lastTid{0};
    std::atomic<int> runs{0};
    std::atomic<int> stopRequests{0};
    std::atomic<bool> release{false};
    std::atomic<unsigned> mxcsr{0};

protected:
    mvbool initialize(Err& err, void*) override { return onInitialize ? onInitialize(err) : true; }
    // runs is raised after lastTid and mxcsr are stored, so a test that has seen the new count can
    // read both.
    void run() override {
        lastTid = static_cast<uint32_t>(::gettid());
        mxcsr = _mm_getcsr();
        ++runs;
        if (inRun) inRun();
        while (!release.load() && !(flags() & kStopRequested))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void onStopRequest(const StopRequest&) override { ++stopRequests; }
};

// Linux lists each thread of the process as a directory, such as /proc/self/task/1234 for thread
// 1234.
bool threadExists(uint32_t tid) {
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

TEST(LongLivedThread, RestartRunsOnTheSameSystemThreadWithFlushToZero) {
    TestWatchdog watchdog(60, "restart");
    LongLivedThreadCache cache;
    Body body(&cache);
    Err err;
    ASSERT_TRUE(body.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return body.runs.load() == 1; }));
    const uint32_t first = body.lastTid;
    unsigned long tid = 0;
    EXPECT_TRUE(body.isThreadRunning(&tid));
    EXPECT_EQ(tid, first);
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6), every exception masked.
    EXPECT_EQ(body.mxcsr.load() & 0x8040u, 0x8040u);
    // 0x1F80 is bits 7 to 12, the masks of the six floating-point exceptions.
    EXPECT_EQ(body.mxcsr.load() & 0x1F80u, 0x1F80u);
    // A second start while it runs succeeds at once.
    EXPECT_TRUE(body.start(err, nullptr));
    body.stop(true, nullptr);
    EXPECT_FALSE(body.isThreadRunning(&tid));
    EXPECT_EQ(tid, ~0ul);
    EXPECT_EQ(body.stopRequests.load(), 1);
    // The thread is certain to be idle by now: it sets kBodyExited under the cache lock and
    // releases the lock only after joining the idle list, and start() needs that lock.
    ASSERT_TRUE(body.start(err, nullptr)) << err.getErrMsg();
    ASSERT_TRUE(waitUntil([&] { return body.runs.load() == 2; }));
    EXPECT_EQ(body.lastTid.load(), first);
    body.stop(true, nullptr);
    EXPECT_TRUE(err.isOk());
}

TEST(LongLivedThread, OverlappingObjectsUseTwoThreadsWhichFreeIdleThreadsEnds) {
    TestWatchdog watchdog(60, "two threads");
    LongLivedThreadCache cache;
    Body a(&cache), b(&cache);
    Err err;
    ASSERT_TRUE(a.start(err, nullptr));
    ASSERT_TRUE(b.start(err, nullptr));
    // Neither body has been asked to stop, so the second start found no idle thread and had to
    // make one.
    ASSERT_TRUE(waitUntil([&] { return a.runs.load() == 1 && b.runs.load() == 1; }));
    const uint32_t ta = a.lastTid, tb = b.lastTid;
    EXPECT_NE(ta, tb);
    a.stop(true, nullptr);
    b.stop(true, nullptr);
    EXPECT_TRUE(threadExists(ta));
    EXPECT_TRUE(threadExists(tb));
    cache.freeIdleThreads();
    // freeIdleThreads() returns when the thread procedures report their end, which can be shortly
    // before the system removes the threads, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !threadExists(ta) && !threadExists(tb); }))
        << "idle threads still exist";
}

TEST(LongLivedThread, StartAfterAStopWithoutWaitFailsUntilAWaitingStop) {
    TestWatchdog watchdog(60, "stop without wait");
    LongLivedThreadCache cache;
    Body body(&cache);
    Err err;
    ASSERT_TRUE(body.start(err, nullptr));
    // Leaves kStarted set, which is what makes the next start fail even after the body has exited.
    body.stop(false, nullptr);
    ASSERT_TRUE(waitUntil([&] { return (body.flags() & LongLivedThread::kBodyExited) != 0; }));
    EXPECT_FALSE(body.start(err, nullptr));
    EXPECT_EQ(err.getCode(), ErrCode::kSystemCallFailed);
    EXPECT_FALSE(err.needReport());  // marked reported
    // The body has already gone; this call only clears kStarted.
    body.stop(true, nullptr);
    Err again;
    EXPECT_TRUE(body.start(again, nullptr));
    body.stop(true, nullptr);
}

// Covers an initialize() that just returns false and one that gives its own reason, which must
// reach the starter unchanged.
TEST(LongLivedThread, InitializeFailuresReachTheStarterAndLeaveTheObjectStartable) {
    TestWatchdog watchdog(60, "initialize failure");
    LongLivedThreadCache cache;
    Body body(&cache);
    struct Case {
        bool setsError;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {false, ErrCode::kSystemCallFailed, "initialize() returned unspecified error"},
        {true, ErrCode::kInvalidArgument, "own reason"},
    };
    for (const Case& c : cases) {
        body.onInitialize = [&](Err& err) {
            if (c.setsError) MV_SET_ERROR(err, ErrCode::kInvalidArgument, "own reason");
            return false;
        };
        // Fresh for each case, because start() refuses an Err that already holds an error.
        Err err;
        EXPECT_FALSE(body.start(err, nullptr));
        EXPECT_EQ(err.getCode(), c.code);
        EXPECT_STREQ(err.getErrMsg(), c.message);
        EXPECT_EQ(body.runs.load(), 0);
        // No flag may be left over, or the next start would take the object for started or
        // stopped.
        EXPECT_EQ(body.flags(), 0u);
    }
    body.onInitialize = nullptr;
    Err err;
    EXPECT_TRUE(body.start(err, nullptr));
    body.stop(true, nullptr);
    EXPECT_EQ(body.runs.load(), 1);
}

TEST(LongLivedThread, AThreadThatCannotBeMadeFailsTheStart) {
    LongLivedThreadCache cache;
    Body body(&cache);
    // The cache is new and has no idle thread, so start() has to ask for one and meets the forced
    // failure.
    kxos::failNextThreadStartsForTesting(1);
    Err err;
    EXPECT_FALSE(body.start(err, nullptr));
    EXPECT_EQ(err.getCode(), ErrCode::kSystemCallFailed);
    EXPECT_EQ(body.flags() & LongLivedThread::kStarted, 0u);
}

// The body asks for a waiting stop of itself; stop() has to turn that into one without a wait, or
// run() would never return.
TEST(LongLivedThread, StopFromTheBodyDoesNotWait) {
    TestWatchdog watchdog(60, "stop from run waited for itself");
    LongLivedThreadCache cache;
    Body body(&cache);
    body.inRun = [&] { body.stop(true, nullptr); };
    Err err;
    ASSERT_TRUE(body.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return (body.flags() & LongLivedThread::kBodyExited) != 0; }));
    EXPECT_EQ(body.stopRequests.load(), 1);
    // The stop from the body could not wait and left kStarted set; this one clears it.
    body.stop(true, nullptr);
}

TEST(LongLivedThread, StopAllWaitsForEveryBodyAndASecondCallForTheFirst) {
    TestWatchdog watchdog(60, "stopAll");
    LongLivedThreadCache cache;
    cache.stopAll(nullptr);  // nothing runs: returns at once
    Body a(&cache), b(&cache);
    // b takes its time to return after the request.
    b.inRun = [&] {
        while (!(b.flags() & LongLivedThread::kStopRequested))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Keeps the first stopAll() waiting long enough for the second call to arrive while it is
        // in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    Err err;
    ASSERT_TRUE(a.start(err, nullptr));
    ASSERT_TRUE(b.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return a.runs.load() == 1 && b.runs.load() == 1; }));
    std::atomic<bool> secondDone{false};
    std::thread first([&] { cache.stopAll(nullptr); });
    // Once b has been asked, the first call is known to be under way, so the second thread does
    // not become the first caller.
    ASSERT_TRUE(waitUntil([&] { return (b.flags() & LongLivedThread::kStopRequested) != 0; }));
    std::thread second([&] {
        cache.stopAll(nullptr);
        secondDone = true;
        // Both bodies have returned by the time the second call does.
        EXPECT_NE(b.flags() & LongLivedThread::kBodyExited, 0u);
        EXPECT_NE(a.flags() & LongLivedThread::kBodyExited, 0u);
    });
    first.join();
    second.join();
    EXPECT_TRUE(secondDone.load());
    EXPECT_NE(a.flags() & LongLivedThread::kBodyExited, 0u);
}

TEST(LongLivedThread, NamesComparesTheWholeNameOnlyOnItsOwnThread) {
    TestWatchdog watchdog(60, "names");
    LongLivedThreadCache cache;
    Body body(&cache);
    // Cut to 15 bytes this is "MNsacceptor 0.0", the same as for the shorter name used below. A
    // comparison of the cut names would skip the third call and leave "elsewhere" in place.
    const char* kLong = "MNsacceptor 0.0.0.0:20702 :::20702";
    std::string afterFirst, afterSame, afterOther;
    std::atomic<bool> named{false};
    body.inRun = [&] {
        char name[64];
        body.setThreadName(kLong);
        kxos::getCurrentThreadName(name, sizeof name);
        afterFirst = name;
        // The system name is changed behind the record's back; an equal name is not given again.
        kxos::setCurrentThreadName("elsewhere");
        body.setThreadName(kLong);
        kxos::getCurrentThreadName(name, sizeof name);
        afterSame = name;
        body.setThreadName("MNsacceptor 0.0.0.0:20702");
        kxos::getCurrentThreadName(name, sizeof name);
        afterOther = name;
        named = true;
    };
    Err err;
    ASSERT_TRUE(body.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return named.load(); }));
    // From another thread: nothing.
    body.setThreadName("from outside");
    // The strings are plain variables written by the body; they are read only after it has ended.
    body.stop(true, nullptr);
    EXPECT_EQ(afterFirst, std::string(kLong).substr(0, 15));
    EXPECT_EQ(afterSame, "elsewhere");
    EXPECT_EQ(afterOther, std::string(kLong).substr(0, 15));
}

TEST(LongLivedThread, PriorityMapsBackFromTheSystemNumbers) {
    TestWatchdog watchdog(60, "priority");
    LongLivedThreadCache cache;
    Body body(&cache);
    EXPECT_EQ(body.getThreadPriority(), LongLivedThread::kPriorityNormal);  // no thread
    std::vector<int> seen;
    std::atomic<bool> done{false};
    body.inRun = [&] {
        // Low and idle come first because lowering the priority needs no special right on Linux,
        // while going back up to normal may be refused.
        for (LongLivedThread::Priority p : {LongLivedThread::kPriorityLow, LongLivedThread::kPriorityIdle,
                                            LongLivedThread::kPriorityNormal}) {
            body.setThreadPriority(p);
            seen.push_back(body.getThreadPriority());
        }
        // A value outside the cases of the switch, so the fourth reading has to equal the third.
        body.setThreadPriority(static_cast<LongLivedThread::Priority>(7));  // ignored
        seen.push_back(body.getThreadPriority());
        done = true;
    };
    Err err;
    ASSERT_TRUE(body.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    body.stop(true, nullptr);
    // Raising again needs the right to; where the system refuses, the last accepted one stays.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], LongLivedThread::kPriorityLow);
    EXPECT_EQ(seen[1], LongLivedThread::kPriorityIdle);
    EXPECT_EQ(seen[2], seen[3]);
}

// Both objects pass a null cache. The second can get the first one's thread only if they share a
// cache that outlives the stop of the first.
TEST(LongLivedThread, ObjectsWithoutACacheShareTheStandaloneOne) {
    TestWatchdog watchdog(60, "stand-alone");
    Body a(nullptr);
    Err err;
    ASSERT_TRUE(a.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return a.runs.load() == 1; }));
    const uint32_t tid = a.lastTid;
    a.stop(true, nullptr);
    Body b(nullptr);
    ASSERT_TRUE(b.start(err, nullptr));
    ASSERT_TRUE(waitUntil([&] { return b.runs.load() == 1; }));
    EXPECT_EQ(b.lastTid.load(), tid);
    b.stop(true, nullptr);
    // b's thread is idle after the waiting stop, so this ends it; without the call it would stay
    // parked in the process-wide cache.
    LongLivedThread::releaseUnusedStandaloneThreads();
    EXPECT_TRUE(waitUntil([&] { return !threadExists(tid); }));
}

}  // namespace
}  // namespace Morvek
