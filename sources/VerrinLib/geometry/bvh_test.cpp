/*
 * Checks the plane and triangle hierarchies by building small hand-worked scenes and larger
 * generated ones, then comparing what queries yield with worked answers, a brute-force search or a
 * plain recursive walk. Trees are built inside a task on a scheduler made for that one build,
 * because the build sizes its breadth-first top by the worker count of the scheduler it runs on.
 * Several tests repeat a scene with 1, 2 and 8 workers and expect the same results. Others put NaN
 * or infinite coordinates beside ordinary records, which must stay findable.
 */
#include "sources/VerrinLib/geometry/bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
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
        // The leaf's list must exist before its records are walked, since the callback appends to
        // out.back().
        out.emplace_back();
        Bvh<Vector2>::forEachRecord(bvh, *leaf, [&](int32_t r) { out.back().push_back(r); });
    }
    return out;
}

// Built on a worker of a scheduler of its own: outside a worker the build takes the library's.
Bvh<Vector2> built(const Stack<Box>& boxes, int32_t leaf, int32_t workers = 2) {
    // The worker count steers the build: it splits breadth-first until that many subtrees are
    // queued. The wait() below is needed because the task refers to bvh and boxes by reference and
    // runs on a scheduler local to this function.
    Scheduler scheduler(Verrin::String(u"BvhTest"), Verrin::SchedulerWorkerThreadPriority::Normal, workers);
    Bvh<Vector2> bvh;
    Verrin::asyncEval(Verrin::TaskPriority::Highest, scheduler, [&] { bvh.build(boxes, leaf); })->wait();
    return bvh;
}

