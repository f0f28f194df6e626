#include "sdkutils/base/threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ZevereThreadsTest, AttachedDataAndTagBelongToTheCallingThread) {
    int block = 0;
    ZevereTag tag = {{7, 9}};
    zevereInitializeForCurrentThread();
    zevereSetMemoryDataForCurrentThread(&block, &tag);
    EXPECT_EQ(zevereGetMemoryDataForCurrentThread(), &block);
    ZevereTag seen;
    zevereGetTag(&seen);
    EXPECT_EQ(seen.value[0], 7u);
    EXPECT_EQ(seen.value[1], 9u);
    std::thread([] {
        EXPECT_EQ(zevereGetMemoryDataForCurrentThread(), nullptr);
        ZevereTag other;
        zevereGetTag(&other);
        EXPECT_EQ(other.value[0], 0u);
    }).join();
    zevereSetMemoryDataForCurrentThread(nullptr, nullptr);
    EXPECT_EQ(zevereGetMemoryDataForCurrentThread(), nullptr);
    zevereGetTag(&seen);
    EXPECT_EQ(seen.value[0], 0u);
    zevereTerminateForCurrentThread();
}

TEST(ZevereThreadsTest, DefaultAllocationSettingIsPerThreadAndRestorable) {
    EXPECT_EQ(zevereGetDefaultAllocationsEnable(), 1);
    zevereSetDefaultAllocations(0);
    EXPECT_EQ(zevereGetDefaultAllocationsEnable(), 0);
    std::thread([] { EXPECT_EQ(zevereGetDefaultAllocationsEnable(), 1); }).join();
    zevereSetDefaultAllocations(1);
}

}  // namespace
