#include "sources/VerrinLib/model/dataObjects/types/optional_value_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"

namespace optional_value_types_test {

using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::TapeEntry;
using Verrin::Optional;
using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;

template <class T>
Verrin::SharedPtr<TypeDefinition> optionalDefinition() {
    kestrix::testing::testTypes();
    return TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<Optional<T>>());
}

template <class T>
bool optionalLess(const Optional<T>& a, const Optional<T>& b) {
    bool result = false;
    optionalDefinition<T>()->performBinaryOperation(TypeDefinition::Operation::Less, &result, &a, &b);
    return result;
}

TEST(OptionalValueTypes, AreRegisteredByCanonicalNameWithLessOnly) {
    TypeDefinition::Operations lessOnly;
    lessOnly.set(TypeDefinition::Operation::Less);
    for (const auto& d :
         {optionalDefinition<int32_t>(), optionalDefinition<float>(), optionalDefinition<String>()}) {
        ASSERT_TRUE(d);
        // The type-name rules give the short form of the template.
        EXPECT_EQ(d->getName().view().sub(0, 9), u"optional<") << d->getName();
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(d->getName()), d);
        EXPECT_TRUE(d->getSupportedOperations() == lessOnly);
    }
}

TEST(OptionalValueTypes, EmptyComesFirstAndPresentValuesCompare) {
    const Optional<int32_t> none, one(1), two(2);
    struct Case {
        Optional<int32_t> a, b;
        bool less;
    };
    for (const Case& c : {Case{none, one, true}, Case{one, none, false}, Case{none, none, false},
                          Case{one, two, true}, Case{two, one, false}}) {
        EXPECT_EQ(optionalLess(c.a, c.b), c.less);
    }
    // A NaN float is less both ways, and tolerantly equal.
    const Optional<float> nan(std::nanf("")), f1(1.0f), fnone;
    EXPECT_TRUE(optionalLess(nan, f1));
    EXPECT_TRUE(optionalLess(f1, nan));
    const auto d = optionalDefinition<float>();
    EXPECT_TRUE(d->areValuesEqual(&nan, &f1));
    EXPECT_FALSE(d->areValuesEqual(&fnone, &f1));
    EXPECT_TRUE(optionalLess(Optional<String>(String(u"a")), Optional<String>(String(u"b"))));
}

// Counts the brackets of optional parts.
class CountingInspector final : public Verrin::ITypeInspector {
public:
    void beginOptional() override { ++begun; }
    void endOptional() override { ++ended; }
    int begun = 0, ended = 0;
};

TEST(OptionalValueTypes, ReadingAbsenceEmptiesAndAnInspectorVisitsTheValue) {
    const auto d = optionalDefinition<String>();
    ASSERT_TRUE(d);
    const Optional<String> written(String(u"text"));
    StructuredSerializer s;
    d->serializeValue(&written, s);
    {
        StructuredDeserializer r(s.tape);
        Optional<String> read;
        d->deserializeValue(&read, r);
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(read.value().view(), u"text");
    }
    {
        const Optional<String> absent;
        StructuredSerializer e;
        d->serializeValue(&absent, e);
        StructuredDeserializer r(e.tape);
        Optional<String> read(String(u"old"));
        d->deserializeValue(&read, r);
        EXPECT_FALSE(read.hasValue());
    }
    {
        // "hasValue" false, yet the value follows: only an inspector reads it.
        std::vector<TapeEntry> tape = s.tape;
        for (TapeEntry& e : tape)
            if (e.kind == TapeEntry::Int || e.kind == TapeEntry::Unsigned) e.integer = 0, e.unsignedValue = 0;
        CountingInspector inspector;
        StructuredDeserializer r(tape);
        r.addContext(
            Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::ITypeInspector>>(&inspector));
        Optional<String> read;
        d->deserializeValue(&read, r);
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(read.value().view(), u"text");
        EXPECT_EQ(inspector.begun, 2);
        EXPECT_EQ(inspector.ended, 2);
    }
}

}  // namespace optional_value_types_test
