/*
 * Exercises typed property groups end to end: native structs declare their properties as members,
 * static objects queue them for registration, and the tests read the resulting definitions and
 * write through instances. The structs at the top form an inheritance chain (Shape, Disc, Ring)
 * and a containment pair (Cart holds Wheels), which the tests share. The fixture brings the
 * library up before the first test and down after the last, so group lookups and instances belong
 * inside a test body. A value set through a property passes its validators, is compared with the
 * stored one and, if different, is stored and reported to observers.
 */
#include "sources/VerrinLib/model/dataObjects/data_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/verrin_test.h"

namespace data_object_test {

using kestrix::testing::messageOf;
using kestrix::testing::utf8;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::TypeIndex;
using namespace Verrin::DataObjects;

// The worked example of the declaration templates' header, as written there.
struct Shape {
    // Stands ahead of the properties because members are constructed in declaration order, and the
    // properties bind to the storage of the group under construction. Derived structs reach this
    // same member under the name group.
    DataObject<Shape> group;
    Property<float> size{u"size", 1.0f};
    ListProperty<int32_t> corners{u"corners"};
};

// Keeps values inside [0, 1].
class UnitRange final : public PropertyValidator<float> {
public:
    // False for NaN alone, the one float that differs from itself. The clamp below can't catch it,
    // since both of its comparisons are false for NaN and would hand it back unchanged.
    bool isValid(const float& v) const override { return v == v; }
    float validate(const float& v) const override { return v < 0 ? 0 : v > 1 ? 1 : v; }
};

struct Disc : Shape {
    // Passes the base's group on, so the inherited properties and the ones added here live in one
    // storage. That is why tests read and observe a Disc through disc.group, although that member
    // is declared in Shape.
    DataObject<Disc, Shape> disc{group};
    // The third argument receives the property's definition, which instances share, so the
    // validator belongs to the property and not to one Disc.
    Property<float> softness{u"softness", 0.25f,
                             [](PropertyDefinition& d) { d.addValidator(makeSharedPtr<UnitRange>()); }};
};

const GroupRegistration<Shape> s_shape;
const GroupRegistration<Disc> s_disc;
// Options are a separate static object keyed by the struct type, so a group can be registered with
// or without them; Shape has none.
const GroupOptions<Disc> s_discOptions(UiName(u"Disc"), UiDescription(u"A round shape."));

// An enumeration with items registers when a property first uses it.
enum class Finish : int32_t { Matte = 0, Gloss = 1 };
const Verrin::GenericEnumItem s_finishItems[] = {{0, u"Matte"}, {1, u"Gloss"}};
// The parameter is unnamed because just its type matters: it selects this overload for Finish. The
// returned items refer to the static array above, which must outlive them.
Verrin::EnumItems getEnumItems(Finish) { return s_finishItems; }

// A grandchild, a second validator and a group-typed property.
class AtMostHalf final : public PropertyValidator<float> {
public:
    bool isValid(const float&) const override { return true; }
    float validate(const float& v) const override { return v > 0.5f ? 0.5f : v; }
};
struct Ring : Disc {
    DataObject<Ring, Disc> ring{group};
    Property<Finish> finish{u"finish", Finish::Gloss};
    // The name holds a space on purpose; the registered property is looked up as inner_shape.
    Property<Shape> inner{u"inner shape"};
    // Validators run in the order they are added here: the clamp to [0, 1] first, then the cap at
    // 0.5.
    Property<float> width{u"width", 0.0f, [](PropertyDefinition& d) {
                              d.addValidator(makeSharedPtr<UnitRange>());
                              d.addValidator(makeSharedPtr<AtMostHalf>());
                          }};
    // On a list property the validator judges single items, so it is written for float and not for
    // the list. The 1.0f is the property's item default.
    ListProperty<float> weights{u"weights", 1.0f,
                                [](PropertyDefinition& d) { d.addValidator(makeSharedPtr<UnitRange>()); }};
};
const GroupRegistration<Ring> s_ring;
// The second argument replaces the name derived from the C++ type and sets the version, which is 1
// for a group without it.
const GroupOptions<Ring> s_ringOptions(UiName(u"Ring"), {String(u"test.ring"), 3});

// A list of groups, read back as native records.
struct Wheel {
    DataObject<Wheel> group;
    Property<float> radius{u"radius", 1.0f};
};
struct Cart {
    DataObject<Cart> group;
    ListProperty<Wheel> wheels{u"wheels"};
};
const GroupRegistration<Wheel> s_wheel;
const GroupRegistration<Cart> s_cart;

// Has no GroupRegistration, so constructing one must throw.
struct Unregistered {
    DataObject<Unregistered> group;
};

class DataObjects : public ::testing::Test {
protected:
    // Runs once for the whole suite. The registrations above are static objects built before main,
    // so they are already queued by the time startup runs.
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }

