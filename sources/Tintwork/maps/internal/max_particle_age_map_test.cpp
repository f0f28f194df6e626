/*
 * Checks which particle record a hit resolves to and how its age fraction blends the keys. Tests
 * build a key list in memory, copy it into a map made by name, attach records to a shade context
 * and compare the evaluated colour. Red, green and blue keys at 0, 0.5 and 1 serve as the usual
 * scale, so a colour tells which fraction was found. Red alone is ambiguous there: it stands for
 * age 0 as well as for no record.
 */
#include "sources/Tintwork/maps/internal/max_particle_age_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace max_particle_age_map_tests {

using namespace tintwork::testing;
using Key = MaxParticleAgeMap::Key;

const Rgb kRed{1, 0, 0, 0}, kGreen{0, 1, 0, 0}, kBlue{0, 0, 1, 0}, kWhite{1, 1, 1, 0}, kYellow{1, 1, 0, 0};

// Turns plain lists of positions and values into maps, and an age with a lifespan into a hit, so
// that the tests can be written as tables.
class MaxParticleAgeMapTest : public StartedLibraryTest {
protected:
    // A map whose "keys" list holds these keys, in this order.
    static EntityHolder<IMap> make(const std::vector<std::pair<float, ColorOrMap>>& keys) {
        EntityHolder<IMap> map = makeMapByName(u"Morvek.MaxParticleAgeMap");
        // The list needs the type definition registered for Key before it can take items; each
        // item is then handed over as the data of a temporary Key.
        DataObjects::ListValue list(
            DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Key>()));
        for (const auto& [position, value] : keys) {
            Key key;
            key.position.set(position);
            key.map.set(value);
            list.insertItem(list.getSize(), key.group.getData());
        }
        MaxParticleAgeMap::Data data;
        data.keys.set(list);
        // The list travels through a separate Data object, from which only the keys property is
        // copied into the map.
        copyParameter(*map, data.group, String(u"keys"));
        return map;
    }
    static EntityHolder<IMap> makeColors(const std::vector<std::pair<float, Rgb>>& keys) {
        std::vector<std::pair<float, ColorOrMap>> values;
        for (const auto& [position, color] : keys) values.push_back({position, ColorOrMap{color, {}, true}});
        return make(values);
    }
    // A surface hit on a particle of that age and lifespan (the instance's record).
    static TestShadeContext particle(int32_t age, int32_t lifespan) {
        TestShadeContext c;
        // The 7 goes into the record's unused field and must not influence any result.
        c.setParticleRecord(MaxParticleRecord{7, age, lifespan});
        return c;
    }
    static void expectColor(const RgbAlpha& c, const Rgb& expected) {
        EXPECT_NEAR(c.x, expected.x, 1e-6f);
        EXPECT_NEAR(c.y, expected.y, 1e-6f);
        EXPECT_NEAR(c.z, expected.z, 1e-6f);
        EXPECT_EQ(c.w, 1.0f);
    }
};

// The weight is measured within a segment: at 75 of 100 the fraction 0.75 lies between 0.5 and 1,
// so (0.75 - 0.5) / 0.5 = 0.5 mixes green and blue equally. An age of 300 gives 3, past the last
// key, which then stands alone.
TEST_F(MaxParticleAgeMapTest, TheAgeFractionBlendsTheKeysInTheOrderOfTheirPositions) {
    const struct {
        std::vector<std::pair<float, Rgb>> keys;
        int32_t age, lifespan;
        Rgb expected;
    } cases[] = {
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 0, 100, kRed},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 25, 100, Rgb{0.5f, 0.5f, 0, 0}},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 50, 100, kGreen},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 75, 100, Rgb{0, 0.5f, 0.5f, 0}},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 100, 100, kBlue},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 300, 100, kBlue},
        // The list's order does not matter.
        {{{1, kBlue}, {0, kRed}, {0.5f, kGreen}}, 25, 100, Rgb{0.5f, 0.5f, 0, 0}},
        {{{1, kBlue}, {0, kRed}, {0.5f, kGreen}}, 100, 100, kBlue},
        // Positions are not divided by 100: a whole life spans a fiftieth of the first segment.
        {{{0, kRed}, {50, kGreen}, {100, kBlue}}, 10, 10, Rgb{0.98f, 0.02f, 0, 0}},
        // A fourth key: the greatest is left out, or the third when the fourth is smallest.
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}, {2, kWhite}}, 100, 100, kBlue},
        {{{0.25f, kYellow}, {0.5f, kGreen}, {1, kBlue}, {0, kWhite}}, 100, 100, kGreen},
        // Equal positions: the later key wins, without a division by zero.
        {{{0, kRed}, {0.5f, kGreen}, {0.5f, kGreen}}, 50, 100, kGreen},
        // Negative ages and lifespans give 0; a lifespan of 0 the last key, or the first at age 0.
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, -5, 100, kRed},
        {{{0.25f, kRed}, {0.5f, kGreen}, {1, kBlue}}, 5, -100, kRed},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 5, 0, kBlue},
        {{{0, kRed}, {0.5f, kGreen}, {1, kBlue}}, 0, 0, kRed},
        // Fewer than three keys: the last repeats.
        {{{0.5f, kRed}}, 0, 100, kRed},
        {{{0.5f, kRed}}, 90, 100, kRed},
        {{{0, kRed}, {1, kBlue}}, 50, 100, Rgb{0.5f, 0, 0.5f, 0}},
        {{{0, kRed}, {1, kBlue}}, 100, 100, kBlue},
        {{}, 50, 100, Rgb{}},
    };
    int row = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(row++);
        const EntityHolder<IMap> map = makeColors(k.keys);
        const TestShadeContext c = particle(k.age, k.lifespan);
        expectColor(map->evalColor(c, nullptr), k.expected);
        const MonoAlpha m = map->evalMono(c, nullptr);
        // Blending is linear, so for plain colours the blend of the keys' mono values equals the
        // mono value of the blended colour.
        EXPECT_NEAR(m.mono, monoOf(k.expected), 1e-6f);
        EXPECT_EQ(m.alpha, 1.0f);
    }
}

