#include "src/scene/rotation_interpolation.h"

#include <cmath>

#include "platform/math/vector_math.h"
#include "src/scene/gizmo_math.h"

namespace nebx {

namespace {

using gizmo_math::kPi;
constexpr double kTwoPi = 2.0 * kPi;

using kxmath::double3;

double3 toDouble(const TsUtils::Vector& v) { return {v.x, v.y, v.z}; }

// A matrix split into an orthonormal right-handed rotation q and an upper-triangular
// scale-and-shear u (column j of the input = sum over i <= j of u[i][j] * q[i]).
struct Orthonormal {
    double3 q[3];
    double u[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Gram-Schmidt in axis order; an axis that cannot be normalised (a zero axis, or one parallel
// to the earlier ones) stops the process there, leaving the rest as they were.
Orthonormal orthonormalise(const TsUtils::Matrix& m) {
    Orthonormal o;
    for (int j = 0; j < 3; ++j) o.q[j] = toDouble(m.col[j]);
    for (int j = 0; j < 3; ++j) {
        double3 v = o.q[j];
        double projections[3] = {};
        for (int i = 0; i < j; ++i) {
            projections[i] = dot(v, o.q[i]);
            v = v - projections[i] * o.q[i];
        }
        const double length = std::sqrt(dot(v, v));
        const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
        if (!(largest < 1e18 * length)) return o;
        o.q[j] = {v.x / length, v.y / length, v.z / length};
        for (int i = 0; i < j; ++i) o.u[i][j] = projections[i];
        o.u[j][j] = length;
    }
    if (dot(cross(o.q[0], o.q[1]), o.q[2]) < 0) {
        o.q[2] = -o.q[2];
        o.u[2][2] = -o.u[2][2];
    }
    return o;
}

TsUtils::Matrix toMatrix(const double3 (&q)[3]) {
    TsUtils::Matrix m;
    for (int j = 0; j < 3; ++j) m.col[j] = {float(q[j].x), float(q[j].y), float(q[j].z)};
    return m;
}

// Wrapped once into -pi .. pi.
double angleDifference(double a, double b) {
    double d = b - a;
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    return d;
}

struct Angles {
    double v[3];
};

Angles toRadians(const EulerAngles& e) {
    return {{wrapAngle(e.x * kPi / 180.0), wrapAngle(e.y * kPi / 180.0), wrapAngle(e.z * kPi / 180.0)}};
}

double distance(const Angles& a, const Angles& b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = angleDifference(a.v[i], b.v[i]);
        sum += d * d;
    }
    return sum;
}

}  // namespace

TsUtils::Matrix rotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return TsUtils::Matrix{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

TsUtils::Matrix rotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return TsUtils::Matrix{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

TsUtils::Matrix rotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return TsUtils::Matrix{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

TsUtils::Matrix eulerToMatrix(double x, double y, double z) {
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    const double3 q[3] = {{cz * cy, sz * cy, -sy},
                          {cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx},
                          {cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx}};
    return toMatrix(q);
}

double wrapAngle(double angle) {
    if (!std::isfinite(angle)) return angle;
    while (angle > kTwoPi) angle -= kTwoPi;
    while (angle < 0) angle += kTwoPi;
    return angle;
}

EulerAngles matrixToEuler(const TsUtils::Matrix& m, EulerAngles* second) {
    const TsUtils::Vector &a0 = m.col[0], &a1 = m.col[1], &a2 = m.col[2];
    const double s = a0.z;
    double first[3], other[3];
    if (std::fabs(s + 1.0) < 0.000001) {
        // Looking straight up: Rz(z) Ry(pi/2) Rx(x) depends on z - x only, so a1.x = -sin(z)
        // with x = 0 (reading atan2(a1.x, a2.x) would turn the heading the wrong way).
        first[0] = other[0] = 0;
        first[1] = other[1] = kPi / 2;
        first[2] = other[2] = std::atan2(-double(a1.x), double(a2.x));
    } else if (std::fabs(s - 1.0) < 0.000001) {
        first[0] = other[0] = 0;
        first[1] = other[1] = -kPi / 2;
        first[2] = other[2] = std::atan2(-double(a1.x), -double(a2.x));
    } else {
        const double y1 = -std::asin(s), y2 = kPi - y1;
        const double c1 = std::cos(y1), c2 = std::cos(y2);
        const double x1 = std::atan2(a1.z / c1, a2.z / c1), x2 = std::atan2(a1.z / c2, a2.z / c2);
        const double z1 = std::atan2(a0.y / c1, a0.x / c1), z2 = std::atan2(a0.y / c2, a0.x / c2);
        const bool secondSmaller =
            std::fabs(x2) + std::fabs(y2) + std::fabs(z2) < std::fabs(x1) + std::fabs(y1) + std::fabs(z1);
        const double one[3] = {x1, y1, z1}, two[3] = {x2, y2, z2};
        for (int i = 0; i < 3; ++i) {
            first[i] = secondSmaller ? two[i] : one[i];
            other[i] = secondSmaller ? one[i] : two[i];
        }
    }
    auto degrees = [](const double(&r)[3]) {
        return EulerAngles{float(wrapAngle(r[0]) * 180.0 / kPi), float(wrapAngle(r[1]) * 180.0 / kPi),
                           float(wrapAngle(r[2]) * 180.0 / kPi)};
    };
    if (second) *second = degrees(other);
    return degrees(first);
}

TsUtils::Matrix interpolateRotation(const TsUtils::Matrix& a, const TsUtils::Matrix& b, double t,
                                    bool withScale) {
    const Orthonormal oa = orthonormalise(a), ob = orthonormalise(b);
    EulerAngles a2, b2;
    const EulerAngles a1 = matrixToEuler(toMatrix(oa.q), &a2);
    const EulerAngles b1 = matrixToEuler(toMatrix(ob.q), &b2);
    const Angles A[2] = {toRadians(a1), toRadians(a2)}, B[2] = {toRadians(b1), toRadians(b2)};

    // The pair of solutions nearest to each other; the first pair wins ties.
    const double d11 = distance(A[0], B[0]), d12 = distance(A[0], B[1]);
    const double d21 = distance(A[1], B[0]), d22 = distance(A[1], B[1]);
    int ia = 0, ib = 0;
    if (d12 < d11 && d12 <= d21 && d12 <= d22)
        ib = 1;
    else if (d21 < d11 && d21 <= d12 && d21 <= d22)
        ia = 1;
    else if (d22 < d11 && d22 <= d12 && d22 <= d21)
        ia = ib = 1;

    double angle[3];
    for (int i = 0; i < 3; ++i) {
        double x = A[ia].v[i], y = B[ib].v[i];
        if (std::fabs(x - y) > kPi) (x > y ? x : y) -= kTwoPi;
        angle[i] = x * (1.0 - t) + y * t;
    }
    TsUtils::Matrix r = eulerToMatrix(angle[0], angle[1], angle[2]);
    if (!withScale) return r;

    const double3 q[3] = {toDouble(r.col[0]), toDouble(r.col[1]), toDouble(r.col[2])};
    double3 out[3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i <= j; ++i) {
            const double u = oa.u[i][j] * (1.0 - t) + ob.u[i][j] * t;
            out[j] = out[j] + u * q[i];
        }
    return toMatrix(out);
}

CameraKeyframe interpolateKeyframe(const CameraKeyframe& a, const CameraKeyframe& b, double t) {
    CameraKeyframe k;
    if (t == 0.0)
        k.matrix = a.matrix;
    else if (t == 1.0)
        k.matrix = b.matrix;
    else
        k.matrix = interpolateRotation(a.matrix, b.matrix, t, false);
    const float tf = float(t);
    k.position = {a.position.x * (1.0f - tf) + b.position.x * tf,
                  a.position.y * (1.0f - tf) + b.position.y * tf,
                  a.position.z * (1.0f - tf) + b.position.z * tf};
    k.roll = float(a.roll * (1.0 - t) + b.roll * t);
    k.focalLength = float(a.focalLength * (1.0 - t) + b.focalLength * t);
    k.orthoWidth = float(a.orthoWidth * (1.0 - t) + b.orthoWidth * t);
    k.time = 0.0f;
    return k;
}

}  // namespace nebx