// Boxes [i, i + 0.5] x [0, 1] with gaps of 0.5 between them, so a point at x = i + 0.25 and y =
// 0.5 lies in box i alone.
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
    // A range splits at (begin + end) / 2 while it holds more than 3 records. For 7 records the
    // cut is at 3: [0, 3) is a leaf, and [3, 7) is cut again at 5, giving leaves of 3, 2 and 2
    // and, with the root and one inner node, 5 nodes.
    const Case cases[] = {{0, 1, {0}}, {3, 1, {3}}, {4, 3, {2, 2}}, {7, 5, {3, 2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const Bvh<Vector2> bvh = built(row(c.records), 3);
        ASSERT_EQ(bvh.nodes.size(), c.nodes);
        std::vector<int> sizes;
        for (const auto& n : bvh.nodes) {
            // Inner nodes hold a child index without the kLeaf bit and have no records of their
            // own to count.
            if (!(n.child & Bvh<Vector2>::kLeaf)) continue;
            int size = 0;
            if (c.records) Bvh<Vector2>::forEachRecord(bvh, n, [&](int32_t) { ++size; });
            sizes.push_back(size);
        }
        EXPECT_EQ(sizes, c.leafSizes);
        ASSERT_EQ(bvh.order.size(), c.records);
    }
    const Bvh<Vector2> empty = built({}, 3);
    // The root of an empty hierarchy is a leaf starting at entry 0, hence the bare kLeaf bit. Its
    // box runs from +infinity down to -infinity, so no point is inside it.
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
    // The unit here is the leaf, not the record: the point is inside both child boxes, x up to 1.3
    // and x from 1.15, so both leaves are yielded whole, including records 1 and 2, whose own
    // boxes do not contain it.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], (std::vector<int32_t>{0, 1}));
    // Only the size is checked for the second child's leaf; the order of its two records is left
    // open.
    EXPECT_EQ(hits[0].size(), 2u);
    // Edges are inclusive, so y = 1 still counts. Only the first child holds x = 1, as the second
    // begins at 1.15.
    EXPECT_EQ(query(bvh, {1.0f, 1.0f}).size(), 1u);  // on the corner of records 0 and 1
    EXPECT_TRUE(query(bvh, {1.0f, 1.0001f}).empty());
    // Each comparison with NaN is false, so the root itself already refuses the point.
    EXPECT_TRUE(query(bvh, {NAN, 0.5f}).empty());
}

// Node numbers do depend on the worker count, because the top is numbered breadth-first and the
// subtrees depth-first. The comparison is therefore made on the yielded leaves: their records,
// their grouping and their order.
TEST(Bvh, TheTreeDoesNotDependOnTheWorkerCount) {
    Stack<Box> boxes;
    for (int i = 0; i < 5000; ++i) {
        // Fractional parts of multiples spread the boxes over a 100 x 50 area without a random
        // generator.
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
    // Without this, three empty results would also compare equal.
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

// ---- The spatial form over triangles.

using Verrin::BvhRay;
using Verrin::closestPointOnTriangle;
using Verrin::Dir;
using Verrin::Pos;
using Verrin::TriangleGeometry;
using Tree = Bvh<Pos>;

// Turns three corners into the stored form, one corner and the two edges leaving it. The spare
// lane of the edges is zero.
TriangleGeometry triangle(Pos a, Pos b, Pos c) {
    return TriangleGeometry{a, Dir{b.x - a.x, b.y - a.y, b.z - a.z, 0},
                            Dir{c.x - a.x, c.y - a.y, c.z - a.z, 0}};
}

Tree builtTriangles(const Stack<TriangleGeometry>& triangles, int32_t workers = 2) {
    Scheduler scheduler(Verrin::String(u"BvhTest"), Verrin::SchedulerWorkerThreadPriority::Normal, workers);
    Tree bvh;
    // With a leaf size of 1 every triangle gets its own leaf, so each entry of order carries kLeaf
    // and the tree is as deep as it can be for the scene.
    Verrin::asyncEval(Verrin::TaskPriority::Highest, scheduler, [&] { bvh.build(triangles, 1); })->wait();
    return bvh;
}

// The sum is formed exactly as in the nearest query, because the random tests compare squared
// distances with plain equality rather than a tolerance.
float distanceSquared(const Pos& a, const Pos& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

void expectNear(const Pos& got, const Pos& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Random triangles in a 10-unit cube, some of them points and segments.
Stack<TriangleGeometry> randomTriangles(int n, uint32_t seed) {
    // A fixed seed repeats the same scene on each run, and the braced initialisers below draw
    // their numbers from left to right.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(0, 10), edge(-0.6f, 0.6f);
    Stack<TriangleGeometry> triangles;
    for (int i = 0; i < n; ++i) {
        TriangleGeometry t{Pos{at(random), at(random), at(random), 0},
                           Dir{edge(random), edge(random), edge(random), 0},
                           Dir{edge(random), edge(random), edge(random), 0}};
        // Both edges zero make a point, equal edges make a segment. Where both conditions hold, as
        // for i = 0 or 323, the second copies a zero edge and the triangle stays a point.
        if (i % 17 == 0) t.dir1 = t.dir2 = Dir{};
        if (i % 19 == 0) t.dir2 = t.dir1;
        triangles.add(t);
    }
    return triangles;
}

std::pair<float, int32_t> bruteNearest(const Stack<TriangleGeometry>& triangles, const Pos& p,
                                       float ceiling) {
    std::pair<float, int32_t> best{ceiling, -1};
    for (int32_t i = 0; i < triangles.size(); ++i) {
        const float d = distanceSquared(p, closestPointOnTriangle(triangles[i], p));
        // The strict comparison keeps the lowest index among equals and returns -1 if nothing lies
        // below the ceiling. A NaN distance fails it, so triangles with such corners are passed
        // over.
        if (d < best.first) best = {d, i};
    }
    return best;
}

std::vector<uint32_t> rayRecords(const Tree& bvh, const BvhRay& ray) {
    std::vector<uint32_t> out;
    auto it = bvh.getIntersectingRecords(ray);
    // Entries are kept raw, with the kLeaf bit, so that comparing two lists also compares where
    // leaves end. Callers that want triangle indices mask the bit off.
    for (uint32_t entry; it.nextRecord(entry);) out.push_back(entry);
    return out;
}

// The records of every leaf whose box, and every ancestor's, the ray's slab test accepts.
void acceptedRecords(const Tree& bvh, int32_t node, const BvhRay& ray, std::multiset<int32_t>& out) {
    // A recursive check on the iterator's explicit stack. It goes to the first child before the
    // second, the reverse of the iterator, which is why the records are gathered in a multiset
    // that forgets order.
    const Tree::Node& n = bvh.nodes[node];
    if (!Verrin::BvhDimension<Pos>::accepts(n.box, ray)) return;
    if (n.child & Tree::kLeaf) {
        Tree::forEachRecord(bvh, n, [&](int32_t r) { out.insert(r); });
        return;
    }
    acceptedRecords(bvh, int32_t(n.child), ray, out);
    acceptedRecords(bvh, int32_t(n.child) + 1, ray, out);
}

TEST(TriangleBvh, ClosestPointInEachRegionAndOnDegenerateTriangles) {
    // a = (0, 0, 0), b = (4, 0, 0), c = (0, 4, 0); points lifted by 1 in z.
    const TriangleGeometry t = triangle({0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0});
    // For "edge bc" at (3, 3, 1): d3 = -4, d4 = 12, d5 = 12 and d6 = -4, so va = 16 - 144 = -128
    // selects that edge, and 16 / (16 + 16) = 0.5 puts the result halfway from b to c, at (2, 2,
    // 0). The lift in z changes no region, since the edges have no z part.
    const struct {
        const char* region;
        Pos p, expected;
    } rows[] = {
        {"corner a", {-1, -1, 1, 0}, {0, 0, 0, 0}},   {"corner b", {6, -1, 1, 0}, {4, 0, 0, 0}},
        {"edge ab", {2, -3, 1, 0}, {2, 0, 0, 0}},     {"corner c", {-1, 6, 1, 0}, {0, 4, 0, 0}},
        {"edge ac", {-3, 2, 1, 0}, {0, 2, 0, 0}},     {"edge bc", {3, 3, 1, 0}, {2, 2, 0, 0}},
        {"inside", {1, 1.5f, 1, 0}, {1, 1.5f, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.region);
        expectNear(closestPointOnTriangle(t, row.p), row.expected);
    }
    const Pos a{1, 2, 3, 0};
    const Dir e{2, 0, 0, 0};
    // An edge of 1e-7 counts as zero because the limit is 1e-6 per axis. On the segments the
    // parameter is clamped: for "second edge zero" it is 16 / 4 = 4, cut to 1, the far end (3, 2,
    // 3); for "equal edges" it is -2 / 4, raised to 0, the corner a.
    const struct {
        const char* kind;
        TriangleGeometry t;
        Pos p, expected;
    } degenerate[] = {
        {"point", {a, Dir{}, Dir{1e-7f, 0, 0, 0}}, {5, 5, 5, 0}, a},
        {"first edge zero", {a, Dir{}, e}, {2, 7, 3, 0}, {2, 2, 3, 0}},
        {"second edge zero", {a, e, Dir{}}, {9, 2, 3, 0}, {3, 2, 3, 0}},
        {"equal edges", {a, e, e}, {0, 2, 0, 0}, a},
    };
    for (const auto& row : degenerate) {
        SCOPED_TRACE(row.kind);
        const Pos got = closestPointOnTriangle(row.t, row.p);
        // Dividing by the squared length of a zero edge would show up here as a value that is not
        // finite.
        EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z));
        expectNear(got, row.expected);
    }
}

TEST(TriangleBvh, EmptyAndSingleTriangleHierarchies) {
    const Tree empty = builtTriangles({});
    // An empty triangle list is fine here: with no entries in order the query returns the ceiling
    // and -1 before it reads a triangle.
    EXPECT_EQ(empty.getNearestRecord(Pos{1, 2, 3, 0}, 0, 42, {}), std::make_pair(42.0f, -1));
    // The slab test sorts its two bounds, so the infinite empty box passes it. The list is empty
    // because nextRecord skips a leaf whose first entry lies beyond the end of order.
    EXPECT_TRUE(rayRecords(empty, BvhRay{Pos{}, Dir{1, 0, 0, 0}}).empty());

    Stack<TriangleGeometry> one;
    one.add(triangle({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}));
    const Tree single = builtTriangles(one);
    ASSERT_EQ(single.nodes.size(), 1);
    // Start entry 0 with the kLeaf bit. The only entry of order is the same number for another
    // reason: it is record 0 and also the last of its leaf.
    EXPECT_EQ(single.nodes[0].child, 0x80000000u);
    ASSERT_EQ(single.order.size(), 1);
    EXPECT_EQ(single.order[0], 0x80000000u);
    const auto nearest = single.getNearestRecord(Pos{0.25f, 0.25f, 2, 0}, 0, 100, one);
    // The point is 2 above the inside of the triangle, so the squared distance is 4. At height 20
    // it is 400, above the ceiling of 100.
    EXPECT_FLOAT_EQ(nearest.first, 4);
    EXPECT_EQ(nearest.second, 0);
    // Beyond the ceiling: nothing.
    EXPECT_EQ(single.getNearestRecord(Pos{0.25f, 0.25f, 20, 0}, 0, 100, one), std::make_pair(100.0f, -1));
}

TEST(TriangleBvh, TheFloorEndsTheSearchAndTiesKeepTheFirstFound) {
    // Two unit triangles at x = -3 and x = +3, the point in the middle: equally far.
    const TriangleGeometry left = triangle({-3, 0, 0, 0}, {-3, 1, 0, 0}, {-3, 0, 1, 0});
    const TriangleGeometry right = triangle({3, 0, 0, 0}, {3, 1, 0, 0}, {3, 0, 1, 0});
    for (const bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst);
        Stack<TriangleGeometry> list;
        list.add(leftFirst ? left : right);
        list.add(leftFirst ? right : left);
        const Tree bvh = builtTriangles(list);
        // Equal boxes: the second child (the larger centre, the right one) is searched first and
        // stays the answer.
        const auto tie = bvh.getNearestRecord(Pos{0, 0, 0, 0}, 0, 1000, list);
        // The other child waits with box distance 9. Since 9 < 9 is false it is dropped unopened,
        // so the first answer stays.
        EXPECT_FLOAT_EQ(tie.first, 9);
        EXPECT_EQ(tie.second, leftFirst ? 1 : 0);
        // Within the floor: the floor itself.
        const auto floored = bvh.getNearestRecord(Pos{-2.5f, 0.2f, 0.2f, 0}, 1, 1000, list);
        // The true squared distance is 0.5 x 0.5 = 0.25, but a hit at or below the floor of 1 is
        // reported as the floor.
        EXPECT_EQ(floored.first, 1.0f);
        EXPECT_EQ(floored.second, leftFirst ? 0 : 1);
    }
}

TEST(TriangleBvh, RaysWithZeroDirectionComponents) {
    Stack<TriangleGeometry> list;
    list.add(triangle({2, 0, 0, 0}, {3, 0, 0, 0}, {2, 1, 1, 0}));     // box [2, 3] x [0, 1] x [0, 1]
    list.add(triangle({-3, 5, 5, 0}, {-2, 5, 5, 0}, {-3, 6, 6, 0}));  // box [-3, -2] x [5, 6] x [5, 6]
    const Tree bvh = builtTriangles(list);
    const auto records = [&](const BvhRay& ray) {
        std::vector<int32_t> out;
        for (uint32_t r : rayRecords(bvh, ray)) out.push_back(int32_t(r & ~Tree::kLeaf));
        return out;
    };
    const Dir alongX{1, 0, 0, 0};
    // The zero y and z components give bounds of -infinity and +infinity when the origin is
    // between the faces, leaving x to decide with [2, 3]. With y = 1.5 both y bounds are
    // -infinity, so the far end falls before the near one and the box is refused.
    EXPECT_EQ(records(BvhRay{Pos{0, 0.5f, 0.5f, 0}, alongX}), std::vector<int32_t>{0});
    EXPECT_TRUE(records(BvhRay{Pos{0, 1.5f, 0.5f, 0}, alongX}).empty());
    // In the plane of a face: 0 x infinity is not a number, and the axis is unbounded.
    EXPECT_EQ(records(BvhRay{Pos{0, 1, 0.5f, 0}, alongX}), std::vector<int32_t>{0});
    // Limited: ends before the box, or starts beyond it.
    EXPECT_TRUE(records(BvhRay{Pos{0, 0.5f, 0.5f, 0}, alongX, 0, 1.5f}).empty());
    // The box is passed between 2 and 3, so a ray that starts to count at 3.5 misses it, just as
    // one that ends at 1.5 does.
    EXPECT_TRUE(records(BvhRay{Pos{0, 0.5f, 0.5f, 0}, alongX, 3.5f, 10}).empty());
    EXPECT_EQ(records(BvhRay{Pos{-2.5f, 0, 5.5f, 0}, Dir{0, 1, 0, 0}}), std::vector<int32_t>{1});
}

TEST(TriangleBvh, RandomScenesAgreeWithBruteForceForEveryWorkerCount) {
    const Stack<TriangleGeometry> triangles = randomTriangles(3000, 7);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-2, 12), unit(-1, 1);
    std::vector<Pos> points;
    std::vector<BvhRay> rays;
    for (int i = 0; i < 200; ++i) {
        points.push_back(Pos{at(random), at(random), at(random), 0});
        Dir d{unit(random), unit(random), unit(random), 0};
        // Every fifth ray lies in a plane of constant y, which brings infinite reciprocals into
        // the random scene.
        if (i % 5 == 0) d.y = 0;
        rays.push_back(BvhRay{Pos{at(random), at(random), at(random), 0}, d, 0, 3});
    }
    std::vector<std::pair<float, int32_t>> firstNearest;
    std::vector<std::vector<uint32_t>> firstRays;
    for (const int32_t workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        const Tree bvh = builtTriangles(triangles, workers);
        std::vector<std::pair<float, int32_t>> nearest;
        std::vector<std::vector<uint32_t>> perRay;
        for (const Pos& p : points) {
            nearest.push_back(bvh.getNearestRecord(p, 0, 1e30f, triangles));
            const auto brute = bruteNearest(triangles, p, 1e30f);
            // Only the distance is compared with brute force, since equally near triangles may be
            // met in another order by the tree. The index is compared between worker counts
            // further down.
            EXPECT_EQ(nearest.back().first, brute.first);
        }
        for (const BvhRay& ray : rays) {
            perRay.push_back(rayRecords(bvh, ray));
            std::multiset<int32_t> got, want;
            for (uint32_t r : perRay.back()) got.insert(int32_t(r & ~Tree::kLeaf));
            acceptedRecords(bvh, 0, ray, want);
            EXPECT_EQ(got, want);
            // A set drops repeats, so equal sizes mean that no record was yielded twice.
            EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()).size(), got.size());
        }
        // The tree built with one worker becomes the reference for the other two counts, in yield
        // order and with leaf marks included.
        if (firstNearest.empty()) {
            firstNearest = nearest;
            firstRays = perRay;
        } else {
            EXPECT_EQ(nearest, firstNearest);
            EXPECT_EQ(perRay, firstRays);
        }
    }
    size_t hit = 0;
    for (const auto& r : firstRays) hit += !r.empty();
    // At least 21 of the 200 rays must yield something, or the ray comparisons above would prove
    // little.
    EXPECT_GT(hit, 20u);
}

