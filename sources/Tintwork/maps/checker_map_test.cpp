/*
 * Pins down the checker map's square pattern, its softened edges and which input gets evaluated,
 * partly through whole evaluations and partly by calling color2Weight directly. The fixture makes
 * a new map by class name for each test, and parameters are set by name, so the registered names
 * are exercised along the way. Where it matters which input ran, two probes with distinct results
 * and call counters serve as the inputs. Parameters have to be set before a map's first
 * evaluation, because that evaluation fixes the settings it works with.
 */
#include "sources/Tintwork/maps/checker_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"

namespace checker_map_test {

using namespace tintwork::testing;

const Rgb kRed{1, 0, 0, 0}, kBlue{0, 0, 1, 0};

// GoogleTest builds a new fixture object for each test, so probe counters and the map's prepared
// state do not carry over from one test to the next.
class CheckerMapTest : public StartedLibraryTest {
protected:
    void SetUp() override {
        map = makeMapByName(u"Morvek.CheckerMap");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can
        // dereference map without checking it.
        ASSERT_TRUE(map);
    }
    // Probes of distinct colours, monos and bumps as the two inputs.
    void useProbes() {
        // Looping over addresses lets the assignment reach the fixture's members; a list of the
        // holders themselves would hold copies.
        for (auto* probe : {&first, &second}) *probe = ProbeMap::make();
        // The alphas differ too, so an even mix shows as (0.5 + 1) / 2 = 0.75 and cannot pass for
        // either input's own alpha.
        first->color = RgbAlpha{1, 0, 0, 0.5f};
        first->mono = MonoAlpha{0.2f, 0.5f};
        first->bump = Dir{1, 0, 0, 0};
        second->color = RgbAlpha{0, 0, 1, 1};
        second->mono = MonoAlpha{0.8f, 1};
        second->bump = Dir{0, 1, 0, 0};
        setParameter(*map, u"color1", ColorOrMap{Rgb{}, first, true});
        setParameter(*map, u"color2", ColorOrMap{Rgb{}, second, true});
    }
    // Fills channel 0, the one a new map's mapper reads.
    static TestShadeContext at(float u, float v) {
        TestShadeContext c;
        c.uvws[0] = Pos{u, v, 0, 0};
        return c;
    }
    // Sums the three kinds, so one colour, one mono and one bump evaluation together raise it by
    // 3.
    int evaluations(const EntityHolder<ProbeMap>& p) const {
        return p->colorCount + p->monoCount + p->bumpCount;
    }

    EntityHolder<IMap> map;
    EntityHolder<ProbeMap> first, second;
};

TEST_F(CheckerMapTest, ANewMapHoldsItsOwnDefaultMapperAndABlackAndWhiteHardBoard) {
    const auto mapper = getParameter<EntityHolder<UvMapper>>(*map, u"uvMapper");
    ASSERT_TRUE(mapper);
    EXPECT_EQ(readProperty<UvMapper::Mode>(*mapper->getData(), u"mode"), UvMapper::Mode::Uvw);
    EXPECT_EQ(readProperty<int32_t>(*mapper->getData(), u"mapping.uvwMapChannel"), 0);
    // Each map its own mapper.
    EXPECT_NE(getParameter<EntityHolder<UvMapper>>(*makeMapByName(u"Morvek.CheckerMap"), u"uvMapper").get(),
              mapper.get());
    EXPECT_EQ(getParameter<float>(*map, u"softenFactor"), 0.0f);
    const ColorOrMap c1 = getParameter<ColorOrMap>(*map, u"color1"),
                     c2 = getParameter<ColorOrMap>(*map, u"color2");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_TRUE(c1 == (ColorOrMap{Rgb{0, 0, 0, 0}, {}, true}));
    EXPECT_TRUE(c2 == (ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}));
    // The square at [0, 0.5) x [0, 0.5) is white.
    const RgbAlpha white = map->evalColor(at(0.1f, 0.2f), nullptr);
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.w, 1.0f);
    // floor(1.2) + floor(0.4) = 1 is odd, which selects color1, black.
    EXPECT_EQ(map->evalColor(at(0.6f, 0.2f), nullptr).x, 0.0f);
}

