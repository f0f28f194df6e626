#include "sources/Tintwork/maps/uvw_randomizer_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

namespace uvw_randomizer_testing {

using namespace Verrin;
using namespace tintwork::testing;
using Param = UvwRandomizerMap::RandomizedParam;

class UvwRandomizerMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tintwork::startup();
        // The input shows the UVW it is asked at, and its footprint in alpha.
        probe = ProbeMap::make();
        probe->colorFunction = [](const IShadeContext& c) {
            const Pos p = c.getUvw(0);
            return RgbAlpha{p.x, p.y, p.z, c.getDUvw(0).x};
        };
        freshMap();
    }
    // A new map over the probe, hashed by primitive: parameters reach evaluation only through a
    // map's first preparation. Every point below is primitive 3 unless it says otherwise.
    void freshMap() {
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.UvwRandomizerMap"));
        ASSERT_TRUE(map);
        writeProperty(*map->getData(), u"input", ColorOrMap{Rgb{}, probe, true});
        writeProperty(*map->getData(), u"randomization.hash_instance", false);
        writeProperty(*map->getData(), u"randomization.hash_primitive", true);
    }
    void TearDown() override {
        map = {};
        probe = {};
        Tintwork::shutdown();
    }
    // The records without an equality are stored as they are.
    void setParam(const char16_t* name, Param value) { storeParameter(*map, name, value); }
    RgbAlpha at(float u, float v, int64_t primitive = 3) {
        context.uvws[0] = Pos{u, v, 0.25f, 0};
        context.dUvws[0] = Dir{0.01f, 0.01f, 0, 0};
        context.ids[0] = primitive;
        MapCache cache;
        return map->evalColor(context, &cache);
    }

    EntityHolder<IMap> map;
    EntityHolder<ProbeMap> probe;
    TestShadeContext context;
};

TEST_F(UvwRandomizerMapTest, TheParametersInOrderWithTheirDefaultsAndConditions) {
    const GenericDataObject& data = *map->getData();
    const auto group = data.getTypeDefinition();
    std::vector<std::string> names;
    for (const auto& p : group->getLayout().getProperties(DataObjects::GroupLayout::Usage::Declaration,
                                                          DataObjects::GroupLayout::Scope::All))
        names.push_back(String(p->getName()).toUtf8().text());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "input", "randomization", "offset_u", "offset_v", "rotation_w", "scale_u", "scale_v",
                         "scale_lock", "tiling_count", "tiling_stochastic", "tiling_blending",
                         "tiling_highQualityBlending", "tiling_mapChannel", "tiling_tileSize"}));
    EXPECT_EQ(readProperty<Param>(data, u"scale_v").from, 1.0f);
    EXPECT_EQ(readProperty<Param>(data, u"rotation_w").to, 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"tiling_count"), 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"tiling_blending"), 0.25f);
    EXPECT_TRUE(readProperty<bool>(data, u"tiling_highQualityBlending"));
    EXPECT_EQ(readProperty<Vector2>(data, u"tiling_tileSize"), (Vector2{1, 1}));
    // Clamped on the way in.
    writeProperty(*map->getData(), u"tiling_count", 0.5f);
    EXPECT_EQ(readProperty<float>(data, u"tiling_count"), 1.0f);
    const UiFlags* flags =
        getRuntimeUserData<UiFlags>(data.getPropertyDefinition(String(u"tiling_count"))->getUserData(),
                                    StringView(MetadataKey::kUiFlags));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->bits, 1u);
    // The v scale is editable while the scales are not locked.
    const UiEnabledIf* enabledIf = getRuntimeUserData<UiEnabledIf>(
        data.getPropertyDefinition(String(u"scale_v"))->getUserData(), StringView(MetadataKey::kUiEnabledIf));
    ASSERT_TRUE(enabledIf && enabledIf->predicate);
    EXPECT_TRUE(enabledIf->predicate(*map->getData()));
    writeProperty(*map->getData(), u"scale_lock", true);
    EXPECT_FALSE(enabledIf->predicate(*map->getData()));
}

