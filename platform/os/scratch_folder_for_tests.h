// Tests: folders of their own under the scratch folder, which the test main makes private to
// each test process.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

namespace kxos {

// TMPDIR, or /tmp when it is unset or empty.
inline std::string scratchBase() {
    const char* base = ::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// The path of that name under the scratch folder.
inline std::string scratchPath(const std::string& name) { return scratchBase() + "/" + name; }

// The folder of that name under the scratch folder, emptied, or made with its parents; its path.
inline std::string freshScratchFolder(const std::string& name) {
    const std::string folder = scratchPath(name);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// A new folder under the scratch folder, its name the prefix and six characters no other folder
// there has (mkdtemp); "" when none can be made.
inline std::string uniqueScratchFolder(const std::string& prefix) {
    std::string pattern = scratchPath(prefix + "XXXXXX");
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// The names in a folder, sorted, without "." and ".."; empty when it cannot be read.
inline std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
        names.insert(entry.path().filename().string());
    return names;
}

// The file's bytes as they are on disk (a binary read); "" when it cannot be opened, as for an
// empty file: a test that must tell the two apart checks that the file exists.
inline std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kxos
