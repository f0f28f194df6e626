/*
 * Exercises the wrapper's allocator ring, fence waits, kept references and copies, and the
 * indexing of a wrapper list, on the fixture's software device. Many checks read the wrapper's
 * public state directly, such as its current slot and each slot's kept totals. Where timing
 * matters, the queue is first made to wait on a separate gate fence, so submitted work cannot
 * finish until the test signals the gate.
 */
#include "src/gpu/command_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Ref;
using softgpu::ResourceStates;

class Wrapper : public nebx::testing::DeviceTest {};

// Submitting does not move the ring: two executes raise the value to 2 while the current slot
// stays 0.
TEST_F(Wrapper, ExecutesWithinOneSlotCountUp) {
    EXPECT_EQ(direct->execute(), 1u);
    EXPECT_EQ(direct->execute(), 2u);
    EXPECT_EQ(direct->current, 0u);
    EXPECT_EQ(direct->lastValue, 2u);
    direct->waitForFence(2);
    EXPECT_GE(direct->fence->getCompletedValue(), 2u);
}

// Nothing is submitted here, so lastValue stays 0 and neither the move nor the idle wait can
// block; only the emptying of slots is under test.
TEST_F(Wrapper, WaitIdleRightAfterConstructionReturnsAndEmptiesOnlyTheCurrentSlot) {
    softgpu::Ref<softgpu::CommandQueue> q;
    CommandWrapper w(d3d, 1, q, 2, softgpu::CommandListType::Direct);
    ResourceRef ref;
    device->uploadMemory.newBufferResource(ref, MemoryTier::Frame, 100);
    EXPECT_EQ(w.keepAlive(ref, 10), 10u);
    w.nextAllocator();
    EXPECT_EQ(w.keepAlive(ref, 20), 20u);
    w.waitIdle();
    EXPECT_EQ(w.allocatorSlots[1].keptBytes, 0u);
    EXPECT_EQ(w.allocatorSlots[1].keptRefs->count(), 0);
    EXPECT_EQ(w.allocatorSlots[0].keptBytes, 10u);  // other slots keep theirs until their turn
    EXPECT_EQ(w.allocatorSlots[0].keptRefs->count(), 1);
}

TEST_F(Wrapper, KeepAliveTotalsRestartWhenTheSlotComesBack) {
    ResourceRef ref;
    device->uploadMemory.newBufferResource(ref, MemoryTier::Frame, 100);
    EXPECT_EQ(direct->keepAlive(ref, 100), 100u);
    EXPECT_EQ(direct->keepAliveObject(ref.getD3D12Resource(), 50), 150u);
    // One count is the test's own reference and one is the slot's kept entry. The object kept
    // through keepAliveObject refers to the resource itself and does not add to the holder.
    EXPECT_EQ(ref.holder()->count, 2);
    direct->execute();
    direct->nextAllocator();
    // Slot 1 starts with its own total, so the 150 bytes of slot 0 do not show up here.
    EXPECT_EQ(direct->keepAlive(ref, 1), 1u);
    direct->nextAllocator();  // slot 0 again: its kept resources go
    EXPECT_EQ(direct->allocatorSlots[0].keptBytes, 0u);
    EXPECT_EQ(direct->allocatorSlots[0].keptObjects->count(), 0);
    // Slot 0 has let go of its entry, but slot 1 took one in between, so the count is 2 again.
    EXPECT_EQ(ref.holder()->count, 2);  // still kept by slot 1
}

TEST_F(Wrapper, NextAllocatorWaitsForTheSlotsFenceBeforeReusingIt) {
    // The queue is held back by a gate, so slot 0's work cannot finish until the test
    // opens it; reusing slot 0 must wait for that.
    Ref<softgpu::Fence> gate;
    ASSERT_EQ(d3d->createFence(0, softgpu::FenceFlags::None, gate), softgpu::kOk);
    direct->queue->wait(gate.get(), 1);
    uint64_t v = direct->execute();
    // This move does not block although the gate is closed: slot 1 has never been used and its
    // fence value is still 0.
    direct->nextAllocator();
    EXPECT_EQ(direct->allocatorSlots[0].fenceValue, v);
    EXPECT_EQ(direct->current, 1u);
    std::atomic<bool> done{false};
    uint64_t completedAtReturn = 0;
    std::thread t([&] {
        // Returns to slot 0, whose value is v, so this call has to block until the gate opens.
        direct->nextAllocator();
        completedAtReturn = direct->fence->getCompletedValue();
        done = true;
    });
    // Wait (without sleeping) until the wrapper has asked the fence for its event.
    while (!done && direct->fence->pendingEventCount() == 0) std::this_thread::yield();
    // A pending event shows that the thread is inside the wait. Had the call returned without
    // waiting, done would have ended the loop and this check would fail.
    EXPECT_FALSE(done.load());
    gate->signal(1);
    t.join();
    // The plain variable can be read here because the join orders the thread's write before it.
    EXPECT_GE(completedAtReturn, v);
    EXPECT_EQ(direct->current, 0u);
}

