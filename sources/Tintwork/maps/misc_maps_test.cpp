/*
 * Checks the maps by making each one by its class name, writing its properties, evaluating it on a
 * hand-built shading context and comparing colour, mono and bump with values worked out by hand.
 * Properties go in through set and setList, while hitWith and previewAt build the two usual
 * contexts. Writes must come before the first evaluation, because a map works from a record made
 * at preparation; one of the last tests checks this class by class. Probe maps count their
 * evaluations, which shows not only what a map answers but which inputs it touched.
 */
#include "sources/Tintwork/maps/misc_maps.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/internal/slot_multiply_map.h"
#include "sources/Tintwork/maps/internal/top_bottom_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/verrin_test.h"

namespace misc_maps_testing {

using namespace Verrin;
using namespace tintwork::testing;
using kestrix::testing::units;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every test runs with the library started: the maps' data groups exist only then.
using MapsTest = LibraryTest;

// Through the validators; the vector records, which have no equality and no validators, are
// stored as they are and their observers told.
template <class T>
void set(const EntityHolder<IMap>& map, const char16_t* name, const T& value) {
    // The choice is made at compile time, so the branch not taken is not instantiated for a type
    // it could not handle. It also decides whether limits apply: a float such as alpha is clamped
    // on the way in, an Rgb or a slot is not.
    if constexpr (std::equality_comparable<T>) {
        writeProperty(*map->getData(), name, value);
    } else {
        storeParameter(*map, name, value);
    }
}
template <class T>
T get(const EntityHolder<IMap>& map, const char16_t* name) {
    return readProperty<T>(*map->getData(), name);
}

// The items replace the list's, through its observers.
void setList(const EntityHolder<IMap>& map, const char16_t* name, const std::vector<ColorOrMap>& items) {
    map->getData()->mutateProperty(String(name), [&](GenericProperty& p) {
        // The old storage has to be taken before the list is touched, because the observers are
        // told about the change with the previous value in hand.
        const DataObjects::ValueStorage previous = p.getStorage();
        auto& list = *static_cast<DataObjects::ListValue*>(p.getMutableValue());
        list.resize(0, nullptr);
        for (const ColorOrMap& item : items) list.insertItem(list.getSize(), &item);
        // One notification follows after all items are in, so observers do not see the list empty
        // or half filled through this call.
        p.notifyChanged(previous);
    });
}

// The bits of a colour, compared exactly.
std::array<uint32_t, 4> bitsOf(const RgbAlpha& c) { return std::bit_cast<std::array<uint32_t, 4>>(c); }

void expectDir(const Dir& d, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(d.x, x, tolerance);
    EXPECT_NEAR(d.y, y, tolerance);
    EXPECT_NEAR(d.z, z, tolerance);
}

// A hit on a mesh with the shading normal n seen along the ray direction d.
TestShadeContext hitWith(Dir n, Dir d) {
    TestShadeContext context;
    // Index 1 is the shading normal that the maps read. The ray direction d runs towards the
    // surface, so a head-on view of the normal (0, 0, 1) is d = (0, 0, -1), and their dot product
    // is negative on the front side.
    context.normals[1] = n;
    context.ray = Ray{PrecisePos{}, d};
    return context;
}
TestShadeContext previewAt(float u) {
    TestShadeContext context;
    context.materialPreview = true;
    // Only u matters to the maps that split a preview; v is set to the middle.
    context.uvws[0] = Pos{u, 0.5f, 0, 0};
    return context;
}

// ---- ConstantColorMap

using ConstantColorMapTest = MapsTest;

TEST_F(ConstantColorMapTest, AnswersItsColourAlphaAndMonoEverywhereAndBeforePreparation) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.ConstantColorMap");
    set(map, u"color", Rgb{0.2f, 0.4f, 0.6f, 0});
    set(map, u"alpha", 0.5f);
    // The order matters here: the optimised answer is asked for before any evaluation, and the
    // next check shows that asking did not prepare the map.
    const Optional<IMap::OptimizedResult> before = map->tryToOptimize();
    ASSERT_TRUE(before);
    EXPECT_FALSE(map->isPrepared());
    expectColor(before->color, 0.2f, 0.4f, 0.6f, 0.5f);
    // Mono is the mean of the channels, (0.2 + 0.4 + 0.6) / 3 = 0.4.
    EXPECT_FLOAT_EQ(before->mono.mono, 0.4f);
    EXPECT_EQ(before->mono.alpha, 0.5f);
    EXPECT_FALSE(before->map);
    const TestShadeContext context;
    expectColor(map->evalColor(context, nullptr), 0.2f, 0.4f, 0.6f, 0.5f);
    EXPECT_FLOAT_EQ(map->evalMono(context, nullptr).mono, 0.4f);
    EXPECT_EQ(map->evalMono(context, nullptr).alpha, 0.5f);
    expectDir(map->evalBump(context, nullptr), 0, 0, 0);
    EXPECT_TRUE(context.log.empty());  // the context is never read
    const Optional<IMap::OptimizedResult> after = map->tryToOptimize();
    ASSERT_TRUE(after);
    expectColor(after->color, 0.2f, 0.4f, 0.6f, 0.5f);
    // Every evaluator over it is a plain constant.
    EXPECT_FALSE(ColorOrMap::Evaluator(holding(map)).map);
}

