// Built with -ffp-contract=off (CMakeLists.txt): culling decisions at a plane's edge are the
// same on every processor.

#include "sources/VerrinLib/geometry/oriented_box.h"

#include <cmath>

namespace Verrin {
namespace {

using M3 = float[3][3];

// Relies on a value-initialised Matrix33 being the identity. The constructor keeps this rotation
// when it returns early without usable axes.
Matrix33 identity() { return Matrix33{}; }

float determinant(const M3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse transpose: the cofactors divided by the determinant.
void inverseTranspose(const M3& m, M3& out) {
    const float det = determinant(m);
    // The cyclic indices bring the cofactor signs with them. For i = 0, j = 1 the term is m[1][2]
    // * m[2][0] - m[1][0] * m[2][2], which is already negated. The determinant is not checked
    // here, so the caller has to turn a zero one away first.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            out[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    }
}

// The orthonormal factor of the polar decomposition by Newton's iteration R <- (R + R^-T) / 2.
// Past the minimum number of steps it stops once R and R^-T agree; the cap only guards
// against a matrix that float rounding keeps from settling.
void orthonormalFactor(M3& r) {
    constexpr int kMinimumSteps = 101;
    constexpr int kMaximumSteps = 1000;
    for (int step = 1; step <= kMaximumSteps; ++step) {
        M3 inv;
        inverseTranspose(r, inv);
        // The largest column sum of absolute differences, measured before the averaging below, so
        // the matrix returned is one step further than the one measured.
        float largest = 0;
        for (int j = 0; j < 3; ++j) {
            float sum = 0;
            for (int i = 0; i < 3; ++i) sum += std::fabs(r[i][j] - inv[i][j]);
            largest = std::fmax(largest, sum);
        }
        // inv is complete by now, so r can be overwritten in place. In a diagonal matrix an entry
        // 2 becomes (2 + 0.5) / 2 = 1.25, then 1.025, and tends to 1. An entry -2 tends to -1, so
        // a mirroring transform keeps mirrored axes.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = (r[i][j] + inv[i][j]) * 0.5f;
        if (step >= kMinimumSteps && largest <= 0.001f) return;
    }
}

float squaredLength3(const Float4& row) { return row.x * row.x + row.y * row.y + row.z * row.z; }

// Includes w, so a translation that is not finite counts as well.
bool allFinite(const Float4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

Dir column(const Matrix33& m, int j) {
    const auto at = [&](int i) { return j == 0 ? m.rows[i].x : j == 1 ? m.rows[i].y : m.rows[i].z; };
    return Dir{at(0), at(1), at(2), 0};
}

// Half the length that a box with half-extents h covers along n: the absolute values pick the
// corner lying furthest along the normal, whatever its signs.
float absDot(const Float4& n, const Dir& h) {
    return std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
}
// Leaves out the plane's w, which the callers add themselves.
float planeDot(const Float4& n, const Pos& p) { return n.x * p.x + n.y * p.y + n.z * p.z; }

}  // namespace

OrientedBoundingBox::OrientedBoundingBox(const BoundingBox<Pos>& box, const AffineTm& tm)
    : m_rotation(identity()) {
    const Float4* rows = tm.rows;
    const Pos c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                (box.min.z + box.max.z) * 0.5f, 0};
    const float n[3] = {squaredLength3(rows[0]), squaredLength3(rows[1]), squaredLength3(rows[2])};
    const float smallest = std::fmin(std::fmin(n[0], n[1]), n[2]);
    const float largest = std::fmax(std::fmax(n[0], n[1]), n[2]);
    // Set before any return, so that a degenerate box still has its transformed center.
    m_center = transformPoint(tm, c);
    // Squared row lengths are compared, with an absolute tolerance. Rows of equal length are only
    // divided by that length; they are not made perpendicular to each other.
    if (std::fabs(smallest - largest) <= 0.0001f) {
        const float s = std::sqrt(n[0]);
        // Below this scale the zero extents and the identity rotation set at initialisation stay,
        // and nothing is divided by a length near zero.
        if (s > 0.0001f) {
            for (int i = 0; i < 3; ++i)
                m_rotation.rows[i] = Dir{rows[i].x / s, rows[i].y / s, rows[i].z / s, 0};
            m_halfExtents = {(box.max.x - box.min.x) * 0.5f * s, (box.max.y - box.min.y) * 0.5f * s,
                             (box.max.z - box.min.z) * 0.5f * s};
        }
        return;
    }
    M3 r;
    for (int i = 0; i < 3; ++i) {
        r[i][0] = rows[i].x;
        r[i][1] = rows[i].y;
        r[i][2] = rows[i].z;
    }
    // Adding the rows lets one check cover twelve numbers, since a NaN or an infinity survives the
    // sum. The negated comparison also catches a NaN determinant, and a zero one would be divided
    // by in inverseTranspose().
    if (!allFinite(rows[0] + rows[1] + rows[2]) || !(std::fabs(determinant(r)) > 0)) return;

    orthonormalFactor(r);
    for (int i = 0; i < 3; ++i) m_rotation.rows[i] = Dir{r[i][0], r[i][1], r[i][2], 0};

    Pos corners[8];
    Pos center{};
    // The three low bits of k choose min or max for each coordinate: k = 0 is the max corner, k =
    // 7 the min corner.
    for (int k = 0; k < 8; ++k) {
        const Pos p{(k & 1) ? box.min.x : box.max.x, (k & 2) ? box.min.y : box.max.y,
                    (k & 4) ? box.min.z : box.max.z, 0};
        corners[k] = transformPoint(tm, p);
        center = center + Dir{corners[k].x * 0.125f, corners[k].y * 0.125f, corners[k].z * 0.125f, 0};
    }
    m_center = center;
    for (int j = 0; j < 3; ++j) {
        // The range of corner projections encloses the transformed box along this axis, even when
        // the transform shears it. With x' = 1 - 2y and y from 0 to 2, the axis (-1, 0, 0) sees a
        // range of length 4, so the half-extent is 2.
        const Dir axis = column(m_rotation, j);
        float low = INFINITY, high = -INFINITY;
        for (const Pos& corner : corners) {
            const float projection = dot(corner - center, axis);
            low = std::fmin(low, projection);
            high = std::fmax(high, projection);
        }
        m_halfExtents[j] = (high - low) * 0.5f;
    }
}

bool OrientedBoundingBox::intersects(const OrientedBoundingBox& other) const {
    const float* alpha = m_halfExtents.data();
    const float* beta = other.m_halfExtents.data();
    Dir a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = column(m_rotation, i);
        b[i] = column(other.m_rotation, i);
    }
    float R[3][3], E[3][3];
    bool parallel = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // R expresses the other box's axes in this box's frame, and E holds the absolute
            // values used for the reaches.
            R[i][j] = dot(a[i], b[j]);
            E[i][j] = std::fabs(R[i][j]);
            parallel = parallel || E[i][j] >= 0.999999f;
        }
    const Dir between = other.m_center - m_center;
    const float T[3] = {dot(between, a[0]), dot(between, a[1]), dot(between, a[2])};