TEST_F(Wrapper, ATimedWaitGivesUpWhileTheWorkRunsAndWakesWhenItEnds) {
    Ref<softgpu::Fence> gate;
    ASSERT_EQ(d3d->createFence(0, softgpu::FenceFlags::None, gate), softgpu::kOk);
    direct->queue->wait(gate.get(), 1);
    const uint64_t v = direct->execute();
    // Held back by the gate: asking, and short waits, find it running; however often they
    // ask, the fence holds one registration for the value.
    EXPECT_FALSE(direct->waitForFenceFor(v, 0));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(direct->waitForFenceFor(v, 1));
    EXPECT_EQ(direct->fence->pendingEventCount(), 1u);
    std::atomic<bool> reached{false};
    // The limit of ten minutes is far longer than the work needs, so a true result shows the
    // thread was woken by the fence and did not merely run out of time.
    std::thread t([&] { reached = direct->waitForFenceFor(v, 600000); });
    gate->signal(1);
    t.join();
    EXPECT_TRUE(reached.load());
    EXPECT_GE(direct->fence->getCompletedValue(), v);
    // Once the value is reached the fence drops the registration, which also ends the target that
    // held the event.
    EXPECT_EQ(direct->fence->pendingEventCount(), 0u);
    EXPECT_TRUE(direct->waitForFenceFor(v, 0));
    // The next value gets a registration of its own, which the wrapper's end outlives.
    direct->queue->wait(gate.get(), 2);
    // The gate stands at 1 and the queue now waits for 2, so this submission is held back like the
    // first.
    const uint64_t next = direct->execute();
    EXPECT_FALSE(direct->waitForFenceFor(next, 1));
    gate->signal(2);
    direct->waitIdle();
    EXPECT_TRUE(direct->waitForFenceFor(next, 0));
}

// Moving on closes and reopens the list without submitting it, so the write of 42 never reaches
// the queue. The later execute submits an empty list, and the buffer keeps its initial zero.
TEST_F(Wrapper, RecordedCommandsBeforeNextAllocatorAreDropped) {
    Ref<softgpu::Resource> dst = createBuffer(*device, 256, softgpu::ResourceFlags::None,
                                              ResourceStates::CopyDest, heap(softgpu::HeapType::Default));
    softgpu::WriteBufferImmediateParameter p{dst->getGpuVirtualAddress(), 42};
    direct->list->writeBufferImmediate(1, &p, nullptr);
    direct->nextAllocator();
    direct->waitForFence(direct->execute());
    EXPECT_EQ(dst->hostData()[0], 0);
}

// The lists recorded into an allocator hold the resources they name until it is reset: a
// wrapper that stays on its allocator lets them go, kept ones with them, once its work is done,
// and records on.
TEST_F(Wrapper, ResetAllocatorLetsTheRecordedResourcesGo) {
    Ref<softgpu::Resource> dst = createBuffer(*device, 256, softgpu::ResourceFlags::None,
                                              ResourceStates::CopyDest, heap(softgpu::HeapType::Default));
    Ref<softgpu::Resource> kept = createBuffer(*device, 256, softgpu::ResourceFlags::None,
                                               ResourceStates::CopyDest, heap(softgpu::HeapType::Default));
    direct->transition(dst, ResourceStates::CopyDest, ResourceStates::GenericRead);
    direct->keepAliveObject(kept, 0);
    direct->execute();
    direct->waitIdle();
    // One reference is the test's own, the other belongs to the barrier in the allocator. Waiting
    // for idle empties the kept tables but does not reset the allocator, so the second one
    // remains.
    EXPECT_EQ(dst->refCount(), 2u) << "the recorded barrier holds it";
    // The idle wait has already released this buffer, so it is kept again to give resetAllocator
    // something to drop.
    direct->keepAliveObject(kept, 0);
    direct->resetAllocator();
    EXPECT_EQ(dst->refCount(), 1u);
    EXPECT_EQ(kept->refCount(), 1u);
    EXPECT_EQ(direct->current, 0u);
    softgpu::WriteBufferImmediateParameter p{dst->getGpuVirtualAddress(), 42};
    // The first barrier left the buffer in GenericRead; the write below needs it back in CopyDest.
    direct->transition(dst, ResourceStates::GenericRead, ResourceStates::CopyDest);
    direct->list->writeBufferImmediate(1, &p, nullptr);
    direct->waitForFence(direct->execute());
    EXPECT_EQ(dst->hostData()[0], 42);
}

