/*
 * Decides box by box whether a new oriented box may stay, by searching a binary tree of world-axis
 * bounds over the boxes kept so far. A cheap bounds overlap steers the search, and the exact
 * oriented test runs just on leaf entries whose bounds overlap. A box that passes is inserted: the
 * descent widens each node on its path, and an overfull leaf may be cut in two. Nodes refer to
 * children and leaves by index, because both arrays grow while the tree is rebuilt.
 */
#include "sources/ScatterCore/instanceFiltering/collision_avoidance_filter.h"

#include <algorithm>
#include <cmath>

namespace Verrin::Scatter {

namespace {

float at(const Pos& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

BoundingBox<Pos> unite(const BoundingBox<Pos>& a, const BoundingBox<Pos>& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z), 0},
            {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z), 0}};
}

float volume(const BoundingBox<Pos>& b) {
    return std::max(b.max.x - b.min.x, 0.0f) * std::max(b.max.y - b.min.y, 0.0f) *
           std::max(b.max.z - b.min.z, 0.0f);
}

// Touching faces count as overlap. A NaN coordinate makes its comparison false, so a box with one
// overlaps nothing.
bool overlap(const BoundingBox<Pos>& a, const BoundingBox<Pos>& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

constexpr float kBoxInf = __builtin_huge_valf();
constexpr BoundingBox<Pos> kEmpty{{kBoxInf, kBoxInf, kBoxInf, 0}, {-kBoxInf, -kBoxInf, -kBoxInf, 0}};

bool hasNaN(const BoundingBox<Pos>& b) {
    return std::isnan(b.min.x) || std::isnan(b.min.y) || std::isnan(b.min.z) || std::isnan(b.max.x) ||
           std::isnan(b.max.y) || std::isnan(b.max.z);
}

using BoxEntry = CollisionAvoidanceFilter::Entry;

BoundingBox<Pos> boundsOf(const BoxEntry* entries, int32_t n) {
    BoundingBox<Pos> b = kEmpty;
    for (int32_t i = 0; i < n; ++i) b = unite(b, entries[i].bounds);
    return b;
}

float centre(const BoxEntry& e, int axis) { return 0.5f * (at(e.bounds.min, axis) + at(e.bounds.max, axis)); }

}  // namespace

BoundingBox<Pos> orientedBoxBounds(const OrientedBoundingBox& box) noexcept {
    const Pos& c = box.center();
    const Matrix33& r = box.rotation();
    float extent[3];
    for (int i = 0; i < 3; ++i) {
        const Dir& row = r.rows[i];
        // The half extents are weighted by the absolute values of the rotation row: a unit box
        // turned 45 degrees about z reaches 0.5 x 0.7071 x 2 = 0.7071 along x.
        extent[i] = std::abs(row.x) * box.halfExtents()[0] + std::abs(row.y) * box.halfExtents()[1] +
                    std::abs(row.z) * box.halfExtents()[2];
    }
    // The pad grows with the coordinates, as float rounding does: centre (100, 0, 0) with extents
    // of 1 gives 4e-6 x 103 = 0.000412. A NaN in the centre or an extent reaches the pad, and
    // through it all six bounds.
    const float pad =
        4e-6f * (std::abs(c.x) + std::abs(c.y) + std::abs(c.z) + extent[0] + extent[1] + extent[2]);
    return {{c.x - extent[0] - pad, c.y - extent[1] - pad, c.z - extent[2] - pad, 0},
            {c.x + extent[0] + pad, c.y + extent[1] + pad, c.z + extent[2] + pad, 0}};
}

bool CollisionAvoidanceFilter::apply(const InstanceData&, const OrientedBoundingBox& box) {
    if (m_boxCount > 0 && intersects(box)) return false;
    insert(box);
    return true;
}

bool CollisionAvoidanceFilter::intersects(const OrientedBoundingBox& box) const {
    if (m_nodes.empty()) return false;
    const BoundingBox<Pos> bounds = orientedBoxBounds(box);
    if (!overlap(m_nodes[0].box, bounds)) return false;
    Stack<int32_t, HybridAllocator<int32_t, 64>> pending;
    pending.add(0);
    while (!pending.empty()) {
        const Node& node = m_nodes[pending.last()];
        pending.removeLast();
        if (node.reference & kLeaf) {
            for (const Entry& e : m_leaves[int32_t(node.reference & ~kLeaf)])
                if (overlap(e.bounds, bounds) && e.box.intersects(box)) return true;
            continue;
        }
        // Children are tested before they are pushed, so a popped node is known to overlap the
        // query bounds.
        for (uint32_t c = node.reference; c < node.reference + 2; ++c)
            if (overlap(m_nodes[int32_t(c)].box, bounds)) pending.add(int32_t(c));
    }
    return false;
}

