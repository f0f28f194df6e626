/*
 * Checks the edge cache end to end: helpers shoot a ray at a cube scene, fill a shade context from
 * the hit, and pass that context to find with a radius of 0.1. The cube's +x edge lies at x = 1,
 * so the chosen x decides whether an edge is in reach. Tests then change one input, such as the
 * instance, the triangle id or the mesh's lists, and compare the bent normal or the record counts.
 * Since a table is built on the first query and kept, a mesh has to be altered before its cache is
 * first asked.
 */
#include "sources/Tintwork/geometry_edge_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/testdata/analytic_scene.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace geometry_edge_cache_test {

using namespace tintwork::testing;
using Brevik::TriangleObject;

using GeometryEdgeCacheTest = LibraryTest;

// The context of the scene's first hit along the ray from origin towards target.
bool hitContext(TestShadeContext& c, const AnalyticScene& scene, PrecisePos origin, PrecisePos target) {
    // Origin and target must differ, or the division by the length below is by zero. Going from z
    // = 3 to z = 1 gives (0, 0, -2), length 2 and the direction (0, 0, -1).
    const Dir d{float(target.x - origin.x), float(target.y - origin.y), float(target.z - origin.z), 0};
    const float l = std::sqrt(dot(d, d));
    const Ray ray{origin, d * (1 / l)};
    const std::optional<SceneHit> hit = scene.intersectFirst(ray.origin, ray.direction);
    if (!hit) return false;
    fillHitContext(c, scene, *hit, ray);
    return true;
}
// The point (x, 0, 1) on the cube's top face, seen from above.
bool topFace(TestShadeContext& c, const AnalyticScene& scene, double x) {
    return hitContext(c, scene, PrecisePos{x, 0.01, 3}, PrecisePos{x, 0.01, 1});
}
// The mesh is the scene's only object, which is why tests fetch it with geometryOf(0).
AnalyticScene cubeScene(bool smooth) {
    AnalyticScene scene;
    scene.add(cubeMesh(smooth));
    return scene;
}

// With radius 0.1, x = 0.85 is 0.15 from the edge and keeps the face normal, while x = 0.95 is
// 0.05 away and bends. The tilted rows must stay in ascending x, because each is required to tilt
// more than the one before.
TEST_F(GeometryEdgeCacheTest, AFlatCubeTiltsNearItsEdgesMostAtTheEdgeAndKeepsTheFaceNormalInside) {
    const AnalyticScene scene = cubeScene(false);
    const GeometryEdgeCache cache;
    const struct {
        double x;
        bool tilted;
    } rows[] = {{0.0, false}, {0.5, false}, {0.85, false}, {0.95, true}, {0.98, true}, {0.999, true}};
    // Starting at zero makes the first tilted row prove that the bend goes towards +x.
    float previousTilt = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        TestShadeContext c;
        ASSERT_TRUE(topFace(c, scene, row.x));
        const GeometryEdgeCache::Answer a = cache.find(c, 0.1f);
        ASSERT_TRUE(a.found);
        EXPECT_NEAR(dot(a.normal, a.normal), 1, 1e-5);
        EXPECT_NEAR(a.normal.y, 0, 1e-6);
        if (!row.tilted) {
            EXPECT_NEAR(a.normal.x, 0, 1e-6);
            EXPECT_NEAR(a.normal.z, 1, 1e-6);
            continue;
        }
        // Towards the +x face, more the nearer the edge, never past the faces' average.
        EXPECT_GT(a.normal.x, previousTilt);
        // The faces' normals (0, 0, 1) and (1, 0, 0) average to a unit vector whose x is
        // sqrt(0.5), about 0.707.
        EXPECT_LE(a.normal.x, std::sqrt(0.5f) + 1e-5f);
        previousTilt = a.normal.x;
    }
    EXPECT_GT(previousTilt, 0.6f);
    // Six queries on one geometry share a single record.
    EXPECT_EQ(cache.entryCounts(), std::make_pair(1, 1));
}

