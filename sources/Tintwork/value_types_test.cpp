/*
 * Checks the registered value types through the type database: a definition is looked up by native
 * type, then asked to allocate, compare, order, interpolate, write or read a value. Stored forms
 * are compared as text lines from a recording serializer, and recorded events are fed back through
 * a deserializer, sometimes altered first. The library starts once for the suite and stops after
 * it, so the tests share one set of definitions. kRows holds the expected names and abilities; the
 * tests after the first pin the behaviour of single types.
 */
#include "sources/Tintwork/value_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "sources/Tintwork/animated_values.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/maps/internal/hair_fur_map.h"
#include "sources/Tintwork/maps/multi_map.h"
#include "sources/Tintwork/maps/triplanar_map.h"
#include "sources/Tintwork/maps/uvw_randomizer_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/testdata/recording_serializer.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace value_types_test {

using namespace Verrin;
using namespace tintwork::testing;
using DataObjects::TypeDatabase;
using DataObjects::TypeDefinition;
using Operation = TypeDefinition::Operation;

using kestrix::testing::utf8;

// The helpers find the definition from the static type of their argument, so T must be exactly a
// registered type; typeOf's result is used at once. They call the definition and not
// defineSerialization directly, so the registration is tested along with the stored form.
class ShadingValueTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Lib::startup(); }
    static void TearDownTestSuite() { Lib::shutdown(); }

    static SharedPtr<TypeDefinition> typeOf(TypeIndex type) {
        return TypeDatabase::lookupNativeTypeDefinition(type);
    }

    // The type's own stored form of the value.
    template <class T>
    static std::vector<std::string> written(const T& value) {
        RecordingSerializer writer;
        typeOf(TypeIndex::of<T>())->serializeValue(&value, writer);
        return writer.lines();
    }
    template <class T>
    static std::vector<SerialEvent> events(const T& value) {
        RecordingSerializer writer;
        typeOf(TypeIndex::of<T>())->serializeValue(&value, writer);
        return writer.events;
    }
    // The events are taken by value, so a caller can read the same recording again. What value
    // held before is part of the test: some callers pass a filled target to see that reading
    // replaces its content.
    template <class T>
    static void read(std::vector<SerialEvent> events, T& value) {
        RecordedDeserializer reader(std::move(events));
        typeOf(TypeIndex::of<T>())->deserializeValue(&value, reader);
    }
};

// The message of the operation on two default values, "" when it succeeds.
std::string operationMessage(const TypeDefinition& type, uint32_t code) {
    // allocValue gives initialised storage, so the operands are valid whatever the type is. The
    // result buffer is a value of the same type, and for Less it receives a bool instead.
    void* a = type.allocValue();
    void* b = type.allocValue();
    void* result = type.allocValue();
    const float t = 0.5f;
    std::string message;
    try {
        // Code 1 is the binary Less. The other codes go through the ternary call, which also takes
        // the weight t: 2 is Interpolate, and 3 is used to see how an operation outside the
        // supported ones is refused.
        if (code == 1)
            type.performBinaryOperation(static_cast<Operation>(code), result, a, b);
        else
            type.performTernaryOperation(static_cast<Operation>(code), result, a, b, &t);
    } catch (const Exception& e) {
        message = e.what();
    }
    // An Exception is caught above and falls through to here, so the three values are released
    // after a refusal too.
    type.disposeValue(a);
    type.disposeValue(b);
    type.disposeValue(result);
    return message;
}

// One expected registration. The three flags say whether storage is trivial, whether Less is
// offered and whether Interpolate is: false, true, true for the overridable float means a
// non-trivial type that has both operations.
struct Row {
    TypeIndex type;
    const char* name;
    bool trivial;
    bool less;
    bool interpolate;
};

