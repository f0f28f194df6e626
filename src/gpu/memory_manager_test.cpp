#include "src/gpu/memory_manager.h"

#include <gtest/gtest.h>

#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::ResourceStates;

class Memory : public nebx::testing::DeviceTest {
protected:
    ResourceRef allocate(MemoryManager& m, uint64_t size, uint32_t tier = MemoryTier::Frame) {
        ResourceRef r;
        m.newBufferResource(
            r, tier, size, nullptr, softgpu::ResourceFlags::None,
            &m == &device->uploadMemory ? ResourceStates::GenericRead : ResourceStates::Common);
        return r;
    }
    static std::vector<std::pair<int64_t, int64_t>> ranges(const ManagedHeap& h) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const HeapRange& r : h.freeRanges) out.emplace_back(r.begin, r.end);
        return out;
    }
};

TEST_F(Memory, SmallRequestsArePlacedInPooledHeapsLargeOnesCommitted) {
    MemoryManager& m = device->defaultMemory;
    int64_t ns = -1;
    ResourceRef one;
    m.newBufferResource(one, MemoryTier::Forever, 1, &ns);
    ASSERT_TRUE(one);
    EXPECT_GE(ns, 0);
    EXPECT_EQ(one.holder()->range.begin, 0);
    EXPECT_EQ(one.holder()->range.end, 65536);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.resource()->getDesc().width, 1u);  // the requested size, in an aligned range
    ASSERT_NE(one.holder()->heap, nullptr);
    EXPECT_EQ(one.resource()->heap(), one.holder()->heap->heap.get());

    ResourceRef placed = allocate(m, 33554432, MemoryTier::Forever);
    ASSERT_NE(placed.holder()->heap, nullptr);
    EXPECT_EQ(placed.holder()->range.begin, 65536);
    EXPECT_EQ(placed.holder()->range.end, 65536 + 33554432);

    ResourceRef committed = allocate(m, 33554433, MemoryTier::Forever);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed.holder()->heap, nullptr);
    EXPECT_EQ(committed.holder()->range.begin, 0);
    EXPECT_EQ(committed.holder()->range.end, 0);
    EXPECT_EQ(committed.resource()->heap(), nullptr);
    EXPECT_EQ(m.tiers[MemoryTier::Forever].count(), 1);
}

TEST_F(Memory, ZeroSizeGivesNullAndLeavesTheFreeListWhole) {
    ResourceRef zero = allocate(device->defaultMemory, 0);
    EXPECT_FALSE(zero);
    for (auto& tier : device->defaultMemory.tiers) EXPECT_EQ(tier.count(), 0);
    ResourceRef a = allocate(device->defaultMemory, 100);
    a.reset();
    ASSERT_EQ(device->defaultMemory.freeHeaps.count(), 1);
    EXPECT_EQ(ranges(*device->defaultMemory.freeHeaps[0]),
              (std::vector<std::pair<int64_t, int64_t>>{{0, 67108864}}));
    EXPECT_EQ(log.count(""), 0);  // no log line either
}

TEST_F(Memory, FreeingBetweenTwoFreeRangesMergesThemIntoOne) {
    MemoryManager& m = device->defaultMemory;
    ResourceRef a = allocate(m, 65536), b = allocate(m, 65536), c = allocate(m, 65536);
    ManagedHeap* heap = a.holder()->heap;
    a.reset();
    c.reset();
    EXPECT_EQ(ranges(*heap), (std::vector<std::pair<int64_t, int64_t>>{{0, 65536}, {131072, 67108864}}));
    EXPECT_EQ(b.holder()->range.begin, 65536);
    b.reset();
    EXPECT_EQ(ranges(*heap), (std::vector<std::pair<int64_t, int64_t>>{{0, 67108864}}));
    EXPECT_EQ(heap->freeBytes, 67108864);
    EXPECT_EQ(heap->largestFree, 67108864);
}