    // Each changed property's name, then "object", while the returned lifetimes are held.
    static std::pair<Verrin::CallbackLifetime, Verrin::CallbackLifetime> recordChanges(
        Observable& group, std::vector<std::string>& heard) {
        // The observers keep a reference to heard, so the vector must outlive the returned pair,
        // and the caller has to store the pair in a named variable. A discarded result would end
        // both lifetimes at once and nothing would be recorded.
        return {group.installObserver(Observable::PropertyObserver(
                    [&heard](const SharedPtr<PropertyDefinition>& p, const Observable&, const Observable&) {
                        heard.push_back(utf8(p->getName()));
                    })),
                group.installObserver(Observable::ObjectObserver(
                    [&heard](const Observable&, const Observable&) { heard.push_back("object"); }))};
    }

    static SharedPtr<GroupTypeDefinition> group(TypeIndex type) {
        // Yields a null pointer for a type that has no registered group, which the failure tests
        // rely on.
        return TypeDatabase::lookupNativeGroupDefinition(type);
    }
    static std::vector<std::string> names(const SharedPtr<GroupTypeDefinition>& group,
                                          GroupLayout::Scope scope) {
        std::vector<std::string> result;
        // Declaration usage keeps the order in which the members were declared, with the parent's
        // properties first. Scope decides whether the inherited ones are included.
        for (const auto& p : group->getLayout().getProperties(GroupLayout::Usage::Declaration, scope))
            result.push_back(utf8(p->getName()));
        return result;
    }
    static std::string metadataText(const TypeDefinition& type, const char16_t* key) {
        const auto& metadata = type.getUserData().getMetadata();
        const auto found = metadata.find(String(key));
        // The cast holds for keys whose metadata value is a String, as the two Ui keys used here
        // are; a key with another value type must not be passed.
        return found == metadata.end() ? "none" : utf8(*static_cast<const String*>(found->second.getData()));
    }
};

