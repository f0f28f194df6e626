// The light tree as the kernels read it: one 32-byte node per tree node, in the builder's
// order (node 0 is the root, the two children of an inner node are adjacent).
#pragma once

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
    float unused;
};
static_assert(sizeof(HLSLLightTreeNode) == 32, "HLSLLightTreeNode is eight words");
static_assert(offsetof(HLSLLightTreeNode, childOrLight) == 0);
static_assert(offsetof(HLSLLightTreeNode, parent) == 4);
static_assert(offsetof(HLSLLightTreeNode, centre) == 8);
static_assert(offsetof(HLSLLightTreeNode, diagonal2) == 20);
static_assert(offsetof(HLSLLightTreeNode, intensity) == 24);

}  // namespace nebx
