/*
 * Checks the escaping styles, the reader of quoted text, the ASCII case helpers and the UTF-8 cut,
 * mostly with tables of inputs and exact results. The reader is tested both on fixed inputs and on
 * what appendEscaped writes. The case helpers are compared with the C library, and also run under
 * a Turkish locale, which is put in force for the calling thread only and taken back before
 * anything is checked.
 */
#include "platform/os/text_escape.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/os/child_process_for_tests.h"

namespace kxos {
namespace {

// One table holds the same input for three styles, so a row shows where they part: a newline is \n
// in both named styles but \012 in octal, and DEL stays raw only in kNamed.
TEST(TextEscape, EachStyleEscapesItsOwnSetOfBytes) {
    struct Case {
        std::string text;
        std::string named;
        std::string namedAndHex;
        std::string octal;
    };
    // The row with a NUL inside gives its length, 3, since a string built from the bare literal
    // would stop at the NUL and test "a" alone.
    const Case cases[] = {
        {"plain text", "plain text", "plain text", "plain text"},
        {"", "", "", ""},
        {"\"\\", "\\\"\\\\", "\\\"\\\\", "\\\"\\\\"},
        {"\n\r\t", "\\n\\r\\t", "\\n\\r\\t", "\\012\\015\\011"},
        {"\x01\x1f\x7f", "\x01\x1f\x7f", "\\x01\\x1F\\x7F", "\\001\\037\\177"},
        {"a?b", "a?b", "a?b", "a\\077b"},
        {"\xc3\xa9\xff", "\xc3\xa9\xff", "\xc3\xa9\xff", "\\303\\251\\377"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "a\\x00b", "a\\000b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The outputs start with "<" so that a version that replaced the string instead of
        // appending to it would fail.
        std::string named = "<", hex = "<", octal = "<";
        appendEscaped(named, c.text, EscapeStyle::kNamed);
        appendEscaped(hex, c.text, EscapeStyle::kNamedAndHexControls);
        appendEscaped(octal, c.text, EscapeStyle::kOctal);
        EXPECT_EQ(named, "<" + c.named);
        EXPECT_EQ(hex, "<" + c.namedAndHex);
        EXPECT_EQ(octal, "<" + c.octal);
    }
}

// JSON takes the named escapes, \b and \f, and \u00hh for the other control bytes; DEL and
// UTF-8 stay as they are.
TEST(TextEscape, JsonEscapesTheControlBytes) {
    // The slash row shows that "/" is left alone, and 0x7F stays raw here though
    // kNamedAndHexControls escapes it.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\"\\/", "\\\"\\\\/"},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {"\x01\x1f\x7f", "\\u0001\\u001f\x7f"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(text);
        std::string out = "<";
        appendEscaped(out, text, EscapeStyle::kJson);
        EXPECT_EQ(out, "<" + json);
    }
}

// Markup takes the four entities (and the apostrophe when asked) and leaves backslashes and
// control bytes alone.
TEST(TextEscape, MarkupEscapesTheEntitiesOnly) {
    struct Case {
        std::string text;
        std::string markup;
        std::string withApostrophe;
    };
    // The last row is text that already looks escaped: its & is escaped again, so escaping twice
    // is not the same as escaping once.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e", "a&amp;b&lt;c&gt;d&quot;e"},
        {"it's", "it's", "it&#39;s"},
        {"\\\n\x01", "\\\n\x01", "\\\n\x01"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string markup, withApostrophe;
        appendEscaped(markup, c.text, EscapeStyle::kMarkup);
        appendEscaped(withApostrophe, c.text, EscapeStyle::kMarkupAndApostrophe);
        EXPECT_EQ(markup, c.markup);
        EXPECT_EQ(withApostrophe, c.withApostrophe);
    }
}

// The reader takes back what kNamed writes and stops after the closing quote; a quote never
// closed or an escape letter kNamed never writes is no quoted text.
TEST(TextEscape, ReadQuotedTakesBackTheNamedEscapes) {
    struct Case {
        std::string in;
        size_t start;
        bool ok;
        std::string text;
        size_t end;
    };
    // end counts the bytes in the escaped form, not in the text: the third row is two quotes,
    // three plain letters and five escapes of two bytes, so 15. The last row starts at 3, just
    // past a text of three bytes, and must fail without reading there.
    const Case cases[] = {
        {"\"plain\"", 0, true, "plain", 7},
        {"\"\"", 0, true, "", 2},
        {"\"a\\\\b\\\"c\\n\\r\\t\"", 0, true, "a\\b\"c\n\r\t", 15},
        {"\"x\"=dword:1", 0, true, "x", 3},
        {"k=\"v\" ", 2, true, "v", 5},
        {"\"\x01\xc3\xa9\"", 0, true, "\x01\xc3\xa9", 5},
        {"plain", 0, false, "", 0},
        {"", 0, false, "", 0},
        {"\"a", 0, false, "", 0},
        {"\"a\\", 0, false, "", 0},
        {"\"a\\\"", 0, false, "", 0},
        {"\"a\\q\"", 0, false, "", 0},
        {"\"\\x41\"", 0, false, "", 0},
        {"\"a\"", 3, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        size_t pos = c.start;
        // Old content shows that a successful read clears the string first, which the row with
        // empty quoted text depends on.
        std::string text = "old";
        ASSERT_EQ(readQuoted(c.in, pos, text), c.ok);
        // After a failure neither text nor pos is checked, so the text and end of the failing rows
        // mean nothing.
        if (!c.ok) continue;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(pos, c.end);
    }
    // Round trip: the texts hold quotes, backslashes and raw control bytes, and pos must end at
    // the full size, so nothing of the quoted form is left over.
    for (const char* text : {"", "a\"b\\c", "\n\r\t", "\x01\x7f"}) {
        std::string quoted = "\"";
        appendEscaped(quoted, text, EscapeStyle::kNamed);
        quoted += '"';
        size_t pos = 0;
        std::string back;
        EXPECT_TRUE(readQuoted(quoted, pos, back)) << quoted;
        EXPECT_EQ(back, text);
        EXPECT_EQ(pos, quoted.size());
    }
}

// The Turkish locale, where 'I' and 'i' are no pair of cases: built with localedef when the
// machine has none. Null when neither is possible.
locale_t newTurkishLocale() {
    // The caller owns the locale returned and must free it with freelocale.
    if (locale_t turkish = newlocale(LC_CTYPE_MASK, "tr_TR.UTF-8", nullptr)) return turkish;
    const std::string dir = ::testing::TempDir() + "kestrix_tr_" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string command =
        "localedef -i tr_TR -f UTF-8 " + kxos::shellWord(dir + "/tr_TR.UTF-8") + " >/dev/null 2>&1";
    locale_t turkish = nullptr;
    if (!ec && std::system(command.c_str()) == 0) {
        // LOCPATH is set just around newlocale, so that later locale lookups in this process do
        // not search a folder that is removed below.
        setenv("LOCPATH", dir.c_str(), 1);
        turkish = newlocale(LC_CTYPE_MASK, "tr_TR.UTF-8", nullptr);
        unsetenv("LOCPATH");
    }
    std::filesystem::remove_all(dir, ec);
    return turkish;
}

// The calls run while the Turkish locale is in force and their results are kept in variables; the
// checks come after the old locale is back, so a failing check cannot leave the thread in Turkish.
// The locale must also be out of use before freelocale.
TEST(AsciiCase, NamesCompareTheSameUnderTurkish) {
    locale_t turkish = newTurkishLocale();
    if (!turkish) GTEST_SKIP() << "no Turkish locale";
    const locale_t previous = uselocale(turkish);
    const bool libraryPairs = strcasecmp("TIF", "tif") == 0 && std::tolower('I') == 'i';
    const int whole = asciiCaseCompare("IMAGE.TIF", "image.tif");
    // 13 is the length of "Authorization"; one more byte would compare ':' with the closing NUL
    // and differ.
    const int prefix = asciiCaseCompare("Authorization: x", "AUTHORIZATION", 13);
    const char lower = asciiLower('I'), upper = asciiUpper('i');
    uselocale(previous);
    freelocale(turkish);
    EXPECT_FALSE(libraryPairs);  // the locale really is in force
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(prefix, 0);
    EXPECT_EQ(lower, 'i');
    EXPECT_EQ(upper, 'I');
}

TEST(AsciiCase, OrdersAsStrcasecmpInTheCLocale) {
    const char* const words[] = {"", "a", "A", "ab", "b", "Z", "_", "\xc3\xa9", "kestrix", "KESTRIX"};
    // The C functions promise just the sign of their result, so the signs are compared and not the
    // values.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : words)
        for (const char* b : words) {
            EXPECT_EQ(sign(asciiCaseCompare(a, b)), sign(strcasecmp(a, b))) << a << " " << b;
            // With a limit of 1, "a" and "ab" are equal, while the whole comparison above orders
            // them.
            EXPECT_EQ(sign(asciiCaseCompare(a, b, 1)), sign(strncasecmp(a, b, 1))) << a << " " << b;
        }
    EXPECT_EQ(asciiCaseCompare(nullptr, ""), 0);
    EXPECT_LT(asciiCaseCompare(nullptr, "a"), 0);
}

}  // namespace
}  // namespace kxos

// In "a€b" with limit 3, the bytes at 3 and 2 continue the character and the one at 1 begins it,
// so the cut is 1. With the emoji first and limit 2, the search reaches 0 without a cut and gives
// the limit. Literals are split after a hex escape where the next letter, such as b, would be read
// as another hex digit.
TEST(Utf8Prefix, CutsBetweenCharactersOnly) {
    struct Case {
        std::string text;
        size_t limit, expected;
    } cases[] = {
        {"abc", 5, 3},         // shorter than the limit: whole
        {"abcdef", 4, 4},      // ASCII: at the limit
        {"ab\xc3\xa9", 3, 2},  // é begins at 2: not split
        {"a\xe2\x82\xac"
         "b",
         3, 1},  // € (three bytes) before its end
        {"\xf0\x9f\x99\x82"
         "x",
         2, 2},                              // 🙂 from the start: never an empty cut
        {"\x80\x80\x80\x80\x80\x80", 5, 5},  // not UTF-8: the limit
        {"ab", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxos::utf8Prefix(c.text, c.limit), c.expected)
            << c.text.size() << " bytes, limit " << c.limit;
}
