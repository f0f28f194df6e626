/*
 * Checks the multi-map through its properties and public evaluations, mostly by giving the slots
 * constant colours from which the choice can be read back. The fixture builds the map, and colorAt
 * varies the primitive identifier, which changes the hash and with it each random draw. Probe maps
 * stand in for slots where a test needs to see the context, the cache or the alpha that reaches
 * them. A test that has already evaluated a map builds a new one before it changes a property, so
 * none relies on an evaluated map picking up the change.
 */
#include "sources/Tintwork/maps/multi_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace multi_map_testing {

using namespace Verrin;
using namespace tintwork::testing;
using Slot = MultiMap::MapSlot;

ColorOrMap holding(const EntityHolder<ProbeMap>& map) { return ColorOrMap{Rgb{}, map, true}; }

// Slot i of the constant slots shows red i / 10.
std::vector<Slot> numberedSlots(std::initializer_list<float> frequencies) {
    std::vector<Slot> slots;
    // The size is read before the push, so it is the new slot's index: the third slot gets red
    // 0.2.
    for (float f : frequencies) slots.push_back(Slot{constant(float(slots.size()) / 10, 0, 0), f});
    return slots;
}
// Undoes the numbering, 0.2 back to 2, and rounds because tenths are inexact in float. It only
// works while mix, hue and gamma are off.
int slotOf(const RgbAlpha& c) { return int(std::lround(c.x * 10)); }

class MultiMapTest : public ::testing::Test {
protected:
    void SetUp() override { Tintwork::startup(); }
    void TearDown() override {
        // Members outlive TearDown, so without this the map would be released after the library
        // has shut down.
        map = {};
        Tintwork::shutdown();
    }
    // A new map hashed by primitive (or as asked) over the slots.
    void makeMap(const std::vector<Slot>& slots, bool byPrimitive = true) {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.MultiMap"));
        ASSERT_TRUE(map);
        // The items go in as raw memory, so the type index and element size must both describe
        // Slot.
        setListItems(*map->getData(), u"mapSlots", TypeIndex::of<Slot>(), slots.data(), sizeof(Slot),
                     int64_t(slots.size()));
        // Instance hashing is switched off so that the primitive identifier alone drives the hash;
        // with byPrimitive false, a test can supply its own source.
        writeProperty(*map->getData(), u"randomization.hash_instance", false);
        writeProperty(*map->getData(), u"randomization.hash_primitive", byPrimitive);
    }
    void set(const char16_t* name, float value) { writeProperty(*map->getData(), name, value); }
    // A fresh cache each time makes a repeated call compute its answer again. The identifier stays
    // set in the shared context afterwards.
    RgbAlpha colorAt(int64_t primitive) {
        context.ids[0] = primitive;
        MapCache cache;
        return map->evalColor(context, &cache);
    }
    // Computes the expected hash apart from the map, so its flags must match those makeMap writes.
    uint64_t hashOf(int64_t primitive) {
        Randomization group;
        group.hash_instance.set(false);
        group.hash_primitive.set(true);
        context.ids[0] = primitive;
        return *group.getEvaluator().getHash(context);
    }

    EntityHolder<IMap> map;
    TestShadeContext context;
};

TEST_F(MultiMapTest, WeightedChoiceFollowsTheFrequenciesAndStaysPerObject) {
    makeMap(numberedSlots({1, 3}));
    int second = 0;
    const int n = 4000;
    for (int64_t id = 0; id < n; ++id) {
        const int slot = slotOf(colorAt(id));
        ASSERT_TRUE(slot == 0 || slot == 1);
        // Slots are 0 or 1, so the sum counts the second one. Its expected share is 3 / (1 + 3) =
        // 0.75, and the tolerance of 0.03 is over four standard deviations for 4000 draws.
        second += slot;
        EXPECT_EQ(slotOf(colorAt(id)), slot);
    }
    EXPECT_NEAR(double(second) / n, 0.75, 0.03);
}

