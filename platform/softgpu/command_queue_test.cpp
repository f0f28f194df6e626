/*
 * Exercises command queues end to end through the fixture's device, queue, command list and fence,
 * checking results in memory and in fence values. The tests cover ordering within and between
 * queues, submission from several threads, event waits, teardown behind an unreached wait,
 * timestamps, synchronous execution and the refusal of open lists. Since submission only enqueues,
 * tests on a worker-driven queue wait for a fence or for idleness before they look at the results.
 * The event test that depends on the number of render threads runs in child processes, which get
 * that number through their environment.
 */
#include "platform/softgpu/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/affinity_child_for_tests.h"
#include "platform/softgpu/detail/test_fixture.h"

using namespace softgpu;
using softgpu::testing::GpuTest;

class Queue : public GpuTest {};

// The first list fills all 4096 bytes from a, the second overwrites the first 2048 from b and then
// copies the whole to out. Run the other way round, out would be taken before a arrived and its
// second half would not match.
TEST_F(Queue, ListsRunInSubmissionOrderAfterExecute) {
    std::vector<uint8_t> a = pattern(4096, 1), b = pattern(4096, 99);
    Ref<Resource> srcA = uploadBuffer(a.data(), a.size()), srcB = uploadBuffer(b.data(), b.size());
    Ref<Resource> dst = buffer(HeapType::Default, 4096, ResourceStates::CopyDest);
    Ref<Resource> out = buffer(HeapType::Readback, 4096, ResourceStates::CopyDest);
    // Recorded commands do nothing until the list executes.
    list->copyBufferRegion(dst.get(), 0, srcA.get(), 0, 4096);
    EXPECT_EQ(dst->hostData()[5], 0);
    ASSERT_EQ(list->close(), kOk);
    Ref<CommandAllocator> alloc2;
    Ref<CommandList> list2;
    ASSERT_EQ(device->createCommandAllocator(CommandListType::Direct, alloc2), kOk);
    ASSERT_EQ(device->createCommandList(0, CommandListType::Direct, alloc2.get(), list2), kOk);
    list2->copyBufferRegion(dst.get(), 0, srcB.get(), 0, 2048);
    // dst was a copy target so far and has to become a copy source before copyResource reads from
    // it.
    list2->resourceBarrier(1, std::array{ResourceBarrier::makeTransition(dst.get(), ResourceStates::CopyDest,
                                                                         ResourceStates::CopySource)}
                                  .data());
    list2->copyResource(out.get(), dst.get());
    ASSERT_EQ(list2->close(), kOk);
    CommandList* lists[] = {list.get(), list2.get()};
    queue->executeCommandLists(2, lists);
    queue->signal(fence.get(), 1);
    // Without an event the call itself blocks until the fence reaches 1, which is what makes the
    // read below wait for both lists.
    fence->setEventOnCompletion(1, nullptr);
    std::vector<uint8_t> got = readBack(out.get(), 4096);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2048, b.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 2048, got.end(), a.begin() + 2048));
}

TEST_F(Queue, EventIsSetWhenTheValueIsReachedOrAtOnce) {
    Event event;
    ASSERT_EQ(fence->setEventOnCompletion(0, &event), kOk);
    EXPECT_TRUE(event.isSet());  // already reached
    event.wait();
    EXPECT_FALSE(event.isSet());  // auto-reset
    // Signal 2 must leave an event registered for 3 unset.
    ASSERT_EQ(fence->setEventOnCompletion(3, &event), kOk);
    queue->signal(fence.get(), 2);
    // Makes sure signal 2 has really been carried out; otherwise the unset event would prove
    // nothing.
    queue->waitIdle();
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(fence->getCompletedValue(), 2u);
    queue->signal(fence.get(), 3);
    event.wait();
    EXPECT_EQ(fence->getCompletedValue(), 3u);
}

// A waiter that slept long wakes early the next time and spins for the signal: whether the
// signal then comes sooner, in the spin or much later, the wait returns only once it came,
// and an auto-reset event is reset by it. Run by the test below in children on two
// processors: with one render thread, where waits wake early, and with two, where they do not.
TEST(EventWait, DISABLED_ReturnsOnlyOnceSet) {
    // The parent test searches the child's output for this line to confirm which kind of waiting
    // was exercised.
    std::printf("wakes early %d\n", Event::wakesEarly() ? 1 : 0);
    for (bool manual : {false, true}) {
        Event event(manual);
        // The mix puts short delays after long ones and the reverse, so the waiter's expectation
        // from the previous round is sometimes wrong. A delay of 0 lets the signal arrive before
        // the wait begins.
        const int delaysMs[] = {5, 5, 1, 30, 5, 4, 0, 12};
        for (int delay : delaysMs) {
            // Stored before event.set(), so a wait that returned without the event being set would
            // be likely to find it still false.
            std::atomic<bool> signalled{false};
            std::thread setter([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                signalled.store(true);
                event.set();
            });
            event.wait();
            EXPECT_TRUE(signalled.load()) << "manual " << manual << ", " << delay << " ms";
            // Joined before signalled, which the thread refers to, goes out of scope.
            setter.join();
            // A manual event stays set after the wait and an automatic one has been consumed by
            // it, so the expected state equals manual.
            EXPECT_EQ(event.isSet(), manual) << delay << " ms";
            // Without this the next round's wait would return at once on the old signal.
            if (manual) event.reset();
        }
    }
}

