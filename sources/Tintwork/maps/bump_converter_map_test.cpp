/*
 * Checks the bump converter with inputs whose slope or sample points are known, and its displaced
 * context on its own. The fixture supplies a map and a context at UVW 0.5 with derivatives of
 * 0.01; a test writes the properties and then evaluates. Ramp inputs give a bump that can be
 * worked out by hand, while a probe input records the points it is asked for. The last test sets
 * the wrapper's offsets directly and needs no map.
 */
#include "sources/Tintwork/maps/bump_converter_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace bump_converter_testing {

using namespace Verrin;
using namespace tintwork::testing;

class BumpConverterMapTest : public OneMapTest<> {
protected:
    BumpConverterMapTest() : OneMapTest(u"Morvek.BumpConverterMap") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OneMapTest::SetUp());
        context.uvws[0] = Pos{0.5f, 0.5f, 0.5f, 0};
        context.dUvws[0] = Dir{0.01f, 0.01f, 0.01f, 0};
    }
    // A new cache per call keeps one bump from being answered with results of an earlier one.
    Dir bump() {
        MapCache cache;
        return map->evalBump(context, &cache);
    }

    TestShadeContext context;
};

TEST_F(BumpConverterMapTest, WithoutAnInputMapTheConstantPassesAndTheBumpIsZero) {
    writeProperty(*map->getData(), u"map", ColorOrMap{Rgb{0.3f, 0.6f, 0.9f, 0}, {}, true});
    const Optional<IMap::OptimizedResult> optimized = map->tryToOptimize();
    ASSERT_TRUE(optimized);
    EXPECT_EQ(optimized->color.y, 0.6f);
    EXPECT_FLOAT_EQ(optimized->mono.mono, 0.6f);
    EXPECT_FALSE(optimized->map);
    // Without a map the samples on both sides are the same constant, so their differences cancel
    // exactly.
    const Dir b = bump();
    EXPECT_EQ(b.x * b.x + b.y * b.y + b.z * b.z, 0.0f);
    MapCache cache;
    EXPECT_EQ(map->evalColor(context, &cache).z, 0.9f);
    // With a map nothing replaces it.
    const EntityHolder<IMap> other =
        Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.BumpConverterMap"));
    writeProperty(*other->getData(), u"map", ColorOrMap{Rgb{}, RampMap::make(1), true});
    EXPECT_FALSE(other->tryToOptimize());
}

// A ramp of k along u: the difference backward minus forward over one step, -2k along the
// tangent, scaled by multiplier / 100.
TEST_F(BumpConverterMapTest, ARampAlongUGivesMinusTwiceItsSlopeAlongTheTangent) {
    // With slope 3 the bump is -6 at multiplier 100 and -0.06 at 1. Blurring 2 doubles the step
    // and the difference alike, so -6 stays. Blurring 0 makes the steps zero, and no axis is
    // sampled.
    const struct Case {
        float multiplier, blurring, expectedX;
    } cases[] = {{100, 1, -6}, {1, 1, -0.06f}, {0, 1, 0}, {100, 0, 0}, {100, 2, -6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.multiplier << " " << c.blurring);
        // A new map per case, so that no values prepared for the case before are reused.
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.BumpConverterMap"));
        writeProperty(*map->getData(), u"map", ColorOrMap{Rgb{}, RampMap::make(3), true});
        writeProperty(*map->getData(), u"multiplier", c.multiplier);
        writeProperty(*map->getData(), u"blurring", c.blurring);
        const Dir b = bump();
        // The tolerance grows with the expected value, and the small constant keeps it above zero
        // where 0 is expected.
        EXPECT_NEAR(b.x, c.expectedX, 1e-3f * std::fabs(c.expectedX) + 1e-6f);
        EXPECT_NEAR(b.y, 0, 1e-4f);
        EXPECT_NEAR(b.z, 0, 1e-4f);
    }
}

