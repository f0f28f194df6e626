/*
 * Checks type definitions through their public slots, both on raw blocks and on values that the
 * definitions allocate. One helper builds a trivial type of any size and alignment with an
 * optional comparison counter, another picks the trivial or nontrivial definition for a native
 * type. The scalar tests go through small wrappers that make a new definition on each call. A
 * block from allocValue or allocValues goes back to the same definition, together with the number
 * of values that were constructed in it.
 */
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::AutoPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::NontrivialTypeDefinition;
using Verrin::DataObjects::TrivialTypeDefinition;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::TypeKind;
using Operation = TypeDefinition::Operation;
using kestrix::testing::messageOf;

// A value type of any size whose bytes compare as they are; counts its comparisons.
struct Bytes final : TrivialTypeDefinition::ITypeOperators {
    explicit Bytes(uint64_t n, int* compares) : size(n), compares(compares) {}
    void serializeValue(const void*, Verrin::ISerializer&) const override {}
    void deserializeValue(void*, Verrin::IDeserializer&) const override {}
    bool areValuesEqual(const void* a, const void* b) const override {
        // The counter is reached through a pointer, so this const method can still raise it; null
        // means that nobody counts.
        if (compares) ++*compares;
        return std::memcmp(a, b, size) == 0;
    }
    TypeDefinition::Operations getSupportedOperations() const override { return {}; }
    void performOperation(Operation, void*, const void*, const void*, const void*) const override {}
    uint64_t size;
    int* compares;
};

SharedPtr<TrivialTypeDefinition> bytesType(uint64_t size, uint64_t alignment,
                                           const void* defaultValue = nullptr, int* compares = nullptr) {
    // The constructor takes its operators as a pointer to the base type, so the only ownership is
    // released from the AutoPtr of Bytes and wrapped again at once.
    return Verrin::makeSharedPtr<TrivialTypeDefinition>(
        String(u"bytes"), size, alignment,
        AutoPtr<TrivialTypeDefinition::ITypeOperators>(Verrin::makeAutoPtr<Bytes>(size, compares).release()),
        defaultValue);
}

template <class T>
SharedPtr<TypeDefinition> valueType(const char16_t* name, const T* defaultValue = nullptr) {
    // The branch that does not apply is never instantiated, so the trivial operators are not
    // formed for String, nor the nontrivial ones for int32_t.
    if constexpr (std::is_trivially_copyable_v<T>)
        return Verrin::makeSharedPtr<TrivialTypeDefinition>(
            String(name), sizeof(T), alignof(T),
            AutoPtr<TrivialTypeDefinition::ITypeOperators>(
                Verrin::makeAutoPtr<Verrin::DataObjects::Detail::TrivialTypeOperators<T>>().release()),
            defaultValue);
    else
        return Verrin::makeSharedPtr<NontrivialTypeDefinition>(
            String(name), sizeof(T), alignof(T),
            AutoPtr<NontrivialTypeDefinition::ITypeOperators>(
                Verrin::makeAutoPtr<Verrin::DataObjects::Detail::NontrivialTypeOperators<T>>().release()),
            defaultValue);
}

TEST(TypeDefinition, StrideIsTheSizeRoundedUpToTheAlignment) {
    struct Case {
        uint64_t size, alignment, stride;
    };
    // The stride sets all bits below the alignment in the offset of the last byte, then adds one:
    // 12/8 gives (7 | 11) + 1 = 16, 16/8 stays at (7 | 15) + 1 = 16, and 24/16 gives (15 | 23) + 1
    // = 32.
    for (const Case& c :
         {Case{12, 8, 16}, Case{16, 8, 16}, Case{1, 1, 1}, Case{3, 4, 4}, Case{24, 16, 32}, Case{8, 16, 16}})
        EXPECT_EQ(bytesType(c.size, c.alignment)->getStride(), c.stride) << c.size << "/" << c.alignment;
}

