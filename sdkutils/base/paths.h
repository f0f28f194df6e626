// Path spelling of the utility code: canonical form, joining, splitting and comparing.
// '/' is the separator produced; '\' is accepted as one on input. Nothing here touches
// the file system.
#pragma once

#include <string>

#include "sdkutils/base/char_string.h"

namespace TsUtils {

// '/' or '\', either of which separates a path's components on input (any character type).
constexpr bool isPathSeparator(char32_t c) { return c == U'/' || c == U'\\'; }

// The canonical spelling: '/' separators, no repeated separators, no "." or resolvable
// ".." components, no trailing separator. Null or empty gives "".
CharString normalizePath(const char* path);

// directory + path, canonical. An absolute second part replaces the directory.
CharString joinPath(const char* directory, const char* path);

// The canonical path up to its last separator ("" when it has none; "/" for a path
// directly under the root).
CharString getFileDirectory(const char* path);
// The canonical path after its last separator, or the whole canonical path.
CharString getFileName(const char* path);
// The file name after its last "."; "" when the name has none.
CharString getFileExtension(const char* path);

// Canonical comparison. Two Windows drive or UNC paths (from scenes made on Windows)
// compare without regard to case; any other pair compares exactly.
bool pathsEqual(const char* a, const char* b);

// True for "/x" and "\x", drive forms ("C:\x", "C:/x", "C:x") and UNC forms ("\\srv", "//srv").
bool isAbsolutePath(const char* path);
inline bool isRelativePath(const char* path) { return !isAbsolutePath(path); }

// The path with every '\' turned into '/' and nothing else changed, as the system takes it;
// null gives "".
std::string forwardSlashes(const char* path);

// Turns every '/' and '\' into separator ('/' for NUL), then collapses every run of
// separators that starts after the first character into one. Returns the number of
// characters changed plus the number removed.
int unifySeparators(char* buffer, char separator = '\0');

}  // namespace TsUtils
