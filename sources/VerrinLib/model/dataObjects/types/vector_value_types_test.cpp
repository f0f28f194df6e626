/*
 * Checks the registered definitions of the vector, matrix, transform, box, curve, region and
 * triangle types through the type-erased TypeDefinition interface. Definitions come from the
 * database by native type, then run on plain local objects passed by address. Two table-driven
 * tests cover names, layouts and the exact set of supported operations; the others trace
 * interpolation, defaults, equality and a serialized round trip with small numbers. A recurring
 * theme is the fourth lane of 16-byte blocks: it is interpolated, but for some types neither
 * stored nor compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/value_types_test.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/verrin_test.h"

namespace vector_value_types_test {

using Verrin::String;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::TypeDefinition;

// Calls testTypes() ahead of the lookup, so a test that gets its definitions here needs no set-up
// of its own. T must be the exact native type, since the lookup goes by TypeIndex.
template <class T>
Verrin::SharedPtr<TypeDefinition> vectorDefinition() {
    kestrix::testing::testTypes();
    return TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<T>());
}

// Expected facts for one type. The size is that of the object in memory and can exceed four bytes
// per stored float: dir4 takes 16 bytes but stores 3 floats, because its fourth lane is left out.
struct Row {
    const char16_t* name;
    Verrin::SharedPtr<TypeDefinition> definition;
    uint64_t size, alignment;
    int floats;  // floats in the stored record
};

TEST(VectorValueTypes, RowsHaveNameLayoutDefaultAndInterpolationOnly) {
    // matrix33 and affine_tm both take 48 bytes, three rows of 16, yet store 9 and 12 floats: the
    // fourth lane counts only in the affine rows. prs_tm has six 16-byte blocks with three stored
    // lanes each, hence 96 and 18.
    const Row rows[] = {{u"vec2", vectorDefinition<Verrin::Vector2>(), 8, 4, 2},
                        {u"vec4", vectorDefinition<Verrin::Float4>(), 16, 16, 4},
                        {u"dir4", vectorDefinition<Verrin::Dir>(), 16, 16, 3},
                        {u"pos4", vectorDefinition<Verrin::Pos>(), 16, 16, 3},
                        {u"rgb4", vectorDefinition<Verrin::Rgb>(), 16, 16, 3},
                        {u"matrix33", vectorDefinition<Verrin::Matrix33>(), 48, 16, 9},
                        {u"affine_tm", vectorDefinition<Verrin::AffineTm>(), 48, 16, 12},
                        {u"prs_tm", vectorDefinition<Verrin::PosRotScaleTm>(), 96, 16, 18}};
    // Compared as a whole set below, so an additional operation fails the test just as a missing
    // one does.
    TypeDefinition::Operations interpolateOnly;
    interpolateOnly.set(TypeDefinition::Operation::Interpolate);
    for (const Row& row : rows) {
        // Narrows the name one unit at a time, which is enough for these ASCII names, so that a
        // failure reports its row.
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        ASSERT_TRUE(row.definition);
        EXPECT_EQ(row.definition->getName().view(), row.name);
        // Lookup by name and lookup by native type must lead to the same definition.
        EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(row.name)), row.definition);
        EXPECT_EQ(row.definition->getSize(), row.size);
        EXPECT_EQ(row.definition->getAlignment(), row.alignment);
        EXPECT_TRUE(row.definition->getSupportedOperations() == interpolateOnly);
        // A registered default: all zero, the identity for the matrices, unit scale and
        // identity shear for the transform.
        alignas(16) unsigned char zero[96] = {};
        const Verrin::Matrix33 identity;
        const Verrin::AffineTm affine;
        const Verrin::PosRotScaleTm prs;
        // The buffer has the size of the largest row, prs_tm, and the strictest alignment, so each
        // copy fits. Names are compared as strings because == on two char16_t pointers would
        // compare addresses.
        if (row.name == std::u16string(u"matrix33")) std::memcpy(zero, &identity, sizeof identity);
        if (row.name == std::u16string(u"affine_tm")) std::memcpy(zero, &affine, sizeof affine);
        if (row.name == std::u16string(u"prs_tm")) std::memcpy(zero, &prs, sizeof prs);
        EXPECT_TRUE(row.definition->isDefaultValue(zero));
        kestrix::testing::StructuredSerializer s;
        row.definition->serializeValue(zero, s);
        int floats = 0;
        // Only Float entries count; names and group markers on the tape do not.
        for (const auto& e : s.tape) floats += e.kind == kestrix::testing::TapeEntry::Float ? 1 : 0;
        EXPECT_EQ(floats, row.floats);
        // Less is outside the supported set, so the call must end in this message; the operands
        // merely have to be valid objects of the type.
        EXPECT_EQ(
            kestrix::testing::operationError(*row.definition, TypeDefinition::Operation::Less, zero, zero),
            "Operator '<' not supported!");
    }
}

TEST(VectorValueTypes, InterpolationCoversTheSpareLane) {
    const auto d = vectorDefinition<Verrin::Dir>();
    ASSERT_TRUE(d);
    // With t = 0.25 each lane is a + 0.25 * (b - a): x = 0 + 0.25 * 4 = 1, and w = 8 + 0.25 * 8 =
    // 10. The w lane is computed although dir4 does not store it.
    const Verrin::Dir a{0, 2, 4, 8}, b{4, 6, 8, 16};
    const float t = 0.25f;
    Verrin::Dir out;
    // Result first, then start, end and factor, all by address. The same call serves every type
    // here, so the objects must be of the type the definition describes.
    d->performTernaryOperation(TypeDefinition::Operation::Interpolate, &out, &a, &b, &t);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 3.0f, 1e-6f);
    EXPECT_NEAR(out.z, 5.0f, 1e-6f);
    EXPECT_NEAR(out.w, 10.0f, 1e-6f);
    const auto m = vectorDefinition<Verrin::Matrix33>();
    ASSERT_TRUE(m);
    Verrin::Matrix33 zero, half;
    const Verrin::Matrix33 identity;
    // A default-constructed matrix is the identity, so the start value has to be cleared row by
    // row.
    for (auto& row : zero.rows) row = Verrin::Dir{};
    m->performTernaryOperation(TypeDefinition::Operation::Interpolate, &half, &zero, &identity, &t);
    // The diagonal goes from 0 to 1, giving 0.25 at this factor. The result object held 1 here
    // beforehand, so the check also shows that it was written.
    EXPECT_NEAR(half.rows[1].y, 0.25f, 1e-6f);
}

TEST(VectorValueTypes, EqualityLooksAtTheLanesThatCarryMeaning) {
    // The second value of each pair differs in w alone; d3 differs from d1 in z, a lane that dir4
    // does compare.
    const Verrin::Float4 v1{1, 2, 3, 4}, v2{1, 2, 3, 5};
    const Verrin::Dir d1{1, 2, 3, 4}, d2{1, 2, 3, 5}, d3{1, 2, 3.5f, 4};
    const auto vec4 = vectorDefinition<Verrin::Float4>();
    const auto dir4 = vectorDefinition<Verrin::Dir>();
    const auto vec2 = vectorDefinition<Verrin::Vector2>();
    ASSERT_TRUE(vec4 && dir4 && vec2);
    EXPECT_FALSE(vec4->areValuesEqual(&v1, &v2));
    EXPECT_TRUE(dir4->areValuesEqual(&d1, &d2));
    EXPECT_FALSE(dir4->areValuesEqual(&d1, &d3));
    // Tolerant: a NaN lane equals anything.
    const Verrin::Vector2 n{std::nanf(""), 1}, one{5, 1};
    // The second lanes are both 1, so only the NaN lane could make the two unequal.
    EXPECT_TRUE(vec2->areValuesEqual(&n, &one));
    // The transform ignores each block's spare lane; the affine rows have none.
    const auto prs = vectorDefinition<Verrin::PosRotScaleTm>();
    const auto affine = vectorDefinition<Verrin::AffineTm>();
    ASSERT_TRUE(prs && affine);
    Verrin::PosRotScaleTm p1, p2;
    p2.sh.rows[2].w = 9;
    EXPECT_TRUE(prs->areValuesEqual(&p1, &p2));
    // The spare lane still holds 9, but the result changes only now, when a scale lane goes from 1
    // to 2.
    p2.sc.y = 2;
    EXPECT_FALSE(prs->areValuesEqual(&p1, &p2));
    Verrin::AffineTm a1, a2;
    // The same lane that was spare in the transform's blocks decides equality in an affine row.
    a2.rows[0].w = 3;
    EXPECT_FALSE(affine->areValuesEqual(&a1, &a2));
}

TEST(VectorValueTypes, RecordsWithoutOperationsAreNamedByTheirRowsOrCanonicalNames) {
    struct Case {
        const char16_t* name;
        Verrin::SharedPtr<TypeDefinition> definition;
        uint64_t size, alignment;
    };
    // A box is two corners, so its size is twice the element's and its alignment is the element's:
    // 2 * 8 = 16 for vec2, 2 * 16 = 32 for pos4. Its name embeds the element's registered name.
    // The curve rows take their layout from the compiler instead of fixed numbers.
    const Case cases[] = {
        {u"pixel", vectorDefinition<Verrin::Pixel>(), 8, 4},
        {u"pos3", vectorDefinition<Verrin::CompressedPos>(), 12, 4},
        {u"packed_normal", vectorDefinition<Verrin::CompressedNormal>(), 8, 4},
        {u"region", vectorDefinition<Verrin::Bucket>(), 16, 4},
        {u"Morvek.BoundingBox<vec2>", vectorDefinition<Verrin::BoundingBox<Verrin::Vector2>>(), 16, 4},
        {u"Morvek.BoundingBox<pos4>", vectorDefinition<Verrin::BoundingBox<Verrin::Pos>>(), 32, 16},
        {u"Morvek.Curve", vectorDefinition<Verrin::Curve>(), sizeof(Verrin::Curve), alignof(Verrin::Curve)},
        {u"Morvek.ColorCurve", vectorDefinition<Verrin::ColorCurve>(), sizeof(Verrin::ColorCurve),
         alignof(Verrin::ColorCurve)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        ASSERT_TRUE(c.definition);
        EXPECT_EQ(c.definition->getName().view(), c.name);
        EXPECT_EQ(c.definition->getSize(), c.size);
        EXPECT_EQ(c.definition->getAlignment(), c.alignment);
        EXPECT_TRUE(c.definition->getSupportedOperations() == TypeDefinition::Operations());
    }
    // A pixel refuses both operations.
    const Verrin::Pixel a{1, 2}, b{3, 4};
    const float t = 0.5f;
    Verrin::Pixel out;
    bool less = false;
    const auto pixel = vectorDefinition<Verrin::Pixel>();
    EXPECT_THROW(pixel->performBinaryOperation(TypeDefinition::Operation::Less, &less, &a, &b),
                 Verrin::Exception);
    EXPECT_THROW(pixel->performTernaryOperation(TypeDefinition::Operation::Interpolate, &out, &a, &b, &t),
                 Verrin::Exception);
    // Equality is not one of the operations in the set, so it works on a type that supports none.
    EXPECT_FALSE(pixel->areValuesEqual(&a, &b));
    // Boxes: tolerant on the plane, three lanes in space.
    const auto box3 = vectorDefinition<Verrin::BoundingBox<Verrin::Pos>>();
    Verrin::BoundingBox<Verrin::Pos> p1, p2;
    p2.max.w = 7;
    EXPECT_TRUE(box3->areValuesEqual(&p1, &p2));
    // The corner's x lane is compared, unlike the w lane changed before.
    p2.min.x = 1;
    EXPECT_FALSE(box3->areValuesEqual(&p1, &p2));
}

TEST(VectorValueTypes, PackedValuesRegionsAndTrianglesHaveTheirDefaultsEqualityAndForms) {
    const auto pos3 = vectorDefinition<Verrin::CompressedPos>();
    const auto normal = vectorDefinition<Verrin::CompressedNormal>();
    const auto region = vectorDefinition<Verrin::Bucket>();
    const auto triangle = vectorDefinition<Verrin::TriangleGeometry>();
    ASSERT_TRUE(pos3 && normal && region && triangle);
    EXPECT_EQ(TypeDatabase::lookupTypeDefinition(String(u"region")), region);
    // The packed normal's default is not the zero value.
    Verrin::CompressedNormal n{5, 5};
    // The value starts as (5, 5), so the (0, 2) checked next can only come from this call.
    normal->constructDefaultValue(&n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 2.0f);
    Verrin::Bucket r{{1, 2}, {3, 4}};
    region->constructDefaultValue(&r);
    // The bitwise or of the four integers is zero only if each of them is zero.
    EXPECT_EQ(r.from.x | r.from.y | r.to.x | r.to.y, 0);

    // Tolerant lanes: a NaN equals anything; regions are exact on all four integers.
    const Verrin::CompressedPos p1{1, 2, 3}, pNan{1, std::nanf(""), 3}, p2{1, 2, 4};
    EXPECT_TRUE(pos3->areValuesEqual(&p1, &pNan));
    EXPECT_FALSE(pos3->areValuesEqual(&p1, &p2));
    const Verrin::CompressedNormal n1{0.5f, 2.5f}, nNan{std::nanf(""), 2.5f}, n2{0.5f, 2.0f};
    EXPECT_TRUE(normal->areValuesEqual(&n1, &nNan));
    EXPECT_FALSE(normal->areValuesEqual(&n1, &n2));
    // The two regions differ by 1 in to.y, the smallest step an integer can show.
    const Verrin::Bucket b1{{0, 0}, {16, 16}}, b2{{0, 0}, {16, 17}};
    EXPECT_TRUE(region->areValuesEqual(&b1, &b1));
    EXPECT_FALSE(region->areValuesEqual(&b1, &b2));

    // A region is "from" and "to", two integers each.
    kestrix::testing::StructuredSerializer s;
    region->serializeValue(&b2, s);
    std::string names;
    for (const auto& e : s.tape)
        if (!e.name.empty()) names += e.name + " ";
    EXPECT_NE(names.find("from"), std::string::npos);
    EXPECT_NE(names.find("to"), std::string::npos);
    kestrix::testing::StructuredDeserializer d(s.tape);
    Verrin::Bucket read;
    // Reads the tape just written into a fresh region; equality with b2 then covers all four
    // integers.
    region->deserializeValue(&read, d);
    EXPECT_TRUE(region->areValuesEqual(&read, &b2));

    // Triangles interpolate every lane and compare three lanes of each block.
    TypeDefinition::Operations interpolateOnly;
    interpolateOnly.set(TypeDefinition::Operation::Interpolate);
    EXPECT_TRUE(triangle->getSupportedOperations() == interpolateOnly);
    EXPECT_EQ(triangle->getName().view(), u"Morvek.TriangleGeometry");
    EXPECT_EQ(triangle->getSize(), 48u);
    EXPECT_EQ(triangle->getAlignment(), 16u);
    Verrin::TriangleGeometry t1, t2, mid;
    // The start triangle's lanes are zero, so at factor 0.5 the results are half of these: point.y
    // = 2, point.w = 4, dir2.w = 1.
    t2.point = {2, 4, 6, 8};
    t2.dir1 = {1, 1, 1, 1};
    t2.dir2 = {0, 0, 2, 2};
    const float half = 0.5f;
    triangle->performTernaryOperation(TypeDefinition::Operation::Interpolate, &mid, &t1, &t2, &half);
    EXPECT_FLOAT_EQ(mid.point.y, 2.0f);
    EXPECT_FLOAT_EQ(mid.point.w, 4.0f);
    EXPECT_FLOAT_EQ(mid.dir2.w, 1.0f);
    Verrin::TriangleGeometry spare = t1;
    // Only the fourth lane of one block changes, so the copy still equals t1, whereas t2 differs
    // in compared lanes too.
    spare.dir1.w = 9;
    EXPECT_TRUE(triangle->areValuesEqual(&t1, &spare));
    EXPECT_FALSE(triangle->areValuesEqual(&t1, &t2));
}

}  // namespace vector_value_types_test
