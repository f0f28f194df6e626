/*
 * Checks the typed attribute classes, their conversion to and from OpenEXR headers and the parsing
 * of number texts. One table holds a maker and the expected properties for each class; the clone
 * test and the round trip test walk through it, and a shared helper compares the values. The other
 * tests build their own small headers or texts for the edges: box corners, unmapped types, refused
 * sizes, odd number texts, a comma locale and the count rule.
 */
#include "sdkutils/render_output/typed_attributes.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdkutils/base/comma_locale_test.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "sdkutils/render_output/typed_attributes_exr.h"

namespace TsUtils {
namespace {

// The list must hold exactly N values: N sizes the buffer, while the copy follows the length of
// the list.
template <class T, int32_t N>
RITypedAttribute* vectorOf(const char* name, std::initializer_list<T> v) {
    T values[N];
    std::copy(v.begin(), v.end(), values);
    return new RIVectorAttribute<T, N>(name, values);
}

// Element i is i + 0.25, so a 3 x 3 matrix runs from 0.25 to 8.25. All elements differ, which
// makes a swap of rows and columns show, and quarters are exact in float and double alike.
template <class T, int32_t N>
RITypedAttribute* matrixOf(const char* name) {
    T values[N * N];
    for (int32_t i = 0; i < N * N; ++i) values[i] = T(i) + T(1) / T(4);
    return new RIMatrixAttribute<T, N>(name, values);
}

// The eighteen classes, each with its OpenEXR type.
struct Kind {
    // Serves both as the expected OpenEXR type name and as the label in failure messages.
    const char* exrType;
    int32_t type, dataType, size;
    // Each call returns a new object that the caller must own.
    RITypedAttribute* (*make)();
};

// The order matters, since tests pick entries by index: 4 is the "v2i" entry and 17 the
// "stringvector" one. The casts in the lambdas give them all the return type RITypedAttribute*,
// without which they would not convert to the function pointer in Kind.
const Kind kKinds[] = {
    {"string", kRIString, kRIText, 1,
     [] { return static_cast<RITypedAttribute*>(new RIStringAttribute("a", "text")); }},
    {"int", kRIScalar, kRIInt, 1,
     [] { return static_cast<RITypedAttribute*>(new RIScalarAttribute<int32_t>("a", -5)); }},
    {"float", kRIScalar, kRIFloat, 1,
     [] { return static_cast<RITypedAttribute*>(new RIScalarAttribute<float>("a", 1.5f)); }},
    {"double", kRIScalar, kRIDouble, 1,
     [] { return static_cast<RITypedAttribute*>(new RIScalarAttribute<double>("a", 0.1)); }},
    {"v2i", kRIVector, kRIInt, 2,
     [] {
         return vectorOf<int32_t, 2>("a", {1, 2});
     }},
    {"v2f", kRIVector, kRIFloat, 2,
     [] {
         return vectorOf<float, 2>("a", {1.5f, 2.5f});
     }},
    {"v2d", kRIVector, kRIDouble, 2,
     [] {
         return vectorOf<double, 2>("a", {0.1, 0.2});
     }},
    {"v3i", kRIVector, kRIInt, 3,
     [] {
         return vectorOf<int32_t, 3>("a", {1, 2, 3});
     }},
    {"v3f", kRIVector, kRIFloat, 3,
     [] {
         return vectorOf<float, 3>("a", {1, 2, 3.5f});
     }},
    {"v3d", kRIVector, kRIDouble, 3,
     [] {
         return vectorOf<double, 3>("a", {0.1, 0.2, 0.3});
     }},
    {"box2i", kRIVector, kRIInt, 4,
     [] {
         return vectorOf<int32_t, 4>("a", {1, 2, 3, 4});
     }},
    {"box2f", kRIVector, kRIFloat, 4,
     [] {
         return vectorOf<float, 4>("a", {1.5f, 2, 3, 4.5f});
     }},
    {"m33f", kRIMatrix, kRIFloat, 9, [] { return matrixOf<float, 3>("a"); }},
    {"m33d", kRIMatrix, kRIDouble, 9, [] { return matrixOf<double, 3>("a"); }},
    {"m44f", kRIMatrix, kRIFloat, 16, [] { return matrixOf<float, 4>("a"); }},
    {"m44d", kRIMatrix, kRIDouble, 16, [] { return matrixOf<double, 4>("a"); }},
    {"floatvector", kRIArray, kRIFloat, 3,
     [] {
         auto* a = new RIArrayAttribute<float>("a");
         for (float f : {0.5f, -1.0f, 3.0f}) a->items().add(f);
         return static_cast<RITypedAttribute*>(a);
     }},
    {"stringvector", kRIArray, kRIText, 3,
     [] {
         auto* a = new RIArrayAttribute<CharString>("a");
         for (const char* s : {"x", "yy", ""}) a->items().add(CharString(s));
         return static_cast<RITypedAttribute*>(a);
     }},
};

// Compares the numbers through getNumber, which gives 0 for each text, so strings and string
// arrays need the separate checks below.
void expectSameValues(const RITypedAttribute& a, const RITypedAttribute& b, const char* what) {
    EXPECT_EQ(a.getType(), b.getType()) << what;
    EXPECT_EQ(a.getDataType(), b.getDataType()) << what;
    // Equal sizes are required before the loops index both sides. The ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(a.getSize(), b.getSize()) << what;
    EXPECT_EQ(a.name(), b.name()) << what;
    for (int32_t i = 0; i < a.getSize(); ++i) EXPECT_EQ(a.getNumber(i), b.getNumber(i)) << what << " " << i;
    if (auto* s = dynamic_cast<const RIStringAttribute*>(&a)) {
        EXPECT_EQ(s->value(), dynamic_cast<const RIStringAttribute&>(b).value()) << what;
    }
    if (auto* s = dynamic_cast<const RIArrayAttribute<CharString>*>(&a)) {
        for (int32_t i = 0; i < s->getSize(); ++i) {
            EXPECT_EQ(s->items()[i], dynamic_cast<const RIArrayAttribute<CharString>&>(b).items()[i]) << what;
        }
    }
}

// Each clone must have the same class and values and share the name's block with its source.
TEST(TypedAttributes, ClassesAndClones) {
    for (const Kind& k : kKinds) {
        std::unique_ptr<RITypedAttribute> a(k.make());
        EXPECT_EQ(a->getType(), k.type) << k.exrType;
        EXPECT_EQ(a->getDataType(), k.dataType) << k.exrType;
        EXPECT_EQ(a->getSize(), k.size) << k.exrType;
        std::unique_ptr<RITypedAttribute> c(a->clone());
        // typeid looks at the real class of the object. A derived class without its own clone
        // would come back as RIFixedAttribute and fail here.
        EXPECT_EQ(typeid(*c), typeid(*a)) << k.exrType;
        // The name is shared, not copied.
        EXPECT_EQ(c->name().block(), a->name().block()) << k.exrType;
        expectSameValues(*a, *c, k.exrType);
    }
    // A clone of a string array shares its texts.
    std::unique_ptr<RITypedAttribute> strings(kKinds[17].make());
    // The clone has a table of its own, but its items point to the same text blocks as those of
    // the source.
    std::unique_ptr<RITypedAttribute> copy(strings->clone());
    EXPECT_EQ(static_cast<RIArrayAttribute<CharString>&>(*copy).items()[1].block(),
              static_cast<RIArrayAttribute<CharString>&>(*strings).items()[1].block());
    // The list copies through the attributes' own copy.
    RIAttributeList list;
    // The list takes over the new attribute and deletes it, so no unique_ptr is used. Entry 4
    // holds {1, 2}, which is why value 1 of the copied list's attribute must be 2.
    list.add(kKinds[4].make());
    RIAttributeList other = list;
    ASSERT_EQ(other.count(), 1);
    EXPECT_EQ(static_cast<RITypedAttribute*>(other.at(0))->getNumber(1), 2.0);
}

// Every typed attribute written into a header comes back as the same class and values.
TEST(TypedAttributes, RoundTripThroughExrHeader) {
    for (const Kind& k : kKinds) {
        std::unique_ptr<RITypedAttribute> a(k.make());
        Imf::Header header;
        ErrorCode error;
        // Strings and arrays are inserted by hand, because addTypedAttribute takes only scalars,
        // vectors and matrices.
        switch (a->getType()) {
            case kRIString:
                header.insert("a", Imf::StringAttribute(static_cast<RIStringAttribute&>(*a).value().c_str()));
                break;
            case kRIArray:
                if (a->getDataType() == kRIFloat) {
                    Imf::FloatVector v;
                    for (float f : static_cast<RIArrayAttribute<float>&>(*a).items()) v.push_back(f);
                    header.insert("a", Imf::FloatVectorAttribute(v));
                } else {
                    Imf::StringVector v;
                    for (const CharString& s : static_cast<RIArrayAttribute<CharString>&>(*a).items())
                        v.push_back(s.c_str());
                    header.insert("a", Imf::StringVectorAttribute(v));
                }
                break;
            default:
                // T follows the attribute's own data type, so no value is converted to another
                // type on the way. The table has no double vector of size 4, as that would come
                // back from its box as floats.
                error = a->getDataType() == kRIInt     ? addTypedAttribute<int32_t>(header, *a)
                        : a->getDataType() == kRIFloat ? addTypedAttribute<float>(header, *a)
                                                       : addTypedAttribute<double>(header, *a);
        }
        ASSERT_TRUE(error.isOk()) << k.exrType;
        // Asking for the base class finds the entry whatever its type, so the type name can be
        // checked separately.
        const Imf::Attribute* stored = header.findTypedAttribute<Imf::Attribute>("a");
        ASSERT_NE(stored, nullptr) << k.exrType;
        EXPECT_STREQ(stored->typeName(), k.exrType);
        std::unique_ptr<RITypedAttribute> back(makeRIAttribute("a", *stored));
        ASSERT_NE(back, nullptr) << k.exrType;
        EXPECT_EQ(typeid(*back), typeid(*a)) << k.exrType;
        expectSameValues(*a, *back, k.exrType);
    }
}

TEST(TypedAttributes, BoxCorners) {
    Imf::Header header;
    // Four different numbers make the order visible: min x, min y, max x, max y must come back as
    // 1, 2, 3, 4.
    header.insert("b", Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(1, 2), Imath::V2i(3, 4))));
    std::unique_ptr<RITypedAttribute> a(makeRIAttribute("b", header["b"]));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getSize(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a->getNumber(i), i + 1);
}

