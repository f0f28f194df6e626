// A bounding-volume hierarchy over records that supply a box. One build for every dimension;
// each dimension brings its split-axis choice and what its queries accept: in the plane, the
// boxes that contain a point; in space, over triangles, the boxes a ray passes and the nearest
// triangle to a point. The build splits at the median of the box centres, the top
// breadth-first until every worker has a subtree, the subtrees in parallel. A built hierarchy
// is immutable and answers queries from any thread.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

template <class Vec>
struct BvhDimension;

// A ray for the spatial hierarchy: the part between tMin and tMax counts.
struct BvhRay {
    Pos origin;
    Dir direction;
    float tMin = 0;
    float tMax = __builtin_huge_valf();
};

// The point of the triangle nearest to p. A triangle whose edges are both (near) zero is its
// first corner; one with a zero edge, or two equal edges, is a segment.
VERRIN_API Pos closestPointOnTriangle(const TriangleGeometry& triangle, const Pos& p) noexcept;

template <>
struct BvhDimension<Vector2> {
    static constexpr int kAxes = 2;
    static float at(const Vector2& v, int axis) noexcept { return axis ? v.y : v.x; }
    static Vector2 min(const Vector2& a, const Vector2& b) noexcept {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
    }
    static Vector2 max(const Vector2& a, const Vector2& b) noexcept {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
    }
    static BoundingBox<Vector2> empty() noexcept {
        constexpr float inf = __builtin_huge_valf();
        return {{inf, inf}, {-inf, -inf}};
    }
    // y when the box is taller than wide.
    static int splitAxis(const BoundingBox<Vector2>& b) noexcept {
        return b.max.y - b.min.y > b.max.x - b.min.x;
    }
    // Edges count as inside; a NaN coordinate is inside nothing.
    using Query = Vector2;
    static bool accepts(const BoundingBox<Vector2>& b, const Vector2& p) noexcept {
        return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y;
    }
};

