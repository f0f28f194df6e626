#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace group_type_definition_test {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::GroupLayout;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::ListPropertyDefinition;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::PropertyDefinition;
using Verrin::DataObjects::SimplePropertyDefinition;
using Verrin::DataObjects::TypeDefinition;
using Usage = GroupLayout::Usage;
using Scope = GroupLayout::Scope;

const SharedPtr<TypeDefinition>& int32Type() {
    static const auto s_type = kestrix::testing::trivialType<int32_t>(u"int32");
    return s_type;
}
const SharedPtr<TypeDefinition>& int8Type() {
    static const auto s_type = kestrix::testing::trivialType<int8_t>(u"int8");
    return s_type;
}
const SharedPtr<TypeDefinition>& flt64Type() {
    static const auto s_type = kestrix::testing::trivialType<double>(u"flt64");
    return s_type;
}

SharedPtr<PropertyDefinition> simple(const char16_t* name, const SharedPtr<TypeDefinition>& type) {
    return makeSharedPtr<SimplePropertyDefinition>(String(name), type);
}

SharedPtr<GroupTypeDefinition> group(const char16_t* name,
                                     std::vector<SharedPtr<PropertyDefinition>> properties,
                                     SharedPtr<GroupTypeDefinition> parent = {}) {
    GroupLayout layout;
    if (parent) layout.registerParentGroup(parent);
    for (const auto& p : properties) layout.addProperty(p);
    layout.endLayout();
    return makeSharedPtr<GroupTypeDefinition>(String(name), 1, std::move(layout));
}

std::vector<std::string> names(const GroupTypeDefinition& g, Usage usage, Scope scope) {
    std::vector<std::string> out;
    for (const auto& p : g.getLayout().getProperties(usage, scope)) out.push_back(utf8(p->getName()));
    return out;
}

TEST(GroupLayout, PlacesValuesInOrder) {
    const struct {
        std::vector<SharedPtr<TypeDefinition>> types;
        std::vector<int64_t> offsets;
        uint64_t size, alignment, stride;
    } cases[] = {
        {{int32Type(), int8Type(), flt64Type()}, {0, 4, 8}, 16, 8, 16},
        {{flt64Type(), int8Type()}, {0, 8}, 9, 8, 16},
        {{int8Type(), int32Type(), int8Type()}, {0, 4, 8}, 9, 4, 12},
        {{}, {}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        std::vector<SharedPtr<PropertyDefinition>> properties;
        for (size_t i = 0; i < c.types.size(); ++i)
            properties.push_back(simple(i == 0 ? u"a" : i == 1 ? u"b" : u"c", c.types[i]));
        const auto g = group(u"placed", properties);
        std::vector<int64_t> offsets;
        for (const auto& p : properties) offsets.push_back(p->getValueOffset());
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(g->getSize(), c.size);
        EXPECT_EQ(g->getAlignment(), c.alignment);
        if (c.size) {
            EXPECT_EQ(g->getStride(), c.stride);
        }
        EXPECT_TRUE(g->hasTrivialStorage());
    }
    const auto withList =
        group(u"listed", {makeSharedPtr<ListPropertyDefinition>(String(u"l"), int32Type())});
    EXPECT_FALSE(withList->hasTrivialStorage());
    EXPECT_EQ(withList->getSize(), sizeof(ListValue));
}

TEST(GroupLayout, DerivedGroupsShareTheParentsDefinitions) {
    const auto a = simple(u"a", int32Type()), b = simple(u"b", int8Type());
    const auto parent = group(u"parent", {a, b});
    const auto a2 = simple(u"a", int32Type()), b2 = simple(u"b", int8Type()), c = simple(u"c", flt64Type());
    const auto child = group(u"child", {a2, b2, c}, parent);
    for (Usage usage : {Usage::Declaration, Usage::Storage}) {
        const auto all = child->getLayout().getProperties(usage, Scope::All);
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all[0], a);
        EXPECT_EQ(all[1], b);
        EXPECT_EQ(all[2], c);
        EXPECT_EQ(names(*child, usage, Scope::Own), (std::vector<std::string>{"c"}));
    }
    EXPECT_EQ(c->getValueOffset(), 8);
    EXPECT_EQ(child->getSize(), 16u);
    EXPECT_EQ(a2->getValueOffset(), PropertyDefinition::kNoOffset);  // replaced, never placed
    EXPECT_EQ(names(*parent, Usage::Declaration, Scope::Own), (std::vector<std::string>{"a", "b"}));

    const auto grandchild = group(u"grandchild", {a, b, c, simple(u"d", int8Type())}, child);
    EXPECT_TRUE(grandchild->canCastTo(parent));
    EXPECT_TRUE(grandchild->canCastTo(grandchild));
    EXPECT_FALSE(parent->canCastTo(child));
    EXPECT_FALSE(child->canCastTo(int32Type()));
    EXPECT_FALSE(child->canCastTo(group(u"parent", {a, b})));
}

