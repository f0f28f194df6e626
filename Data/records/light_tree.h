// The light tree as the kernels read it: one 48-byte node per tree node, in the builder's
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
    // spread's angle of the axis, and each light emits within the emission angle of its own
    // axis (a cosine of -1: all round, no cut). The cone grows the record past its first eight
    // words, which keep their places, rather than sitting in a buffer of its own: the walk
    // reads both children's box and cone together. The axis is octahedral, sixteen bits a
    // coordinate; the builder widens the spread by the axis' rounding.
    uint32_t axis;
    float cosSpread, sinSpread;
    float cosEmission;
};
static_assert(sizeof(HLSLLightTreeNode) == 48, "HLSLLightTreeNode is twelve words");
static_assert(offsetof(HLSLLightTreeNode, childOrLight) == 0);
static_assert(offsetof(HLSLLightTreeNode, parent) == 4);
static_assert(offsetof(HLSLLightTreeNode, centre) == 8);
static_assert(offsetof(HLSLLightTreeNode, diagonal2) == 20);
static_assert(offsetof(HLSLLightTreeNode, intensity) == 24);
static_assert(offsetof(HLSLLightTreeNode, extents) == 28);
static_assert(offsetof(HLSLLightTreeNode, axis) == 32);
static_assert(offsetof(HLSLLightTreeNode, cosSpread) == 36);
static_assert(offsetof(HLSLLightTreeNode, sinSpread) == 40);
static_assert(offsetof(HLSLLightTreeNode, cosEmission) == 44);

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

// A unit direction as an octahedral word (x in the low sixteen bits) and back; the word's
// direction is unit too.
inline uint32_t packOctahedral(const float d[3]) {
    const float l1 = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
    float u = l1 > 0 ? d[0] / l1 : 0.0f, v = l1 > 0 ? d[1] / l1 : 0.0f;
    if (l1 > 0 && d[2] < 0) {
        const float fu = (1.0f - std::fabs(v)) * (u >= 0 ? 1.0f : -1.0f);
        const float fv = (1.0f - std::fabs(u)) * (v >= 0 ? 1.0f : -1.0f);
        u = fu, v = fv;
    }
    auto q = [](float x) {
        const float c = x > -1.0f ? (x < 1.0f ? x : 1.0f) : -1.0f;
        return uint32_t(std::lround((c * 0.5f + 0.5f) * 65535.0f));
    };
    return q(u) | (q(v) << 16);
}

// The word's direction before it is made unit (of length 1 / sqrt(3) to 1), without branches:
// the walk decodes two a level and scales by the length where it is needed.
inline void unpackOctahedralUnscaled(uint32_t word, float d[3]) {
    const float u = float(word & 0xFFFFu) * (2.0f / 65535.0f) - 1.0f;
    const float v = float(word >> 16) * (2.0f / 65535.0f) - 1.0f;
    const float z = 1.0f - std::fabs(u) - std::fabs(v);
    const float fx = (1.0f - std::fabs(v)) * (u >= 0 ? 1.0f : -1.0f);
    const float fy = (1.0f - std::fabs(u)) * (v >= 0 ? 1.0f : -1.0f);
    d[0] = z < 0 ? fx : u, d[1] = z < 0 ? fy : v, d[2] = z;
}

inline void unpackOctahedral(uint32_t word, float d[3]) {
    unpackOctahedralUnscaled(word, d);
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d[0] *= inv, d[1] *= inv, d[2] *= inv;
}

// What a node's orientation and side allow its lights to give point p of unit normal n, as a
// factor of its intensity over the squared distance; a zero normal stands for no side. Towards
// p, no light below can emit at a smaller angle to its axis than the angle between the node's
// axis and the way from the box's centre to p, less the spread and the box's angular radius
// seen from p (that of its bounding sphere): past the emission angle nothing reaches p. Within
// it the cosine of that least angle bounds what a light emitting by the cosine of its angle
// gives (a one-sided panel, a narrow spot), and lights that emit wider than their hemisphere
// count whole. The normal bounds the receiving side the same way: a box wholly below p's
// horizon gives it nothing, else the cosine of its least angle to the normal.
// The walk's inner loop, two children a level: worked in cosines and sines without
// trigonometry, each scaled by the distance d to p (and the axis' length L as decoded) rather
// than divided by it, so that the only divide comes last and the square roots do not wait on
// one another; the spread and the angular radius are taken off together, as one angle. Bounds
// by comparison, not fmin / fmax: those are library calls unless math may skip not-a-numbers.
inline float lightTreeOrientationFactor(const HLSLLightTreeNode& node, const float p[3], const float n[3]) {
    const float w[3] = {p[0] - node.centre[0], p[1] - node.centre[1], p[2] - node.centre[2]};
    const float d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const float r2 = 0.25f * node.diagonal2;
    // Within the bounding sphere (or with a box past the float range) any way is open.
    if (!(d2 > r2) || !std::isfinite(d2)) return 1.0f;
    // d cos U and d sin U of the box's angular radius U.
    const float dCosU = std::sqrt(d2 - r2), dSinU = 0.5f * std::sqrt(node.diagonal2);
    const float e = node.cosEmission;
    const bool cone = e > -1.0f;
    float a[3] = {0.0f, 0.0f, 1.0f};
    if (cone) unpackOctahedralUnscaled(node.axis, a);
    const float L2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], L = std::sqrt(L2);
    const float inv = 1.0f / (d2 * L);  // 1 / (d^2 L)
    float factor = 1.0f;
    if (cone) {
        // The cosine and sine of the axis' angle to the way to p, times d L.
        const float c = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
        const float s2 = d2 * L2 - c * c, s = std::sqrt(s2 > 0.0f ? s2 : 0.0f);
        // The spread and U together, times d: past a half turn any way is open.
        const float cs = node.cosSpread, ss = node.sinSpread;
        const float cosX = cs * dCosU - ss * dSinU, sinX = ss * dCosU + cs * dSinU;
        const bool open = sinX < 0.0f || c >= cosX * L;
        // The cosine of the least angle, times d^2 L.
        const float least = open ? d2 * L : c * cosX + s * sinX;
        if (least <= e * (d2 * L)) return 0.0f;
        if (e >= 0.0f) factor = least * inv < 1.0f ? least * inv : 1.0f;
    }
    if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f) {
        // The same for the normal's angle to the way to the box, times d.
        const float c = -(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]);
        const float s2 = d2 - c * c, s = std::sqrt(s2 > 0.0f ? s2 : 0.0f);
        const float least = c >= dCosU ? d2 : c * dCosU + s * dSinU;
        if (least <= 0.0f) return 0.0f;
        const float f = least * inv * L;
        factor *= f < 1.0f ? f : 1.0f;
    }
    return factor;
}

}  // namespace nebx