TEST_F(DataObjects, TheWorkedExampleRegistersItsLayoutNamesDefaultsValidatorAndOptions) {
    ASSERT_TRUE(s_shape.isQueued() && s_disc.isQueued() && s_discOptions.isQueued());
    const auto shape = group(TypeIndex::of<Shape>());
    const auto disc = group(TypeIndex::of<Disc>());
    ASSERT_TRUE(shape && disc);
    EXPECT_EQ(utf8(shape->getName()), "data_object_test.Shape");
    EXPECT_EQ(shape->getVersion(), 1);
    EXPECT_EQ(names(disc, GroupLayout::Scope::All),
              (std::vector<std::string>{"size", "corners", "softness"}));
    EXPECT_EQ(names(disc, GroupLayout::Scope::Own), (std::vector<std::string>{"softness"}));
    EXPECT_EQ(disc->getLayout().getParent(), shape);
    EXPECT_TRUE(disc->canCastTo(shape));
    EXPECT_FALSE(shape->canCastTo(disc));
    // The derived group shares its parent's definitions.
    EXPECT_EQ(disc->lookupProperty(String(u"size")), shape->lookupProperty(String(u"size")));
    // float, then a list at 8, then a float after it.
    const auto softness = disc->lookupProperty(String(u"softness"));
    // The float takes bytes 0 to 3, the list is aligned up to 8, and softness follows it directly.
    // The group's size ends right after softness, with no padding at the tail.
    EXPECT_EQ(shape->lookupProperty(String(u"size"))->getValueOffset(), 0);
    EXPECT_EQ(shape->lookupProperty(String(u"corners"))->getValueOffset(), 8);
    EXPECT_EQ(softness->getValueOffset(), 8 + int64_t(sizeof(ListValue)));
    EXPECT_EQ(disc->getSize(), 8 + sizeof(ListValue) + 4);
    // The list among the values is enough to rule out treating the storage as plain bytes.
    EXPECT_FALSE(disc->hasTrivialStorage());
    EXPECT_EQ(*static_cast<const float*>(softness->getDefaultValue()), 0.25f);
    EXPECT_TRUE(softness->hasValidator());
    EXPECT_EQ(utf8(shape->lookupProperty(String(u"corners"))->getTypeName()), "list<int32>");
    EXPECT_EQ(metadataText(*disc, u"Morvek.Ui.Name"), "Disc");
    EXPECT_EQ(metadataText(*disc, u"Morvek.Ui.Description"), "A round shape.");
    // Options given to a derived group stay with it: the parent gains nothing, and further down
    // Ring doesn't take over Disc's description.
    EXPECT_EQ(metadataText(*shape, u"Morvek.Ui.Name"), "none");
    // Registration options name and version a group; the name is made an identifier.
    const auto ring = group(TypeIndex::of<Ring>());
    ASSERT_TRUE(ring);
    EXPECT_EQ(utf8(ring->getName()), "test.ring");
    EXPECT_EQ(ring->getVersion(), 3);
    EXPECT_TRUE(ring->canCastTo(shape));
    EXPECT_EQ(metadataText(*ring, u"Morvek.Ui.Description"), "none");
    EXPECT_EQ(names(ring, GroupLayout::Scope::Own),
              (std::vector<std::string>{"finish", "inner_shape", "width", "weights"}));
    // A property whose type is a registered struct uses that struct's own group definition, not a
    // copy of it.
    EXPECT_EQ(ring->lookupProperty(String(u"inner_shape"))->getType(), shape);
    const auto finish = TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Finish>());
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->getKind(), TypeKind::Enum);
    EXPECT_EQ(ring->lookupProperty(String(u"finish"))->getType(), finish);
}

TEST_F(DataObjects, AnInstanceBindsItsMembersToFreshDefaults) {
    Disc disc;
    // The member is declared as DataObject<Shape>, yet it reports the most derived type, because
    // each level hands the same group on.
    EXPECT_EQ(disc.group.getType(), group(TypeIndex::of<Disc>()));
    ASSERT_TRUE(disc.size.get() && disc.softness.get() && disc.corners.get());
    EXPECT_EQ(*disc.size.get(), 1.0f);
    EXPECT_EQ(*disc.softness.get(), 0.25f);
    EXPECT_EQ(disc.corners.getSize(), 0);
    EXPECT_EQ(disc.softness.getDefinition(),
              group(TypeIndex::of<Disc>())->lookupProperty(String(u"softness")).get());

    Ring ring;
    EXPECT_EQ(*ring.finish.get(), Finish::Gloss);
    EXPECT_EQ(*ring.size.get(), 1.0f);
    EXPECT_NE(Verrin::DataObjects::Detail::boundValue(ring.inner), nullptr);
    EXPECT_EQ(*ring.width.get(), 0.0f);

    // A copy shares the values until one of the two is written.
    Disc copy = disc;
    // Equal addresses show that copying a struct copies no values. The first write separates the
    // two, so a pointer obtained from get() should be fetched again after a set.
    EXPECT_EQ(copy.size.get(), disc.size.get());
    EXPECT_TRUE(copy.size.set(4.0f));
    EXPECT_EQ(*copy.size.get(), 4.0f);
    EXPECT_EQ(*disc.size.get(), 1.0f);

    // A member outside any bound group reads as no value.
    PropertyLocator unbound;
    EXPECT_EQ(Verrin::DataObjects::Detail::boundValue(unbound), nullptr);
}

