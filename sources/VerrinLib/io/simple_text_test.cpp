#include "sources/VerrinLib/io/simple_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/value_corpus_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::Duo;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::SimpleTextDeserializer;
using Verrin::SimpleTextSerializer;
using Verrin::String;
using Names = SimpleTextSerializer::VariableNames;
using Write = std::function<void(SimpleTextSerializer&)>;

TEST(SimpleText, GoldenOutput) {
    const struct {
        const char16_t* separator;
        Names names;
        Write write;
        const char16_t* text;
    } cases[] = {
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, int32_t{42}); }, u"42"},
        {u" ", Names::Omit,
         [](auto& s) {
             s.serialize(nullptr, Duo<int32_t, bool>{{"a", "b"}, 1, true});
         },
         u"1 true"},
        {u" ", Names::Omit,
         [](auto& s) {
             s.serialize(nullptr, Verrin::Stack<int32_t>{1, 2, 3});
         },
         u"{ 1 2 3 }"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, Verrin::Stack<int32_t>{}); }, u"{}"},
        {u" ", Names::Omit,
         [](auto& s) {
             s.serialize(nullptr, Verrin::Stack<Verrin::Stack<int32_t>>{{1}, {2, 3}});
         },
         u"{ { 1 } { 2 3 } }"},
        {u" ", Names::Include,
         [](auto& s) {
             Duo<int32_t, double> n{{"a", "b"}, 1, 2.5};
             defineSerialization(Verrin::SerializationVisitor{&s, nullptr}, n);
         },
         u"a(1) b(2.5)"},
        {u" ", Names::Include,
         [](auto& s) {
             s.serialize("c", Verrin::Stack<int32_t>{1, 2});
         },
         u"c({ item(1) item(2) })"},
        {u" ", Names::Include,
         [](auto& s) {
             s.serialize("d", Duo<int32_t, int32_t>{{"x", "y"}, 1, 2});
         },
         u"d(x(1) y(2))"},
        {u",", Names::Omit,
         [](auto& s) {
             s.serialize(nullptr, Verrin::Stack<int32_t>{1, 2, 3});
         },
         u"{1,2,3}"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, 0.1f); }, u"0.100000001"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, 0.1); }, u"0.10000000000000001"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, 1e20); }, u"1e+20"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, 1.5f); }, u"1.5"},
        {u" ", Names::Omit,
         [](auto& s) {
             s.serialize(nullptr, String());
             s.serialize(nullptr, String(u"a"));
         },
         u" a"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, int8_t{-128}); }, u"-128"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, 'A'); }, u"A"},
        {u" ", Names::Omit, [](auto& s) { s.serializeChar(0xE9, 1); }, u"\uffe9"},
        {u" ", Names::Omit, [](auto& s) { s.serialize(nullptr, static_cast<const void*>(nullptr)); },
         u"0x0000000000000000"},
        // An open list has no closing brace.
        {u" ", Names::Omit, [](auto& s) { s.enterList(nullptr, 1), s.serializeInt(5, 4); }, u"{ 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << String(c.text));
        SimpleTextSerializer s(c.separator, c.names);
        c.write(s);
        EXPECT_EQ(units(s.getResult()), c.text);
        EXPECT_EQ(units(s.getResult()), c.text);
    }
}