TEST_F(ConstantColorMapTest, AlphaIsClampedToTheUnitRange) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.ConstantColorMap");
    // One value above the range, one below and one inside: 1.5 is stored as 1, -0.5 as 0 and 0.25
    // as it is. The clamp acts when the property is written, so reading it back shows the result
    // without an evaluation.
    for (const auto& [written, stored] : {std::pair{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}}) {
        set(map, u"alpha", written);
        EXPECT_EQ(get<float>(map, u"alpha"), stored) << written;
    }
}

// ---- SelectMap

using SelectMapTest = MapsTest;

// An index past the end takes the last input: with three inputs, index 7 gives the third, 0.3.
// With no inputs there is no last one to fall back on, and the answer is red whatever the index
// is.
TEST_F(SelectMapTest, PassesTheIndexedInputTheLastPastTheEndAndRedForAnEmptyList) {
    struct Row {
        int count, index;
        RgbAlpha expected;
    } rows[] = {
        {3, 7, {0.3f, 0.3f, 0.3f, 1}}, {3, 1, {0.2f, 0.2f, 0.2f, 1}}, {3, 0, {0.1f, 0.1f, 0.1f, 1}},
        {1, 4, {0.1f, 0.1f, 0.1f, 1}}, {0, 0, {1, 0, 0, 1}},          {0, 5, {1, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " inputs, index " << row.index);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.SelectMap");
        std::vector<ColorOrMap> inputs;
        // Input i is the grey 0.1 * (i + 1), so the result tells by its value which input was
        // passed on.
        for (int i = 0; i < row.count; ++i) inputs.push_back(grey(0.1f * (i + 1)));
        setList(map, u"inputMaps", inputs);
        set(map, u"index", int32_t{row.index});
        const TestShadeContext context;
        const RgbAlpha c = map->evalColor(context, nullptr);
        expectColor(c, row.expected.x, row.expected.y, row.expected.z, row.expected.w);
        EXPECT_FLOAT_EQ(map->evalMono(context, nullptr).mono, monoOf(Rgb{c.x, c.y, c.z, 0}));
        expectDir(map->evalBump(context, nullptr), 0, 0, 0);
    }
}

TEST_F(SelectMapTest, ANegativeIndexIsStoredAsZero) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.SelectMap");
    set(map, u"index", int32_t{-1});
    // The lower limit is applied on writing, so evaluation has to deal with an index that is too
    // large but not with a negative one written this way.
    EXPECT_EQ(get<int32_t>(map, u"index"), 0);
}

TEST_F(SelectMapTest, OnlyTheSelectedInputIsEvaluated) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.SelectMap");
    const EntityHolder<ProbeMap> probes[3] = {ProbeMap::make(), ProbeMap::make(), ProbeMap::make()};
    setList(map, u"inputMaps", {holding(probes[0]), holding(probes[1]), holding(probes[2])});
    set(map, u"index", int32_t{1});
    const TestShadeContext context;
    map->evalColor(context, nullptr);
    map->evalMono(context, nullptr);
    map->evalBump(context, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Three evaluations were made, one of each kind, and all three must land on the selected
        // probe. The unselected inputs cost nothing, which matters when they are whole map trees.
        EXPECT_EQ(probes[i]->colorCount + probes[i]->monoCount + probes[i]->bumpCount, i == 1 ? 3 : 0) << i;
    }
}

// ---- ColorMathMap

using ColorMathMapTest = MapsTest;

