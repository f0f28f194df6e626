// Case folding of ASCII letters for comparing file names and tags, whatever the C locale.
#pragma once

namespace TsUtils {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace TsUtils
