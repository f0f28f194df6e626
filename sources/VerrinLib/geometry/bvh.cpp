#include "sources/VerrinLib/geometry/bvh.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin {

namespace {

template <class Vec>
struct BvhBuild {
    using D = BvhDimension<Vec>;
    using Node = typename Bvh<Vec>::Node;
    struct Reference {
        uint32_t record;
        BoundingBox<Vec> box;
    };
    struct Range {
        int32_t node, begin, end;
    };

    Stack<Reference> refs;
    int32_t maxLeaf;

    // A box with a coordinate that is not a number holds nothing. Kept as it is, it would make
    // its ancestors' boxes not a number too, depending on the order of the union, and hide their
    // other records from every query.
    static BoundingBox<Vec> usable(const BoundingBox<Vec>& box) {
        for (int axis = 0; axis < D::kAxes; ++axis)
            if (std::isnan(D::at(box.min, axis)) || std::isnan(D::at(box.max, axis))) return D::empty();
        return box;
    }

    BoundingBox<Vec> unite(int32_t a, int32_t b) const {
        BoundingBox<Vec> box = D::empty();
        for (int32_t i = a; i < b; ++i)
            box = {D::min(box.min, refs[i].box.min), D::max(box.max, refs[i].box.max)};
        return box;
    }

    // Makes node r.node a leaf, or appends its two children to nodes and returns their ranges.
    bool split(Stack<Node>& nodes, const Range& r, Range out[2]) {
        Node& node = nodes[r.node];
        if (r.end - r.begin <= maxLeaf) {
            node.child = uint32_t(r.begin) | Bvh<Vec>::kLeaf;
            if (r.end > r.begin) refs[r.end - 1].record |= Bvh<Vec>::kLeaf;
            return false;
        }
        const int axis = D::splitAxis(node.box);
        const int32_t mid = (r.begin + r.end) / 2;
        // Empty boxes have no centre (infinity minus infinity): they go last, so that the
        // selection sees a strict order.
        std::nth_element(refs.begin() + r.begin, refs.begin() + mid, refs.begin() + r.end,
                         [axis](const Reference& a, const Reference& b) {
                             const float ka = D::at(a.box.min, axis) + D::at(a.box.max, axis);
                             const float kb = D::at(b.box.min, axis) + D::at(b.box.max, axis);
                             return ka < kb || (std::isnan(kb) && !std::isnan(ka));
                         });
        const int32_t first = nodes.size();
        node.child = uint32_t(first);
        nodes.add(Node{0, unite(r.begin, mid)});
        nodes.add(Node{0, unite(mid, r.end)});
        out[0] = {first, r.begin, mid};
        out[1] = {first + 1, mid, r.end};
        return true;
    }
};

}  // namespace

template <class Vec>
void Bvh<Vec>::build(const Stack<Box>& boxes, int32_t maxLeafSize) {
    BvhBuild<Vec> b{{}, std::max(maxLeafSize, 1)};
    b.refs.reserve(boxes.size());
    for (int32_t i = 0; i < boxes.size(); ++i) b.refs.add({uint32_t(i), BvhBuild<Vec>::usable(boxes[i])});
    // clear(), not "= {}": clang 14 leaves the destructor of the temporary of the latter
    // undefined where nothing else in this file needs it.
    nodes.clear();
    order.clear();
    nodes.add(Node{0, b.unite(0, b.refs.size())});

    // The top, breadth-first, until every worker can take a subtree.
    Scheduler* worker = Scheduler::getWorkerThreadScheduler();
    Scheduler& scheduler = worker ? *worker : Scheduler::highPriorityInstance();
    const int32_t workers = std::max(1, scheduler.parallelWorkerThreadsCount());
    using Range = typename BvhBuild<Vec>::Range;
    Stack<Range> queue;
    queue.add({0, 0, b.refs.size()});
    int32_t head = 0;
    Range children[2];
    while (queue.size() - head < workers && queue.size() > head)
        if (b.split(nodes, queue[head++], children)) {
            queue.add(children[0]);
            queue.add(children[1]);
        }

    // The subtrees, depth-first, each into a private array that starts with its queued node.
    const int32_t subtrees = queue.size() - head;
    Stack<Stack<Node>> parts;
    for (int32_t i = 0; i < subtrees; ++i) parts.add(Stack<Node>{nodes[queue[head + i].node]});
    Verrin::Detail::parallelFor(0, subtrees, 1, TaskPriority::Normal, scheduler, {}, [&](int32_t i) {
        Stack<Node>& part = parts[i];
        Stack<Range> stack;
        stack.add({0, queue[head + i].begin, queue[head + i].end});
        Range next[2];
        while (!stack.empty()) {
            const Range r = stack.last();
            stack.removeAt(stack.size() - 1);
            if (b.split(part, r, next)) {
                stack.add(next[0]);
                stack.add(next[1]);
            }
        }
    });
    for (int32_t i = 0; i < subtrees; ++i) {
        Stack<Node>& part = parts[i];
        const uint32_t shift = uint32_t(nodes.size() - 1);
        for (Node& n : part)
            if (!(n.child & kLeaf)) n.child += shift;
        nodes[queue[head + i].node] = part[0];
        for (int32_t k = 1; k < part.size(); ++k) nodes.add(part[k]);
    }
    order.reserve(b.refs.size());
    for (const auto& r : b.refs) order.add(r.record);
}

