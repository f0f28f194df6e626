/*
 * Plays the registration protocol by hand on a small native group and then uses the resulting
 * layout the other way round, to bind an ordinary instance and a stub over existing data.
 * registerSample shows the order: install the registrar, construct the prototype, register the
 * storage, register the properties, destroy the prototype, finalize. Further tests cover the
 * message for an unregistered value type and the rule for repeated options.
 */
#include "sources/VerrinLib/model/dataObjects/types/groups/group_layout_registrar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace group_layout_registrar_test {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::TypeIndex;
using Verrin::DataObjects::GroupLayout;
using Verrin::DataObjects::GroupLayoutRegistrar;
using Verrin::DataObjects::GroupOptionsHandler;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::PropertyKind;
using Verrin::DataObjects::PropertyLocator;
using Verrin::DataObjects::TypeDatabase;
using Verrin::DataObjects::ValueStorage;

// A native group as the declaration templates lay it out: the storage first, then the members.
struct Sample {
    // Being the first member puts the storage at the start of the object, hence the stub offset of
    // 0 expected below.
    ValueStorage group;
    PropertyLocator count;
    PropertyLocator points;
};

// Uses the same base as registerProperty, the storage member, so the result can be compared
// directly with a recorded locator offset.
int64_t offsetIn(const Sample& s, const PropertyLocator& member) {
    return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&s.group);
}

// The prototype protocol: members report to the active registrar while the prototype lives.
GroupLayout registerSample() {
    GroupLayout layout;
    alignas(Sample) unsigned char buffer[sizeof(Sample)];
    // Only the address of the buffer is needed at this point. The registrar has to be active
    // before the prototype is constructed in it, since members look for it while they are being
    // built.
    GroupLayoutRegistrar registrar(layout, buffer, sizeof(Sample));
    EXPECT_EQ(TypeDatabase::ThreadContext::get().registrar, &registrar);
    std::memset(buffer, 0, sizeof buffer);
    auto* prototype = new (buffer) Sample;
    registrar.registerGroup(prototype->group, Verrin::nullOptional);
    {
        // The nested registrar has no prototype and registers nothing; it only shows that leaving
        // its scope makes the outer one active again.
        GroupLayout inner;
        GroupLayoutRegistrar nested(inner, nullptr, 0);
        EXPECT_EQ(TypeDatabase::ThreadContext::get().registrar, &nested);
    }
    EXPECT_EQ(TypeDatabase::ThreadContext::get().registrar, &registrar);
    registrar.registerProperty(String(u"count"), kestrix::testing::int32Type(), TypeIndex::of<int32_t>(),
                               PropertyKind::Simple, prototype->count);
    registrar.registerProperty(String(u"points"), kestrix::testing::int32Type(), TypeIndex::of<int32_t>(),
                               PropertyKind::List, prototype->points);
    EXPECT_TRUE(prototype->count.property && prototype->points.property);
    // The prototype can go before the layout is finished, because the layout keeps definitions and
    // offsets but no pointers into the buffer.
    prototype->~Sample();
    registrar.finalizeRegistration();
    // The registrar still holds the address of the layout here, but its destructor only reinstates
    // the previous registrar and does not touch the layout.
    return layout;
}

TEST(GroupLayoutRegistrar, PrototypeMembersBecomeTheLayout) {
    const GroupTypeDefinition* seen = nullptr;
    const auto group = makeSharedPtr<GroupTypeDefinition>(String(u"sample"), 1, registerSample());
    EXPECT_EQ(TypeDatabase::ThreadContext::get().registrar, nullptr);
    const GroupLayout& layout = group->getLayout();
    EXPECT_EQ(layout.getStubOffset(), 0);
    // The view refers to the list inside the group's layout, so it is good only while the group
    // lives.
    const auto properties = layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All);
    ASSERT_EQ(properties.size(), 2);
    EXPECT_EQ(properties[1]->getKind(), PropertyKind::List);
    // The int32 takes bytes 0 to 3 and the list value starts at the next aligned place, 8, so the
    // total is 8 plus the size of the list value.
    EXPECT_EQ(group->getSize(), 8u + sizeof(ListValue));
    seen = group.get();

    // An ordinary instance binds its members through the layout.
    Sample instance;
    instance.group.reset(group, nullptr);
    // The offset was recorded in the prototype's buffer and holds for this other object too,
    // because it is relative to the storage.
    EXPECT_EQ(properties[0]->getPropertyLocatorOffset().value(), offsetIn(instance, instance.count));
    layout.setupPropertyLocator(&instance.group, instance.points);
    EXPECT_EQ(instance.points.property, properties[1].get());
    // This locator lies outside the instance, so its distance from the storage matches no recorded
    // offset and it stays unbound.
    PropertyLocator stray;
    layout.setupPropertyLocator(&instance.group, stray);
    EXPECT_EQ(stray.property, nullptr);

    // A stub over existing data: the storage views the data and every member is bound.
    alignas(Sample) unsigned char buffer[sizeof(Sample)] = {};
    // No Sample is constructed in this buffer. The layout builds the storage in place and writes
    // the property pointers itself.
    layout.setupGroupStub(group, instance.group.getBackingStore(), instance.group.getData(), buffer,
                          sizeof buffer);
    auto* stub = reinterpret_cast<Sample*>(buffer);
    EXPECT_EQ(stub->group.getType().get(), seen);
    EXPECT_EQ(stub->group.getData(), instance.group.getData());
    EXPECT_EQ(stub->count.property, properties[0].get());
    EXPECT_EQ(stub->points.property, properties[1].get());
    // The storage was built in place, so nothing destroys it at the end of the scope unless this
    // call does.
    stub->~Sample();
}

TEST(GroupLayoutRegistrar, UnknownTypesAreNamed) {
    GroupLayout layout;
    Sample prototype;
    GroupLayoutRegistrar registrar(layout, &prototype, sizeof prototype);
    registrar.registerGroup(prototype.group, Verrin::nullOptional);
    // The expected name is taken from the TypeIndex itself, so the test does not depend on how a
    // compiler spells it.
    const std::u16string type = kestrix::testing::units(TypeIndex::of<Sample>().getName());
    EXPECT_EQ(messageOf([&] {
                  registrar.registerProperty(String(u"count"), nullptr, TypeIndex::of<Sample>(),
                                             PropertyKind::Simple, prototype.count);
              }),
              u"Property \"count\" is of unknown type \"" + type + u"\"!");
    // The type check comes before the locator is written, so it is still unbound after the
    // failure.
    EXPECT_EQ(prototype.count.property, nullptr);
}

TEST(GroupOptionsHandler, TheFirstOptionsWin) {
    // The options live in a process-wide map without removal, so on a repeated run the first
    // expectation would already find a name.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    // A local type gives a key that no other test can have set.
    struct Tagged {};
    EXPECT_FALSE(GroupOptionsHandler::getRegistrationOptions(TypeIndex::of<Tagged>()).name);
    GroupOptionsHandler::setRegistrationOptions({String(u"first"), 2}, TypeIndex::of<Tagged>());
    GroupOptionsHandler::setRegistrationOptions({String(u"second"), 3}, TypeIndex::of<Tagged>());
    const auto options = GroupOptionsHandler::getRegistrationOptions(TypeIndex::of<Tagged>());
    EXPECT_EQ(utf8(*options.name), "first");
    EXPECT_EQ(*options.version, 2);
}

}  // namespace group_layout_registrar_test
