/*
 * Builds inverse look-up tables by finding, for each grid point taken as an output, the input that
 * the forward table maps there. The 1D table bisects each channel. The 3D table puts the forward
 * entries into a k-d tree, gathers those near the target and averages their grid positions by
 * distance. Entries are computed independently of each other, and the tree is only read once
 * built, so the work can be spread over the scheduler.
 */
#include "sources/Tintwork/colorMappingOperators/inverse_luts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin {

namespace {

// Tables stored from outside (presets, pipelines) may carry any size; only a well-formed one
// is inverted.
void checkForward(const LutBase& forward, int32_t expectedEntries) {
    // Two points are the least that give a grid step, as 1 / (n - 1) divides by zero for one.
    if (forward.pointsPerSide < 2) throw Exception(LutBase::tooFewPointsMessage());
    if (forward.entries.size() != expectedEntries)
        throw Exception(u"A look-up table's entries do not match its points per side.");
}

// body(i) for i in [0, count): on the default scheduler when parallel and the grain leaves
// more than one piece, else in order here.
template <class Body>
void forEachIndex(int32_t count, int64_t grain, bool parallel, Body body) {
    if (!parallel || grain >= count) {
        for (int32_t i = 0; i < count; ++i) body(i);
        return;
    }
    // The wrapper refers to body on this stack frame, so parallelFor must have finished all
    // indices when it returns.
    const Function<void(int32_t)> function = [&](int32_t i) { body(i); };
    Detail::parallelFor(0, count, grain, TaskPriority::Normal, Scheduler::getDefaultScheduler(), {},
                        function);
}

constexpr int32_t kLeafCapacity = 20;
// Equal points cannot be told apart by any axis, so a larger leaf is accepted for them.
constexpr int32_t kMaxEqualLeaf = 126;
// Limits consecutive splits that take off a single point; after six the median is used, which
// keeps the recursion from growing as deep as the point count.
constexpr int32_t kMaxForcedSplits = 6;
constexpr int32_t kNearestCount = 16;

float squared(float v) { return v * v; }

// Per axis, the squared distance from v to the box (0 inside).
Rgb boxOffsets(const PointKdTree::Box& box, const Rgb& v) {
    // For a box side from 0.2 to 0.6, 0.9 gives 0.09, 0.1 gives 0.01 and 0.3 gives 0. The axes
    // stay apart so that findNearest can replace one of them when it crosses a split.
    Rgb d{};
    for (int a = 0; a < 3; ++a) {
        const float q = lane(v, a);
        lane(d, a) = q < lane(box.min, a)   ? squared(lane(box.min, a) - q)
                     : q > lane(box.max, a) ? squared(q - lane(box.max, a))
                                            : 0.0f;
    }
    return d;
}
float sum3(const Rgb& d) { return d.x + d.y + d.z; }

// A less-than order makes the standard heap functions keep the largest distance at heap[0], the
// one to give up first.
bool fartherFirst(const PointKdTree::Found& a, const PointKdTree::Found& b) {
    return a.distanceSquared < b.distanceSquared;
}

}  // namespace

// ---- InverseLut1D

InverseLut1D::InverseLut1D(const Lut1D& forward, bool parallel) : Lut1D(forward.pointsPerSide) {
    checkForward(forward, forward.pointsPerSide);
    const int32_t n = pointsPerSide;
    // About a hundred pieces for large tables: 1024 points give a grain of 10.
    const int64_t grain = n > 99 ? n / 100 : 1;
    forEachIndex(n, grain, parallel,
                 [&](int32_t i) { entries[i] = invertValue(forward, float(i) / float(n - 1)); });
}

Rgb InverseLut1D::invertValue(const Lut1D& forward, float target) {
    Rgb lo = forward.entries[0], hi = forward.entries[forward.pointsPerSide - 1];
    const float resolution = 1.0f / float(forward.pointsPerSide);
    // Halving a float interval ends within a few hundred steps; the cap only guards tables
    // whose outputs are not numbers.
    for (int step = 0; step < 512; ++step) {
        const float width =
            std::max({std::fabs(lo.x - hi.x), std::fabs(lo.y - hi.y), std::fabs(lo.z - hi.z)});
        // For entries running from 0 to 1 and 32 points, five halvings bring the width to 1/32 and
        // end the loop; the midpoint is then within 1/64 of either end.
        if (!(width > resolution)) break;
        const Rgb mid = (lo + hi) * 0.5f;
        const Rgb v = forward.lookup(mid);
        // The channels share the loop but each moves its own bound. An output equal to the target
        // moves the lower one, and the search needs outputs that do not fall as the input rises.
        for (int c = 0; c < 3; ++c) (target < lane(v, c) ? lane(hi, c) : lane(lo, c)) = lane(mid, c);
    }
    Rgb result = (lo + hi) * 0.5f;
    result.w = 0;
    return result;
}

