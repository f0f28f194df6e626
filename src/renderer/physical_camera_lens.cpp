/*
 * Finds a lens's horizontal field of view from two rays through the film edges, and inverts it by
 * bisecting the focal length. The defined variants wrap both directions and return nothing where
 * the lens model has no answer. getFocalLength runs the camera block through the solver in scene
 * units, then converts back to millimetres.
 */
#include "src/renderer/physical_camera_lens.h"

#include "src/renderer/camera_parameters.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

float lensMmToSceneUnits(double mm, double metersScale) {
    const float perMm = 0.001f / float(metersScale);
    return perMm * float(mm);
}

kxmath::float3 physicalCameraRayDirection(float sx, float sy, const PhysicalCameraSetup& s) {
    const float d = s.focusDistance, f = s.focalLength;
    // f * d / (d - f) is the image distance: focus 10 and focal length 3.5 give 5.38. With gate
    // 3.6 and zoom 1, k is about -6.69, the film's width carried to the focus plane.
    const float k = -(d * s.filmGate) / ((f * d / (d - f)) * s.zoom);
    const float y = (sy + s.vertShift) * k / std::sqrt(1.0f + s.vertTilt * s.vertTilt);
    const float x = (sx + s.horShift) * k / std::sqrt(1.0f + s.horTilt * s.horTilt);
    const float z = -(s.vertTilt * y + d + s.horTilt * x);
    const float len = std::sqrt(x * x + y * y + z * z);
    return {x / len, y / len, z / len};
}

float physicalCameraFov(const PhysicalCameraSetup& setup) {
    const kxmath::float3 a = physicalCameraRayDirection(-0.5f, 0.0f, setup);
    const kxmath::float3 b = physicalCameraRayDirection(0.5f, 0.0f, setup);
    // Dividing by z cancels the normalisation. In that example the slopes are -0.334 and 0.334,
    // giving about 0.645 radians. On an untilted lens a shift moves both slopes equally and drops
    // out.
    const float angle = 2.0f * std::atan((b.x / b.z - a.x / a.z) * 0.5f);
    return std::min(angle, kWidestFov);
}

float focalLengthForFov(float fov, PhysicalCameraSetup& setup) {
    const nebx::FocalLengthRange range = nebx::focalLengthSearchRange(setup.filmGate);
    float lower = range.lower, upper = range.upper;
    // The focal length passed in is ignored; the search starts at the middle of the range.
    setup.focalLength = (upper + lower) * 0.5f;
    float current = physicalCameraFov(setup);
    // On an untilted lens, a trial length beyond the focus distance gives a negative angle, so a
    // positive target still drives the search to shorter lenses.
    for (int step = 0; step < 24 && std::fabs(fov - current) > 0.00001f; ++step) {
        // A wider view needs a shorter lens.
        if (fov > current)
            upper = setup.focalLength;
        else
            lower = setup.focalLength;
        setup.focalLength = (upper + lower) * 0.5f;
        current = physicalCameraFov(setup);
    }
    return setup.focalLength;
}

namespace {
bool defined(const PhysicalCameraSetup& s, float result) {
    return s.focusDistance > s.focalLength && std::isfinite(result);
}
}  // namespace

std::optional<float> definedFov(const PhysicalCameraSetup& setup) {
    const float fov = physicalCameraFov(setup);
    if (!defined(setup, fov)) return std::nullopt;
    return fov;
}

std::optional<float> definedFocalLengthForFov(float fov, PhysicalCameraSetup& setup) {
    // A NaN would end the bisection at once and return the middle of the range as if it were a
    // solution.
    if (!std::isfinite(fov)) return std::nullopt;
    const float focal = focalLengthForFov(fov, setup);
    // The last evaluation must itself be defined, not only the length it stopped at.
    if (!defined(setup, focal) || !std::isfinite(physicalCameraFov(setup))) return std::nullopt;
    return focal;
}

}  // namespace kestrix

float nebx::CameraParams::getFocalLength(float metersScale) const {
    if (useFieldOfView == 0) return focalLengthMm;
    kestrix::PhysicalCameraSetup lens;
    lens.filmGate = filmGateMm * (0.001f / metersScale);
    lens.focalLength = 0;
    lens.zoom = zoom;
    lens.focusDistance = focusDistance;
    lens.vertTilt = verticalTilt;
    lens.horTilt = horizontalTilt;
    lens.horShift = horizontalShift;
    lens.vertShift = verticalShift;
    const float target = float(double(fieldOfView) * 3.141592653589793 / 180.0);
    const std::optional<float> solved = kestrix::definedFocalLengthForFov(target, lens);
    // The product is tested too, since the conversion can overflow. At 0.01 metres per unit, 3.5
    // units become 35 mm.
    if (!solved || !std::isfinite(*solved * (metersScale * 1000.0f))) return focalLengthMm;
    return *solved * (metersScale * 1000.0f);
}
