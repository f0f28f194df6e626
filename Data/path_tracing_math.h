// Small vector, sampling and random-number helpers of the path-tracing kernels: inline,
// allocation-free, meant to be called per ray.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/math/vector_math.h"

namespace nebx::kernels {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kInvPi = 0.318309886183791f;

// std::fmax and std::fmin, NaN-ignoring alike, inline where the library's are calls.
inline float maxf(float a, float b) { return a > b || b != b ? a : b; }
inline float minf(float a, float b) { return a < b || b != b ? a : b; }

using Vec3 = kxmath::float3;
using kxmath::clamp01;
using kxmath::cross;
using kxmath::dot;
using kxmath::length;
using kxmath::lerp;
using kxmath::normalize;

inline float maxComponent(const Vec3& a) { return maxf(a.x, maxf(a.y, a.z)); }
inline float luminance(const Vec3& a) { return 0.2126f * a.x + 0.7152f * a.y + 0.0722f * a.z; }
inline bool isBlack(const Vec3& a) { return a.x <= 0 && a.y <= 0 && a.z <= 0; }

// v mirrored through the plane of the unit normal n: the same direction seen from the
// plane's other side.
inline Vec3 mirrorThroughSurface(const Vec3& v, const Vec3& n) { return v - n * (2.0f * dot(v, n)); }

// A 3x3 matrix stored column by column followed by an offset, as the instance records hold
// transforms.
inline Vec3 transformPoint(const float* m, const float* offs, const Vec3& p) {
    return {m[0] * p.x + m[3] * p.y + m[6] * p.z + offs[0], m[1] * p.x + m[4] * p.y + m[7] * p.z + offs[1],
            m[2] * p.x + m[5] * p.y + m[8] * p.z + offs[2]};
}
inline Vec3 transformVector(const float* m, const Vec3& v) {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// An orthonormal frame around n (n is the local z axis).
struct Frame {
    Vec3 t, b, n;
    explicit Frame(const Vec3& normal) : n(normal) {
        // Branchless construction without a singularity (Duff et al. 2017).
        const float sign = std::copysign(1.0f, n.z);
        const float a = -1.0f / (sign + n.z);
        const float c = n.x * n.y * a;
        t = {1.0f + sign * n.x * n.x * a, sign * c, -sign * n.x};
        b = {c, sign + n.y * n.y * a, -n.y};
    }
    Vec3 toLocal(const Vec3& v) const { return {dot(v, t), dot(v, b), dot(v, n)}; }
    Vec3 toWorld(const Vec3& v) const { return t * v.x + b * v.y + n * v.z; }
};

// ---- Random numbers: a counter-based hash per pixel, sample and dimension, so a pixel's
// samples never depend on the order in which tiles run.
inline uint32_t pcgHash(uint32_t v) {
    const uint32_t state = v * 747796405u + 2891336453u;
    const uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

class Rng {
public:
    Rng(uint32_t pixel, uint32_t sample) : m_state(pcgHash(pixel ^ pcgHash(sample + 0x9E3779B9u))) {}
    // Uniform in [0, 1).
    float next() {
        m_state = pcgHash(m_state);
        return float(m_state >> 8) * (1.0f / 16777216.0f);
    }
    // Uniform in [0, 1), from the state without advancing it: a choice drawn so leaves every
    // later number of the path as it was.
    float peek() const { return float(pcgHash(m_state ^ 0x6A09E667u) >> 8) * (1.0f / 16777216.0f); }

private:
    uint32_t m_state;
};

// ---- Sampling
inline Vec3 sampleCosineHemisphere(float u1, float u2) {
    const float r = std::sqrt(u1), phi = 2.0f * kPi * u2;
    return {r * std::cos(phi), r * std::sin(phi), std::sqrt(maxf(0.0f, 1.0f - u1))};
}
inline Vec3 sampleUniformTriangle(float u1, float u2) {
    const float s = std::sqrt(u1);
    return {1.0f - s, u2 * s, 0};  // barycentric weights of the second and third vertex in x, y
}
// Concentric mapping of the unit square to the unit disk.
inline void sampleDisk(float u1, float u2, float& x, float& y) {
    const float a = 2.0f * u1 - 1.0f, b = 2.0f * u2 - 1.0f;
    if (a == 0 && b == 0) {
        x = y = 0;
        return;
    }
    float r, phi;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = (kPi / 4) * (b / a);
    } else {
        r = b;
        phi = kPi / 2 - (kPi / 4) * (a / b);
    }
    x = r * std::cos(phi);
    y = r * std::sin(phi);
}
// The power heuristic (beta 2) of multiple importance sampling.
inline float powerHeuristic(float a, float b) {
    const float a2 = a * a, b2 = b * b;
    return a2 + b2 > 0 ? a2 / (a2 + b2) : 0.0f;
}
// The same against two other strategies.
inline float powerHeuristic(float a, float b, float c) {
    const float a2 = a * a, rest = b * b + c * c;
    return a2 + rest > 0 ? a2 / (a2 + rest) : 0.0f;
}

}  // namespace nebx::kernels