// Two caches are needed: records are keyed by geometry, so a second query to the first cache would
// reuse the table built from the instance and never read the snapshot.
TEST_F(GeometryEdgeCacheTest, TheSnapshotAndTheHostsInstanceGiveTheSameNormals) {
    const AnalyticScene scene = cubeScene(false);
    const GeometryEdgeCache fromInstance, fromSnapshot;
    for (double x : {0.2, 0.93, 0.99}) {
        TestShadeContext c;
        ASSERT_TRUE(topFace(c, scene, x));
        const GeometryEdgeCache::Answer a = fromInstance.find(c, 0.1f);
        c.instance = nullptr;
        const GeometryEdgeCache::Answer b = fromSnapshot.find(c, 0.1f);
        ASSERT_TRUE(a.found && b.found);
        EXPECT_NEAR(a.normal.x, b.normal.x, 1e-5);
        EXPECT_NEAR(a.normal.z, b.normal.z, 1e-5);
    }
}

// Two of the three points lie within the radius of an edge, yet with no hard edge to bend towards
// the answer has to equal the context's own interpolated normal.
TEST_F(GeometryEdgeCacheTest, ASmoothCubeAnswersTheInterpolatedNormal) {
    const AnalyticScene scene = cubeScene(true);
    const GeometryEdgeCache cache;
    for (double x : {0.0, 0.95, 0.999}) {
        TestShadeContext c;
        ASSERT_TRUE(topFace(c, scene, x));
        const GeometryEdgeCache::Answer a = cache.find(c, 0.1f);
        ASSERT_TRUE(a.found);
        const Dir n = c.getNormal(1);
        EXPECT_NEAR(a.normal.x, n.x, 1e-5);
        EXPECT_NEAR(a.normal.y, n.y, 1e-5);
        EXPECT_NEAR(a.normal.z, n.z, 1e-5);
    }
}

// The answer beside the +x edge of the flat cube's top face, the first triangles' edges hidden.
GeometryEdgeCache::Answer besideTheEdgeWithHiddenEdges(size_t hiddenTriangles) {
    const AnalyticScene scene = cubeScene(false);
    // The untyped pointer holds the address of the IGeometryObject base, so it is cast back to
    // that type first and only then down to the mesh.
    auto* mesh =
        static_cast<const TriangleObject*>(static_cast<const Brevik::IGeometryObject*>(scene.geometryOf(0)));
    // Flags of 0 clear all three edge bits of a triangle. This has to precede find, which builds
    // the table.
    setListItems(*mesh->getData(), u"edgeVisibility",
                 std::vector<TriangleObject::EdgeVisibility>(hiddenTriangles, {0}));
    const GeometryEdgeCache cache;
    TestShadeContext c;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
    // return an Answer.
    EXPECT_TRUE(topFace(c, scene, 0.99));
    return cache.find(c, 0.1f);
}

// Twelve entries cover the whole cube, two triangles for each of six faces. The hit at x = 0.99 is
// well within the radius, so only visibility can keep the normal straight.
TEST_F(GeometryEdgeCacheTest, AnEdgeHiddenByVisibilityNeverBends) {
    // Every edge hidden: the flat cube answers its face normals everywhere.
    const GeometryEdgeCache::Answer a = besideTheEdgeWithHiddenEdges(12);
    ASSERT_TRUE(a.found);
    EXPECT_NEAR(a.normal.x, 0, 1e-6);
    EXPECT_NEAR(a.normal.z, 1, 1e-6);
}

// The single entry hides the edges of triangle 0; the other eleven triangles have no entry and
// count as visible.
TEST_F(GeometryEdgeCacheTest, AVisibilityListShorterThanTheTrianglesLeavesTheRestVisible) {
    const GeometryEdgeCache::Answer a = besideTheEdgeWithHiddenEdges(1);
    ASSERT_TRUE(a.found);
    EXPECT_GT(a.normal.x, 0.5f);
}

