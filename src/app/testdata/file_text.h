// Whole files as text, for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/os/scratch_folder_for_tests.h"

namespace kestrix::testing {

inline std::string readFile(const std::string& path) { return kxos::fileContent(path); }

// Makes the file's folder when it is missing.
inline void writeFile(const std::string& path, const std::string& text) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of a file at a path given by its bytes, removed by those bytes when it goes: a name
// that is not UTF-8 is one a QTemporaryDir's own removal names by a replacement character and
// leaves behind.
class FileCopyAtBytes {
public:
    FileCopyAtBytes(const std::string& from, std::string bytes) : m_bytes(std::move(bytes)) {
        std::error_code error;
        m_made = std::filesystem::copy_file(from, m_bytes, error);
    }
    FileCopyAtBytes(const FileCopyAtBytes&) = delete;
    FileCopyAtBytes& operator=(const FileCopyAtBytes&) = delete;
    ~FileCopyAtBytes() {
        std::error_code ignored;
        if (m_made) std::filesystem::remove(m_bytes, ignored);
    }
    bool made() const { return m_made; }

private:
    std::string m_bytes;
    bool m_made = false;
};

}  // namespace kestrix::testing
