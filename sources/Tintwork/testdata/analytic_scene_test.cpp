#include "sources/Tintwork/testdata/analytic_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"

namespace {

using namespace tintwork::testing;

Dir unitDir(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return Dir{float(x / l), float(y / l), float(z / l), 0};
}

// Plane i of a stack along -z: 10 wide, centred on the z axis, at depth i + 1.
Shape stackedPlane(int i) {
    Shape plane;
    plane.size = 10;
    plane.objectToWorld = scaleTranslate(1, -5, -5, -float(i + 1));
    return plane;
}

TEST(AnalyticSceneTest, AgreesWithClosedFormIntersections) {
    AnalyticScene scene;
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.radius = 2;
    sphere.objectToWorld = scaleTranslate(1, 0, 0, -10);
    const int s = scene.add(sphere);
    // A ray along -z from the origin: the sphere at z = -10 +- 2.
    std::vector<SceneHit> hits = scene.intersectAll(PrecisePos{0, 0, 0}, Dir{0, 0, -1, 0}, 0, INFINITY);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].distance, 8, 1e-9);
    EXPECT_NEAR(hits[1].distance, 12, 1e-9);
    EXPECT_EQ(hits[0].shape, s);
    EXPECT_NEAR(hits[0].normal.z, 1, 1e-6);
    EXPECT_FALSE(hits[0].backFace);
    EXPECT_TRUE(hits[1].backFace);
    // Off axis, at height h: t = 10 - sqrt(r^2 - h^2) along a ray parallel to the axis.
    hits = scene.intersectAll(PrecisePos{1.2, 0, 0}, Dir{0, 0, -1, 0}, 0, INFINITY);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].distance, 10 - std::sqrt(4 - 1.44), 1e-6);
    // A scaled sphere: radius 2 scaled by 1.5 is radius 3.
    AnalyticScene scaled;
    sphere.objectToWorld = scaleTranslate(1.5f, 0, 0, -10);
    scaled.add(sphere);
    hits = scaled.intersectAll(PrecisePos{0, 0, 0}, Dir{0, 0, -1, 0}, 0, INFINITY);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].distance, 7, 1e-6);
    EXPECT_NEAR(hits[1].normal.z, -1, 1e-6);

    // A plane square [0, 4]^2 at z = -1, hit obliquely: t = 1 / cos.
    AnalyticScene planes;
    Shape plane;
    plane.size = 4;
    plane.objectToWorld = scaleTranslate(1, 0, 0, -1);
    planes.add(plane);
    const Dir oblique = unitDir(1, 1, -1);
    std::optional<SceneHit> p = planes.intersectFirst(PrecisePos{1, 1, 0}, oblique);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->distance, std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(p->uvw.x, 0.5, 1e-6);
    EXPECT_NEAR(p->uvw.y, 0.5, 1e-6);
    EXPECT_FALSE(planes.intersectFirst(PrecisePos{5, 1, 0}, Dir{0, 0, -1, 0}));  // outside the square
    EXPECT_FALSE(planes.intersectFirst(PrecisePos{1, 1, 0}, Dir{0, 0, 1, 0}));   // behind the ray

    // Boxes: closed, two hits; open on +z, a ray down the open side sees only the floor.
    AnalyticScene boxes;
    Shape box;
    box.kind = ShapeKind::Box;
    boxes.add(box);
    hits = boxes.intersectAll(PrecisePos{0.5, 0.25, 5}, Dir{0, 0, -1, 0}, 0, INFINITY);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].distance, 4, 1e-9);
    EXPECT_NEAR(hits[1].distance, 6, 1e-9);
    EXPECT_EQ(hits[0].triangle, 5);
    AnalyticScene open;
    box.openSide = 5;
    open.add(box);
    hits = open.intersectAll(PrecisePos{0.5, 0.25, 5}, Dir{0, 0, -1, 0}, 0, INFINITY);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].distance, 6, 1e-9);
    EXPECT_TRUE(hits[0].backFace);  // the inside of the floor

    // A triangle mesh: barycentrics, interpolated UVW and the triangle's id.
    AnalyticScene meshes;
    Shape mesh;
    mesh.kind = ShapeKind::Mesh;
    mesh.positions = {Pos{0, 0, 0, 0}, Pos{2, 0, 0, 0}, Pos{0, 2, 0, 0}};
    mesh.uvws = {Pos{0, 0, 0, 0}, Pos{1, 0, 0, 0}, Pos{0, 1, 0, 0}};
    mesh.indices = {0, 1, 2};
    mesh.triangleIds = {77};
    meshes.add(mesh);
    p = meshes.intersectFirst(PrecisePos{0.5, 0.5, 3}, Dir{0, 0, -1, 0});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->distance, 3, 1e-9);
    EXPECT_NEAR(p->barycentrics.x, 0.5, 1e-6);
    EXPECT_NEAR(p->barycentrics.y, 0.25, 1e-6);
    EXPECT_NEAR(p->uvw.x, 0.25, 1e-6);
    EXPECT_EQ(p->triangle, 0);
    TestShadeContext c;
    fillHitContext(c, meshes, *p, Ray{PrecisePos{0.5, 0.5, 3}, Dir{0, 0, -1, 0}});
    EXPECT_EQ(*c.getId(1), 77);
    EXPECT_TRUE(c.getHitTriangle().hasValue());
    EXPECT_NEAR(c.getBumpBase(0).rows[0].x, 2, 1e-6);  // the tangent: the edge per unit of u
}

