// Small numeric functions shared across the renderer: sRGB encoding, half floats,
// quaternions, and the turning, rolling, orbiting and levelling of a scene camera.
#pragma once

#include <cstdint>

#include "sdkutils/base/transform_math.h"

namespace nebx {

class CameraState;

// Encodes three linear components in place by the sRGB curve (no clamping).
void linearToSRGB(float* rgb);
// Rounds to nearest with ties away from zero; no subnormal halves (they become a signed
// zero), past the range a signed infinity, NaNs stay NaNs.
uint16_t floatToHalf(float value);

// Quaternions are (w, x, y, z); slerp and toMatrix are TsUtils::Quaternion's.
TsUtils::Quaternion normalizeQuaternion(const TsUtils::Quaternion& q);

// What camera navigation keeps beside the camera's frame: the roll in degrees (in force
// when threshold <= |roll| <= 360 - threshold; the frame then carries it) and the point the
// camera orbits about.
struct CameraNavigation {
    float roll = 0.0f;
    float rollThreshold = 0.0f;
    float orbitPoint[3] = {0.0f, 0.0f, 0.0f};
};

// Rows of a 3x3 matrix and a translation.
struct CameraTransform {
    float basis[3][3];
    float translation[3];
};

bool rollInForce(const CameraNavigation& navigation);
// The identity when the roll is not in force; multiplying a basis from the left with it
// takes the roll out.
void cameraRollMatrix(const CameraNavigation& navigation, float out[3][3]);
// Turns the camera in place (degrees): the pitch stays 0.1 degrees away from straight up
// and straight down, so the camera never flips over. The translation is kept.
void rotateCamera(CameraState& camera, const CameraNavigation& navigation, float yawChange,
                  float pitchChange);
// Rolls by change degrees; the frame only turns when the roll in force changes.
void rollCamera(CameraState& camera, CameraNavigation& navigation, float change);
// Turns the camera about the orbit point, which keeps its place in the camera's frame.
void orbitCamera(CameraState& camera, const CameraNavigation& navigation, float yawChange, float pitchChange);
// The camera's frame without roll, turned about its right axis by the elevation of its
// forward direction; the camera is not changed.
CameraTransform levelledCameraTransform(const CameraState& camera, const CameraNavigation& navigation);

}  // namespace nebx