// Each thread has its own context: instances built at once bind to their own storages.
TEST_F(DataObjects, InstancesAreBuiltOnSeveralThreadsAtOnce) {
    // The workers count mismatches here and leave the assertion to the main thread, once all of
    // them have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                Disc disc;
                // Each thread writes its own range, such as 2000 to 2199 for t = 2, so a value
                // that landed in another thread's instance would show. These whole numbers are
                // exact in a float, so comparing with != is sound.
                disc.size.set(static_cast<float>(t * 1000 + i));
                if (*disc.size.get() != static_cast<float>(t * 1000 + i) || *disc.softness.get() != 0.25f ||
                    Verrin::DataObjects::Detail::boundStorage(disc.softness) != &disc.group)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DataObjects, AnUnregisteredGroupIsRefused) {
    const std::u16string type = kestrix::testing::units(TypeIndex::of<Unregistered>().getName());
    EXPECT_EQ(messageOf([] { Unregistered u; }),
              u"Trying to instantiate property group of type \"DataObject<" + type +
                  u">\" without type registration!");
}

TEST_F(DataObjects, ValidatedSetsStoreOnlyChangesAndReportPropertyThenObject) {
    struct Case {
        float value;
        bool changed;
        float stored;
    };
    // The cases run in sequence on one instance, so each starts from the value the previous one
    // stored, beginning with the default 0.25. For example 2.0 is clamped to 1.0 and stored; 1.5
    // then also clamps to 1.0, equals the stored value, and set returns false.
    Disc disc;
    std::vector<std::string> heard;
    auto onProperty = disc.group.installObserver(Observable::PropertyObserver(
        [&](const SharedPtr<PropertyDefinition>& p, const Observable& previous, const Observable&) {
            // The previous state arrives as an Observable; for a group it is a value storage, so
            // the old float is found at the property's offset from the start of its data.
            const auto& old = static_cast<const ValueStorage&>(previous);
            heard.push_back(utf8(p->getName()) + " was " +
                            std::to_string(*static_cast<const float*>(static_cast<const void*>(
                                static_cast<const char*>(old.getData()) + p->getValueOffset()))));
        }));
    auto onObject = disc.group.installObserver(
        Observable::ObjectObserver([&](const Observable&, const Observable&) { heard.push_back("object"); }));
    for (const Case& c : {Case{2.0f, true, 1.0f}, Case{1.5f, false, 1.0f}, Case{0.5f, true, 0.5f},
                          Case{-1.0f, true, 0.0f}, Case{0.0f, false, 0.0f}}) {
        SCOPED_TRACE(c.value);
        heard.clear();
        // The return value tells whether the stored value changed, not whether the input was
        // accepted: 1.5 is accepted and still gives false.
        EXPECT_EQ(disc.softness.set(c.value), c.changed);
        EXPECT_EQ(*disc.softness.get(), c.stored);
        EXPECT_EQ(heard.size(), c.changed ? 2u : 0u);
        if (c.changed) {
            EXPECT_EQ(heard.back(), "object");
        }
    }
    heard.clear();
    // The last case left 0.0 stored, and std::to_string prints six decimals, hence the text
    // expected below.
    EXPECT_TRUE(disc.softness.set(0.75f));
    EXPECT_EQ(heard, (std::vector<std::string>{"softness was 0.000000", "object"}));
    // Refused: nothing stored, nobody told.
    heard.clear();
    // NaN fails isValid, so set throws before it stores or reports anything.
    EXPECT_EQ(messageOf([&] { disc.softness.set(std::nanf("")); }),
              u"Value \"nan\" of type flt32 is not accepted by the validator of property \"softness\"!");
    EXPECT_EQ(*disc.softness.get(), 0.75f);
    EXPECT_TRUE(heard.empty());
    // Without a validator a set stores what differs.
    EXPECT_TRUE(setValidatedValue(*disc.size.getDefinition(), disc.group, 3.0f));
    EXPECT_FALSE(disc.size.set(3.0f));
    EXPECT_EQ(heard, (std::vector<std::string>{"size was 1.000000", "object"}));
    // A value of another size is refused.
    EXPECT_THROW(setValidatedValue(*disc.size.getDefinition(), disc.group, 3.0), Verrin::Exception);
}

