/*
 * Runs Timer and both callback classes against the real clock and timer thread. Tests wait by
 * polling a condition through eventually; the other fixed sleeps only give an unwanted run time to
 * show itself. Counters that callbacks capture by reference are declared before the callback
 * object, so its destructor cancels, and waits for a run on the timer thread, before they go.
 * Main-thread callbacks need dispatchPendingMessages to be called by the test itself.
 */
#include "sources/VerrinLib/utility/timed_callbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/timer.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::CallbackRunMode;
using Verrin::DelayedCallback;
using Verrin::RepeatedCallback;
using Verrin::Timer;

TEST(Timer, ExpiryElapsedAndSubtract) {
    const Timer expired(500, Timer::Flag::StartExpired);
    EXPECT_TRUE(expired.check());
    // A timer started expired is already one past its interval.
    EXPECT_GE(expired.getElapsed(), 501);
    EXPECT_EQ(expired.getInterval(), 500);
    EXPECT_TRUE(Timer(0).check());
    Timer fresh;
    EXPECT_EQ(fresh.getInterval(), 1000);
    EXPECT_FALSE(fresh.check());
    fresh.subtract(200);
    EXPECT_GE(fresh.getElapsed(), 200);
    // Subtracting adds to the elapsed time: 200 + 900 = 1100, past the interval of 1000.
    fresh.subtract(900);
    EXPECT_TRUE(fresh.check());
    fresh.reset();
    EXPECT_FALSE(fresh.check());
    Timer moved(std::move(fresh));
    EXPECT_EQ(moved.getInterval(), 1000);
}

// The pool and the main-thread executor, as the library's start-up makes them; those of a
// library an earlier test keeps started are used and left running.
class TimedCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        if (Verrin::Lib::isStarted()) return;
        m_own = true;
        // Started before the pool and stopped after it, because the timer thread posts main-thread
        // runs through it.
        Verrin::Detail::startThreadUtils();
        Verrin::Detail::startTimedCallbacks();
    }
    void TearDown() override {
        if (m_own) Verrin::Detail::stopTimedCallbacks();
        // After the pool has stopped nothing new is posted, so this clears what is left before the
        // executor goes. With a shared library it keeps earlier posts from running in a later
        // test.
        Verrin::Detail::dispatchPendingMessages();
        if (m_own) Verrin::Detail::stopThreadUtils();
    }
    bool m_own = false;
    // Waits (without a timing target) until the condition holds; false after a generous bound.
    template <class F>
    static bool eventually(F done) {
        // 20 seconds, met only when something hangs; a condition that holds ends the wait within
        // about a millisecond.
        const Timer bound(20000);
        while (!done()) {
            if (bound.check()) return false;
            Verrin::sleep(1);
        }
        return true;
    }
    // Guards order, which callbacks write on the timer thread while the test polls count.
    std::mutex mutex;
    std::vector<std::string> order;
    void add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
};

TEST_F(TimedCallbacks, DelaysOfZeroOrLessFireOnTheTimerThread) {
    for (const int64_t delay : {int64_t(0), int64_t(-5)}) {
        std::atomic<bool> onTimerThread{false};
        std::atomic<int> runs{0};
        // Used as a stopwatch; its interval of 0 plays no part.
        const Timer since(0);
        DelayedCallback callback(
            [&] {
                onTimerThread = !Verrin::isMainThread();
                // Counted last, so a test that sees runs at 1 also sees onTimerThread already set.
                ++runs;
            },
            delay, CallbackRunMode::TimerThread);
        ASSERT_TRUE(eventually([&] { return runs == 1; })) << delay;
        EXPECT_GE(since.getElapsed(), 0);
        EXPECT_TRUE(onTimerThread);
        EXPECT_FALSE(callback.isActive());
    }
}

TEST_F(TimedCallbacks, ReArmingMovesTheDeadlineWithoutASecondRun) {
    std::atomic<int> runs{0};
    std::atomic<int64_t> elapsed{0};
    DelayedCallback callback(CallbackRunMode::TimerThread);
    callback.set([&] { ++runs; });
    callback.scheduleDelayed(100);
    // Started before the second arming, so the time measured cannot fall short of that arming's
    // 500 ms.
    const Timer since(0);
    callback.set([&, start = &since] {
        elapsed = start->getElapsed();
        ++runs;
    });
    callback.scheduleDelayed(500);
    EXPECT_TRUE(callback.isActive());
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    EXPECT_GE(elapsed, 500);  // never before the later deadline
    Verrin::sleep(50);
    // The arming at 100 ms was replaced, not kept beside the later one.
    EXPECT_EQ(runs, 1);
}

TEST_F(TimedCallbacks, AtTheSameOrAnEarlierDeadlineTheFirstAddedRunsFirst) {
    DelayedCallback first([&] { add("first"); }, {}, CallbackRunMode::TimerThread);
    DelayedCallback second([&] { add("second"); }, {}, CallbackRunMode::TimerThread);
    DelayedCallback third([&] { add("third"); }, {}, CallbackRunMode::TimerThread);
    // Far enough off to be still pending, at the front of the list, when it is armed again below.
    first.scheduleDelayed(100000);
    second.scheduleDelayed(30);
    third.scheduleDelayed(30);
    first.scheduleDelayed(30);  // re-armed: keeps its place in the list, the deadline moves
    ASSERT_TRUE(eventually([&] { return count() == 3; }));
    // Deadlines are taken in nanoseconds at each arming, so the one armed last is due last, in
    // spite of its place at the front.
    EXPECT_EQ(order, (std::vector<std::string>{"second", "third", "first"}));
}

