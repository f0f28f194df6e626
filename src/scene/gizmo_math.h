// The small double-precision vector and 3x3 matrix helpers the gizmo manager's selection
// and drag code share. Matrices are by column: m[column][row].
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math/vector_math.h"

namespace nebx::gizmo_math {

inline constexpr double kPi = 3.14159265358979323846;

// The double[3] triples of the gizmo records over the tree's vector algebra.
inline kxmath::double3 vec(const double a[3]) { return kxmath::double3(a); }
inline double dot(const double a[3], const double b[3]) { return kxmath::dot(vec(a), vec(b)); }
inline void cross(const double a[3], const double b[3], double out[3]) {
    kxmath::cross(vec(a), vec(b)).store(out);
}
inline double length(const double a[3]) { return kxmath::length(vec(a)); }
inline bool normalise(double a[3]) {
    const double l = length(a);
    if (!(l > 1e-30) || !std::isfinite(l)) return false;
    for (int k = 0; k < 3; ++k) a[k] /= l;
    return true;
}
inline void copy3(double out[3], const double a[3]) { std::memcpy(out, a, 3 * sizeof(double)); }
inline void identity3(double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1 : 0;
}
inline void mulVector(const double m[3][3], const double v[3], double out[3]) {
    double r[3];
    for (int row = 0; row < 3; ++row) r[row] = m[0][row] * v[0] + m[1][row] * v[1] + m[2][row] * v[2];
    copy3(out, r);
}
// The right-handed rotation by angle about a unit axis, by column.
inline void rotationAbout(const double axis[3], double angle, double out[3][3]) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    const double rows[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                               {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                               {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) out[col][r] = rows[r][col];
}
// Orthonormal axes X, then Y, then Z; an axis whose largest component is 1e18 times its
// length or more (a zero axis above all) is left as it is.
inline void orthonormalise(double axes[3][3]) {
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < a; ++b) {
            const double d = dot(axes[a], axes[b]);
            for (int k = 0; k < 3; ++k) axes[a][k] -= d * axes[b][k];
        }
        kxmath::normalizeSafe(vec(axes[a])).store(axes[a]);
    }
}

}  // namespace nebx::gizmo_math