TEST_F(DataObjects, AssigningAWholeGroupReportsItsChangesInLayoutOrder) {
    Disc changed;
    // Written in the opposite order to the layout, so the expected sequence can come from the
    // layout alone and not from the order of the writes.
    changed.softness.set(0.5f);
    changed.size.set(2.0f);
    Disc disc;
    std::vector<std::string> heard;
    const auto listening = recordChanges(disc.group, heard);
    disc.group = changed.group;
    // The corners are equal in both groups and are not reported, and the object observer is called
    // once for the whole assignment, after the properties.
    EXPECT_EQ(heard, (std::vector<std::string>{"size", "softness", "object"}));
    EXPECT_EQ(*disc.softness.get(), 0.5f);
    heard.clear();
    disc.group = changed.group;
    EXPECT_TRUE(heard.empty());
}

TEST_F(DataObjects, TwoValidatorsApplyInTurn) {
    Ring ring;
    struct Case {
        float value;
        float stored;
    };
    // 2.0 is clamped to 1.0 by the first validator and capped at 0.5 by the second; -3.0 becomes
    // 0.0 and passes the cap; 0.25 goes through both unchanged.
    for (const Case& c : {Case{2.0f, 0.5f}, Case{-3.0f, 0.0f}, Case{0.25f, 0.25f}}) {
        ring.width.set(c.value);
        EXPECT_EQ(*ring.width.get(), c.stored) << c.value;
    }
}

TEST_F(DataObjects, ListItemsAreValidatedAndNewItemsTakeTheItemDefault) {
    Ring ring;
    const PropertyDefinition& weights = *ring.weights.getDefinition();
    EXPECT_EQ(*static_cast<const float*>(weights.getDefaultValue()), 1.0f);
    // The constructor takes the item type, which is also what a list property returns from
    // getType().
    ListValue values(weights.getType());
    // A null pointer inserts a default item of the item type, which is zero for float.
    values.insertItem(0, nullptr);
    for (float v : {2.0f, 0.5f}) values.insertItem(values.getSize(), &v);
    // The plain list holds 0.0, 2.0 and 0.5; validation happens in this call, which is where 2.0
    // becomes 1.0.
    ring.weights.set(values);
    ASSERT_EQ(ring.weights.getSize(), 3);
    EXPECT_EQ(*ring.weights.getItem(0), 0.0f);  // the list's own default item, not the property's
    EXPECT_EQ(*ring.weights.getItem(1), 1.0f);
    EXPECT_EQ(*ring.weights.getItem(2), 0.5f);
}

TEST_F(DataObjects, ListsAreAssignedThroughTheirProperty) {
    Disc disc;
    std::vector<std::string> heard;
    const auto listening = recordChanges(disc.group, heard);
    ListValue corners(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>()));
    for (int32_t v : {3, 5, 8}) {
        // Inserting at the current size appends. The item is passed by address, so the variable's
        // type must match the list's item type exactly.
        corners.insertItem(corners.getSize(), &v);
    }
    disc.corners.set(corners);
    // Replacing the whole list counts as one change, however many items it brings.
    EXPECT_EQ(heard, (std::vector<std::string>{"corners", "object"}));
    ASSERT_EQ(disc.corners.getSize(), 3);
    EXPECT_EQ(*disc.corners.getItem(2), 8);
    // An index on either side of the range gives null instead of throwing, unlike getRecord.
    EXPECT_EQ(disc.corners.getItem(3), nullptr);
    EXPECT_EQ(disc.corners.getItem(-1), nullptr);
    heard.clear();
    disc.corners.set(corners);
    EXPECT_TRUE(heard.empty());
}

