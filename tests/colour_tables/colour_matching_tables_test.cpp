// The CIE 1931 2-degree observer is compiled into two libraries: the renderer's utility runtime
// (380 to 780 nm) and VerrinLib (360 to 830 nm), whose rows the shading library's sun is
// integrated against. On their common rows the two copies hold the same values.
#include <gtest/gtest.h>

#include "sdkutils/base/colour_spaces.h"
#include "sources/VerrinLib/math/colour_science.h"

namespace {

TEST(ColourMatchingTables, TheTwoCie1931CopiesAgreeOnTheirCommonRows) {
    // Renderer row i is 380 + 5 i nm, VerrinLib row i + 4.
    ASSERT_EQ(TsUtils::kCmfSampleCount, 81);
    for (int i = 0; i < TsUtils::kCmfSampleCount; ++i) {
        const Verrin::Float4& row = Verrin::Detail::colourMatchingRow(i + 4);
        EXPECT_EQ(TsUtils::kCieCmf1931[0][i], row.x) << 380 + 5 * i << " nm";
        EXPECT_EQ(TsUtils::kCieCmf1931[1][i], row.y) << 380 + 5 * i << " nm";
        EXPECT_EQ(TsUtils::kCieCmf1931[2][i], row.z) << 380 + 5 * i << " nm";
    }
    // The ends of VerrinLib's rows are the CIE's 360 and 830 nm values.
    EXPECT_EQ(Verrin::Detail::colourMatchingRow(0).x, 0.0001299f);
    EXPECT_EQ(Verrin::Detail::colourMatchingRow(94).y, 0.00000045181f);
}

}  // namespace
