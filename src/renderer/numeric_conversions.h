// Small numeric functions shared across the renderer: sRGB encoding, half floats and
// quaternions. The camera's turning lives with the camera (src/scene/camera_state.h).
#pragma once

#include <cstdint>

#include "sdkutils/base/transform_math.h"

namespace nebx {

// Encodes three linear components in place by the sRGB curve (no clamping).
void linearToSRGB(float* rgb);
// Rounds to nearest with ties away from zero; no subnormal halves (they become a signed
// zero), past the range a signed infinity, NaNs stay NaNs.
uint16_t floatToHalf(float value);

// Quaternions are (w, x, y, z); slerp and toMatrix are TsUtils::Quaternion's.
TsUtils::Quaternion normalizeQuaternion(const TsUtils::Quaternion& q);

}  // namespace nebx
