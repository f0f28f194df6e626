#include "sources/VerrinLib/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/platform/linux/detail/file_calls.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin {
namespace {

namespace fs = std::filesystem;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;

// The test program embeds testdata/Greeting.txt.
constexpr const char* kGreeting = "Hello from an embedded file.\n";

// Everything below the folder, relative to it.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

class ResourcesTest : public kestrix::testing::ScratchTree {
protected:
    fs::path folder() const { return m_root; }
    Io::Path parent() const { return Io::Path(String::fromUtf8(m_root.c_str(), '?')); }
    static fs::path fsPath(const Io::Path& path) { return fs::path(utf8(path.genericStr())); }
};

TEST_F(ResourcesTest, ExtractedOnceAndGoneWithTheObject) {
    {
        Resources resources(Io::Path(), parent());
        const std::vector<std::string> made = entries(folder());
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(fs::path(made[1]).filename(), "Resources");
        Optional<Io::Path> path = resources.getResourcePath(String(u"Greeting.txt"));
        ASSERT_TRUE(path.hasValue());
        EXPECT_EQ(fsPath(path.value()), folder() / made[1] / "Greeting.txt");
        EXPECT_EQ(kxos::fileContent(fsPath(path.value())), kGreeting);
        // A second request reuses the file without writing it again.
        std::ofstream(fsPath(path.value()), std::ios::binary) << "changed";
        Optional<Io::Path> again = resources.getResourcePath(String(u"Greeting.txt"));
        ASSERT_TRUE(again.hasValue());
        EXPECT_EQ(again.value(), path.value());
        EXPECT_EQ(kxos::fileContent(fsPath(again.value())), "changed");
    }
    EXPECT_TRUE(entries(folder()).empty());
}

// The module is looked up among those already loaded by its file's path; one without the
// resource, or not loaded at all, gives nothing and writes nothing.
TEST_F(ResourcesTest, TheModuleIsFoundByItsPath) {
    const Io::Path program = getModuleFilePath(reinterpret_cast<const void*>(&entries));
    const Io::Path library = getModuleFilePath(reinterpret_cast<const void*>(&getModuleFilePath));
    std::ofstream(folder() / "not_loaded.so") << "x";
    const struct Case {
        Io::Path module;
        bool found;
    } cases[] = {
        {Io::Path(), true},
        {program, true},
        {Io::Path(String(u"/proc/self/exe")), true},
        {library, false},
        {parent() / String(u"not_loaded.so"), false},
        {parent() / String(u"missing.so"), false},
    };
    for (const Case& c : cases) {
        fs::path resourcesFolder;
        {
            Resources resources(c.module, parent());
            for (const auto& entry : fs::recursive_directory_iterator(folder()))
                if (entry.path().filename() == "Resources") resourcesFolder = entry.path();
            ASSERT_FALSE(resourcesFolder.empty());
            Optional<Io::Path> path = resources.getResourcePath(String(u"Greeting.txt"));
            EXPECT_EQ(path.hasValue(), c.found) << utf8(c.module.genericStr());
            if (path.hasValue()) {
                EXPECT_EQ(kxos::fileContent(fsPath(path.value())), kGreeting);
            }
            EXPECT_FALSE(resources.getResourcePath(String(u"Missing.txt")).hasValue());
            EXPECT_EQ(entries(resourcesFolder).size(), c.found ? 1u : 0u);
        }
        EXPECT_FALSE(fs::exists(resourcesFolder.parent_path()));
    }
}

TEST_F(ResourcesTest, TheDefaultFolderIsTheSystemsTemporaryOne) {
    fs::path made;
    {
        Resources resources;
        Optional<Io::Path> path = resources.getResourcePath(String(u"Greeting.txt"));
        ASSERT_TRUE(path.hasValue());
        made = fsPath(path.value()).parent_path().parent_path();
        EXPECT_EQ(kxos::fileContent(fsPath(path.value())), kGreeting);
    }
    EXPECT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(ResourcesTest, AFolderThatCannotBeMadeFails) {
    EXPECT_EQ(messageOf([&] { Resources(Io::Path(), parent() / String(u"missing/deeper")); }),
              u"Could not create temporary resources directory.");
}

// Half of every write reaches the file.
size_t shortWrite(const void* source, size_t size, size_t count, FILE* file) {
    return std::fwrite(source, size, count / 2, file);
}

// A write that fails leaves no file, and a later request writes it again instead of handing
// out the path of a truncated file.
TEST_F(ResourcesTest, AFailedWriteIsNotRemembered) {
    Resources resources(Io::Path(), parent());
    Linux::fileCalls().write = &shortWrite;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(messageOf([&] { resources.getResourcePath(String(u"Greeting.txt")); }).empty())
            << attempt;
        for (const std::string& name : entries(folder()))
            EXPECT_NE(fs::path(name).filename(), "Greeting.txt") << attempt;
    }
    Linux::resetFileCalls();
    Optional<Io::Path> path = resources.getResourcePath(String(u"Greeting.txt"));
    ASSERT_TRUE(path.hasValue());
    EXPECT_EQ(kxos::fileContent(fsPath(path.value())), kGreeting);
}

}  // namespace
}  // namespace Verrin
