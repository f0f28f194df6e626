// Checks of an EXR file's headers that OpenEXR makes only after it has allocated by them.
#pragma once

#include <cstdio>
#include <string>

namespace TsUtils {

// Reads one NUL-terminated header name (an attribute's name or type) of at most maxLength
// characters; false when the file ends first or the name is longer.
bool readExrName(FILE* f, std::string& name, int maxLength);

// False, with the reason, when a header states attribute sizes beyond the file, more
// chunks than the file can list, or chunks of more than 256 MiB of pixels. Files that are
// no EXR files, or that cannot be opened, pass: OpenEXR reports those itself.
bool checkExrHeaders(const char* fileName, const char** problem);

}  // namespace TsUtils