TEST(GroupLayout, ParentMismatchesAndDuplicatesFail) {
    const auto parent = group(u"parent", {simple(u"a", int32Type()), simple(u"b", int8Type())});
    EXPECT_EQ(messageOf([&] { group(u"child", {simple(u"a", int32Type())}, parent); }),
              u"The group layout does not contain all parent properties of parent.");
    EXPECT_EQ(messageOf([&] {
                  group(u"child", {simple(u"a", int32Type()), simple(u"b", int32Type())}, parent);
              }),
              u"The property \"b\" cannot be mapped to parent group's property \"b\".");
    EXPECT_EQ(messageOf([&] {
                  group(u"child", {simple(u"x", int32Type()), simple(u"b", int8Type())}, parent);
              }),
              u"The property \"x\" cannot be mapped to parent group's property \"a\".");
    EXPECT_EQ(messageOf([&] {
                  group(u"child",
                        {simple(u"a", int32Type()),
                         makeSharedPtr<ListPropertyDefinition>(String(u"b"), int8Type())},
                        parent);
              }),
              u"The property \"b\" cannot be mapped to parent group's property \"b\".");

    // The layout takes both; the group type refuses them.
    GroupLayout layout;
    layout.addProperty(simple(u"v", int32Type()));
    layout.addProperty(simple(u"v", int8Type()));
    layout.endLayout();
    EXPECT_EQ(messageOf([&] { makeSharedPtr<GroupTypeDefinition>(String(u"twice"), 1, std::move(layout)); }),
              u"Duplicate property of the name \"v\" within group \"twice\".");
}

TEST(GroupTypeDefinition, LooksUpItsPropertiesExactly) {
    const auto a = simple(u"Alpha", int32Type());
    const auto g = group(u"looked", {a});
    EXPECT_EQ(g->lookupProperty(String(u"Alpha")), a);
    EXPECT_FALSE(g->lookupProperty(String(u"alpha")));
    EXPECT_TRUE(g->containsProperty(a));
    EXPECT_FALSE(g->containsProperty(simple(u"Alpha", int32Type())));
    EXPECT_EQ(g->getVersion(), 1);
    EXPECT_TRUE(g->getSupportedOperations() == TypeDefinition::Operations());
    int32_t r = 0;
    EXPECT_EQ(messageOf([&] { g->performBinaryOperation(TypeDefinition::Operation::Less, &r, &r, &r); }),
              u"Operations are not supported on group types!");
}

TEST(GroupTypeDefinition, ValuesGoThroughTheirProperties) {
    const auto count = simple(u"count", int32Type());
    const int32_t three = 3;
    count->setDefaultValue(&three);
    const auto points = makeSharedPtr<ListPropertyDefinition>(String(u"points"), int32Type());
    const auto g = group(u"valued", {count, points});
    ASSERT_EQ(points->getValueOffset(), 8);

    Verrin::DataObjects::ValueStorage a(g);
    EXPECT_EQ(*static_cast<const int32_t*>(a.getData()), 3);
    EXPECT_TRUE(g->isDefaultValue(a.getData()));
    auto* value = static_cast<unsigned char*>(a.getMutableData());
    const int32_t seven = 7;
    reinterpret_cast<ListValue*>(value + 8)->insertItem(0, &seven);
    EXPECT_FALSE(g->isDefaultValue(a.getData()));

    Verrin::DataObjects::ValueStorage b(g, a.getData());
    EXPECT_TRUE(g->areValuesEqual(a.getData(), b.getData()));
    *static_cast<int32_t*>(b.getMutableData()) = 4;
    EXPECT_FALSE(g->areValuesEqual(a.getData(), b.getData()));

    kestrix::testing::StructuredSerializer out;
    g->serializeValue(b.getData(), out);
    ASSERT_FALSE(out.tape.empty());
    EXPECT_EQ(out.tape.front().name, "count");
    Verrin::DataObjects::ValueStorage c(g);
    kestrix::testing::StructuredDeserializer in(out.tape);
    g->deserializeValue(c.getMutableData(), in);
    EXPECT_TRUE(g->areValuesEqual(b.getData(), c.getData()));
    EXPECT_EQ(in.at, out.tape.size());
}

}  // namespace group_type_definition_test