// Three calls per row check both the first answer and the remembered one. The null geometry gets a
// record too, hence three records and no tables.
TEST_F(GeometryEdgeCacheTest, GeometryWithoutAUsableMeshIsNotFoundOnEveryCall) {
    const EntityHolder<Brevik::IGeometryObject> sphere =
        Entity::makeEntityByClassName<Brevik::IGeometryObject>(StringView(u"Morvek.Brevik.SphereObject"));
    // A mesh without snapshots and without an instance: nothing to read its vertices from.
    const EntityHolder<Brevik::IGeometryObject> noSnapshots =
        Entity::makeEntityByClassName<Brevik::IGeometryObject>(StringView(u"Morvek.Brevik.TriangleObject"));
    // One default triangle keeps the list from being empty, leaving the absent snapshots as a
    // reason to refuse the mesh.
    setListItems(*noSnapshots->getData(), u"triangles", std::vector<TriangleObject::Triangle>(1));
    const struct {
        const char* name;
        const void* geometry;
    } rows[] = {{"no geometry", nullptr},
                {"sphere", static_cast<const Brevik::IGeometryObject*>(sphere.get())},
                {"mesh without snapshots", static_cast<const Brevik::IGeometryObject*>(noSnapshots.get())}};
    const GeometryEdgeCache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestShadeContext c;
        c.geometry = row.geometry;
        c.barycentrics = Pos{1, 0, 0, 0};
        for (int call = 0; call < 3; ++call) EXPECT_FALSE(cache.find(c, 0.1f).found);
    }
    // One entry each, remembered without a table.
    EXPECT_EQ(cache.entryCounts(), std::make_pair(3, 0));
}

TEST_F(GeometryEdgeCacheTest, BadIndicesAndOutOfRangeStartTrianglesAreNotFoundAndNeverReadOutside) {
    const AnalyticScene scene = cubeScene(false);
    auto* mesh =
        static_cast<const TriangleObject*>(static_cast<const Brevik::IGeometryObject*>(scene.geometryOf(0)));
    // Triangle 0 becomes the default record, six -1; triangle 1 points past the vertices.
    mesh->getData()->mutateProperty(String(u"triangles"), [](GenericProperty& p) {
        auto& list = *static_cast<DataObjects::ListValue*>(p.getMutableValue());
        *static_cast<TriangleObject::Triangle*>(list.getMutableItemData(0)) = TriangleObject::Triangle{};
        static_cast<TriangleObject::Triangle*>(list.getMutableItemData(1))->vertexIndices[2] = 1000;
        // Here only a normal index is bad, which must be enough to reject the triangle.
        static_cast<TriangleObject::Triangle*>(list.getMutableItemData(2))->normalIndices[0] = -7;
    });
    const GeometryEdgeCache cache;
    TestShadeContext c;
    ASSERT_TRUE(topFace(c, scene, 0.5));
    // Ids 0 to 2 are the spoiled triangles, 12 is the first past the end, and 1 << 40 does not fit
    // in 32 bits.
    for (int64_t id : {int64_t(0), int64_t(1), int64_t(2), int64_t(12), int64_t(-1), int64_t(1) << 40}) {
        SCOPED_TRACE(id);
        c.ids[0] = id;
        EXPECT_FALSE(cache.find(c, 0.1f).found);
    }
    // The valid triangles still answer.
    c.ids[0] = 11;
    // Triangle 11 is the cube's last, so three bad records must not cost the mesh its whole table.
    EXPECT_TRUE(cache.find(c, 0.1f).found);
}

// A host whose views report a negative number of items.
struct NegativeCountSource final : IMeshDataSource {
    // Not owned; it must be set before either view is asked for, as both read through it.
    const IMeshDataSource* real = nullptr;
    MeshDataView<CompressedPos> getPackedPositions() const override {
        return {real->getPackedPositions().data, -1};
    }
    MeshDataView<CompressedPos> getPackedNormals() const override {
        return {real->getPackedNormals().data, -3};
    }
};

// The same cube can be answered from its snapshot when the instance is null, so not found here
// also means that an instance with bad counts is not replaced by the snapshot.
TEST_F(GeometryEdgeCacheTest, AnInstanceWithNegativeCountsHasNoMeshToRead) {
    const AnalyticScene scene = cubeScene(false);
    TestShadeContext c;
    ASSERT_TRUE(topFace(c, scene, 0.99));
    ASSERT_TRUE(c.instance);
    NegativeCountSource source;
    source.real = c.instance;
    c.instance = &source;
    const GeometryEdgeCache cache;
    for (int call = 0; call < 2; ++call) EXPECT_FALSE(cache.find(c, 0.1f).found);
}