TEST_F(BumpConverterMapTest, WithoutDerivativesTheStepIsAFixedShareOfTheFootprint) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    std::vector<float> us;
    // The probe may answer from a cache it is given, so a reused result would show as a missing
    // entry in us.
    probe->usesCache = true;
    probe->monoFunction = [&](const IShadeContext& c) {
        us.push_back(c.getUvw(0).x);
        return MonoAlpha{0, 1};
    };
    writeProperty(*map->getData(), u"map", ColorOrMap{Rgb{}, probe, true});
    writeProperty(*map->getData(), u"blurring", 2.0f);
    context.dUvws[0] = Dir{};
    // Footprint 0.5 times blurring 2 gives a scale of 1, so the fixed step is 0.02 in size.
    context.pixelFootprint = 0.5f;
    MapCache cache;
    map->evalBump(context, &cache);
    // Six samples, none answered from a cache, the first pair at u -+ 0.02.
    ASSERT_EQ(us.size(), 6u);
    EXPECT_FLOAT_EQ(us[0], 0.5f - 0.02f);
    EXPECT_FLOAT_EQ(us[1], 0.5f + 0.02f);
    // The second pair moves along v, so u must be back at 0.5 with nothing left of the first
    // axis's offset.
    EXPECT_EQ(us[2], 0.5f);
    // The same cache is passed again, and six more computations show that the second bump takes
    // nothing from it.
    map->evalBump(context, &cache);
    EXPECT_EQ(probe->computeCount.load(), 12);
}

TEST_F(BumpConverterMapTest, AnswersItsMapChannel) {
    writeProperty(*map->getData(), u"mapChannel", int32_t{2});
    EXPECT_EQ(map->getUsedMapChannel(), Optional<int>(2));
    // No preparation is asked for between this write and the next answer, which must follow the
    // property at once.
    writeProperty(*map->getData(), u"mapChannel", int32_t{5});
    EXPECT_EQ(map->getUsedMapChannel(), Optional<int>(5));
}

TEST(BumpConverterShadeContextTest, OffsetsMoveEveryAnswerTogether) {
    TestShadeContext inner;
    inner.worldPosition = PrecisePos{1, 2, 3};
    inner.objectPosition = PrecisePos{10, 20, 30};
    // Object space is twice the world, shifted: only the linear part turns the offset.
    inner.worldToObject.rows[0] = Float4{2, 0, 0, 100};
    inner.worldToObject.rows[1] = Float4{0, 2, 0, 100};
    inner.worldToObject.rows[2] = Float4{0, 0, 2, 100};
    inner.ray = Ray{PrecisePos{}, Dir{0, 0, 1, 0}};
    inner.uvws[3] = Pos{0.5f, 0.5f, 0, 0};
    inner.unprojected = Vector2{100, 200};
    BumpConverterShadeContext c(inner);
    // Negative, so that getDUvw has to give the size 0.1 and not the signed offset.
    c.uvwOffset = Float4{-0.1f, 0, 0, 0};
    c.positionOffset = Dir{0.5f, 0, 0, 0};
    c.directionOffset = Dir{1, 0, 0, 0};
    c.imageOffset = Vector2{1, -1};
    EXPECT_EQ(c.getPosition(0).x, 1.5);
    EXPECT_EQ(c.getPosition(2).x, 1.5);
    // 10 + 2 x 0.5 = 11. With the transform's shift of 100 added it would be 111.
    EXPECT_EQ(c.getPosition(1).x, 11.0);
    EXPECT_FLOAT_EQ(c.getUvw(3).x, 0.4f);
    // Channel 7 is not set in the wrapped context: the answer comes from the offset alone.
    EXPECT_FLOAT_EQ(c.getDUvw(7).x, 0.1f);
    // (0, 0, 1) + (1, 0, 0) has a length of root 2, so both lanes become 0.7071 after normalising.
    EXPECT_NEAR(c.getRay().direction.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(c.getRay().direction.z, 0.70710678f, 1e-6f);
    const Vector2 image = c.unprojectPoint(nullOptional, UnprojectPoint::ImagePlane);
    EXPECT_EQ(image.x, 101.0f);
    EXPECT_EQ(image.y, 199.0f);
    try {
        c.getPosition(3);
        // Reached only when nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "space 3 is no position space";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ sources/Tintwork/maps/BumpConverterMap(66)");
    }
}

}  // namespace bump_converter_testing
