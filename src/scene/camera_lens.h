// The lens functions of the physical camera that the camera state relies on: the focal
// length for a field of view, and the view direction through a point of the screen.
#pragma once

#include <optional>

#include "platform/math/vector_math.h"

namespace nebx {

struct PhysicalCameraSetup {
    float filmWidth = 36;
    float focalLength = 5;
    float zoom = 1;
    float focusDistance = 10;
    float lensShift = 0;
    float horizontalShift = 0;
    float horizontalOffset = 0;
    float verticalOffset = 0;
};

// The normalised direction, in camera space looking along +z, through the screen point
// (x, y), both in [-0.5, 0.5]: the film gate scaled by the zoom and moved by the shifts
// and offsets, behind the lens at the image distance that the thin-lens equation gives
// for the focus distance.
kxmath::float3 physicalCameraRayDirection(float x, float y, const PhysicalCameraSetup& setup);

// The model holds only while the focus distance is beyond the focal length; elsewhere the
// image distance is infinite or negative and the picture would turn upside down.
bool lensDefined(const PhysicalCameraSetup& setup);

// The horizontal angle between the screen's left and right edges, in radians, uncapped.
float physicalCameraAngle(const PhysicalCameraSetup& setup);

// The width a horizontal field of view (radians) spans at a distance along the view,
// 2 d tan(fov / 2): what an orthographic view of that width frames at the distance.
double viewWidthAtDistance(double fov, double distance);

// The thin-lens image distance d * f / (d - f); the fallback when the lens is focused at its
// focal length (or the result is not finite).
float thinLensImageDistance(float focusDistance, float focalLength, float fallback);

// The widest field of view the lens models show: 0.99 pi radians, 178.2 degrees.
inline constexpr float kWidestFov = 3.1101768f;
inline constexpr float kWidestFovDegrees = 178.2f;

// The focal lengths a search for a field of view looks through: [0.0001, 500] for a film gate
// of 3.6 (36 mm in centimetre units), scaled with the gate by the nearest power of two, so
// that a lens in any unit is found as precisely, and a gate near 3.6 searches as it always
// did. A gate that is not a positive number searches the range of 3.6.
struct FocalLengthRange {
    float lower, upper;
};
FocalLengthRange focalLengthSearchRange(float filmGate);

// The focal length in focalLengthSearchRange(filmWidth) at which the setup has the horizontal
// field of view (radians), by bisection: at most 24 steps, to a tolerance of 1e-5. A focus
// distance that leaves no such length inside it gives one where the model is not defined (see
// lensDefined).
float focalLengthForFov(float fov, const PhysicalCameraSetup& setup);
// The same where the model holds at the length found (finite, positive, inside the focus
// distance); none otherwise, so that callers keep the lens they have.
std::optional<float> definedFocalLengthForFov(float fov, const PhysicalCameraSetup& setup);

}  // namespace nebx
