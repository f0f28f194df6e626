// Shared libraries loaded at run time, and the folder search that finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxos {

// ERROR_BAD_EXE_FORMAT: the file exists but is not a library this process can load.
constexpr int32_t kErrorBadExeFormat = 193;

using LibraryHandle = void*;

// Loads a library (dlopen, symbols resolved now and kept local). On failure returns null
// and sets the Windows error number (file not found, access denied, bad format) and the
// loader's text.
LibraryHandle loadLibrary(const char* path, int32_t* errorCode, std::string* errorText);
// Releases one reference; true when the loader accepted it.
bool freeLibrary(LibraryHandle library);
// The address of an exported symbol, or null.
void* getProcAddress(LibraryHandle library, const char* name);

// The load base (as dladdr reports it) of a module already loaded in this process whose file
// is path, the executable included; null when none is. Never loads anything: a path names the
// file, so links and relative forms of the same file find the same module.
void* findLoadedModule(const char* path);
// The executable's load base.
void* executableModule();

// True when name matches a Windows-style file pattern: '*' any run of characters, '?' one
// character; "*.*" and "*" match every name.
bool matchFilePattern(const char* pattern, const char* name);

// The names in folder that match pattern, in byte order. Like a Windows folder search it
// also reports the folder entries "." and ".." when they match. Empty when the folder
// cannot be read.
std::vector<std::string> findFiles(const std::string& folder, const std::string& pattern);

}  // namespace kxos
