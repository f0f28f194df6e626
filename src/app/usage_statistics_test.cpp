#include "src/app/usage_statistics.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

struct FormatCase {
    const char* file;
    int32_t output;
    int32_t video;
};

TEST(UsageFormats, TheExtensionDecidesLetterCaseIgnored) {
    const FormatCase cases[] = {
        {"/tmp/a.exr", kUsageOutputExr, kUsageVideoNone},
        {"/tmp/a.EXR", kUsageOutputExr, kUsageVideoNone},
        {"/tmp/a.jpg", kUsageOutputJpeg, kUsageVideoNone},
        {"/tmp/a.JPEG", kUsageOutputJpeg, kUsageVideoNone},
        {"/tmp/a.png", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/a.tiff", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/exr", kUsageOutputOther, kUsageVideoNone},
        {"", kUsageOutputOther, kUsageVideoNone},
        {"/tmp/a.mp4", kUsageOutputOther, kUsageVideoMp4},
        {"/tmp/a.MKV", kUsageOutputOther, kUsageVideoMkv},
        {"/tmp/a.mkv.avi", kUsageOutputOther, kUsageVideoNone},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(outputUsageFormat(c.file), c.output) << c.file;
        EXPECT_EQ(videoUsageFormat(c.file), c.video) << c.file;
    }
}

struct EnvironmentCase {
    int32_t mode;
    const char* texture;
    int32_t expected;
};

TEST(UsageEnvironment, TypeByModeAndTextureSuffix) {
    const EnvironmentCase cases[] = {
        {1, "/env/sky.hdr", 2}, {1, "/env/sky.HDR", 2}, {1, "/env/sky.exr", 3}, {1, "/env/sky.jpeg", 4},
        {1, "/env/sky.JPG", 4}, {1, "/env/sky.png", 4}, {1, "/env/sky.tif", 0}, {1, "", 0},
        {0, "/env/sky.hdr", 1}, {2, "/env/sky.hdr", 5},
    };
    for (const EnvironmentCase& c : cases)
        EXPECT_EQ(environmentUsageType(c.mode, c.texture), c.expected) << c.mode << " " << c.texture;
}

TEST(UsageCamera, TypesFromFiveOnCountAsZero) {
    EXPECT_EQ(snapshotCameraType(0), 0);
    EXPECT_EQ(snapshotCameraType(4), 4);
    EXPECT_EQ(snapshotCameraType(5), 0);
    EXPECT_EQ(snapshotCameraType(7), 0);
    EXPECT_EQ(snapshotCameraType(-1), 0);
}

TEST(UsageElements, FifteenFlagsFromTheMaskAndTheMatteCount) {
    const RenderElementsUsage none = renderElementsUsage(0, 0);
    for (bool e : none.elements) EXPECT_FALSE(e);
    EXPECT_EQ(none.multi_mattes_count, 0);

    // Bit 15 and above are not elements.
    const RenderElementsUsage some = renderElementsUsage(0x4005u | 0xffff8000u, 3);
    for (int i = 0; i < kUsageElementCount; ++i)
        EXPECT_EQ(some.elements[i], i == 0 || i == 2 || i == 14) << i;
    EXPECT_EQ(some.multi_mattes_count, 3);

    const RenderElementsUsage exr = renderElementsUsage(0x3fffu, 0);
    for (int i = 0; i < kUsageElementCount; ++i) EXPECT_EQ(exr.elements[i], i < 14) << i;
}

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
