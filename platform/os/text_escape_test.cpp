#include "platform/os/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kxos {
namespace {

TEST(TextEscape, EachStyleEscapesItsOwnSetOfBytes) {
    struct Case {
        std::string text;
        std::string named;
        std::string namedAndHex;
        std::string octal;
    };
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
        std::string named = "<", hex = "<", octal = "<";
        appendEscaped(named, c.text, EscapeStyle::kNamed);
        appendEscaped(hex, c.text, EscapeStyle::kNamedAndHexControls);
        appendEscaped(octal, c.text, EscapeStyle::kOctal);
        EXPECT_EQ(named, "<" + c.named);
        EXPECT_EQ(hex, "<" + c.namedAndHex);
        EXPECT_EQ(octal, "<" + c.octal);
    }
}

}  // namespace
}  // namespace kxos