// A record whose box is not a number anywhere must not hide the others: its ancestors' boxes
// would turn not a number too and every query would pass them by.
TEST(TriangleBvh, ATriangleThatIsNotANumberHidesNoOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Stack<TriangleGeometry> triangles = randomTriangles(64, 3);
    for (const int32_t workers : {1, 8})
        for (const bool inTheCorner : {true, false})
            for (int k = 0; k < triangles.size(); k += 7) {
                SCOPED_TRACE(testing::Message()
                             << workers << " workers, " << (inTheCorner ? "corner " : "edge ") << k);
                Stack<TriangleGeometry> list = triangles;
                // A NaN first corner spoils all three corners, as the other two are sums with it;
                // a NaN in dir1.y spoils only the second. Either way the build must give the
                // triangle the empty box, whose infinite distance keeps the query from opening it.
                if (inTheCorner)
                    list[k].point = Pos{nan, nan, nan, 0};
                else
                    list[k].dir1.y = nan;
                const Tree bvh = builtTriangles(list, workers);
                int wrong = 0;
                for (int i = 0; i < list.size(); ++i) {
                    if (i == k) continue;
                    const Pos p = list[i].point;
                    const auto got = bvh.getNearestRecord(p, 0, 1e30f, list);
                    // Queried from its own first corner, triangle i is at distance 0, which meets
                    // the floor of 0 and ends the search. Distance and index must both match brute
                    // force, and the damaged triangle k must not be the answer.
                    wrong += got != bruteNearest(list, p, 1e30f) || got.second == k;
                }
                EXPECT_EQ(wrong, 0);
            }
}

