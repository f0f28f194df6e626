/*
 * Checks the builder through the text that str() returns and through its part list: count,
 * capacity, inline or heap placement, and ownership of each part. The cases cover an empty
 * builder, number and pointer formatting, growth of the list, and the different kinds of text
 * part.
 */
#include "sources/VerrinLib/string/string_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::StringBuilder;

std::u16string textOf(const StringBuilder& b) { return units(b.str()); }

TEST(VerrinStringBuilder, NewBuilderGivesEmptyStringWithoutBuffer) {
    StringBuilder b;
    const Verrin::String s = b.str();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_EQ(b.partCapacity(), 0);
    // With capacity 0 the list does not count as inline yet; that starts with the first part.
    EXPECT_FALSE(b.partsInline());
}

TEST(VerrinStringBuilder, FloatingPointText) {
    // Values are listed as double and narrowed when asFloat is set, which selects the overload
    // with 9 digits. The expected text shows the switch of notation: 0.0625 has exponent -2 and
    // stays fixed, while 1e-5 and 1e20 lie outside [-4, 17) and get an exponent.
    const struct {
        double value;
        bool asFloat;
        const char16_t* text;
    } cases[] = {
        {1.5, true, u"1.5"},
        {0.1, true, u"0.100000001"},
        {0.1, false, u"0.10000000000000001"},
        {1e20, false, u"1e+20"},
        {0.0625, false, u"0.0625"},
        {std::ldexp(1.0, -20), false, u"9.5367431640625e-07"},
        {0.0, false, u"0"},
        {-0.0, true, u"-0"},
        {-2.5, false, u"-2.5"},
        {100.0, true, u"100"},
        {1e-5, false, u"1.0000000000000001e-05"},
        {std::numeric_limits<double>::infinity(), false, u"inf"},
        {-std::numeric_limits<double>::infinity(), true, u"-inf"},
        {std::numeric_limits<double>::quiet_NaN(), false, u"nan"},
        {-std::numeric_limits<double>::quiet_NaN(), true, u"nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.asFloat ? " as float" : " as double"));
        StringBuilder b;
        if (c.asFloat)
            b.append(static_cast<float>(c.value));
        else
            b.append(c.value);
        EXPECT_EQ(textOf(b), c.text);
    }
}

TEST(VerrinStringBuilder, PointersAndIntegers) {
    StringBuilder b;
    b.append(reinterpret_cast<const void*>(uintptr_t{255}));
    // One part is the view of "0x" with 14 zeros, the other the copied digits "ff": 16 + 2 = 18
    // units.
    EXPECT_EQ(b.partCount(), 2);
    EXPECT_EQ(b.length(), 18u);
    b.append(u' ').append(static_cast<const void*>(nullptr));
    // The smallest int64_t has no positive counterpart, so negating it before formatting would
    // overflow.
    b.append(u' ').append(std::numeric_limits<int64_t>::min());
    b.append(u' ').append(std::numeric_limits<uint64_t>::max()).append(u' ').append(int32_t{-7});
    EXPECT_EQ(textOf(b),
              u"0x00000000000000ff 0x0000000000000000 -9223372036854775808 18446744073709551615 -7");
}

TEST(VerrinStringBuilder, FifthPartMovesTheListToAHeapBlockOfSix) {
    StringBuilder b;
    // Capacity after each append: the fifth part no longer fits in 4 and moves the list to 6, and
    // the seventh moves it to 9.
    const int32_t expectedCapacity[] = {1, 2, 3, 4, 6, 6, 9};
    const char16_t* texts[] = {u"alpha", u"x", u"beta", u"y", u"gamma", u"z", u"delta"};
    for (int i = 0; i < 7; ++i) {
        // Even steps add owned heap copies and odd steps single inline units, so both forms are in
        // the list when it moves.
        if (i % 2 == 0)
            b.append(Verrin::StringView(texts[i]));
        else
            b.append(texts[i][0]);
        EXPECT_EQ(b.partCapacity(), expectedCapacity[i]) << i;
        EXPECT_EQ(b.partsInline(), i < 4) << i;
    }
    // The one-unit parts have no pointer and survive the move as they are.
    EXPECT_EQ(b.part(1).length(), 1u);
    EXPECT_FALSE(b.part(1).owned());
    EXPECT_TRUE(b.part(0).owned());
    EXPECT_EQ(textOf(b), u"alphaxbetaygammazdelta");
    // str leaves the builder as it was.
    EXPECT_EQ(textOf(b), u"alphaxbetaygammazdelta");
}

TEST(VerrinStringBuilder, ViewsAsciiAndUtf8Parts) {
    static const char16_t literal[] = u"view";
    StringBuilder b;
    b.appendView(Verrin::StringView(literal, 4));
    EXPECT_FALSE(b.part(0).owned());
    b.appendAscii("\x80\xff", 2);
    // "é" and an invalid byte, which is dropped.
    b.appendUtf8("\xc3\xa9\xff!", 4);
    // An empty view adds no part, so the count below stays at 3.
    b.append(Verrin::StringView());
    EXPECT_EQ(b.partCount(), 3);
    // Four bytes went in, but the length counts decoded units: one for the two-byte character and
    // one for "!".
    EXPECT_EQ(b.part(2).length(), 2u);
    EXPECT_EQ(textOf(b), u"view\uff80\uffff\u00e9!");
}

}  // namespace
