/*
 * Checks the queuing, the registered names and the waiting rule of the composite value types. The
 * first test passes in a recording queue, compares the sequence of types with the table in rows(),
 * and runs the recorded callbacks again on the live database. The second looks up each row by
 * native type and by name. The last uses two local types to show that a template's registration is
 * refused until its part has a row. Each test calls testTypes() before it looks into the database.
 */
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/float_to_color_mapping.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"
#include "sources/VerrinLib/verrin_test.h"

namespace composite_value_types_test {

using Verrin::Optional;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::Detail::queueCompositeValueTypes;

// Records what is handed to it and answers false for the type named by refused.
struct Recorder {
    // Static because the queue is a plain function pointer and can carry no state of its own; a
    // test has to clear the lists before each run.
    static inline std::vector<TypeIndex> types;
    static inline std::vector<Verrin::Function<bool()>> registrations;
    static inline Optional<TypeIndex> refused;
    static bool queue(const Verrin::Function<bool()>& registration, TypeIndex type) {
        types.push_back(type);
        registrations.push_back(registration);
        // Recording comes before the answer, so a refused type still shows in the lists. An empty
        // refused turns nothing down.
        return !(refused && *refused == type);
    }
};

struct Row {
    TypeIndex type;
    const char16_t* name;
};

// In the order they are queued.
const std::vector<Row>& rows() {
    // Built on the first call rather than at load. The order must follow queueCompositeValueTypes,
    // and the row at index 3 is used by position below.
    static const std::vector<Row> s_rows = {
        {TypeIndex::of<Optional<int32_t>>(), u"optional<int32>"},
        {TypeIndex::of<Optional<float>>(), u"optional<flt32>"},
        {TypeIndex::of<Optional<String>>(), u"optional<string>"},
        {TypeIndex::of<Verrin::BoundingBox<Verrin::Vector2>>(), u"Morvek.BoundingBox<vec2>"},
        {TypeIndex::of<Verrin::BoundingBox<Verrin::Pos>>(), u"Morvek.BoundingBox<pos4>"},
        {TypeIndex::of<Verrin::Curve>(), u"Morvek.Curve"},
        {TypeIndex::of<Verrin::ColorCurve>(), u"Morvek.ColorCurve"},
        {TypeIndex::of<Verrin::ColorGradient::ControlPoint>(), u"Morvek.ColorGradient.ControlPoint"},
        {TypeIndex::of<Verrin::ColorGradient>(), u"Morvek.ColorGradient"},
        {TypeIndex::of<Verrin::FloatToColorMapping>(), u"Morvek.FloatToColorMapping"},
        {TypeIndex::of<Verrin::SampleInterpolation>(), u"Morvek.SampleInterpolation"},
        {TypeIndex::of<Verrin::TriangleGeometry>(), u"Morvek.TriangleGeometry"},
        {TypeIndex::of<Verrin::MemoryDataSource::Buffer>(), u"Morvek.MemoryDataSource.Buffer"},
    };
    return s_rows;
}

std::string utf8(const char16_t* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

TEST(CompositeValueTypes, AreQueuedInTheirOrderWithOneSuccessFlag) {
    std::vector<TypeIndex> expected;
    for (const Row& row : rows()) expected.push_back(row.type);
    expected.push_back(rows()[3].type);  // the box of two floats once more
    // -1 refuses nothing, 0 the first type, 6 the colour curve in the middle. 13 is the repeated
    // box, the same type as entry 3, so that run refuses both of its calls.
    for (const int refused : {-1, 0, 6, 13}) {
        SCOPED_TRACE(refused);
        Recorder::types.clear();
        Recorder::registrations.clear();
        Recorder::refused = refused < 0 ? Optional<TypeIndex>() : Optional<TypeIndex>(expected[refused]);
        EXPECT_EQ(queueCompositeValueTypes(&Recorder::queue), refused < 0);
        // A refusal does not end the queuing.
        EXPECT_TRUE(Recorder::types == expected);
    }
    // Run again after start-up, each agrees with what its type has registered and changes
    // nothing.
    kestrix::testing::testTypes();
    // The lists hold the last run, and types and registrations grow together, so index i means the
    // same entry in each. Entry 13 runs the box's registration a second time.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto before = TypeDatabase::lookupNativeTypeDefinition(expected[i]);
        EXPECT_TRUE(Recorder::registrations[i]()) << i;
        EXPECT_EQ(TypeDatabase::lookupNativeTypeDefinition(expected[i]), before) << i;
    }
    // The static outlives the test, so the refusal is lifted for later users.
    Recorder::refused = Optional<TypeIndex>();
}

TEST(CompositeValueTypes, AreRegisteredUnderTheirCanonicalNamesAfterStartUp) {
    kestrix::testing::testTypes();
    for (const Row& row : rows()) {
        SCOPED_TRACE(utf8(row.name));
        const auto definition = TypeDatabase::lookupNativeTypeDefinition(row.type);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->getName().view(), row.name);
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(row.name)), definition);
    }
}

// A value type and a template of it, named after it once it has a row.
struct Part {
    int32_t value = 0;
    bool operator==(const Part&) const = default;
};
template <class T>
struct Holder {
    T item;
    bool operator==(const Holder&) const = default;
};
// Both overloads stand in the namespace of their types, where argument-dependent lookup can find
// them from inside templates.
void defineSerialization(Verrin::SerializationVisitor v, Part& part) { v.visit(nullptr, part.value); }
void defineSerialization(Verrin::SerializationVisitor v, Holder<Part>& holder) {
    v.visit("item", holder.item);
}

// Registered before its part, the holder would keep the part's native name for good.
TEST(CompositeValueTypes, WaitForTheRowsTheirNamesTakeTheNamesOfTheirPartsFrom) {
    // The registrations outlive the test; on a second run in the process the holder would already
    // be known and the first expectation would fail.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    using Verrin::DataObjects::Detail::registerValueType;
    using Verrin::DataObjects::Detail::registerValueTypeByCanonicalName;
    kestrix::testing::testTypes();
    const TypeIndex holderType = TypeIndex::of<Holder<Part>>();
    // The second argument names the type that must have a row first. The extra parentheses keep
    // the comma from splitting the macro's arguments.
    EXPECT_FALSE((registerValueTypeByCanonicalName<Holder<Part>, Part>()));
    // The refusal leaves no definition behind, so the same call can succeed below.
    EXPECT_FALSE(TypeDatabase::lookupNativeTypeDefinition(holderType));
    ASSERT_TRUE(registerValueType<Part>(String(u"test_composite_part"), nullptr));
    EXPECT_TRUE((registerValueTypeByCanonicalName<Holder<Part>, Part>()));
    const auto definition = TypeDatabase::lookupNativeTypeDefinition(holderType);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->getName().view(), u"composite_value_types_test.Holder<test_composite_part>");
}

}  // namespace composite_value_types_test
