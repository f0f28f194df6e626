// The scene's queries (the rayGenFindDist kernel) on a loaded scene: what the camera sees at
// pixels, as ids and as full hit records, and distance probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/softgpu/validation.h"
#include "src/materials/brdf_conversion.h"
#include "src/scene/scene.h"
#include "src/scene/scene_queries.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

class QueryRender : public SceneFileRender {
protected:
    // A square facing the camera 5 units ahead, covering the left half of the view.
    void SetUp() override {
        SceneFileRender::SetUp();
        open(16, 16);
        grey = scene.diffuse({0.5f, 0.5f, 0.5f});
        scene.object(squareMesh({-2, 5, 0}, {0, -1, 0}, 2), grey, 3);
        scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60);
        ASSERT_NO_FATAL_FAILURE(load());
        square = instanceOfObject(3);
        ASSERT_GE(square, 0);
    }
    // The hits of pixels x0..x1 of row y.
    TsUtils::Table<HitRecord> query(uint32_t flags, int32_t x0, int32_t x1, int32_t y) {
        TsUtils::Table<HitRecord> hits{-1};
        EXPECT_TRUE(core->scene()->findClosestHits(hits, x0, x1, y, y, flags));
        EXPECT_EQ(hits.count(), x1 - x0 + 1);
        return hits;
    }

    std::string grey;
    int32_t square = -1;
};

TEST_F(QueryRender, IdsOfARowTellTheSquareFromTheBackground) {
    const TsUtils::Table<HitRecord> hits = query(kFindHitIdsOnly, 0, 15, 8);
    ASSERT_EQ(hits.count(), 16);
    EXPECT_EQ(hits[0].instanceId, square) << "the left edge sees the square";
    EXPECT_EQ(hits[4].instanceId, square);
    EXPECT_EQ(hits[12].instanceId, -1) << "the right side sees nothing";
    EXPECT_EQ(hits[15].instanceId, -1);
}

TEST_F(QueryRender, FullRecordsDescribeTheHit) {
    TsUtils::Table<HitRecord> hits = query(0, 3, 4, 8);
    ASSERT_EQ(hits.count(), 2);
    const HitRecord& hit = hits[0];
    EXPECT_EQ(hit.instanceId, square);
    // The material id the import derives from the name of the square's BRDF.
    EXPECT_EQ(uint32_t(hit.materialId), materialIdHash(SceneText::brdfOf(grey).c_str(), 0));
    EXPECT_NEAR(hit.distance * hit.rayDirection[1], 5.0f, 1e-3f) << "the plane y = 5";
    EXPECT_NEAR(std::fabs(hit.normal[1]), 1.0f, 1e-4f);
    EXPECT_LT(uint32_t(hit.triangleIndex), 2u);
    EXPECT_EQ(hit.geometryId, 0);
    hits = query(0, 13, 13, 8);
    ASSERT_EQ(hits.count(), 1);
    EXPECT_EQ(hits[0].instanceId, -1);
    EXPECT_EQ(hits[0].materialId, 0x7FFFFFFF);
    EXPECT_FLOAT_EQ(hits[0].distance, 1e27f);
}

// The square subdivided on load (two levels): the structure holds the refined mesh, each of its
// two triangles made 3 quads, then 4 of each, so a hit names one of those 48 triangles, which is
// what a snap to its vertices reads.
TEST_F(QueryRender, AHitOnASubdividedMeshNamesTheMeshsTriangle) {
    scene = SceneText();
    const std::string mesh = scene.mesh(squareMesh({-2, 5, 0}, {0, -1, 0}, 2));
    scene.add("GeomStaticSmoothedMesh smooth {\n  mesh=" + mesh +
              ";\n  use_globals=0;\n  max_subdivs=4;\n}\n\nNode smooth_node {\n  transform="
              "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n"
              "  geometry=smooth;\n  material=" +
              grey + ";\n  objectID=3;\n}\n\n");
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60);
    ASSERT_NO_FATAL_FAILURE(load());
    const int32_t subdivided = instanceOfObject(3);
    ASSERT_GE(subdivided, 0);
    int seen = 0;
    uint32_t highest = 0;
    for (int32_t y = 2; y < 14; y += 3) {
        const TsUtils::Table<HitRecord> hits = query(0, 0, 7, y);
        for (const HitRecord& hit : hits) {
            if (hit.instanceId != subdivided) continue;
            ++seen;
            EXPECT_LT(uint32_t(hit.triangleIndex), 48u) << "row " << y;
            highest = std::max(highest, uint32_t(hit.triangleIndex));
        }
    }
    EXPECT_GT(seen, 8);
    EXPECT_GE(highest, 2u);  // the refined triangles, not the cage's
    // The subdivision's dispatches leave the views they do not read unbound, and say so.
    for (const std::string& m : softgpu::takeValidationMessages())
        if (m.find("points at 0x0,") == std::string::npos) ADD_FAILURE() << m;
}

TEST_F(QueryRender, DistanceProbesFindTheNearestHit) {
    // Points from x = -3 (before the square) to x = 1 (beside it), looking along +y.
    const float p1[3] = {-3, 1, 0}, p2[3] = {1, 1, 0}, dir[3] = {0, 1, 0};
    EXPECT_NEAR(core->scene()->findDistance(p1, p2, dir, 64), 4.0f, 1e-3f);
}

}  // namespace
}  // namespace nebx::testing