TEST(TypeDefinition, AllocValuesConstructsCountOfCapacityElements) {
    const uint32_t defaultValue = 0x11223344;
    const auto type = bytesType(4, 4, &defaultValue);
    EXPECT_EQ(type->allocValues(0), nullptr);
    const uint32_t sources[3] = {1, 2, 3};
    struct Case {
        uint64_t count;
        const void* sources;
        Verrin::Optional<uint64_t> sourceCount, capacity;
        std::vector<uint32_t> expected;
    };
    // In order: a capacity of 5 leaves three slots raw; one source is copied and two defaults
    // follow; without a source count, count sources are read; a source count of 5 is cut to the
    // two values wanted, so the array of three is not overrun; a count of 0 still gets a block for
    // its capacity of 4.
    for (const Case& c :
         {Case{2, nullptr, {}, 5, {defaultValue, defaultValue}},
          Case{3, sources, 1, {}, {1, defaultValue, defaultValue}}, Case{3, sources, {}, {}, {1, 2, 3}},
          Case{2, sources, 5, {}, {1, 2}}, Case{0, nullptr, {}, 4, {}}}) {
        void* block = type->allocValues(c.count, c.sources, c.sourceCount, c.capacity);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        const auto* values = static_cast<const uint32_t*>(block);
        // Reads count values and no more, because the slots up to the capacity were never
        // constructed.
        EXPECT_EQ(std::vector<uint32_t>(values, values + c.count), c.expected);
        type->disposeValues(block, c.count);
        EXPECT_EQ(block, nullptr);
    }
}

// Counts that cannot be held are refused before anything is built.
TEST(TypeDefinition, AllocValuesRefusesRoomForFewerValuesAndSizesPast64Bits) {
    // Size 16 at alignment 8 gives a stride of 16, which the limits below are built on.
    const auto type = bytesType(16, 8);
    EXPECT_NE(messageOf([&] { type->allocValues(1000000, nullptr, {}, 1); }).find(u"VERRIN_STOP"),
              std::u16string::npos);
    // (2^60 + 1) * 16 is 2^64 + 16, which wraps to 16 in 64 bits: an unchecked product would ask
    // for a tiny block and succeed.
    EXPECT_THROW(type->allocValues((uint64_t(1) << 60) + 1), std::bad_alloc);
    // The capacity decides the size of the block, so it must be checked even though the count is
    // only 2.
    EXPECT_THROW(type->allocValues(2, nullptr, {}, UINT64_MAX), std::bad_alloc);
}

TEST(TypeDefinition, TrivialArraysFillInOneBlockOnlyWithoutPadding) {
    // Padding bytes keep what they held when the elements are made one by one.
    for (const uint64_t size : {uint64_t{12}, uint64_t{16}}) {
        // Both sizes have a stride of 16, so three elements fill the 48 bytes exactly; only size
        // 12 leaves four padding bytes after each element.
        const auto type = bytesType(size, 8);
        unsigned char block[48];
        std::memset(block, 0xAB, sizeof block);
        type->constructDefaultValues(block, 3);
        // Byte 12 is the first padding byte of element 0 and byte 44 that of element 2 (32 + 12)
        // at size 12; at size 16 both belong to a value and are zeroed.
        EXPECT_EQ(block[12], size == 16 ? 0 : 0xAB) << size;
        EXPECT_EQ(block[44], size == 16 ? 0 : 0xAB) << size;
        EXPECT_EQ(block[0] | block[11] | block[32], 0);
        unsigned char copy[48];
        // A fill other than 0xAB tells padding left alone from padding copied along with the
        // source: copying the block in one piece at size 12 would put 0xAB at byte 12.
        std::memset(copy, 0xCD, sizeof copy);
        type->constructCopyValues(copy, 3, block);
        EXPECT_EQ(copy[12], size == 16 ? 0 : 0xCD) << size;
        // Compares 12 bytes, the part of the last element that is a value at either size.
        EXPECT_EQ(std::memcmp(copy + 32, block + 32, 12), 0);
    }
}

TEST(TypeDefinition, DefaultTestAgainstZeroBytesOrTheDefault) {
    const unsigned char zero[12] = {};
    unsigned char lastByte[12] = {};
    // Only the last byte differs from zero, so a test that stops short of the full size would take
    // this for the default.
    lastByte[11] = 1;
    const auto withoutDefault = bytesType(12, 4);
    EXPECT_TRUE(withoutDefault->isDefaultValue(zero));
    EXPECT_FALSE(withoutDefault->isDefaultValue(lastByte));
    const auto withDefault = bytesType(12, 4, lastByte);
    // A given default replaces the zero bytes in the test: an all-zero value no longer counts as
    // default.
    EXPECT_FALSE(withDefault->isDefaultValue(zero));
    EXPECT_TRUE(withDefault->isDefaultValue(lastByte));
    void* made = withDefault->allocValue();
    EXPECT_EQ(std::memcmp(made, lastByte, 12), 0);
    withDefault->disposeValue(made);
}