// A rational has no typed attribute, and neither have the channel list and the compression that
// every OpenEXR header carries. They give null and not an exception.
TEST(TypedAttributes, UnmappedTypesGiveNoAttribute) {
    Imf::Header header;
    header.insert("r", Imf::RationalAttribute(Imf::Rational(1, 3)));
    EXPECT_EQ(makeRIAttribute("r", header["r"]), nullptr);
    EXPECT_EQ(makeRIAttribute("channels", header["channels"]), nullptr);
    EXPECT_EQ(makeRIAttribute("compression", header["compression"]), nullptr);
    // An empty float vector is still of a mapped type, so it gives an attribute with no items and
    // not null.
    Imf::FloatVector empty;
    header.insert("e", Imf::FloatVectorAttribute(empty));
    std::unique_ptr<RITypedAttribute> a(makeRIAttribute("e", header["e"]));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getSize(), 0);
}

TEST(TypedAttributes, SizeAndKindErrors) {
    Imf::Header header;
    std::unique_ptr<RITypedAttribute> v(kKinds[4].make());
    // The vector class compiles for any N; it is the writer that refuses size 5.
    struct FiveVector : RIVectorAttribute<int32_t, 5> {
        using RIVectorAttribute<int32_t, 5>::RIVectorAttribute;
    };
    const int32_t five[5] = {1, 2, 3, 4, 5};
    FiveVector big("v", five);
    ErrorCode e = addVectorAttribute<int32_t>(header, big);
    ASSERT_TRUE(e.isError());
    EXPECT_STREQ(e.first()->message, "Unsupported vector attribute size (5)");
    EXPECT_STREQ(e.first()->location, "addVectorAttribute");
    // The size is checked before anything is inserted, so the header has no entry after the error.
    EXPECT_EQ(header.find("v"), header.end());
    // A vector of two values handed straight to the matrix writer fails by its size, as that
    // function does not look at the kind.
    e = addMatrixAttribute<float>(header, *v);
    ASSERT_TRUE(e.isError());
    EXPECT_STREQ(e.first()->message, "Unsupported matrix attribute size (2)");
    RIStringAttribute text("t", "x");
    // A string has kind 0, which is the number in the message.
    e = addTypedAttribute<int32_t>(header, text);
    ASSERT_TRUE(e.isError());
    EXPECT_STREQ(e.first()->message, "Invalid attibute type (0)");
    EXPECT_STREQ(e.first()->location, "addTypedAttribute");
}

