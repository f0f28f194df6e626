/*
 * Checks decoding of UTF-8 into String and the three conversions back out of UTF-16, mostly on
 * malformed input. The decoding tests feed byte sequences to the String factories and compare the
 * resulting units. The encoding tests build views over hand-written units, because lone surrogates
 * are easiest to place that way. Buffer counts are checked too: they include the terminating zero,
 * except that an empty result counts 0.
 */
#include "sources/VerrinLib/string/encodings.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::StringView;

// One decoding input with its expected units; a replacement of 0 asks for bad sequences to be
// dropped.
struct DecodeCase {
    std::string bytes;
    char replacement;
    std::u16string units;
};

TEST(Utf8Decoding, BadInputIsReplacedOrDropped) {
    // The first row shows how decoding resumes: E2 lacks a continuation byte and gives one '?', 28
    // is then read as '(', and the stray A1 gives the second '?'.
    const DecodeCase cases[] = {
        {"\x61\xE2\x28\xA1\x62", '?', u"a?(?b"},
        {"\x61\xE2\x28\xA1\x62", 0, u"a(b"},
        {"\xED\xA0\x80", '?', u"?"},  // an encoded surrogate: one error of the sequence
        {"\xED\xA0\x80", 0, u""},
        {"\xF4\x90\x80\x80", '?', u"?"},  // above U+10FFFF
        {"\xE2\x82", '?', u"??"},         // cut lead byte, then a lone continuation byte
        {std::string("\xC0\x80", 2), '?', std::u16string(1, 0)},  // overlong forms pass
        {"\xF0\x9F\x98\x80", '?', u"\xD83D\xDE00"},
        {"\xFF\xFE", '?', u"??"},
        {"\xC3\xA9t\xC3", '?', u"\u00e9t?"},
        {"\xC3\xA9t\xC3", '#', u"\u00e9t#"},
        {"", '?', u""},
    };
    for (const DecodeCase& c : cases) {
        // Names the failing row by its bytes, as the checks below are shared by the whole table.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const String s = String::fromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()), c.replacement);
        EXPECT_EQ(units(s), c.units);
        // Decoding counts before it allocates, so the block holds the text and its zero exactly,
        // and an empty result has no block.
        EXPECT_EQ(s.capacity(), s.length() ? s.length() + 1 : 0);
        // The char8_t constructor must agree with the factory for the same bytes.
        const String viaChar8(reinterpret_cast<const char8_t*>(c.bytes.data()),
                              static_cast<int>(c.bytes.size()), c.replacement);
        EXPECT_EQ(units(viaChar8), c.units);
    }
}

TEST(Utf8Decoding, ReplacementIsWidenedWithItsSign) {
    const String s = String::fromUtf8("\xFF", static_cast<char>(0xBF));
    ASSERT_EQ(s.length(), 1);
    // The byte 0xBF read as a signed char is -65, which is 0xFFBF in 16 bits.
    EXPECT_EQ(s[0], char16_t(0xFFBF));
}

TEST(Utf8Encoding, PairsRawBytesAndLoneSurrogates) {
    const Verrin::String::CharBuffer<char> smile = Verrin::Str::toUtf8(StringView(u"\xD83D\xDE00"), '?');
    EXPECT_EQ(std::string(smile.text()), "\xF0\x9F\x98\x80");
    // Four encoded bytes and the terminating zero.
    EXPECT_EQ(smile.count(), 5);
    // U+100041 carries the raw byte 0x41.
    const char16_t raw[] = {0xDBC0, 0xDC41};
    // The encoder emits the carried byte alone instead of the four bytes of the code point.
    EXPECT_EQ(std::string(Verrin::Str::toUtf8(StringView(raw, 2), '?').text()), "A");
    const char16_t lone[] = {u'a', 0xDC00, u'b'};
    EXPECT_EQ(std::string(Verrin::Str::toUtf8(StringView(lone, 3), '?').text()), "a?b");
    EXPECT_EQ(std::string(Verrin::Str::toUtf8(StringView(lone, 3), 0).text()), "ab");
    // Covers the two-byte and three-byte forms: U+00E9 gives C3 A9 and U+4E2D gives E4 B8 AD.
    EXPECT_EQ(std::string(String(u"\u00e9\u4e2d").toUtf8().text()), "\xC3\xA9\xE4\xB8\xAD");
}

TEST(Utf16Validation, LoneSurrogatesAreReplacedOrDropped) {
    const char16_t lone[] = {u'a', 0xDC00, u'b'};
    const auto replaced = Verrin::Str::toUtf16(StringView(lone, 3), '?');
    EXPECT_EQ(replaced.count(), 4);
    EXPECT_EQ(std::u16string(replaced.text()), u"a?b");
    EXPECT_EQ(replaced.text()[3], 0);
    const auto dropped = Verrin::Str::toUtf16(StringView(lone, 3), 0);
    // The count follows the units kept, not the input length: two letters and the zero.
    EXPECT_EQ(dropped.count(), 3);
    EXPECT_EQ(std::u16string(dropped.text()), u"ab");
    // A high surrogate in the last position has no following unit to pair with and is handled as a
    // lone one.
    const char16_t highAtEnd[] = {u'x', 0xD800};
    EXPECT_EQ(std::u16string(Verrin::Str::toUtf16(StringView(highAtEnd, 2), '?').text()), u"x?");
}

TEST(AsciiEncoding, EveryOtherUnitBecomesTheReplacement) {
    const auto replaced = Verrin::Str::toAscii(StringView(u"\u00e9a"), '?');
    EXPECT_EQ(std::string(replaced.text()), "?a");
    const auto zero = Verrin::Str::toAscii(StringView(u"\u00e9a"), 0);
    // Nothing is dropped here: the stored 0, the 'a' and the terminator make three.
    EXPECT_EQ(zero.count(), 3);
    // Read by index, because a C-string conversion would stop at this leading zero.
    EXPECT_EQ(zero.text()[0], 0);
    EXPECT_EQ(zero.text()[1], 'a');
}

TEST(Encodings, EmptyInputGivesAnEmptyBufferPointingAtItsOwnZero) {
    const auto utf8 = Verrin::Str::toUtf8(StringView(), '?');
    const auto utf16 = Verrin::Str::toUtf16(StringView(), '?');
    const auto ascii = Verrin::Str::toAscii(StringView(), '?');
    EXPECT_EQ(utf8.count(), 0);
    EXPECT_EQ(utf16.count(), 0);
    EXPECT_EQ(ascii.count(), 0);
    for (const void* text : {static_cast<const void*>(utf8.text()), static_cast<const void*>(ascii.text())}) {
        EXPECT_EQ(*static_cast<const char*>(text), 0);
    }
    // The empty UTF-16 result needs a full 16-bit zero, so it is checked apart from the two char
    // buffers.
    EXPECT_EQ(utf16.text()[0], 0);
    // The zero lies inside the buffer object itself.
    const char* self = reinterpret_cast<const char*>(&utf8);
    EXPECT_TRUE(utf8.text() >= self && utf8.text() < self + sizeof utf8);
    // A text of only dropped units is empty as well.
    const char16_t lone[] = {0xDC00};
    EXPECT_EQ(Verrin::Str::toUtf8(StringView(lone, 1), 0).count(), 0);
}

}  // namespace