// The input is the grey 0.5. Doubled it is 1, and inverting gives 1 - 1 = 0. Adding 1 to red gives
// (2, 1, 1) with the mean 4/3, which clamping brings back to 1. Alpha has a rule of its own:
// tripled it is held at 1 even with clamp off, but taken from the colour it is the plain mean 4/3
// and may exceed 1.
TEST_F(ColorMathMapTest, MultipliesAddsInvertsClampsAndDerivesAlpha) {
    struct Row {
        const char* name;
        float multiplier, alphaMultiplier;
        Rgb addend;
        bool invert, clamp, alphaFromRgb;
        RgbAlpha color;
        MonoAlpha mono;
    } rows[] = {
        {"doubled", 2, 1, {}, false, false, false, {1, 1, 1, 1}, {1, 1}},
        {"inverted", 2, 1, {}, true, false, false, {0, 0, 0, 1}, {0, 1}},
        {"added, unclamped", 2, 1, {1, 0, 0, 0}, false, false, false, {2, 1, 1, 1}, {1.3333334f, 1}},
        {"added, clamped", 2, 1, {1, 0, 0, 0}, false, true, false, {1, 1, 1, 1}, {1, 1}},
        {"alpha tripled", 1, 3, {}, false, false, false, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 1}},
        {"alpha from rgb",
         2,
         1,
         {1, 0, 0, 0},
         false,
         false,
         true,
         {2, 1, 1, 1.3333334f},
         {1.3333334f, 1.3333334f}},
        {"alpha quartered", 1, 0.25f, {}, false, false, false, {0.5f, 0.5f, 0.5f, 0.25f}, {0.5f, 0.25f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.ColorMathMap");
        set(map, u"input", grey(0.5f));
        set(map, u"multiplier_rgb", Rgb{row.multiplier, row.multiplier, row.multiplier, 0});
        set(map, u"multiplier_alpha", row.alphaMultiplier);
        set(map, u"additiveConstant", row.addend);
        set(map, u"invert", row.invert);
        set(map, u"clamp", row.clamp);
        set(map, u"alphaFromRgb", row.alphaFromRgb);
        const TestShadeContext context;
        const RgbAlpha c = map->evalColor(context, nullptr);
        expectColor(c, row.color.x, row.color.y, row.color.z, row.color.w);
        const MonoAlpha m = map->evalMono(context, nullptr);
        EXPECT_NEAR(m.mono, row.mono.mono, 1e-6f);
        EXPECT_NEAR(m.alpha, row.mono.alpha, 1e-6f);
        // Over a constant, the optimised answer is what evaluation gives.
        const Optional<IMap::OptimizedResult> optimized = map->tryToOptimize();
        ASSERT_TRUE(optimized);
        // The colour is compared bit for bit, so the shortcut must go through the same arithmetic
        // as evaluation. Mono gets a small tolerance because it is recomputed here from the
        // colour.
        EXPECT_EQ(bitsOf(optimized->color), bitsOf(c));
        EXPECT_FLOAT_EQ(optimized->mono.mono, monoOf(Rgb{c.x, c.y, c.z, 0}));
    }
}

// Each component has its own factor: 0.1 * 2 = 0.2, 0.2 * 3 = 0.6 and 0.3 * 4 = 1.2. The large
// additive constant and the clamp are set on purpose, to show that neither reaches the bump;
// inversion does, as a change of sign.
TEST_F(ColorMathMapTest, BumpIsTheInputsScaledAndNegatedWhenInverted) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->bump = Dir{0.1f, 0.2f, 0.3f, 0};
    for (const bool invert : {false, true}) {
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.ColorMathMap");
        set(map, u"input", holding(probe));
        set(map, u"multiplier_bump", Dir{2, 3, 4, 0});
        set(map, u"additiveConstant", Rgb{5, 5, 5, 0});
        set(map, u"clamp", true);
        set(map, u"invert", invert);
        const float s = invert ? -1.0f : 1.0f;
        expectDir(map->evalBump(TestShadeContext(), nullptr), s * 0.2f, s * 0.6f, s * 1.2f, 1e-6f);
        // An input that holds a map gives no constant.
        EXPECT_FALSE(map->tryToOptimize());
    }
}

// ---- SlotMultiplyMap

using SlotMultiplyMapTest = MapsTest;

TEST_F(SlotMultiplyMapTest, MultipliesItsSlotsWithAlphaOne) {
    struct Row {
        Rgb first, second;
        RgbAlpha expected;
    } rows[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0.5f, 1, 2, 0}, {0.4f, 0.5f, 0.25f, 0}, {0.2f, 0.5f, 0.5f, 1}},
    };
    for (const Row& row : rows) {
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.SlotMultiplyMap");
        // The first row writes nothing and so tests the slots as they are by default, which
        // multiply to black.
        if (row.first.x != 0) {
            MaterialMapSlot a, b;
            a.color = row.first;
            b.color = row.second;
            set(map, u"first", a);
            set(map, u"second", b);
        }
        const TestShadeContext context;
        expectColor(map->evalColor(context, nullptr), row.expected.x, row.expected.y, row.expected.z, 1);
        const MonoAlpha mono = map->evalMono(context, nullptr);
        // Mono is the product of the two means, not the mean of the product. For the second row
        // that is 3.5/3 * 1.15/3, about 0.447, while the mean of the colour result (0.2, 0.5, 0.5)
        // is 0.4.
        EXPECT_NEAR(mono.mono, monoOf(row.first) * monoOf(row.second), 1e-6f);
        EXPECT_EQ(mono.alpha, 1.0f);
    }
}