template <>
struct BvhDimension<Pos> {
    static constexpr int kAxes = 3;
    static float at(const Pos& v, int axis) noexcept { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
    // All four lanes, so boxes of points whose spare lane differs still hold them.
    static Pos min(const Pos& a, const Pos& b) noexcept {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
    }
    static Pos max(const Pos& a, const Pos& b) noexcept {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
    }
    static BoundingBox<Pos> empty() noexcept {
        constexpr float inf = __builtin_huge_valf();
        return {{inf, inf, inf, inf}, {-inf, -inf, -inf, -inf}};
    }
    // The longest extent; ties go to the later axis.
    static int splitAxis(const BoundingBox<Pos>& b) noexcept {
        const float x = b.max.x - b.min.x, y = b.max.y - b.min.y, z = b.max.z - b.min.z;
        if (x > y && x > z) return 0;
        if (x <= y && y > z) return 1;
        return 2;
    }
    // The slab test. A zero direction component gives infinite reciprocals; a NaN slab bound (a
    // ray in the plane of a box face) leaves that axis unbounded.
    using Query = BvhRay;
    static bool accepts(const BoundingBox<Pos>& b, const BvhRay& ray) noexcept {
        constexpr float inf = __builtin_huge_valf();
        float nearT = -inf, farT = inf;
        for (int axis = 0; axis < 3; ++axis) {
            const float r = 1.0f / at(ray.direction, axis), o = at(ray.origin, axis);
            const float t1 = (at(b.min, axis) - o) * r, t2 = (at(b.max, axis) - o) * r;
            const float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
            if (!(t1 == t1) || !(t2 == t2)) continue;
            if (lo > nearT) nearT = lo;
            if (hi < farT) farT = hi;
        }
        return farT >= nearT && nearT <= ray.tMax && farT >= ray.tMin;
    }
    static float at(const Dir& v, int axis) noexcept { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
};

template <class Vec>
class VERRIN_API Bvh {
public:
    using Box = BoundingBox<Vec>;
    static constexpr uint32_t kLeaf =
        0x80000000u;  // in a leaf's child and on the last entry of a leaf in order
    static constexpr int32_t kStackSize = 300;

    struct Node {
        uint32_t child = 0;  // inner: first child (the second follows); leaf: first entry of order | kLeaf
        Box box = BvhDimension<Vec>::empty();
    };

    using Query = typename BvhDimension<Vec>::Query;

    // Replaces the hierarchy by one over the records with these boxes.
    void build(const Stack<Box>& boxes, int32_t maxLeafSize);
    // ... over the triangles' boxes. The triangles are not kept: queries take them again.
    void build(const Stack<TriangleGeometry>& triangles,
               int32_t maxLeafSize) requires std::is_same_v<Vec, Pos>;

    // Yields the leaves whose box the query accepts (contains the point; the ray passes), the
    // second child's subtree before the first's; the caller walks a leaf's entries of order up
    // to the one marked kLeaf, or takes them one by one from nextRecord.
    class Intersections {
    public:
        Intersections(const Bvh& bvh, const Query& query);
        const Node* next() noexcept;
        // The next entry of order (kLeaf set on a leaf's last) of the accepted leaves; false
        // after the last.
        bool nextRecord(uint32_t& entry) noexcept;

    private:
        const Bvh& m_bvh;
        Query m_query;
        int32_t m_stack[kStackSize];
        int32_t m_size = 0;
        int32_t m_record = -1;  // the next entry of the current leaf, -1 between leaves
    };
    Intersections getIntersectingRecords(const Query& query) const { return Intersections(*this, query); }

    // (squared distance, triangle index) of the nearest triangle to p whose squared distance is
    // below ceilingSquared, or (ceilingSquared, -1). A triangle at floorSquared or nearer ends
    // the search at once with (floorSquared, its index). Of equally near triangles the first
    // found stays.
    std::pair<float, int32_t> getNearestRecord(
        const Pos& p, float floorSquared, float ceilingSquared,
        const Stack<TriangleGeometry>& triangles) const requires std::is_same_v<Vec, Pos>;

    // The records of a leaf, in order.
    template <class F>
    static void forEachRecord(const Bvh& bvh, const Node& leaf, F&& f) {
        for (uint32_t i = leaf.child & ~kLeaf; i < uint32_t(bvh.order.size()); ++i) {
            f(int32_t(bvh.order[int32_t(i)] & ~kLeaf));
            if (bvh.order[int32_t(i)] & kLeaf) break;
        }
    }

    Stack<Node> nodes;      // node 0 is the root
    Stack<uint32_t> order;  // record indices in leaf order
};

template <class Vec>
Bvh<Vec>::Intersections::Intersections(const Bvh& bvh, const Query& query) : m_bvh(bvh), m_query(query) {
    if (!bvh.nodes.empty() && BvhDimension<Vec>::accepts(bvh.nodes[0].box, query)) m_stack[m_size++] = 0;
}

template <class Vec>
auto Bvh<Vec>::Intersections::next() noexcept -> const Node* {
    while (m_size > 0) {
        const Node& n = m_bvh.nodes[m_stack[--m_size]];
        if (n.child & kLeaf) return &n;
        for (uint32_t c = n.child; c < n.child + 2; ++c)
            if (m_size < kStackSize && BvhDimension<Vec>::accepts(m_bvh.nodes[int32_t(c)].box, m_query))
                m_stack[m_size++] = int32_t(c);
    }
    return nullptr;
}

template <class Vec>
bool Bvh<Vec>::Intersections::nextRecord(uint32_t& entry) noexcept {
    while (m_record < 0) {
        const Node* leaf = next();
        if (!leaf) return false;
        // An empty hierarchy's root is a leaf without entries.
        if ((leaf->child & ~kLeaf) < uint32_t(m_bvh.order.size())) m_record = int32_t(leaf->child & ~kLeaf);
    }
    entry = m_bvh.order[m_record];
    m_record = entry & kLeaf ? -1 : m_record + 1;
    return true;
}

}  // namespace Verrin
