/*
 * Drives the entity reference type through its untyped value interface for both reference kinds, 0
 * for strong holders and 1 for weak ones. Each test builds its types with referenceInfo and
 * referenceType, so size, alignment and operators come from one info. The values are empty
 * references throughout, which keeps real entities out of the tests. Rejected kinds and operations
 * are told apart by their exact message texts.
 */
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using Verrin::EntityReferenceTypeInfo;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::EntityReferenceTypeDefinition;
using Verrin::DataObjects::TypeDefinition;
using Operation = TypeDefinition::Operation;

struct ClassA {};
struct ClassB {};

// int and long fill the two leading type fields in every info, so differences between two infos
// rest on the kind and the entity class alone.
EntityReferenceTypeInfo referenceInfo(int32_t kind, TypeIndex entityClass = TypeIndex::of<ClassA>()) {
    EntityReferenceTypeInfo info{TypeIndex::of<int>(), TypeIndex::of<long>(), {}, kind};
    info.entityClass = Verrin::EntityClassInfo(entityClass, entityClass, nullptr);
    return info;
}

// Each call makes a new definition object, even for an equal info; the cast test relies on that.
// Size and alignment are worked out first, so an unaccepted kind already stops there and never
// reaches makeTypeOperators.
Verrin::SharedPtr<EntityReferenceTypeDefinition> referenceType(const EntityReferenceTypeInfo& info) {
    const auto [size, alignment] = EntityReferenceTypeDefinition::getSizeAndAlignment(info);
    return Verrin::makeSharedPtr<EntityReferenceTypeDefinition>(
        String(u"reference"), size, alignment, EntityReferenceTypeDefinition::makeTypeOperators(info));
}

TEST(EntityReferenceTypeDefinition, StrongAndWeakHoldersAreSixteenBytesAndOtherStrengthsStop) {
    for (const int32_t kind : {0, 1}) {
        const auto type = referenceType(referenceInfo(kind));
        EXPECT_EQ(type->getSize(), 16u);
        EXPECT_EQ(type->getAlignment(), 8u);
        EXPECT_EQ(type->getKind(), Verrin::DataObjects::TypeKind::EntityReference);
        EXPECT_EQ(type->isWeakReference(), kind == 1);
        EXPECT_FALSE(type->hasTrivialStorage());
        // The default is the empty reference.
        void* value = type->allocValue();
        EXPECT_TRUE(type->isDefaultValue(value));
        type->disposeValue(value);
    }
    // The number appended to this prefix differs between the two functions, 150 and 138, so the
    // messages also show which of them turned the kind down.
    const std::u16string stop =
        u"VERRIN_STOP @ sources/VerrinLib/model/dataObjects/types/EntityReferenceTypeDefinition";
    // The accepted kinds are 0 and 1: here 2 is the first value above them, and -1 below is the
    // first one under them.
    EXPECT_EQ(messageOf([] { EntityReferenceTypeDefinition::getSizeAndAlignment(referenceInfo(2)); }),
              stop + u"(150)");
    EXPECT_EQ(messageOf([] { EntityReferenceTypeDefinition::makeTypeOperators(referenceInfo(-1)); }),
              stop + u"(138)");
}

