// Collision avoidance: the first of two overlapping boxes wins, whatever shape the tree takes.
#include "sources/ScatterCore/instanceFiltering/collision_avoidance_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/ScatterCore/random_streams.h"

namespace collision_avoidance_filter_test {

using namespace Verrin;
using namespace Verrin::Scatter;

const BoundingBox<Pos> kUnit{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};

// A turn about z with uniform scale, then a move to (x, y, z); the w of each row holds the
// translation. With kUnit, at(x) covers x - 0.5 to x + 0.5 along x.
AffineTm at(float x, float y = 0, float z = 0, float angle = 0, float scale = 1) {
    AffineTm tm;
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    tm.rows[0] = {c, -s, 0, x};
    tm.rows[1] = {s, c, 0, y};
    tm.rows[2] = {0, 0, scale, z};
    return tm;
}

OrientedBoundingBox box(const AffineTm& tm) { return OrientedBoundingBox(kUnit, tm); }

// The filter's answers for the boxes in order.
std::vector<bool> kept(const std::vector<OrientedBoundingBox>& boxes) {
    CollisionAvoidanceFilter filter;
    const InstanceData instance;
    std::vector<bool> out;
    for (const OrientedBoundingBox& b : boxes) out.push_back(filter.apply(instance, b));
    return out;
}

TEST(CollisionAvoidanceFilter, TheFirstOfTwoOverlappingBoxesWins) {
    struct Case {
        const char* what;
        AffineTm second;
        bool secondKept;
    };
    // About pi / 4. On the diagonal the unit square reaches 0.7071 and the turned one 0.5,
    // together 1.2071. Centres at (1.1, 1.1) are 1.556 away, so the boxes are apart although their
    // world bounds share 0.393 to 0.5; at (0.7, 0.7) the distance is 0.99 and they collide.
    const float quarter = 0.78539816f;
    // A gap of 0.001 is well above the pads of about 6e-6 and 1e-5, so the tree's bounds already
    // part those two boxes. Touching faces must get through to the exact test and count there as a
    // collision.
    const Case cases[] = {
        {"identical transforms", at(0), false},
        {"touching faces", at(1), false},
        {"a hair apart", at(1.001f), true},
        {"overlapping", at(0.6f, 0.3f), false},
        {"turned, apart although the world boxes overlap", at(1.1f, 1.1f, 0, quarter), true},
        {"turned into the corner", at(0.7f, 0.7f, 0, quarter), false},
        {"far above", at(0, 0, 3), true},
        {"small inside", at(0.1f, 0, 0, 0, 0.1f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kept({box(at(0)), box(c.second)}), (std::vector<bool>{true, c.secondKept})) << c.what;
    }
}

TEST(CollisionAvoidanceFilter, BoxesThatAreNotNumbersTakeNoPart) {
    // An instance whose transform went NaN, first or later, must not switch the avoidance off
    // for the others, nor remove them.
    AffineTm nanMove = at(0), nanTurn = at(0);
    nanMove.rows[0].w = std::nanf("");
    nanTurn.rows[1].x = std::nanf("");
    for (const AffineTm& bad : {nanMove, nanTurn}) {
        // The bad box comes back as kept, yet the next box is kept too and then blocks its copy
        // and the one at 0.5, as if it were the first.
        EXPECT_EQ(kept({box(bad), box(at(0)), box(at(0)), box(at(0.5f))}),
                  (std::vector<bool>{true, true, false, false}));
        EXPECT_EQ(kept({box(at(0)), box(bad), box(at(0.5f)), box(at(3))}),
                  (std::vector<bool>{true, true, false, true}));
    }
    CollisionAvoidanceFilter filter;
    const InstanceData instance;
    EXPECT_TRUE(filter.apply(instance, box(nanMove)));
    // apply returned true but nothing was stored, so the count stays 0 and the next box becomes
    // the root.
    EXPECT_EQ(filter.boxCount(), 0);
    EXPECT_TRUE(filter.apply(instance, box(at(0))));
    EXPECT_FALSE(filter.apply(instance, box(at(0.2f))));
    EXPECT_EQ(filter.boxCount(), 1);
}

TEST(CollisionAvoidanceFilter, AgreesWithTestingEveryKeptBox) {
    // Boxes of several sizes and turns, many overlapping: the tree must answer as a plain scan
    // over every kept box would, through its leaf splits and rebuilds.
    Xorshift64Star random{12345};
    std::vector<OrientedBoundingBox> boxes;
    for (int k = 0; k < 3000; ++k) {
        const float x = random.nextFloat() * 60, y = random.nextFloat() * 60, z = random.nextFloat() * 3;
        boxes.push_back(box(at(x, y, z, random.nextFloat() * 6.2831853f, 0.2f + 1.5f * random.nextFloat())));
    }
    std::vector<bool> expected;
    // The pointers stay valid because boxes is no longer growing when they are taken.
    std::vector<const OrientedBoundingBox*> stored;
    for (const OrientedBoundingBox& b : boxes) {
        bool free = true;
        // The stored box is the one asked, as in the filter, so both sides run the same exact test
        // in the same direction.
        for (const OrientedBoundingBox* s : stored) free = free && !s->intersects(b);
        expected.push_back(free);
        if (free) stored.push_back(&b);
    }
    CollisionAvoidanceFilter filter;
    const InstanceData instance;
    std::vector<bool> got;
    for (const OrientedBoundingBox& b : boxes) got.push_back(filter.apply(instance, b));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(filter.boxCount(), int32_t(stored.size()));
    // The limits on the kept count make sure that both answers occur often; a run that kept or
    // dropped nearly everything would prove little.
    EXPECT_GT(stored.size(), 300u);
    EXPECT_LT(stored.size(), 2900u);

    // The tree's shape: leaves within the maximum, each entry once, every box inside its node's.
    int32_t entries = 0;
    // Indexed by Entry::sequence, which numbers the stored boxes from 0 without gaps. A repeated
    // index shows a duplicate, and the entry count below shows a lost one.
    std::vector<bool> seen(stored.size(), false);
    std::vector<int32_t> pending{0};
    const auto inside = [](const BoundingBox<Pos>& in, const BoundingBox<Pos>& out) {
        return out.min.x <= in.min.x && out.min.y <= in.min.y && out.min.z <= in.min.z &&
               in.max.x <= out.max.x && in.max.y <= out.max.y && in.max.z <= out.max.z;
    };
    while (!pending.empty()) {
        const CollisionAvoidanceFilter::Node& node = filter.nodes()[pending.back()];
        pending.pop_back();
        if (node.reference & CollisionAvoidanceFilter::kLeaf) {
            const auto& leaf = filter.leaves()[int32_t(node.reference & ~CollisionAvoidanceFilter::kLeaf)];
            EXPECT_LE(leaf.size(), CollisionAvoidanceFilter::kMaxLeafSize);
            for (const CollisionAvoidanceFilter::Entry& e : leaf) {
                EXPECT_TRUE(inside(e.bounds, node.box));
                ASSERT_LT(e.sequence, seen.size());
                EXPECT_FALSE(seen[e.sequence]);
                seen[e.sequence] = true;
                ++entries;
            }
            continue;
        }
        for (uint32_t c = node.reference; c < node.reference + 2; ++c) {
            EXPECT_TRUE(inside(filter.nodes()[int32_t(c)].box, node.box));
            pending.push_back(int32_t(c));
        }
    }
    EXPECT_EQ(entries, filter.boxCount());
    // More than 50 nodes means that the splits really ran; an unsplit tree has just the root.
    EXPECT_GT(filter.nodes().size(), 50);
}

TEST(CollisionAvoidanceFilter, WorldBoundsHoldTheBoxCorners) {
    const OrientedBoundingBox b = box(at(3, -2, 1, 0.4f, 2));
    const BoundingBox<Pos> bounds = orientedBoxBounds(b);
    for (int corner = 0; corner < 8; ++corner) {
        Pos p = b.center();
        for (int axis = 0; axis < 3; ++axis) {
            // Each bit of corner picks the sign along one box axis: corner 5, binary 101, means
            // +x, -y, +z. The comparisons with axis below select one column of the rotation, so p
            // moves by that column times h.
            const float sign = (corner >> axis) & 1 ? 1.0f : -1.0f;
            const float h = b.halfExtents()[axis] * sign;
            p.x += b.rotation().rows[0].x * (axis == 0) * h + b.rotation().rows[0].y * (axis == 1) * h +
                   b.rotation().rows[0].z * (axis == 2) * h;
            p.y += b.rotation().rows[1].x * (axis == 0) * h + b.rotation().rows[1].y * (axis == 1) * h +
                   b.rotation().rows[1].z * (axis == 2) * h;
            p.z += b.rotation().rows[2].x * (axis == 0) * h + b.rotation().rows[2].y * (axis == 1) * h +
                   b.rotation().rows[2].z * (axis == 2) * h;
        }
        EXPECT_TRUE(bounds.min.x <= p.x && p.x <= bounds.max.x && bounds.min.y <= p.y &&
                    p.y <= bounds.max.y && bounds.min.z <= p.z && p.z <= bounds.max.z)
            << corner;
    }
    // The turn is about z, so the height stays 2. The pad adds about 4e-5 per side here, and the
    // tolerance checks that it remains small.
    EXPECT_NEAR(bounds.max.z - bounds.min.z, 2, 1e-3f);
}

}  // namespace collision_avoidance_filter_test