TEST_F(UvwRandomizerMapTest, TheDefaultsSampleTheInputOnceAtTheUnchangedUvw) {
    const RgbAlpha c = at(0.5f, 0.6f);
    EXPECT_NEAR(c.x, 0.5f, 1e-6f);
    EXPECT_NEAR(c.y, 0.6f, 1e-6f);
    EXPECT_EQ(c.z, 0.25f);
    EXPECT_EQ(probe->colorCount.load(), 1);
    EXPECT_NE(probe->lastContext.load(), &context);
    // Near a border the neighbours, all alike, leave the answer as it was.
    const RgbAlpha border = at(0.02f, 0.5f);
    EXPECT_NEAR(border.x, 0.02f, 1e-6f);
    EXPECT_EQ(probe->colorCount.load(), 1 + 9);
}

TEST_F(UvwRandomizerMapTest, WithoutAHashTheInputSeesTheCallersContextAndCache) {
    context.ids.clear();
    writeProperty(*map->getData(), u"tiling_count", 4.0f);
    writeProperty(*map->getData(), u"tiling_stochastic", true);
    setParam(u"offset_u", Param{0.5f, 0.5f, 0});
    probe->usesCache = true;
    context.uvws[0] = Pos{0.3f, 0.02f, 0, 0};
    MapCache cache;
    const RgbAlpha c = map->evalColor(context, &cache);
    EXPECT_EQ(c.x, 0.3f);
    map->evalColor(context, &cache);
    EXPECT_EQ(probe->lastContext.load(), &context);
    EXPECT_EQ(probe->computeCount.load(), 1) << "the second answer came from the caller's cache";
    // With a hash every sample has its own empty cache.
    context.ids[0] = 3;
    map->evalColor(context, &cache);
    map->evalColor(context, &cache);
    EXPECT_GE(probe->computeCount.load(), 3);
}

