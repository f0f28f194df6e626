/*
 * Checks the wireframe map on one right triangle whose distances can be worked out by hand. The
 * fixture holds a shading context and an optional mesh; tests set properties, move the hit point
 * and read the red channel for edges and the green for vertices, matching the default colours over
 * a black base. Later tests replace the base or edge colour to examine bump.
 */
#include "sources/Tintwork/maps/wireframe_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"

namespace wireframe_map_test {

using namespace tintwork::testing;
using Brevik::TriangleObject;

// The triangle A (0, 0), B (4, 0), C (0, 4) in z = 0, hit at a point; one pixel footprint is 1.
class Wireframe : public OneMapTest<> {
protected:
    Wireframe() : OneMapTest(u"Morvek.WireframeMap") {}
    void SetUp() override {
        OneMapTest::SetUp();
        c.hitTriangle =
            StaticArray<PrecisePos, 3>{{PrecisePos{0, 0, 0}, PrecisePos{4, 0, 0}, PrecisePos{0, 4, 0}}};
        c.normals = {Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}};
        // Triangle 0 makes the hit use the first entry of a visibility list.
        c.ids[0] = 0;
    }
    void TearDown() override {
        // The mesh is released before the base fixture is torn down.
        mesh = {};
        OneMapTest::TearDown();
    }
    RgbAlpha at(double x, double y) {
        c.worldPosition = PrecisePos{x, y, 0};
        return map->evalColor(c, nullptr);
    }
    // A mesh whose one visibility entry is flags.
    void meshWithVisibility(std::vector<TriangleObject::EdgeVisibility> flags) {
        // The mesh is stored in the fixture so that it lives on after this helper returns, while
        // the context refers to it.
        mesh = Entity::makeEntityByClassName<Brevik::IGeometryObject>(
            StringView(u"Morvek.Brevik.TriangleObject"));
        setListItems(*mesh->getData(), u"edgeVisibility", flags);
        c.geometry = static_cast<const Brevik::IGeometryObject*>(mesh.get());
    }

    EntityHolder<Brevik::IGeometryObject> mesh;
    TestShadeContext c;
};

TEST_F(Wireframe, DefaultsDrawRedWithinThreeTenthsOfAFootprintOfAnEdge) {
    c.pixelFootprint = 2;
    // The band is 0.3 * 2 = 0.6 wide. The point (2, 1.6) lies 0.4 / sqrt(2), about 0.28, from B-C
    // and is red; (1, 1) is 1 from its nearest edges and stays black.
    const struct {
        double x, y;
        float red;
    } rows[] = {{2, 0.5, 1}, {2, 0.7, 0}, {0.5, 2, 1}, {2, 1.6, 1}, {1, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x * 10 + row.y);
        const RgbAlpha color = at(row.x, row.y);
        EXPECT_EQ(color.x, row.red);
        EXPECT_EQ(color.y, 0);
        EXPECT_EQ(color.w, 1);
    }
}

TEST_F(Wireframe, ZeroWidthsDrawNothing) {
    set(u"edgeWidthScreen", 0.0f);
    set(u"showVertices", true);
    set(u"vertexWidthScreen", 0.0f);
    // Both points would lie inside the default bands, so black shows that a zero width disables
    // the feature.
    EXPECT_EQ(at(2, 0.01).x, 0);
    EXPECT_EQ(at(0.01, 0.01).y, 0);
}

