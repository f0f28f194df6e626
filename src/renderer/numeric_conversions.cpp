#include "src/renderer/numeric_conversions.h"

#include <cmath>

#include "platform/softgpu/texel_format.h"
#include "sdkutils/texbuf/half_float.h"

namespace nebx {

void linearToSRGB(float* rgb) {
    for (int i = 0; i < 3; ++i) rgb[i] = softgpu::linearToSrgb(rgb[i]);
}

uint16_t floatToHalf(float value) { return TsUtils::floatToHalf(value); }

TsUtils::Quaternion normalizeQuaternion(const TsUtils::Quaternion& q) {
    double sum = double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z;
    float length = static_cast<float>(std::sqrt(sum));
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

}  // namespace nebx
