/*
 * Checks path handling by comparing the text a path gives back with fixed literals. Two small
 * helpers turn a UTF-16 literal into a path and a path back into comparable text, and the larger
 * tests walk tables whose failing rows print their inputs. The last test creates a folder and a
 * link under /tmp and removes them again; the others need no particular file to exist.
 */
#include "sources/VerrinLib/io/path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::Io::Path;
using Split = Verrin::Io::Path::SplitFlag;

Path P(const char16_t* text) { return Path(String(text)); }
std::u16string G(const Path& p) { return units(p.genericStr()); }

// Backslashes turn into slashes one for one, so neither doubled nor trailing separators are lost:
// "a\\b" with two backslashes gives "a//b". The file name is what follows the last slash, hence
// empty for "/tmp/x/".
TEST(Path, GenericAndNativeFormsUseForwardSlashes) {
    const struct {
        const char16_t* given;
        const char16_t* generic;
        const char16_t* fileName;
    } cases[] = {
        {u"C:\\a\\b.txt", u"C:/a/b.txt", u"b.txt"},
        {u"/tmp/x/", u"/tmp/x/", u""},
        {u"name", u"name", u"name"},
        {u"a\\\\b", u"a//b", u"b"},
        {u"a//b/", u"a//b/", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const Path p{String(c.given)};
        EXPECT_EQ(units(p.genericStr()), c.generic);
        EXPECT_EQ(units(p.nativeStr()), c.generic);
        EXPECT_EQ(units(p.fileName()), c.fileName);
    }
}

TEST(Path, JoiningAddsOneSeparator) {
    const Path base{String(u"/data")};
    EXPECT_EQ(units((base / String(u"a\\b.png")).genericStr()), u"/data/a/b.png");
    // A separator already at the end of the left side is not doubled, and an empty side on the
    // left or right adds none.
    EXPECT_EQ(units((Path{String(u"/data/")} / Path{String(u"x")}).genericStr()), u"/data/x");
    EXPECT_EQ(units((Path() / String(u"x")).genericStr()), u"x");
    EXPECT_EQ(units((base / Path()).genericStr()), u"/data");
    // The right side is appended as plain text even when it looks absolute: its own leading slash
    // stays behind the added one, and a drive does not replace the left side.
    EXPECT_EQ(G(P(u"C:/a") / P(u"/b")), u"C:/a//b");
    EXPECT_EQ(G(P(u"C:/a") / P(u"D:/b")), u"C:/a/D:/b");
    EXPECT_EQ(G(P(u"C:/a") / String(u"x\\y")), u"C:/a/x/y");
    Path grown = P(u"C:/a");
    grown /= String(u"b");
    EXPECT_EQ(G(grown), u"C:/a/b");
}

// One row per operation and input: the text rules are the same on every platform.
TEST(Path, TextRulesTable) {
    // A failing row prints its operation as a number in this order, from 0 for FileName to 8 for
    // Absolute.
    enum Op { FileName, Stem, Extension, Parent, ChangeExt, Root, Resolve, Valid, Absolute };
    const struct {
        Op op;
        const char16_t* path;
        const char16_t* expected;  // for Valid and Absolute: u"1" or u"0"
        const char16_t* argument = u"";
    } rows[] = {
        {FileName, u"C:/a/b.txt", u"b.txt"},
        {Stem, u"C:/a/b.txt", u"b"},
        {Stem, u"b.tar.gz", u"b.tar"},
        {FileName, u"C:/a/", u""},
        {FileName, u"/a", u"a"},
        {FileName, u"//server", u""},
        {FileName, u"C:", u"C:"},
        {Stem, u".profile", u".profile"},
        {Extension, u"C:/a/b.txt", u"txt"},
        {Extension, u"a.tar.gz", u"gz"},
        {Extension, u"C:/a.b/c", u""},
        {Extension, u"C:/a/.profile", u""},
        {Extension, u"C:/a/b.", u""},
        {ChangeExt, u"C:/a/b.txt", u"C:/a/b.png", u"png"},
        {ChangeExt, u"C:/a/b.txt", u"C:/a/b", u""},
        {ChangeExt, u"b", u"b.png", u"png"},
        {ChangeExt, u"C:/a/b.tar.gz", u"C:/a/b.tar.zip", u"zip"},
        {Parent, u"C:/a/b", u"C:/a"},
        {Parent, u"C:/a", u"C:"},
        {Parent, u"C:/", u"C:"},
        {Parent, u"a/b/", u"a/b"},
        {Parent, u"a", u""},
        {Parent, u"/a", u"/"},
        {Parent, u"/", u"/"},
        {Parent, u"//server/share/x", u"//server/share"},
        {Parent, u"//server/share", u"//server"},
        {Parent, u"//server", u"//server"},
        {Root, u"C:/a/b", u"C:/"},
        {Root, u"C:", u"C:"},
        {Root, u"c:a", u"c:"},
        {Root, u"//?/C:/a", u"//?/C:/"},
        {Root, u"//?/UNC/srv/share/a", u"//?/UNC/srv/share/"},
        {Root, u"//srv/share/a", u"//srv/share/"},
        {Root, u"/a", u"/"},
        {Root, u"a/b", u""},
        {Root, u"a/b?c", u""},
        {Root, u"C:/a:b", u""},
        {Resolve, u"C:/a/./b/../c", u"C:/a/c"},
        {Resolve, u"C:/a/b/../../..", u"C:/"},
        {Resolve, u"a/../../b", u"b"},
        {Resolve, u"a//b", u"a/b"},
        {Resolve, u"a/b/", u"a/b/"},
        {Resolve, u"..", u""},
        {Resolve, u"//srv/share/a/../b", u"//srv/share/b"},
        // The working directory's root here is "/".
        {Resolve, u"/x/y", u"/x/y"},
        {Valid, u"C:/a/b.txt", u"1"},
        {Valid, u"", u"1"},
        {Valid, u"C:", u"1"},
        {Valid, u"C:/", u"1"},
        {Valid, u"a/b/", u"1"},
        {Valid, u"a/./../b", u"1"},
        {Valid, u"//srv/share/a", u"1"},
        {Valid, u"//srv", u"1"},
        {Valid, u"1:/a", u"0"},
        {Valid, u"/a", u"0"},
        {Valid, u"a//b", u"0"},
        {Valid, u"a/ b", u"0"},
        {Valid, u"a/b ", u"0"},
        {Valid, u"a/b?c", u"0"},
        {Valid, u"a/b:c", u"0"},
        {Valid, u"//", u"0"},
        {Valid, u"//?/C:/a", u"0"},
        {Valid, u"a/b\tc", u"0"},
        {Absolute, u"/a", u"1"},
        {Absolute, u"C:", u"1"},
        {Absolute, u"c:a", u"1"},
        {Absolute, u"a/b", u"0"},
        {Absolute, u"", u"0"},
    };
    for (const auto& row : rows) {
        const Path p = P(row.path);
        std::u16string got;
        switch (row.op) {
            case FileName:
                got = units(p.fileName());
                break;
            case Stem:
                // Only the last extension is cut, so "b.tar.gz" leaves "b.tar". A name whose sole
                // dot comes first, such as ".profile", has no extension and stays whole.
                got = units(p.fileName(Split::WithoutExtension));
                break;
            case Extension:
                // The dot is not part of the result, and a dot in a folder name does not count:
                // "C:/a.b/c" has no extension.
                got = units(p.extension());
                break;
            case Parent:
                // A trailing slash ends an empty name, so the parent of "a/b/" is "a/b". At a root
                // such as "/" or "//server" the parent is the path itself.
                got = G(p.parentDirectory());
                break;
            case ChangeExt:
                // An empty argument removes the dot together with the extension.
                got = G(changeExtension(p, String(row.argument)));
                break;
            case Root:
                got = units(p.rootPart());
                break;
            case Resolve:
                // A ".." with nothing left to remove is dropped and never climbs above the root:
                // "a/../../b" loses "a", ignores the second "..", and ends as "b".
                got = G(p.resolveRelativeComponents());
                break;
            case Valid:
                // The flag becomes text so that one comparison below serves every operation. Valid
                // and absolute are separate questions: "/a" is absolute but not valid.
                got = p.isValid() ? u"1" : u"0";
                break;
            case Absolute:
                got = p.isAbsolute() ? u"1" : u"0";
                break;
        }
        EXPECT_EQ(got, row.expected) << "operation " << row.op << " of " << String(row.path);
    }
}

// The base counts only up to its last slash. From "C:/a/d/" the way to "C:/a/b/c.txt" needs one
// "..", while in "C:/a/d" the "d" is taken as a file name and the result is "b/c.txt". Paths
// without a common root come back unchanged, and a path relative to itself is empty.
TEST(Path, RelativeToBase) {
    const struct {
        const char16_t* path;
        const char16_t* base;
        const char16_t* expected;
    } rows[] = {
        {u"C:/a/b/c.txt", u"C:/a/d/", u"../b/c.txt"},
        {u"C:/a/b/c.txt", u"C:/a/d", u"b/c.txt"},
        {u"C:/a/b/c.txt", u"c:/A/", u"b/c.txt"},
        {u"C:/x.txt", u"C:/", u"x.txt"},
        {u"C:/a/b/", u"C:/a/b/", u""},
        {u"D:/x.txt", u"C:/a/", u"D:/x.txt"},
        {u"a/b", u"C:/a/", u"a/b"},
        {u"C:/a/b", u"a/", u"C:/a/b"},
        {u"/srv/data/x.png", u"/srv/scene.scn", u"data/x.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(G(P(row.path).getRelativeTo(P(row.base))), row.expected)
            << String(row.path) << " to " << String(row.base);
}

TEST(Path, ComparisonIgnoresAsciiCase) {
    EXPECT_TRUE(P(u"C:/Data") == P(u"c:/DATA"));
    EXPECT_TRUE(P(u"C:/Data") == P(u"C:\\Data"));
    // A trailing slash makes a different path, unlike letter case or the kind of slash.
    EXPECT_FALSE(P(u"C:/data/") == P(u"C:/data"));
    // Ordering ignores case as well: by plain character codes "B" (66) would come before "a" (97).
    EXPECT_TRUE(P(u"a") < P(u"B"));
    EXPECT_TRUE(P(u"abc") < P(u"abcd"));
    EXPECT_TRUE((P(u"ABC") <=> P(u"abc")) == 0);
}

// The dot between name and extension belongs to neither part, and the parent comes without a
// trailing slash.
TEST(Path, SplitGivesParentNameAndExtension) {
    const auto [parent, name, extension] = P(u"C:/a/b.txt").split(Split::WithoutExtension);
    EXPECT_EQ(G(parent), u"C:/a");
    EXPECT_EQ(units(name), u"b");
    EXPECT_EQ(units(extension), u"txt");
}

TEST(Path, SystemFormsAreUtf8OfTheWholePath) {
    EXPECT_EQ(Path().platformStr().count(), 0);
    // U+00E9 takes two bytes in UTF-8 (c3 a9) and U+4E2D three (e4 b8 ad), so the expected strings
    // show that nothing is lost or replaced.
    const Path p = P(u"/tmp/caf\u00e9/\u4e2d.zip");
    EXPECT_STREQ(p.platformStr().text(), "/tmp/caf\xc3\xa9/\xe4\xb8\xad.zip");
    // Non-ASCII names are not replaced: the archive at this path must open under its name.
    EXPECT_STREQ(getPathAs8BitCharacters(p).text(), "/tmp/caf\xc3\xa9/\xe4\xb8\xad.zip");
    EXPECT_EQ(G(getShortPath(p)), G(p));
}

TEST(Path, NormalizedResolvesLinksOfExistingPathsOnly) {
    // A writable array, because mkdtemp replaces the trailing X characters in place.
    char folder[] = "/tmp/verrin_path_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string real = std::string(folder) + "/real";
    const std::string link = std::string(folder) + "/link";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The path goes through the link, back up and into the real folder. Its normalized form is the
    // real path, without the "." and the trailing slash.
    const Path viaLink = Path(String::fromUtf8(link.c_str(), '?')) / String(u"../real/./");
    EXPECT_EQ(kestrix::testing::utf8(viaLink.normalized().genericStr()), real);
    // Nothing exists at "gone" or "x", so there is no link to follow and the dots are resolved as
    // text.
    const Path missing = Path(String::fromUtf8(folder, '?')) / String(u"gone/../x/./y");
    EXPECT_EQ(kestrix::testing::utf8(missing.normalized().genericStr()), std::string(folder) + "/x/y");
    // rmdir accepts only an empty folder, so the contents go before the folder itself.
    unlink(link.c_str());
    rmdir(real.c_str());
    rmdir(folder);
}

}  // namespace