TEST_F(CheckerMapTest, TheSoftenFactorIsClampedToTheUnitRange) {
    for (const auto& [in, out] : {std::pair{2.0f, 1.0f}, {-0.5f, 0.0f}, {0.3f, 0.3f}}) {
        setParameter(*map, u"softenFactor", in);
        EXPECT_EQ(getParameter<float>(*map, u"softenFactor"), out) << in;
    }
}

TEST_F(CheckerMapTest, TheHardBoardAlternatesHalfUnitSquaresAndEvaluatesOnlyTheChosenInput) {
    useProbes();
    // Negative rows tell floor from truncation: at (-0.25, 0.25) floor(-0.5) + floor(0.5) = -1 is
    // odd and picks color1, where truncation would give 0 and color2. At (1, 0.5) the sum is 2 + 1
    // = 3, so color1 again.
    const struct {
        float u, v;
        bool secondColour;
    } rows[] = {
        {0.25f, 0.25f, true},
        {0.75f, 0.25f, false},
        {0.75f, 0.75f, true},
        {1.25f, 0.25f, true},
        // Negative coordinates continue the board without a doubled row at 0.
        {-0.25f, 0.25f, false},
        {-0.25f, -0.25f, true},
        {0.25f, -0.75f, true},
        {-1.75f, 3.25f, true},
        // An edge belongs to the square on its positive side.
        {0.5f, 0.25f, false},
        {0.0f, 0.0f, true},
        {1.0f, 0.5f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "at (" << row.u << ", " << row.v << ")");
        const auto& chosen = row.secondColour ? second : first;
        const auto& other = row.secondColour ? first : second;
        // The counters keep growing from row to row, so each row compares against its own starting
        // values.
        const int before = evaluations(chosen), otherBefore = evaluations(other);
        const TestShadeContext c = at(row.u, row.v);
        const RgbAlpha colour = map->evalColor(c, nullptr);
        EXPECT_EQ(colour.x, chosen->color.x);
        EXPECT_EQ(colour.w, chosen->color.w);
        EXPECT_EQ(map->evalMono(c, nullptr).mono, chosen->mono.mono);
        EXPECT_EQ(map->evalBump(c, nullptr).y, chosen->bump.y);
        EXPECT_EQ(evaluations(chosen), before + 3);
        // The input not chosen must not run at all; blending it in with weight 0 would give the
        // same colour but fail here.
        EXPECT_EQ(evaluations(other), otherBefore);
    }
}

// Worked for (0.48, 0.25) with soften 0.1: the u window [0.43, 0.53] has 0.07 of its width before
// the edge at 0.5 and 0.03 after it, so fu = (0.07 - 0.03) / 0.1 = 0.4. The v window stays inside
// one square, so fv = 1 and w = 0.5 * 0.4 + 0.5 = 0.7.
TEST_F(CheckerMapTest, TheSoftenedBoardIsTheBoxFilteredHardBoard) {
    // w, the share of color2: 0.5 * fu * fv + 0.5, with fu the mean of the square wave over the
    // window; testdata/checker_gradient_values.py works the table out by integrating the board.
    const struct {
        float u, v, soften, w;
    } rows[] = {
        {0.25f, 0.25f, 0.1f, 1.0f},
        {0.75f, 0.25f, 0.1f, 0.0f},
        {0.5f, 0.25f, 0.1f, 0.5f},
        {0.48f, 0.25f, 0.1f, 0.7f},
        {0.52f, 0.25f, 0.1f, 0.3f},
        {0.48f, 0.52f, 0.1f, 0.42f},
        {1.02f, -0.98f, 0.1f, 0.58f},
        {0.25f, 0.25f, 0.6f, 0.5f + 0.5f * (2 / 3.0f) * (2 / 3.0f)},
        // A factor of 1 covers a whole period: the even mix everywhere.
        {0.25f, 0.25f, 1.0f, 0.5f},
        {0.9f, 0.3f, 1.0f, 0.5f},
        {-3.7f, 12.1f, 1.0f, 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "at (" << row.u << ", " << row.v << ") soften " << row.soften);
        // Decimals such as 0.48 have no exact float, and dividing by a small window magnifies the
        // rounding, hence a tolerance.
        EXPECT_NEAR(CheckerMap::color2Weight(row.u, row.v, row.soften), row.w, 2e-6f);
    }
    // Not a number counts as no softening.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CheckerMap::color2Weight(0.25f, 0.25f, nan), 1.0f);
    EXPECT_EQ(CheckerMap::color2Weight(0.75f, 0.25f, nan), 0.0f);
}

