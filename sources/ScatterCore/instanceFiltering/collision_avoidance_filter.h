// Collision avoidance: keeps an instance only when its box overlaps none of the boxes kept
// before it, so the first of two overlapping instances wins. The kept boxes live in a dynamic
// bounding-volume tree: children chosen by the smaller volume growth, a leaf rebuilt by a
// volume heuristic once it holds more than half its maximum.
#pragma once

#include <cstdint>

#include "sources/ScatterCore/instanceFiltering/instance_filter.h"
#include "sources/ScatterCore/scatter_misc.h"
#include "sources/VerrinLib/geometry/oriented_box.h"

namespace Verrin::Scatter {

class CollisionAvoidanceFilter final
    : public IFilterOrModifier<const InstanceData, const OrientedBoundingBox> {
public:
    static constexpr int32_t kMinLeafSize = 1;
    static constexpr int32_t kMaxLeafSize = 20;
    static constexpr uint32_t kLeaf = 0x80000000u;

    // False (and nothing stored) when the box intersects a kept one; otherwise keeps the box.
    // A box with a NaN bound is kept but not stored: it neither blocks nor is blocked. The
    // instance itself is not read.
    bool apply(const InstanceData& instance, const OrientedBoundingBox& box) override;

    // Whether the box intersects a kept one.
    bool intersects(const OrientedBoundingBox& box) const;
    void insert(const OrientedBoundingBox& box);

    int32_t boxCount() const noexcept { return m_boxCount; }

    struct Entry {
        OrientedBoundingBox box;
        BoundingBox<Pos> bounds;  // world-axis bounds of the box
        uint32_t sequence = 0;    // boxes stored before it
    };
    struct Node {
        uint32_t reference = 0;  // kLeaf | leaf index, or the first of two consecutive children
        BoundingBox<Pos> box;
    };
    const Stack<Node>& nodes() const noexcept { return m_nodes; }
    const Stack<Stack<Entry>>& leaves() const noexcept { return m_leaves; }

private:
    // Turns the leaf under the node into a subtree where the split rule asks for it.
    void buildNode(int32_t node);

    Stack<Node> m_nodes;  // node 0 is the root
    Stack<Stack<Entry>> m_leaves;
    int32_t m_boxCount = 0;
};

// World-axis bounds of an oriented box, widened by a few units in the last place so that a
// box that only touches another one is never missed by the tree.
BoundingBox<Pos> orientedBoxBounds(const OrientedBoundingBox& box) noexcept;

}  // namespace Verrin::Scatter