// The names are spelled out rather than derived, so a change in how canonical names are built
// shows up here. Nested types are joined with dots, and element types appear under their own
// canonical names, such as flt32 for float. The overridable float is the one row that
// interpolates.
const Row kRows[] = {
    {TypeIndex::of<ColorOrMap>(), "Morvek.ColorOrMap", false, true, false},
    {TypeIndex::of<MaterialMapSlot>(), "Morvek.MaterialMapSlot", false, true, false},
    {TypeIndex::of<Overridable<float>>(), "Morvek.Overridable<flt32>", false, true, true},
    {TypeIndex::of<Overridable<Rgb>>(), "Morvek.Overridable<rgb4>", false, false, false},
    {TypeIndex::of<ExcludedNodes>(), "Morvek.ExcludedNodes", false, false, false},
    {TypeIndex::of<BsdfCompSelector>(), "Morvek.BsdfCompSelector", true, true, false},
    {TypeIndex::of<MultiMap::MapSlot>(), "Morvek.MultiMap.MapSlot", false, false, false},
    {TypeIndex::of<UvwRandomizerMap::RandomizedParam>(), "Morvek.UvwRandomizerMap.RandomizedParam", true,
     false, false},
    {TypeIndex::of<HairFurStrandColorMap::StrandColor>(), "Morvek.HairFurStrandColorMap.StrandColor", true,
     false, false},
    {TypeIndex::of<Brevik::ParticleObject::Particle>(), "Morvek.Brevik.ParticleObject.Particle", true, false,
     false},
    {TypeIndex::of<Brevik::HairObject::Strand>(), "Morvek.Brevik.HairObject.Strand", true, false, false},
    {TypeIndex::of<Brevik::HairObject::PositionAndRadius>(), "Morvek.Brevik.HairObject.PositionAndRadius",
     true, false, false},
    {TypeIndex::of<Brevik::TriangleObject::Triangle>(), "Morvek.Brevik.TriangleObject.Triangle", true, false,
     false},
    {TypeIndex::of<Brevik::TriangleObject::EdgeVisibility>(), "Morvek.Brevik.TriangleObject.EdgeVisibility",
     true, false, false},
    {TypeIndex::of<StaticArray<int, 3, int>>(), "array<int32,3>", true, true, false},
    {TypeIndex::of<TriplanarMap::Planes>(), "array<array<Morvek.TriplanarMap.Axis,3>,3>", true, true, false},
    {TypeIndex::of<Flags<Lut::Params>>(), "flags<Morvek.Lut.Params>", true, true, false},
    {TypeIndex::of<AnimatedType<float>>(), "animated<flt32>", false, false, false},
    {TypeIndex::of<AnimatedType<Pos>>(), "animated<pos4>", false, false, false},
    {TypeIndex::of<AnimatedType<Dir>>(), "animated<dir4>", false, false, false},
    {TypeIndex::of<AnimatedType<AffineTm>>(), "animated<affine_tm>", false, false, false},
    {TypeIndex::of<AnimatedType<Matrix33>>(), "animated<matrix33>", false, false, false},
    {TypeIndex::of<AnimatedType<PosRotScaleTm>>(), "animated<prs_tm>", false, false, false},
    {TypeIndex::of<Optional<AnimatedType<float>>>(), "optional<animated<flt32>>", false, false, false},
    {TypeIndex::of<Optional<AnimatedType<Pos>>>(), "optional<animated<pos4>>", false, false, false},
};

