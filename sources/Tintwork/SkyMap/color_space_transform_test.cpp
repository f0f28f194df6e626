#include "sources/Tintwork/SkyMap/color_space_transform.h"

#include <gtest/gtest.h>

namespace {

using Verrin::ColorSpaceTransform;
using Verrin::Float4;

float at(const Float4 (&rows)[3], int i, int j) {
    const Float4& r = rows[i];
    return j == 0 ? r.x : j == 1 ? r.y : r.z;
}

void expectProductIdentity(const Float4 (&a)[3], const Float4 (&b)[3], float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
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

TEST(ColorSpaceTable, SrgbSpaceIsTheIdentityAndXyzSpaceTheSrgbToXyzMatrix) {
    const ColorSpaceTransform& srgb = ColorSpaceTransform::COLOR_SPACES[1];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(srgb.fromSrgb, i, j), i == j ? 1.0f : 0.0f, 2e-6f);
    // Linear sRGB to XYZ (D65), the inverse of the sRGB matrix.
    const double s[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const ColorSpaceTransform& xyz = ColorSpaceTransform::COLOR_SPACES[0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(xyz.fromSrgb, i, j), s[i][j], 2e-4) << i << "," << j;
    // White of XYZ space is sRGB white in XYZ: Y = 1.
    EXPECT_NEAR(xyz.white.y, 1.0f, 1e-4f);
    // The per-space triple as stored.
    EXPECT_EQ(ColorSpaceTransform::COLOR_SPACES[2].constants.x, 1.0f / 110.3879f);
    EXPECT_EQ(ColorSpaceTransform::COLOR_SPACES[4].constants.z, 0.0088973418f);
    EXPECT_EQ(&ColorSpaceTransform::current(), &ColorSpaceTransform::COLOR_SPACES[2]);
}

}  // namespace