TEST(SimpleText, ReadingIntegersInRange) {
    const struct {
        const char16_t* text;
        bool asUnsigned;
        int size;
        const char16_t* message;
    } cases[] = {
        {u"-128", false, 1, u""},
        {u"128", false, 1, u"The int value is out of range"},
        {u"127", false, 1, u""},
        {u"-129", false, 1, u"The int value is out of range"},
        {u"+5", false, 4, u""},
        {u"-9223372036854775808", false, 8, u""},
        {u"9223372036854775808", false, 8, u"Unsuccessfully tried to deserialize int"},
        {u"x", false, 4, u"Unsuccessfully tried to deserialize int"},
        {u"", false, 4, u"Unsuccessfully tried to deserialize int"},
        {u"255", true, 1, u""},
        {u"256", true, 1, u"The unsigned int value is out of range"},
        {u"18446744073709551615", true, 8, u""},
        {u"18446744073709551616", true, 8, u"Unsuccessfully tried to deserialize unsigned int"},
        {u"-1", true, 8, u"Unsuccessfully tried to deserialize unsigned int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << String(c.text) << " size " << c.size);
        SimpleTextDeserializer d{String(c.text)};
        EXPECT_EQ(messageOf([&] {
                      if (c.asUnsigned)
                          d.deserializeUnsigned(c.size);
                      else
                          d.deserializeInt(c.size);
                  }),
                  c.message);
    }
    SimpleTextDeserializer d{String(u" -128")};
    EXPECT_EQ(d.deserializeInt(1), -128);
}

TEST(SimpleText, ReadingBools) {
    const struct {
        const char16_t* text;
        bool value;
        const char16_t* message;
        const char16_t* remaining;
    } cases[] = {
        {u"TRUE", true, u"", u""},
        {u"True", true, u"", u""},
        {u"1", true, u"", u""},
        {u"false", false, u"", u""},
        {u" 0 ", false, u"", u" "},
        {u"true}", true, u"", u"}"},
        {u"yes", false, u"Tried to deserialize bool: got yes, but allowed values are true/false/0/1", u"yes"},
        {u"", false, u"Unsuccessfully tried to deserialize bool", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << String(c.text));
        SimpleTextDeserializer d{String(c.text)};
        bool value = !c.value;
        EXPECT_EQ(messageOf([&] { value = d.deserializeBool(); }), c.message);
        if (!*c.message) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(units(d.getRemainingData()), c.remaining);
    }
}

TEST(SimpleText, ReadingLists) {
    for (const char16_t* text : {u"{ 1 2 3 }", u"{1 2 3}"}) {
        SimpleTextDeserializer d{String(text)};
        Verrin::Stack<int32_t> items;
        d.deserialize(nullptr, items);
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[2], 3);
        EXPECT_FALSE(d.hasMoreData());
    }
    Verrin::Stack<int32_t> items;
    SimpleTextDeserializer plain{String(u"1 2 3")};
    EXPECT_EQ(messageOf([&] { plain.deserialize(nullptr, items); }),
              u"Unsuccessfully tried to deserialize start-of-list mark");
    SimpleTextDeserializer open{String(u"{ 1 2")};
    EXPECT_EQ(messageOf([&] { open.deserialize(nullptr, items); }),
              u"Unsuccessfully tried to deserialize int");
}

TEST(SimpleText, ReadingFloats) {
    const struct {
        const char16_t* text;
        double value;
        const char16_t* remaining;
    } cases[] = {
        {u"inf", std::numeric_limits<double>::infinity(), u""},
        {u"-inf", -std::numeric_limits<double>::infinity(), u""},
        {u".5", 0.5, u""},
        {u"5.", 5.0, u""},
        {u"1e5", 1e5, u""},
        {u"-2.5e-3x", -2.5e-3, u"x"},
        {u"+4", 4.0, u""},
        {u"3e", 3.0, u"e"},
        {u"0x10", 0.0, u"x10"},
        {u"0.10000000000000001", 0.1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << String(c.text));
        SimpleTextDeserializer d{String(c.text)};
        EXPECT_EQ(d.deserializeFloat(8), c.value);
        EXPECT_EQ(units(d.getRemainingData()), c.remaining);
    }
    for (const char16_t* text : {u"nan", u"-nan"}) {
        SimpleTextDeserializer d{String(text)};
        EXPECT_EQ(std::bit_cast<uint64_t>(d.deserializeFloat(8)), 0x7FF8000000000001u) << String(text);
    }
    for (const char16_t* text : {u" abc", u"NaN", u"-x", u""}) {
        SimpleTextDeserializer d{String(text)};
        EXPECT_EQ(messageOf([&] { d.deserializeFloat(8); }),
                  u"Unsuccessfully tried to deserialize floating point");
        // The position is back before the word, after the white space.
        EXPECT_EQ(units(d.getRemainingData()), std::u16string(text).substr(text[0] == u' ' ? 1 : 0));
    }
}

