// The light tree as the kernels read it: one 32-byte node per tree node, in the builder's
// order (node 0 is the root, the two children of an inner node are adjacent).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace nebx {

struct HLSLLightTreeNode {
    // An inner node: the bitwise NOT of its first child's index; a leaf: the GPU light
    // index of its light.
    int32_t childOrLight;
    int32_t parent;  // -1 for the root
    float centre[3];
    float diagonal2;  // squared length of the bounds' diagonal
    float intensity;  // the sum of the peak intensities of the lights below
    // The bounds' half-extents along x, y and z, ten bits each (x lowest) in 1023rds of the
    // half-diagonal, rounded up: the box round centre holds the lights' bounds.
    uint32_t extents;
};
static_assert(sizeof(HLSLLightTreeNode) == 32, "HLSLLightTreeNode is eight words");
static_assert(offsetof(HLSLLightTreeNode, childOrLight) == 0);
static_assert(offsetof(HLSLLightTreeNode, parent) == 4);
static_assert(offsetof(HLSLLightTreeNode, centre) == 8);
static_assert(offsetof(HLSLLightTreeNode, diagonal2) == 20);
static_assert(offsetof(HLSLLightTreeNode, intensity) == 24);
static_assert(offsetof(HLSLLightTreeNode, extents) == 28);

// The extents word of a box of these half-extents and squared diagonal.
inline uint32_t packLightTreeExtents(const float halfExtent[3], float diagonal2) {
    const float halfDiagonal = 0.5f * std::sqrt(diagonal2);
    uint32_t word = 0;
    for (int a = 0; a < 3; ++a) {
        // Without a finite half-diagonal (a light at the float range's end) the box is the
        // sphere's.
        float q = 1023.0f;
        if (halfDiagonal > 0 && std::isfinite(halfDiagonal) && std::isfinite(halfExtent[a])) {
            const float up = std::ceil(halfExtent[a] / halfDiagonal * 1023.0f);
            q = up > 0 ? (up < 1023.0f ? up : 1023.0f) : 0.0f;
        }
        word |= uint32_t(q) << (10 * a);
    }
    return word;
}

// The half-extents a node's extents word gives.
inline void lightTreeHalfExtents(const HLSLLightTreeNode& n, float halfExtent[3]) {
    const float step = std::sqrt(n.diagonal2) * (0.5f / 1023.0f);
    for (int a = 0; a < 3; ++a) halfExtent[a] = step * float((n.extents >> (10 * a)) & 1023u);
}

}  // namespace nebx
