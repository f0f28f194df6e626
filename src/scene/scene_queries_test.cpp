/*
 * Checks the object tree's raw-id map and the scene's GPU queries on scenes with no geometry.
 * Since every ray misses, the expected values are misses, and the tests concentrate on record
 * counts, clamping, refusals and what happens to the caller's table. The main fixture prepares an
 * 8 by 6 image before each test, while the offline one leaves buffer creation to its test. Several
 * tests end by comparing the control block on the GPU with the CPU copy, because a query must not
 * leave its own block behind.
 */
#include "src/scene/scene_queries.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"
#include "src/scene/scene_pass_fixture_test.h"
#include "src/scene/scene_test_support.h"

using namespace nebx;

namespace {

// Objects get indexes in the order they are added, so raw id 7 maps to index 1 and raw id 3 to
// index 2. The group at index 0 was added with raw id -1, yet looking up -1 must give -1, not 0.
TEST(UidIndexMap, RawIdsFindTheirObjects) {
    SceneObjectTree tree;
    tree.addObject(nullptr, "group", -1, -1, 0);
    tree.addObject(nullptr, "a", 0, 7, 0);
    tree.addObject(nullptr, "b", 0, 3, 0);
    const UidIndexMap& map = tree.instanceMap;
    EXPECT_EQ(map.find(7), 1);
    EXPECT_EQ(map.find(3), 2);
    EXPECT_EQ(map.find(-1), -1) << "a miss";
    EXPECT_EQ(map.find(5), -1) << "an id no object has";
}

// An empty scene (no top-level structure): every ray misses.
class SceneQueriesTest : public nebx::testing::ScenePassTest {
protected:
    void SetUp() override {
        ScenePassTest::SetUp();
        prepare(8, 6);
    }
    // Compares the path-tracing block on device 0 byte for byte with the GPU copy the shaders
    // read. A difference means a query's values would still be there for the next dispatch.
    void expectControlBlockRestored() {
        const SceneControlBlock cpu = controlBlock(0, false), gpu = controlBlock(0, true);
        EXPECT_EQ(std::memcmp(&cpu, &gpu, sizeof cpu), 0);
    }
};

TEST_F(SceneQueriesTest, ASinglePixelAppendsOneRecord) {
    TsUtils::Table<HitRecord> hits;
    hits.add(HitRecord{});
    hits[0].instanceId = 42;
    // Both bounds are inclusive, so 3..3 by 2..2 is one pixel.
    ASSERT_TRUE(scene->findClosestHits(hits, 3, 3, 2, 2, 0));
    ASSERT_EQ(hits.count(), 2);
    EXPECT_EQ(hits[0].instanceId, 42) << "records before stay";
    EXPECT_EQ(hits[1].instanceId, -1);
    EXPECT_EQ(hits[1].materialId, 2147483647);
    // The default distance of a HitRecord is about 3.4e38, so reading 1e27 shows that the record
    // came from the dispatch and is not just a default one.
    EXPECT_FLOAT_EQ(hits[1].distance, 1e27f);
    expectControlBlockRestored();
}

TEST_F(SceneQueriesTest, FullRecordsOfMoreThan32PixelsAreRefused) {
    TsUtils::Table<HitRecord> hits;
    hits.add(HitRecord{});
    // Columns 0..5 and rows 0..5 make 6 * 6 = 36 pixels, just over kMostFullHitRecords (32). The
    // same rectangle passes below with kFindHitIdsOnly, so the limit applies to full records only.
    EXPECT_FALSE(scene->findClosestHits(hits, 0, 5, 0, 5, 0));
    EXPECT_EQ(hits.count(), 0) << "the table is emptied";
    ASSERT_TRUE(scene->findClosestHits(hits, 0, 5, 0, 5, kFindHitIdsOnly));
    ASSERT_EQ(hits.count(), 36);
    for (const HitRecord& h : hits) {
        EXPECT_EQ(h.instanceId, -1);
        EXPECT_EQ(h.materialId, 2147483647) << "id mode fills only the ids";
    }
    expectControlBlockRestored();
}

// Rectangles are clamped to the render-scaled image; reversed or off-image ones are refused
// and change nothing.
TEST_F(SceneQueriesTest, RectanglesAreClampedToTheIdBuffer) {
    struct Case {
        const char* what;
        int32_t x0, x1, y0, y1;
        bool ok;
        int32_t count;
    };
    // The image has columns 0..7 and rows 0..5. For the second case, columns -3..1 clamp to 0..1
    // and rows 4..9 to 4..5, leaving 2 * 2 pixels.
    const Case cases[] = {
        {"inside", 1, 2, 1, 3, true, 6},
        {"over the left and bottom edges", -3, 1, 4, 9, true, 2 * 2},
        {"the whole image and more", -100, 100, -100, 100, true, 8 * 6},
        {"reversed columns", 3, 2, 0, 0, false, 0},
        {"reversed rows", 0, 0, 4, 1, false, 0},
        {"right of the image", 8, 12, 0, 1, false, 0},
        {"below the image", 0, 1, 6, 7, false, 0},
    };
    for (const Case& c : cases) {
        TsUtils::Table<HitRecord> hits;
        EXPECT_EQ(scene->findClosestHits(hits, c.x0, c.x1, c.y0, c.y1, kFindHitIdsOnly), c.ok) << c.what;
        EXPECT_EQ(hits.count(), c.count) << c.what;
        TsUtils::Table<int32_t> ids;
        ids.setCount(8 * 6);
        // Prefilled with 5, a value no miss produces, so counting the -1 entries gives exactly the
        // elements written. For a refused rectangle that count has to be 0.
        for (int32_t& v : ids) v = 5;
        EXPECT_EQ(scene->readObjectIds(ids, c.x0, c.x1, c.y0, c.y1, 8), c.ok) << c.what;
        int32_t written = 0;
        for (int32_t v : ids) written += v == -1;
        EXPECT_EQ(written, c.count) << c.what << ": misses written as the invalid index";
    }
    // Refusing a rectangle is an ordinary result and must not mark the scene as broken.
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(SceneQueriesTest, TheDoubledRenderSizeWidensTheIdBuffer) {
    // With scale 2 the 8 columns become 16, so columns 0..100 of row 0 clamp to 0..15 and give 16
    // records.
    nebx::internals(*scene).renderScale() = 2;
    TsUtils::Table<HitRecord> hits;
    ASSERT_TRUE(scene->findClosestHits(hits, 0, 100, 0, 0, kFindHitIdsOnly));
    EXPECT_EQ(hits.count(), 16);
}

TEST_F(SceneQueriesTest, ADistanceProbeThatMeetsNothingIsFar) {
    const float p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0}, dir[3] = {0, 0, -1};
    EXPECT_FLOAT_EQ(scene->findDistance(p1, p2, dir, 40), 1e27f);
    expectControlBlockRestored();
}

// Offline jobs release the id buffers: id queries are refused, full records still work.
class OfflineSceneQueriesTest : public nebx::testing::ScenePassTest {};

TEST_F(OfflineSceneQueriesTest, WithoutIdBuffersIdQueriesAreRefused) {
    PerFrameBufferOptions options;
    options.offline = true;
    ASSERT_TRUE(create(8, 6, options));
    // Confirms the premise first: the two by two rectangles below lie inside the image, so only
    // the absent id buffer can explain the refusals.
    ASSERT_FALSE(scene->deviceData()[0].gpu.closestHitIds);
    TsUtils::Table<HitRecord> hits;
    EXPECT_FALSE(scene->findClosestHits(hits, 0, 1, 0, 1, kFindHitIdsOnly));
    EXPECT_EQ(hits.count(), 0);
    TsUtils::Table<int32_t> ids;
    ids.setCount(48);
    EXPECT_FALSE(scene->readObjectIds(ids, 0, 1, 0, 1, 8));
    EXPECT_FALSE(scene->readObjectAndGizmoIds(ids, 0, 1, 0, 1, 8));
}

}  // namespace
