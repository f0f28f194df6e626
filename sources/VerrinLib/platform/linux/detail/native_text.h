// Text as the system's calls take it: UTF-8, with '?' for what UTF-8 cannot carry (lone
// surrogates).
#pragma once

#include <string>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

inline std::string nativeText(const String& text) { return std::string(text.toUtf8('?').text()); }

}  // namespace Verrin::Linux
