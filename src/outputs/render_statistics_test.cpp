/*
 * Checks the statistics record by filling it from hand-built inputs and reading back each kind of
 * figure. Most tests first paint the record with a non-zero byte pattern, so a field the fill
 * leaves untouched shows up as garbage instead of passing by luck. Inputs start from their
 * defaults, so a test sets only what it needs and the pointers it leaves alone stay null.
 */
#include "src/outputs/render_statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nebx {
namespace {

TEST(RenderStatistics, CopiesTheFiguresWithSamplesAtLeastOne) {
    struct Case {
        int32_t sampleCount;
        int32_t samples;
    };
    // Zero and negative counts are both raised to 1, while 1 and 250 pass through unchanged.
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{250, 250}}) {
        RenderStatisticsInputs in;
        in.sampleCount = c.sampleCount;
        in.samplesPerSecond = 12.5f;
        // The two times are scaled alike but end in different units: 2500 ms becomes 2.5 s, and
        // 1500 microseconds become 1.5 ms.
        in.accumulationMilliseconds = 2500.0;
        in.postProcessMicroseconds = 1500.0;
        // The low 32 bits of all three memory sizes are zero, so a copy narrowed to 32 bits would
        // read 0 and fail.
        in.memoryUsage = 1ull << 33;
        in.memoryBudget = 3ull << 32;
        in.totalMemory = 1ull << 34;
        in.blasCount = 7;
        RenderStatistics s;
        std::memset(&s, 0xAB, sizeof s);
        EXPECT_EQ(&fillRenderStatistics(in, s), &s);
        EXPECT_EQ(s.samples, c.samples) << c.sampleCount;
        EXPECT_FLOAT_EQ(s.samplesPerSecond, 12.5f);
        EXPECT_FLOAT_EQ(s.renderTime, 2.5f);
        EXPECT_FLOAT_EQ(s.postProcessTime, 1.5f);
        EXPECT_EQ(s.memoryUsage, 1ull << 33);
        EXPECT_EQ(s.memoryBudget, 3ull << 32);
        EXPECT_EQ(s.totalMemory, 1ull << 34);
        EXPECT_EQ(s.blasCount, 7);
        EXPECT_EQ(s.deviceCount, 0);
        for (int i = 0; i < kStatisticsDevices; ++i) {
            EXPECT_EQ(s.deviceRows[i], 0);
            EXPECT_EQ(s.deviceNames[i][0], 0);
        }
    }
}

TEST(RenderStatistics, BeforeTheFirstMemoryQueryTheMemoryFiguresAreZero) {
    RenderStatistics s;
    std::memset(&s, 0xFF, sizeof s);
    fillRenderStatistics(RenderStatisticsInputs{}, s);
    EXPECT_EQ(s.memoryUsage, 0u);
    EXPECT_EQ(s.memoryBudget, 0u);
    EXPECT_EQ(s.totalMemory, 0u);
    EXPECT_EQ(s.samples, 1);
}

TEST(RenderStatistics, OnlyEightDevicesAndNamesCutAt63Bytes) {
    const std::string longName(100, 'x');
    const std::string exact(63, 'y');
    std::vector<std::string> names = {"GPU zero", longName, exact,   "",      "four",
                                      "five",     "six",    "seven", "eight", "nine"};
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    // A null entry must be skipped without shifting its neighbours; it ends up as an empty name,
    // just like the empty string at index 3.
    pointers[5] = nullptr;
    std::vector<int32_t> rows = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    RenderStatisticsInputs in;
    in.deviceCount = 10;
    in.deviceRows = rows.data();
    in.deviceRowCount = 10;
    in.deviceNames = pointers.data();
    RenderStatistics s;
    std::memset(&s, 0x5A, sizeof s);
    fillRenderStatistics(in, s);
    // The count is reported uncut, so a reader that walks the rows or names must limit itself to
    // kStatisticsDevices.
    EXPECT_EQ(s.deviceCount, 10);
    for (int i = 0; i < kStatisticsDevices; ++i) EXPECT_EQ(s.deviceRows[i], 10 + i);
    EXPECT_STREQ(s.deviceNames[0], "GPU zero");
    EXPECT_EQ(std::string(s.deviceNames[1]), std::string(63, 'x'));
    EXPECT_EQ(s.deviceNames[1][63], 0);
    EXPECT_EQ(std::string(s.deviceNames[2]), exact);
    EXPECT_STREQ(s.deviceNames[3], "");
    EXPECT_STREQ(s.deviceNames[5], "");
    EXPECT_STREQ(s.deviceNames[7], "seven");
    // A name cut inside a two-byte character loses the whole character, not half of it.
    const std::string wide = std::string(62, 'z') + "\xC3\xA9" + "tail";
    // Bytes 0 to 61 are 'z', 0xC3 is byte 62 and 0xA9 byte 63. The copy stops at 63 bytes, finds a
    // continuation byte next and steps back to 62.
    pointers[4] = wide.c_str();
    fillRenderStatistics(in, s);
    EXPECT_EQ(std::string(s.deviceNames[4]), std::string(62, 'z'));
    // Past each name the record stays zero.
    for (int i = 0; i < kStatisticsDevices; ++i)
        for (size_t b = std::strlen(s.deviceNames[i]); b < size_t(kDeviceNameBytes); ++b)
            ASSERT_EQ(s.deviceNames[i][b], 0) << i << " byte " << b;
}

TEST(RenderStatistics, RowsAreZeroWhileTheBalancerHoldsNone) {
    const char* names[] = {"a", "b"};
    RenderStatisticsInputs in;
    in.deviceCount = 2;
    in.deviceNames = names;
    RenderStatistics s;
    fillRenderStatistics(in, s);
    EXPECT_EQ(s.deviceRows[0], 0);
    EXPECT_EQ(s.deviceRows[1], 0);
    EXPECT_STREQ(s.deviceNames[1], "b");
}

}  // namespace
}  // namespace nebx