TEST_F(Memory, FreeRangeCases) {
    struct Case {
        std::vector<std::pair<int64_t, int64_t>> before;
        HeapRange freed;
        std::vector<std::pair<int64_t, int64_t>> after;
        int64_t largest;
    } cases[] = {
        {{{0, 10}}, {10, 20}, {{0, 20}}, 20},                              // grows the range before
        {{{20, 30}}, {10, 20}, {{10, 30}}, 20},                            // grows the range after
        {{{0, 5}, {40, 50}}, {10, 20}, {{0, 5}, {10, 20}, {40, 50}}, 10},  // inserted between
        {{{0, 5}}, {10, 20}, {{0, 5}, {10, 20}}, 10},                      // appended
        {{}, {10, 20}, {{10, 20}}, 10},                                    // into an empty list
        {{{0, 10}, {20, 30}}, {10, 20}, {{0, 30}}, 30},                    // joins both
    };
    for (const Case& c : cases) {
        ManagedHeap h(d3d, heap(softgpu::HeapType::Default));
        h.freeRanges.clear();
        h.freeBytes = 0;
        h.largestFree = 0;
        for (auto& r : c.before) {
            h.freeRanges.add({r.first, r.second});
            h.freeBytes += r.second - r.first;
            h.largestFree = std::max(h.largestFree, r.second - r.first);
        }
        int64_t bytes = h.freeBytes;
        h.freeRange(c.freed);
        EXPECT_EQ(ranges(h), c.after);
        EXPECT_EQ(h.largestFree, c.largest);
        EXPECT_EQ(h.freeBytes, bytes + 10);
    }
}

TEST_F(Memory, EmptiedHeapsAreReusedByAnyTierBeforeANewHeap) {
    MemoryManager& m = device->uploadMemory;
    ResourceRef a = allocate(m, 1000, MemoryTier::Temp0);
    ManagedHeap* heap = a.holder()->heap;
    uint64_t usage = adapter->usage(softgpu::MemorySegmentGroup::NonLocal);
    a.reset();
    EXPECT_EQ(m.tiers[MemoryTier::Temp0].count(), 0);
    ASSERT_EQ(m.freeHeaps.count(), 1);
    EXPECT_EQ(m.freeHeaps[0], heap);
    EXPECT_EQ(adapter->usage(softgpu::MemorySegmentGroup::NonLocal), usage);  // kept, not released
    ResourceRef b = allocate(m, 2000, MemoryTier::Temp1);
    EXPECT_EQ(b.holder()->heap, heap);
    EXPECT_EQ(m.freeHeaps.count(), 0);
    EXPECT_EQ(m.tiers[MemoryTier::Temp1].count(), 1);
    EXPECT_EQ(adapter->usage(softgpu::MemorySegmentGroup::NonLocal), usage);
}

TEST_F(Memory, TiersFillFirstFitByHeapAndLargestRangeFirst) {
    MemoryManager& m = device->defaultMemory;
    std::vector<ResourceRef> refs;
    for (int i = 0; i < 3; ++i) refs.push_back(allocate(m, 33554432));
    // Two heaps: the first full, the second half used.
    ASSERT_EQ(m.tiers[MemoryTier::Frame].count(), 2);
    EXPECT_EQ(refs[2].holder()->heap, m.tiers[MemoryTier::Frame][1]);
    refs[0].reset();  // a 32 MiB hole at the start of heap 0
    ResourceRef small = allocate(m, 65536);
    EXPECT_EQ(small.holder()->heap, m.tiers[MemoryTier::Frame][0]);
    EXPECT_EQ(small.holder()->range.begin, 0);
    ResourceRef other = allocate(m, 65536, MemoryTier::Forever);  // tiers do not share heaps
    EXPECT_EQ(m.tiers[MemoryTier::Forever].count(), 1);
}

