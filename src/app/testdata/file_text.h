// Whole files as text, for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"

namespace kestrix::testing {

inline std::string readFile(const std::string& path) { return kxos::fileContent(path); }

// Makes the file's folder when it is missing.
inline void writeFile(const std::string& path, const std::string& text) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace kestrix::testing