// The bytes travel from the upload buffer to a default one, on to the unordered access buffer and
// then to the readback buffer, so a wrong step anywhere shows up in the final comparison.
TEST_F(Wrapper, CopiesMoveBytesWithTheirStateChoreography) {
    std::vector<uint8_t> data(5000);
    // The cast wraps at 256, so byte 20 holds 260 - 256 = 4. The pattern repeats every 256 bytes,
    // and neighbouring bytes differ.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    // GENERIC_READ destination (copyResource), UAV source (copyFromUnorderedAccess).
    ResourceRef up, gpu, uavBuffer, back;
    device->uploadMemory.newBufferResource(up, MemoryTier::Frame, data.size(), nullptr,
                                           softgpu::ResourceFlags::None, ResourceStates::GenericRead);
    device->defaultMemory.newBufferResource(gpu, MemoryTier::Frame, data.size(), nullptr,
                                            softgpu::ResourceFlags::None, ResourceStates::GenericRead);
    device->defaultMemory.newBufferResource(uavBuffer, MemoryTier::Frame, data.size(), nullptr,
                                            softgpu::ResourceFlags::AllowUnorderedAccess,
                                            ResourceStates::UnorderedAccess);
    device->readbackMemory.newBufferResource(back, MemoryTier::Frame, data.size(), nullptr,
                                             softgpu::ResourceFlags::None, ResourceStates::CopyDest);
    fillBuffer(up.getD3D12Resource(), data.data(), data.size());
    direct->copyResourceRefs(gpu, up);
    // This copy is recorded by hand because copyResourceRefs expects a destination in GenericRead,
    // while this buffer starts in UnorderedAccess.
    direct->transition(uavBuffer.getD3D12Resource(), ResourceStates::UnorderedAccess,
                       ResourceStates::CopyDest);
    direct->list->copyResource(uavBuffer.resource(), gpu.resource());
    direct->transition(uavBuffer.getD3D12Resource(), ResourceStates::CopyDest,
                       ResourceStates::UnorderedAccess);
    direct->copyFromUnorderedAccess(back, uavBuffer);
    // Each of the two helper copies keeps its destination and its source, which makes 4; the copy
    // recorded directly on the list keeps nothing.
    EXPECT_EQ(direct->allocatorSlots[0].keptRefs->count(), 4);
    direct->waitForFence(direct->execute());
    std::vector<uint8_t> got(data.size());
    readBuffer(got.data(), back.getD3D12Resource(), got.size());
    EXPECT_EQ(got, data);
}

TEST_F(Wrapper, SharedFenceHandleOpensTheWrappersFence) {
    softgpu::SharedHandle h = direct->getSharedFenceHandle();
    ASSERT_NE(h, nullptr);
    Ref<softgpu::Fence> opened;
    ASSERT_EQ(d3d->openSharedHandle(h, opened), softgpu::kOk);
    // Opening the handle on the same device yields the same fence object, not a second one that
    // follows it.
    EXPECT_EQ(opened.get(), direct->fence.get());
    EXPECT_TRUE(softgpu::closeSharedHandle(h));
}

TEST_F(Wrapper, CopyWrappersRecordOnACopyQueue) {
    EXPECT_EQ(copy->queue->getDesc().type, softgpu::CommandListType::Copy);
    EXPECT_NE(copy->queue.get(), direct->queue.get());
    EXPECT_EQ(copy->execute(), 1u);
    copy->waitIdle();
}

class WrapperList : public nebx::testing::DeviceTest {
protected:
    // Two adapters with default settings, so that the test can create a second device beside the
    // fixture's.
    std::vector<softgpu::AdapterConfig> adapterConfigs() override { return {{}, {}}; }
};

TEST_F(WrapperList, WrappersAreIndexedByDeviceThenNumberAndShareTheDirectQueue) {
    Ref<softgpu::Device> d3d2;
    ASSERT_EQ(softgpu::createDevice(softgpu::adapters()[1].get(), softgpu::FeatureLevel::Level12_0, d3d2),
              softgpu::kOk);
    Ref<softgpu::CommandQueue> q2, c2;
    CommandWrapper* direct2 = new CommandWrapper(d3d2, 1, q2, 2, softgpu::CommandListType::Direct);
    CommandWrapper* copy2 = new CommandWrapper(d3d2, 1, c2, 2, softgpu::CommandListType::Copy);
    {
        // The inner scope ends the wrapper list and then this device before the two wrappers given
        // to it are released below.
        Device second(d3d2, 1, softgpu::adapters()[1], direct2, copy2, {});
        TsUtils::Table<Device*> devices;
        devices.add(device.get());
        devices.add(&second);
        CommandWrapperList wl(devices, 3);
        EXPECT_EQ(wl.wrappers.count(), 6);
        // Device 1, wrapper 1 with three wrappers per device is index 1 * 3 + 1 = 4.
        EXPECT_EQ(wl.get(1, 1), wl.wrappers[4]);
        EXPECT_EQ(wl.wrappers[4]->device.get(), d3d2.get());
        EXPECT_EQ(wl.wrappers[4]->queue.get(), direct2->queue.get());
        EXPECT_EQ(wl.wrappers[0]->queue.get(), direct->queue.get());
        EXPECT_EQ(wl.wrappers[2]->ringSize, 2u);
        // Several threads execute on the shared direct queue at once.
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                // Each thread stays on its own wrapper, since a wrapper has no lock; only the
                // queue behind them is shared.
                for (int i = 0; i < 20; ++i) wl.get(0, t)->execute();
                wl.get(0, t)->waitIdle();
            });
        for (auto& th : threads) th.join();
        // The queue has received 60 submissions, but every wrapper signals its own fence, so each
        // one ends at 20.
        for (int t = 0; t < 3; ++t) EXPECT_EQ(wl.get(0, t)->fence->getCompletedValue(), 20u);
    }
    direct2->release();
    copy2->release();
}
