#include "platform/os/sockets.h"

#include <gtest/gtest.h>

TEST(Sockets, StartUpsAreCountedAndAnUnmatchedCleanUpIsRefused) {
    const int32_t before = kxos::socketStartCount();
    EXPECT_EQ(kxos::startSockets(0x0202), 0);
    EXPECT_EQ(kxos::lastSocketStartResult(), 0);
    EXPECT_EQ(kxos::startSockets(0x0202), 0);
    EXPECT_EQ(kxos::socketStartCount(), before + 2);
    EXPECT_EQ(kxos::cleanupSockets(), 0);
    EXPECT_EQ(kxos::cleanupSockets(), 0);
    EXPECT_EQ(kxos::socketStartCount(), before);
    while (kxos::socketStartCount() > 0) kxos::cleanupSockets();
    EXPECT_EQ(kxos::cleanupSockets(), 10093);
    EXPECT_EQ(kxos::startSockets(0x0101), 10092);
    EXPECT_EQ(kxos::lastSocketStartResult(), 10092);
    EXPECT_EQ(kxos::socketStartCount(), 0);
}
