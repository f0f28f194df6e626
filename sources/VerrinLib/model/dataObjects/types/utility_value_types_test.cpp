#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/value_types_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/sample_interpolation_with_paths.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"

namespace utility_value_types_test {

using kestrix::testing::nativeTypeDefinition;
using kestrix::testing::operationError;
using Verrin::OpaqueHandle;
using Verrin::SampleInterpolation;
using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;

TEST(UtilityValueTypes, RowsHaveTheirNamesLayoutDefaultsAndOperations) {
    const auto handle = nativeTypeDefinition<OpaqueHandle>();
    const auto interpolation = nativeTypeDefinition<SampleInterpolation>();
    ASSERT_TRUE(handle && interpolation);
    EXPECT_EQ(handle->getName().view(), u"handle");
    EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(u"handle")), handle);
    EXPECT_EQ(interpolation->getName().view(), u"Morvek.SampleInterpolation");
    EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(u"Morvek.SampleInterpolation")), interpolation);
    EXPECT_EQ(handle->getSize(), 16u);
    EXPECT_EQ(handle->getAlignment(), 8u);
    EXPECT_EQ(interpolation->getSize(), 16u);
    EXPECT_EQ(interpolation->getAlignment(), 4u);

    TypeDefinition::Operations lessOnly;
    lessOnly.set(TypeDefinition::Operation::Less);
    EXPECT_TRUE(handle->getSupportedOperations() == lessOnly);
    EXPECT_TRUE(interpolation->getSupportedOperations() == TypeDefinition::Operations());

    // Defaults: all zero, an index handle 0 and an invalid interpolation.
    alignas(8) unsigned char bytes[16];
    std::memset(bytes, 0xab, sizeof bytes);
    handle->constructDefaultValue(bytes);
    const unsigned char zero[16] = {};
    EXPECT_EQ(std::memcmp(bytes, zero, 16), 0);
    SampleInterpolation value(3, 4, 0.5f);
    interpolation->constructDefaultValue(&value);
    EXPECT_FALSE(value.isValid());

    const SampleInterpolation a(1), b(2);
    EXPECT_EQ(operationError(*interpolation, TypeDefinition::Operation::Less, &a, &b),
              "Operator '<' not supported!");
    EXPECT_EQ(operationError(*interpolation, TypeDefinition::Operation::Interpolate, &a, &b),
              "Interpolation not supported!");
    const OpaqueHandle h = OpaqueHandle::fromIndex(1);
    EXPECT_EQ(operationError(*handle, TypeDefinition::Operation::Interpolate, &h, &h),
              "Interpolation not supported!");
}

TEST(UtilityValueTypes, HandlesCompareByValueAndWhetherTagged) {
    const auto d = nativeTypeDefinition<OpaqueHandle>();
    ASSERT_TRUE(d);
    int object = 0;
    const OpaqueHandle index42 = OpaqueHandle::fromIndex(42);
    const OpaqueHandle tagged42{index42.value, 7};
    const OpaqueHandle otherTag42{index42.value, 9};
    const OpaqueHandle index43 = OpaqueHandle::fromIndex(43);
    const OpaqueHandle pointer = OpaqueHandle::fromPointer(&object);
    const OpaqueHandle negative = OpaqueHandle::fromIndex(-1);  // the largest unsigned first word
    struct Case {
        const char* what;
        OpaqueHandle a, b;
        bool equal, less;
    };
    const Case cases[] = {
        {"same index", index42, index42, true, false},
        {"tags differ, both set", tagged42, otherTag42, true, false},
        {"tagged before untagged", tagged42, index42, false, true},
        {"untagged after tagged", index42, tagged42, false, false},
        {"indices in order", index42, index43, false, true},
        {"indices reversed", index43, index42, false, false},
        {"pointer before any index", pointer, negative, false, true},
        {"unsigned first words", index43, negative, false, true},
        {"empty against a pointer", OpaqueHandle::empty(), pointer, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kestrix::testing::expectEqualityAndLess(*d, &c.a, &c.b, c.equal, c.less);
    }
}

TEST(UtilityValueTypes, ValuesRoundTripInTheirOwnForms) {
    const auto handle = nativeTypeDefinition<OpaqueHandle>();
    const auto interpolation = nativeTypeDefinition<SampleInterpolation>();
    ASSERT_TRUE(handle && interpolation);
    {
        const OpaqueHandle written = OpaqueHandle::fromIndex(42);
        kestrix::testing::StructuredSerializer s;
        handle->serializeValue(&written, s);
        bool sawType = false;
        for (const auto& item : s.tape) sawType |= item.text == u"ObjectIndex";
        EXPECT_TRUE(sawType);
        kestrix::testing::StructuredDeserializer d(s.tape);
        OpaqueHandle read = OpaqueHandle::empty();
        handle->deserializeValue(&read, d);
        EXPECT_TRUE(read == written);
    }
    {
        const SampleInterpolation written(4, 2, 0.25f);
        kestrix::testing::StructuredSerializer s;
        interpolation->serializeValue(&written, s);
        kestrix::testing::StructuredDeserializer d(s.tape);
        SampleInterpolation read;
        interpolation->deserializeValue(&read, d);
        EXPECT_EQ(read.firstSample(), Verrin::Optional<int32_t>(2));
        EXPECT_EQ(read.secondSample(), Verrin::Optional<int32_t>(4));
        EXPECT_FLOAT_EQ(read.interpolationAmount(), 0.75f);
        EXPECT_TRUE(interpolation->areValuesEqual(&read, &written));
        const SampleInterpolation other(4, 2, 0.5f);
        EXPECT_FALSE(interpolation->areValuesEqual(&read, &other));
    }
}

TEST(UtilityValueTypes, SampleInterpolationWithPathsIsARegisteredGroup) {
    kestrix::testing::testTypes();
    const auto group = TypeDatabase::lookupNativeGroupDefinition(
        Verrin::TypeIndex::of<Verrin::SampleInterpolationWithPaths>());
    ASSERT_TRUE(group);
    const auto properties = group->getLayout().getProperties(
        Verrin::DataObjects::GroupLayout::Usage::Declaration, Verrin::DataObjects::GroupLayout::Scope::All);
    ASSERT_EQ(properties.size(), 3u);
    const char16_t* names[] = {u"value", u"firstSamplePath", u"secondSamplePath"};
    const Verrin::TypeIndex types[] = {Verrin::TypeIndex::of<SampleInterpolation>(),
                                       Verrin::TypeIndex::of<Verrin::Io::Path>(),
                                       Verrin::TypeIndex::of<Verrin::Io::Path>()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(properties[i]->getName().view(), names[i]) << i;
        EXPECT_EQ(properties[i]->getType(), TypeDatabase::lookupNativeTypeDefinition(types[i])) << i;
    }
    const Verrin::SampleInterpolationWithPaths value;
    EXPECT_FALSE(value.value.get()->isValid());
    EXPECT_TRUE(value.firstSamplePath.get()->empty());
    EXPECT_TRUE(value.secondSamplePath.get()->empty());
}

}  // namespace utility_value_types_test