TEST_F(MultiMapTest, EqualFrequenciesAndExactIdsChooseByTheHashModuloTheCount) {
    makeMap(numberedSlots({2, 2, 2}));
    for (int64_t id = 0; id < 50; ++id) EXPECT_EQ(uint64_t(slotOf(colorAt(id))), hashOf(id) % 3) << id;
    // Only an exact source: the sum of identifiers, whatever the frequencies.
    makeMap(numberedSlots({1, 5, 2}), false);
    writeProperty(*map->getData(), u"randomization.exact_materialId", true);
    context.ids[4] = 7;
    // 7 modulo 3 is 1; a weighted draw would not be tied to that remainder.
    EXPECT_EQ(slotOf(colorAt(0)), 1);
}

TEST_F(MultiMapTest, TheMixAmountBlendsTowardsTheAverageOfAllSlots) {
    const std::vector<Slot> slots = {Slot{constant(1, 0, 0), 1}, Slot{constant(0, 1, 0), 3}};
    makeMap(slots);
    const RgbAlpha alone = colorAt(11);
    EXPECT_TRUE(alone.x == 1 || alone.y == 1);
    makeMap(slots);
    set(u"mixAmount", 1);
    for (int64_t id : {11, 12, 13}) {
        const RgbAlpha all = colorAt(id);
        // At amount 1 the chosen slot no longer matters: (1 * red + 3 * green) / 4.
        EXPECT_FLOAT_EQ(all.x, 0.25f);
        EXPECT_FLOAT_EQ(all.y, 0.75f);
    }
    // Half: per object a share of the average uniform in [0, 1).
    std::vector<bool> red;
    makeMap(slots);
    // The choice doesn't depend on the mix amount, so the unmixed map tells which slot each
    // identifier starts from.
    for (int64_t id = 0; id < 400; ++id) red.push_back(colorAt(id).x == 1);
    makeMap(slots);
    set(u"mixAmount", 0.5f);
    float lowest = 1, highest = 0;
    for (int64_t id = 0; id < 400; ++id) {
        const RgbAlpha c = colorAt(id);
        // Solves the blend for the share w. From red, x = 1 - 0.75 w, so 0.7 means 0.4; from
        // green, x = 0.25 w, so 0.1 means 0.4 too.
        const float share = red[std::size_t(id)] ? (1 - c.x) / 0.75f : c.x / 0.25f;
        lowest = std::min(lowest, share);
        highest = std::max(highest, share);
    }
    EXPECT_LT(lowest, 0.05f);
    EXPECT_GT(highest, 0.95f);
    EXPECT_LT(highest, 1.0f + 1e-5f);
}

TEST_F(MultiMapTest, BlurOneKeepsTheCallersContextAndCacheAndTwoDoublesTheFootprint) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->usesCache = true;
    // Returns the footprint as red, so a widened context shows in the colour itself.
    probe->colorFunction = [](const IShadeContext& c) { return RgbAlpha{c.getDUvw(0).x, 0, 0, 1}; };
    context.dUvws[0] = Dir{0.25f, 0.5f, 0, 0};
    makeMap({Slot{holding(probe), 1}});
    MapCache cache;
    EXPECT_EQ(map->evalColor(context, &cache).x, 0.25f);
    map->evalColor(context, &cache);
    EXPECT_EQ(probe->lastContext.load(), &context);
    // Two evaluations but one computation: the caller's cache reached the probe.
    EXPECT_EQ(probe->computeCount.load(), 1);
    makeMap({Slot{holding(probe), 1}});
    set(u"blurMultiplier", 2);
    // The same cache still serves here, so reading it instead of a fresh one could return the
    // earlier 0.25.
    EXPECT_EQ(map->evalColor(context, &cache).x, 0.5f);
    map->evalColor(context, &cache);
    EXPECT_NE(probe->lastContext.load(), &context);
    EXPECT_EQ(probe->computeCount.load(), 3) << "each blurred evaluation has a fresh cache";
}