TEST(Bvh, ABoxThatIsNotANumberHidesNoOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        Stack<Box> boxes = row(16);
        boxes[k].min.x = nan;
        const Bvh<Vector2> bvh = built(boxes, 1);
        for (int i = 0; i < 16; ++i) {
            if (i == k) continue;
            // Exactly one leaf with one record is expected, as the leaf size is 1 and the boxes do
            // not touch. Record k is left out because its own box has become empty.
            const auto leaves = query(bvh, {i + 0.25f, 0.5f});
            ASSERT_EQ(leaves.size(), 1u);
            EXPECT_EQ(leaves[0], std::vector<int32_t>{i});
        }
    }
}

// Corners that are not numbers, or infinite, must neither break the build's ordering nor hide the
// finite triangles beside them from the nearest query.
TEST(TriangleBvh, TrianglesWithCornersThatAreNotFiniteHideNoOtherTriangle) {
    // Kept apart as the reference for brute force. The added triangles shift the indices in the
    // other list, so only distances can be compared between the two.
    const Stack<TriangleGeometry> finite = randomTriangles(600, 3);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(),
                    inf = std::numeric_limits<float>::infinity();
    Stack<TriangleGeometry> triangles;
    for (int32_t i = 0; i < finite.size(); ++i) {
        triangles.add(finite[i]);
        if (i % 9 == 0)
            triangles.add(TriangleGeometry{Pos{nan, float(i), 0, 0}, Dir{1, 0, 0, 0}, Dir{0, 1, 0, 0}});
        // The first corner is finite here and the other two lie at infinity, so testing the first
        // corner alone would not be enough for the build to recognise such a triangle.
        if (i % 13 == 0)
            triangles.add(TriangleGeometry{Pos{0, 0, float(i), 0}, Dir{inf, 0, 0, 0}, Dir{0, -inf, 0, 0}});
    }
    std::mt19937 random(17);
    std::uniform_real_distribution<float> at(-2, 12);
    for (const int32_t workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        const Tree bvh = builtTriangles(triangles, workers);
        // Triangles with an empty box keep their entry in order; they are made unreachable for the
        // nearest query, not removed.
        EXPECT_EQ(bvh.order.size(), triangles.size());
        for (int i = 0; i < 100; ++i) {
            const Pos p{at(random), at(random), at(random), 0};
            const auto got = bvh.getNearestRecord(p, 0, 1e30f, triangles);
            EXPECT_EQ(got.first, bruteNearest(finite, p, 1e30f).first);
            // Stops the test on -1 before the next line uses the index.
            ASSERT_GE(got.second, 0);
            EXPECT_TRUE(std::isfinite(triangles[got.second].point.x));
        }
        // A point that is not a number finds nothing.
        EXPECT_EQ(bvh.getNearestRecord(Pos{nan, 0, 0, 0}, 0, 4, triangles),
                  (std::pair<float, int32_t>{4, -1}));
    }
}

}  // namespace bvh_tests