void CollisionAvoidanceFilter::insert(const OrientedBoundingBox& box) {
    const BoundingBox<Pos> bounds = orientedBoxBounds(box);
    // A box of an instance whose transform is not a number overlaps nothing; as the first box
    // its bounds would become the root's and hide every later box from the queries.
    if (hasNaN(bounds)) return;
    const Entry entry{box, bounds, uint32_t(m_boxCount)};
    ++m_boxCount;
    if (m_nodes.empty()) {
        m_leaves.emplace().add(entry);
        m_nodes.add(Node{kLeaf | 0u, bounds});
        return;
    }
    int32_t current = 0;
    // The boxes on the path must grow with the entry, so that each ancestor still encloses it; a
    // node left unwidened would make queries miss the new box.
    m_nodes[0].box = unite(m_nodes[0].box, bounds);
    while (!(m_nodes[current].reference & kLeaf)) {
        const int32_t a = int32_t(m_nodes[current].reference), b = a + 1;
        const BoundingBox<Pos> ea = unite(m_nodes[a].box, bounds), eb = unite(m_nodes[b].box, bounds);
        const float ga = volume(ea) - volume(m_nodes[a].box), gb = volume(eb) - volume(m_nodes[b].box);
        current = ga <= gb ? a : b;
        m_nodes[current].box = ga <= gb ? ea : eb;
    }
    Stack<Entry>& leaf = m_leaves[int32_t(m_nodes[current].reference & ~kLeaf)];
    leaf.add(entry);
    // The limit is (1 + 20) / 2 = 10, so the eleventh entry triggers the first attempt. buildNode
    // may leave the leaf whole, and then the next entry tries again.
    if (leaf.size() > (kMinLeafSize + kMaxLeafSize) / 2) buildNode(current);
}

void CollisionAvoidanceFilter::buildNode(int32_t node) {
    const int32_t leafIndex = int32_t(m_nodes[node].reference & ~kLeaf);
    Stack<Entry>& leaf = m_leaves[leafIndex];
    const int32_t n = leaf.size();
    if (n <= kMinLeafSize) return;

    // The cheapest cut over the three axes: entries sorted by their centres along the axis,
    // cost = entries right x their volume + entries left x theirs.
    float bestCost = kBoxInf;
    int bestAxis = -1;
    int32_t bestCut = 0;
    Stack<float> rightVolume;
    for (int32_t j = 0; j < n; ++j) rightVolume.add(0);
    for (int axis = 0; axis < 3; ++axis) {
        std::stable_sort(leaf.begin(), leaf.end(), [axis](const Entry& a, const Entry& b) {
            return centre(a, axis) < centre(b, axis);
        });
        BoundingBox<Pos> right = kEmpty;
        // Slot j holds the volume around entries j to n - 1. Cuts run from 1 to n - 1, so neither
        // side is empty.
        for (int32_t j = n - 1; j >= 1; --j) {
            right = unite(right, leaf[j].bounds);
            rightVolume[j] = volume(right);
        }
        BoundingBox<Pos> left = kEmpty;
        for (int32_t j = 1; j < n; ++j) {
            left = unite(left, leaf[j - 1].bounds);
            const float cost = float(n - j) * rightVolume[j] + float(j) * volume(left);
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestCut = j;
            }
        }
    }
    if (bestAxis < 0) bestAxis = 0, bestCut = n / 2;  // NaN volumes: cut in the middle
    // Up to 20 entries split only if it pays: 11 entries cut into 5 and 6, each side with 0.4 of
    // the node's volume, cost 4.4 node volumes, and 11 > 6.4 splits. If the cost stayed infinite
    // the comparison fails, and just the size limit splits.
    const bool split = n > kMaxLeafSize || float(n) > bestCost / volume(m_nodes[node].box) + 2;
    if (!split) return;
    // The search left the entries sorted along z, so they are sorted along the winning axis again
    // before the cut.
    std::stable_sort(leaf.begin(), leaf.end(), [bestAxis](const Entry& a, const Entry& b) {
        return centre(a, bestAxis) < centre(b, bestAxis);
    });

    Stack<Entry> upper;
    upper.reserve(n - bestCut);
    for (int32_t j = bestCut; j < n; ++j) upper.add(leaf[j]);
    while (leaf.size() > bestCut) leaf.removeLast();
    const BoundingBox<Pos> lowerBox = boundsOf(leaf.begin(), leaf.size());
    const BoundingBox<Pos> upperBox = boundsOf(upper.begin(), upper.size());
    const int32_t upperLeaf = m_leaves.size();
    m_leaves.add(std::move(upper));  // leaf may move: not used below
    const int32_t first = m_nodes.size();
    // The lower half keeps the old leaf index. The children are added back to back, since a node
    // stores just the first child's index and the second is taken as the next one.
    m_nodes.add(Node{kLeaf | uint32_t(leafIndex), lowerBox});
    m_nodes.add(Node{kLeaf | uint32_t(upperLeaf), upperBox});
    m_nodes[node].reference = uint32_t(first);
    buildNode(first);
    buildNode(first + 1);
}

}  // namespace Verrin::Scatter
