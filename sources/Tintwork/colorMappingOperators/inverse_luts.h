// Inverse look-up tables, built once from a forward table so that a mapped colour can be taken
// back by one lookup: a 1D table inverted per channel by bisection, and a 3D table inverted by a
// weighted mean over the nearest forward entries, found through a kd-tree over the forward
// outputs. Both can spread their entries over the scheduler's workers; the constructor waits,
// and the entries are the same bits whichever thread computed them.
#pragma once

#include <cstdint>

#include "sources/Tintwork/colorMappingOperators/lut_tables.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/stack.h"

namespace Verrin {

class TINTWORK_API InverseLut1D : public Lut1D {
public:
    // Throws Exception for a forward table with fewer than two points per side or entries that
    // do not match its size.
    InverseLut1D(const Lut1D& forward, bool parallel);

    // The forward input whose output is target, per channel. The bracket starts at the
    // table's first and last outputs, which is right while the outputs span the input domain
    // (as they do for the tables this inverts); the table is taken to increase on every channel.
    static Rgb invertValue(const Lut1D& forward, float target);
};

// The forward table's output colours with their entry indices, split at box midpoints into
// leaves of at most 20 points (up to 126 where many points coincide).
class TINTWORK_API PointKdTree {
public:
    struct Point {
        Rgb colour;
        int32_t index;
    };
    struct Box {
        Rgb min, max;
    };
    // axis 0 to 2 (red, green, blue): an inner node, its left child next, its right child at
    // right; axis -1: a leaf of count points from first, with its tight box.
    struct Node {
        int32_t axis;
        float split;
        int32_t right;
        int32_t first;
        int32_t count;
        int32_t box;
    };
    struct Found {
        int32_t index;
        float distanceSquared;
    };

    explicit PointKdTree(const Lut3D& forward);

    // Up to k of the points nearest to query strictly within radius (infinity: unlimited) into
    // heap, a max-heap by distance holding count of them; returns the new count.
    int32_t findNearest(const Rgb& query, float radius, Found* heap, int32_t k, int32_t count) const;

    const Stack<Node>& nodes() const noexcept { return m_nodes; }

private:
    void build(int32_t begin, int32_t end, Box box, int32_t forcedSplits);

    Stack<Point> m_points;
    Box m_bounds;
    Stack<Node> m_nodes;
    Stack<Box> m_leafBoxes;
};

class TINTWORK_API InverseLut3D : public Lut3D {
public:
    // Throws Exception as InverseLut1D does.
    InverseLut3D(const Lut3D& forward, bool parallel);

    // The input colour whose forward output is target: the grid positions of the (up to 16)
    // entries within 2/N weighted by 2^(-N^2 d^2), else the nearest entry's position.
    static Rgb invertColor(const Lut3D& forward, const PointKdTree& tree, const Rgb& target);
};

}  // namespace Verrin
