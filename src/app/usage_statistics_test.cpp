#include "src/telemetry/tamiro_telemetry.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(UsageTelemetry, RecordsOnlyWhileEnabled) {
    TamiroTelemetry telemetry;
    Snapshot s;
    s.width = 64;
    telemetry.recordSnapshot(s);
    EXPECT_EQ(telemetry.recordWalkthrough(24.0f, 1.0f), -1);
    EXPECT_TRUE(telemetry.snapshots().empty());
    EXPECT_TRUE(telemetry.walkthroughs().empty());
    EXPECT_EQ(telemetry.walkthrough(0), nullptr);

    telemetry.enabled = true;
    telemetry.recordSnapshot(s);
    const int index = telemetry.recordWalkthrough(24.0f, 1.5f);
    ASSERT_EQ(telemetry.snapshots().size(), 1u);
    EXPECT_EQ(telemetry.snapshots()[0].width, 64);
    ASSERT_NE(telemetry.walkthrough(index), nullptr);
    EXPECT_EQ(telemetry.walkthrough(index)->fps, 24.0f);
    EXPECT_EQ(telemetry.walkthrough(index)->duration_sec, 1.5f);
    EXPECT_FALSE(telemetry.walkthrough(index)->completed);
    EXPECT_EQ(telemetry.walkthrough(index + 1), nullptr);
    EXPECT_EQ(telemetry.walkthrough(-1), nullptr);
}

}  // namespace
}  // namespace kestrix
