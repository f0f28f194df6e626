/*
 * Runs the coder both ways over a table of known pairs and checks that malformed texts are refused
 * with the exact message. Texts are built with explicit lengths, so zero bytes or missing
 * terminators play no part in the comparison.
 */
#include "sources/VerrinLib/utility/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

std::string bytesOf(const Verrin::Array<uint8_t>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), static_cast<std::size_t>(a.size()));
}

std::u16string textOf(const Verrin::String& s) {
    const Verrin::StringView v = s;
    return std::u16string(v.data(), static_cast<std::size_t>(v.length()));
}

TEST(VerrinBase64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // Lengths 0 to 6 meet each padding form at least twice. The last row has the sextets 62, 63,
    // 63 and 62, the only ones written with "+" and "/".
    const Case cases[] = {{"", u""},
                          {"f", u"Zg=="},
                          {"fo", u"Zm8="},
                          {"foo", u"Zm9v"},
                          {"foob", u"Zm9vYg=="},
                          {"fooba", u"Zm9vYmE="},
                          {"foobar", u"Zm9vYmFy"},
                          {"\xfb\xff\xfe", u"+//+"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(textOf(Verrin::encodeBase64(c.bytes.data(), static_cast<int64_t>(c.bytes.size()))), c.text);
        const Verrin::Array<uint8_t> decoded =
            Verrin::decodeBase64(Verrin::StringView(c.text.data(), static_cast<int64_t>(c.text.size())));
        EXPECT_EQ(bytesOf(decoded), c.bytes);
    }
}

TEST(VerrinBase64, RefusesCorruptedText) {
    // In order: two lengths that are no multiple of four, a fourth padding sign, a character
    // outside the alphabet, one beyond the 128-entry table, and a padding sign in the middle.
    const std::u16string bad[] = {u"Zm9vY", u"Zm9", u"Zm9v====", u"Zm-v", u"Zm9v\u00e9AAA", u"Zm=v"};
    for (const std::u16string& text : bad) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(
            kestrix::testing::messageOf([&] {
                Verrin::decodeBase64(Verrin::StringView(text.data(), static_cast<int64_t>(text.size())));
            }),
            u"Base64-encoded data is corrupted.");
    }
}

}  // namespace