// A window too narrow for the coordinate's float steps lies inside one square: the mean there is
// that square's value, not the 0 that the difference of two equal waves would give.
TEST_F(CheckerMapTest, NarrowWindowsInsideASquareGiveItsValue) {
    // Near 1e6 neighbouring floats are 0.0625 apart, so adding or subtracting half of a 0.01
    // window rounds back to the same coordinate. Both window ends then coincide, yet the weight
    // must be exactly 0 or 1.
    const struct {
        float u, v, soften, w;
    } rows[] = {
        {0.25f, 0.25f, 1e-9f, 1},        {0.75f, 0.25f, 1e-9f, 0},        {0.25f, 0.75f, 1e-7f, 0},
        {0.3f, 0.2f, 1e-7f, 1},          {1000.3f, 0.2f, 1e-4f, 1},       {-1000.3f, 0.2f, 1e-4f, 0},
        {0.25f, 1e6f + 0.25f, 0.01f, 1}, {0.75f, 1e6f + 0.25f, 0.01f, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "at (" << row.u << ", " << row.v << ") soften " << row.soften);
        EXPECT_EQ(CheckerMap::color2Weight(row.u, row.v, row.soften), row.w);
    }
    // Through the map: the chosen input alone.
    useProbes();
    setParameter(*map, u"softenFactor", 1e-9f);
    // A weight of exactly 1 must also skip color1 when the soften factor is not zero.
    const int before = evaluations(first);
    EXPECT_EQ(map->evalColor(at(0.25f, 0.25f), nullptr).z, 1.0f);
    EXPECT_EQ(evaluations(first), before);
}

TEST_F(CheckerMapTest, InsideTheBlendBandBothInputsMixAndOutsideItOneIsEvaluated) {
    useProbes();
    setParameter(*map, u"softenFactor", 0.1f);
    // The centre of a square: color2 alone.
    const int firstBefore = evaluations(first);
    // The window [0.2, 0.3] touches no edge in either direction.
    EXPECT_EQ(map->evalColor(at(0.25f, 0.25f), nullptr).z, 1.0f);
    EXPECT_EQ(evaluations(first), firstBefore);
    // On the edge: the even mix of all four components, of mono and of bump.
    const TestShadeContext edge = at(0.5f, 0.25f);
    const RgbAlpha c = map->evalColor(edge, nullptr);
    EXPECT_NEAR(c.x, 0.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.5f, 1e-6f);
    // Alpha is mixed like the colour: (0.5 + 1) / 2.
    EXPECT_NEAR(c.w, 0.75f, 1e-6f);
    const MonoAlpha m = map->evalMono(edge, nullptr);
    EXPECT_NEAR(m.mono, 0.5f, 1e-6f);
    EXPECT_NEAR(m.alpha, 0.75f, 1e-6f);
    const Dir b = map->evalBump(edge, nullptr);
    EXPECT_NEAR(b.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.y, 0.5f, 1e-6f);
    // At w = 0.7 the weights follow.
    EXPECT_NEAR(map->evalColor(at(0.48f, 0.25f), nullptr).z, 0.7f, 2e-6f);
}

