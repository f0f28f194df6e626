#include "sources/Tintwork/colorMappingOperators/lut_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"

namespace lut_tables_test {

using namespace color_mapping_testing;
using kestrix::testing::messageOf;
using kestrix::testing::units;

// Red f(x), green half of it, blue falling from 1 to 0.
template <class F>
Lut1D curveTable(int32_t n, F f) {
    return table1D(n, [&](float x) { return Rgb{f(x), f(x) * 0.5f, 1 - x, 0}; });
}

// Entry i of an N-point table: f of its input.

TEST(LutTables, FewerThanTwoPointsPerSideAreRefusedWhereTablesAreMade) {
    for (int32_t n : {-1, 0, 1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(messageOf([&] { Lut1D t(n); }), units(LutBase::tooFewPointsMessage()));
        EXPECT_EQ(messageOf([&] { Lut3D t(n); }), units(LutBase::tooFewPointsMessage()));
    }
    EXPECT_EQ(Lut1D(2).entries.size(), 2);
    EXPECT_EQ(Lut3D(2).entries.size(), 8);
}

TEST(LutTables, OneDimensionalLookupInterpolatesWithinTheDomainAndHoldsTheFirstEntryBelow) {
    const Lut1D t = curveTable(5, [](float x) { return x * x; });
    // Between entries 1 (0.0625) and 2 (0.25), a third of the way.
    EXPECT_TRUE(near(t.lookup(Rgb{0.25f + 0.25f / 3, 0.5f, 0.5f, 0}),
                     Rgb{0.0625f + (0.25f - 0.0625f) / 3, 0.125f, 0.5f, 0}, 1e-6f));
    EXPECT_TRUE(same(t.lookup(Rgb{-3, -0.1f, -1, 0}), t.entries[0]));
    // The last cell is never left: t stops at 0.999999 (0x3F7FFFEF) of the domain.
    EXPECT_EQ(std::bit_cast<uint32_t>(0.999999f), 0x3F7FFFEFu);
    const float top = t.lookup(Rgb{1, 1, 1, 0}).x;
    EXPECT_FLOAT_EQ(top, 0.5625f + (1 - 0.5625f) * (0.999999f * 4 - 3));
    EXPECT_LT(top, 1.0f);
}

TEST(LutTables, OneDimensionalLookupAboveTheDomainContinuesWithFiveTimesTheSlopeOverItsLastFifth) {
    Lut1D t = curveTable(11, [](float x) { return x * x; });
    t.domainMax = 1.0f;
    const Rgb a = t.lookup(Rgb{1, 1, 1, 0}), b = t.lookup(Rgb{0.8f, 0.8f, 0.8f, 0});
    const Rgb x{3, 0.5f, 1.5f, 0};
    const Rgb v = t.lookup(x);
    EXPECT_FLOAT_EQ(v.x, a.x + 5 * 2 * (a.x - b.x));
    // A channel within the domain keeps its plain value.
    EXPECT_FLOAT_EQ(v.y, t.lookup(Rgb{0.5f, 0.5f, 0.5f, 0}).y);
    // A falling channel stops at 0.
    EXPECT_EQ(v.z, 0.0f);
}

TEST(LutTables, AnIdentityThreeDimensionalTableIsExact) {
    const Lut3D t = table3D(5, [](const Rgb& c) { return c; });
    for (const Rgb& c : {Rgb{0, 0, 0, 0}, Rgb{0.1f, 0.7f, 0.3f, 0}, Rgb{0.25f, 0.5f, 0.75f, 0},
                         Rgb{0.9f, 0.05f, 0.6f, 0}, Rgb{0.33f, 0.33f, 0.95f, 0}})
        EXPECT_TRUE(near(t.lookup(c), c, 2e-6f)) << text(c);
}

// Each of the six tetrahedra of a cube, by the order of the fractions, on a 2x2x2 table whose
// corners are not linear in the input.
struct TetraRow {
    const char* name;
    Rgb input;
};
class TetrahedralLookup : public ::testing::TestWithParam<TetraRow> {};

INSTANTIATE_TEST_SUITE_P(EachTetrahedron, TetrahedralLookup,
                         ::testing::Values(TetraRow{"RedGreenBlue", Rgb{0.7f, 0.4f, 0.2f, 0}},
                                           TetraRow{"RedBlueGreen", Rgb{0.7f, 0.2f, 0.4f, 0}},
                                           TetraRow{"BlueRedGreen", Rgb{0.4f, 0.2f, 0.7f, 0}},
                                           TetraRow{"BlueGreenRed", Rgb{0.2f, 0.4f, 0.7f, 0}},
                                           TetraRow{"GreenBlueRed", Rgb{0.2f, 0.7f, 0.4f, 0}},
                                           TetraRow{"GreenRedBlue", Rgb{0.4f, 0.7f, 0.2f, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TetrahedralLookup, MatchesTheDirectFormulaOfItsTetrahedron) {
    const auto corner = [](const Rgb& c) {
        return Rgb{c.x * c.x + 0.3f * c.y * c.z, 0.2f + c.y * c.x, std::sqrt(c.z) * 0.8f + 0.1f * c.x, 0};
    };
    const Lut3D t = table3D(2, corner);
    const Rgb x = GetParam().input;
    const float fr = x.x, fg = x.y, fb = x.z;
    const auto C = [&](int i, int j, int k) { return corner(Rgb{float(i), float(j), float(k), 0}); };
    // The walk from C000 to C111 along the edges of the largest fractions first.
    float f[3] = {fr, fg, fb};
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int step[3] = {0, 0, 0};
    Rgb expected = C(0, 0, 0) * (1 - f[order[0]]);
    for (int s = 0; s < 3; ++s) {
        step[order[s]] = 1;
        const float w = f[order[s]] - (s < 2 ? f[order[s + 1]] : 0.0f);
        expected = expected + C(step[0], step[1], step[2]) * w;
    }
    EXPECT_TRUE(near(t.lookup(x), expected, 1e-6f)) << text(t.lookup(x)) << " " << text(expected);
}

TEST(LutTables, ThreeDimensionalLookupAboveTheDomainAddsTheSlopeOfEachChannelThatExceedsIt) {
    const Lut3D t = table3D(6, [](const Rgb& c) { return Rgb{c.x * c.x, c.y, 0.5f * c.z + 0.1f * c.x, 0}; });
    const Rgb x{1.4f, 0.5f, 2.0f, 0};
    const Rgb m{1, 0.5f, 1, 0};
    const Rgb fm = t.lookup(m);
    const Rgb expected = fm + (fm - t.lookup(Rgb{0.8f, 0.5f, 1, 0})) * (5 * 0.4f) +
                         (fm - t.lookup(Rgb{1, 0.5f, 0.8f, 0})) * (5 * 1.0f);
    EXPECT_TRUE(near(t.lookup(x), expected, 1e-5f));
    EXPECT_GE(t.lookup(Rgb{1, 5, 1, 0}).x, 0.0f);
}

}  // namespace lut_tables_test
