/*
 * Checks the value semantics of Variant: equality, copying, moving, type changes and blending. The
 * equality and interpolation tests run tables of cases through one loop, so a new case is usually
 * just a new row. The others follow a payload through a sequence of steps, where each expectation
 * depends on the state left by the step before. Two kinds of payload matter throughout: strings,
 * whose buffer copies share by reference count, and matrices, which each value holds in storage of
 * its own.
 */
#include "src/properties/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nebx::Variant;
using nebx::VariantType;
using TsUtils::CharString;

// Equality is not reflexive for the empty type: even a value compared with itself gives false, so
// a search or change check built on == never matches an empty value.
TEST(Variant, NewIsEmptyAndEmptiesNeverCompareEqual) {
    Variant a, b;
    EXPECT_EQ(a.type(), VariantType::Empty);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == a);
}

TEST(Variant, Equality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float m1[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float m2[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Variant matrixA, matrixB, matrixC;
    matrixA.setMatrix(m1);
    matrixB.setMatrix(m2);
    // Changing the source array after matrixB was set also proves that setMatrix copies: matrixB
    // must still equal matrixA, while matrixC differs from them in its last element alone.
    m2[8] = 10;
    matrixC.setMatrix(m2);
    const float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
    Variant transformA, transformB;
    transformA.setTransform(t);
    transformB.setTransform(t);

    // Values are equal only when their types agree, so int 1 and float 1.0 differ, and so do a
    // color and a vector with the same three numbers. A NaN in a component makes the whole value
    // unequal, and a string made from a null pointer equals one made from "".
    struct Case {
        const char* what;
        Variant a, b;
        bool equal;
    } cases[] = {
        {"bools", Variant(true), Variant(true), true},
        {"bools differ", Variant(true), Variant(false), false},
        {"ints", Variant(int32_t(7)), Variant(int32_t(7)), true},
        {"int and float", Variant(int32_t(1)), Variant(1.0f), false},
        {"floats", Variant(0.5f), Variant(0.5f), true},
        {"float NaN", Variant(nan), Variant(nan), false},
        {"doubles", Variant(0.25), Variant(0.25), true},
        {"colors", Variant::color(1, 2, 3), Variant::color(1, 2, 3), true},
        {"color and vector", Variant::color(1, 2, 3), Variant::vector3(1, 2, 3), false},
        {"color NaN", Variant::color(1, nan, 3), Variant::color(1, nan, 3), false},
        {"float4 last", Variant::float4(1, 2, 3, 4), Variant::float4(1, 2, 3, 5), false},
        {"dates", Variant::date(1, 2, 2003), Variant::date(1, 2, 2003), true},
        {"times differ", Variant::time(1, 2, 3), Variant::time(1, 2, 4), false},
        {"geo", Variant::geoLocation(45, 7), Variant::geoLocation(45, 7), true},
        {"matrices", matrixA, matrixB, true},
        {"matrices differ", matrixA, matrixC, false},
        {"transforms", transformA, transformB, true},
        {"strings by text", Variant::string("fog"), Variant::string("fog"), true},
        {"strings differ", Variant::string("fog"), Variant::string("Fog"), false},
        {"empty strings", Variant::string(""), Variant::string(nullptr), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;
}

TEST(Variant, CopiesShareTheStringBuffer) {
    Variant a = Variant::string("environment.exr");
    Variant b = a;
    EXPECT_EQ(a.string().block(), b.string().block());
    // One buffer with two holders, a and b. Turning b into an int must release its share, which
    // brings the count back to 1 and leaves the text of a intact.
    EXPECT_EQ(a.string().refCount(), 2);
    b.setInt(3);
    EXPECT_EQ(a.string().refCount(), 1);
    EXPECT_EQ(b.type(), VariantType::Int);
}

TEST(Variant, SelfAssignmentKeepsTheValue) {
    Variant s = Variant::string("keep");
    Variant& alias = s;
    // Assignment through the alias has the same object on both sides, so releasing the old payload
    // before taking the new one would lose the text.
    s = alias;
    EXPECT_EQ(s.string(), "keep");
    s.setString(s.string());
    EXPECT_EQ(s.string(), "keep");
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Variant matrix;
    matrix.setMatrix(m);
    // The argument points into the matrix's own payload, so setMatrix has to cope with a source
    // that is also its destination.
    matrix.setMatrix(matrix.matrix());
    EXPECT_EQ(matrix.matrix()[8], 9.0f);
}

TEST(Variant, ChangingTypeFreesTheOldPayloadAndZeroesTheNew) {
    Variant v = Variant::string("text");
    // A change of type starts from zero and not from leftovers: the string gives way to 12 zero
    // floats, and going back to String yields an empty text instead of "text".
    v.setType(VariantType::Transform);
    ASSERT_NE(v.matrix(), nullptr);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(v.matrix()[k], 0.0f);
    v.setType(VariantType::String);
    EXPECT_TRUE(v.string().empty());
    v.setFloat(2.5f);
    // matrix() is null for types without a matrix payload, which callers can use as a test, as the
    // interpolation test below does.
    EXPECT_EQ(v.matrix(), nullptr);
    EXPECT_EQ(v.asFloat(), 2.5f);
    const float m[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    v.setMatrix(m);
    Variant copy;
    copy = v;
    // Unlike strings, a copied matrix gets its own storage: the pointers differ while the contents
    // compare equal.
    EXPECT_NE(copy.matrix(), v.matrix());
    EXPECT_TRUE(copy == v);
}

TEST(Variant, MoveLeavesTheSourceEmpty) {
    Variant a = Variant::string("moved");
    Variant b(std::move(a));
    EXPECT_EQ(a.type(), VariantType::Empty);  // NOLINT: the moved-from state is defined
    EXPECT_EQ(b.string(), "moved");
    // Move assignment must empty its source just as move construction does, so the text passes
    // from a to b to c with one owner at a time.
    Variant c;
    c = std::move(b);
    EXPECT_EQ(b.type(), VariantType::Empty);  // NOLINT
    EXPECT_EQ(c.string(), "moved");
}

// A text literal makes a string, never the bool a pointer would convert to.
TEST(Variant, TextLiteralsAreStrings) {
    const Variant text("diffuse");
    EXPECT_EQ(text.type(), VariantType::String);
    EXPECT_STREQ(text.string().c_str(), "diffuse");
    // The typed null selects the text constructor, and the result is a String with an empty text,
    // not an Empty value.
    const char* none = nullptr;
    const Variant empty(none);
    EXPECT_EQ(empty.type(), VariantType::String);
    EXPECT_STREQ(empty.string().c_str(), "");
}

namespace nebx {
namespace {

TEST(Variant, InterpolateBlendsTheNumericTypesAndHoldsTheRest) {
    // Blending is from + (to - from) * t, so 1 to 3 at 0.25 gives 1.5. Types that cannot blend
    // return from unchanged at any t, as with the bool at 0.9, and so does a pair of differing
    // types such as float and double.
    struct Row {
        const char* what;
        Variant from, to;
        float t;
        Variant expected;
    };
    float m0[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, m1[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    Variant matrixA, matrixB;
    matrixA.setMatrix(m0);
    matrixB.setMatrix(m1);
    const Row rows[] = {
        {"float", Variant(1.0f), Variant(3.0f), 0.25f, Variant(1.5f)},
        {"double", Variant(10.0), Variant(20.0), 0.5f, Variant(15.0)},
        {"colour", Variant::color(0, 0, 1), Variant::color(1, 0.5f, 0), 0.5f, Variant::color(0.5f, 0.25f, 0.5f)},
        {"colour with alpha", Variant::float4(0, 0, 0, 0), Variant::float4(4, 8, 12, 16), 0.25f,
         Variant::float4(1, 2, 3, 4)},
        {"vector", Variant::vector3(-1, 0, 1), Variant::vector3(1, 2, 3), 0.5f, Variant::vector3(0, 1, 2)},
        {"geographic position", Variant::geoLocation(10, 20), Variant::geoLocation(20, 40), 0.5f,
         Variant::geoLocation(15, 30)},
        {"bool holds", Variant(true), Variant(false), 0.9f, Variant(true)},
        {"int holds", Variant(int32_t(2)), Variant(int32_t(8)), 0.5f, Variant(int32_t(2))},
        {"string holds", Variant("a"), Variant("b"), 0.5f, Variant("a")},
        {"date holds", Variant::date(1, 1, 2000), Variant::date(1, 1, 2010), 0.5f, Variant::date(1, 1, 2000)},
        {"matrix holds", matrixA, matrixB, 0.5f, matrixA},
        {"differing types hold", Variant(1.0f), Variant(3.0), 0.5f, Variant(1.0f)},
        {"start", Variant(1.0f), Variant(3.0f), 0.0f, Variant(1.0f)},
        {"end", Variant(1.0f), Variant(3.0f), 1.0f, Variant(3.0f)},
    };
    for (const Row& row : rows) {
        const Variant b = row.from.interpolate(row.to, row.t);
        // Stops the test on a wrong type, because the branches below read the payload through
        // accessors chosen by that type.
        ASSERT_EQ(b.type(), row.expected.type()) << row.what;
        if (b.type() == VariantType::Double) {
            EXPECT_NEAR(b.asDouble(), row.expected.asDouble(), 1e-12) << row.what;
        } else if (b.matrix() || b.type() == VariantType::String || b.type() == VariantType::Bool ||
                   b.type() == VariantType::Int || b.type() == VariantType::Date) {
            EXPECT_TRUE(b == row.expected) << row.what;
        } else {
            // Compares four floats whatever the type, so the components a float or a vector does
            // not use must match the expected value too.
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(b.floats()[k], row.expected.floats()[k], 1e-6f) << row.what;
        }
    }
}

TEST(Variant, InterpolatingAnEmptyValueGivesAnEmptyValue) {
    EXPECT_TRUE(Variant().interpolate(Variant(2.0f), 0.5f).isEmpty());
}

}  // namespace
}  // namespace nebx
