// Numbers the expectations of the texture and light tests share.
#pragma once

#include <limits>

namespace nebx::testing {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace nebx::testing
