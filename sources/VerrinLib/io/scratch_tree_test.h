// What the file tests share: a fresh folder per test, removed afterwards, with the file layer's
// system calls put back so that a failure injected by one test never reaches the next.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/platform/linux/detail/file_system_calls.h"

namespace kestrix::testing {

class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = kxos::uniqueScratchFolder("verrin_tree_");
        ASSERT_FALSE(m_root.empty());
    }
    void TearDown() override {
        Verrin::Linux::resetFileCalls();
        Verrin::Linux::resetFileSystemCalls();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string at(const std::string& name) const { return m_root + "/" + name; }
    Verrin::Io::Path path(const std::string& name) const {
        return Verrin::Io::Path(Verrin::String::fromUtf8(at(name).c_str(), '?'));
    }
    // Writes the file, making its folders.
    void put(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string content(const std::string& name) const { return kxos::fileContent(at(name)); }
    std::string m_root;
};

}  // namespace kestrix::testing