TEST_F(CheckerMapTest, InTheBandColor2IsEvaluatedFirst) {
    useProbes();
    setParameter(*map, u"softenFactor", 0.1f);
    std::vector<int> order;
    for (const auto& [probe, id] : {std::pair{first, 1}, std::pair{second, 2}}) {
        // The init-capture copies id because C++17 lambdas cannot capture a structured binding
        // directly. The vector is captured by reference, so the probes must not be evaluated once
        // this test body has ended.
        probe->colorFunction = [&order, id = id](const IShadeContext&) {
            order.push_back(id);
            return RgbAlpha{0, 0, 0, 1};
        };
        probe->monoFunction = [&order, id = id](const IShadeContext&) {
            order.push_back(id);
            return MonoAlpha{0, 1};
        };
    }
    // The point lies on an edge, where the weight is 0.5 and both inputs are needed; each call
    // appends 2 and then 1.
    map->evalColor(at(0.5f, 0.25f), nullptr);
    map->evalMono(at(0.5f, 0.25f), nullptr);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1}));
}

TEST_F(CheckerMapTest, ConstantInputsKeepAlphaOneInTheBandAndGiveNoBump) {
    setParameter(*map, u"color1", ColorOrMap{kRed, {}, true});
    setParameter(*map, u"color2", ColorOrMap{kBlue, {}, true});
    setParameter(*map, u"softenFactor", 1.0f);
    const TestShadeContext c = at(0.3f, 0.8f);
    const RgbAlpha colour = map->evalColor(c, nullptr);
    EXPECT_NEAR(colour.x, 0.5f, 1e-6f);
    EXPECT_NEAR(colour.z, 0.5f, 1e-6f);
    // Alpha is 1 although the fourth component of both constants is 0, so that component is not
    // what becomes alpha.
    EXPECT_EQ(colour.w, 1.0f);
    const MonoAlpha mono = map->evalMono(c, nullptr);
    // Red and blue each have a channel mean of 1/3, so their mix is 1/3 as well.
    EXPECT_NEAR(mono.mono, 1.0f / 3, 1e-6f);
    EXPECT_EQ(mono.alpha, 1.0f);
    const Dir bump = map->evalBump(c, nullptr);
    EXPECT_EQ(bump.x, 0.0f);
    EXPECT_EQ(bump.y, 0.0f);
    EXPECT_EQ(bump.z, 0.0f);
}

TEST_F(CheckerMapTest, TheBoardReadsItsMapperAndAnEmptyHolderMeansADefaultMapper) {
    const auto mapper = getParameter<EntityHolder<UvMapper>>(*map, u"uvMapper");
    // The holder refers to the mapper the map itself uses, so writing to its data redirects the
    // map. This has to happen before the first evaluation.
    writeProperty(*mapper->getData(), u"mapping.uvwMapChannel", int32_t{2});
    TestShadeContext c;
    c.uvws[0] = Pos{0.25f, 0.25f, 0, 0};
    c.uvws[2] = Pos{0.75f, 0.25f, 0, 0};
    // Channel 2 lies in a color1 square, black; reading channel 0 would give white.
    EXPECT_EQ(map->evalColor(c, nullptr).x, 0.0f);

    const EntityHolder<IMap> cleared = makeMapByName(u"Morvek.CheckerMap");
    setParameter(*cleared, u"uvMapper", EntityHolder<UvMapper>());
    EXPECT_EQ(cleared->evalColor(c, nullptr).x, 1.0f);
}

TEST_F(CheckerMapTest, ChangesTakeEffectAtTheNextPreparationOnly) {
    // This first evaluation prepares the map with a hard board, where the edge point belongs to
    // the black square at its right.
    EXPECT_EQ(map->evalColor(at(0.5f, 0.25f), nullptr).x, 0.0f);
    setParameter(*map, u"softenFactor", 1.0f);
    EXPECT_EQ(map->evalColor(at(0.5f, 0.25f), nullptr).x, 0.0f);
    // A map not yet evaluated picks up the same setting, which shows that the stale result above
    // comes from the earlier preparation.
    const EntityHolder<IMap> again = makeMapByName(u"Morvek.CheckerMap");
    setParameter(*again, u"softenFactor", 1.0f);
    EXPECT_NEAR(again->evalColor(at(0.5f, 0.25f), nullptr).x, 0.5f, 1e-6f);
}

}  // namespace checker_map_test