TEST_F(ShadingValueTypes, TheTwentyFiveRegisterUnderTheirCanonicalNamesWithTheirOperations) {
    // The table must stay complete, or a type would drop out of the loop unnoticed. The sum is 14
    // shading types, 6 animated ones and the 5 that the library's initialiser queues itself.
    ASSERT_EQ(std::size(kRows), 25u);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const SharedPtr<TypeDefinition> type = typeOf(row.type);
        // A missing type ends the test here, since the lines below dereference the pointer.
        ASSERT_TRUE(type);
        // The name is checked from three sides: as the definition holds it, as it is computed from
        // the native type, and as a key that must lead back to the same definition.
        EXPECT_EQ(utf8(type->getName()), row.name);
        EXPECT_EQ(utf8(DataObjects::Detail::getTypeNameFromTypeIndex(
                      row.type, DataObjects::Detail::TypeNameFormat::Canonical)),
                  row.name);
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String::fromAscii(row.name)), type);
        EXPECT_EQ(type->hasTrivialStorage(), row.trivial);
        // What a type announces and what it does are checked apart: the flags first, then the
        // operations themselves, where an unsupported one must be refused with its own message.
        EXPECT_EQ(type->getSupportedOperations().has(Operation::Less), row.less);
        EXPECT_EQ(type->getSupportedOperations().has(Operation::Interpolate), row.interpolate);
        EXPECT_EQ(operationMessage(*type, 1), row.less ? "" : "Operator '<' not supported!");
        EXPECT_EQ(operationMessage(*type, 2), row.interpolate ? "" : "Interpolation not supported!");
        EXPECT_EQ(operationMessage(*type, 3),
                  "VERRIN_STOP @ sources/VerrinLib/model/dataObjects/types/TypeOperations(141)");
    }
    // Queued at load: asked again after start-up, every type counts as queued already.
    EXPECT_TRUE(Detail::queueShadingValueTypes());
    EXPECT_TRUE(Detail::queueAnimatedValueTypes(0, AffineTm{}, PosRotScaleTm{}, Matrix33{}, Pos{}, Dir{}));
}

TEST_F(ShadingValueTypes, NewValuesStartAsTheTableSays) {
    // Allocates through the definition instead of writing T{}, so the checks see the default that
    // the registration handed over. The check gets an untyped pointer and must cast it to the type
    // that was looked up.
    const auto fresh = [](TypeIndex type, auto check) {
        const SharedPtr<TypeDefinition> definition = typeOf(type);
        void* value = definition->allocValue();
        check(value);
        definition->disposeValue(value);
    };
    fresh(TypeIndex::of<Brevik::TriangleObject::Triangle>(), [](void* v) {
        const auto& t = *static_cast<const Brevik::TriangleObject::Triangle*>(v);
        // Every index starts at -1, so each pair adds up to -1 + -1 = -2. Zero-filled storage
        // would give 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.vertexIndices[i] + t.normalIndices[i], -2);
    });
    fresh(TypeIndex::of<Brevik::HairObject::Strand>(), [](void* v) {
        // The two members start differently, so a plain zero fill would satisfy the second check
        // but not this one.
        EXPECT_EQ(static_cast<const Brevik::HairObject::Strand*>(v)->first, -1);
        EXPECT_EQ(static_cast<const Brevik::HairObject::Strand*>(v)->second, 0);
    });
    fresh(TypeIndex::of<Brevik::TriangleObject::EdgeVisibility>(), [](void* v) {
        EXPECT_EQ(static_cast<const Brevik::TriangleObject::EdgeVisibility*>(v)->flags, 7);
    });
    fresh(TypeIndex::of<MultiMap::MapSlot>(), [](void* v) {
        const auto& slot = *static_cast<const MultiMap::MapSlot*>(v);
        // MapSlot is not trivially copyable and is registered without a default of its own, so
        // these values come from the type's construction.
        EXPECT_EQ(slot.frequency, 1.0f);
        EXPECT_TRUE(slot.map.mapOn);
        EXPECT_FALSE(slot.map.map);
    });
    fresh(TypeIndex::of<AnimatedType<AffineTm>>(), [](void* v) {
        const auto& a = *static_cast<const AnimatedType<AffineTm>*>(v);
        EXPECT_TRUE(a.isStatic());
        // A diagonal entry of the identity transform, which a zeroed matrix would not have.
        EXPECT_EQ(a.value.rows[1].y, 1.0f);
    });
    fresh(TypeIndex::of<Optional<AnimatedType<float>>>(),
          [](void* v) { EXPECT_FALSE(static_cast<const Optional<AnimatedType<float>>*>(v)->hasValue()); });
}