TEST_F(DataObjects, RawViewsAndAdHocItemsAddressTheValuesBytes) {
    Disc disc;
    ListValue corners(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>()));
    for (int32_t v : {3, 5, 8}) corners.insertItem(corners.getSize(), &v);
    disc.corners.set(corners);
    const ValueStorageProxy whole(disc.group);
    const auto softness = disc.softness.getDefinition()->getRawView(whole);
    // Comparing addresses, not contents, shows that the view points into the group's storage and
    // copies nothing.
    EXPECT_EQ(static_cast<const void*>(softness.data()), disc.softness.get());
    EXPECT_EQ(softness.size(), 4);
    const auto& list = static_cast<const ListPropertyDefinition&>(*disc.corners.getDefinition());
    const auto items = list.getRawView(whole);
    EXPECT_EQ(static_cast<const void*>(items.data()), disc.corners.getItem(0));
    // The view of a list covers its items, three of 4 bytes, and not the ListValue object that
    // sits in the group.
    EXPECT_EQ(items.size(), 12);

    // Builds a temporary property for one item together with a proxy that starts at that item. The
    // two belong together: the item's property is read through item.proxy, not through whole.
    const AdHocListItemProperty item = list.createAdHocListItemProperty(disc.group, 2);
    EXPECT_EQ(utf8(item.property->getName()), "corners[2]");
    EXPECT_EQ(item.property->getParentProperty().get(), &list);
    EXPECT_EQ(item.proxy.getData(), disc.corners.getItem(2));
    const auto eight = item.property->getRawView(item.proxy);
    EXPECT_EQ(static_cast<const void*>(eight.data()), disc.corners.getItem(2));
    EXPECT_EQ(eight.size(), 4);
    // The list's definition needs storage that starts at the group, while this proxy starts at an
    // item, so the call throws.
    EXPECT_EQ(messageOf([&] { list.getRawView(item.proxy); }),
              u"Value storage for list items it not available.");

    // Not placed: no bytes.
    const auto unplaced =
        makeSharedPtr<SimplePropertyDefinition>(String(u"loose"), disc.softness.getDefinition()->getType());
    // A definition that was never put into a layout has no offset, so its view is null even though
    // the storage is valid.
    EXPECT_EQ(unplaced->getRawView(whole).data(), nullptr);
}

TEST_F(DataObjects, AGroupValueRoundTripsThroughTheStructuredSerializer) {
    Disc written;
    // These values differ from the defaults, so a read that did nothing would fail below, and they
    // are exact in binary, so exact comparison works.
    written.size.set(2.5f);
    written.softness.set(0.125f);
    ListValue corners(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<int32_t>()));
    const int32_t seven = 7;
    corners.insertItem(0, &seven);
    written.corners.set(corners);
    const auto disc = group(TypeIndex::of<Disc>());
    kestrix::testing::StructuredSerializer out;
    disc->serializeValue(written.group.getData(), out);

    Disc read;
    kestrix::testing::StructuredDeserializer in(out.tape);
    disc->deserializeValue(read.group.getMutableData(), in);
    // The whole tape must be consumed; leftover entries would mean that writing and reading
    // disagree about the layout.
    EXPECT_EQ(in.at, out.tape.size());
    EXPECT_EQ(*read.size.get(), 2.5f);
    EXPECT_EQ(*read.softness.get(), 0.125f);
    ASSERT_EQ(read.corners.getSize(), 1);
    EXPECT_EQ(*read.corners.getItem(0), 7);
    EXPECT_TRUE(disc->areValuesEqual(read.group.getData(), written.group.getData()));
}

