#include "sources/VerrinLib/model/dataObjects/types/io_value_types.h"

#include <gtest/gtest.h>

#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"

namespace {

using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;
using Verrin::Io::ContentType;
using Verrin::Io::Path;

template <class T>
Verrin::SharedPtr<TypeDefinition> definitionOf() {
    kestrix::testing::testTypes();
    return TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<T>());
}

template <class T>
bool lessOf(const TypeDefinition& d, const T& a, const T& b) {
    bool result = false;
    d.performBinaryOperation(TypeDefinition::Operation::Less, &result, &a, &b);
    return result;
}

TEST(IoValueTypes, RowsHaveTheirNamesLayoutAndOperations) {
    const Verrin::SharedPtr<TypeDefinition> rows[] = {definitionOf<ContentType>(), definitionOf<Path>()};
    const char16_t* names[] = {u"content_type", u"path"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rows[i]) << i;
        EXPECT_EQ(rows[i]->getName().view(), names[i]);
        EXPECT_EQ(rows[i]->getSize(), 16u);
        EXPECT_EQ(rows[i]->getAlignment(), 8u);
        TypeDefinition::Operations lessOnly;
        lessOnly.set(TypeDefinition::Operation::Less);
        EXPECT_TRUE(rows[i]->getSupportedOperations() == lessOnly);
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(names[i])), rows[i]);
    }
}

TEST(IoValueTypes, ContentTypesCompareIgnoringCase) {
    const auto d = definitionOf<ContentType>();
    ASSERT_TRUE(d);
    const ContentType png(String(u"image/png")), upper(String(u"IMAGE/PNG")), jpeg(String(u"image/jpeg"));
    EXPECT_TRUE(d->areValuesEqual(&png, &upper));
    EXPECT_FALSE(d->areValuesEqual(&png, &jpeg));
    EXPECT_TRUE(lessOf(*d, jpeg, upper));
    EXPECT_FALSE(lessOf(*d, upper, png));
    float t = 0.5f;
    ContentType out;
    try {
        d->performTernaryOperation(TypeDefinition::Operation::Interpolate, &out, &png, &jpeg, &t);
        ADD_FAILURE() << "no exception";
    } catch (const Verrin::Exception& e) {
        EXPECT_STREQ(e.what(), "Interpolation not supported!");
    }
}

TEST(IoValueTypes, PathsCompareAsPaths) {
    const auto d = definitionOf<Path>();
    ASSERT_TRUE(d);
    const Path a(String(u"dir/a.png")), a2(String(u"dir/a.png")), b(String(u"dir/b.png"));
    EXPECT_TRUE(d->areValuesEqual(&a, &a2));
    EXPECT_FALSE(d->areValuesEqual(&a, &b));
    EXPECT_TRUE(lessOf(*d, a, b));
    EXPECT_FALSE(lessOf(*d, b, a));
}

TEST(IoValueTypes, ValuesRoundTripInTheirStoredForms) {
    using kestrix::testing::StructuredDeserializer;
    using kestrix::testing::StructuredSerializer;
    const auto contentType = definitionOf<ContentType>();
    const auto path = definitionOf<Path>();
    ASSERT_TRUE(contentType && path);
    {
        const ContentType written(String(u"text/plain"));
        StructuredSerializer s;
        contentType->serializeValue(&written, s);
        // The record and its one string value.
        ASSERT_EQ(s.tape.size(), 5u);
        EXPECT_EQ(s.tape[2].text, u"text/plain");
        StructuredDeserializer d(s.tape);
        ContentType read;
        contentType->deserializeValue(&read, d);
        EXPECT_EQ(read.str().view(), u"text/plain");
    }
    {
        const Path written(String(u"textures/wood.png"));
        StructuredSerializer s;
        path->serializeValue(&written, s);
        ASSERT_EQ(s.tape.size(), 3u);
        EXPECT_EQ(s.tape[1].text, u"textures/wood.png");
        StructuredDeserializer d(s.tape);
        Path read;
        path->deserializeValue(&read, d);
        EXPECT_TRUE(read == written);
    }
}

}  // namespace