TEST(UvwRandomizerDraws, SteppedRangesGiveTheirGridAndBadStepsStayFinite) {
    const struct Case {
        Param param;
        std::set<float> values;  // empty: only finiteness and the range are checked
    } cases[] = {
        {{0, 1, 0.25f}, {0, 0.25f, 0.5f, 0.75f, 1}},
        {{1, 0, 0.5f}, {1, 1.5f, 2}},
        {{0, 0, 0}, {0}},
        // A negative step counts by its magnitude.
        {{0, 1, -0.25f}, {0, 0.25f, 0.5f, 0.75f, 1}},
        {{0, 1, -2}, {0}},
        // A step so small, or a range so large, that the count leaves the int32 range.
        {{0, 1e30f, 1e-30f}, {}},
        {{0, std::numeric_limits<float>::infinity(), 1}, {}},
        {{0, 1, std::numeric_limits<float>::quiet_NaN()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param.from << " " << c.param.to << " " << c.param.step);
        const UvwRandomizerMap::Drawn drawn{0xBADDCAFEu, c.param.from, c.param.to, c.param.step};
        std::set<float> seen;
        for (uint64_t h = 0; h < 2000; ++h) {
            const float v = drawn.draw(h * 0x9E3779B97F4A7C15ull);
            if (c.values.empty()) EXPECT_TRUE(std::isfinite(v) || std::isnan(c.param.step)) << v;
            seen.insert(v);
        }
        if (!c.values.empty()) EXPECT_EQ(seen, c.values);
    }
    // Continuous draws stay within the range, from included.
    const UvwRandomizerMap::Drawn continuous{0xB01DFACEu, 2, 3, 0};
    for (uint64_t h = 0; h < 1000; ++h) {
        const float v = continuous.draw(h * 12345);
        EXPECT_GE(v, 2.0f);
        EXPECT_LE(v, 3.0f);
    }
}

TEST(UvwRandomizerDraws, SeedsAreMixedBeforeTheCellHash) {
    EXPECT_EQ(UvwRandomizerMap::seedHash(0), 0u);
    EXPECT_EQ(UvwRandomizerMap::seedHash(1), 0x74835131u);
    EXPECT_EQ(UvwRandomizerMap::seedHash(2), 0x8a8337bfu);
    UvwRandomizerMap::Prepared one, two;
    one.seedHash = UvwRandomizerMap::seedHash(1);
    two.seedHash = UvwRandomizerMap::seedHash(2);
    EXPECT_NE(one.cellHash(0, 0), two.cellHash(0, 0));
    EXPECT_NE(one.cellHash(0, 0), one.cellHash(1, 0));
    // The integer minimum of a non-finite cell coordinate hashes like any other index.
    EXPECT_EQ(one.cellHash(std::numeric_limits<int32_t>::min(), 0),
              one.cellHash(std::numeric_limits<int32_t>::min(), 0));
}

TEST_F(UvwRandomizerMapTest, TheScaleLockCopiesTheUScale) {
    for (bool locked : {false, true}) {
        freshMap();
        setParam(u"scale_u", Param{1, 3, 0});
        setParam(u"scale_v", Param{5, 6, 0});
        writeProperty(*map->getData(), u"tiling_blending", 0.0f);
        writeProperty(*map->getData(), u"scale_lock", locked);
        for (int64_t primitive = 0; primitive < 20; ++primitive) {
            // From the cell's corner: the scaled coordinates are su x and sv y.
            const RgbAlpha c = at(0.5f, 0.5f, primitive);
            if (locked)
                EXPECT_FLOAT_EQ(c.x, c.y);
            else
                EXPECT_GE(c.y, 2.5f);
        }
    }
}

TEST_F(UvwRandomizerMapTest, CellsEitherSideOfZeroShareTheirIndexUnderStochasticTiling) {
    writeProperty(*map->getData(), u"tiling_stochastic", true);
    writeProperty(*map->getData(), u"tiling_blending", 0.0f);
    setParam(u"offset_u", Param{0, 1, 0});
    // Tiling count 1: the UVW stays global, moved by the cell's drawn offset.
    const float left = at(-0.5f, 0.5f).x + 0.5f, right = at(0.5f, 0.5f).x - 0.5f,
                next = at(1.5f, 0.5f).x - 1.5f;
    EXPECT_NEAR(left, right, 1e-6f);
    EXPECT_GT(std::fabs(next - right), 1e-4f);
    // The same cell of another object moves differently.
    EXPECT_GT(std::fabs(at(0.5f, 0.5f, 4).x - 0.5f - right), 1e-4f);
}

TEST_F(UvwRandomizerMapTest, SamplesOnceAwayFromBordersAndUpToNineInABand) {
    const struct Case {
        float u, v;
        bool highQuality;
        int samples;
    } cases[] = {
        {0.25f, 0.25f, true, 1},    // the cell's middle
        {0.025f, 0.25f, true, 9},   // near one border
        {0.025f, 0.25f, false, 2},  // only the neighbour within reach
        {0.01f, 0.01f, false, 4},   // a corner: three neighbours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v << " " << c.highQuality);
        freshMap();
        writeProperty(*map->getData(), u"tiling_count", 2.0f);
        writeProperty(*map->getData(), u"tiling_highQualityBlending", c.highQuality);
        probe->colorCount = 0;
        at(c.u, c.v);
        EXPECT_EQ(probe->colorCount.load(), c.samples);
    }
}

// A band sample whose blend would go below zero: colour r = c - x at x = 0.05 of a two-cell
// tiling, so avg = c - 0.49444 and the high-quality result c - 0.67470.
TEST_F(UvwRandomizerMapTest, HighQualityBlendsFloorColourAndMonoOverANonNegativeAverageOnly) {
    writeProperty(*map->getData(), u"tiling_count", 2.0f);
    for (float c : {0.5f, 0.4f}) {
        SCOPED_TRACE(c);
        probe->colorFunction = [c](const IShadeContext& context) {
            const float x = context.getUvw(0).x;
            return RgbAlpha{c - x, c - x, c - x, 0.5f + 10 * x};
        };
        probe->monoFunction = [c](const IShadeContext& context) {
            return MonoAlpha{c - context.getUvw(0).x, -3};
        };
        const RgbAlpha colour = at(0.025f, 0.25f);
        const float expected = c - 0.6746953f;
        const float average = c - 0.4944444f;
        EXPECT_NEAR(colour.x, average >= 0 ? 0.0f : expected, 1e-5f);
        EXPECT_EQ(colour.w, 1.0f) << "alpha clamped";
        MapCache cache;
        const MonoAlpha mono = map->evalMono(context, &cache);
        EXPECT_NEAR(mono.mono, average >= 0 ? 0.0f : expected, 1e-5f);
        EXPECT_EQ(mono.alpha, 0.0f);
    }
    // Bump is never clamped, on the direct path neither.
    probe->bump = Dir{-5, 7, -9, 0};
    MapCache cache;
    EXPECT_EQ(map->evalBump(context, &cache).x, -5.0f);
    context.ids.clear();
    EXPECT_EQ(map->evalBump(context, &cache).z, -9.0f);
}

TEST_F(UvwRandomizerMapTest, ZeroTileSizesAndHugeCoordinatesGiveADeterministicResult) {
    writeProperty(*map->getData(), u"tiling_stochastic", true);
    probe->colorFunction = {};
    probe->color = RgbAlpha{0.2f, 0.4f, 0.6f, 1};
    map->getData()->mutateProperty(String(u"tiling_tileSize"), [](GenericProperty& p) {
        p.setValue(Vector2{0, 0});
    });
    for (float u : {0.5f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        const RgbAlpha first = at(u, 0.5f), second = at(u, 0.5f);
        EXPECT_FLOAT_EQ(first.x, 0.2f);
        EXPECT_EQ(first.x, second.x);
    }
}

// Cell coordinates beyond the int32 range or not a number take the integer minimum as their
// index: one cell hash, so one drawn offset, for all of them.
TEST_F(UvwRandomizerMapTest, CoordinatesOutOfTheIndexRangeShareTheIntegerMinimumsCell) {
    writeProperty(*map->getData(), u"tiling_stochastic", true);
    writeProperty(*map->getData(), u"tiling_blending", 0.0f);
    setParam(u"offset_v", Param{0, 1, 0});
    const float offsetFar = at(1e30f, 0.5f).y, offsetNegative = at(-1e30f, 0.5f).y,
                offsetPast = at(3e9f, 0.5f).y;
    EXPECT_EQ(offsetFar, offsetNegative);
    EXPECT_EQ(offsetFar, offsetPast);
    EXPECT_NE(at(0.5f, 0.5f).y, offsetFar);
}

// The decorator's footprint and bump frame follow the drawn rotation and scale, the frame's
// columns swapped in scale.
TEST(RandomizedUvwShadeContextTest, FootprintAndBumpFrameFollowTheTransform) {
    UvwRandomizerMap::Prepared p;
    p.tilingCount = 2;
    p.params[UvwRandomizerMap::ScaleU] = {0xDECEA5E5u, 3, 3, 0};
    p.params[UvwRandomizerMap::ScaleV] = {0x0FF1C1A1u, 5, 5, 0};
    p.params[UvwRandomizerMap::Rotation] = {0xB01DFACEu, 1.5707964f, 1.5707964f, 0};
    TestShadeContext inner;
    inner.dUvws[1] = Dir{0.1f, 0.2f, 0.3f, 0};
    const RandomizedUvwShadeContext c(inner, p, 77);
    const Dir d = c.getDUvw(1);
    EXPECT_FLOAT_EQ(d.x, 0.1f * 6);
    EXPECT_FLOAT_EQ(d.y, 0.2f * 10);
    EXPECT_FLOAT_EQ(d.z, 0.3f);
    // A quarter turn: the new u tangent is the old v tangent, the new v tangent minus the old u.
    const Matrix33 m = c.getBumpBase(1);
    EXPECT_NEAR(m.rows[1].x, 2 * 5, 1e-5f);
    EXPECT_NEAR(m.rows[0].y, -2 * 3, 1e-5f);
    EXPECT_NEAR(m.rows[0].x, 0, 1e-5f);
    EXPECT_EQ(m.rows[2].z, 1.0f);
    EXPECT_EQ(inner.log.back(), (Call{Op::getBumpBase, "1"}));
}

}  // namespace uvw_randomizer_testing
