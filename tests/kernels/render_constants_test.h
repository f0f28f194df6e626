// Constants the kernel tests' closed-form expectations share.
#pragma once

namespace nebx::testing {

// Pi to the digits the expected radiances were worked out with.
inline constexpr double kPiD = 3.14159265358979;

}  // namespace nebx::testing
