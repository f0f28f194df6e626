/*
 * Checks the slot first as a plain value (defaults, validity, equality, order) and then through
 * the evaluator built from it. Evaluator tests hand a probe map to a slot, build the evaluator and
 * look at whether its map survived: an empty map means the answer was folded into the base
 * colours, a live one that it is sampled at each evaluation. Where both routes are possible they
 * must agree exactly. The probes count their evaluations, so a test can also show that a dropped
 * map was not evaluated.
 */
#include "sources/Tintwork/material_map_slot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "sources/Tintwork/SkyMap/color_space_transform.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"

namespace {

using namespace tintwork::testing;
using Mode = MaterialMapSlot::Interpolation;

// Builds a slot with the map switched on; a test that needs it off clears mapOn afterwards. The
// colour goes in as the Rgb alternative of the variant, so its three channels can differ.
MaterialMapSlot slotOf(Rgb color, EntityHolder<IMap> map, Rgb tint, float intensity, Mode mode, float alpha) {
    return MaterialMapSlot(Variant<Rgb, float>(color), std::move(map), true, tint, intensity, mode, alpha);
}

TEST(MaterialMapSlotValue, DefaultsConstructorComparisonAndValidity) {
    const MaterialMapSlot d;
    EXPECT_EQ(d.mapTint.x, 1.0f);
    EXPECT_EQ(d.color.x, 0.0f);
    EXPECT_TRUE(d.mapOn);
    EXPECT_EQ(d.intensityMultiplier, 1.0f);
    EXPECT_EQ(d.interpolationMode, Mode::AlphaBlend);
    EXPECT_EQ(d.alphaBlendMultiplier, 1.0f);

    const MaterialMapSlot grey(Variant<Rgb, float>(0.5f), nullptr, true, Rgb{1, 1, 1, 0}, 1, Mode::Add, 1);
    EXPECT_EQ(grey.color.x, 0.5f);
    EXPECT_EQ(grey.color.y, 0.5f);
    EXPECT_EQ(grey.color.z, 0.5f);
    EXPECT_EQ(grey.interpolationMode, Mode::Add);

    // An alpha blend of 1.5 is refused in AlphaBlend, where 1 - d could fall below zero, yet
    // accepted in Add; exactly 1 is still valid. A negative or infinite multiplier fails in the
    // modes tried, even in Replace, whose formula has no alpha blend. The last row shows that a
    // colour may be negative and that its fourth float is not examined.
    const struct {
        Mode mode;
        float alpha;
        float intensity;
        Rgb color;
        bool valid;
    } cases[] = {
        {Mode::AlphaBlend, 1.5f, 1, Rgb{}, false},
        {Mode::Add, 1.5f, 1, Rgb{}, true},
        {Mode::AlphaBlend, 1.0f, 1, Rgb{}, true},
        {Mode::Replace, -0.1f, 1, Rgb{}, false},
        {Mode::Add, INFINITY, 1, Rgb{}, false},
        {Mode::Add, 1, NAN, Rgb{}, false},
        {Mode::Add, 1, -1, Rgb{}, false},
        {Mode::Add, 1, 1, Rgb{0, INFINITY, 0, 0}, false},
        {Mode::Add, 1, 1, Rgb{0, 0, NAN, 0}, false},
        {Mode::Add, 1, 1, Rgb{-5, 0, 0, NAN}, true},
    };
    for (const auto& c : cases) {
        // A fresh slot for each row, so the tint and the other fields keep their valid defaults
        // and only the row's values decide.
        MaterialMapSlot s;
        s.interpolationMode = c.mode;
        s.alphaBlendMultiplier = c.alpha;
        s.intensityMultiplier = c.intensity;
        s.color = c.color;
        EXPECT_EQ(isValid(s), c.valid) << static_cast<int>(c.mode) << " " << c.alpha << " " << c.intensity;
    }
    MaterialMapSlot badTint;
    badTint.mapTint.y = NAN;
    EXPECT_FALSE(isValid(badTint));

    // Equality ignores the fourth lanes; ordering is lexicographic in the stated order.
    MaterialMapSlot a, b;
    b.color.w = 3;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);
    // The colour, map, switch, tint, intensity and mode still tie here, so the last key decides:
    // 0.5 against 1 puts b first.
    b.alphaBlendMultiplier = 0.5f;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b < a);
    b.mapOn = false;  // mapOn before the multipliers: false first
    EXPECT_TRUE(b < a);
    // b still has the smaller switch and alpha blend, so a can come first only if -1 against 0 in
    // the colour is looked at before them.
    a.color.x = -1;  // color first
    EXPECT_TRUE(a < b);
}