TEST_F(SlotMultiplyMapTest, BumpAndAnUnknownSlotModeStop) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.SlotMultiplyMap");
    // The whole stop text is compared, including the number in parentheses, so a change to either
    // needs the same change here.
    EXPECT_EQ(stopOf([&] { map->evalBump(TestShadeContext(), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/internal/SlotMultiplyMap(52)");
    const EntityHolder<IMap> odd = makeMapByName(u"Morvek.SlotMultiplyMap");
    MaterialMapSlot slot;
    slot.map = ProbeMap::make();
    // The cast makes a mode that has no enumerator. Evaluation must stop on it and not fall
    // through to some default sampling.
    slot.interpolationMode = static_cast<MaterialMapSlot::Interpolation>(7);
    set(odd, u"first", slot);
    EXPECT_EQ(stopOf([&] { odd->evalColor(TestShadeContext(), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/MaterialMapSlot(215)");
}

// ---- FresnelMap

using FresnelMapTest = MapsTest;

TEST_F(FresnelMapTest, WeighsByTheReflectanceOfTheDielectricWithAlphaOne) {
    // At normal incidence the reflectance is ((1 - n) / (1 + n)) squared, for 1.52 about 0.0426;
    // the last line of the test checks this number itself. At cosine 0 it rises to 1. With ior 0.5
    // and cosine 0.5 the squared sine of refraction would be 0.75 / 0.25 = 3, which is total
    // reflection and hence 1. An ior of 1 has no boundary and reflects nothing.
    const float normal = ((1 - 1.52f) / (1 + 1.52f)) * ((1 - 1.52f) / (1 + 1.52f));
    struct Row {
        float ior, cosine, expected;
    } rows[] = {
        {1.52f, 1, normal}, {1.52f, -1, normal}, {1.52f, 0, 1},
        {0.5f, 0.5f, 1},    {0.5f, 0, 1},        {1.0f, 0.6f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "ior " << row.ior << ", cosine " << row.cosine);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.FresnelMap");
        set(map, u"ior", row.ior);
        // The sine completes a unit direction, so the dot product with the normal (0, 0, 1) is
        // exactly minus the cosine. A negative cosine looks at the surface from behind and must
        // weigh the same.
        const float s = std::sqrt(1 - row.cosine * row.cosine);
        const TestShadeContext context = hitWith(Dir{0, 0, 1, 0}, Dir{s, 0, -row.cosine, 0});
        const RgbAlpha c = map->evalColor(context, nullptr);
        // With its default inputs, black and white, the map's colour is the weight itself.
        expectColor(c, row.expected, row.expected, row.expected, 1, 1e-5f);
        EXPECT_NEAR(map->evalMono(context, nullptr).mono, row.expected, 1e-5f);
        EXPECT_EQ(map->evalMono(context, nullptr).alpha, 1.0f);
    }
    EXPECT_NEAR(normal, 0.0426f, 1e-4f);
}

TEST_F(FresnelMapTest, BlendsMapInputsBumpsIncludedAndAlwaysGivesAlphaOne) {
    const EntityHolder<ProbeMap> parallel = ProbeMap::make(), perpendicular = ProbeMap::make();
    parallel->color = RgbAlpha{1, 0, 0, 0.25f};
    parallel->bump = Dir{1, 0, 0, 0};
    perpendicular->color = RgbAlpha{0, 0, 1, 0.5f};
    perpendicular->bump = Dir{0, 1, 0, 0};
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.FresnelMap");
    set(map, u"parallelMap", holding(parallel));
    set(map, u"perpendicularMap", holding(perpendicular));
    // The ray runs along the surface, so the weight is 1 and the perpendicular input is taken
    // whole.
    const TestShadeContext grazing = hitWith(Dir{0, 0, 1, 0}, Dir{1, 0, 0, 0});
    // The perpendicular input has alpha 0.5 but the answer is 1: input alphas are not blended.
    expectColor(map->evalColor(grazing, nullptr), 0, 0, 1, 1);
    expectDir(map->evalBump(grazing, nullptr), 0, 1, 0);
    // Both inputs are evaluated once although the parallel one has no weight here; the map does
    // not skip an input with zero weight.
    EXPECT_EQ(parallel->colorCount, 1);
    EXPECT_EQ(perpendicular->colorCount, 1);
}

// ---- FalloffMap

using FalloffMapTest = MapsTest;

TEST_F(FalloffMapTest, WeighsByTheCosineToTheViewOrAnAxis) {
    using Mode = FalloffMap::Mode;
    // With the defaults colorFacing is white and colorAway black: the grey is 1 - f.
    struct Row {
        const char* name;
        Mode mode;
        Dir axis;
        bool absValue;
        HitKind hit;
        Dir normal, ray;
        float grey;
    } rows[] = {
        {"view, head-on", Mode::View, {0, 0, 1, 0}, true, HitKind::Surface, {0, 0, 1, 0}, {0, 0, -1, 0}, 0},
        {"view, grazing", Mode::View, {0, 0, 1, 0}, true, HitKind::Surface, {0, 0, 1, 0}, {1, 0, 0, 0}, 1},
        {"view, 60 degrees",
         Mode::View,
         {0, 0, 1, 0},
         true,
         HitKind::Surface,
         {0, 0, 1, 0},
         {0.8660254f, 0, -0.5f, 0},
         0.5f},
        {"environment", Mode::View, {0, 0, 1, 0}, true, HitKind::Environment, {0, 0, 1, 0}, {0, 0, -1, 0}, 1},
        {"world, long axis, clamped",
         Mode::World,
         {0, 0, 2, 0},
         true,
         HitKind::Surface,
         {0, 0.8660254f, 0.5f, 0},
         {1, 0, 0, 0},
         0},
        {"world, long axis, below",
         Mode::World,
         {0, 0, 2, 0},
         true,
         HitKind::Surface,
         {0, 0.9682458f, 0.25f, 0},
         {1, 0, 0, 0},
         0.5f},
        {"world, no abs, extrapolates",
         Mode::World,
         {0, 0, 1, 0},
         false,
         HitKind::Surface,
         {0, 0, 1, 0},
         {1, 0, 0, 0},
         2},
        {"world, no abs, opposite",
         Mode::World,
         {0, 0, 1, 0},
         false,
         HitKind::Surface,
         {0, 0, -1, 0},
         {1, 0, 0, 0},
         0},
        {"local, normalised",
         Mode::Local,
         {0, 0, 3, 0},
         true,
         HitKind::Surface,
         {0, -1, 0, 0},
         {1, 0, 0, 0},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.FalloffMap");
        set(map, u"mode", row.mode);
        set(map, u"axis", row.axis);
        set(map, u"absValue", row.absValue);
        TestShadeContext context = hitWith(row.normal, row.ray);
        // An environment hit has no surface to face, and its row expects f = 0 although normal and
        // ray are the head-on pair that would give 1.
        context.hitKind = row.hit;
        // Object z is world -y: a quarter turn about x.
        context.objectToWorld.rows[1] = Float4{0, 0, -1, 0};
        context.objectToWorld.rows[2] = Float4{0, 1, 0, 0};
        expectColor(map->evalColor(context, nullptr), row.grey, row.grey, row.grey, 1, 1e-6f);
        EXPECT_NEAR(map->evalMono(context, nullptr).mono, row.grey, 1e-6f);
    }
}

TEST_F(FalloffMapTest, AModeOutsideTheTableStops) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.FalloffMap");
    set(map, u"mode", static_cast<FalloffMap::Mode>(3));
    // The odd mode is stored without complaint, which has to be certain first: otherwise the stop
    // below could not be put down to evaluation.
    ASSERT_EQ(static_cast<int32_t>(get<FalloffMap::Mode>(map, u"mode")), 3);
    EXPECT_EQ(stopOf([&] {
                  map->evalColor(hitWith(Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0}), nullptr);
              }),
              "VERRIN_STOP @ sources/Tintwork/maps/MiscMaps(99)");
}

// ---- NormalMap

using NormalMapTest = MapsTest;

// The normal is 2c - 1 of the adjusted colour, and the bump is its unit vector minus (0, 0, 1)
// with y negated. For "green flipped", 0.8 becomes 0.2, so y is -0.6; (0, -0.6, 1) normalised is
// (0, -0.514, 0.857), and the bump is (0, 0.514, -0.143). A colour of 0.5 throughout is a vector
// with no length and gives no bump.
TEST_F(NormalMapTest, ColourShowsTheAdjustedNormalColourAndBumpTheTilt) {
    struct Row {
        const char* name;
        Rgb color;
        float multiplier, gamma;
        bool flipR, flipG, swapRg;
        RgbAlpha expected;
        Dir bump;
    } rows[] = {
        {"defaults", {0.5f, 0.5f, 1, 0}, 1, 1, false, false, false, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}},
        {"doubled",
         {0.75f, 0.5f, 1, 0},
         2,
         1,
         false,
         false,
         false,
         {1, 0.5f, 1, 1},
         {0.8944272f, 0, -0.2111456f, 0}},
        {"flat at zero", {0.9f, 0.1f, 0.3f, 0}, 0, 1, false, false, false, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}},
        {"gamma",
         {0.5f, 0.5f, 1, 0},
         1,
         2.2f,
         false,
         false,
         false,
         {0.2176376f, 0.2176376f, 1, 1},
         {-0.4412683f, 0.4412683f, -0.2186136f, 0}},
        {"green flipped",
         {0.5f, 0.8f, 1, 0},
         1,
         1,
         false,
         true,
         false,
         {0.5f, 0.2f, 1, 1},
         {0, 0.5144958f, -0.1425126f, 0}},
        {"swapped",
         {0.8f, 0.5f, 1, 0},
         1,
         1,
         false,
         false,
         true,
         {0.5f, 0.8f, 1, 1},
         {0, -0.5144958f, -0.1425126f, 0}},
        {"zero vector",
         {0.5f, 0.5f, 0.5f, 0},
         1,
         1,
         false,
         false,
         false,
         {0.5f, 0.5f, 0.5f, 1},
         {0, 0, 0, 0}},
        {"tangent", {1, 0.5f, 0.5f, 0}, 1, 1, true, false, false, {0, 0.5f, 0.5f, 1}, {-1, 0, -1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.NormalMap");
        set(map, u"normalMap", ColorOrMap{row.color, {}, true});
        set(map, u"normalMultiplier", row.multiplier);
        set(map, u"gammaCorrection", row.gamma);
        set(map, u"flipR", row.flipR);
        set(map, u"flipG", row.flipG);
        set(map, u"swapRg", row.swapRg);
        const TestShadeContext context = hitWith(Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0});
        expectColor(map->evalColor(context, nullptr), row.expected.x, row.expected.y, row.expected.z, 1,
                    2e-3f);
        // The multiplier acts differently on the two results. For "doubled", the colour moves from
        // 0.5 to 0.75 and on to 1, whereas the bump doubles the finished tilt: (0.5, 0, 1)
        // normalised is (0.447, 0, 0.894), and twice its distance from (0, 0, 1) is (0.894, 0,
        // -0.211).
        expectDir(map->evalBump(context, nullptr), row.bump.x, row.bump.y, row.bump.z, 2e-3f);
        // Mono is the mean of the input colour as it came in, before gamma, flips, swap and
        // multiplier.
        EXPECT_FLOAT_EQ(map->evalMono(context, nullptr).mono, monoOf(row.color));
    }
}

TEST_F(NormalMapTest, TheAdditionalBumpIsAddedScaledAndNeverEvaluatedAtZero) {
    for (const float multiplier : {0.0f, 1.0f}) {
        SCOPED_TRACE(multiplier);
        const EntityHolder<ProbeMap> extra = ProbeMap::make();
        extra->bump = Dir{0.5f, 0, 0, 0};
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.NormalMap");
        set(map, u"additionalBumpMap", holding(extra));
        set(map, u"additionalBumpMultiplier", multiplier);
        set(map, u"finalMultiplier", 2.0f);
        const Dir b = map->evalBump(hitWith(Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0}), nullptr);
        // A zero multiplier must skip the extra input altogether, not evaluate it and scale the
        // result away.
        EXPECT_EQ(extra->bumpCount, multiplier == 0 ? 0 : 1);
        // normalise((0.5, 0, 1)) - (0, 0, 1), doubled.
        const float x = multiplier == 0 ? 0 : 2 * 0.4472136f, z = multiplier == 0 ? 0 : 2 * (0.8944272f - 1);
        expectDir(b, x, 0, z, 1e-5f);
    }
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.NormalMap");
    set(map, u"mapChannel", int32_t{-1});
    EXPECT_EQ(get<int32_t>(map, u"mapChannel"), 0);
    set(map, u"finalMultiplier", 1000.0f);
    // The upper limit of 100 is applied on writing, like the lower limit of the channel above.
    EXPECT_EQ(get<float>(map, u"finalMultiplier"), 100.0f);
}

// ---- FrontBackMap

using FrontBackMapTest = MapsTest;

// On a surface the back face flag decides. An environment hit takes the front map even with that
// flag set. In a preview only u counts: 0.49 is front and 0.5 already back. A u that is not a
// number fails every comparison, and the row fixes which side that means: back.
TEST_F(FrontBackMapTest, ChoosesBySideOrInAPreviewByU) {
    struct Row {
        const char* name;
        bool preview;
        float u;
        HitKind hit;
        bool backFace, back;
    } rows[] = {
        {"mesh front", false, 0, HitKind::Surface, false, false},
        {"mesh back", false, 0, HitKind::Surface, true, true},
        {"environment, back face", false, 0, HitKind::Environment, true, false},
        {"preview 0.49", true, 0.49f, HitKind::Surface, true, false},
        {"preview 0.5", true, 0.5f, HitKind::Surface, false, true},
        {"preview NaN", true, kNaN, HitKind::Surface, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<ProbeMap> front = ProbeMap::make(), back = ProbeMap::make();
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.FrontBackMap");
        set(map, u"frontMap", holding(front));
        set(map, u"backMap", holding(back));
        TestShadeContext context = row.preview ? previewAt(row.u) : TestShadeContext();
        context.hitKind = row.hit;
        // The flag is set in preview rows as well; "preview 0.49" has a back face and still
        // expects the front, so u overrides the flag.
        context.backFace = row.backFace;
        map->evalColor(context, nullptr);
        map->evalMono(context, nullptr);
        map->evalBump(context, nullptr);
        const ProbeMap& chosen = row.back ? *back : *front;
        const ProbeMap& other = row.back ? *front : *back;
        EXPECT_EQ(chosen.colorCount + chosen.monoCount + chosen.bumpCount, 3);
        EXPECT_EQ(other.colorCount + other.monoCount + other.bumpCount, 0);
    }
}

// ---- TopBottomMap

using TopBottomMapTest = MapsTest;

// The expected values follow a ramp from threshold - width to threshold + width, held between 0
// and 1. With 0.5 and 0.25 it runs from 0.25 to 0.75, so z = 0.625 gives (0.625 - 0.25) / 0.5 =
// 0.75. The z is used as it stands: the short normals in these rows are not brought to unit length
// first.
TEST_F(TopBottomMapTest, GradesByHowFarTheNormalPointsUp) {
    struct Row {
        float threshold, width;
        bool local;
        Dir normal;
        float expected;
    } rows[] = {
        {0, 1, false, {0, 0, 1, 0}, 1},
        {0, 1, false, {0, 0, -1, 0}, 0},
        {0, 1, false, {1, 0, 0, 0}, 0.5f},
        {0.5f, 0.25f, false, {0, 0, 0.5f, 0}, 0.5f},
        {0.5f, 0.25f, false, {0, 0, 0.75f, 0}, 1},
        {0.5f, 0.25f, false, {0, 0, 0.9f, 0}, 1},
        {0.5f, 0.25f, false, {0, 0, 0.25f, 0}, 0},
        {0.5f, 0.25f, false, {0, 0, 0.625f, 0}, 0.75f},
        {0, 1, true, {0, -1, 0, 0}, 1},
        {0, 1, true, {0, 0, 1, 0}, 0.5f},
        {0, 1, false, {0, -1, 0, 0}, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.threshold << " " << row.width << " " << row.local << " " << row.normal.z);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.TopBottomMap");
        set(map, u"threshold", row.threshold);
        set(map, u"width", row.width);
        set(map, u"useLocalCoords", row.local);
        TestShadeContext context;
        context.normals[1] = row.normal;
        // Rotated a quarter turn about x: object +z is world -y.
        context.objectToWorld.rows[1] = Float4{0, 0, -1, 0};
        context.objectToWorld.rows[2] = Float4{0, 1, 0, 0};
        // The inverse is taken after both rows are in place. It carries the world normal (0, -1,
        // 0) to object +z, so the same normal gives 1 in local coordinates and 0.5 in world ones.
        context.worldToObject = inverse(context.objectToWorld);
        const MonoAlpha mono = map->evalMono(context, nullptr);
        EXPECT_NEAR(mono.mono, row.expected, 1e-6f);
        EXPECT_EQ(mono.alpha, 1.0f);
    }
}

TEST_F(TopBottomMapTest, ColourAndBumpStopAndTheWidthStaysPositive) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.TopBottomMap");
    EXPECT_EQ(stopOf([&] { map->evalColor(TestShadeContext(), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/internal/TopBottomMap(45)");
    EXPECT_EQ(stopOf([&] { map->evalBump(TestShadeContext(), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/internal/TopBottomMap(52)");
    set(map, u"width", 0.0f);
    // Zero is raised to a tiny positive width when written. The ramp spans twice the width, so a
    // zero would leave nothing to divide by.
    EXPECT_EQ(get<float>(map, u"width"), 1e-6f);
}

// ---- RaySwitcherMap

using RaySwitcherMapTest = MapsTest;

// The bands are quarters of u, and the expected slots match cutting 4u to a whole number and
// taking its lowest two bits. 0.3 gives 1.2 and slot 1; 1 gives 4 and wraps to slot 0; -0.3 gives
// -1.2, cut to -1, which is slot 3. Values too large for an int and values that are no number go
// to slot 0.
TEST_F(RaySwitcherMapTest, ChoosesByRayTypeOrInAPreviewByBandsOfU) {
    EXPECT_EQ(RaySwitcherMap::SLOT_NAMES[0], u"base");
    EXPECT_EQ(RaySwitcherMap::SLOT_NAMES[1], u"reflect");
    EXPECT_EQ(RaySwitcherMap::SLOT_NAMES[2], u"refract");
    EXPECT_EQ(RaySwitcherMap::SLOT_NAMES[3], u"direct");
    struct Row {
        const char* name;
        bool preview;
        float u;
        RayType type;
        int slot;
    } rows[] = {
        {"base ray", false, 0, RayType::Base, 0},       {"reflect ray", false, 0, RayType::Reflect, 1},
        {"refract ray", false, 0, RayType::Refract, 2}, {"direct ray", false, 0, RayType::Direct, 3},
        {"u 0.3", true, 0.3f, RayType::Direct, 1},      {"u 0.8", true, 0.8f, RayType::Base, 3},
        {"u 0", true, 0, RayType::Direct, 0},           {"u 1", true, 1, RayType::Direct, 0},
        {"u NaN", true, kNaN, RayType::Direct, 0},      {"u -0.3", true, -0.3f, RayType::Direct, 3},
        {"u -0.6", true, -0.6f, RayType::Direct, 2},    {"u -1e30", true, -1e30f, RayType::Direct, 0},
        {"u 1e30", true, 1e30f, RayType::Direct, 0},    {"u inf", true, INFINITY, RayType::Direct, 0},
        {"u 3e38", true, 3e38f, RayType::Direct, 0},
    };
    // Huge and non-finite u are constant expressions too: no undefined conversion on the way.
    static_assert(RaySwitcherMap::previewSlot(3e38f) == 0 && RaySwitcherMap::previewSlot(-3e38f) == 0);
    static_assert(RaySwitcherMap::previewSlot(INFINITY) == 0 && RaySwitcherMap::previewSlot(NAN) == 0);
    // A float cannot hold 536870911 and rounds it to 2^29. Four times that is 2^31, the first
    // value that no longer fits an int, so this tests the very edge of the range check.
    static_assert(RaySwitcherMap::previewSlot(536870911.0f) == 0 && RaySwitcherMap::previewSlot(0.55f) == 2);
    // The property names are not the slot names: "globalIllumination" feeds the slot called "base"
    // and "directVisibility" the one called "direct". Their order here must be that of the slots,
    // since the index i stands for both.
    const char16_t* const names[4] = {u"globalIllumination", u"reflect", u"refract", u"directVisibility"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.RaySwitcherMap");
        EntityHolder<ProbeMap> probes[4];
        for (int i = 0; i < 4; ++i) {
            probes[i] = ProbeMap::make();
            set(map, names[i], holding(probes[i]));
        }
        TestShadeContext context = row.preview ? previewAt(row.u) : TestShadeContext();
        // Preview rows carry a ray type too, mostly one that would choose another slot, which
        // shows that a preview ignores it.
        context.rayType = row.type;
        map->evalColor(context, nullptr);
        map->evalMono(context, nullptr);
        map->evalBump(context, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(probes[i]->colorCount + probes[i]->monoCount + probes[i]->bumpCount,
                      i == row.slot ? 3 : 0)
                << i;
    }
}

// ---- Across the maps

// One map per class with its data at the defaults, and what it evaluates to there.
struct DefaultRow {
    const char16_t* className;
    RgbAlpha color;
};
// The top/bottom map is missing on purpose: its evalColor stops, so it has no default colour to
// compare and is checked through its properties at the end of the test.
const DefaultRow kDefaultRows[] = {
    {u"Morvek.ConstantColorMap", {0, 0, 0, 1}}, {u"Morvek.SelectMap", {1, 0, 0, 1}},
    {u"Morvek.ColorMathMap", {0, 0, 0, 1}},     {u"Morvek.FresnelMap", {0, 0, 0, 1}},
    {u"Morvek.FalloffMap", {0, 0, 0, 1}},       {u"Morvek.NormalMap", {0.5f, 0.5f, 1, 1}},
    {u"Morvek.FrontBackMap", {0, 0, 0, 1}},     {u"Morvek.RaySwitcherMap", {0, 0, 0, 1}},
    {u"Morvek.SlotMultiplyMap", {0, 0, 0, 1}},
};

using AllMapsTest = MapsTest;

TEST_F(AllMapsTest, AFactoryMadeMapHoldsItsDefaults) {
    // Head-on, where the Fresnel map is almost black and the falloff map black.
    const TestShadeContext context = hitWith(Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0});
    for (const DefaultRow& row : kDefaultRows) {
        // The trace shows the length of the class name, not the name.
        SCOPED_TRACE(units(StringView(row.className)).size());
        const EntityHolder<IMap> map = makeMapByName(row.className);
        EXPECT_EQ(units(map->getClassName()), row.className);
        EXPECT_EQ(units(map->getData()->getName()), std::u16string(row.className) + u".Data");
        // The wide tolerance is there for the Fresnel map, whose answer at this angle is about
        // 0.043 instead of the black in the table.
        expectColor(map->evalColor(context, nullptr), row.color.x, row.color.y, row.color.z, row.color.w,
                    0.05f);
    }
    const EntityHolder<IMap> fresnel = makeMapByName(u"Morvek.FresnelMap");
    EXPECT_EQ(get<float>(fresnel, u"ior"), 1.52f);
    EXPECT_EQ(get<ColorOrMap>(fresnel, u"perpendicularMap"), grey(1));
    const EntityHolder<IMap> falloff = makeMapByName(u"Morvek.FalloffMap");
    EXPECT_EQ(get<FalloffMap::Mode>(falloff, u"mode"), FalloffMap::Mode::View);
    EXPECT_TRUE(get<bool>(falloff, u"absValue"));
    const EntityHolder<IMap> normal = makeMapByName(u"Morvek.NormalMap");
    EXPECT_EQ(get<ColorOrMap>(normal, u"normalMap"), constant(0.5f, 0.5f, 1));
    EXPECT_EQ(get<float>(normal, u"finalMultiplier"), 1.0f);
    const EntityHolder<IMap> topBottom = makeMapByName(u"Morvek.TopBottomMap");
    EXPECT_EQ(get<float>(topBottom, u"width"), 1.0f);
    EXPECT_EQ(get<float>(topBottom, u"threshold"), 0.0f);
}

TEST_F(AllMapsTest, ThePreparedRecordIgnoresEditsUntilPreparedAgain) {
    // An edit that changes the map's result at a head-on mesh hit, for each class.
    struct Row {
        const char16_t* className;
        // Each edit has to change the colour at the context used below, or the second half of the
        // loop fails. That is why Fresnel changes its parallel input, which carries about 0.96 of
        // the weight head-on, and why the falloff map changes colorAway, the colour it shows
        // there.
        std::function<void(const EntityHolder<IMap>&)> edit;
    } rows[] = {
        {u"Morvek.ConstantColorMap",
         [](auto& m) {
             set(m, u"color", Rgb{1, 1, 1, 0});
         }},
        {u"Morvek.SelectMap", [](auto& m) { setList(m, u"inputMaps", {grey(0.5f)}); }},
        {u"Morvek.ColorMathMap", [](auto& m) { set(m, u"invert", true); }},
        {u"Morvek.FresnelMap", [](auto& m) { set(m, u"parallelMap", grey(1)); }},
        {u"Morvek.FalloffMap", [](auto& m) { set(m, u"colorAway", grey(1)); }},
        {u"Morvek.NormalMap", [](auto& m) { set(m, u"normalMap", constant(1, 0.5f, 1)); }},
        {u"Morvek.FrontBackMap", [](auto& m) { set(m, u"frontMap", grey(1)); }},
        {u"Morvek.RaySwitcherMap", [](auto& m) { set(m, u"directVisibility", grey(1)); }},
        {u"Morvek.SlotMultiplyMap",
         [](auto& m) {
             // Both slots are made white, because a product with one black slot left would stay
             // black and the edit would not show.
             MaterialMapSlot slot;
             slot.color = Rgb{1, 1, 1, 0};
             set(m, u"first", slot);
             set(m, u"second", slot);
         }},
    };
    const TestShadeContext context = hitWith(Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0});
    for (const Row& row : rows) {
        SCOPED_TRACE(units(StringView(row.className)).size());
        const EntityHolder<IMap> map = makeMapByName(row.className);
        // Preparation is called explicitly here, so the edit falls clearly after it and not merely
        // after an evaluation.
        map->callPrepareForRendering();
        const RgbAlpha before = map->evalColor(context, nullptr);
        row.edit(map);
        // Bits are compared because the claim is that the record is untouched, not that the result
        // is close.
        EXPECT_EQ(bitsOf(map->evalColor(context, nullptr)), bitsOf(before));
        // A fresh map with the same edit answers differently: the edit would have shown.
        const EntityHolder<IMap> edited = makeMapByName(row.className);
        row.edit(edited);
        EXPECT_NE(bitsOf(edited->evalColor(context, nullptr)), bitsOf(before));
    }
    // The top/bottom map, mono only.
    const EntityHolder<IMap> topBottom = makeMapByName(u"Morvek.TopBottomMap");
    // The normal points straight up, so the default threshold 0 and width 1 give 1. A threshold of
    // 1 would move the middle of the ramp there and give 0.5, so an edit that got through would be
    // seen.
    const float before = topBottom->evalMono(context, nullptr).mono;
    set(topBottom, u"threshold", 1.0f);
    EXPECT_EQ(topBottom->evalMono(context, nullptr).mono, before);
}

}  // namespace misc_maps_testing
