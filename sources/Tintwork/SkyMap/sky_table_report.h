// Inside the library: loading one table of the sky data folder, with the one debug record
// (channel "settings") that a missing or broken table gets, naming what does without it.
#pragma once

#include <cstddef>
#include <string>

namespace Verrin::Detail {

void reportSkyTable(const char16_t* function, const std::string& text);
bool skyTableExists(const std::string& path);
// False, with the reason in error, when a number of the table has no float32 (it would turn
// infinite where the table is kept in floats).
bool fitSingleFloats(const char* path, const double* values, size_t count, std::string& error);

// read(path, error) reads the file; false when there is no folder, no file or no valid table.
template <class Reader>
bool loadSkyTable(const std::string& folder, const char* name, const char16_t* function, const char* fallback,
                  Reader&& read) {
    if (folder.empty()) {
        reportSkyTable(function, std::string("No sky data folder (KESTRIX_SKY_DATA is not set), so no ") +
                                     name + ": " + fallback);
        return false;
    }
    const std::string path = folder + "/" + name;
    if (!skyTableExists(path)) {
        reportSkyTable(function, "Sky data file \"" + path + "\" not found: " + fallback);
        return false;
    }
    std::string error;
    if (read(path.c_str(), error)) return true;
    reportSkyTable(function, error + ": " + fallback);
    return false;
}

}  // namespace Verrin::Detail