// The plane hierarchy here, before the triangle members are defined: an explicit instantiation
// takes only the members defined by then, and clang 14 would also instantiate those whose
// constraint a plane hierarchy does not meet.
template class VERRIN_API Bvh<Vector2>;

template <class Vec>
void Bvh<Vec>::build(const Stack<TriangleGeometry>& triangles,
                     int32_t maxLeafSize) requires std::is_same_v<Vec, Pos> {
    using D = BvhDimension<Pos>;
    Stack<Box> boxes;
    boxes.reserve(triangles.size());
    for (const TriangleGeometry& t : triangles) {
        const Pos b = t.point + t.dir1, c = t.point + t.dir2;
        // The spare lanes too: a box over every lane of the three corners.
        const Pos b4{b.x, b.y, b.z, t.point.w + t.dir1.w}, c4{c.x, c.y, c.z, t.point.w + t.dir2.w};
        // A corner that is not finite would spread into the boxes of its neighbours and hide
        // them from the nearest query: such a triangle gets the empty box, which that query
        // never expands.
        const auto finite = [](const Pos& v) {
            return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        };
        if (!finite(t.point) || !finite(b) || !finite(c)) {
            boxes.add(D::empty());
            continue;
        }
        boxes.add(Box{D::min(D::min(t.point, b4), c4), D::max(D::max(t.point, b4), c4)});
    }
    build(boxes, maxLeafSize);
}

namespace {

float distanceSquared(const Pos& a, const Pos& b) noexcept {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Per axis the distance outside the box, squared and summed.
float boxDistanceSquared(const BoundingBox<Pos>& box, const Pos& p) noexcept {
    const auto outside = [](float lo, float hi, float v) { return std::max(std::max(lo - v, v - hi), 0.0f); };
    const float x = outside(box.min.x, box.max.x, p.x), y = outside(box.min.y, box.max.y, p.y),
                z = outside(box.min.z, box.max.z, p.z);
    return x * x + y * y + z * z;
}

}  // namespace

template <class Vec>
std::pair<float, int32_t> Bvh<Vec>::getNearestRecord(
    const Pos& p, float floorSquared, float ceilingSquared,
    const Stack<TriangleGeometry>& triangles) const requires std::is_same_v<Vec, Pos> {
    if (order.empty() || nodes.empty()) return {ceilingSquared, -1};
    struct Entry {
        uint32_t code;
        float distance;
    };
    Entry stack[kStackSize];
    int32_t size = 0;
    float best = ceilingSquared;
    int32_t bestIndex = -1;
    Entry current{nodes[0].child, 0};
    for (;;) {
        if (!(current.distance < best)) {
            if (size == 0) break;
            current = stack[--size];
            continue;
        }
        if (current.code & kLeaf) {
            for (int32_t i = int32_t(current.code & ~kLeaf); i < order.size(); ++i) {
                const uint32_t entry = order[i];
                const int32_t index = int32_t(entry & ~kLeaf);
                const float d = distanceSquared(p, closestPointOnTriangle(triangles[index], p));
                if (d < best) {
                    best = d;
                    bestIndex = index;
                    if (d <= floorSquared) return {floorSquared, index};
                }
                if (entry & kLeaf) break;
            }
            if (size == 0) break;
            current = stack[--size];
            continue;
        }
        const int32_t c = int32_t(current.code);
        const Entry first{nodes[c].child, boxDistanceSquared(nodes[c].box, p)};
        const Entry second{nodes[c + 1].child, boxDistanceSquared(nodes[c + 1].box, p)};
        const bool firstNearer = first.distance < second.distance;
        current = firstNearer ? first : second;
        if (size < kStackSize) stack[size++] = firstNearer ? second : first;
    }
    return {best, bestIndex};
}

template class VERRIN_API Bvh<Pos>;

namespace {

bool isZero(const Dir& v) noexcept {
    return std::fabs(v.x) <= 1e-6f && std::fabs(v.y) <= 1e-6f && std::fabs(v.z) <= 1e-6f;
}

Pos closestOnSegment(const Pos& a, const Dir& e, const Pos& p) noexcept {
    const float t = std::clamp(dot(e, p - a) / dot(e, e), 0.0f, 1.0f);
    return a + e * t;
}

}  // namespace

Pos closestPointOnTriangle(const TriangleGeometry& triangle, const Pos& p) noexcept {
    const Pos& a = triangle.point;
    const Dir &e1 = triangle.dir1, &e2 = triangle.dir2;
    const bool zero1 = isZero(e1), zero2 = isZero(e2);
    if (zero1 && zero2) return a;
    if (zero1) return closestOnSegment(a, e2, p);
    if (zero2) return closestOnSegment(a, e1, p);
    if (isZero(e1 - e2)) return closestOnSegment(a, e2, p);

    // The Voronoi regions of the corners, then of the edges, then the inside.
    const Pos b = a + e1, c = a + e2;
    const float d1 = dot(e1, p - a), d2 = dot(e2, p - a);
    if (d1 <= 0 && d2 <= 0) return a;
    const float d3 = dot(e1, p - b), d4 = dot(e2, p - b);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + e1 * (d1 / (d1 - d3));
    const float d5 = dot(e1, p - c), d6 = dot(e2, p - c);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + e2 * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (e2 - e1) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return a + (e1 * vb + e2 * vc) * (1 / (va + vb + vc));
}

}  // namespace Verrin