TEST(EntityReferenceTypeDefinition, OnlyStrongReferencesCompareAndNeitherInterpolates) {
    const Verrin::EntityHolder<Verrin::Entity> a, b;
    const float t = 0.5f;
    // Starts as true, so the false expected below can only come from the operation having written
    // its result.
    bool result = true;
    const auto strong = referenceType(referenceInfo(0));
    EXPECT_EQ(strong->getSupportedOperations(), TypeDefinition::Operations(Operation::Less));
    strong->performBinaryOperation(Operation::Less, &result, &a, &b);
    EXPECT_FALSE(result);
    EXPECT_TRUE(strong->areValuesEqual(&a, &b));
    const auto weak = referenceType(referenceInfo(1));
    const Verrin::WeakEntityHolder<Verrin::Entity> wa, wb;
    EXPECT_EQ(weak->getSupportedOperations(), TypeDefinition::Operations());
    // The weak type throws for the comparison, in line with the empty operation set it reports
    // above.
    EXPECT_EQ(messageOf([&] { weak->performBinaryOperation(Operation::Less, &result, &wa, &wb); }),
              u"Operator '<' not supported!");
    EXPECT_TRUE(weak->areValuesEqual(&wa, &wb));
    // Both types run through the same checks as plain pointers. Only the first element spells out
    // the tuple type; the second braced list converts to the type deduced from it.
    for (const auto& [type, x, y] :
         {std::tuple<const TypeDefinition*, const void*, const void*>{strong.get(), &a, &b},
          {weak.get(), &wa, &wb}}) {
        EXPECT_EQ(
            messageOf([&] { type->performTernaryOperation(Operation::Interpolate, &result, x, y, &t); }),
            u"Interpolation not supported!");
        // The value 3 is passed as a binary operator by a cast. It ends in a stop for both kinds,
        // whereas Less on the weak type is refused by name: an operation that is known but
        // unsupported fails differently from one the dispatch does not handle.
        EXPECT_EQ(messageOf([&] { type->performBinaryOperation(static_cast<Operation>(3), &result, x, y); }),
                  u"VERRIN_STOP @ sources/VerrinLib/model/dataObjects/types/TypeOperations(141)");
    }
}

TEST(EntityReferenceTypeDefinition, CastsToReferencesOfTheSameClassAndStrength) {
    const auto strongA = referenceType(referenceInfo(0));
    EXPECT_TRUE(strongA->canCastTo(strongA));
    // A second definition object with an equal info is accepted, so the check compares what the
    // types describe and not their addresses.
    EXPECT_TRUE(strongA->canCastTo(referenceType(referenceInfo(0))));
    // Changing one thing at a time shows that kind and class each block the cast by themselves.
    // The last line repeats the kind mismatch from weak to strong.
    EXPECT_FALSE(strongA->canCastTo(referenceType(referenceInfo(1))));
    EXPECT_FALSE(strongA->canCastTo(referenceType(referenceInfo(0, TypeIndex::of<ClassB>()))));
    EXPECT_FALSE(referenceType(referenceInfo(1))->canCastTo(strongA));
}

// A loader that hands out empty references and counts its calls.
struct EmptyLoader final : Verrin::IEntityReferenceLoader {
    Verrin::EntityHolder<Verrin::Entity> deserializeEntityReference(
        Verrin::IDeserializer&, const EntityReferenceTypeInfo& info) override {
        // The recorded kind shows that the info arrives unchanged, and the length of the list
        // shows how often the loader was asked.
        kinds.push_back(info.referenceKind);
        return {};
    }
    std::vector<int32_t> kinds;
};

TEST(EntityReferenceTypeDefinition, ReferencesGoThroughTheDecorationsOrTheirFallbacks) {
    for (const int32_t kind : {0, 1}) {
        const auto type = referenceType(referenceInfo(kind));
        void* value = type->allocValue();
        kestrix::testing::RecordingSerializer writer;
        type->serializeValue(value, writer);
        const std::string name = kind == 0 ? "entity" : "weak_entity";
        // The writer has no decoration here, so the fallback opens and closes the value without
        // writing anything between. The group name depends on the kind.
        EXPECT_EQ(writer.log,
                  (std::vector<std::string>{"enterValue " + name, "endGroup " + name + " Value"}));

        // Reading has no such fallback: without a loader in the context the call throws. The value
        // remains usable and is read into again below.
        kestrix::testing::StructuredDeserializer undecorated({});
        EXPECT_EQ(
            messageOf([&] { type->deserializeValue(value, undecorated); }),
            u"The deserializer is not decorated with IEntityReferenceLoader. The entity reference cannot be "
            u"resolved!");
        kestrix::testing::StructuredDeserializer decorated({});
        // The context wraps the loader by its address, so the loader has to stay alive for the
        // reads made through it.
        EmptyLoader loader;
        decorated.addContext(
            Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::IEntityReferenceLoader>>(&loader));
        type->deserializeValue(value, decorated);
        // The braces make a list with the single element kind, so this expects exactly one call,
        // made with that kind.
        EXPECT_EQ(loader.kinds, std::vector<int32_t>{kind});
        EXPECT_TRUE(type->isDefaultValue(value));
        type->disposeValue(value);
    }
}

}  // namespace
