#include "sources/VerrinLib/geometry/bvh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/VerrinLib/thread/scheduler.h"

namespace bvh_tests {

using Verrin::Bvh;
using Verrin::Scheduler;
using Verrin::Stack;
using Verrin::Vector2;
using Box = Verrin::BoundingBox<Vector2>;

// The records of every leaf a query yields, in yield order, one list per leaf.
std::vector<std::vector<int32_t>> query(const Bvh<Vector2>& bvh, Vector2 p) {
    std::vector<std::vector<int32_t>> out;
    auto it = bvh.getIntersectingRecords(p);
    while (const auto* leaf = it.next()) {
        out.emplace_back();
        Bvh<Vector2>::forEachRecord(bvh, *leaf, [&](int32_t r) { out.back().push_back(r); });
    }
    return out;
}

// Built on a worker of a scheduler of its own: outside a worker the build takes the library's.
Bvh<Vector2> built(const Stack<Box>& boxes, int32_t leaf, int32_t workers = 2) {
    Scheduler scheduler(Verrin::String(u"BvhTest"), Verrin::SchedulerWorkerThreadPriority::Normal, workers);
    Bvh<Vector2> bvh;
    Verrin::asyncEval(Verrin::TaskPriority::Highest, scheduler, [&] { bvh.build(boxes, leaf); })->wait();
    return bvh;
}

Stack<Box> row(int n) {
    Stack<Box> boxes;
    for (int i = 0; i < n; ++i) boxes.add(Box{{float(i), 0}, {i + 0.5f, 1}});
    return boxes;
}

TEST(Bvh, LeafSizesAndEmptyHierarchies) {
    struct Case {
        int records;
        int nodes;
        std::vector<int> leafSizes;  // in node order
    };
    const Case cases[] = {{0, 1, {0}}, {3, 1, {3}}, {4, 3, {2, 2}}, {7, 5, {3, 2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const Bvh<Vector2> bvh = built(row(c.records), 3);
        ASSERT_EQ(bvh.nodes.size(), c.nodes);
        std::vector<int> sizes;
        for (const auto& n : bvh.nodes) {
            if (!(n.child & Bvh<Vector2>::kLeaf)) continue;
            int size = 0;
            if (c.records) Bvh<Vector2>::forEachRecord(bvh, n, [&](int32_t) { ++size; });
            sizes.push_back(size);
        }
        EXPECT_EQ(sizes, c.leafSizes);
        ASSERT_EQ(bvh.order.size(), c.records);
    }
    const Bvh<Vector2> empty = built({}, 3);
    EXPECT_EQ(empty.nodes[0].child, Bvh<Vector2>::kLeaf);
    EXPECT_TRUE(std::isinf(empty.nodes[0].box.min.x) && empty.nodes[0].box.min.x > 0);
    EXPECT_TRUE(query(empty, {0, 0}).empty());
    EXPECT_TRUE(query(empty, {NAN, 0}).empty());
}

TEST(Bvh, EdgesAreInsideAndTheSecondChildComesFirst) {
    // Record 0 and 3 overlap at (1.2, 0.5); 0 and 1 share the edge x = 1.
    Stack<Box> boxes;
    boxes.add(Box{{0, 0}, {1.3f, 1}});
    boxes.add(Box{{1, 0}, {1.1f, 1}});
    boxes.add(Box{{5, 0}, {6, 1}});
    boxes.add(Box{{1.15f, 0}, {7, 1}});
    const Bvh<Vector2> bvh = built(boxes, 2);
    // Keys 1.3, 2.1, 11, 8.15: {0, 1} in the first child, {3, 2} in the second.
    const auto hits = query(bvh, {1.2f, 0.5f});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(hits[0].size(), 2u);
    EXPECT_EQ(query(bvh, {1.0f, 1.0f}).size(), 1u);  // on the corner of records 0 and 1
    EXPECT_TRUE(query(bvh, {1.0f, 1.0001f}).empty());
    EXPECT_TRUE(query(bvh, {NAN, 0.5f}).empty());
}

TEST(Bvh, TheTreeDoesNotDependOnTheWorkerCount) {
    Stack<Box> boxes;
    for (int i = 0; i < 5000; ++i) {
        const float x = std::fmod(i * 0.6180339f, 1.0f) * 100, y = std::fmod(i * 0.4142135f, 1.0f) * 50;
        boxes.add(Box{{x, y}, {x + 1.5f, y + 0.7f}});
    }
    std::vector<std::vector<std::vector<int32_t>>> results;
    for (const int32_t workers : {1, 2, 8}) {
        const Bvh<Vector2> bvh = built(boxes, 3, workers);
        std::vector<std::vector<int32_t>> all;
        for (int i = 0; i < 400; ++i)
            for (auto& leaf : query(bvh, {std::fmod(i * 0.37f, 1.0f) * 100, std::fmod(i * 0.73f, 1.0f) * 50}))
                all.push_back(leaf);
        results.push_back(all);
    }
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

}  // namespace bvh_tests
