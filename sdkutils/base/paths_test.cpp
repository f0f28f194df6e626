#include "sdkutils/base/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace TsUtils {
namespace {

struct Row {
    const char* path;
    const char* expected;
};

// Windows-made paths keep every rule; only the separator produced is '/'.
constexpr Row kNormalizeRows[] = {
    {"C:/dir/sub/", "C:/dir/sub"},
    {"C:\\", "C:"},
    {"C:\\a\\b\\..\\c", "C:/a/c"},
    {"C:\\a\\b\\..\\..\\..\\c", "C:/c"},
    {"C:\\a\\.\\b", "C:/a/b"},
    {"C:\\x\\..", "C:"},
    {"a//b///c", "a/b/c"},
    {"a/b/c/../../d", "a/d"},
    {"a\\..\\b", "a/b"},
    {"a\\b\\..", "a"},
    {"a\\..", "a/.."},
    {"..\\..\\a", "../../a"},
    {"..\\x\\..\\..\\y", "../../y"},
    {".\\a\\b", "./a/b"},
    {"./a/../b", "./b"},
    {"\\a\\..\\b", "/b"},
    {"\\\\server\\share\\..\\x", "//server/x"},
    {"\\\\srv\\..\\x", "//x"},
    {"\\\\srv\\..", "/"},
    {"\\..", "/.."},
    {"\\..\\x", "/x"},
    {"C:\\..\\x", "C:/x"},
    {"\\\\srv\\sh\\", "//srv/sh"},
    {"/", "/"},
};

// Linux spellings and the corners around them.
constexpr Row kLinuxRows[] = {
    {"/usr//lib/./x/", "/usr/lib/x"},
    {"/a/b/../c", "/a/c"},
    {"/a/..", "/"},  // the root survives
    {"/a/b/..", "/a"},
    {"/./x", "/x"},
    {"/../../x", "/x"},
    {"a/b/.", "a/b"},
    {"a/./../b", "a/b"},
    {"./", "."},
    {"./../x", "./../x"},
    {"../", ".."},
    {"..", ".."},
    {".", "."},
    {"..a/../x", "..a/x"},  // a name that merely begins with ".." is a name
    {"b/..a/../x", "b/x"},
    {"...", "..."},
    {"/\\x", "//x"},
    {"\\\\\\x", "///x"},  // a separator right after the UNC prefix is kept
    {"////x", "///x"},
    {"\\\\..\\x", "///x"},  // ".." right after the prefix is dropped, one separator more
    {"//", "//"},
    {"C:\\a\\b\\..\\.", "C:/a"},
    {"a\\b\\..\\..", "a/.."},
    {"..\\a\\..", ".."},
};

TEST(NormalizePath, WindowsFormTable) {
    for (const Row& row : kNormalizeRows)
        EXPECT_EQ(std::string(normalizePath(row.path).c_str()), row.expected) << "path " << row.path;
}

TEST(NormalizePath, LinuxFormsAndCorners) {
    for (const Row& row : kLinuxRows)
        EXPECT_EQ(std::string(normalizePath(row.path).c_str()), row.expected) << "path " << row.path;
}

TEST(NormalizePath, NullAndEmptyGiveEmpty) {
    EXPECT_STREQ(normalizePath(nullptr).c_str(), "");
    EXPECT_STREQ(normalizePath("").c_str(), "");
}

TEST(NormalizePath, IsIdempotentOverTheTables) {
    for (const Row& row : kNormalizeRows) {
        CharString once = normalizePath(row.path);
        EXPECT_EQ(normalizePath(once.c_str()), once) << "path " << row.path;
    }
}

struct JoinRow {
    const char* directory;
    const char* path;
    const char* expected;
};

constexpr JoinRow kJoinRows[] = {
    {"C:\\a\\b", "..\\c", "C:/a/c"},
    {"C:\\", "x", "C:/x"},
    {"C:\\a", "D:\\x", "D:/x"},
    {"C:\\a", "..", "C:"},
    {"dir/sub", "./f.txt", "dir/sub/f.txt"},
    // A second part with one leading separator is absolute here, so it wins.
    {"a", "\\b", "/b"},
    // The second part is normalised alone first, where its first name is never removed.
    {"/home/u", "docs/../f", "/home/u/docs/f"},
    {"/home/u", "../f", "/home/f"},
    {"/", "x", "/x"},
    {"/a", "//srv/x", "//srv/x"},
    {"a/b/", "../../..", "a/.."},
    {"..", "..", "../.."},
    {nullptr, "a\\b", "a/b"},
    {"a\\b", nullptr, "a/b"},
    {"", "x/", "x"},
    {"x/", "", "x"},
    {nullptr, nullptr, ""},
};

TEST(JoinPath, Table) {
    for (const JoinRow& row : kJoinRows)
        EXPECT_STREQ(joinPath(row.directory, row.path).c_str(), row.expected)
            << (row.directory ? row.directory : "(null)") << " + " << (row.path ? row.path : "(null)");
}

TEST(PathParts, DirectoryNameAndExtension) {
    EXPECT_STREQ(getFileDirectory("file.txt").c_str(), "");
    EXPECT_STREQ(getFileDirectory("C:\\file.txt").c_str(), "C:");
    EXPECT_STREQ(getFileDirectory("C:/a/b/").c_str(), "C:/a");
    EXPECT_STREQ(getFileDirectory("/etc/passwd").c_str(), "/etc");
    EXPECT_STREQ(getFileDirectory("/passwd").c_str(), "/");
    EXPECT_STREQ(getFileDirectory(nullptr).c_str(), "");

    EXPECT_STREQ(getFileName("C:\\a\\b.txt").c_str(), "b.txt");
    EXPECT_STREQ(getFileName("b.txt").c_str(), "b.txt");
    EXPECT_STREQ(getFileName("a/b/").c_str(), "b");
    EXPECT_STREQ(getFileName("/").c_str(), "");

    EXPECT_STREQ(getFileExtension("archive.tar.gz").c_str(), "gz");
    EXPECT_STREQ(getFileExtension(".profile").c_str(), "profile");
    EXPECT_STREQ(getFileExtension("name.").c_str(), "");
    EXPECT_STREQ(getFileExtension("dir.x\\file").c_str(), "");
    EXPECT_STREQ(getFileExtension("dir.x/file.PNG").c_str(), "PNG");
    EXPECT_STREQ(getFileExtension(nullptr).c_str(), "");
}

TEST(PathsEqual, WindowsFormsIgnoreCasePosixFormsDoNot) {
    EXPECT_TRUE(pathsEqual("C:/Dir/", "c:\\dir"));
    EXPECT_TRUE(pathsEqual("\\\\Srv\\Share", "//srv/share/"));
    EXPECT_TRUE(pathsEqual("a", "a\\."));
    EXPECT_TRUE(pathsEqual("/x/y/../z", "/x/z"));
    EXPECT_FALSE(pathsEqual("/Home/x", "/home/x"));
    EXPECT_FALSE(pathsEqual("Dir/a", "dir/a"));
    EXPECT_FALSE(pathsEqual("C:/Dir", "/dir"));
    EXPECT_TRUE(pathsEqual(nullptr, nullptr));
    EXPECT_FALSE(pathsEqual("", nullptr));
    EXPECT_FALSE(pathsEqual(nullptr, "a"));
    EXPECT_TRUE(pathsEqual("", ""));
    EXPECT_FALSE(pathsEqual("", "a"));
}

TEST(IsAbsolutePath, DriveUncAndRootForms) {
    for (const char* p : {"C:x", "C:\\x", "C:/x", "\\\\srv", "//srv", "/x", "\\x", "/\\x", "/"})
        EXPECT_TRUE(isAbsolutePath(p)) << p;
    for (const char* p : {"x", "x/y", "./x", "../x", ":x", ""}) EXPECT_FALSE(isAbsolutePath(p)) << p;
    EXPECT_FALSE(isAbsolutePath(nullptr));
    EXPECT_TRUE(isRelativePath(nullptr));
    EXPECT_TRUE(isRelativePath("a\\b"));
    EXPECT_FALSE(isRelativePath("C:a"));
}

TEST(UnifySeparators, TurnsAndCollapsesAfterTheFirstCharacter) {
    struct Case {
        const char* in;
        char separator;
        const char* out;
        int result;
    };
    const Case cases[] = {
        {"//srv//x", '\\', "\\\\srv\\x", 5},
        {"//srv//x", '/', "//srv/x", 1},
        {"a\\b\\\\c", '\0', "a/b/c", 4},
        {"a/b", '/', "a/b", 0},
        {"\\\\\\a", '/', "///a", 3},
        {"x//", '\\', "x\\", 3},
        {"", '/', "", 0},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        EXPECT_EQ(unifySeparators(buf, c.separator), c.result) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(unifySeparators(nullptr, '/'), 0);
}

TEST(ForwardSlashes, TurnsEveryBackslashAndKeepsTheRest) {
    EXPECT_EQ(forwardSlashes("C:\\dir\\\\sub/x.exr"), "C:/dir//sub/x.exr");
    EXPECT_EQ(forwardSlashes("/a/./b/"), "/a/./b/");
    EXPECT_EQ(forwardSlashes(""), "");
    EXPECT_EQ(forwardSlashes(nullptr), "");
}

}  // namespace
}  // namespace TsUtils
