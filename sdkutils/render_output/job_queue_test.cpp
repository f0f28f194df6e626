/*
 * Tests the worker pool and its index queue with real threads. A job procedure that counts its
 * runs shows whether wait really covered the submitted jobs, and an event used as a gate keeps
 * jobs unfinished for as long as a test needs busy slots. Each pool test stops the queue as often
 * as it started it, so no worker is left when the queue is destroyed.
 */
#include "sdkutils/render_output/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace TsUtils {
namespace {

// Counts its jobs; each waits for the gate when one is set.
class CountingProc : public JobProc {
public:
    int32_t execute(int32_t, int32_t slot, void*) override {
        if (gate) gate->wait();
        lastSlot = slot;
        done.fetch_add(1);
        return 0;
    }
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> lastSlot{-1};
    Event* gate = nullptr;
};

TEST(JobQueue, StartAndStopCountUsers) {
    JobQueue queue;
    EXPECT_FALSE(queue.stop());
    ASSERT_TRUE(queue.setThreadManager(nullptr));
    // The capacity of 2 is raised to threads + 1, here 5.
    EXPECT_TRUE(queue.start(4, 2));
    EXPECT_EQ(queue.capacity(), 5);
    EXPECT_EQ(queue.running(), 4);
    EXPECT_FALSE(queue.start(4, 2));
    EXPECT_FALSE(queue.setThreadManager(nullptr));
    EXPECT_FALSE(queue.stop());
    EXPECT_EQ(queue.running(), 4);
    EXPECT_TRUE(queue.stop());
    EXPECT_EQ(queue.running(), 0);
    EXPECT_FALSE(queue.stop());
}

TEST(JobQueue, WaitReturnsWhenTheGroupIsDone) {
    JobQueue queue;
    CountingProc proc;
    JobGroup group(&proc);
    ASSERT_TRUE(queue.start(3, 0));
    queue.wait(&group);  // no job: at once
    // Only 4 slots exist for 50 jobs, so acquireSlot has to hand out slots that workers have
    // freed.
    for (int i = 0; i < 50; ++i) queue.submit(&group, queue.acquireSlot(), nullptr);
    queue.wait(&group);
    EXPECT_EQ(proc.done.load(), 50);
    queue.wait(&group);  // all finished before: at once
    EXPECT_TRUE(queue.stop());
    // Started again with the same capacity the slots stay; with another they are new.
    ASSERT_TRUE(queue.start(3, 0));
    EXPECT_EQ(queue.capacity(), 4);
    queue.submit(&group, queue.acquireSlot(), nullptr);
    queue.wait(&group);
    EXPECT_EQ(proc.done.load(), 51);
    EXPECT_TRUE(queue.stop());
    ASSERT_TRUE(queue.start(1, 6));
    EXPECT_EQ(queue.capacity(), 6);
    // Fills all six new slots; 51 earlier jobs and these make 57.
    for (int i = 0; i < 6; ++i) queue.submit(&group, queue.acquireSlot(), nullptr);
    queue.wait(&group);
    EXPECT_EQ(proc.done.load(), 57);
    EXPECT_TRUE(queue.stop());
}

TEST(JobQueue, AcquireBlocksWhileEverySlotIsBusy) {
    JobQueue queue;
    CountingProc proc;
    // One set() has to let both jobs through, so the gate must stay open once set.
    Event gate(true, false);
    proc.gate = &gate;
    JobGroup group(&proc);
    ASSERT_TRUE(queue.start(1, 2));
    queue.submit(&group, queue.acquireSlot(), nullptr);
    // Takes the second and last slot: one worker is held at the gate and this job stays queued.
    queue.submit(&group, queue.acquireSlot(), nullptr);
    std::atomic<bool> acquired{false};
    std::thread producer([&] {
        const int32_t slot = queue.acquireSlot();
        acquired = true;
        queue.releaseSlot(slot);
    });
    // A slow machine cannot make this check fail: no slot is freed before the gate opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    gate.set();
    producer.join();
    EXPECT_TRUE(acquired.load());
    queue.wait(&group);
    EXPECT_EQ(proc.done.load(), 2);
    EXPECT_TRUE(queue.stop());
}

TEST(JobIndexQueue, FirstInFirstOut) {
    JobIndexQueue q(3);
    q.put(4);
    q.put(5);
    q.put(6);
    EXPECT_EQ(q.get(), 4);
    // Wraps around to index 0, which the first get emptied, while 5 and 6 are still queued.
    q.put(7);
    EXPECT_EQ(q.get(), 5);
    EXPECT_EQ(q.get(), 6);
    EXPECT_EQ(q.get(), 7);
    // A consumer waiting on an empty queue gets the next value.
    std::thread consumer([&] { EXPECT_EQ(q.get(), 9); });
    q.put(9);
    consumer.join();
}

}  // namespace
}  // namespace TsUtils
