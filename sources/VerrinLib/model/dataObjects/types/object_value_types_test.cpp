#include <gtest/gtest.h>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace object_value_types_test {

using kestrix::testing::StructuredDeserializer;
using kestrix::testing::StructuredSerializer;
using kestrix::testing::testTypes;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;

Verrin::SharedPtr<TypeDefinition> objectType() {
    testTypes();
    return TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GenericDataObject>());
}

GenericDataObject layer(const char16_t* name, int32_t color) {
    GenericDataObject object(testTypes().layer);
    object.mutateProperty(String(u"name"), [&](GenericProperty& p) { p.setValue(String(name)); });
    object.mutateProperty(String(u"color"), [&](GenericProperty& p) { p.setValue<int32_t>(color); });
    return object;
}

// A writer and a reader that name the group types through one catalog.
struct CatalogPair {
    CatalogPair() {
        writer.addContext(Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionSaver>(catalog));
    }
    void attach(StructuredDeserializer& reader) const {
        reader.addContext(Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionLoader>(catalog));
    }
    Verrin::SharedPtr<Verrin::DataObjects::TypeCatalog> catalog =
        Verrin::makeSharedPtr<Verrin::DataObjects::TypeCatalog>();
    StructuredSerializer writer;
};

// Counts the data objects offered to it; refuses them when told to.
struct ObjectFilter {
    static inline int offered = 0;
    static inline bool refuse = false;
    static bool filter(Verrin::Detail::SerializerBase&, TypeIndex type, const char*, const void*) {
        if (!(type == TypeIndex::of<GenericDataObject>())) return true;
        ++offered;
        return !refuse;
    }
};

// Started without the test types, which register nothing of the library's.
TEST(ObjectValueTypes, TheLibraryRegistersTheObjectRow) {
    Verrin::Lib::startup();
    const auto d = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GenericDataObject>());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getName().view(), u"object");
    EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(u"object")), d);
    EXPECT_FALSE(d->hasTrivialStorage());
    EXPECT_TRUE(d->getSupportedOperations() == TypeDefinition::Operations());
    GenericDataObject value = layer(u"a", 1);
    d->destructValue(&value);
    d->constructDefaultValue(&value);
    EXPECT_FALSE(value.getType());
    EXPECT_FALSE(value.getData());
    Verrin::Lib::shutdown();  // the shared test types keep their own start
}

TEST(ObjectValueTypes, WritingSkipsTheValueFilterAndReadingAsksIt) {
    const auto d = objectType();
    ASSERT_TRUE(d);
    const GenericDataObject written = layer(u"written", 7);
    ObjectFilter::offered = 0;
    ObjectFilter::refuse = true;
    CatalogPair pair;
    StructuredSerializer& s = pair.writer;
    s.valueFilter = ObjectFilter::filter;
    d->serializeValue(&written, s);
    EXPECT_EQ(ObjectFilter::offered, 0);
    ASSERT_FALSE(s.tape.empty());

    ObjectFilter::refuse = false;
    StructuredDeserializer r(pair.writer.tape);
    pair.attach(r);
    r.valueFilter = ObjectFilter::filter;
    GenericDataObject read;
    d->deserializeValue(&read, r);
    EXPECT_EQ(ObjectFilter::offered, 1);
    EXPECT_EQ(r.at, s.tape.size());
    EXPECT_TRUE(d->areValuesEqual(&read, &written));
}

// The target is emptied, observers and all, before the filter is asked: a refused value leaves
// an empty object.
TEST(ObjectValueTypes, ReadingFirstEmptiesTheTarget) {
    const auto d = objectType();
    ASSERT_TRUE(d);
    CatalogPair pair;
    const GenericDataObject written = layer(u"written", 7);
    d->serializeValue(&written, pair.writer);
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "admitted");
        GenericDataObject target = layer(u"held", 3);
        int notified = 0;
        const auto lifetime = target.addObserver([&](const Verrin::ObservedDataObject&) { ++notified; });
        ObjectFilter::refuse = refuse;
        StructuredDeserializer r(pair.writer.tape);
        pair.attach(r);
        r.valueFilter = ObjectFilter::filter;
        d->deserializeValue(&target, r);
        EXPECT_FALSE(target.hasObservers());
        if (refuse) {
            EXPECT_FALSE(target.getType());
            EXPECT_FALSE(target.getData());
            EXPECT_EQ(r.at, 0u);
        } else {
            EXPECT_TRUE(d->areValuesEqual(&target, &written));
        }
        EXPECT_EQ(notified, 0);
    }
    ObjectFilter::refuse = false;
}

TEST(ObjectValueTypes, EqualWhenTheGroupTypesAndTheirValuesAgree) {
    const auto d = objectType();
    ASSERT_TRUE(d);
    struct Case {
        const char* what;
        GenericDataObject a, b;
        bool equal;
    };
    const Case cases[] = {
        {"both untyped", GenericDataObject(), GenericDataObject(), true},
        {"untyped and typed", GenericDataObject(), layer(u"a", 1), false},
        {"other group types", GenericDataObject(testTypes().scene), GenericDataObject(testTypes().layer),
         false},
        {"same values", layer(u"a", 1), layer(u"a", 1), true},
        {"other values", layer(u"a", 1), layer(u"a", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d->areValuesEqual(&c.a, &c.b), c.equal);
        EXPECT_EQ(d->areValuesEqual(&c.b, &c.a), c.equal);
    }
}

}  // namespace object_value_types_test