TEST(TypeDefinition, ArrayEqualityLooksAtNothingForTheSamePointerOrNoElements) {
    int compares = 0;
    const auto type = bytesType(4, 4, nullptr, &compares);
    const uint32_t a[2] = {1, 2}, b[2] = {1, 3};
    EXPECT_TRUE(type->areValuesEqual(a, a, 2));
    EXPECT_TRUE(type->areValuesEqual(a, b, 0));
    // Checked before the next two calls, which do compare elements and raise the counter.
    EXPECT_EQ(compares, 0);
    // The arrays differ in their second element only: two elements are unequal, the first one
    // alone is equal.
    EXPECT_FALSE(type->areValuesEqual(a, b, 2));
    EXPECT_TRUE(type->areValuesEqual(a, b, 1));
    EXPECT_TRUE(type->canCastTo(type));
    // The other type has the same name, size and alignment but is a separate object, and casting
    // goes by identity.
    EXPECT_FALSE(type->canCastTo(bytesType(4, 4)));
}

TEST(TypeDefinition, ANontrivialTypeWithoutGivenDefaultStillHasOne) {
    const auto type = valueType<String>(u"string");
    EXPECT_EQ(type->getKind(), TypeKind::Value);
    EXPECT_FALSE(type->hasTrivialStorage());
    const String empty, text(u"text");
    // No default was passed to valueType, so the definition holds a default-constructed String to
    // compare with.
    EXPECT_TRUE(type->isDefaultValue(&empty));
    EXPECT_FALSE(type->isDefaultValue(&text));
    const String given(u"given");
    const auto withDefault = valueType<String>(u"string", &given);
    void* value = withDefault->allocValue();
    EXPECT_EQ(*static_cast<String*>(value), u"given");
    EXPECT_TRUE(withDefault->isDefaultValue(value));
    // One source for two values: the first is copied from it, the second comes from the default,
    // and both read "given". The third slot stays raw, so disposeValues must be told 2, or a
    // destructor would run on memory that holds no String.
    void* copies = withDefault->allocValues(2, value, 1, 3);
    EXPECT_EQ(static_cast<String*>(copies)[0], u"given");
    EXPECT_EQ(static_cast<String*>(copies)[1], u"given");
    withDefault->disposeValues(copies, 2);
    withDefault->disposeValue(value);
}

// Names reach the constructors from stored data too, so every family keeps the cleaned form.
TEST(TypeDefinition, EveryFamilyStoresItsNameSanitized) {
    const struct {
        const char16_t* given;
        const char16_t* stored;
    } cases[] = {
        {u"list<flt32>", u"list<flt32>"}, {u"my type", u"my_type"}, {u"a<b", u"a_b"}, {u"", u"BLANK"},
        {u"a< b , c >", u"a<b,c>"},
    };
    for (const auto& c : cases) {
        // The same names go through a trivial and a nontrivial type, since each has its own
        // constructor.
        EXPECT_EQ(valueType<int32_t>(c.given)->getName(), String(c.stored))
            << kestrix::testing::utf8(String(c.given));
        EXPECT_EQ(valueType<String>(c.given)->getName(), String(c.stored))
            << kestrix::testing::utf8(String(c.given));
    }
}
TEST(EnumTypeDefinition, ComparesBySizeAndSignedness) {
    using Verrin::DataObjects::EnumTypeDefinition;
    struct Case {
        uint8_t size;
        bool isUnsigned;
        int64_t a, b;
        bool less;
    };
    // 65535 and -1 have the same two low bytes, and only the signedness decides whether they lie
    // above or below 1. Likewise -1 at 8 unsigned bytes is the largest value, so it is not less
    // than 0.
    for (const Case& c :
         {Case{2, true, 65535, 1, false}, Case{2, false, -1, 1, true}, Case{1, true, 255, 1, false},
          Case{8, false, INT64_MIN, 0, true}, Case{8, true, -1, 0, false}, Case{4, false, -5, -6, false}}) {
        const Verrin::EnumTypeInfo info{Verrin::TypeIndex::of<int>(), c.size, c.isUnsigned};
        const Verrin::GenericEnumItem items[] = {{c.a, u"a"}, {c.b, u"b"}};
        const auto type = Verrin::makeSharedPtr<EnumTypeDefinition>(
            String(u"e"), c.size, c.size, EnumTypeDefinition::makeTypeOperators(items, info), nullptr);
        EXPECT_EQ(type->getKind(), TypeKind::Enum);
        EXPECT_EQ(type->getSupportedOperations(), TypeDefinition::Operations(Operation::Less));
        // Starts as the opposite of the expected answer, so an operation that writes nothing fails
        // the test.
        bool less = !c.less;
        type->performBinaryOperation(Operation::Less, &less, &c.a, &c.b);  // little-endian: the low bytes
        EXPECT_EQ(less, c.less) << int(c.size) << c.isUnsigned << " " << c.a << " < " << c.b;
        ASSERT_EQ(type->getItems().size(), 2);
        EXPECT_EQ(type->getItems()[1].name, String(u"b"));
        EXPECT_EQ(messageOf([&] {
                      type->performTernaryOperation(Operation::Interpolate, &less, &c.a, &c.b, &c.a);
                  }),
                  u"Unsupported operation!");
    }
    // A size of 3 is refused when the operators are made, before any definition exists.
    const Verrin::EnumTypeInfo odd{Verrin::TypeIndex::of<int>(), 3, false};
    EXPECT_EQ(messageOf([&] { EnumTypeDefinition::makeTypeOperators(Verrin::EnumItems(), odd); }),
              u"Unsupported enum size.");
}

