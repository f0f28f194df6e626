/*
 * Checks the text and the packed number of the library's own version, then the text of hand-made
 * records for each build type and for one value that is no build type.
 */
#include "sources/VerrinLib/version.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::String;
using Verrin::VersionInfo;

TEST(Version, LibraryVersion) {
    const VersionInfo v = Verrin::getLibVersion();
    EXPECT_EQ(units(v.toString(String())), u"8 (Hotfix 2)");
    // From the top: major 8 as 0008, build type 30, number 02, then build 15712 as 00003D60.
    EXPECT_EQ(static_cast<int64_t>(v), 0x0008300200003D60);
    EXPECT_EQ(units(v.buildDate), u"Jul  1 2022");
    // The branch name comes from the build, so only its presence is checked.
    EXPECT_FALSE(v.branch.empty());
}

TEST(Version, ToString) {
    struct Case {
        uint8_t major, number, buildType;
        const char16_t* extra;
        const char16_t* expected;
    };
    const Case cases[] = {
        {8, 0, VersionInfo::Release, u"Beta", u"8 Beta"},
        {0, 0, VersionInfo::Release, u"", u""},
        {5, 9, VersionInfo::DailyBuild, u"", u"5 (DailyBuild Jul  1 2022)"},
        {3, 4, VersionInfo::ReleaseCandidate, u"x", u"3 x (Release Candidate 4)"},
        {0, 7, VersionInfo::Release, u"", u"(Hotfix 7)"},
    };
    for (const Case& c : cases) {
        VersionInfo v;
        v.major = c.major;
        v.number = c.number;
        v.buildType = c.buildType;
        v.buildDate = String("Jul  1 2022");
        EXPECT_EQ(units(v.toString(String(c.extra))), c.expected);
    }
    VersionInfo bad;
    // 0x40 matches no case of the switch, so toString throws instead of returning text.
    bad.buildType = 0x40;
    EXPECT_EQ(messageOf([&] { bad.toString(String()); }), u"VERRIN_STOP @ sources/VerrinLib/Version(58)");
}

}  // namespace
