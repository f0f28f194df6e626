#include "sdkutils/base/transform_math.h"

#include <algorithm>
#include <cmath>

#include "platform/math/vector_math.h"

namespace TsUtils {

namespace {

constexpr double kEpsilon = 1e-6;

using kxmath::double3;

double3 column(const Matrix3f& m, int j) { return {m.m[3 * j], m.m[3 * j + 1], m.m[3 * j + 2]}; }
void setColumn(Matrix3f& m, int j, const double3& v) {
    m.m[3 * j] = static_cast<float>(v.x);
    m.m[3 * j + 1] = static_cast<float>(v.y);
    m.m[3 * j + 2] = static_cast<float>(v.z);
}

// A zero column: its largest component is not small against its length, which only
// happens when the length came out as 0. Dividing by that length is never safe.
bool isZeroColumn(const double3& v, double len) {
    double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    return largest >= 1e18 * len;
}

double snapAngle(double a) { return std::fabs(a) < kEpsilon ? 0.0 : a; }

double snapScale(double s) {
    if (std::fabs(std::fabs(s) - 1.0) < kEpsilon) return s < 0.0 ? -1.0 : 1.0;
    return s == 0.0 ? 0.0 : s;  // no negative zero
}

// Completes a set of orthonormal axes in which some are missing (zero columns) to a
// right-handed orthonormal basis, keeping the known ones. Axes that nothing determines
// follow the coordinate axes, so that they add no rotation of their own.
void completeBasis(double3 axes[3], bool known[3]) {
    for (;;) {
        int count = known[0] + known[1] + known[2];
        if (count == 3) return;
        if (count == 2) {
            for (int i = 0; i < 3; ++i)
                if (!known[i]) axes[i] = cross(axes[(i + 1) % 3], axes[(i + 2) % 3]);
            return;
        }
        int missing = !known[0] ? 0 : (!known[1] ? 1 : 2);
        for (int k = 0; k < 3; ++k) {
            int axis = (missing + k) % 3;
            double3 v{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
            for (int i = 0; i < 3; ++i)
                if (known[i]) v = v - dot(axes[i], v) * axes[i];
            double len = length(v);
            // With at most one known unit axis, one coordinate axis keeps at least
            // sqrt(2/3) of its length.
            if (len > 0.5) {
                axes[missing] = (1.0 / len) * v;
                known[missing] = true;
                break;
            }
        }
    }
}

// Gram-Schmidt split M = Q * U; false when a column turns out to be zero on the way.
bool splitRotation(const Matrix3f& m, Matrix3f& q, double u[3][3]) {
    double3 c[3] = {column(m, 0), column(m, 1), column(m, 2)};
    double3 a[3];
    for (int j = 0; j < 3; ++j) {
        double3 v = c[j];
        for (int i = 0; i < j; ++i) {
            u[i][j] = dot(a[i], v);
            v = v - u[i][j] * a[i];
        }
        double len = length(v);
        if (isZeroColumn(v, len)) return false;
        u[j][j] = len;
        for (int i = j + 1; i < 3; ++i) u[i][j] = 0.0;
        a[j] = (1.0 / len) * v;
    }
    double det = dot(c[0], cross(c[1], c[2]));
    if (det < 0.0) {
        a[2] = -1.0 * a[2];
        u[2][2] = -u[2][2];
    }
    for (int j = 0; j < 3; ++j) setColumn(q, j, a[j]);
    return true;
}

double determinant(const Matrix3f& m) { return dot(column(m, 0), cross(column(m, 1), column(m, 2))); }

}  // namespace

// Quaternions

void Quaternion::slerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t) {
    if (t <= 0.0f) {
        out = q0;
        return;
    }
    if (t >= 1.0f) {
        out = q1;
        return;
    }
    double b[4] = {q1.w, q1.x, q1.y, q1.z};
    double a[4] = {q0.w, q0.x, q0.y, q0.z};
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (d < 0.0) {
        for (double& v : b) v = -v;
        d = -d;
    }
    double r[4];
    if (d > 0.99999) {
        double len = 0.0;
        for (int i = 0; i < 4; ++i) {
            r[i] = a[i] + (b[i] - a[i]) * t;
            len += r[i] * r[i];
        }
        len = std::sqrt(len);
        for (double& v : r) v /= len;
    } else {
        double theta = std::acos(d);
        double s = std::sin(theta);
        double wa = std::sin((1.0 - t) * theta) / s, wb = std::sin(t * theta) / s;
        for (int i = 0; i < 4; ++i) r[i] = a[i] * wa + b[i] * wb;
    }
    out = {float(r[0]), float(r[1]), float(r[2]), float(r[3])};
}

void Quaternion::toMatrix(Matrix3f& out, const Quaternion& q) {
    double w = q.w, x = q.x, y = q.y, z = q.z;
    float* m = out.m;
    m[0] = float(1 - 2 * (y * y + z * z));
    m[1] = float(2 * (x * y - w * z));
    m[2] = float(2 * (x * z + w * y));
    m[3] = float(2 * (x * y + w * z));
    m[4] = float(1 - 2 * (x * x + z * z));
    m[5] = float(2 * (y * z - w * x));
    m[6] = float(2 * (x * z - w * y));
    m[7] = float(2 * (y * z + w * x));
    m[8] = float(1 - 2 * (x * x + y * y));
}

Quaternion matrixToQuaternion(const Matrix3f& matrix) {
    const float* m = matrix.m;
    double t = double(m[0]) + m[4] + m[8] + 1.0;
    double w, x, y, z;
    if (t > 1e-6) {
        double s = 0.5 / std::sqrt(t);
        w = 0.25 / s;
        x = (double(m[7]) - m[5]) * s;
        y = (double(m[2]) - m[6]) * s;
        z = (double(m[3]) - m[1]) * s;
    } else {
        // From the largest diagonal entry i; j and k follow it cyclically.
        const int i = m[0] > m[4] && m[0] > m[8] ? 0 : m[4] > m[8] ? 1 : 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const auto at = [m](int row, int col) { return double(m[3 * row + col]); };
        // The other two diagonal entries are subtracted in index order.
        const double big = std::sqrt(at(i, i) + 1.0 - m[4 * std::min(j, k)] - m[4 * std::max(j, k)]);
        const double s = 0.5 / big;
        double q[3];
        q[i] = big / 2;
        q[j] = (at(j, i) + at(i, j)) * s;
        q[k] = (at(k, i) + at(i, k)) * s;
        w = (at(k, j) - at(j, k)) * s;
        x = q[0];
        y = q[1];
        z = q[2];
    }
    return {float(w), float(x), float(y), float(z)};
}

// Compose and decompose

Matrix3f composeMatrix(const Vector3f& angles, const Vector3f& scale, const Vector3f& shear) {
    double cx = std::cos(angles.x), sx = std::sin(angles.x);
    double cy = std::cos(angles.y), sy = std::sin(angles.y);
    double cz = std::cos(angles.z), sz = std::sin(angles.z);
    double3 r0{cy * cz, cy * sz, -sy};
    double3 r1{sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy};
    double3 r2{cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy};
    Matrix3f m;
    setColumn(m, 0, double(scale.x) * r0);
    setColumn(m, 1, double(scale.y) * (double(shear.x) * r0 + r1));
    setColumn(m, 2, double(scale.z) * (double(shear.y) * r0 + double(shear.z) * r1 + r2));
    return m;
}

void decomposeMatrix(const Matrix3f& matrix, Vector3f& angles, Vector3f& scale, Vector3f& shear) {
    double3 c0 = column(matrix, 0), c1 = column(matrix, 1), c2 = column(matrix, 2);
    double3 a[3];
    bool known[3] = {false, false, false};
    auto threshold = [](double v) { return std::fabs(v) < kEpsilon ? 0.0 : v; };
    // The length of c, which (unless zero) gives axis k its direction.
    auto scaleOf = [&](const double3& c, int k) {
        const double s = length(c);
        if (isZeroColumn(c, s)) return 0.0;
        a[k] = (1.0 / s) * c;
        known[k] = true;
        return s;
    };

    double sx = scaleOf(c0, 0);

    double shxy = known[0] ? threshold(dot(a[0], c1)) : 0.0;
    double3 c1p = known[0] ? c1 - shxy * a[0] : c1;
    double sy = scaleOf(c1p, 1);

    double shxz = known[0] ? threshold(dot(a[0], c2)) : 0.0;
    double3 c2p = known[0] ? c2 - shxz * a[0] : c2;
    double shyz = known[1] ? threshold(dot(a[1], c2p)) : 0.0;
    double3 c2pp = known[1] ? c2p - shyz * a[1] : c2p;
    double sz = scaleOf(c2pp, 2);

    // A zero scale leaves nothing for its shear to act on.
    shxy = sy != 0.0 ? shxy / sy : 0.0;
    shxz = sz != 0.0 ? shxz / sz : 0.0;
    shyz = sz != 0.0 ? shyz / sz : 0.0;

    if (known[0] && known[1] && known[2]) {
        if (dot(a[0], cross(a[1], a[2])) < 0.0) {
            sx = -sx;
            sy = -sy;
            sz = -sz;
            for (double3& v : a) v = -1.0 * v;
        }
    } else {
        completeBasis(a, known);
    }

    double ay = std::asin(std::clamp(-a[0].z, -1.0, 1.0));
    double ax, az;
    if (std::fabs(std::cos(ay)) > kEpsilon) {
        ax = std::atan2(a[1].z, a[2].z);
        az = std::atan2(a[0].y, a[0].x);
    } else {
        // Gimbal lock: only x - z (at +90 degrees) or x + z (at -90) is determined; z is
        // set to 0 and the rest goes to x, with the sign of sin y.
        double sinY = -a[0].z < 0.0 ? -1.0 : 1.0;
        ax = std::atan2(sinY * a[1].x, a[1].y);
        az = 0.0;
    }

    angles = {float(snapAngle(ax)), float(snapAngle(ay)), float(snapAngle(az))};
    scale = {float(snapScale(sx)), float(snapScale(sy)), float(snapScale(sz))};
    shear = {float(shxy), float(shxz), float(shyz)};
}

// Interpolation

Matrix3f interpolateMatrix(const Matrix3f& a, const Matrix3f& b, double t) {
    if (t < 1e-6) return a;
    if (t > 0.999999) return b;
    Matrix3f qa, qb;
    double ua[3][3], ub[3][3];
    if (!splitRotation(a, qa, ua) || !splitRotation(b, qb, ub)) {
        Matrix3f r;
        for (int i = 0; i < 9; ++i) r.m[i] = float((1.0 - t) * a.m[i] + t * b.m[i]);
        return r;
    }
    Quaternion q;
    Quaternion::slerp(q, matrixToQuaternion(qa), matrixToQuaternion(qb), float(t));
    Matrix3f rotation;
    Quaternion::toMatrix(rotation, q);
    double3 axes[3] = {column(rotation, 0), column(rotation, 1), column(rotation, 2)};
    Matrix3f r;
    for (int j = 0; j < 3; ++j) {
        double3 c;
        for (int i = 0; i < 3; ++i) c = c + ((1.0 - t) * ua[i][j] + t * ub[i][j]) * axes[i];
        setColumn(r, j, c);
    }
    return r;
}

Transform interpolateTransform(const Transform& a, const Transform& b, double t) {
    Transform r;
    r.matrix = interpolateMatrix(a.matrix, b.matrix, t);
    for (int i = 0; i < 3; ++i) r.offset[i] = (1.0 - t) * a.offset[i] + t * b.offset[i];
    return r;
}

// Inversion

bool isMatrixSingular(const Matrix3f& matrix) {
    for (float v : matrix.m)
        if (!std::isfinite(v)) return true;
    double lengths = length(column(matrix, 0)) * length(column(matrix, 1)) * length(column(matrix, 2));
    if (lengths == 0.0 || !std::isfinite(lengths)) return true;
    // The volume against the largest it could be for these column lengths.
    return std::fabs(determinant(matrix)) < kEpsilon * lengths;
}

bool invertTransform(const Transform& transform, Transform& out) {
    const Matrix3f& matrix = transform.matrix;
    if (isMatrixSingular(matrix)) return false;
    double3 c0 = column(matrix, 0), c1 = column(matrix, 1), c2 = column(matrix, 2);
    double det = dot(c0, cross(c1, c2));
    // The rows of the inverse are the cross products of the columns over the determinant.
    double3 rows[3] = {(1.0 / det) * cross(c1, c2), (1.0 / det) * cross(c2, c0), (1.0 / det) * cross(c0, c1)};
    Transform r;
    for (int i = 0; i < 3; ++i) {
        r.matrix.m[i] = float(rows[i].x);
        r.matrix.m[3 + i] = float(rows[i].y);
        r.matrix.m[6 + i] = float(rows[i].z);
    }
    for (float v : r.matrix.m)
        if (!std::isfinite(v)) return false;
    double3 offset{transform.offset[0], transform.offset[1], transform.offset[2]};
    for (int i = 0; i < 3; ++i) r.offset[i] = -dot(rows[i], offset);
    out = r;
    return true;
}

}  // namespace TsUtils