TEST_F(ShadingValueTypes, OverridableFloatOrdersAndInterpolatesByEffectiveValue) {
    const SharedPtr<TypeDefinition> type = typeOf(TypeIndex::of<Overridable<float>>());
    // In the first case 0.75 * 1 + 0.25 * 2 = 1.25. In the next two the override 5 stands in for
    // the base value 1, so a is not less than 2, and the blend runs from 5 at t = 0 to 2 at t = 1.
    // The last has equal values, which are not less.
    const struct {
        Overridable<float> a, b;
        float t;
        bool less;
        float interpolated;
    } cases[] = {
        {{1, {}}, {2, {}}, 0.25f, true, 1.25f},
        {{1, Optional<float>(5.0f)}, {2, {}}, 0.0f, false, 5.0f},
        {{1, Optional<float>(5.0f)}, {2, {}}, 1.0f, false, 2.0f},
        {{2, {}}, {2, {}}, 0.5f, false, 2.0f},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so an operation that writes nothing is
        // caught.
        bool less = !c.less;
        type->performBinaryOperation(Operation::Less, &less, &c.a, &c.b);
        EXPECT_EQ(less, c.less);
        // Filled with a value and an override that no case produces: the blend has to rewrite the
        // first and clear the second.
        Overridable<float> result{9, Optional<float>(9.0f)};
        type->performTernaryOperation(Operation::Interpolate, &result, &c.a, &c.b, &c.t);
        EXPECT_EQ(result.value, c.interpolated);
        EXPECT_FALSE(result.overrideValue.hasValue());
    }
    const Overridable<float> plain{1, {}}, overridden{1, Optional<float>(1.0f)};
    EXPECT_FALSE(type->areValuesEqual(&plain, &overridden));
}

TEST_F(ShadingValueTypes, AnOverrideNeverReachesTheStoredForm) {
    // Value and override differ in each of the three components, so the recorded floats show which
    // of the two was written.
    const Overridable<Rgb> value{Rgb{0.5f, 0.25f, 1, 0}, Optional<Rgb>(Rgb{1, 0, 0, 0})};
    // The value's property holds one unnamed colour of three floats.
    EXPECT_EQ(written(value), (std::vector<std::string>{
                                  "enterValue null", "enterValue null", "enterValue null", "float 0.5/4",
                                  "endGroup null Value", "enterValue null", "float 0.25/4",
                                  "endGroup null Value", "enterValue null", "float 1/4",
                                  "endGroup null Value", "endGroup null Value", "endGroup null Value"}));
    Overridable<Rgb> back;
    read(events(value), back);
    EXPECT_FALSE(back.overrideValue.hasValue());
    EXPECT_EQ(back.value.y, 0.25f);
    // The base colours agree, but one side has an override and the other has none, so the two are
    // unequal.
    EXPECT_FALSE(typeOf(TypeIndex::of<Overridable<Rgb>>())->areValuesEqual(&back, &value));
    // The fourth lane is 7 here and 0 in the original. Colours are compared in three components,
    // so the overrides still match.
    back.overrideValue = Rgb{1, 0, 0, 7};
    EXPECT_TRUE(typeOf(TypeIndex::of<Overridable<Rgb>>())->areValuesEqual(&back, &value));
}