TEST(MaterialMapSlotValue, EqualityNeedsEqualComponentsSoANaNIsEqualToNothing) {
    const struct {
        bool tint;  // the NaN in mapTint, else in color
        int lane;
    } cases[] = {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 2}};
    for (const auto& c : cases) {
        MaterialMapSlot withNaN, plain;
        // The same lane choice serves both fields, so one loop plants the NaN in either the tint
        // or the colour.
        Rgb& target = c.tint ? withNaN.mapTint : withNaN.color;
        (c.lane == 0 ? target.x : c.lane == 1 ? target.y : target.z) = NAN;
        EXPECT_FALSE(withNaN == plain) << c.tint << " " << c.lane;
        EXPECT_FALSE(plain == withNaN) << c.tint << " " << c.lane;
        // Comparing the object with itself rules out a shortcut by address or by raw bytes, either
        // of which would call it equal.
        EXPECT_FALSE(withNaN == withNaN) << c.tint << " " << c.lane;
    }
    // Signed zeros are equal components.
    MaterialMapSlot negativeZero, zero;
    // The two zeros differ in their sign bit, so a bytewise comparison would fail here while a
    // float comparison passes.
    negativeZero.color.y = -0.0f;
    EXPECT_TRUE(negativeZero == zero);
}

TEST(MaterialMapSlotEvaluatorTest, DefaultHoldsNaNBitPatterns) {
    const MaterialMapSlot::Evaluator e;
    EXPECT_FALSE(e.map);
    // Compared as bits because a NaN is unequal to itself, so a float comparison would fail even
    // on the right value. The blend and the colours carry different NaN patterns.
    EXPECT_EQ(std::bit_cast<uint32_t>(e.alphaBlend), 0x7fc00001u);
    EXPECT_EQ(std::bit_cast<uint32_t>(e.tint.x), 0xffffffffu);
    EXPECT_EQ(std::bit_cast<uint32_t>(e.tint.w), 0xffffffffu);
    EXPECT_EQ(std::bit_cast<uint32_t>(e.base.z), 0xffffffffu);
}

