// The lens model that couples the camera panel's field of view and focal length, and the
// camera block's focal length for a camera driven by its field of view. Single precision
// throughout, so that the panel, the block and saved files agree to the bit.
#pragma once

#include <optional>

#include "platform/math/vector_math.h"
#include "src/scene/camera_lens.h"

namespace kestrix {

using nebx::kWidestFov;
using nebx::kWidestFovDegrees;

// Lengths in scene units; tilts and shifts as the camera properties hold them.
struct PhysicalCameraSetup {
    float filmGate = 0;
    float focalLength = 0;
    float zoom = 1;
    float focusDistance = 0;
    float vertTilt = 0;
    float horTilt = 0;
    float horShift = 0;
    float vertShift = 0;
};

// Millimetres to scene units for a scene of `metersScale` metres per unit.
float lensMmToSceneUnits(double mm, double metersScale);

// The unit direction through the screen point (sx, sy) of a thin lens focused at the focus
// distance. Defined only while the focus distance exceeds the focal length.
kxmath::float3 physicalCameraRayDirection(float sx, float sy, const PhysicalCameraSetup& setup);
// The horizontal field of view in radians, at most kWidestFov.
float physicalCameraFov(const PhysicalCameraSetup& setup);
// The focal length in nebx::focalLengthSearchRange(filmGate) whose field of view is `fov`
// (radians), by bisection; the setup is left holding it.
float focalLengthForFov(float fov, PhysicalCameraSetup& setup);

// The same two answers where the model is defined: none when the focus distance is not
// beyond the focal length or the result is not finite, so that callers keep the old value.
std::optional<float> definedFov(const PhysicalCameraSetup& setup);
std::optional<float> definedFocalLengthForFov(float fov, PhysicalCameraSetup& setup);

}  // namespace kestrix
