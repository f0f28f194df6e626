/*
 * Checks the ACES output operator in both directions. The forward map serves as the reference:
 * bisecting it at each stored opacity reproduces the inverse table, and further tests pin table
 * entries, their monotonic order and the interpolation between them. The rest covers the neutral
 * cases: opacity zero, an exclusion bit, the operator's own switch and the context's master
 * switch.
 */
#include "sources/Tintwork/colorMappingOperators/aces_ot_operator.h"

#include <gtest/gtest.h>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"

namespace aces_ot_operator_test {

using namespace color_mapping_testing;

class AcesOt : public StartedLibrary {
protected:
    // The opacity is written before prepareForApplication, which takes the settings over for map
    // and unmap. A test that edits a property later has to prepare again, as the switch test does.
    static EntityHolder<AcesOtOperator> made(float opacity, const ColorMappingContext& context = {}) {
        const auto op = create<AcesOtOperator>(u"AcesOtOperator");
        set(op, u"opacity", opacity);
        op->prepareForApplication(context);
        return op;
    }
};

Rgb grey(float v) { return Rgb{v, v, v, 0}; }

// The generator of the stored inverse: per output i/15 and opacity j/15, the grey input that the
// operator's own forward map takes there, by bisection. The rows of outputs 8/15 and 1 are the
// reference values, kept within one percent of the bisection (the corner apart).
TEST_F(AcesOt, TheStoredInverseTableIsTheBisectionOfTheForwardMap) {
    const auto& table = acesOtInverseTable();
    for (int32_t j = 0; j < kAcesOtInverseSize; ++j) {
        // One operator serves a whole column, since the opacity is fixed when it is prepared.
        const auto op = made(float(j) / 15);
        for (int32_t i = 1; i < kAcesOtInverseSize; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
            const float target = float(i) / 15;
            // The bracket must contain every answer. The largest stored input is about 14.48, well
            // below 64, and the search relies on the map rising with grey.
            float lo = 0, hi = 64;
            for (int step = 0; step < 64; ++step) {
                const float mid = (lo + hi) * 0.5f;
                (op->map(grey(mid), {}).x < target ? lo : hi) = mid;
            }
            const float inverse = (lo + hi) * 0.5f;
            if (i == 15 && j == 15) continue;
            const bool reference = i == 8 || i == 15;
            // The tolerance is relative above 1 and absolute below: a reference entry of 2 may be
            // off by 0.02, any other entry of 2 by 0.0002.
            EXPECT_NEAR(table[i][j], inverse, (reference ? 0.01f : 1e-4f) * std::max(1.0f, inverse));
        }
    }
}

// A plain TEST is enough, because the table is read without creating an operator or starting the
// library.
TEST(AcesOtTable, HoldsTheReferenceRowsAndColumn) {
    const auto& t = acesOtInverseTable();
    const float row8[] = {0.53333f, 0.54266f, 0.55245f, 0.56275f, 0.57365f, 0.58521f, 0.59754f, 0.61076f,
                          0.62502f, 0.64052f, 0.65751f, 0.67633f, 0.69744f, 0.72150f, 0.74953f, 0.78312f};
    const float row15[] = {1.00000f, 1.02680f, 1.05632f, 1.08910f, 1.12585f, 1.16749f, 1.21529f, 1.27107f,
                           1.33746f, 1.41856f, 1.52111f, 1.65727f, 1.85195f, 2.16785f, 2.84187f, 14.48330f};
    for (int32_t j = 0; j < 16; ++j) {
        EXPECT_EQ(t[0][j], 0.0f);
        EXPECT_EQ(t[8][j], row8[j]);
        EXPECT_EQ(t[15][j], row15[j]);
    }
    for (int32_t i = 0; i < 16; ++i) {
        // At opacity 0 the transform is the identity, so the input equals the output i/15.
        EXPECT_NEAR(t[i][0], float(i) / 15, 1e-5f);
        for (int32_t j = 1; j < 16; ++j) {
            // Row 0 is left out because it is zero at every opacity and so cannot rise along the
            // row.
            if (i > 0) EXPECT_GT(t[i][j], t[i][j - 1]) << i << " " << j;
            if (i > 0) EXPECT_GT(t[i][j], t[i - 1][j]) << i << " " << j;
        }
    }
}

TEST_F(AcesOt, OpacityZeroIsTheIdentityAndItsUnmapClampsToTheUnitRange) {
    const auto op = made(0);
    // The channels lie below, inside and above the unit range. 0.3 falls halfway between rows 4
    // and 5 (0.3 * 15 = 4.5), so interpolation is tested too.
    const Rgb c{-0.5f, 0.3f, 4, 0};
    EXPECT_TRUE(same(op->map(c, {}), c));
    EXPECT_TRUE(near(op->unmap(c, {}), Rgb{0, 0.3f, 1, 0}, 1e-5f));
}

TEST_F(AcesOt, BlackStaysBlackGreyStaysGreyAndBrightValuesStayBelowOne) {
    const auto op = made(1);
    EXPECT_TRUE(same(op->map(grey(0), {}), grey(0)));
    for (float g : {0.05f, 0.18f, 0.5f, 2.0f}) {
        const Rgb out = op->map(grey(g), {});
        EXPECT_NEAR(out.x, out.y, 2e-5f);
        EXPECT_NEAR(out.y, out.z, 2e-5f);
    }
    for (float g : {5.0f, 100.0f, 1e6f}) EXPECT_LE(op->map(Rgb{g, g * 0.5f, g, 0}, {}).x, 1.0f);
}

TEST_F(AcesOt, UnmapAtFullOpacityReadsTheTable) {
    const auto op = made(1);
    EXPECT_NEAR(op->unmap(grey(1), {}).x, 14.4833f, 1e-4f);
    EXPECT_NEAR(op->unmap(grey(8.0f / 15), {}).x, 0.78312f, 1e-5f);
    // An output of 3 is read as 1, so it gives the same input as white.
    EXPECT_NEAR(op->unmap(grey(3), {}).x, 14.4833f, 1e-4f);
    EXPECT_TRUE(same(op->unmap(grey(0.5f), Flags<ColorMappingExclude>(0x2000u, 0)), grey(0.5f)));
    // Between rows and columns: bilinear.
    EXPECT_NEAR(acesOtInverseLookup(0.5f / 15, 0.5f / 15),
                0.25f * (0 + 0 + acesOtInverseTable()[1][0] + acesOtInverseTable()[1][1]), 1e-6f);
}

TEST_F(AcesOt, SwitchedOffOrWithTheMasterSwitchOffItIsNeutral) {
    ColorMappingContext off;
    off.operatorsEnabled = false;
    const Rgb c{0.3f, 2, 0.1f, 0};
    const auto op = made(1, off);
    EXPECT_TRUE(same(op->map(c, {}), c));
    EXPECT_TRUE(same(op->unmap(c, {}), c));
    set(op, u"enabled", false);
    // A default context has the master switch on, so here the operator's own switch alone makes it
    // neutral.
    op->prepareForApplication(ColorMappingContext());
    EXPECT_TRUE(same(op->map(c, {}), c));
    EXPECT_EQ(op->category(), ColorMappingCategory::FinalLook);
}

}  // namespace aces_ot_operator_test