TEST_F(MultiMapTest, HueRandomisationKeepsGreyGreyAndSetsAlphaToOne) {
    const EntityHolder<ProbeMap> grey = ProbeMap::make();
    grey->color = RgbAlpha{0.4f, 0.4f, 0.4f, 0.3f};
    makeMap({Slot{holding(grey), 1}});
    set(u"hueRandomization", 1);
    set(u"saturationRandomization", 1);
    for (int64_t id = 0; id < 30; ++id) {
        const RgbAlpha c = colorAt(id);
        EXPECT_FLOAT_EQ(c.x, 0.4f);
        EXPECT_FLOAT_EQ(c.y, 0.4f);
        EXPECT_FLOAT_EQ(c.z, 0.4f);
        EXPECT_EQ(c.w, 1.0f);
    }
    // A saturated colour turns in hue and keeps its value.
    makeMap({Slot{constant(0.8f, 0.2f, 0.1f), 1}});
    set(u"hueRandomization", 1);
    bool turned = false;
    for (int64_t id = 0; id < 30; ++id) {
        const RgbAlpha c = colorAt(id);
        // The largest channel is the HSV value, which a hue turn leaves alone.
        EXPECT_NEAR(std::max(c.x, std::max(c.y, c.z)), 0.8f, 1e-5f);
        // Red remains the largest channel for small turns, so one visibly changed identifier is
        // enough.
        turned |= std::fabs(c.x - 0.8f) > 0.05f;
    }
    EXPECT_TRUE(turned);
}

TEST_F(MultiMapTest, ThePreviewShowsOneBandPerSlotAlongU) {
    makeMap(numberedSlots({1, 1, 1, 1}));
    context.materialPreview = true;
    for (int i = 0; i < 4; ++i) {
        // The middle of each band: for i = 1, u is 0.375, and 4 * 0.375 = 1.5 falls in slot 1.
        context.uvws[0] = Pos{(float(i) + 0.5f) / 4, 0.5f, 0, 0};
        MapCache cache;
        EXPECT_EQ(slotOf(map->evalColor(context, &cache)), i);
    }
    // Outside the swatch, or not a number: the saturated conversion's slot, the same every time.
    for (float u : {-0.6f, 7.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        context.uvws[0] = Pos{u, 0.5f, 0, 0};
        MapCache cache;
        const int slot = slotOf(map->evalColor(context, &cache));
        // Only the range and the repeatability are required, not a particular slot.
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, 4);
        EXPECT_EQ(slotOf(map->evalColor(context, &cache)), slot);
    }
}

TEST_F(MultiMapTest, MonoAlphaIsOneAndAnEmptyListAnswersZero) {
    const EntityHolder<ProbeMap> half = ProbeMap::make();
    half->mono = MonoAlpha{0.6f, 0.5f};
    half->bump = Dir{0, 0, 2, 0};
    makeMap({Slot{holding(half), 1}});
    MapCache cache;
    const MonoAlpha mono = map->evalMono(context, &cache);
    EXPECT_EQ(mono.mono, 0.6f);
    EXPECT_EQ(mono.alpha, 1.0f);
    EXPECT_EQ(map->evalBump(context, &cache).z, 2.0f);
    // Bump was evaluated last, so this shows that it received the caller's own context.
    EXPECT_EQ(half->lastContext.load(), &context);
    makeMap({});
    const RgbAlpha c = map->evalColor(context, &cache);
    EXPECT_EQ(c.x + c.y + c.z + c.w, 0.0f);
    EXPECT_EQ(map->evalMono(context, &cache).mono, 0.0f);
    // Unlike the colour, an empty mono result keeps alpha 1.
    EXPECT_EQ(map->evalMono(context, &cache).alpha, 1.0f);
    EXPECT_EQ(map->evalBump(context, &cache).z, 0.0f);
}

// Slot colours are not validated: a negative channel keeps its sign under the random gamma
// instead of turning into a meaningless magnitude, and 0 stays 0.
TEST_F(MultiMapTest, RandomGammaKeepsTheSignOfNegativeChannels) {
    makeMap({Slot{constant(-0.5f, 0, 0.5f), 1}});
    set(u"gammaRandomization", 1);
    for (int64_t id = 0; id < 40; ++id) {
        const RgbAlpha c = colorAt(id);
        EXPECT_LT(c.x, 0) << id;
        // With amount 1 the exponent lies between 1/21 and 11, so a magnitude of 0.5 stays above 0
        // and below 1.
        EXPECT_GE(c.x, -1.0f) << id;
        // Opposite inputs share one exponent and must come out as mirror images.
        EXPECT_NEAR(c.x, -c.z, 1e-6f) << id;
        EXPECT_EQ(c.y, 0.0f);
    }
}

}  // namespace multi_map_testing