// The scalar rows' operations.
template <class T>
T typeInterpolate(const T& a, const T& b, float t) {
    // The fraction t travels as the untyped third operand, after the two end values, and is a
    // float for every T.
    const auto type = valueType<T>(u"t");
    T result{};
    type->performTernaryOperation(Operation::Interpolate, &result, &a, &b, &t);
    return result;
}

template <class T>
bool typeLess(const T& a, const T& b) {
    // Less writes a bool whatever T is, whereas interpolation writes a T.
    bool result = false;
    valueType<T>(u"t")->performBinaryOperation(Operation::Less, &result, &a, &b);
    return result;
}

TEST(ScalarTypes, IntegerInterpolationRoundsHalvesAwayAndClampsToTheRange) {
    EXPECT_EQ(typeInterpolate<int8_t>(-100, 100, 0.5f), 0);
    // The midpoint 127.5 goes up to 128; plain truncation would give 127.
    EXPECT_EQ(typeInterpolate<uint8_t>(0, 255, 0.5f), 128);
    EXPECT_EQ(typeInterpolate<int32_t>(0, 10, 0.25f), 3);  // 2.5 rounds away from zero
    EXPECT_EQ(typeInterpolate<int32_t>(0, -10, 0.25f), -3);
    EXPECT_FALSE(typeInterpolate<bool>(false, true, 0.4f));
    EXPECT_TRUE(typeInterpolate<bool>(false, true, 0.5f));
    // Beyond the range: the double rounds to 2^63, or t leaves [0, 1].
    constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
    constexpr int64_t i64min = std::numeric_limits<int64_t>::min();
    // A double has 53 significant bits, so 2^63 - 1 becomes 2^63, one past the range, and
    // converting that back unclamped is undefined. The unsigned maximum becomes 2^64 in the same
    // way, while the signed minimum is exact.
    EXPECT_EQ(typeInterpolate<int64_t>(i64max, i64max, 0.5f), i64max);
    EXPECT_EQ(typeInterpolate<int64_t>(i64min, i64min, 0.5f), i64min);
    EXPECT_EQ(typeInterpolate<uint64_t>(std::numeric_limits<uint64_t>::max(),
                                        std::numeric_limits<uint64_t>::max(), 1.0f),
              std::numeric_limits<uint64_t>::max());
    // Unclamped, these three would reach 510, -255 and 90000.
    EXPECT_EQ(typeInterpolate<uint8_t>(0, 255, 2.0f), 255);
    EXPECT_EQ(typeInterpolate<uint8_t>(0, 255, -1.0f), 0);
    EXPECT_EQ(typeInterpolate<int16_t>(0, 30000, 3.0f), 32767);
    // NaN compares false with both bounds, so comparing with them does not by itself bring it into
    // range; the result must still be 0.
    EXPECT_EQ(typeInterpolate<int32_t>(0, 1, std::nanf("")), 0);
}

