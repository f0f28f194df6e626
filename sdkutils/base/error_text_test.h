// An error chain's text, for tests that compare it.
#pragma once

#include <string>

#include "sdkutils/base/error_code.h"

namespace kxtest {

inline std::string str(const TsUtils::ErrorCode& e) { return e.toString().c_str(); }

}  // namespace kxtest
