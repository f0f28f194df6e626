// The test host's own geometry in double precision, so that its reference hits and cameras
// carry no rounding of their own into what the maps are compared with.
#pragma once

#include <cmath>

namespace tintwork::testing {

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross3(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero.
inline V3 unit(V3 a) {
    const double l = std::sqrt(dot3(a, a));
    return l > 0 ? a * (1 / l) : a;
}

}  // namespace tintwork::testing
