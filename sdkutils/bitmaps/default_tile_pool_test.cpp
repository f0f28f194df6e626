#include "sdkutils/bitmaps/default_tile_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "sdkutils/base/allocator.h"

using namespace TsUtils;

TEST(DefaultTilePool, SlabLayoutBySize) {
    struct Case {
        int32_t tile;
        int32_t slot;
        int64_t slab;
        int32_t capacity;
    } cases[] = {
        {12, 16, 1 << 20, 65532},          // more than 65536 slots would fit 5 MiB
        {1020, 1024, 0x500000, 5119},      //
        {1000000, 1000004, 16000064, 15},  // fewer than 16 would fit
        {64 * 64 * 16, 65540, 0x500000, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        const DefaultTilePool::SlabLayout l = DefaultTilePool::layoutFor(c.tile);
        EXPECT_EQ(l.slotBytes, c.slot);
        EXPECT_EQ(l.slabBytes, c.slab);
        EXPECT_EQ(l.capacity, c.capacity);
    }
}

TEST(DefaultTilePool, SlabsFillAndEmptyAndFreedSlotsServeFirst) {
    DefaultTilePool pool;
    const int64_t before = vmallocBytesInUse();
    std::vector<unsigned char*> blocks;
    std::set<unsigned char*> distinct;
    for (int i = 0; i < 5120; ++i) {
        auto* b = static_cast<unsigned char*>(pool.allocTile(1020));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
        std::memset(b, i & 0xff, 1020);  // a block owns all its bytes
        blocks.push_back(b);
        distinct.insert(b);
    }
    EXPECT_EQ(distinct.size(), 5120u);
    EXPECT_EQ(pool.slabCount(1020), 2) << "5119 blocks a slab";
    for (int i = 0; i < 5120; ++i) ASSERT_EQ(blocks[size_t(i)][1019], i & 0xff) << i;

    // The last freed slot is the next one handed out.
    pool.freeTile(blocks[100], 1020);
    pool.freeTile(blocks[7], 1020);
    EXPECT_EQ(pool.allocTile(1020), blocks[7]);
    EXPECT_EQ(pool.allocTile(1020), blocks[100]);

    // Emptying the first slab gives it back; the second stays.
    for (int i = 0; i < 5119; ++i) pool.freeTile(blocks[size_t(i)], 1020);
    EXPECT_EQ(pool.slabCount(1020), 1);
    pool.freeTile(blocks[5119], 1020);
    EXPECT_EQ(pool.slabCount(1020), 0);
    EXPECT_EQ(vmallocBytesInUse(), before);

    // Sizes never taken, and null, are ignored.
    void* b = pool.allocTile(12);
    pool.freeTile(b, 16);
    pool.freeTile(nullptr, 12);
    EXPECT_EQ(pool.slabCount(12), 1);
    EXPECT_EQ(pool.slabCount(16), 0);
    pool.freeTile(b, 12);
    EXPECT_EQ(pool.slabCount(12), 0);
    EXPECT_EQ(pool.allocTile(0), nullptr);
    EXPECT_EQ(pool.allocTile(-5), nullptr);
    EXPECT_EQ(pool.allocTile(int64_t(1) << 32), nullptr);
}

TEST(DefaultTilePool, SizesKeepSlabsOfTheirOwnAndTheDestructorFreesThem) {
    const int64_t before = vmallocBytesInUse();
    {
        DefaultTilePool pool;
        void* a = pool.allocTile(12);
        void* b = pool.allocTile(1000000);
        EXPECT_EQ(pool.slabCount(12), 1);
        EXPECT_EQ(pool.slabCount(1000000), 1);
        pool.freeTile(a, 12);
        EXPECT_EQ(pool.slabCount(1000000), 1);
        (void)b;  // left for the destructor
        // A slab of 15 large blocks: the 16th needs a second.
        for (int i = 0; i < 15; ++i) ASSERT_NE(pool.allocTile(1000000), nullptr);
        EXPECT_EQ(pool.slabCount(1000000), 2);
    }
    EXPECT_EQ(vmallocBytesInUse(), before);
}

TEST(DefaultTilePool, ThreadsTakeAndGiveBackConcurrently) {
    DefaultTilePool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&pool, t] {
            std::vector<void*> held;
            for (int round = 0; round < 2000; ++round) {
                auto* b = static_cast<unsigned char*>(pool.allocTile(4096 + 4 * (t & 1)));
                ASSERT_NE(b, nullptr);
                b[0] = static_cast<unsigned char>(t);
                held.push_back(b);
                if (held.size() > 50) {
                    auto* old = static_cast<unsigned char*>(held.front());
                    ASSERT_EQ(old[0], static_cast<unsigned char>(t));
                    pool.freeTile(old, 4096 + 4 * (t & 1));
                    held.erase(held.begin());
                }
            }
            for (void* b : held) pool.freeTile(b, 4096 + 4 * (t & 1));
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pool.slabCount(4096), 0);
    EXPECT_EQ(pool.slabCount(4100), 0);
}