// The context keeps the raw geometry address after the scene is gone. The second find looks up by
// that address, which stays valid only through the holder in the cache's entry.
TEST_F(GeometryEdgeCacheTest, AnEntryHoldsItsGeometrySoAReplacedMeshCannotTakeItsAddress) {
    AnalyticScene scene = cubeScene(false);
    const GeometryEdgeCache cache;
    TestShadeContext c;
    ASSERT_TRUE(topFace(c, scene, 0.99));
    c.instance = nullptr;
    const GeometryEdgeCache::Answer before = cache.find(c, 0.1f);
    const auto* geometry = static_cast<const Brevik::IGeometryObject*>(scene.geometryOf(0));
    // A weak holder watches the mesh without keeping it alive, so a successful lock later proves
    // that someone else does.
    const WeakEntityHolder<Entity> weak = geometry->weakSelf;
    // The host drops its mesh: the cache's entry keeps it, and with it the lists it reads.
    scene = AnalyticScene();
    EXPECT_TRUE(weak.lock());
    const GeometryEdgeCache::Answer after = cache.find(c, 0.1f);
    ASSERT_TRUE(before.found && after.found);
    EXPECT_EQ(after.normal.x, before.normal.x);
    EXPECT_EQ(after.normal.z, before.normal.z);
}

TEST_F(GeometryEdgeCacheTest, ManyThreadsOverManyMeshesBuildOneTableEachAndAgreeWithOneThread) {
    constexpr int kMeshes = 24, kThreads = 8, kPoints = 40;
    std::vector<AnalyticScene> scenes(kMeshes);
    for (AnalyticScene& s : scenes) s.add(cubeMesh(false));
    // Points run from x = 0.8 to 0.995, and those above 0.9 are within the radius, so both
    // straight and bent normals are compared.
    const auto contextOf = [&](int mesh, int point, TestShadeContext& c) {
        return topFace(c, scenes[std::size_t(mesh)], 0.8 + 0.2 * point / kPoints);
    };
    std::vector<float> expected(kMeshes * kPoints);
    {
        const GeometryEdgeCache single;
        for (int m = 0; m < kMeshes; ++m)
            for (int p = 0; p < kPoints; ++p) {
                TestShadeContext c;
                ASSERT_TRUE(contextOf(m, p, c));
                expected[std::size_t(m * kPoints + p)] = single.find(c, 0.1f).normal.x;
            }
    }
    const GeometryEdgeCache shared;
    // Each worker writes only its own slot and the slots are read after the joins, so the counters
    // need no lock.
    std::vector<int> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every thread visits each of the 960 mesh and point pairs once. For t = 2 and i = 25,
            // the mesh is (25 + 14) % 24 = 15 and the point (1 + 2) % 40 = 3.
            for (int i = 0; i < kMeshes * kPoints; ++i) {
                // Each thread walks the meshes in its own order, so inserts and lookups interleave.
                const int m = (i + t * 7) % kMeshes, p = (i / kMeshes + t) % kPoints;
                TestShadeContext c;
                if (!contextOf(m, p, c) ||
                    shared.find(c, 0.1f).normal.x != expected[std::size_t(m * kPoints + p)])
                    ++mismatches[std::size_t(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[std::size_t(t)], 0) << t;
    // A table built twice in a race and recorded twice would raise the count above 24.
    EXPECT_EQ(shared.entryCounts(), std::make_pair(kMeshes, kMeshes));
}

// The inputs already have unit length, for example 0.48² + 0.6² + 0.64² = 1, so matching them also
// shows that the decoded direction is unit.
TEST(GeometryEdgeCacheNormals, PackedNormalsDecodeToUnitDirections) {
    for (const Dir n : {Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0}, Dir{1, 0, 0, 0}, Dir{0.6f, -0.8f, 0, 0},
                        Dir{0.48f, 0.6f, -0.64f, 0}}) {
        const Dir d = GeometryEdgeCache::decodeNormal(packNormal(n));
        EXPECT_NEAR(d.x, n.x, 1e-6);
        EXPECT_NEAR(d.y, n.y, 1e-6);
        EXPECT_NEAR(d.z, n.z, 1e-6);
    }
}

}  // namespace geometry_edge_cache_test