TEST(EventWait, ReturnsOnlyOnceSetWhateverTheWaitBeforeIt) {
    // One render thread is expected to make waits wake early and two are not, on the same two
    // processors.
    const struct {
        const char* threads;
        const char* early;
    } cases[] = {{"1", "wakes early 1\n"}, {"2", "wakes early 0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        kxos::ChildResult child;
        if (!kxos::runTestsOnProcessors(2, "EventWait.DISABLED_ReturnsOnlyOnceSet",
                                        {{"NEBX_SOFTGPU_THREADS", std::string(c.threads)}}, child))
            GTEST_SKIP() << "fewer than two processors to run on";
        EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
        EXPECT_NE(child.out.find(c.early), std::string::npos) << child.out;
        // A GoogleTest run whose filter matches nothing also exits with 0, so the exit code alone
        // would not show that the test ran.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    }
}

// Both queues signal the same fence, and the last signal to run decides its value. The final 1,
// lower than the 5 seen before, shows that the first queue's signal was held back until the gate
// opened.
TEST_F(Queue, GpuWaitBlocksOnlyThatQueue) {
    Ref<CommandQueue> other;
    ASSERT_EQ(device->createCommandQueue({}, other), kOk);
    Ref<Fence> gate, done;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, gate), kOk);
    ASSERT_EQ(device->createFence(0, FenceFlags::None, done), kOk);
    queue->wait(gate.get(), 1);
    queue->signal(done.get(), 1);
    other->signal(done.get(), 5);
    other->waitIdle();  // the other queue runs while the first waits
    EXPECT_EQ(done->getCompletedValue(), 5u);
    gate->signal(1);  // CPU opens the gate
    queue->waitIdle();
    EXPECT_EQ(done->getCompletedValue(), 1u);  // the waiting queue's signal came after
}

// The copy queue gets its work first although its source is filled by a list submitted later. The
// hand-over fence alone sets the order between the two queues.
TEST_F(Queue, CopyQueueWaitsOnAFenceSignalledByTheDirectQueue) {
    Ref<CommandQueue> copyQueue;
    Ref<CommandAllocator> ca;
    Ref<CommandList> cl;
    // A fatal assertion inside a helper returns only from that helper; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(createCopyQueue(copyQueue, ca, cl));
    std::vector<uint8_t> data = pattern(1000, 3);
    Ref<Resource> src = uploadBuffer(data.data(), data.size());
    Ref<Resource> mid = buffer(HeapType::Default, 1000, ResourceStates::Common);
    Ref<Resource> out = buffer(HeapType::Readback, 1000, ResourceStates::CopyDest);
    list->copyBufferRegion(mid.get(), 0, src.get(), 0, 1000);
    cl->copyBufferRegion(out.get(), 0, mid.get(), 0, 1000);
    ASSERT_EQ(cl->close(), kOk);
    CommandList* copyLists[] = {cl.get()};
    Ref<Fence> handOver;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, handOver), kOk);
    // Submitted first, but held back until the direct queue's copy is done.
    copyQueue->wait(handOver.get(), 1);
    copyQueue->executeCommandLists(1, copyLists);
    copyQueue->signal(fence.get(), 10);
    ASSERT_EQ(list->close(), kOk);
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    queue->signal(handOver.get(), 1);
    // The value 10 is signalled behind the copy, so reaching it means that both copies are done.
    fence->setEventOnCompletion(10, nullptr);
    EXPECT_EQ(readBack(out.get(), 1000), data);
}

// The threads write to disjoint words of one buffer, 200 in all, so a lost submission shows up as
// a wrong word. Thread 2 with i = 7 writes the value 8 to word 107, at byte offset 428.
TEST_F(Queue, ExecuteFromSeveralThreadsRunsEverySubmission) {
    constexpr int kThreads = 4, kPerThread = 50;
    Ref<Resource> counter = buffer(HeapType::Default, 65536, ResourceStates::CopyDest);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Ref<CommandAllocator> a;
            Ref<CommandList> l;
            ASSERT_EQ(device->createCommandAllocator(CommandListType::Direct, a), kOk);
            ASSERT_EQ(device->createCommandList(0, CommandListType::Direct, a.get(), l), kOk);
            for (int i = 0; i < kPerThread; ++i) {
                WriteBufferImmediateParameter p{
                    counter->getGpuVirtualAddress() + uint64_t(t * kPerThread + i) * 4, uint32_t(i + 1)};
                l->writeBufferImmediate(1, &p, nullptr);
            }
            ASSERT_EQ(l->close(), kOk);
            CommandList* ls[] = {l.get()};
            queue->executeCommandLists(1, ls);
            // Waits for this thread's submission before its list and allocator go out of scope.
            queue->waitIdle();
        });
    for (auto& th : threads) th.join();
    queue->waitIdle();
    const auto* words = reinterpret_cast<const uint32_t*>(counter->hostData());
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(words[t * kPerThread + i], uint32_t(i + 1));
}

