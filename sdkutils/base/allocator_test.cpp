#include "sdkutils/base/allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

TEST(Allocator, BehavesAsMallocReallocFree) {
    char* p = static_cast<char*>(vmalloc(16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(vrealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    vfree(p);
    vfree(nullptr);
    void* q = vrealloc(nullptr, 8);
    EXPECT_NE(q, nullptr);
    vfree(q);
}

TEST(Allocator, BookkeepingBalancesAcrossThreads) {
    int64_t before = vmallocBytesInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                void* p = vmalloc(static_cast<size_t>(i % 97 + 1));
                p = vrealloc(p, static_cast<size_t>(i % 301 + 1));
                vfree(p);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(vmallocBytesInUse(), before);
}

TEST(Allocator, TrackerMayBeNull) {
    EXPECT_EQ(getGlobalMemoryTracker(), nullptr);
    auto* fake = reinterpret_cast<ZelkMemoryTracker*>(0x1000);
    setGlobalMemoryTracker(fake);
    EXPECT_EQ(getGlobalMemoryTracker(), fake);
    setGlobalMemoryTracker(nullptr);
}