TEST_F(MaxParticleAgeMapTest, ThePrimitivesRecordComesFirstAndNoIdReadsOutsideTheArray) {
    const EntityHolder<IMap> map = makeColors({{0, kRed}, {0.5f, kGreen}, {1, kBlue}});
    // Fractions 0, 0.5 and 1 give pure red, green and blue. The object's record of 25 / 100 gives
    // half red and half green, a mix that none of these yields, so the colour shows which record
    // was used.
    const std::vector<MaxParticleRecord> perPrimitive = {{0, 0, 10}, {0, 5, 10}, {0, 10, 10}};
    const struct {
        std::optional<int64_t> id;
        bool withInstance;
        Rgb expected;
    } cases[] = {
        {1, true, kGreen},                            // the primitive's record, not the instance's
        {2, false, kBlue},                            //
        {(int64_t(5) << 32) | 1, false, kGreen},      // the low 32 bits
        {3, true, Rgb{0.5f, 0.5f, 0, 0}},             // past the end: the instance's record
        {-1, true, Rgb{0.5f, 0.5f, 0, 0}},            // negative: the instance's record
        {0xffffffff, true, Rgb{0.5f, 0.5f, 0, 0}},    // -1 in its low 32 bits
        {std::nullopt, true, Rgb{0.5f, 0.5f, 0, 0}},  // no primitive id
        {3, false, kRed},                             // neither: age fraction 0
        {std::nullopt, false, kRed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id ? *k.id : -999);
        TestShadeContext c;
        c.setParticleRecords(perPrimitive);
        if (k.withInstance) c.setParticleRecord(MaxParticleRecord{0, 25, 100});
        // Without this the context has no primitive id, and the per-primitive records cannot be
        // indexed although they are there.
        if (k.id) c.ids[0] = *k.id;
        expectColor(map->evalColor(c, nullptr), k.expected);
    }
    // Payloads of another shape hold no record.
    const int64_t words[3] = {0, 10, 10};
    TestShadeContext wrongSize;
    wrongSize.setUserPropertyRecords(kMaxParticleInstProperty, words, sizeof words, 1);
    expectColor(map->evalColor(wrongSize, nullptr), kRed);
    TestShadeContext wrongType;
    wrongType.setUserPropertyUInt64(kMaxParticleInstProperty, 10);
    expectColor(map->evalColor(wrongType, nullptr), kRed);
    TestShadeContext empty;
    // Id 0 would be a valid index if there were a record; with a count of 0 it is already past the
    // end.
    empty.setParticleRecords({});
    empty.ids[0] = 0;
    expectColor(map->evalColor(empty, nullptr), kRed);
}

// With white at each key, black can only come from the test of the hit kind. The zero count shows
// that this test comes before the particle is looked up.
TEST_F(MaxParticleAgeMapTest, ANonSurfaceHitIsBlackWhateverTheKeysAndReadsNoParticle) {
    const EntityHolder<IMap> map = makeColors({{0, kWhite}, {0.5f, kWhite}, {1, kWhite}});
    TestShadeContext c = particle(5, 10);
    c.hitKind = HitKind::Environment;
    expectColor(map->evalColor(c, nullptr), Rgb{});
    EXPECT_EQ(map->evalMono(c, nullptr).mono, 0.0f);
    EXPECT_EQ(map->evalMono(c, nullptr).alpha, 1.0f);
    EXPECT_EQ(map->evalBump(c, nullptr).x, 0.0f);
    EXPECT_EQ(c.count(Op::getUserProperty), 0);
}

