#include "platform/os/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

namespace fs = std::filesystem;

fs::path scratchFolder(const char* name) { return freshScratchFolder(name); }

// The folder listings match with this too: brackets and backslashes are plain characters, a
// run of '*' is one, and '?' needs a character.
TEST(DynamicLibraryTest, PatternsMatchTheWindowsWay) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "libfoo.so", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*", "x", true},
        {"*.so", "a.so", true},
        {"*.so", "a.so.1", false},
        {"lib?.so", "libz.so", true},
        {"lib?.so", "libzz.so", false},
        {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbY", false},
        {"abc", "ABC", false},
        {"", "", true},
        {"[ab].txt", "[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"a\\b", "a\\b", true},
        {"**a**", "a", true},
        {"?", "", false},
        {"*?", "", false},
        {"a*", "a", true},
        {"a", "ab", false},
        {"*.txt", ".txt", true},
        {"*x*y", "xxyxy", true},
        {"", "a", false},
        {"*", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DynamicLibraryTest, FindFilesListsMatchesInByteOrderWithTheFolderEntries) {
    fs::path dir = scratchFolder("find_files");
    for (const char* n : {"b.so", "a.so", "notes.txt", "plain"}) std::ofstream(dir / n) << "x";
    auto all = findFiles(dir.string(), "*.*");
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "a.so", "b.so", "notes.txt", "plain"}));
    auto libs = findFiles(dir.string(), "*.so");
    EXPECT_EQ(libs, (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_TRUE(findFiles((dir / "missing").string(), "*.*").empty());
}

TEST(DynamicLibraryTest, LoadsASystemLibraryAndFindsItsExports) {
    int32_t code = -1;
    std::string text;
    LibraryHandle lib = loadLibrary("libc.so.6", &code, &text);
    ASSERT_NE(lib, nullptr) << text;
    auto pid = reinterpret_cast<pid_t (*)()>(getProcAddress(lib, "getpid"));
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid(), getpid());
    EXPECT_EQ(getProcAddress(lib, "no_such_export_here"), nullptr);
    EXPECT_EQ(getProcAddress(nullptr, "getpid"), nullptr);
    EXPECT_TRUE(freeLibrary(lib));
    EXPECT_FALSE(freeLibrary(nullptr));
}

TEST(DynamicLibraryTest, FailuresCarryAWindowsCodeAndTheLoadersText) {
    fs::path dir = scratchFolder("load_failures");
    std::ofstream(dir / "text.so") << "not a library\n";
    struct Case {
        fs::path path;
        int32_t code;
    } cases[] = {{dir / "text.so", kErrorBadExeFormat}, {dir / "missing.so", 2}, {dir / "none" / "x.so", 2}};
    for (const auto& c : cases) {
        int32_t code = 0;
        std::string text;
        EXPECT_EQ(loadLibrary(c.path.c_str(), &code, &text), nullptr);
        EXPECT_EQ(code, c.code) << c.path;
        EXPECT_FALSE(text.empty());
    }
    int32_t code = 0;
    EXPECT_EQ(loadLibrary(dir.c_str(), &code, nullptr), nullptr);
    EXPECT_NE(code, 0);
    // No path at all is said in the system's words.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        std::string text;
        EXPECT_EQ(loadLibrary(none, &code, &text), nullptr);
        EXPECT_EQ(code, 87);
        EXPECT_EQ(text, "Invalid argument");
    }
}

// Modules are found by the file they were loaded from, under any name of that file; nothing
// that is not loaded is loaded to answer.
TEST(DynamicLibraryTest, LoadedModulesAreFoundByTheirFile) {
    Dl_info own{}, libc{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&matchFilePattern), &own), 0);
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&dlerror), &libc), 0);
    ASSERT_NE(own.dli_fbase, libc.dli_fbase);
    EXPECT_EQ(executableModule(), own.dli_fbase);
    EXPECT_EQ(findLoadedModule("/proc/self/exe"), own.dli_fbase);
    EXPECT_EQ(findLoadedModule(libc.dli_fname), libc.dli_fbase);

    fs::path dir = scratchFolder("loaded_modules");
    fs::create_symlink(libc.dli_fname, dir / "alias.so");
    EXPECT_EQ(findLoadedModule((dir / "alias.so").c_str()), libc.dli_fbase);
    std::ofstream(dir / "other.so") << "not loaded\n";
    for (const fs::path& path : {dir / "other.so", dir / "missing.so", dir})
        EXPECT_EQ(findLoadedModule(path.c_str()), nullptr) << path;
    EXPECT_EQ(findLoadedModule(""), nullptr);
    EXPECT_EQ(findLoadedModule(nullptr), nullptr);
}

}  // namespace
}  // namespace kxos
