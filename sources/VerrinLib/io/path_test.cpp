#include "sources/VerrinLib/io/path.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::Io::Path;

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
    EXPECT_EQ(units((Path{String(u"/data/")} / Path{String(u"x")}).genericStr()), u"/data/x");
    EXPECT_EQ(units((Path() / String(u"x")).genericStr()), u"x");
    EXPECT_EQ(units((base / Path()).genericStr()), u"/data");
}

}  // namespace