TEST(TypedAttributes, NumberTexts) {
    int32_t ints[4];
    // A lone sign counts as an integer text and converts to 0.
    const char* minus[] = {"-"};
    ASSERT_TRUE(parseIntValues(1, minus, ints));
    EXPECT_EQ(ints[0], 0);
    // Each text breaks the rule for integers in its own way; in "1-" the sign is not at the start.
    for (const char* bad : {"1.5", "", "x1", "1-"}) {
        const char* texts[] = {"7", bad};
        // Reset in each round, so that the 7 found afterwards was stored in this round, before the
        // bad second text stopped the parsing.
        ints[0] = -1;
        EXPECT_FALSE(parseIntValues(2, texts, ints)) << bad;
        EXPECT_EQ(ints[0], 7) << bad;
    }
    float floats[2];
    const char* good[] = {"1e-5", "-2.5"};
    ASSERT_TRUE(parseFloatValues(2, good, floats));
    EXPECT_FLOAT_EQ(floats[0], 1e-5f);
    EXPECT_EQ(floats[1], -2.5f);
    // The float rule is narrower than what strtod reads: the first character must be a digit or a
    // sign, and the exponent a small "e".
    for (const char* bad : {".5", "1E5", "nan"}) {
        const char* texts[] = {bad};
        EXPECT_FALSE(parseFloatValues(1, texts, floats)) << bad;
    }
}