TEST_F(Memory, NewHeapIsRefusedWithinTheBudgetMargin) {
    MemoryManager& m = device->defaultMemory;
    // The heap would fit, but usage plus 64 MiB reaches the budget.
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + 67108864 + 1048576);
    ResourceRef ok = allocate(m, 65536);
    ASSERT_TRUE(ok);  // first heap: usage + 64 MiB < budget
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + 67108864);
    std::vector<ResourceRef> fill;
    for (int i = 0; i < 1023; ++i) fill.push_back(allocate(m, 65536));
    EXPECT_EQ(log.count("Ran out of memory"), 0);
    ResourceRef refused = allocate(m, 65536);
    EXPECT_FALSE(refused);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kestrix::kLogError);
    EXPECT_EQ(lines[0].second, "Ran out of memory trying to allocate 65536 byte buffer !");
    // Managers without the check only fail when the heap itself cannot be had.
    EXPECT_FALSE(device->uploadMemory.checkBudget);
    EXPECT_TRUE(device->defaultMemory.checkBudget);
}

TEST_F(Memory, FailedHeapCreationIsLoggedAndGivesNull) {
    adapter->setBudget(softgpu::MemorySegmentGroup::NonLocal, 1 << 20);
    ResourceRef r = allocate(device->readbackMemory, 100);
    EXPECT_FALSE(r);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "D3D error 8007000E while trying to allocate heap of size 67108864");
    EXPECT_EQ(lines[1].second, "Ran out of memory trying to allocate 65536 byte buffer !");
    for (auto& tier : device->readbackMemory.tiers) EXPECT_EQ(tier.count(), 0);
}

TEST_F(Memory, FailedPlacementKeepsTheRangeUntilTheHolderGoes) {
    ResourceRef r;
    device->defaultMemory.newBufferResource(r, MemoryTier::Frame, 100, nullptr,
                                            softgpu::ResourceFlags::AllowRenderTarget,
                                            ResourceStates::Common);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.resource(), nullptr);
    EXPECT_EQ(log.count("nebx::MemoryManager::newBufferResource"), 1);
    ManagedHeap* heap = r.holder()->heap;
    EXPECT_EQ(heap->freeBytes, 67108864 - 65536);
    r.reset();
    EXPECT_EQ(heap->freeBytes, 67108864);
}

TEST_F(Memory, AvailableMemoryCountsFreeHeapBytesAndBudgetHeadroom) {
    MemoryManager& m = device->defaultMemory;
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1ull << 30);
    ResourceRef a = allocate(m, 65536 * 3);
    int64_t headroom = int64_t(1ull << 30) - int64_t(localUsage());
    EXPECT_EQ(m.getAvailableMemory(), 67108864 - 65536 * 3 + headroom);
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, 0);
    EXPECT_EQ(m.getAvailableMemory(), 67108864 - 65536 * 3);
}

TEST_F(Memory, LogStateOfAnEmptyManager) {
    device->defaultMemory.logState();
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].second, "------------------------ Memory Manager State");
    EXPECT_EQ(lines[1].second, "0.00bytes in 0 free heaps.");
    EXPECT_EQ(lines[2].second,
              "Tier '   Forever' | heaps :   0 | free ranges :    0 | total :     0.00bytes | free :     "
              "0.00bytes | "
              "largest range :     0.00bytes");
    EXPECT_EQ(lines[5].second.substr(0, 17), "Tier '     Temp1'");
    EXPECT_EQ(lines[6].second, "Total managed memory : 0.00bytes !");
    EXPECT_EQ(lines[7].second, std::string(104, '-'));
    for (auto& l : lines) EXPECT_EQ(l.first, kestrix::kLogDev);
}

TEST_F(Memory, LogStateCountsHeapsRangesAndSizes) {
    MemoryManager& m = device->defaultMemory;
    ResourceRef a = allocate(m, 65536), b = allocate(m, 65536);
    a.reset();
    ResourceRef f = allocate(m, 65536, MemoryTier::Temp0);
    f.reset();  // its heap becomes a free heap
    m.logState();
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1].second, "64.00 Mbytes in 1 free heaps.");
    EXPECT_EQ(lines[3].second,
              "Tier '     Frame' | heaps :   1 | free ranges :    2 | total :  64.00 Mbytes | free :  63.94 "
              "Mbytes | "
              "largest range :  63.88 Mbytes");
    EXPECT_EQ(lines[6].second, "Total managed memory : 128.00 Mbytes !");
}
