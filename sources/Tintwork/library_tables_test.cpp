/*
 * Compares the tables built at load with values worked out here by another route: closed formulas,
 * a matrix product, bit patterns and the general-purpose library's own Base64 encoder. The tests
 * read through the accessor functions and do not call startup, as the tables are filled by static
 * initialisers. Exact comparisons are kept for values that must match to the bit; the rest have
 * tolerances fitted to their rounding.
 */
#include "sources/Tintwork/library_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/cache_storage.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/base64.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using namespace Verrin;
using kestrix::testing::units;

TEST(LibraryTables, TheCellularPoissonTableHoldsTheProbabilitiesOfOneToEightPoints) {
    const float expected[8] = {0.149361f, 0.224042f, 0.224042f, 0.168031f,
                               0.100819f, 0.050409f, 0.021604f, 0.008102f};
    // Holds (i + 1)! once multiplied inside the loop. For i = 2 it is 6, and 27 / (20.0855 * 6)
    // gives 0.224042.
    double factorial = 1;
    for (int i = 0; i < 8; ++i) {
        factorial *= i + 1;
        EXPECT_NEAR(Detail::cellularTables().poisson[i], expected[i], 1e-6) << i;
        // 3^(i+1) / (e^3 (i+1)!), to a float's precision.
        const double exact = std::pow(3.0, i + 1) / (std::exp(3.0) * factorial);
        // The tolerance is relative, as the entries differ in size by more than 20 times. It
        // leaves room for two float roundings, that of e^3 and that of the result, each at most
        // about 6e-8.
        EXPECT_NEAR(Detail::cellularTables().poisson[i], exact, exact * 2e-7) << i;
    }
    // 9 / 2! and 27 / 3! are both 4.5, so the two entries must be the same float.
    EXPECT_EQ(Detail::cellularTables().poisson[1], Detail::cellularTables().poisson[2]);
}

