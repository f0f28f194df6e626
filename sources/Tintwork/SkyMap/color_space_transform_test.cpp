/*
 * Checks the compiled colour-space table in three ways. Each record is tested against itself,
 * through matrix pairs that must cancel and white values that must match their row sums and
 * reciprocals. The sRGB and XYZ records are tested against known matrices, and a sample of rows
 * against numbers computed elsewhere. The tests read constant data, so they share no state and can
 * run in any order.
 */
#include "sources/Tintwork/SkyMap/color_space_transform.h"

#include <gtest/gtest.h>

namespace {

using Verrin::ColorSpaceTransform;
using Verrin::Float4;

// Matrix-style access to the rows. Any j other than 0 or 1 reads z, so callers keep j within 0 to
// 2.
float at(const Float4 (&rows)[3], int i, int j) {
    const Float4& r = rows[i];
    return j == 0 ? r.x : j == 1 ? r.y : r.z;
}

void expectProductIdentity(const Float4 (&a)[3], const Float4 (&b)[3], float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Summed in double, so that the tolerance measures the rounding in the stored floats
            // and hardly any from the check itself.
            const double sum = double(at(a, i, 0)) * at(b, 0, j) + double(at(a, i, 1)) * at(b, 1, j) +
                               double(at(a, i, 2)) * at(b, 2, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, tolerance) << i << "," << j;
        }
}

TEST(ColorSpaceTable, EveryRecordIsConsistent) {
    EXPECT_EQ(ColorSpaceTransform::sCurrent, 2);
    for (int s = 0; s < ColorSpaceTransform::kCount; ++s) {
        SCOPED_TRACE(s);
        const ColorSpaceTransform& t = ColorSpaceTransform::COLOR_SPACES[s];
        EXPECT_EQ(t.id, s);
        expectProductIdentity(t.toXyz, t.fromXyz, 2e-6f);
        expectProductIdentity(t.toSrgb, t.fromSrgb, 2e-6f);
        EXPECT_NEAR(t.white.x * t.whiteScale.x, 1.0f, 1e-6f);
        EXPECT_NEAR(t.white.y * t.whiteScale.y, 1.0f, 1e-6f);
        EXPECT_NEAR(t.white.z * t.whiteScale.z, 1.0f, 1e-6f);
        for (int i = 0; i < 3; ++i) {
            // Exact comparison is right here: the fourth lane is stored as a literal 0 and never
            // computed.
            EXPECT_EQ(t.fromXyz[i].w, 0.0f);
            EXPECT_EQ(t.fromSrgb[i].w, 0.0f);
            EXPECT_NEAR(at(t.fromSrgb, i, 0) + at(t.fromSrgb, i, 1) + at(t.fromSrgb, i, 2),
                        i == 0   ? t.white.x
                        : i == 1 ? t.white.y
                                 : t.white.z,
                        1e-6f);
        }
    }
}

// The sRGB record is an identity only up to rounding, because its matrix is multiplied by a
// separately rounded inverse of itself.
TEST(ColorSpaceTable, SrgbSpaceIsTheIdentityAndXyzSpaceTheSrgbToXyzMatrix) {
    const ColorSpaceTransform& srgb = ColorSpaceTransform::COLOR_SPACES[1];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(srgb.fromSrgb, i, j), i == j ? 1.0f : 0.0f, 2e-6f);
    // Linear sRGB to XYZ (D65), the inverse of the sRGB matrix.
    const double s[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const ColorSpaceTransform& xyz = ColorSpaceTransform::COLOR_SPACES[0];
    // The looser tolerance allows for reference entries given to four decimals: 0.715170 in the
    // table stands against 0.7152 here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(xyz.fromSrgb, i, j), s[i][j], 2e-4) << i << "," << j;
    // White of XYZ space is sRGB white in XYZ: Y = 1.
    EXPECT_NEAR(xyz.white.y, 1.0f, 1e-4f);
    // The per-space triple as stored.
    EXPECT_EQ(ColorSpaceTransform::COLOR_SPACES[2].constants.x, 1.0f / 110.3879f);
    EXPECT_EQ(ColorSpaceTransform::COLOR_SPACES[4].constants.z, 0.0088973418f);
    // Compares addresses, so current() must return the table's own record and not a copy.
    EXPECT_EQ(&ColorSpaceTransform::current(), &ColorSpaceTransform::COLOR_SPACES[2]);
}

// Entries worked out apart from the library, by the table's steps in single precision.
TEST(ColorSpaceTable, EntriesAgreeWithAnIndependentComputation) {
    const struct {
        int space;
        int which;  // 0 toXyz, 1 fromSrgb, 2 toSrgb
        int row;
        float x, y, z;
    } cases[] = {
        {2, 1, 0, 0.558984935f, 0.359535128f, 1.38878822e-05f},
        {2, 1, 1, 0.0937297493f, 0.856225014f, 0.0710945278f},
        {2, 1, 2, 0.0186749808f, 0.0967735127f, 1.22417998f},
        {2, 0, 1, 0.258187443f, 0.724937856f, 0.0168748088f},
        {2, 2, 0, 1.92372298f, -0.813120067f, 0.0472003073f},
        {3, 1, 0, 0.613128066f, 0.339522183f, 0.0474034697f},
        {3, 0, 2, -0.00538247498f, 0.00136910414f, 1.09306943f},
        {4, 1, 1, 0.0897003263f, 0.81344372f, 0.0967870206f},
        {4, 2, 2, -0.0153198102f, -0.152992249f, 1.16838586f},
        {0, 1, 1, 0.212586269f, 0.715170383f, 0.0722005069f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.space << " " << c.which << " " << c.row);
        const ColorSpaceTransform& t = ColorSpaceTransform::COLOR_SPACES[c.space];
        // Selects the matrix by which, then its row; fromXyz is left out because it is input to
        // the table and not a result.
        const Float4& r = (c.which == 0 ? t.toXyz : c.which == 1 ? t.fromSrgb : t.toSrgb)[c.row];
        EXPECT_NEAR(r.x, c.x, 2e-6f);
        EXPECT_NEAR(r.y, c.y, 2e-6f);
        EXPECT_NEAR(r.z, c.z, 2e-6f);
    }
    const ColorSpaceTransform& working = ColorSpaceTransform::COLOR_SPACES[2];
    // The white values tie in with the fromSrgb rows above: 0.0186750 + 0.0967735 + 1.2241800
    // gives 1.3396285 for z, whose reciprocal is the 0.7464756 expected of whiteScale.z.
    EXPECT_NEAR(working.white.x, 0.918533981f, 2e-6f);
    EXPECT_NEAR(working.white.y, 1.02104926f, 2e-6f);
    EXPECT_NEAR(working.white.z, 1.33962846f, 2e-6f);
    EXPECT_NEAR(working.whiteScale.x, 1.08869135f, 2e-6f);
    EXPECT_NEAR(working.whiteScale.z, 0.746475637f, 2e-6f);
}

}  // namespace