TEST(TypedAttributes, FloatValuesReadTheSameUnderACommaLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    // uselocale changes the locale of this thread only and returns the one to put back.
    const locale_t previous = uselocale(comma);
    float floats[2] = {0, 0};
    const char* texts[] = {"0.5", "-2.25e1"};
    // The result is kept and checked only after the old locale is back, since a failing ASSERT
    // would otherwise leave the thread in the comma locale. The new locale is freed once it is no
    // longer in use.
    const bool parsed = parseFloatValues(2, texts, floats);
    uselocale(previous);
    freelocale(comma);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(floats[0], 0.5f);
    // The text "-2.25e1" is -2.25 times 10, so both the decimal point and the exponent must be
    // read.
    EXPECT_EQ(floats[1], -22.5f);
}

TEST(TypedAttributes, CountRule) {
    Imf::Header header;
    const char* nine[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    ASSERT_TRUE(addIntValuesAttribute(9, header, "m", nine));
    const auto* m = header.findTypedAttribute<Imf::M33dAttribute>("m");
    ASSERT_NE(m, nullptr);
    // Row 2, column 1 is index 2 * 3 + 1 = 7, the text "8".
    EXPECT_EQ(m->value()[2][1], 8.0);
    const char* sixteen[16];
    // Odd indexes hold 0.5 and even ones 2, so [0][1], which is index 1, must be 0.5.
    for (int i = 0; i < 16; ++i) sixteen[i] = i % 2 ? "0.5" : "2";
    ASSERT_TRUE(addFloatValuesAttribute(16, header, "f", sixteen));
    ASSERT_NE(header.findTypedAttribute<Imf::M44fAttribute>("f"), nullptr);
    EXPECT_EQ(header.findTypedAttribute<Imf::M44fAttribute>("f")->value()[0][1], 0.5f);
    const char* fiveTexts[] = {"1", "2", "3", "4", "5"};
    // Five valid numbers return true although the count rule has no type for them; the missing
    // entry is how a caller can tell.
    EXPECT_TRUE(addIntValuesAttribute(5, header, "five", fiveTexts));
    EXPECT_EQ(header.find("five"), header.end());
    const char* badTexts[] = {"1", "x"};
    // The first text is a number, but parsing ends at "x" before the header is touched.
    EXPECT_FALSE(addIntValuesAttribute(2, header, "bad", badTexts));
    EXPECT_EQ(header.find("bad"), header.end());
    // Doubles in a box are narrowed to floats.
    double four[4] = {1, 2, 3, 4.25};
    RIVectorAttribute<double, 4> box("box", four);
    ASSERT_TRUE(addVectorAttribute<double>(header, box).isOk());
    ASSERT_NE(header.findTypedAttribute<Imf::Box2fAttribute>("box"), nullptr);
    // The fourth value is the y of the max corner. 4.25 is exact in a float, so the comparison can
    // ask for equality.
    EXPECT_EQ(header.findTypedAttribute<Imf::Box2fAttribute>("box")->value().max.y, 4.25f);
}

}  // namespace
}  // namespace TsUtils
