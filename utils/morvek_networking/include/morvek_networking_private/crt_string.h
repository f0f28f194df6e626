// Strings the library hands out: their buffer block carries the C run-time's realloc and free,
// so any module of the process can release them, whatever allocator it was built with.
#pragma once

#include <cstddef>

#include "sdkutils/base/char_string.h"

namespace Morvek::Networking {

// A copy of length bytes of text plus a terminator; empty for null text or length 0.
TsUtils::CharString crtString(const char* text, size_t length);
// A copy of a C string; empty for null or "".
TsUtils::CharString crtString(const char* text);

}  // namespace Morvek::Networking
