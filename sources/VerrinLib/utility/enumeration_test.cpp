/*
 * Tests enumerations by name and by number, then the written form of transforms and optional
 * paths. Three small enumerations cover shared values, negative values and a type without names,
 * and each supplies its item table through a function found by argument-dependent lookup. A
 * context that acts as both saver and loader switches a serializer to numbers. Recording
 * serializers show which entries were written before a failure.
 */
#include "sources/VerrinLib/utility/enumeration.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_test.h"

namespace enum_test {

enum class Colour : int32_t { Red = 1, Green = 2, Blue = 3 };
// The value 2 has two names: the first is the one written, while both are accepted when reading.
// The mixed case shows that names are written as listed and compared without regard to case.
const Verrin::GenericEnumItem colourItems[] = {
    {1, Verrin::StringView(u"red")},
    {2, Verrin::StringView(u"Green")},
    {2, Verrin::StringView(u"verde")},
    {3, Verrin::StringView(u"BLUE")},
};
Verrin::EnumItems getEnumItems(Colour) { return Verrin::EnumItems(colourItems); }

enum class Tiny : int8_t { Minus = -1, Zero = 0 };
const Verrin::GenericEnumItem tinyItems[] = {{-1, Verrin::StringView(u"minus")},
                                             {0, Verrin::StringView(u"zero")}};
Verrin::EnumItems getEnumItems(Tiny) { return Verrin::EnumItems(tinyItems); }

// With no items in its table, a value of this type can be written by number but not by name. The
// value 255 also tells an unsigned byte from a signed one, which would hold -1.
enum class Empty : uint8_t { Only = 255 };
Verrin::EnumItems getEnumItems(Empty) { return {}; }

struct Palette {
    Colour main = Colour::Red;
    Tiny tiny = Tiny::Zero;
};
// The order of the visits is the order of the parts in plain text: "BLUE minus" is main, then
// tiny.
void defineSerialization(Verrin::SerializationVisitor v, Palette& p) {
    v.visit("main", p.main);
    v.visit("tiny", p.tiny);
}

// Writes and reads every enumeration by number.
class NumericEnums : public Verrin::DecoratorWrapperContext<Verrin::IEnumSaver, Verrin::IEnumLoader>,
                     public Verrin::IEnumSaver,
                     public Verrin::IEnumLoader {
public:
    // The object passes itself for both roles, so adding this one context covers writing and
    // reading.
    NumericEnums() : DecoratorWrapperContext(this, this) {}
    void serializeEnum(Verrin::ISerializer& s, int64_t value, Verrin::EnumItems,
                       const Verrin::EnumTypeInfo& info) override {
        Verrin::Detail::serializeNumericEnumValue(s, value, info);
    }
    int64_t deserializeEnum(Verrin::IDeserializer& d, Verrin::EnumItems,
                            const Verrin::EnumTypeInfo& info) override {
        return Verrin::Detail::deserializeNumericEnumValue(d, info);
    }
};

}  // namespace enum_test

