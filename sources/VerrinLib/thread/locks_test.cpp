/*
 * Exercises the semaphore, both mutexes and the reader-writer lock, first through calls whose
 * result one thread can predict, then across threads. Where two threads must meet in a fixed
 * order, semaphores or polling arrange it instead of guessed sleeps. Plain counters are read after
 * the threads that write them have been joined.
 */
#include "sources/VerrinLib/thread/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "sources/VerrinLib/thread/thread.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::Semaphore;
using Verrin::Thread;

TEST(Semaphore, ArgumentsCountsAndTheMaximum) {
    struct Bad {
        int32_t initial, maximum;
    };
    // One case for each refusal: an initial count above the maximum, a negative count and a
    // negative maximum.
    for (const Bad& b : {Bad{3, 2}, Bad{-1, 0}, Bad{0, -1}})
        EXPECT_EQ(kestrix::testing::messageOf([&] { Semaphore s(b.initial, b.maximum); }),
                  u"Invalid initial arguments to Semaphore.");
    Semaphore s(2, 2);
    EXPECT_TRUE(s.tryPass());
    EXPECT_TRUE(s.tryPass());
    EXPECT_FALSE(s.tryPass());
    EXPECT_TRUE(s.signal());
    EXPECT_TRUE(s.signal());
    EXPECT_FALSE(s.signal());
    Semaphore unbounded(0, 0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(unbounded.signal());
    // The count of 5 moves along; a time-out of -1 does not wait, so the pass below needs that
    // count.
    Semaphore moved = std::move(unbounded);
    EXPECT_TRUE(moved.passOrWait(-1));
}

TEST(Semaphore, WaitsNotAtAllForAWhileOrUntilSignalled) {
    Semaphore s;
    EXPECT_FALSE(s.passOrWait(-1));
    EXPECT_FALSE(s.passOrWait(5));  // the time passes
    std::atomic<bool> signalled{false};
    Thread signaller([&] {
        // Nothing signals this semaphore, so the wait on it is a 20 ms sleep.
        Verrin::Semaphore pause;
        pause.passOrWait(20);
        // Set before the signal, so a main thread that got past its wait must find it true.
        signalled = true;
        s.signal();
    });
    EXPECT_TRUE(s.passOrWait(0));  // only after the signal
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(signaller.join());
}

TEST(Locks, TryLockUnderContentionAndRecursion) {
    Verrin::Mutex mutex;
    // held tells the main thread that the mutex is taken, and release keeps it taken until tryLock
    // has failed.
    Semaphore held, release;
    Thread holder([&] {
        mutex.lock();
        held.signal();
        release.passOrWait(0);
        mutex.unlock();
    });
    held.passOrWait(0);
    EXPECT_FALSE(mutex.tryLock());
    release.signal();
    ASSERT_TRUE(holder.join());
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();

    Verrin::RecursiveMutex recursive;
    recursive.lock();
    recursive.lock();
    recursive.unlock();
    recursive.unlock();
    Verrin::Mutex moved = std::move(mutex);
    // Declared after moved and so destroyed first, which unlocks the mutex while it still exists.
    std::lock_guard<Verrin::Mutex> guard(moved);
}

TEST(Locks, ReadersShareAndAWriterExcludes) {
    Verrin::ReaderWriterLock lock;
    lock.lockRead();
    EXPECT_TRUE(lock.tryLockRead());
    EXPECT_FALSE(lock.tryLockWrite());
    lock.unlockRead();
    lock.unlockRead();
    lock.lockWrite();
    EXPECT_FALSE(lock.tryLockRead());
    EXPECT_FALSE(lock.tryLockWrite());
    lock.unlockWrite();

    // Many threads adding under the locks lose nothing.
    Verrin::Mutex mutex;
    int64_t exclusive = 0, written = 0;
    // Atomic because several readers may add at once under the shared lock.
    std::atomic<int64_t> reads{0};
    std::vector<Thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                mutex.lock();
                ++exclusive;
                mutex.unlock();
                // Of 2000 rounds 500 write and 1500 read, so 8 threads give 4000 and 12000.
                if (i % 4 == 0) {
                    lock.lockWrite();
                    ++written;
                    lock.unlockWrite();
                } else {
                    lock.lockRead();
                    reads += written >= 0;
                    lock.unlockRead();
                }
            }
        });
    for (Thread& t : threads) EXPECT_TRUE(t.join());
    EXPECT_EQ(exclusive, 16000);
    EXPECT_EQ(written, 4000);
    EXPECT_EQ(reads.load(), 12000);
}

TEST(ReaderWriterLock, AWaitingWriterGoesBeforeNewReaders) {
    Verrin::ReaderWriterLock lock;
    // The lock under test lets readers in together, so the string needs a mutex of its own.
    Verrin::Mutex orderMutex;
    std::string order;
    const auto note = [&](char c) {
        orderMutex.lock();
        order += c;
        orderMutex.unlock();
    };
    lock.lockRead();
    Thread writer([&] {
        lock.lockWrite();
        note('w');
        lock.unlockWrite();
    });
    // Once the writer waits, no new reader gets in, not even by trying.
    bool readersHeldBack = false;
    // Trying succeeds until the writer waits; the limit turns a hang into a failure.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !readersHeldBack && std::chrono::steady_clock::now() < end;) {
        if (lock.tryLockRead())
            lock.unlockRead();
        else
            readersHeldBack = true;
    }
    EXPECT_TRUE(readersHeldBack);
    // Started once the writer waits, so all three queue behind it; their equal letters hide their
    // own order.
    std::vector<Thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            lock.lockRead();
            note('r');
            lock.unlockRead();
        });
    lock.unlockRead();
    EXPECT_TRUE(writer.join());
    for (Thread& t : readers) EXPECT_TRUE(t.join());
    EXPECT_EQ(order, "wrrr");
}

}  // namespace