// The counters add up over the whole test, so the order of the evaluations matters: the old
// particle uses probe 2 alone, the middle one probes 1 and 2, and the young one, which needs probe
// 0, comes last.
TEST_F(MaxParticleAgeMapTest, OnlyTheSelectedKeysMapsAreEvaluated) {
    std::vector<EntityHolder<ProbeMap>> probes;
    std::vector<std::pair<float, ColorOrMap>> keys;
    for (int i = 0; i < 3; ++i) {
        probes.push_back(ProbeMap::make());
        // Red holds the probe's index, so a blend can be read off the result: 0.75 lies halfway
        // between keys 1 and 2 and gives 1.5. The alpha of 0.5 must not show in the output, which
        // stays at 1.
        probes[i]->color = RgbAlpha{float(i), 0, 0, 0.5f};
        probes[i]->bump = Dir{0, float(i), 0, 1};
        keys.push_back({0.5f * i, ColorOrMap{Rgb{}, probes[i], true}});
    }
    const EntityHolder<IMap> map = make(keys);
    const TestShadeContext young = particle(0, 10), middle = particle(75, 100), old = particle(20, 10);
    EXPECT_EQ(map->evalColor(old, nullptr).x, 2.0f);
    EXPECT_EQ(probes[0]->colorCount + probes[1]->colorCount, 0);
    EXPECT_NEAR(map->evalColor(middle, nullptr).x, 1.5f, 1e-6f);
    EXPECT_EQ(probes[0]->colorCount, 0);
    const Dir b = map->evalBump(middle, nullptr);
    EXPECT_NEAR(b.y, 1.5f, 1e-6f);
    EXPECT_NEAR(b.w, 1.0f, 1e-6f);
    EXPECT_EQ(map->evalColor(young, nullptr).w, 1.0f);
}

// The clamp acts when the value is set, so the map never sees 150 or -1. A new key starts as black
// with its map switched on.
TEST_F(MaxParticleAgeMapTest, PositionsAreClampedToTheirRange) {
    Key key;
    key.position.set(150.0f);
    EXPECT_EQ(*key.position.get(), 100.0f);
    key.position.set(-1.0f);
    EXPECT_EQ(*key.position.get(), 0.0f);
    EXPECT_EQ(key.map.get()->color.x, 0.0f);
    EXPECT_TRUE(key.map.get()->mapOn);
    EXPECT_TRUE(makeMapByName(u"Morvek.MaxParticleAgeMap")->getData()->getName() ==
                String(u"Morvek.MaxParticleAgeMap.Data"));
}

// Three meshes of four triangles each: one with a record per triangle (ages 0, 1/3, 2/3 and
// 1 of the life), one with the object's record only (a quarter of the life), one with none.
TEST_F(MaxParticleAgeMapTest, GoldenMeshesWithPerPrimitiveRecords) {
    AnalyticScene scene;
    for (int m = 0; m < 3; ++m) {
        Shape mesh;
        mesh.kind = ShapeKind::Mesh;
        // Each mesh is 1 wide and starts 1.1 after the previous one, which leaves a gap of 0.1
        // that shows the background.
        const float x0 = -1.6f + 1.1f * m;
        mesh.positions = {{x0, -0.5f, 0, 0},
                          {x0 + 1, -0.5f, 0, 0},
                          {x0 + 1, 0.5f, 0, 0},
                          {x0, 0.5f, 0, 0},
                          {x0 + 0.5f, 0, 0, 0}};
        for (int i = 0; i < 5; ++i) mesh.normals.push_back(Dir{0, 0, 1, 0});
        mesh.uvws.assign(5, Pos{});
        // Four triangles fan around the centre vertex 4, and their ids 0 to 3 serve as indices
        // into the per-triangle records.
        mesh.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
        mesh.triangleIds = {0, 1, 2, 3};
        scene.add(mesh);
    }
    const std::vector<MaxParticleRecord> perTriangle = {{0, 0, 30}, {0, 10, 30}, {0, 20, 30}, {0, 30, 30}};
    // Gives each hit its payload according to the mesh, told apart by ids[2]. The third mesh gets
    // none and comes out red. Background hits are left as they are.
    const auto dress = [&](TestShadeContext& c) {
        if (c.hitKind != HitKind::Surface) return;
        if (c.ids[2] == 0) c.setParticleRecords(perTriangle);
        if (c.ids[2] == 1) c.setParticleRecord(MaxParticleRecord{0, 25, 100});
    };
    // On the first mesh, 1/3 of the life gives a weight of 2/3 and so one part red to two parts
    // green, and 2/3 gives two parts green to one part blue. The second mesh, at a quarter, is
    // half red and half green.
    const EntityHolder<IMap> map = makeColors({{0, kRed}, {0.5f, kGreen}, {1, kBlue}});
    Camera camera;
    camera.kind = Camera::Pinhole;
    camera.eye = PrecisePos{0, 0, 2};
    const MapImage image = renderMap(*map, EvalKind::Color, &scene, camera, 144, 48, dress);
    expectMatchesGolden(image, "max_particle_age_meshes", 2e-3f, 1);
}

}  // namespace max_particle_age_map_tests