TEST_F(ShadingValueTypes, LutFlagsAreAListOfTheirNames) {
    EXPECT_EQ(written(Flags<Lut::Params>()),
              (std::vector<std::string>{"enterValue null", "enterList null 0", "endGroup null List",
                                        "endGroup null Value"}));
    // A bit that names no option is not written.
    const Flags<Lut::Params> flags(1 | 16 | 64, 0);
    // Three bits are set, yet the list states 2, because the count is taken over the named options
    // and not over the word.
    const std::vector<std::string> lines = written(flags);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "enterValue null", "enterList null 2", "enterValue flag", "enterValue null",
                         "string Enabled", "endGroup null Value", "endGroup flag Value", "enterValue flag",
                         "enterValue null", "string ParallelizeParsing", "endGroup null Value",
                         "endGroup flag Value", "endGroup null List", "endGroup null Value"}));
    // The target starts with bit 2 set. Reading must give 1 + 16 = 17; adding to the old word
    // would give 19.
    Flags<Lut::Params> back(2, 0);
    read(events(flags), back);
    EXPECT_EQ(back.bits(), 17u);

    // A name outside the table is the enumeration reader's error.
    std::vector<SerialEvent> tampered = events(flags);
    // One name changes while the structure and the count stay as recorded, so the error can come
    // only from the name.
    for (SerialEvent& e : tampered)
        if (e.text == u"Enabled") e.text = u"Disabled";
    EXPECT_THROW(read(tampered, back), Exception);
    // Signed order of the words.
    const Flags<Lut::Params> low(1, 0), high(0x80000000u, 0);
    // Seen as signed, 0x80000000 is -2147483648 and so below 1. An unsigned comparison would leave
    // less at false.
    bool less = false;
    typeOf(TypeIndex::of<Flags<Lut::Params>>())->performBinaryOperation(Operation::Less, &less, &high, &low);
    EXPECT_TRUE(less);
}

TEST_F(ShadingValueTypes, RecordsWriteTheirFieldsAndReadThemBack) {
    Brevik::TriangleObject::Triangle triangle;
    // The normal indices keep their default of -1, so the two unnamed triples can be told apart in
    // the output below.
    triangle.vertexIndices = {{0, 1, 2}};
    EXPECT_EQ(written(triangle), (std::vector<std::string>{"enterValue null",
                                                           "enterValue null",
                                                           "enterValue item",
                                                           "int 0/4",
                                                           "endGroup item Value",
                                                           "enterValue item",
                                                           "int 1/4",
                                                           "endGroup item Value",
                                                           "enterValue item",
                                                           "int 2/4",
                                                           "endGroup item Value",
                                                           "endGroup null Value",
                                                           "enterValue null",
                                                           "enterValue item",
                                                           "int -1/4",
                                                           "endGroup item Value",
                                                           "enterValue item",
                                                           "int -1/4",
                                                           "endGroup item Value",
                                                           "enterValue item",
                                                           "int -1/4",
                                                           "endGroup item Value",
                                                           "endGroup null Value",
                                                           "endGroup null Value"}));
    EXPECT_EQ(written(Brevik::TriangleObject::EdgeVisibility{5}),
              (std::vector<std::string>{"enterValue null", "enterValue null", "unsigned 5/1",
                                        "endGroup null Value", "endGroup null Value"}));
    const std::vector<std::string> particle = written(Brevik::ParticleObject::Particle{1, 2, 3, 4});
    EXPECT_EQ(std::vector<std::string>(particle.begin(), particle.begin() + 3),
              (std::vector<std::string>{"enterValue null", "enterValue null", "enterValue null"}));
    // One pair of lines encloses the value and one the Float4 inside it; each of the four lanes
    // then takes three lines to enter, write and leave: 2 + 2 + 12 = 16.
    EXPECT_EQ(particle.size(), 2 + 2 + 4 * 3u);

    // Nine axes in three rows: eight keep the zero value, x, and one becomes minusZ. Each row and
    // each axis is an item, so 3 + 9 = 12 items are entered.
    TriplanarMap::Planes planes{};
    planes[2][1] = TriplanarMap::Axis::MinusZ;
    const std::vector<std::string> axisLines = written(planes);
    EXPECT_EQ(std::count(axisLines.begin(), axisLines.end(), "string x"), 8);
    EXPECT_EQ(std::count(axisLines.begin(), axisLines.end(), "string minusZ"), 1);
    EXPECT_EQ(std::count(axisLines.begin(), axisLines.end(), "enterValue item"), 12);

    // Each round trip gives an equal value.
    const auto roundTrip = [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // T is the argument's type without const and reference, as registered. Equality is asked
        // of the database too, so a round trip covers writing, reading and the registered
        // comparison.
        T back{};
        read(events(value), back);
        EXPECT_TRUE(typeOf(TypeIndex::of<T>())->areValuesEqual(&back, &value))
            << utf8(TypeIndex::of<T>().getName());
    };
    roundTrip(triangle);
    roundTrip(Brevik::TriangleObject::EdgeVisibility{5});
    roundTrip(Brevik::HairObject::Strand{4, 9});
    roundTrip(Brevik::HairObject::PositionAndRadius{1, 2, 3, 0.5f});
    roundTrip(Brevik::ParticleObject::Particle{1, 2, 3, 4});
    roundTrip(planes);
    roundTrip(StaticArray<int, 3>{{7, -8, 9}});
    roundTrip(BsdfCompSelector{{true, false, true, true}});
    roundTrip(UvwRandomizerMap::RandomizedParam{0.5f, 2, 0.25f});
    roundTrip(HairFurStrandColorMap::StrandColor{Rgb{1, 0, 0, 0}, Rgb{0, 0, 1, 0}});
    roundTrip(Overridable<float>{3, {}});

    const std::vector<std::string> param = written(UvwRandomizerMap::RandomizedParam{0.5f, 2, 0.25f});
    EXPECT_EQ(param[1], "enterValue from");
    EXPECT_EQ(param[4], "enterValue to");
    EXPECT_EQ(param[7], "enterValue step");
    const std::vector<std::string> strand = written(HairFurStrandColorMap::StrandColor{});
    EXPECT_EQ(strand[1], "enterValue root");
    EXPECT_EQ(strand[12], "enterValue tip");
}