TEST_F(Wireframe, VisibilityChoosesTheEdgesAndMissingOrForeignDataShowsThemAll) {
    // An edge should vanish only when a valid list entry clears its bit; the rows without a usable
    // entry expect both edges.
    const struct {
        const char* name;
        int geometry;  // 0 none, 1 mesh, 2 sphere
        std::vector<TriangleObject::EdgeVisibility> list;
        int64_t id;
        bool allEdges;
        bool ab, bc;  // drawn near A-B, near B-C
    } rows[] = {
        {"no geometry", 0, {}, 0, false, true, true},
        {"sphere", 2, {}, 0, false, true, true},
        {"empty list", 1, {}, 0, false, true, true},
        {"byte 0", 1, {{0}}, 0, false, false, false},
        {"byte 0, all edges", 1, {{0}}, 0, true, true, true},
        {"bit 0: B-C", 1, {{1}}, 0, false, false, true},
        {"bit 2: A-B", 1, {{4}}, 0, false, true, false},
        {"id beyond the list", 1, {{0}}, 5, false, true, true},
        {"negative id", 1, {{0}}, -1, false, true, true},
    };
    const EntityHolder<Brevik::IGeometryObject> sphere =
        Entity::makeEntityByClassName<Brevik::IGeometryObject>(StringView(u"Morvek.Brevik.SphereObject"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh map per row keeps allEdges from carrying over, and the geometry is cleared for
        // the same reason.
        map = make();
        set(u"allEdges", row.allEdges);
        c.geometry = nullptr;
        if (row.geometry == 1) meshWithVisibility(row.list);
        if (row.geometry == 2) c.geometry = static_cast<const Brevik::IGeometryObject*>(sphere.get());
        c.ids[0] = row.id;
        // The first point is 0.1 from A-B and the second about 0.035 from B-C. Both are about 2
        // from C-A, so that edge cannot colour them.
        EXPECT_EQ(at(2, 0.1).x, row.ab ? 1 : 0);
        EXPECT_EQ(at(2, 1.95).x, row.bc ? 1 : 0);
    }
}

TEST_F(Wireframe, TheVertexWinsWhereItOverlapsAnEdge) {
    set(u"showVertices", true);
    set(u"vertexWidthScreen", 0.5f);
    // The point is about 0.22 from A, inside the 0.5 vertex band, and 0.1 from A-B, inside the
    // edge band. The vertex weight of 1 leaves 0 for the edge.
    const RgbAlpha color = at(0.2, 0.1);
    EXPECT_EQ(color.y, 1);
    EXPECT_EQ(color.x, 0);
    // Ties go to the later vertex: at the middle of A-B the vertex is B (either way outside).
    EXPECT_EQ(at(2, 0.1).x, 1);
}

TEST_F(Wireframe, FalloffProfilesInWorldWidths) {
    set(u"widthSpace", WireframeMap::WidthSpace::World);
    set(u"edgeWidthWorld", 1.0f);
    c.pixelFootprint = 100;  // not used in world space
    // Distances equal the profile's argument because the width is 1. The last two rows show that a
    // hard band excludes its own border.
    const struct {
        float falloff;
        double distance;
        float weight;
    } rows[] = {{1, 0, 1},        {1, 0.5, 0.5}, {1, 1.05, 0}, {0.5, 0.4, 1},
                {0.5, 0.75, 0.5}, {0, 0.99, 1},  {0, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.falloff * 100 + row.distance);
        map = make();
        set(u"widthSpace", WireframeMap::WidthSpace::World);
        set(u"edgeWidthWorld", 1.0f);
        set(u"falloff", row.falloff);
        // At x = 1.5 the other edges stay out of reach. Even at height 1.05, where B-C is nearer
        // than A-B, it is about 1.025 away and still outside the band.
        EXPECT_NEAR(at(1.5, row.distance).x, row.weight, 1e-6);
    }
}

TEST_F(Wireframe, BumpIsZeroInsideABandAndTheBasesOffTheSurface) {
    const EntityHolder<ProbeMap> base = ProbeMap::make();
    // A nonzero base bump makes the zero inside the band distinguishable from the base showing
    // through.
    base->bump = Dir{0.1f, 0.2f, 0.3f, 0};
    set(u"baseMap", ColorOrMap{Rgb{}, base, true});
    c.worldPosition = PrecisePos{2, 0.1, 0};
    const Dir inside = map->evalBump(c, nullptr);
    EXPECT_EQ(inside.x, 0);
    EXPECT_EQ(inside.z, 0);
    // The hit point is unchanged, so the hit kind alone takes the weights to 0.
    c.hitKind = HitKind::Environment;
    const Dir off = map->evalBump(c, nullptr);
    EXPECT_EQ(off.x, 0.1f);
    EXPECT_EQ(off.z, 0.3f);
    const RgbAlpha color = map->evalColor(c, nullptr);
    EXPECT_EQ(color.x, base->color.x);
    EXPECT_EQ(color.w, 1);
}

TEST_F(Wireframe, BumpInTheFalloffSlopesAwayFromABrighterEdge) {
    set(u"falloff", 1.0f);
    set(u"edgeMap", ColorOrMap{Rgb{1, 1, 1, 0}, {}, true});
    // 0.15 / 0.3 gives a weight of 0.5, so the slope (0, 0.5, 0) divided by 0.5 is a unit step
    // along y.
    c.worldPosition = PrecisePos{2, 0.15, 0};  // half way across the 0.3 band
    const Dir b = map->evalBump(c, nullptr);
    // g / w = +y (the edge brighter than the black base), minus (1 - falloff) N = 0.
    EXPECT_NEAR(b.x, 0, 1e-6);
    EXPECT_NEAR(b.y, 1, 1e-6);
    EXPECT_NEAR(b.z, 0, 1e-6);
}

}  // namespace wireframe_map_test