TEST_F(DataObjects, AListOfGroupsReadsIntoNativeRecords) {
    ListValue wheels(group(TypeIndex::of<Wheel>()));
    for (float radius : {2.0f, 3.5f}) {
        Wheel wheel;
        wheel.radius.set(radius);
        // The wheel ends with this loop pass, yet its radius is read from the list afterwards, so
        // the list can't depend on the wheel object staying alive.
        wheels.insertItem(wheels.getSize(), wheel.group.getData());
    }
    Cart cart;
    cart.wheels.set(wheels);
    ASSERT_EQ(cart.wheels.getSize(), 2);
    // The record is a real Wheel whose members are bound to the item's values, so it offers the
    // same typed access as one built directly.
    Wheel second = cart.wheels.getRecord(1);
    EXPECT_EQ(second.group.getType(), group(TypeIndex::of<Wheel>()));
    EXPECT_EQ(*second.radius.get(), 3.5f);
    EXPECT_EQ(*cart.wheels.getRecord(0).radius.get(), 2.0f);
    // A record shares the item until it is written; the list keeps its value.
    EXPECT_TRUE(second.radius.set(9.0f));
    EXPECT_EQ(*cart.wheels.getRecord(1).radius.get(), 3.5f);
    // The list holds two items, so index 2 is the first one out of range; a record can't stand for
    // "no value", hence the exception.
    EXPECT_EQ(messageOf([&] { cart.wheels.getRecord(2); }), u"No item 2 in the list \"wheels\".");
    // A group-typed property reads the same way.
    Ring ring;
    Shape inner = ring.inner.getRecord();
    EXPECT_EQ(*inner.size.get(), 1.0f);
    // Equal addresses show that the record shares the nested group's values inside ring and holds
    // no copy.
    EXPECT_EQ(inner.group.getData(), Verrin::DataObjects::Detail::boundValue(ring.inner));
    Disc disc;
    EXPECT_THROW(disc.corners.getRecord(0), Verrin::Exception);
}

TEST_F(DataObjects, RegistrationFailuresNameTheirCause) {
    struct Opaque {};
    struct WithOpaque {
        DataObject<WithOpaque> group;
        Property<Opaque> thing{u"thing"};
    };
    const std::u16string opaque = kestrix::testing::units(TypeIndex::of<Opaque>().getName());
    const auto registerIt = [] {
        // Calls the registration directly, so that its exception can be caught here. The size,
        // alignment and the two functions let it construct and destroy an instance in raw memory
        // without knowing the type.
        return Verrin::DataObjects::Detail::registerNativeGroup(
            TypeIndex::of<WithOpaque>(), sizeof(WithOpaque), alignof(WithOpaque),
            [](void* p) { new (p) WithOpaque; }, [](void* p) { static_cast<WithOpaque*>(p)->~WithOpaque(); });
    };
    EXPECT_EQ(messageOf(registerIt), u"Property \"thing\" is of unknown type \"" + opaque + u"\"!");
    // A failed registration must also clear the thread's current registrar, since a leftover one
    // would still be in place for whatever this thread builds next. The type itself stays unknown
    // to lookups.
    EXPECT_EQ(TypeDatabase::ThreadContext::get().registrar, nullptr);
    EXPECT_FALSE(group(TypeIndex::of<WithOpaque>()));

    struct Twice {
        DataObject<Twice> group;
        Property<float> a{u"a"};
        // Shares the name of the property above but not its type, so the name alone makes it a
        // duplicate.
        Property<int32_t> b{u"a"};
    };
    // The test asks for position 0, so the message must start with this text; what follows it is
    // left open.
    EXPECT_EQ(messageOf([] {
                  Verrin::DataObjects::Detail::registerNativeGroup(
                      TypeIndex::of<Twice>(), sizeof(Twice), alignof(Twice), [](void* p) { new (p) Twice; },
                      [](void* p) { static_cast<Twice*>(p)->~Twice(); });
              }).find(u"Duplicate property of the name \"a\""),
              0u);
}

}  // namespace data_object_test