TEST_F(ShadingValueTypes, OrdersOfTheComparableRecords) {
    const auto less = [&](const auto& a, const auto& b) {
        using T = std::decay_t<decltype(a)>;
        bool result = false;
        typeOf(TypeIndex::of<T>())->performBinaryOperation(Operation::Less, &result, &a, &b);
        return result;
    };
    // Entry 0 ties and entry 1 decides with 2 < 3; the 3 against 0 after it no longer counts.
    EXPECT_TRUE(less(StaticArray<int, 3>{{1, 2, 3}}, StaticArray<int, 3>{{1, 3, 0}}));
    EXPECT_FALSE(less(StaticArray<int, 3>{{1, 2, 3}}, StaticArray<int, 3>{{1, 2, 3}}));
    EXPECT_TRUE(
        less(BsdfCompSelector{{false, true, false, false}}, BsdfCompSelector{{true, false, false, false}}));
    TriplanarMap::Planes a{}, b{};
    // The difference sits in the last axis of the last row, so both levels of the comparison must
    // run to their end to find it.
    b[2][2] = TriplanarMap::Axis::Y;
    EXPECT_TRUE(less(a, b));
    EXPECT_FALSE(less(b, a));
    // Colour-or-map values: the map first, then the switch, then the colour.
    EXPECT_TRUE(
        less(ColorOrMap{Rgb{1, 0, 0, 0}, nullptr, false}, ColorOrMap{Rgb{0, 0, 0, 0}, nullptr, true}));
    // The maps are null and the switches agree, so the colour decides: red ties and green gives 1
    // < 2. With null maps throughout, these results do not depend on allocation addresses.
    EXPECT_TRUE(less(ColorOrMap{Rgb{0, 1, 0, 0}, nullptr, true}, ColorOrMap{Rgb{0, 2, 0, 0}, nullptr, true}));
    EXPECT_FALSE(less(ColorOrMap{}, ColorOrMap{}));
}

