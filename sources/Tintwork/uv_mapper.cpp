#include "sources/Tintwork/uv_mapper.h"

#include <cmath>

namespace Verrin {

namespace {

Dir normalized(const Dir& d) {
    const float length = std::sqrt(dot(d, d));
    return Dir{d.x / length, d.y / length, d.z / length, 0};
}

Matrix33 fromColumns(const Dir& a, const Dir& b, const Dir& c) {
    Matrix33 m;
    m.rows[0] = Dir{a.x, b.x, c.x, 0};
    m.rows[1] = Dir{a.y, b.y, c.y, 0};
    m.rows[2] = Dir{a.z, b.z, c.z, 0};
    return m;
}

}  // namespace

Matrix33 UvMapper::bumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                            const StaticArray<Pos, 3>& uvws, bool flip) {
    const float du1 = uvws[1].x - uvws[0].x;
    const float dv1 = uvws[1].y - uvws[0].y;
    const float du2 = uvws[2].x - uvws[0].x;
    const float dv2 = uvws[2].y - uvws[0].y;
    const Dir e1 = positions[1] - positions[0];
    const Dir e2 = positions[2] - positions[0];
    const float det = du1 * dv2 - dv1 * du2;
    float s = det > 0 ? 1.0f : det < 0 ? -1.0f : 0.0f;
    if (flip) s = -s;
    const Dir t = (e1 * dv2 - e2 * dv1) * s;
    const Dir b = (e2 * du1 - e1 * du2) * s;
    const Dir n{normal.x, normal.y, normal.z, 0};
    if (dot(t, t) >= 1e-12f && dot(b, b) >= 1e-12f) return fromColumns(t, b, n);
    // Degenerate UVWs (or a NaN among them): any frame about the normal will do.
    const Dir h = std::fabs(n.z) <= 0.999f ? Dir{0, 0, 1, 0} : Dir{1, 0, 0, 0};
    const Dir x = normalized(cross(n, h));
    const Dir y = normalized(cross(x, n));
    return fromColumns(y, x, n);
}

}  // namespace Verrin