TEST_F(TimedCallbacks, RepeatedCallbacksStopWhenTheyAnswerFalseOrCallStop) {
    std::atomic<int> falseRuns{0};
    RepeatedCallback once(CallbackRunMode::TimerThread);
    once.set(Verrin::Function<bool()>([&] {
        ++falseRuns;
        return false;
    }));
    std::atomic<int> stopRuns{0};
    RepeatedCallback stopper(CallbackRunMode::TimerThread);
    stopper.set(Verrin::Function<bool()>([&] {
        ++stopRuns;
        // Runs inside the callback with the task's mutex held by the same thread. The stop wins
        // over the true answered next.
        stopper.stop();
        return true;
    }));
    std::atomic<int> repeats{0};
    std::atomic<bool> activeWhileRunning{true};
    RepeatedCallback forever(CallbackRunMode::TimerThread);
    forever.set(Verrin::Function<void()>([&] {
        // The task has left the pool for the length of its run, so this reads false.
        activeWhileRunning = forever.isActive();
        ++repeats;
    }));
    once.start(1);
    stopper.start(1);
    forever.start(1);
    ASSERT_TRUE(eventually([&] { return repeats >= 3; }));
    // Waits for a run under way, so no callback writes the flag while it is checked below.
    forever.stop();
    EXPECT_FALSE(activeWhileRunning);
    EXPECT_EQ(falseRuns, 1);
    EXPECT_EQ(stopRuns, 1);
    EXPECT_FALSE(once.isActive());
    EXPECT_FALSE(stopper.isActive());
    EXPECT_FALSE(forever.isActive());
}

TEST_F(TimedCallbacks, MainThreadCallbacksRunOnlyWhenTheMainThreadPumps) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> runs{0};
    DelayedCallback callback(
        [&] {
            ranOnMain = Verrin::isMainThread();
            ++runs;
        },
        1);
    ASSERT_TRUE(eventually([&] { return !callback.isActive(); }));  // fired, posted
    // Time for a wrong run on another thread to show up; nothing has pumped yet.
    Verrin::sleep(20);
    EXPECT_EQ(runs, 0);
    // Pumped repeatedly, because the task stops being active a moment before its run is posted.
    ASSERT_TRUE(eventually([&] {
        Verrin::Detail::dispatchPendingMessages();
        return runs == 1;
    }));
    EXPECT_TRUE(ranOnMain);
}

TEST_F(TimedCallbacks, ACallbackDestroyedAfterFiringButBeforeThePumpDoesNotRun) {
    std::atomic<int> runs{0};
    {
        DelayedCallback callback([&] { ++runs; }, 1);
        // The run has left the pool, so only the cancelled flag, set by the destructor at the end
        // of this scope, can hold it back.
        ASSERT_TRUE(eventually([&] { return !callback.isActive(); }));
    }
    for (int i = 0; i < 3; ++i) Verrin::Detail::dispatchPendingMessages();
    EXPECT_EQ(runs, 0);
}

TEST_F(TimedCallbacks, ATaskWithoutACallbackIsSkippedAndHugeDelaysAreClamped) {
    DelayedCallback empty(CallbackRunMode::TimerThread);
    EXPECT_FALSE(empty);
    empty.scheduleDelayed(1);
    // The task leaves the pool at its deadline like any other; the missing callback is noticed
    // only when the run begins.
    ASSERT_TRUE(eventually([&] { return !empty.isActive(); }));  // ran nothing, no crash
    std::atomic<int> runs{0};
    // Clamped to 2147483647 ms, nearly 25 days, so it is still pending when the destructor cancels
    // it.
    DelayedCallback far([&] { ++runs; }, int64_t(1) << 40, CallbackRunMode::TimerThread);
    EXPECT_TRUE(far.isActive());  // not wrapped round into the past
    Verrin::sleep(20);
    EXPECT_EQ(runs, 0);
}

TEST(TimedCallbacksWithoutPool, CancellingAndDestroyingAreNoOps) {
    // A started library would have a pool, and the callbacks below could then really run.
    if (Verrin::Lib::isStarted()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    std::atomic<int> runs{0};
    {
        DelayedCallback delayed([&] { ++runs; }, 1, CallbackRunMode::TimerThread);
        EXPECT_FALSE(delayed.isActive());
        delayed.cancel();
        RepeatedCallback repeated(CallbackRunMode::TimerThread);
        repeated.set(Verrin::Function<void()>([&] { ++runs; }));
        // Sets the interval and deadline but finds no pool to queue the task in.
        repeated.start(1);
        repeated.stop();
    }
    EXPECT_EQ(runs, 0);
}

}  // namespace