// ---- PointKdTree

PointKdTree::PointKdTree(const Lut3D& forward) {
    const int32_t count = forward.entries.size();
    m_points.reserve(count);
    // Seeded from the first entry, so the table must not be empty; InverseLut3D checks it before
    // building the tree.
    m_bounds = Box{forward.entries[0], forward.entries[0]};
    for (int32_t i = 0; i < count; ++i) {
        const Rgb& c = forward.entries[i];
        // The entry's index travels with the colour, because build reorders the points and the
        // index is what leads back to a grid position.
        m_points.add(Point{c, i});
        for (int a = 0; a < 3; ++a) {
            lane(m_bounds.min, a) = std::min(lane(m_bounds.min, a), lane(c, a));
            lane(m_bounds.max, a) = std::max(lane(m_bounds.max, a), lane(c, a));
        }
    }
    build(0, count, m_bounds, 0);
}

void PointKdTree::build(int32_t begin, int32_t end, Box box, int32_t forcedSplits) {
    const int32_t count = end - begin;
    Point* points = m_points.data();
    const auto coord = [](const Point& p, int a) { return lane(p.colour, a); };
    // The widest axis of the box on which the points still differ.
    Rgb extent = box.max - box.min;
    // Stays -1 when the points are equal on all three axes.
    int32_t axis = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int candidate = extent.x > extent.y && extent.z < extent.x    ? 0
                              : extent.y >= extent.x && extent.z < extent.y ? 1
                                                                            : 2;
        const auto [lo, hi] = std::minmax_element(
            points + begin, points + end,
            [&](const Point& a, const Point& b) { return coord(a, candidate) < coord(b, candidate); });
        if (coord(*lo, candidate) != coord(*hi, candidate)) {
            axis = candidate;
            break;
        }
        // Rules this axis out so that the next attempt takes the widest of the others. With
        // extents 1, 0.5 and 0.2 and one shared red value, green is tried second.
        lane(extent, candidate) = 0.0f;
    }
    const bool degenerate = axis < 0;
    if (count <= kLeafCapacity || (degenerate && count <= kMaxEqualLeaf)) {
        // Shrunk to the points themselves, since the box from the splits may be much larger;
        // findNearest can then pass over more leaves.
        Box tight{points[begin].colour, points[begin].colour};
        for (int32_t i = begin; i < end; ++i)
            for (int a = 0; a < 3; ++a) {
                lane(tight.min, a) = std::min(lane(tight.min, a), coord(points[i], a));
                lane(tight.max, a) = std::max(lane(tight.max, a), coord(points[i], a));
            }
        m_nodes.add(Node{-1, 0.0f, -1, begin, count, m_leafBoxes.size()});
        m_leafBoxes.add(tight);
        return;
    }
    if (degenerate) axis = 2;
    const auto byAxis = [&](const Point& a, const Point& b) { return coord(a, axis) < coord(b, axis); };
    float split;
    int32_t mid;
    bool forced = false;
    if (forcedSplits < kMaxForcedSplits && !degenerate) {
        // Halves the box, not the points, so one side may end up empty.
        split = (lane(box.min, axis) + lane(box.max, axis)) * 0.5f;
        mid = int32_t(std::partition(points + begin, points + end,
                                     [&](const Point& p) { return coord(p, axis) <= split; }) -
                      points);
        // No point lies at or below the middle. The smallest one becomes the lower part by itself,
        // as an empty part would have no points to build a leaf from.
        if (mid == begin) {
            std::iter_swap(points + begin, std::min_element(points + begin, points + end, byAxis));
            split = coord(points[begin], axis);
            mid = begin + 1;
            forced = true;
        } else if (mid == end) {
            std::iter_swap(points + end - 1, std::max_element(points + begin, points + end, byAxis));
            split = coord(points[end - 1], axis);
            mid = end - 1;
            forced = true;
        }
    } else {
        // The median leaves points on both sides even when all are equal. Points equal to split
        // can then lie in either part, which the search allows for.
        mid = begin + count / 2;
        std::nth_element(points + begin, points + mid, points + end, byAxis);
        split = coord(points[mid], axis);
    }
    const int32_t self = m_nodes.size();
    m_nodes.add(Node{axis, split, -1, -1, 0, -1});
    Box lower = box, upper = box;
    lane(lower.max, axis) = split;
    lane(upper.min, axis) = split;
    // Only an unbroken run of forced splits counts; any other split starts again at 0.
    const int32_t next = forced ? forcedSplits + 1 : 0;
    build(begin, mid, lower, next);
    // The lower child always follows its parent directly, so only the upper one needs an index,
    // known once the lower subtree is complete. The node is addressed by index because the
    // recursion has added to m_nodes.
    m_nodes[self].right = m_nodes.size();
    build(mid, end, upper, next);
}

