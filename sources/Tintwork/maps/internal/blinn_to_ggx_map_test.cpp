/*
 * Tests a map that turns the glossiness in its slot into another value through a stepped table. A
 * probe struct calls the private conversion directly, while the other tests set a slot on a map
 * made by class name and then optimize, evaluate or render it. A slot without a map folds to a
 * constant; a slot with a probe or ramp map has to be evaluated at the shading point. Only mono
 * queries give a value: colour and bump throw a stop exception, even for a constant slot.
 */
#include "sources/Tintwork/maps/internal/blinn_to_ggx_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {
// The conversion is the map's private operation.
struct BlinnToGgxConversionProbe {
    static float convert(float x) { return BlinnToGgxMap::convertZelkBlinnToGgx(x); }
};
}  // namespace Verrin

namespace blinn_to_ggx_map_tests {

using namespace tintwork::testing;
using Mode = MaterialMapSlot::Interpolation;

class BlinnToGgxMapTest : public StartedLibraryTest {
protected:
    // The slot is set before the map is first optimized or evaluated, because preparation reads
    // the parameters.
    static EntityHolder<IMap> make(const MaterialMapSlot& slot) {
        EntityHolder<IMap> map = makeMapByName(u"Morvek.BlinnToGgxMap");
        setMember(*map, &BlinnToGgxMap::Data::blinnGlossiness, slot);
        return map;
    }
    // An empty holder for map leaves grey as the slot's value; otherwise the map's value replaces
    // it.
    static MaterialMapSlot slotOf(float grey, EntityHolder<IMap> map) {
        return MaterialMapSlot(Variant<Rgb, float>(grey), std::move(map), true, Rgb{1, 1, 1, 0}, 1,
                               Mode::Replace, 1);
    }
};

TEST_F(BlinnToGgxMapTest, TheConversionTruncatesTheSinglePrecisionProductAndHoldsToTheTable) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The entry is 100 minus the truncated product x * 100, held to the table: 0.5f gives 50,
    // entry 50 and 0.35f, while 1.5f gives 150 and is held to entry 0, which is 1.0f.
    const struct {
        float x, expected;
    } cases[] = {
        {1, 1.0f},
        {0.99f, 0.99f},
        {0.98f, 0.98f},
        {0.5f, 0.35f},
        {0.2f, 0.02f},
        {0.19f, 0.01f},
        {0, 0.01f},
        {1.5f, 1.0f},
        {-0.3f, 0.01f},
        // 0.29f * 100 is 29 in single precision (entry 71), 28.999999 in double (entry 72).
        {0.29f, 0.12f},
        // Beyond the int range of the product: the ends of the table, without overflow.
        {2.2e7f, 1.0f},
        {-2.2e7f, 0.01f},
        {3e38f, 1.0f},
        {-3e38f, 0.01f},
        {kInf, 1.0f},
        {-kInf, 0.01f},
        {NAN, 0.01f},
    };
    // The comparison is exact, since the conversion returns table entries without interpolating.
    // NAN has to land on the low end as well.
    for (const auto& k : cases) EXPECT_EQ(BlinnToGgxConversionProbe::convert(k.x), k.expected) << k.x;
}

TEST_F(BlinnToGgxMapTest, AConstantSlotMakesTheMapAConstant) {
    const EntityHolder<IMap> defaults = makeMapByName(u"Morvek.BlinnToGgxMap");
    EXPECT_FALSE(defaults->isPrepared());
    // Optimizing prepares the map as a side effect, which the two isPrepared checks around this
    // call pin down.
    const Optional<IMap::OptimizedResult> zero = defaults->tryToOptimize();
    EXPECT_TRUE(defaults->isPrepared());
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->color.x, 0.01f);
    EXPECT_NEAR(zero->mono.mono, 0.01f, 1e-7f);

    const Optional<IMap::OptimizedResult> half = make(slotOf(0.5f, {}))->tryToOptimize();
    ASSERT_TRUE(half);
    EXPECT_EQ(half->color.x, 0.35f);
    EXPECT_EQ(half->color.z, 0.35f);
    EXPECT_EQ(half->color.w, 1.0f);
    EXPECT_NEAR(half->mono.mono, 0.35f, 1e-6f);
    EXPECT_EQ(half->mono.alpha, 1.0f);
    EXPECT_FALSE(half->map);

    // A slot with a map depends on the shading point, so there is no constant to return, whatever
    // grey is.
    EXPECT_FALSE(make(slotOf(0.5f, ProbeMap::make()))->tryToOptimize());
    // An evaluator that holds the map keeps the constant instead.
    const ColorOrMap::Evaluator folded(ColorOrMap{Rgb{}, make(slotOf(0.5f, {})), true});
    EXPECT_FALSE(folded.map);
    EXPECT_EQ(folded.color.y, 0.35f);
}

TEST_F(BlinnToGgxMapTest, MonoConvertsTheSlotsValueWithAlphaOne) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->mono = MonoAlpha{0.5f, 0.25f};
    // The slot's own grey 0 would convert to 0.01f, so the 0.35f below can only come from the
    // probe's 0.5f. The probe's alpha 0.25f is dropped.
    const EntityHolder<IMap> map = make(slotOf(0, probe));
    TestShadeContext c;
    const MonoAlpha m = map->evalMono(c, nullptr);
    EXPECT_EQ(m.mono, 0.35f);
    EXPECT_EQ(m.alpha, 1.0f);
    EXPECT_EQ(probe->monoCount, 1);
}

TEST_F(BlinnToGgxMapTest, ColourAndBumpQueriesStopEvenWithAConstant) {
    for (const bool constant : {true, false}) {
        const EntityHolder<IMap> map = make(slotOf(0.5f, constant ? EntityHolder<IMap>() : ProbeMap::make()));
        EXPECT_EQ(bool(map->tryToOptimize()), constant);
        TestShadeContext c;
        // Each kind must throw before ADD_FAILURE is reached; the location in the message tells
        // the two queries apart.
        for (int kind = 0; kind < 2; ++kind) {
            try {
                if (kind == 0) map->evalColor(c, nullptr);
                if (kind == 1) map->evalBump(c, nullptr);
                ADD_FAILURE() << "no stop exception";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(),
                             kind == 0 ? "VERRIN_STOP @ sources/Tintwork/maps/internal/BlinnToGgxMap(71)"
                                       : "VERRIN_STOP @ sources/Tintwork/maps/internal/BlinnToGgxMap(83)");
            }
        }
    }
}

// Glossiness u across the square: the table's steps from 0.01 on the left to 1 on the right.
TEST_F(BlinnToGgxMapTest, GoldenOverARamp) {
    const EntityHolder<IMap> map = make(slotOf(0, RampMap::make(1)));
    // One pixel per table step: the centre of pixel 0 has u = 0.005, product 0.5, truncated to 0
    // and so 0.01f; pixel 99 has u = 0.995, truncated to 99 and so 0.99f.
    MapImage image = renderMap(*map, EvalKind::Mono, nullptr, Camera{}, 100, 8);
    EXPECT_EQ(image.pixel(0, 0)[0], 0.01f);
    EXPECT_EQ(image.pixel(99, 0)[0], 0.99f);
    expectMatchesGolden(image, "blinn_to_ggx_ramp", 1e-3f);
}

}  // namespace blinn_to_ggx_map_tests