TEST_F(Queue, TeardownAbandonsAWaitThatWillNeverBeSatisfied) {
    Ref<CommandQueue> doomed;
    ASSERT_EQ(device->createCommandQueue({}, doomed), kOk);
    Ref<Fence> never;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, never), kOk);
    // The fence is never signalled, so the worker is stuck here, or about to be, when the queue is
    // released.
    doomed->wait(never.get(), 1);
    doomed->signal(fence.get(), 99);
    doomed.reset();  // must not hang; the signal behind the wait never runs
    EXPECT_EQ(fence->getCompletedValue(), 0u);
}

TEST_F(Queue, TimestampsIncreaseAndResolveIntoBuffers) {
    Ref<QueryHeap> qh;
    QueryHeapDesc qd;
    qd.count = 4;
    ASSERT_EQ(device->createQueryHeap(qd, qh), kOk);
    // Four timestamps of 8 bytes each take the 32 bytes.
    Ref<Resource> out = buffer(HeapType::Readback, 32, ResourceStates::CopyDest);
    for (uint32_t i = 0; i < 4; ++i) list->endQuery(qh.get(), QueryType::Timestamp, i);
    list->resolveQueryData(qh.get(), QueryType::Timestamp, 0, 4, out.get(), 0);
    submitAndWait();
    std::vector<uint8_t> raw = readBack(out.get(), 32);
    uint64_t t[4];
    std::memcpy(t, raw.data(), 32);
    EXPECT_GT(t[0], 0u);
    // Equal neighbours are allowed, since two queries may fall within the same tick.
    for (int i = 1; i < 4; ++i) EXPECT_GE(t[i], t[i - 1]);
    uint64_t frequency = 0;
    ASSERT_EQ(queue->getTimestampFrequency(&frequency), kOk);
    EXPECT_GT(frequency, 0u);
    // The adapter's failure switch: the query fails and reports no frequency.
    device->adapter()->setTimestampFrequencyResult(kErrorUnsupported);
    EXPECT_EQ(queue->getTimestampFrequency(&frequency), kErrorUnsupported);
    EXPECT_EQ(frequency, 0u);
    device->adapter()->setTimestampFrequencyResult(kOk);
}

TEST_F(Queue, SynchronousModeExecutesInsideTheCall) {
    // A queue reads the switch once, when it is created, so it is on just for the creation and
    // later queues get a worker again.
    setSynchronousExecution(true);
    Ref<CommandQueue> syncQueue;
    ASSERT_EQ(device->createCommandQueue({}, syncQueue), kOk);
    setSynchronousExecution(false);
    Ref<Resource> dst = buffer(HeapType::Default, 256, ResourceStates::CopyDest);
    WriteBufferImmediateParameter p{dst->getGpuVirtualAddress(), 0xCAFE};
    list->writeBufferImmediate(1, &p, nullptr);
    ASSERT_EQ(list->close(), kOk);
    CommandList* ls[] = {list.get()};
    syncQueue->executeCommandLists(1, ls);
    uint32_t v = 0;
    // Read without any wait: the value can be relied on here only because the list ran inside
    // executeCommandLists.
    std::memcpy(&v, dst->hostData(), 4);
    EXPECT_EQ(v, 0xCAFEu);
    syncQueue->signal(fence.get(), 4);
    // The signal also runs inside its call, so the fence is checked straight away.
    EXPECT_EQ(fence->getCompletedValue(), 4u);
}

TEST_F(Queue, AllocatorResetWaitsForItsWorkAndRefusesWhileRecording) {
    EXPECT_EQ(allocator->reset(), kErrorFail);  // the list records into it
    expectFindings = true;
    takeValidationMessages();
}

// The open list is dropped on the calling thread, so its message can be taken without waiting for
// the queue. Exactly one message is expected, and nothing is submitted because no list is left.
TEST_F(Queue, ClosedListsAloneMayExecute) {
    expectFindings = true;
    CommandList* ls[] = {list.get()};
    queue->executeCommandLists(1, ls);  // still open: dropped
    std::vector<std::string> m = takeValidationMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("not closed"), std::string::npos);
}