TEST(AnalyticSceneTest, TracerAnswersInRangeNearestFirstAndContinues) {
    AnalyticScene scene;
    for (int i = 0; i < 3; ++i) {
        Shape plane = stackedPlane(i);
        plane.handle = OpaqueHandle::fromIndex(i);
        plane.transmission = Rgb{0.5f, 0.5f, 0.5f, 0};
        plane.materialName = String(u"glass");
        scene.add(plane);
    }
    scene.hitsPerCall = 1;
    TestShadeContext c;
    c.tracer = [&](const TraceQuery& q, TraceHits& h) { scene.trace(q, h); };
    TraceQuery q{PrecisePos{0, 0, 0}, Dir{0, 0, -1, 0}, 0, 2.5f, 1e-6f, 0};
    TraceHits hits;
    std::vector<float> distances;
    for (c.traceRay(q, hits); hits.count > 0; c.traceRay(q, hits)) {
        ASSERT_EQ(hits.count, 1);
        distances.push_back(hits.entries[0].distance);
        EXPECT_EQ(hits.entries[0].object, OpaqueHandle::fromIndex(int(distances.size()) - 1));
        EXPECT_EQ(*hits.entries[0].materialName, String(u"glass"));
        EXPECT_EQ(hits.entries[0].transmission.x, 0.5f);
        q.tMin = hits.entries[0].distance;
    }
    EXPECT_EQ(distances, (std::vector<float>{1, 2}));  // the third is beyond tMax
    ASSERT_EQ(c.traceQueries.size(), 3u);
    EXPECT_EQ(c.traceQueries[1].tMin, 1.0f);
    EXPECT_EQ(c.traceQueries[2].tMin, 2.0f);
    // All at once, nearest first.
    scene.hitsPerCall = 8;
    q.tMin = 0;
    q.tMax = 100;
    scene.trace(q, hits);
    ASSERT_EQ(hits.count, 3);
    EXPECT_EQ(hits.entries[0].distance, 1.0f);
    EXPECT_EQ(hits.entries[2].distance, 3.0f);
}

// The benchmark's threads trace with their own scratch: the same answers as a lone trace, a
// shorter answer after a longer one, and no new storage once the scratch has grown.
TEST(AnalyticSceneTest, TracingOverScratchAnswersAsTracingAloneFromManyThreads) {
    AnalyticScene scene;
    for (int i = 0; i < 3; ++i) scene.add(stackedPlane(i));
    const auto query = [](int k) {
        return TraceQuery{PrecisePos{0, 0, 0}, Dir{0, 0, -1, 0}, float(k % 4), 100, 1e-6f, 0};
    };
    std::vector<int> counts;
    for (int k = 0; k < 4; ++k) {
        TraceHits hits;
        scene.trace(query(k), hits);
        counts.push_back(hits.count);
    }
    ASSERT_EQ(counts, (std::vector<int>{3, 2, 1, 0}));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<SceneHit> scratch;
            TraceHits hits;
            scene.trace(query(0), hits, scratch);
            const SceneHit* storage = scratch.data();
            for (int k = 0; k < 400; ++k) {
                scene.trace(query(k + t), hits, scratch);
                const int expected = counts[std::size_t((k + t) % 4)];
                if (hits.count != expected || scratch.data() != storage ||
                    (expected > 0 && hits.entries[0].distance != float((k + t) % 4 + 1)))
                    ++wrong[std::size_t(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, (std::vector<int>(4, 0)));
}

// Meshes describe themselves as a host does once the library runs: welded positions, one normal
// per corner, and the host's source over the same arrays; other shapes and earlier meshes none.
TEST(AnalyticSceneTest, MeshesAnswerTheirGeometryObjectAndMeshDataOnceTheLibraryRuns) {
    AnalyticScene scene;
    Shape early = cubeMesh(false);
    early.objectToWorld = scaleTranslate(1, 10, 0, 0);
    const int before = scene.add(early);
    Tintwork::startup();
    {
        const int cube = scene.add(cubeMesh(false));
        Shape sphere;
        sphere.kind = ShapeKind::Sphere;
        const int other = scene.add(sphere);
        EXPECT_EQ(scene.geometryOf(before), nullptr);
        EXPECT_EQ(scene.geometryOf(other), nullptr);
        EXPECT_EQ(scene.instanceOf(other), nullptr);
        const auto* mesh = static_cast<const Brevik::IGeometryObject*>(scene.geometryOf(cube));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->getGeometryType(), 0);
        const auto listSize = [&](const char16_t* path) {
            int64_t n = -1;
            mesh->getData()->visitProperty(String(path), [&](const GenericProperty& p) {
                n = static_cast<const DataObjects::ListValue*>(p.getValue())->getSize();
            });
            return n;
        };
        EXPECT_EQ(listSize(u"triangles"), 12);
        EXPECT_EQ(listSize(u"mbSnapshots[0].vertices"), 8);
        EXPECT_EQ(listSize(u"mbSnapshots[0].normals"), 36);
        const IMeshDataSource* data = scene.instanceOf(cube);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->getPackedPositions().count, 8);
        EXPECT_EQ(data->getPackedNormals().count, 36);
        // A hit on the mesh carries both.
        const Ray ray{PrecisePos{0.5, 0.5, 3}, Dir{0, 0, -1, 0}};
        const std::optional<SceneHit> hit = scene.intersectFirst(ray.origin, ray.direction);
        ASSERT_TRUE(hit);
        TestShadeContext c;
        fillHitContext(c, scene, *hit, ray);
        EXPECT_EQ(c.getGeometry(), mesh);
        EXPECT_EQ(c.getInstance(), data);
    }
    scene = AnalyticScene();
    Tintwork::shutdown();
}

}  // namespace