TEST(MaterialMapSlotEvaluatorTest, FoldingTable) {
    TestShadeContext context;
    const Rgb base{0.2f, 0.4f, 0.6f, 0};
    // Comes to about 0.4. It is written out as a weighted sum because the checks below compare
    // exactly, and another order of operations could round differently.
    const float baseMono = 0.2f * 0.33333334f + 0.4f * 0.33333334f + 0.6f * 0.33333334f;
    const ColorSpaceTransform& space = ColorSpaceTransform::COLOR_SPACES[2];

    {  // Zero tint in AlphaBlend: the map is dropped, base answers.
        EntityHolder<ProbeMap> map = ProbeMap::make();
        const MaterialMapSlot::Evaluator e(slotOf(base, map, Rgb{}, 1, Mode::AlphaBlend, 1));
        EXPECT_FALSE(e.map);
        const Rgb c = e.evalColor(context, nullptr);
        EXPECT_EQ(c.x, 0.2f);
        EXPECT_EQ(c.z, 0.6f);
        EXPECT_EQ(e.evalMono(context, nullptr), baseMono);
        // The test keeps its own holder of the map, so the counts can still be read after the
        // evaluator has let the map go.
        EXPECT_EQ(map->colorCount.load() + map->monoCount.load(), 0);
    }
    {  // Subtract with zero tint: -base, and nothing below 0 in the converted form.
        const MaterialMapSlot::Evaluator e(slotOf(base, ProbeMap::make(), Rgb{}, 1, Mode::Subtract, 1));
        EXPECT_FALSE(e.map);
        EXPECT_EQ(e.base.x, -0.2f);
        EXPECT_EQ(e.base.y, -0.4f);
        EXPECT_EQ(e.baseConverted.x, 0.0f);
        EXPECT_EQ(e.baseConverted.y, 0.0f);
        EXPECT_EQ(e.baseConverted.z, 0.0f);
        // The mono value keeps its sign although the three converted channels beside it stop at 0,
        // so a reader must not expect the fourth float to share their clamp.
        EXPECT_EQ(e.baseMono(), -baseMono);
        EXPECT_EQ(e.evalColor(context, nullptr).y, -0.4f);
    }
    {  // A tiny alpha blend drops the map outside Replace, but not in Replace.
        EXPECT_FALSE(
            MaterialMapSlot::Evaluator(slotOf(base, ProbeMap::make(), Rgb{1, 1, 1, 0}, 1, Mode::Add, 1e-7f))
                .map);
        // Replace returns the map value without using the alpha blend, so a tiny blend takes
        // nothing away from the map and it has to stay.
        EXPECT_TRUE(MaterialMapSlot::Evaluator(
                        slotOf(base, ProbeMap::make(), Rgb{1, 1, 1, 0}, 1, Mode::Replace, 1e-7f))
                        .map);
    }
    {  // mapOn false: no map.
        MaterialMapSlot s = slotOf(base, ProbeMap::make(), Rgb{1, 1, 1, 0}, 1, Mode::Add, 1);
        s.mapOn = false;
        EXPECT_FALSE(MaterialMapSlot::Evaluator(s).map);
    }
    // White at intensity 1: the working space's white, and white on display.
    {
        const MaterialMapSlot::Evaluator e(
            slotOf(Rgb{1, 1, 1, 0}, nullptr, Rgb{1, 1, 1, 0}, 1, Mode::AlphaBlend, 1));
        EXPECT_EQ(e.baseConverted.x, space.white.x);
        EXPECT_EQ(e.baseConverted.y, space.white.y);
        EXPECT_EQ(e.baseConverted.z, space.white.z);
        EXPECT_NEAR(e.baseDisplay.x, 1.0f, 1e-6f);
        EXPECT_NEAR(e.baseDisplay.y, 1.0f, 1e-6f);
        EXPECT_NEAR(e.baseDisplay.z, 1.0f, 1e-6f);
        EXPECT_EQ(e.baseMonoClamped(), 1.0f);
        EXPECT_EQ(e.tintMono(), 1.0f);
    }
    // Each mode, evaluated with a live map and folded from the same map as a constant, agree.
    for (Mode mode : {Mode::Replace, Mode::AlphaBlend, Mode::Add, Mode::Subtract}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EntityHolder<ProbeMap> live = ProbeMap::make();
        live->color = RgbAlpha{0.5f, 0.25f, 1.0f, 0.5f};
        live->mono = MonoAlpha{0.5f, 0.5f};
        EntityHolder<ProbeMap> constant = ProbeMap::make();
        // The probe offers its own colour and mono values as the optimised result, with no map in
        // the last place, which lets the evaluator fold it.
        constant->optimized = IMap::OptimizedResult{live->color, live->mono, nullptr};
        // With intensity 2 the tint becomes 1, 2, 4 and the red base 0.4. In red the map gives 0.5
        // with alpha 0.5, so d is 0.5 x 0.8 = 0.4 and AlphaBlend yields 0.6 x 0.4 + 0.4 x 0.5 =
        // 0.44. Add yields 0.2 + 0.4 = 0.6, Subtract 0.2 - 0.4 = -0.2 and Replace 0.5.
        const Rgb tint{0.5f, 1.0f, 2.0f, 0};
        const MaterialMapSlot::Evaluator withMap(slotOf(base, live, tint, 2, mode, 0.8f));
        const MaterialMapSlot::Evaluator folded(slotOf(base, constant, tint, 2, mode, 0.8f));
        // Asserted before the comparison, since two evaluators on the same route would agree
        // without proving anything.
        ASSERT_TRUE(withMap.map);
        ASSERT_FALSE(folded.map);
        const Rgb a = withMap.evalColor(context, nullptr), b = folded.evalColor(context, nullptr);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(withMap.evalMono(context, nullptr), folded.evalMono(context, nullptr));
        // The tint and base carry the intensity.
        EXPECT_EQ(withMap.tint.z, 4.0f);
        EXPECT_EQ(withMap.base.x, 0.4f);
    }
    // AlphaBlend by hand: (1 - d) B + d m t with d = a alphaBlend.
    {
        EntityHolder<ProbeMap> live = ProbeMap::make();
        live->color = RgbAlpha{1, 1, 1, 0.5f};
        const MaterialMapSlot::Evaluator e(
            slotOf(Rgb{0, 0, 0, 0}, live, Rgb{1, 1, 1, 0}, 1, Mode::AlphaBlend, 0.5f));
        // d is 0.5 x 0.5 = 0.25; over a black base only d times the white map remains, which is
        // 0.25.
        EXPECT_EQ(e.evalColor(context, nullptr).x, 0.25f);
    }
}

TEST(MaterialMapSlotEvaluatorTest, AnInterpolationOutsideTheTableStops) {
    TestShadeContext context;
    // Subtract is 3, so 4 is the first value without a rule. Building with a live map does not
    // combine anything yet and therefore succeeds.
    MaterialMapSlot s = slotOf(Rgb{}, ProbeMap::make(), Rgb{1, 1, 1, 0}, 1, static_cast<Mode>(4), 1);
    const MaterialMapSlot::Evaluator live(s);
    ASSERT_TRUE(live.map);
    for (int kind = 0; kind < 3; ++kind) {
        try {
            if (kind == 0) live.evalColor(context, nullptr);
            if (kind == 1) live.evalMono(context, nullptr);
            if (kind == 2) {
                // This step must stay in the last round, because it changes the slot. The zero
                // tint makes the constructor fold, so the stop comes from building the evaluator
                // and not from evaluating it.
                s.mapTint = Rgb{};  // folding a zero constant combines too
                MaterialMapSlot::Evaluator folded(s);
            }
            // Reached only when nothing was thrown; it ends the whole test, so later rounds do not
            // run.
            FAIL() << "no stop exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "VERRIN_STOP @ sources/Tintwork/MaterialMapSlot(215)");
        }
    }
}

}  // namespace