    // This box's face axes. Two unit boxes 2 apart have T = 2 and reach = 1 + 1, and 2 > 2 is
    // false, so touching boxes are not separated.
    for (int i = 0; i < 3; ++i) {
        const float reach = alpha[i] + (beta[0] * E[i][0] + beta[1] * E[i][1] + beta[2] * E[i][2]);
        if (std::fabs(T[i]) > reach) return false;
    }
    for (int j = 0; j < 3; ++j) {
        // The distance along b[j] is rebuilt from T and R, which holds because the axes of this
        // box are orthonormal.
        const float t = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        const float reach = (alpha[0] * E[0][j] + alpha[1] * E[1][j] + alpha[2] * E[2][j]) + beta[j];
        if (std::fabs(t) > reach) return false;
    }
    // Near-parallel edges make the cross-product axes degenerate; the face axes decided.
    if (parallel) return true;
    // The nine axes a[i] x b[j]. They are not normalised: t and reach both carry the length of the
    // cross product, so the comparison is unaffected.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float t = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            const float reach =
                alpha[i1] * E[i2][j] + alpha[i2] * E[i1][j] + beta[j1] * E[i][j2] + beta[j2] * E[i][j1];
            if (std::fabs(t) > reach) return false;
        }
    }
    return true;
}

Frustum::Frustum(const StaticArray<Pos, 4, int>& corners, bool apex, const Pos& origin, const Dir& direction,
                 const Optional<float>& margin) {
    for (int i = 0; i < 4; ++i) {
        const Pos& ci = corners[i];
        const Pos p = apex ? origin : ci + direction;
        Dir n = cross(ci - p, corners[(i + 1) % 4] - p);
        const float length = std::sqrt(dot(n, n));
        n = Dir{n.x / length, n.y / length, n.z / length, 0};
        Float4 plane{n.x, n.y, n.z, -dot(n, p - Pos{})};
        // The opposite corner must lie on the inner side, so the corners may be given in either
        // winding.
        if (planeDot(plane, corners[(i + 2) % 4]) + plane.w < 0) plane = -plane;
        m_planes[i] = plane;
    }
    // The direction is used as given. The sphere test adds its radius unscaled, so the radius is a
    // true distance from this plane only for a unit direction.
    m_planes[4] = Float4{direction.x, direction.y, direction.z, -dot(direction, origin - Pos{})};
    if (margin)
        for (Float4& plane : m_planes) plane.w += squaredLength3(plane) * margin.value();
}

// The negated comparison makes a NaN fail the test; writing it as < 0 would let NaN through.
bool Frustum::isPointInside(const Pos& p) const {
    for (const Float4& plane : m_planes)
        if (!(planeDot(plane, p) + plane.w >= 0)) return false;
    return true;
}

// Conservative: a sphere outside near an edge of the volume can still pass each plane on its own.
bool Frustum::isSphereIntersection(const Pos& center, float radius) const {
    for (const Float4& plane : m_planes)
        if (!((planeDot(plane, center) + radius) + plane.w >= 0)) return false;
    return true;
}

namespace {
Pos boxCenter(const BoundingBox<Pos>& box) {
    return Pos{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
               0};
}
Dir boxHalf(const BoundingBox<Pos>& box) {
    return Dir{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f,
               0};
}
}  // namespace

// Tests the corner furthest along each normal, so a box is rejected only when it lies wholly
// behind one plane. Like the sphere test, it can accept a box just outside an edge.
bool Frustum::isAabbIntersection(const BoundingBox<Pos>& box) const {
    const Pos c = boxCenter(box);
    const Dir h = boxHalf(box);
    for (const Float4& plane : m_planes)
        if (!((planeDot(plane, c) + absDot(plane, h)) + plane.w >= 0)) return false;
    return true;
}

// Here the corner furthest against each normal must be inside. With normal (-0.707, 0, 0.707),
// center (1, 0, 1.5) and half-extents 0.5 the center gives 0.354 and the reach is 0.707: the box
// intersects but is not inside.
bool Frustum::isAabbInside(const BoundingBox<Pos>& box) const {
    const Pos c = boxCenter(box);
    const Dir h = boxHalf(box);
    for (const Float4& plane : m_planes)
        if (!(planeDot(plane, c) + plane.w >= absDot(plane, h))) return false;
    return true;
}

}  // namespace Verrin