TEST(ScalarTypes, FloatsCompareTolerantlyAndLessIsNotGreaterOrEqual) {
    const float nan = std::nanf(""), one = 1.0f;
    const auto flt32 = valueType<float>(u"flt32");
    EXPECT_TRUE(flt32->areValuesEqual(&nan, &one));
    // Every ordered comparison with NaN is false, so "not greater or equal" is true in both
    // directions. For equal numbers it is false, as for 1.0 and 1.0 below.
    EXPECT_TRUE(typeLess(nan, one));
    EXPECT_TRUE(typeLess(one, nan));  // both ways: not a sort comparator
    EXPECT_FALSE(typeLess(1.0, 1.0));
    EXPECT_TRUE(typeLess(1.0, 2.0));
    EXPECT_FLOAT_EQ(typeInterpolate<float>(1.0f, 3.0f, 0.25f), 1.5f);
    EXPECT_DOUBLE_EQ(typeInterpolate<double>(-2.0, 2.0, 0.75f), 1.0);
    EXPECT_TRUE(typeLess<int8_t>(-1, 1));
    // Read as a signed byte, 255 would be -1 and thus less than 1.
    EXPECT_FALSE(typeLess<uint8_t>(255, 1));
    EXPECT_TRUE(typeLess(false, true));
}

TEST(ScalarTypes, StringsCompareByUnitsAndDoNotInterpolate) {
    const auto type = valueType<String>(u"string");
    EXPECT_EQ(type->getSupportedOperations(), TypeDefinition::Operations(Operation::Less));
    EXPECT_TRUE(typeLess(String(u"ab"), String(u"abc")));
    // Case is not folded: the unit of B is 0x42, that of a is 0x61.
    EXPECT_TRUE(typeLess(String(u"B"), String(u"a")));
    EXPECT_FALSE(typeLess(String(u"b"), String(u"b")));
    const String a(u"a"), b(u"b");
    String result;
    const float t = 0.5f;
    EXPECT_EQ(messageOf([&] { type->performTernaryOperation(Operation::Interpolate, &result, &a, &b, &t); }),
              u"Interpolation not supported!");
    // The value 4 is neither Less (1) nor Interpolate (2). The whole message is compared, so the
    // path and number in it have to match exactly.
    EXPECT_EQ(messageOf([&] { type->performBinaryOperation(static_cast<Operation>(4), &result, &a, &b); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/dataObjects/types/TypeOperations(141)");
    EXPECT_TRUE(type->areValuesEqual(&a, &a));
    EXPECT_FALSE(type->areValuesEqual(&a, &b));
}

template <class T>
void expectRoundTrip(const T& value, kestrix::testing::TapeEntry::Kind kind, int size) {
    const auto type = valueType<T>(u"t");
    kestrix::testing::StructuredSerializer writer;
    type->serializeValue(&value, writer);
    // One unnamed value holding the scalar.
    ASSERT_EQ(writer.tape.size(), 3u);
    EXPECT_EQ(writer.tape[0].kind, kestrix::testing::TapeEntry::EnterValue);
    EXPECT_EQ(writer.tape[1].kind, kind);
    EXPECT_EQ(writer.tape[1].size, size);
    kestrix::testing::StructuredDeserializer reader(writer.tape);
    // Starts out as the type's default, which none of the values passed in below equals, so the
    // equality test fails if nothing is read.
    void* read = type->allocValue();
    type->deserializeValue(read, reader);
    EXPECT_TRUE(type->areValuesEqual(read, &value));
    // The reader must have used up every entry; one left over would be taken for the start of
    // whatever follows in a longer stream.
    EXPECT_EQ(reader.at, writer.tape.size());
    type->disposeValue(read);
}

TEST(ScalarTypes, EachRowRoundTripsAsOneUnnamedScalar) {
    using K = kestrix::testing::TapeEntry;
    // The unsigned values lie beyond the signed range of their width (200 over 127, 60000 over
    // 32767), so a row that loses its signedness shows up.
    expectRoundTrip<int8_t>(-7, K::Int, 1);
    expectRoundTrip<uint8_t>(200, K::Unsigned, 1);
    expectRoundTrip<int16_t>(-300, K::Int, 2);
    expectRoundTrip<uint16_t>(60000, K::Unsigned, 2);
    expectRoundTrip<int32_t>(-70000, K::Int, 4);
    expectRoundTrip<uint32_t>(4000000000u, K::Unsigned, 4);
    expectRoundTrip<int64_t>(std::numeric_limits<int64_t>::min(), K::Int, 8);
    expectRoundTrip<uint64_t>(std::numeric_limits<uint64_t>::max(), K::Unsigned, 8);
    expectRoundTrip<float>(1.25f, K::Float, 4);
    expectRoundTrip<double>(-2.5, K::Float, 8);
    // A bool is recorded as a signed integer of one byte, and text carries size 0.
    expectRoundTrip<bool>(true, K::Int, 1);
    expectRoundTrip<String>(String(u"text"), K::Text, 0);
}

}  // namespace