TEST_F(ShadingValueTypes, ExcludedNodesCompareTheirFlagAndSetTheirHandles) {
    ExcludedNodes a, b;
    a.nodes.insert(OpaqueHandle::fromIndex(3));
    b.nodes.insert(OpaqueHandle::fromIndex(3));
    b.includeMod = true;
    // The sets hold the same handle, so the flag alone makes the difference; with the flags alike
    // again the two are equal.
    EXPECT_FALSE(typeOf(TypeIndex::of<ExcludedNodes>())->areValuesEqual(&a, &b));
    b.includeMod = false;
    EXPECT_TRUE(typeOf(TypeIndex::of<ExcludedNodes>())->areValuesEqual(&a, &b));

    // Handles read out of order come back sorted, once each.
    ExcludedNodes many;
    many.includeMod = true;
    // The set sorts as it inserts: 5, 1, 9 becomes 1, 5, 9, and index 0 holds 1 after the read.
    for (int64_t i : {5, 1, 9}) many.nodes.insert(OpaqueHandle::fromIndex(i));
    std::vector<SerialEvent> stored = events(many);
    ExcludedNodes back;
    read(stored, back);
    EXPECT_TRUE(back == many);
    // An assertion, because the next line indexes into the set.
    ASSERT_EQ(back.nodes.size(), 3);
    EXPECT_EQ(back.nodes[0].index(), 1);
    EXPECT_EQ(written(many)[1], "enterValue includeMod");
}

// A count that the data states is not a reservation: three handles under a claim of a hundred
// million read as far as they go and fail there, holding only what arrived.
TEST_F(ShadingValueTypes, AStatedCountReservesNothingForTheNodes) {
    ExcludedNodes three;
    for (int64_t i : {1, 2, 3}) three.nodes.insert(OpaqueHandle::fromIndex(i));
    std::vector<SerialEvent> stored = events(three);
    // The stated count is the only thing that changes. The recording still has three items, so the
    // reader runs out of them while the count promises more.
    for (SerialEvent& e : stored)
        if (e.kind == SerialEvent::EnterList) e.integer = 100'000'000;
    // Reset after the recording is built, so the peak covers the read; before is the baseline of
    // what was already allocated.
    resetPeakVerrinAllocatedMemory();
    const int64_t before = getVerrinMemoryStats().allocatedMemory;
    ExcludedNodes back;
    EXPECT_THROW(read(stored, back), Exception);
    // The limit is 1 MiB. Three handles stay far below it, while room for a hundred million would
    // exceed it even at one byte each.
    EXPECT_LT(getVerrinMemoryStats().peakAllocatedMemory - before, int64_t{1} << 20);
}

TEST_F(ShadingValueTypes, AnOptionalAnimatedValueReadAsAbsentIsEmptied) {
    Optional<AnimatedType<float>> present(AnimatedType<float>(2.0f));
    // The flag hasValue is written first and the value after it. A static animated value is a list
    // with a single key.
    EXPECT_EQ(written(present),
              (std::vector<std::string>{
                  "enterValue null", "enterValue hasValue", "int 1/1", "endGroup hasValue Value",
                  "enterValue value", "enterList null 1", "enterValue key", "float 2/4", "endGroup key Value",
                  "endGroup null List", "endGroup value Value", "endGroup null Value"}));
    const Optional<AnimatedType<float>> absent;
    // The target holds 2 before the read, so an absent value has to clear it and not just leave it
    // alone.
    read(events(absent), present);
    EXPECT_FALSE(present.hasValue());

    const float samples[] = {1, 2, 3};
    const Optional<AnimatedType<Pos>> positions(AnimatedType<Pos>(Pos{1, 2, 3, 0}));
    Optional<AnimatedType<Pos>> back;
    read(events(positions), back);
    ASSERT_TRUE(back.hasValue());
    EXPECT_TRUE(back == positions);
    Optional<AnimatedType<float>> animated(AnimatedType<float>(samples, 3));
    // The target starts with a single key, so a count of 3 afterwards shows that the stored keys
    // replaced it.
    Optional<AnimatedType<float>> animatedBack(AnimatedType<float>(9.0f));
    read(events(animated), animatedBack);
    EXPECT_EQ(animatedBack->count, 3);
}

}  // namespace value_types_test