namespace {

using enum_test::Colour;
using enum_test::Tiny;
using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::SimpleTextDeserializer;
using Verrin::SimpleTextSerializer;
using Verrin::String;

template <class T>
std::u16string textOf(const T& value) {
    SimpleTextSerializer s;
    s.serialize(nullptr, value);
    return units(s.getResult());
}

// Starts from a value-initialized object and passes exceptions on, which the message tests use.
template <class T>
T read(const char16_t* text) {
    SimpleTextDeserializer d{String(text)};
    T value{};
    d.deserialize(nullptr, value);
    return value;
}

TEST(EnumerationNames, LookUpsBothWays) {
    EXPECT_EQ(units(*Verrin::enumToString(Colour::Green)), u"Green");
    // A value outside the table gives an empty result here; the exception belongs to
    // serialization.
    EXPECT_FALSE(Verrin::enumToString(static_cast<Colour>(9)));
    // Finds the second name of the value 2, in another case than the table has.
    EXPECT_EQ(*Verrin::enumFromString<Colour>(Verrin::StringView(u"VERDE")), Colour::Green);
    EXPECT_EQ(*Verrin::enumFromString<Colour>(Verrin::StringView(u"blue")), Colour::Blue);
    EXPECT_FALSE(Verrin::enumFromString<Colour>(Verrin::StringView(u"purple")));
}

TEST(EnumerationNames, WrittenExactlyReadIgnoringCase) {
    EXPECT_EQ(textOf(enum_test::Palette{Colour::Blue, Tiny::Minus}), u"BLUE minus");
    // The first of two items with one value names it.
    EXPECT_EQ(textOf(Colour::Green), u"Green");
    EXPECT_EQ(read<Colour>(u"RED"), Colour::Red);
    EXPECT_EQ(read<Colour>(u"Verde"), Colour::Green);
    const enum_test::Palette p = read<enum_test::Palette>(u"blue MINUS");
    EXPECT_EQ(p.main, Colour::Blue);
    EXPECT_EQ(p.tiny, Tiny::Minus);
}

TEST(EnumerationNames, Messages) {
    kestrix::testing::RecordingSerializer s;
    EXPECT_EQ(messageOf([&] { s.serialize("c", static_cast<Colour>(-7)); }),
              u"Unknown name for value -7 of enumerated type \"enum_test::Colour\".");
    // Nothing but the value's own group reached the serializer.
    EXPECT_EQ(s.log, (std::vector<std::string>{"enterValue c", "leaveGroup c Value"}));
    EXPECT_EQ(messageOf([] { read<Colour>(u"purple"); }),
              u"Unknown value for name \"purple\" of enumerated type \"enum_test::Colour\".");
    EXPECT_EQ(messageOf([] { textOf(enum_test::Empty::Only); }),
              u"Unknown name for value 255 of enumerated type \"enum_test::Empty\".");
    // Built by hand, because enumTypeInfoOf takes the size from a real integer type and does not
    // arrive at 3 for these enumerations.
    const Verrin::EnumTypeInfo three{Verrin::TypeIndex::of<Colour>(), 3, false};
    kestrix::testing::RecordingSerializer t;
    EXPECT_EQ(messageOf([&] { Verrin::Detail::serializeNumericEnumValue(t, 1, three); }),
              u"Unsupported enum size.");
    // The size is checked before the first write, so the log stays empty.
    EXPECT_TRUE(t.log.empty());
    SimpleTextDeserializer d{String(u"1")};
    EXPECT_EQ(messageOf([&] { Verrin::Detail::deserializeNumericEnumValue(d, three); }),
              u"Unsupported enum size.");
    // The size is also checked before reading, so the input is still there in full.
    EXPECT_EQ(units(d.getRemainingData()), u"1");
}

TEST(EnumerationNames, NumericFormsKeepSignedness) {
    const auto tiny = Verrin::enumTypeInfoOf<Tiny>();
    const auto empty = Verrin::enumTypeInfoOf<enum_test::Empty>();
    EXPECT_EQ(tiny.size, 1);
    EXPECT_TRUE(empty.isUnsigned);
    kestrix::testing::RecordingSerializer s;
    Verrin::Detail::serializeNumericEnumValue(s, -1, tiny);
    Verrin::Detail::serializeNumericEnumValue(s, 255, empty);
    // The type description decides between the signed and the unsigned call, although both values
    // arrive as int64_t.
    EXPECT_EQ(s.log, (std::vector<std::string>{"enterValue null", "int -1/1", "endGroup null Value",
                                               "enterValue null", "unsigned 255/1", "endGroup null Value"}));
    SimpleTextDeserializer d{String(u"-1 255")};
    // Read as int8_t and uint8_t and then widened, the two bytes keep their meaning: -1 stays
    // negative and 255 stays 255.
    EXPECT_EQ(Verrin::Detail::deserializeNumericEnumValue(d, tiny), -1);
    EXPECT_EQ(Verrin::Detail::deserializeNumericEnumValue(d, empty), 255);
}

TEST(EnumerationNames, InstalledSaverAndLoaderTakeOver) {
    const Verrin::SharedPtr<Verrin::ISerializationContext> numeric =
        Verrin::makeSharedPtr<enum_test::NumericEnums>();
    SimpleTextSerializer s;
    // The context has to be added before the first value, since the saver is looked up as each
    // enumeration is written.
    s.addContext(numeric);
    s.serialize(nullptr, enum_test::Palette{Colour::Blue, Tiny::Minus});
    // Without the context this value would throw, as it has no name.
    s.serialize(nullptr, enum_test::Empty::Only);
    EXPECT_EQ(units(s.getResult()), u"3 -1 255");
    SimpleTextDeserializer d(s.getResult());
    // The reader needs the same context, or it would look for "3" among the names and fail.
    d.addContext(numeric);
    // The defaults, Red and Zero, differ from the values expected below, so a member left unread
    // would be noticed.
    enum_test::Palette p;
    enum_test::Empty e{};
    d.deserialize(nullptr, p);
    d.deserialize(nullptr, e);
    EXPECT_EQ(p.main, Colour::Blue);
    EXPECT_EQ(p.tiny, Tiny::Minus);
    EXPECT_EQ(e, enum_test::Empty::Only);
}

TEST(ValueTypes, TransformWritesItsFourNamedParts) {
    Verrin::PosRotScaleTm tm;
    // The fourth component is set to 9 and must not appear in the text; each vector is written as
    // three numbers.
    tm.p = {1, 2, 3, 9};
    tm.r = {0.5f, 0, -0.5f, 0};
    SimpleTextSerializer named(u" ", SimpleTextSerializer::VariableNames::Include);
    named.serialize("tm", tm);
    EXPECT_EQ(units(named.getResult()), u"tm(p(1 2 3) r(0.5 0 -0.5) sc(1 1 1) sh(1 0 0 0 1 0 0 0 1))");
    const std::u16string plain = textOf(tm);
    // The plain form holds the same 18 numbers without names: three each for p, r and sc and nine
    // for sh, in the order of the parts.
    EXPECT_EQ(plain, u"1 2 3 0.5 0 -0.5 1 1 1 1 0 0 0 1 0 0 0 1");
    Verrin::PosRotScaleTm back;
    // Set beforehand, so that the check below can tell an untouched component from one reset to
    // zero.
    back.p.w = 7;
    SimpleTextDeserializer d{String(Verrin::StringView(plain.data(), static_cast<int>(plain.size())))};
    d.deserialize(nullptr, back);
    EXPECT_EQ(back.p.z, 3.0f);
    EXPECT_EQ(back.p.w, 7.0f);  // the spare lane keeps what it held
    EXPECT_EQ(back.r.z, -0.5f);
    // The very last number of the text, which shows that all the parts were read in step.
    EXPECT_EQ(back.sh.rows[2].z, 1.0f);
}

TEST(ValueTypes, OptionalPathWritesHasValueAndValue) {
    kestrix::testing::StructuredSerializer w;
    Verrin::Optional<Verrin::Io::Path> some(Verrin::Io::Path(String(u"a/b.txt")));
    Verrin::Optional<Verrin::Io::Path> none;
    w.serialize("some", some);
    w.serialize("none", none);
    std::vector<std::string> names;
    for (const auto& e : w.tape)
        if (e.kind == kestrix::testing::TapeEntry::EnterValue) names.push_back(e.name);
    // An empty optional writes its flag and no value entry, so a reader has to look at the flag
    // before it asks for the value.
    EXPECT_EQ(names, (std::vector<std::string>{"some", "hasValue", "value", "none", "hasValue"}));
    kestrix::testing::StructuredDeserializer r(w.tape);
    // Both start empty, so the first must be filled by reading and the second must stay as it is.
    Verrin::Optional<Verrin::Io::Path> a, b;
    r.deserialize("some", a);
    r.deserialize("none", b);
    ASSERT_TRUE(a);
    EXPECT_EQ(units(a.value().genericStr()), u"a/b.txt");
    EXPECT_FALSE(b);
}

}  // namespace