int32_t PointKdTree::findNearest(const Rgb& query, float radius, Found* heap, int32_t k,
                                 int32_t count) const {
    // Shrinks to the farthest kept distance once k points are found. The comparisons are strict,
    // so a point exactly at the radius is left out.
    float r2 = squared(radius);
    const Rgb rootOffsets = boxOffsets(m_bounds, query);
    if (!(sum3(rootOffsets) < r2)) return count;
    struct Pending {
        int32_t node;
        Rgb offsets;
    };
    Stack<Pending, HybridAllocator<Pending, 64>> stack;
    stack.add(Pending{0, rootOffsets});
    while (!stack.empty()) {
        const Pending current = stack.last();
        stack.removeLast();
        // r2 may have shrunk since this subtree was put on the stack.
        if (!(sum3(current.offsets) < r2)) continue;
        int32_t node = current.node;
        while (m_nodes[node].axis >= 0) {
            const Node& inner = m_nodes[node];
            const float q = lane(query, inner.axis);
            const bool right = inner.split <= q;
            Rgb far = current.offsets;
            // Crossing the split changes the distance on this axis only. The near side keeps its
            // offsets, and the sum never exceeds the true distance to a point beyond the split.
            lane(far, inner.axis) = squared(inner.split - q);
            if (sum3(far) < r2) stack.add(Pending{right ? node + 1 : inner.right, far});
            node = right ? inner.right : node + 1;
        }
        const Node& leaf = m_nodes[node];
        if (!(sum3(boxOffsets(m_leafBoxes[leaf.box], query)) < r2)) continue;
        for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
            const Rgb d = m_points[i].colour - query;
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (!(d2 < r2)) continue;
            // The heap is full and this point is nearer than its top, so the farthest one makes
            // room.
            if (count == k) {
                std::pop_heap(heap, heap + count, fartherFirst);
                --count;
            }
            heap[count++] = Found{m_points[i].index, d2};
            std::push_heap(heap, heap + count, fartherFirst);
            if (count == k) r2 = heap[0].distanceSquared;
        }
    }
    return count;
}

// ---- InverseLut3D

InverseLut3D::InverseLut3D(const Lut3D& forward, bool parallel) : Lut3D(forward.pointsPerSide) {
    const int32_t n = pointsPerSide;
    checkForward(forward, n * n * n);
    const PointKdTree tree(forward);
    const float step = 1.0f / float(n - 1);
    forEachIndex(n * n, 10, parallel && n * n > 10, [&](int32_t row) {
        // Red runs fastest, then green, then blue: with n = 4, row 6 is g = 2, b = 1. Each row
        // writes its own n entries, so parallel rows do not touch the same ones.
        const int32_t g = row % n, b = row / n;
        for (int32_t r = 0; r < n; ++r)
            entries[indexOf(r, g, b)] =
                invertColor(forward, tree, Rgb{float(r) * step, float(g) * step, float(b) * step, 0});
    });
}

Rgb InverseLut3D::invertColor(const Lut3D& forward, const PointKdTree& tree, const Rgb& target) {
    const int32_t n = forward.pointsPerSide;
    const float step = 1.0f / float(n - 1);
    // Turns an entry index back into the input colour it stands for. With n = 4, index 27 = 3 + 2
    // * 4 + 1 * 16 gives (1, 2/3, 1/3).
    const auto gridPosition = [&](int32_t j) {
        return Rgb{float(j % n) * step, float((j / n) % n) * step, float(j / (n * n)) * step, 0};
    };
    PointKdTree::Found found[kNearestCount];
    const int32_t count = tree.findNearest(target, 2.0f / float(n), found, kNearestCount, 0);
    Rgb weighted{};
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // The weight is 2^(-(n d)^2): 1 at the target, 1/2 at distance 1/n and about 1/16 at the
        // search radius 2/n.
        const float d2 = -float(n * n) * found[i].distanceSquared;
        const float w = exp2Approx(Float4{d2, d2, d2, d2}).x;
        weighted = weighted + gridPosition(found[i].index) * w;
        total += w;
    }
    if (count > 0 && total != 0.0f) {
        Rgb result = weighted / Rgb{total, total, total, total};
        result.w = 0;
        return result;
    }
    // No entry lies within the radius, as for targets the forward table never reaches, so the
    // single nearest entry at any distance stands in. Black is returned only if no entry has a
    // finite distance.
    PointKdTree::Found nearest[1];
    if (tree.findNearest(target, std::numeric_limits<float>::infinity(), nearest, 1, 0) == 0) return Rgb{};
    return gridPosition(nearest[0].index);
}

}  // namespace Verrin
