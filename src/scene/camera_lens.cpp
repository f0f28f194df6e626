#include "src/scene/camera_lens.h"

#include <algorithm>
#include <cmath>

namespace nebx {

namespace {
// Image distance of a thin lens focused at the focus distance. A focus not beyond the focal
// length gives an infinite or negative one, which turns the rays to the far side: the angle then
// comes out negative or not a number, so that the focal-length search never settles there.
float imageDistance(const PhysicalCameraSetup& s) {
    float f = s.focalLength, d = s.focusDistance;
    return f * d / (d - f);
}
}  // namespace

float thinLensImageDistance(float focusDistance, float focalLength, float fallback) {
    const double d = focusDistance, f = focalLength;
    if (d == f) return fallback;
    const double r = d * f / (d - f);
    return std::isfinite(float(r)) ? float(r) : fallback;
}

double viewWidthAtDistance(double fov, double distance) { return 2.0 * distance * std::tan(fov / 2.0); }

bool lensDefined(const PhysicalCameraSetup& s) { return s.focusDistance > s.focalLength; }

float physicalCameraAngle(const PhysicalCameraSetup& s) {
    kxmath::float3 a = physicalCameraRayDirection(-0.5f, 0, s);
    kxmath::float3 b = physicalCameraRayDirection(0.5f, 0, s);
    return 2.0f * std::atan((b.x / b.z - a.x / a.z) * 0.5f);
}

kxmath::float3 physicalCameraRayDirection(float x, float y, const PhysicalCameraSetup& s) {
    float zoom = s.zoom != 0 ? s.zoom : 1.0f;
    float w = s.filmWidth / zoom;
    float px = (x + s.horizontalOffset) * w + s.horizontalShift * s.filmWidth;
    float py = (y + s.verticalOffset) * w + s.lensShift * s.filmWidth;
    float pz = imageDistance(s);
    float n = std::sqrt(px * px + py * py + pz * pz);
    if (n == 0) return {0, 0, 1};
    return {px / n, py / n, pz / n};
}

FocalLengthRange focalLengthSearchRange(float filmGate) {
    // The lens that gives a view grows with the gate; a power of two scales every halving of
    // the search exactly.
    int exponent = 0;
    if (std::isfinite(filmGate) && filmGate > 0)
        exponent = std::clamp(std::ilogb(filmGate / 3.6f * 1.41421356f), -60, 60);
    return {std::ldexp(0.0001f, exponent), std::ldexp(500.0f, exponent)};
}

float focalLengthForFov(float fov, const PhysicalCameraSetup& setup) {
    PhysicalCameraSetup s = setup;
    const FocalLengthRange range = focalLengthSearchRange(setup.filmWidth);
    float lo = range.lower, hi = range.upper;
    // The field of view shrinks as the focal length grows.
    for (int step = 0; step < 24; ++step) {
        float mid = 0.5f * (lo + hi);
        s.focalLength = mid;
        float f = physicalCameraAngle(s);
        if (std::fabs(f - fov) < 1e-5f) return mid;
        if (f > fov)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

std::optional<float> definedFocalLengthForFov(float fov, const PhysicalCameraSetup& setup) {
    PhysicalCameraSetup s = setup;
    s.focalLength = focalLengthForFov(fov, setup);
    if (!std::isfinite(s.focalLength) || s.focalLength <= 0.0f || !lensDefined(s)) return std::nullopt;
    return s.focalLength;
}

}  // namespace nebx
