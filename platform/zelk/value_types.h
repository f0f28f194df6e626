// The plain value types of the SDK parameter model: three and four floats, a 3x3 matrix of
// column vectors, and the transform, which is the utility runtime's own (a Matrix3f of
// columns and an offset kept in double precision, as scene files keep it).
#pragma once

#include <cmath>

#include "sdkutils/base/colour_spaces.h"
#include "sdkutils/base/transform_math.h"
#include "sdkutils/texbuf/acolor.h"

namespace TsUtils {

struct Vector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    friend constexpr bool operator==(const Vector&, const Vector&) = default;
    // Whether both point the same way: each is divided by its length (one whose largest
    // component is at least 1e18 times its length, a zero vector above all, is left as it is),
    // then every pair of components differs by less than 1e-6.
    bool sameDirection(const Vector& other) const;
};

inline bool Vector::sameDirection(const Vector& other) const {
    auto unit = [](const Vector& v) {
        const double x = v.x, y = v.y, z = v.z;
        const double length = std::sqrt(x * x + y * y + z * z);
        const double largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
        if (largest >= 1e18 * length) return v;
        return Vector{static_cast<float>(x / length), static_cast<float>(y / length),
                      static_cast<float>(z / length)};
    };
    const Vector a = unit(*this), b = unit(other);
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

// Three columns.
struct Matrix {
    Vector col[3];
    static constexpr Matrix identity() { return Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

static_assert(sizeof(Matrix) == sizeof(Matrix3f), "both matrices are nine floats, column after column");

// The matrix times a column vector, and the product of two matrices (b's columns through a).
constexpr Vector mul(const Matrix& m, const Vector& v) {
    return Vector{m.col[0].x * v.x + m.col[1].x * v.y + m.col[2].x * v.z,
                  m.col[0].y * v.x + m.col[1].y * v.y + m.col[2].y * v.z,
                  m.col[0].z * v.x + m.col[1].z * v.y + m.col[2].z * v.z};
}
constexpr Matrix mul(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int c = 0; c < 3; ++c) r.col[c] = mul(a, b.col[c]);
    return r;
}

// A matrix and an offset in single precision (12 floats), as textures hand transforms out.
struct FloatTransform {
    Matrix matrix;
    Vector offset;
    friend constexpr bool operator==(const FloatTransform&, const FloatTransform&) = default;
};

inline Matrix3f toMatrix3f(const Matrix& m) {
    Matrix3f r;
    for (int c = 0; c < 3; ++c) {
        r.m[3 * c] = m.col[c].x;
        r.m[3 * c + 1] = m.col[c].y;
        r.m[3 * c + 2] = m.col[c].z;
    }
    return r;
}

inline Matrix toMatrix(const Matrix3f& m) {
    Matrix r;
    for (int c = 0; c < 3; ++c) r.col[c] = Vector{m.m[3 * c], m.m[3 * c + 1], m.m[3 * c + 2]};
    return r;
}

// A transform from a matrix and a float offset.
inline Transform makeTransform(const Matrix& m, const Vector& offset) {
    Transform t;
    t.matrix = toMatrix3f(m);
    t.offset[0] = offset.x, t.offset[1] = offset.y, t.offset[2] = offset.z;
    return t;
}

// The identity transform: the unit matrix with a zero offset.
inline Transform identityTransform() { return Transform{}; }

inline bool sameTransform(const Transform& a, const Transform& b) {
    for (int i = 0; i < 9; ++i)
        if (a.matrix.m[i] != b.matrix.m[i]) return false;
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1] && a.offset[2] == b.offset[2];
}

}  // namespace TsUtils
