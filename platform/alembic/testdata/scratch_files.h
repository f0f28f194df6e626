// Files the Alembic tests write and read back: a path in the test's scratch folder and a file's
// bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kxabc {

inline std::string scratch(const std::string& name) { return ::testing::TempDir() + name; }

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kxabc
