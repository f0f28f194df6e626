// A bounding-volume hierarchy over records that supply a box, for point queries: which
// records' boxes contain a point. One build for every dimension; each dimension brings its
// split-axis choice and its containment test. The build splits at the median of the box
// centres, the top breadth-first until every worker has a subtree, the subtrees in parallel.
// A built hierarchy is immutable and answers queries from any thread.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

template <class Vec>
struct BvhDimension;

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
    static bool contains(const BoundingBox<Vector2>& b, const Vector2& p) noexcept {
        return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y;
    }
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

    // Replaces the hierarchy by one over the records with these boxes.
    void build(const Stack<Box>& boxes, int32_t maxLeafSize);

    // Yields the leaves whose box contains the point, the second child's subtree before the
    // first's; the caller walks a leaf's entries of order up to the one marked kLeaf.
    class Intersections {
    public:
        Intersections(const Bvh& bvh, const Vec& point);
        const Node* next() noexcept;

    private:
        const Bvh& m_bvh;
        Vec m_point;
        int32_t m_stack[kStackSize];
        int32_t m_size = 0;
    };
    Intersections getIntersectingRecords(const Vec& point) const { return Intersections(*this, point); }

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
Bvh<Vec>::Intersections::Intersections(const Bvh& bvh, const Vec& point) : m_bvh(bvh), m_point(point) {
    if (!bvh.nodes.empty() && BvhDimension<Vec>::contains(bvh.nodes[0].box, point)) m_stack[m_size++] = 0;
}

template <class Vec>
auto Bvh<Vec>::Intersections::next() noexcept -> const Node* {
    while (m_size > 0) {
        const Node& n = m_bvh.nodes[m_stack[--m_size]];
        if (n.child & kLeaf) return &n;
        for (uint32_t c = n.child; c < n.child + 2; ++c)
            if (m_size < kStackSize && BvhDimension<Vec>::contains(m_bvh.nodes[int32_t(c)].box, m_point))
                m_stack[m_size++] = int32_t(c);
    }
    return nullptr;
}

}  // namespace Verrin
