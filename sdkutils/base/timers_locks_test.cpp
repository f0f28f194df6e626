#include "sdkutils/base/timers_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace TsUtils {
namespace {

// A counter the test moves by hand.
std::atomic<int64_t> g_ticks{0};
int64_t g_frequency = 0;
bool fakeFrequency(int64_t* f) {
    *f = g_frequency;
    return true;
}
bool failingFrequency(int64_t*) { return false; }
bool fakeCounter(int64_t* t) {
    *t = g_ticks.load();
    return true;
}

class FakeCounter : public ::testing::Test {
protected:
    void SetUp() override {
        g_ticks = 1000;
        g_frequency = 3;  // an odd frequency shows the truncation
        setPerformanceCounterForTesting(fakeFrequency, fakeCounter);
    }
    void TearDown() override { setPerformanceCounterForTesting(nullptr, nullptr); }
};

TEST_F(FakeCounter, UnitsScaleTicksAndTruncate) {
    HighResTimer timer;
    EXPECT_EQ(timer.frequency, 3);
    EXPECT_EQ(timer.start, 1000);
    EXPECT_EQ(timer.lastLap, 1000);
    g_ticks += 2;  // two thirds of a second
    EXPECT_EQ(timer.elapsed(1), 666);
    EXPECT_EQ(timer.elapsed(2), 666666);
    EXPECT_EQ(timer.elapsed(3), 666666666);
    EXPECT_EQ(timer.elapsed(0), 0);
    EXPECT_EQ(timer.elapsed(4), 0);
}

TEST_F(FakeCounter, LongDurationsInNanosecondsDoNotOverflow) {
    g_frequency = 1000000000;
    HighResTimer timer;
    g_ticks += int64_t{3600} * 24 * 1000000000;  // a day in nanosecond ticks
    EXPECT_EQ(timer.elapsed(3), int64_t{86400} * 1000000000);
    EXPECT_EQ(timer.elapsed(1), 86400000);
}

TEST_F(FakeCounter, LapAndRestartMoveTheirMarks) {
    HighResTimer timer;
    g_ticks += 3;
    EXPECT_EQ(timer.lap(1), 1000);
    g_ticks += 6;
    EXPECT_EQ(timer.lap(1), 2000);
    EXPECT_EQ(timer.elapsed(1), 3000) << "elapsed is the sum of the laps";
    g_ticks += 3;
    EXPECT_EQ(timer.restart(2), 4000000);
    EXPECT_EQ(timer.start, g_ticks.load());
    EXPECT_EQ(timer.lastLap, g_ticks.load());
    EXPECT_EQ(timer.elapsed(1), 0);
    g_ticks += 3;
    EXPECT_EQ(timer.lap(3), 1000000000);
}

TEST_F(FakeCounter, FailedFrequencyQueryGivesZeroForEveryUnit) {
    setPerformanceCounterForTesting(failingFrequency, fakeCounter);
    HighResTimer timer;
    EXPECT_EQ(timer.frequency, 0);
    g_ticks += 300;
    for (int unit = 1; unit <= 3; ++unit) {
        EXPECT_EQ(timer.elapsed(unit), 0);
        EXPECT_EQ(timer.lap(unit), 0);
        EXPECT_EQ(timer.restart(unit), 0);
    }
}

TEST(HighResTimer, RealCounterRunsForward) {
    HighResTimer timer;
    EXPECT_EQ(timer.frequency, 1000000000);
    int64_t a = timer.elapsed(3);
    int64_t b = timer.elapsed(3);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

TEST(CriticalSection, IsRecursiveAndKeepsTheSpinCount) {
    CriticalSection section;
    initCriticalSectionWithSpin(&section);
    EXPECT_EQ(section.spinCount, 2000u);
    section.enter();
    section.enter();
    bool otherGot = true;
    std::thread([&] { otherGot = section.tryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    section.leave();
    section.leave();
    std::thread([&] {
        otherGot = section.tryEnter();
        if (otherGot) section.leave();
    }).join();
    EXPECT_TRUE(otherGot);
    deleteCriticalSection(&section);

    initCriticalSection(&section);
    EXPECT_EQ(section.spinCount, 0u);
    deleteCriticalSection(&section);
}

TEST(SpinRWLock, WordStatesAndReset) {
    SpinRWLock lock;
    lock.lockRead();
    lock.lockRead();
    EXPECT_EQ(lock.word(), 2u);
    lock.unlockRead();
    lock.unlockRead();
    lock.lockWrite();
    EXPECT_EQ(lock.word(), SpinRWLock::kWriter);
    lock.unlockWrite();
    EXPECT_EQ(lock.word(), 0u);
    lock.lockRead();
    EXPECT_EQ(lock.reset(), 1u);
    EXPECT_EQ(lock.word(), 0u);
}

// A reader arriving while a writer waits gets the lock only after that writer has held
// and released it.
TEST(SpinRWLock, WaitingWriterBlocksNewReaders) {
    for (int round = 0; round < 20; ++round) {
        SpinRWLock lock;
        std::atomic<bool> writerHeld{false}, writerReleased{false};
        std::atomic<bool> readerStarted{false}, readerGot{false}, readerSawRelease{false};

        lock.lockRead();  // the first reader holds the lock, so the writer has to wait
        std::thread writer([&] {
            lock.lockWrite();
            writerHeld = true;
            writerReleased = true;
            lock.unlockWrite();
        });
        while ((lock.word() & SpinRWLock::kWriterWaiting) == 0) std::this_thread::yield();

        std::thread reader([&] {
            readerStarted = true;
            lock.lockRead();
            readerSawRelease = writerReleased.load();
            readerGot = true;
            lock.unlockRead();
        });
        while (!readerStarted) std::this_thread::yield();
        // While the first reader holds on, neither the writer nor the new reader get in. This
        // thread sleeps through the window, so that the two spinning threads have the cores to
        // try: yielding to them would lose a whole time slice each time on a small machine.
        bool gotInEarly = false;
        for (int i = 0; i < 8 && !gotInEarly; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            gotInEarly = readerGot.load() || writerHeld.load();
        }
        lock.unlockRead();
        writer.join();
        reader.join();
        EXPECT_FALSE(gotInEarly) << "round " << round;
        EXPECT_TRUE(readerSawRelease) << "round " << round;
        EXPECT_EQ(lock.word(), 0u);
    }
}

// Readers and writers hammer one lock; writers keep a pair equal, readers check it, and
// the counts of holders show that a writer is always alone.
TEST(SpinRWLock, ExclusionUnderContention) {
    SpinRWLock lock;
    int64_t a = 0, b = 0;  // guarded by lock
    std::atomic<int> readers{0}, writers{0};
    std::atomic<int> violations{0};
    std::atomic<int> writersLeft{2};
    constexpr int kWrites = 20000;

    auto writerBody = [&] {
        for (int i = 0; i < kWrites; ++i) {
            lock.lockWrite();
            if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
            ++a;
            ++b;
            writers.fetch_sub(1);
            lock.unlockWrite();
        }
        --writersLeft;
    };
    auto readerBody = [&] {
        // Readers run until every writer is through: a starved writer would never finish.
        while (writersLeft.load() > 0) {
            lock.lockRead();
            readers.fetch_add(1);
            if (writers.load() != 0 || a != b) ++violations;
            readers.fetch_sub(1);
            lock.unlockRead();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(readerBody);
    for (int i = 0; i < 2; ++i) threads.emplace_back(writerBody);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(a, 2 * kWrites);
    EXPECT_EQ(b, 2 * kWrites);
    EXPECT_EQ(lock.word(), 0u);
}

}  // namespace
}  // namespace TsUtils
