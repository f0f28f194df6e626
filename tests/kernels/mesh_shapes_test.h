// Small triangle meshes of the kernel tests (squares facing along an axis, cubes and spheres),
// and the mean of a rendered image.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "Data/record_builders_test.h"

namespace nebx::testing {

// A triangle mesh in object space: corners wind counter-clockwise seen from the front.
struct TriangleMesh {
    std::vector<V3> positions;
    std::vector<int32_t> corners;
    std::vector<V3> uvs;      // one per position when the mesh is mapped
    std::vector<V3> normals;  // one per position when the mesh is smooth-shaded

    void quad(V3 a, V3 b, V3 c, V3 d) {
        const int32_t i = int32_t(positions.size());
        for (V3 p : {a, b, c, d}) positions.push_back(p);
        for (int32_t k : {0, 1, 2, 0, 2, 3}) corners.push_back(i + k);
    }
};

// A square of side 2 s centred at c, facing along +n for n one of the axes.
inline TriangleMesh squareMesh(V3 c, V3 n, float s) {
    V3 t = std::fabs(n.x) > 0.5f ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 b = cross(n, t);
    t = cross(b, n);
    TriangleMesh m;
    m.quad(c - t * s - b * s, c + t * s - b * s, c + t * s + b * s, c - t * s + b * s);
    return m;
}

// An axis-aligned cube of half-size s at the origin; faces look outwards, or inwards.
inline TriangleMesh cubeMesh(float s, bool inwards) {
    TriangleMesh m;
    const V3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (V3 n : axes) {
        TriangleMesh f = squareMesh(n * s, inwards ? n * -1.0f : n, s);
        const int32_t base = int32_t(m.positions.size());
        m.positions.insert(m.positions.end(), f.positions.begin(), f.positions.end());
        for (int32_t c : f.corners) m.corners.push_back(base + c);
    }
    return m;
}

// A sphere of radius r at the origin from `rings` bands of latitude about z and `segments` of
// longitude, faces looking outwards, smooth-shaded by the true sphere's normals at the corners.
inline TriangleMesh sphereMesh(float r, int rings, int segments) {
    TriangleMesh m;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const float theta = 3.14159265f * float(i) / float(rings),
                        phi = 6.2831853f * float(j) / float(segments);
            const V3 n{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            m.positions.push_back(n * r);
            m.normals.push_back(n);
        }
    // Corner (i, j) and the one a band lower and a segment east; the bands at the poles are
    // triangles.
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int32_t a = i * (segments + 1) + j, b = a + segments + 1, c = b + 1, d = a + 1;
            if (i > 0) m.corners.insert(m.corners.end(), {a, b, d});
            if (i < rings - 1) m.corners.insert(m.corners.end(), {d, b, c});
        }
    return m;
}

// The mean of pixelAt(x, y) (a pixel of r, g, b, a) over a w x h image.
template <class Pixel, class PixelAt>
Pixel meanPixel(int w, int h, PixelAt pixelAt) {
    Pixel m{0, 0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel p = pixelAt(x, y);
            m.r += p.r;
            m.g += p.g;
            m.b += p.b;
            m.a += p.a;
        }
    const float inv = 1.0f / float(w * h);
    return {m.r * inv, m.g * inv, m.b * inv, m.a * inv};
}

}  // namespace nebx::testing