TEST(SimpleText, ReadingStringsCharsAndPointers) {
    SimpleTextDeserializer d{String(u"  word next\tz 0xff 1A \u00e9")};
    String s;
    d.deserializeString(s);
    EXPECT_EQ(units(s), u"word");
    d.deserializeString(s);
    EXPECT_EQ(units(s), u"next");
    EXPECT_EQ(d.deserializeChar(1), u'z');
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.deserializePtr()), 0xffu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.deserializePtr()), 0x1au);
    EXPECT_EQ(messageOf([&] { d.deserializeChar(1); }), u"The char value is out of range");
    EXPECT_EQ(messageOf([&] { d.deserializeString(s); }), u"Unsuccessfully tried to deserialize string");
    // A failed extraction leaves the reader failed.
    EXPECT_FALSE(d.hasMoreData());
}

TEST(SimpleText, RemainingData) {
    SimpleTextDeserializer d{String(u"42 rest")};
    EXPECT_EQ(d.deserializeInt(4), 42);
    EXPECT_EQ(units(d.getRemainingData()), u" rest");
    EXPECT_TRUE(d.hasMoreData());
    SimpleTextDeserializer e{String(u"42  ")};
    EXPECT_EQ(e.deserializeInt(4), 42);
    EXPECT_FALSE(e.hasMoreData());
    SimpleTextDeserializer f{String(u"x")};
    EXPECT_THROW(f.deserializeInt(4), Verrin::Exception);
    EXPECT_EQ(units(f.getRemainingData()), u"");
}

TEST(SimpleText, CorpusRoundTripsWithoutNames) {
    using kestrix::testing::corpus::Everything;
    const Everything original = kestrix::testing::corpus::sample();
    SimpleTextSerializer first;
    first.serialize(nullptr, original);
    const String text = first.getResult();
    SimpleTextDeserializer d(text);
    Everything read;
    d.deserialize(nullptr, read);
    EXPECT_FALSE(d.hasMoreData());
    EXPECT_EQ(read.i64, original.i64);
    EXPECT_EQ(read.u64, original.u64);
    EXPECT_EQ(read.f, original.f);
    EXPECT_EQ(read.d, original.d);
    EXPECT_EQ(read.wide, original.wide);
    EXPECT_EQ(units(read.text), units(original.text));
    ASSERT_EQ(read.many.size(), 2);
    EXPECT_EQ(read.many[1].weights[0], 1e20);
    EXPECT_EQ(read.shade, original.shade);
    ASSERT_TRUE(read.path);
    EXPECT_EQ(units(read.path.value().genericStr()), u"models/tree.obj");
    EXPECT_FALSE(read.noPath);
    SimpleTextSerializer second;
    second.serialize(nullptr, read);
    EXPECT_EQ(units(second.getResult()), units(text));
    EXPECT_EQ(
        units(text),
        u"true q \u00e9 -128 32767 -2147483648 -9223372036854775808 255 65535 4294967295 "
        u"18446744073709551615 0.100000001 -1e-300 caf\u00e9/\u4e2d 7 seven "
        u"{ 0.5 -2.25 } {} { 42 } { 1 a {} 2 b { 1e+20 } } { {} { 1 2 } { 3 } } Dark true models/tree.obj false");
}

TEST(SimpleText, IntegerConversions) {
    EXPECT_EQ(units(Verrin::int32ToText(-2147483647 - 1)), u"-2147483648");
    EXPECT_EQ(units(Verrin::int32ToText(17)), u"17");
    int32_t value = 5;
    EXPECT_TRUE(Verrin::textToInt32(String(u" -12"), value));
    EXPECT_EQ(value, -12);
    for (const char16_t* bad : {u"abc", u"2147483648", u""}) {
        value = 5;
        EXPECT_FALSE(Verrin::textToInt32(String(bad), value)) << String(bad);
        EXPECT_EQ(value, 5);
    }
}

}  // namespace