// No entry is the negative of another: with their negatives the thirteen make up the 26 cells
// around a cell. The order is pinned as well.
TEST(LibraryTables, TheCellularDirectionsAreTheThirteenOfOneHalfSpace) {
    const float expected[13][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {0, 1, 1},  {1, 0, 1},
                                   {1, 0, -1}, {0, 1, -1}, {1, 1, 0},  {1, -1, 0}, {1, 1, 1},
                                   {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (int i = 0; i < 13; ++i) {
        const Float4& d = Detail::cellularTables().directions[i];
        EXPECT_EQ(d.x, expected[i][0]) << i;
        EXPECT_EQ(d.y, expected[i][1]) << i;
        EXPECT_EQ(d.z, expected[i][2]) << i;
        EXPECT_EQ(d.w, 0.0f) << i;
    }
}

TEST(LibraryTables, LinearSrgbToXyzInvertsXyzToLinearSrgb) {
    const float forward[3][3] = {
        {3.2406f, -1.5372f, -0.4986f}, {-0.9689f, 1.8758f, 0.0415f}, {0.0557f, -0.2040f, 1.0570f}};
    // The sRGB standard's own matrix, to its four decimals.
    const float standard[3][3] = {
        {0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}};
    for (int i = 0; i < 3; ++i) {
        const Float4& row = Detail::skyModelTables().linearSrgbToXyz[i];
        const float m[3] = {row.x, row.y, row.z};
        EXPECT_EQ(row.w, 0.0f) << i;
        // The comparison above also accepts -0, which equals 0, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(row.w)) << i;
        for (int j = 0; j < 3; ++j) {
            // The forward matrix is itself rounded to four decimals, so its inverse only comes
            // near the standard's figures.
            EXPECT_NEAR(m[j], standard[i][j], 1.5e-4) << i << "," << j;
            // Row i of the inverse times column j of the forward matrix: 1 on the diagonal, 0
            // elsewhere.
            float product = 0;
            for (int k = 0; k < 3; ++k) product += m[k] * forward[k][j];
            EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;
        }
    }
}

// [T^2, T, 1] M [ts^3, ts^2, ts, 1].
float zenith(const Float4 (&m)[3], float turbidity, float sunZenith) {
    // Each matrix row is a cubic in the sun angle, weighted by a power of the turbidity. For x at
    // turbidity 2 and angle 0 only the w lanes count: 2 * 0.00394 + 0.25886 = 0.26674.
    const float t[3] = {turbidity * turbidity, turbidity, 1};
    float sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += t[i] * (m[i].x * sunZenith * sunZenith * sunZenith + m[i].y * sunZenith * sunZenith +
                       m[i].z * sunZenith + m[i].w);
    return sum;
}

TEST(LibraryTables, TheZenithChromaticityMatricesGiveThePublishedValues) {
    struct Case {
        float turbidity, sunZenith, x, y;
    };
    // From the published coefficients: at ts = 0 the last column, at ts = 1 the row sums.
    const Case cases[] = {{2, 0, 0.26674f, 0.27720f}, {1, 1, 0.23101f, 0.23049f}, {3, 0, 0.27068f, 0.28236f}};
    // With turbidity and angle both 1 every factor is 1, so that case adds all twelve
    // coefficients: for x, 0 + 0.00666 + 0.22435 = 0.23101.
    for (const Case& c : cases) {
        EXPECT_NEAR(zenith(Detail::skyModelTables().zenithChromaticityX, c.turbidity, c.sunZenith), c.x, 1e-5)
            << c.turbidity;
        EXPECT_NEAR(zenith(Detail::skyModelTables().zenithChromaticityY, c.turbidity, c.sunZenith), c.y, 1e-5)
            << c.turbidity;
    }
    // Single coefficients by position, since a plain sum would not notice two of them changing
    // places.
    EXPECT_EQ(Detail::skyModelTables().zenithChromaticityX[0].w, 0.0f);
    EXPECT_EQ(Detail::skyModelTables().zenithChromaticityY[0].w, 0.0f);
    EXPECT_EQ(Detail::skyModelTables().zenithChromaticityX[0].x, 0.00166f);
    EXPECT_EQ(Detail::skyModelTables().zenithChromaticityY[2].z, 0.06670f);
}

TEST(LibraryTables, TheLutDomainHasItsBoundsInEveryLane) {
    const auto lanes = [](const Float4& v) { return std::vector<float>{v.x, v.y, v.z, v.w}; };
    for (const float low : lanes(Detail::lutDomain().low))
        EXPECT_EQ(std::bit_cast<uint32_t>(low), 0x4004B14Du);
    for (const float high : lanes(Detail::lutDomain().high))
        EXPECT_EQ(std::bit_cast<uint32_t>(high), 0x434003A1u);
    // The decimal literals round to the same floats as the bit patterns above, so the span can be
    // compared exactly.
    for (const float span : lanes(Detail::lutDomain().span)) EXPECT_EQ(span, 192.01418f - 2.0733216f);
    EXPECT_NEAR(Detail::lutDomain().low.x, 2.0733216f, 1e-6);
    // Neighbouring floats near 192 lie about 1.5e-5 apart, against 2.4e-7 near 2, hence the wider
    // tolerance.
    EXPECT_NEAR(Detail::lutDomain().high.x, 192.01418f, 1e-4);
}

TEST(LibraryTables, TheLutReaderHasItsSeparatorsAndA50MiBCache) {
    EXPECT_EQ(units(Detail::lutWhitespace()), u" \r\t\n");
    // 50 * 1024 * 1024 bytes.
    EXPECT_EQ(Detail::lutFileCache().memoryCap(), 52428800u);
}

TEST(LibraryTables, ThePipelineStorageHasItsAlphabetContentTypeAndPath) {
    EXPECT_EQ(units(Detail::pipelineBase64Alphabet()),
              u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    // Digit i is what the general-purpose library's encoder writes for six bits of value i.
    for (int i = 0; i < 64; ++i) {
        // Base64 takes its first digit from the top six bits of the first byte, so i is shifted
        // there; 63 becomes 252, which still fits. Three bytes fill a whole group, so no padding
        // arises.
        const uint8_t bytes[3] = {static_cast<uint8_t>(i << 2), 0, 0};
        EXPECT_EQ(encodeBase64(bytes, 3).view()[0], Detail::pipelineBase64Alphabet().view()[i]) << i;
    }
    EXPECT_EQ(units(Detail::pipelineContentType().str()), u"application/vnd.morvek.brevik.color-mapping");
    EXPECT_TRUE(Detail::pipelineContentType().isValid());
    EXPECT_EQ(units(Detail::pipelinePath().genericStr()), u"pipeline");
}

}  // namespace
