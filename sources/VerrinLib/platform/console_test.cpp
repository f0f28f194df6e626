/*
 * Compares console decoding and encoding with literal tables, then checks the console attachment
 * calls on a POSIX system. Both helpers wrap their input in a view, record a test failure if the
 * result has no value, and return a marker text so that the remaining cases still run.
 */
#include "sources/VerrinLib/platform/console.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::ProcessConsoleCodePage;

std::u16string decoded(const std::vector<uint8_t>& bytes) {
    auto text =
        ProcessConsoleCodePage::decode(Verrin::ArrayView<const uint8_t>(bytes.data(), int64_t(bytes.size())));
    EXPECT_TRUE(text.hasValue());
    return text ? units(text.value().view()) : u"<error>";
}

std::string encoded(const std::u16string& text, int32_t& count) {
    auto bytes = ProcessConsoleCodePage::encode(Verrin::StringView(text.data(), int64_t(text.size())));
    EXPECT_TRUE(bytes.hasValue());
    // The count is reported apart from the text because it includes the terminator; -1 marks a
    // failed call.
    count = bytes ? bytes.value().count() : -1;
    return bytes ? std::string(bytes.value().text(), size_t(bytes.value().length())) : "<error>";
}

TEST(ConsoleCodePage, DecodeDropsOnlyAFinalZeroAndReplacesInvalidBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    // Each stray or unfinished byte gives its own U+FFFD, so the two bytes of the cut sequence
    // give two.
    const Case cases[] = {
        {{}, u""},
        {{'a', 'b', 'c', 0}, u"abc"},
        {{'a', 'b', 'c'}, u"abc"},
        {{'a', 0, 'c'}, std::u16string(u"a\0c", 3)},
        {{'a', 0xFF, 'c'}, u"a\uFFFDc"},
        {{0xC3, 0xA9, 0xE2, 0x82, 0xAC}, u"\u00E9\u20AC"},
        {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
        {{0xE2, 0x82}, u"\uFFFD\uFFFD"},  // a sequence cut short
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.text) << c.bytes.size();
}

TEST(ConsoleCodePage, EncodeEndsWithAZeroThatTheCountIncludes) {
    struct Case {
        std::u16string text;
        std::string bytes;
        int32_t count;
    };
    // An empty text gives count 0, without even a terminator; U+00E9 gives two bytes plus the
    // zero, so 3.
    const Case cases[] = {
        {u"", "", 0},
        {u"abc", "abc", 4},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3), 4},
        {u"\u00E9", "\xC3\xA9", 3},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx", 5},  // a lone surrogate
        {u"\U0001F600", "\xF0\x9F\x98\x80", 5},
    };
    for (const Case& c : cases) {
        int32_t count = -1;
        EXPECT_EQ(encoded(c.text, count), c.bytes) << c.bytes;
        EXPECT_EQ(count, c.count) << c.bytes;
    }
}

TEST(Console, NoConsoleIsMadeAndNoTerminalIsNoParentConsole) {
    EXPECT_FALSE(Verrin::WinApi::allocateConsole());
    EXPECT_TRUE(Verrin::WinApi::hasConsoleAttached());  // the test's standard output is open
    // setsid fails for a process group leader, which a fresh child is not, and the test process
    // keeps its own session.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the test program's exit handlers; status 0 means that
    // no parent console was found.
    if (child == 0) {
        ::setsid();  // a new session has no controlling terminal
        ::_exit(Verrin::WinApi::attachToParentConsole() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
