// The light tree as the kernels read it: one 64-byte node per tree node, in the builder's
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
    // The orientation bound of the lights below: every light's emission axis lies within the
    // spread's angle of the unit axis, and each light emits within the emission angle of its own
    // axis (a cosine of -1: all round, no cut). The builder widens the spread by the axis'
    // rounding. The cone sits in the record beside the box, in the form the walk works with,
    // rather than in a buffer of its own: the walk reads both children's box and cone together,
    // and the two adjacent 64-byte children fill two cache lines.
    float axis[3];
    float cosSpread, sinSpread;
    float cosEmission;
    float radius;  // of the bounding sphere: half the diagonal
    uint32_t reserved;
};
static_assert(sizeof(HLSLLightTreeNode) == 64, "HLSLLightTreeNode is sixteen words");
static_assert(offsetof(HLSLLightTreeNode, childOrLight) == 0);
static_assert(offsetof(HLSLLightTreeNode, parent) == 4);
static_assert(offsetof(HLSLLightTreeNode, centre) == 8);
static_assert(offsetof(HLSLLightTreeNode, diagonal2) == 20);
static_assert(offsetof(HLSLLightTreeNode, intensity) == 24);
static_assert(offsetof(HLSLLightTreeNode, extents) == 28);
static_assert(offsetof(HLSLLightTreeNode, axis) == 32);
static_assert(offsetof(HLSLLightTreeNode, cosSpread) == 44);
static_assert(offsetof(HLSLLightTreeNode, sinSpread) == 48);
static_assert(offsetof(HLSLLightTreeNode, cosEmission) == 52);
static_assert(offsetof(HLSLLightTreeNode, radius) == 56);
static_assert(offsetof(HLSLLightTreeNode, reserved) == 60);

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

// ---- The walk's bound on what a node's lights give a point, two children at once

namespace light_tree_lanes {
// Four lanes of the processor's vector unit (the two children in the first two), without an
// intrinsics header: this record header is widely included.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
inline F4 sqrt4(F4 x) { return __builtin_ia32_sqrtps(x); }
inline F4 abs4(F4 x) { return (F4)((I4)x & 0x7FFFFFFF); }
inline F4 atMost1(F4 x) { return x < 1.0f ? x : F4{1.0f, 1.0f, 1.0f, 1.0f}; }
}  // namespace light_tree_lanes

// What the orientation and side of nodes a and b allow their lights to give point p of unit
// normal n, as a factor of each one's intensity over the squared distance (factor), and the
// squared distance from p to each one's box (reach2, exact; the walk's floor on it is its own).
// A zero normal stands for no side. Towards p, no light below a node can emit at a smaller
// angle to its axis than the angle between the node's axis and the way from the box's centre
// to p, less the spread and the box's angular radius seen from p (that of its bounding sphere):
// past the emission angle nothing reaches p. Within it the cosine of that least angle bounds
// what a light emitting by the cosine of its angle gives (a one-sided panel, a narrow spot), and
// lights that emit wider than their hemisphere count whole. The normal bounds the receiving side
// the same way: a box wholly below p's horizon gives it nothing, else the cosine of its least
// angle to the normal. From within the bounding sphere (or with a box past the float range) any
// way is open.
// This is the walk's inner loop: both children side by side in vector lanes, without branches
// (the lanes would take different ones), in cosines and sines without trigonometry, each scaled
// by the distance d to p rather than divided by it, so that the only divide comes last and the
// square roots do not wait on one another; the spread and the angular radius are taken off
// together, as one angle. The record holds what depends on the node alone (the unit axis, the
// sphere's radius), so that a visit works only what depends on p.
inline void lightTreeChildBounds(const HLSLLightTreeNode& a, const HLSLLightTreeNode& b, const float p[3],
                                 const float n[3], float factor[2], float reach2[2]) {
    using namespace light_tree_lanes;
    const F4 one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {0.0f, 0.0f, 0.0f, 0.0f};
    F4 w[3];
    for (int k = 0; k < 3; ++k) w[k] = F4{p[k] - a.centre[k], p[k] - b.centre[k], 0.0f, 0.0f};
    const F4 d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const F4 r2 = 0.25f * F4{a.diagonal2, b.diagonal2, 0.0f, 0.0f};
    const I4 outside = (d2 > r2) & (d2 < __builtin_inff());
    // d cos U and d sin U of the box's angular radius U.
    const F4 dCosU = sqrt4(outside ? d2 - r2 : zero), dSinU = {a.radius, b.radius, 0.0f, 0.0f};
    const F4 e = {a.cosEmission, b.cosEmission, -1.0f, -1.0f};
    const I4 cone = e > -1.0f;
    const F4 inv = one / (outside ? d2 : one);  // 1 / d^2
    // The cosine and sine of the axis' angle to the way to p, times d.
    const F4 c = F4{a.axis[0], b.axis[0], 0.0f, 0.0f} * w[0] + F4{a.axis[1], b.axis[1], 0.0f, 0.0f} * w[1] +
                 F4{a.axis[2], b.axis[2], 0.0f, 0.0f} * w[2];
    const F4 s2 = d2 - c * c, s = sqrt4(s2 > 0.0f ? s2 : zero);
    // The spread and U together, times d: past a half turn any way is open.
    const F4 cs = {a.cosSpread, b.cosSpread, 1.0f, 1.0f}, ss = {a.sinSpread, b.sinSpread, 0.0f, 0.0f};
    const F4 cosX = cs * dCosU - ss * dSinU, sinX = ss * dCosU + cs * dSinU;
    const I4 open = (sinX < 0.0f) | (c >= cosX);
    // The cosine of the least angle, times d^2.
    const F4 least = open ? d2 : c * cosX + s * sinX;
    I4 cut = cone & (least <= e * d2);
    F4 f = cone & (e >= 0.0f) ? atMost1(least * inv) : one;
    if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f) {
        // The same for the normal's angle to the way to the box, times d.
        const F4 cn = -(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]);
        const F4 sn2 = d2 - cn * cn, sn = sqrt4(sn2 > 0.0f ? sn2 : zero);
        const F4 leastN = cn >= dCosU ? d2 : cn * dCosU + sn * dSinU;
        cut |= leastN <= 0.0f;
        f *= atMost1(leastN * inv);
    }
    const F4 result = outside ? (cut ? zero : f) : one;
    // The box round the centre, from its extents word.
    const I4 extents = {int32_t(a.extents), int32_t(b.extents), 0, 0};
    const F4 step = dSinU * (1.0f / 1023.0f);
    F4 box2 = zero;
    for (int k = 0; k < 3; ++k) {
        const F4 half = step * __builtin_convertvector((extents >> (10 * k)) & 1023, F4);
        const F4 out = abs4(w[k]) - half;
        box2 += out > 0.0f ? out * out : zero;
    }
    factor[0] = result[0], factor[1] = result[1];
    reach2[0] = box2[0], reach2[1] = box2[1];
}

// The orientation factor of one node (see lightTreeChildBounds).
inline float lightTreeOrientationFactor(const HLSLLightTreeNode& node, const float p[3], const float n[3]) {
    float factor[2], reach2[2];
    lightTreeChildBounds(node, node, p, n, factor, reach2);
    return factor[0];
}

}  // namespace nebx
