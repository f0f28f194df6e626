/*
 * Checks how value storages share, detach and compare their backing stores, and what observers,
 * proxies and serializers see of it. The scalar tests wrap an int32 with holding, change it by
 * assignment or through getMutableData, and then compare the value, the identity of the store or
 * the log of notifications. The group tests share one set of definitions and reach into a group's
 * raw bytes by property offset. Store counters are compared with a baseline taken at the start of
 * the test, because other live stores count too.
 */
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using Verrin::CallbackLifetime;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::BackingStore;
using Verrin::DataObjects::GroupLayout;
using Verrin::DataObjects::GroupStorage;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::ListBackingStore;
using Verrin::DataObjects::ListPropertyDefinition;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::Observable;
using Verrin::DataObjects::PropertyDefinition;
using Verrin::DataObjects::SimpleBackingStore;
using Verrin::DataObjects::SimplePropertyDefinition;
using Verrin::DataObjects::StorageSnapshot;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::ValueStorage;
using Verrin::DataObjects::ValueStorageProxy;

using kestrix::testing::holding;
using kestrix::testing::int32Type;
using kestrix::testing::read;
using kestrix::testing::trivialType;

TEST(ValueStorage, CopiesShareOneStoreUntilOneIsWritten) {
    const uint64_t count0 = BackingStore::getTotalCount();
    const uint64_t bytes0 = BackingStore::getTotalBytes();
    ValueStorage a = holding(5);
    // One int32 value is one store of 4 bytes.
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
    EXPECT_EQ(BackingStore::getTotalBytes(), bytes0 + 4);
    ValueStorage b(a);
    // Copying adds a reference and no store, so the total stays at count0 + 1 while the use count
    // is 2.
    EXPECT_EQ(a.getBackingStore().useCount(), 2);
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
    *static_cast<int32_t*>(b.getMutableData()) = 7;
    // The store was shared when b asked for mutable data, so b got its own copy. That adds one
    // store, leaves 5 in a and drops the use count of a's store back to 1.
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 2);
    EXPECT_EQ(read(a), 5);
    EXPECT_EQ(read(b), 7);
    EXPECT_EQ(a.getBackingStore().useCount(), 1);
    // A private storage writes in place.
    const void* before = b.getData();
    EXPECT_EQ(b.getMutableData(), before);
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 2);
}

TEST(ValueStorage, AViewCopiesOnlyItsOwnValueOnTheFirstWrite) {
    const auto pair = trivialType<int64_t>(u"pair");
    // On a little-endian machine the low half, 3, fills bytes 0 to 3 and the high half, 9, fills
    // bytes 4 to 7. The int32 at offset 4 is therefore 9.
    const int64_t both = (int64_t(9) << 32) | 3;
    const SharedPtr<BackingStore> store = Verrin::makeSharedPtr<SimpleBackingStore>(pair, &both);
    const unsigned char* bytes = static_cast<const unsigned char*>(store->getData());
    // The view shares the int64 store but has a type and a data pointer of its own. Its offset is
    // the distance of that pointer from the start of the store.
    ValueStorage view(int32Type(), store, bytes + 4);
    EXPECT_EQ(view.getOffset(), 4);
    EXPECT_EQ(read(view), 9);
    *static_cast<int32_t*>(view.getMutableData()) = 11;
    EXPECT_NE(view.getBackingStore(), store);
    // Only the viewed int32 is copied, so the new store has 4 bytes instead of 8 and the offset
    // starts again at 0. The int64 store keeps all its bits, including the 9 that the view has
    // replaced by 11.
    EXPECT_EQ(view.getBackingStore()->getByteSize(), 4u);
    EXPECT_EQ(view.getOffset(), 0);
    EXPECT_EQ(read(view), 11);
    EXPECT_EQ(*static_cast<const int64_t*>(store->getData()), both);
}

TEST(ValueStorage, EmptyStoragesAndAssignment) {
    ValueStorage empty(SharedPtr<TypeDefinition>(), nullptr);
    EXPECT_FALSE(empty.getData());
    // Without a type there is nothing to allocate, so even mutable access gives null.
    EXPECT_FALSE(empty.getMutableData());
    // A storage without a type takes over the type of what is assigned to it. Once it has one, the
    // type is fixed, as the cases below show.
    empty = holding(4);
    EXPECT_EQ(empty.getType(), int32Type());
    EXPECT_EQ(read(empty), 4);

    ValueStorage typed = holding(1);
    const SharedPtr<BackingStore> store = typed.getBackingStore();
    // The first source has the same size and C++ type as int32, but trivialType made a new
    // definition, and identity is what counts. The second has no type at all, so assignment cannot
    // be used to clear a typed storage.
    const ValueStorage sources[] = {ValueStorage(trivialType<int32_t>(u"other"), nullptr), ValueStorage()};
    for (const ValueStorage& source : sources) {
        EXPECT_EQ(messageOf([&] { typed = source; }),
                  u"Cannot change the type definition of a valid value storage.");
        // The refused assignment must leave the very same store in place, not just an equal value.
        EXPECT_EQ(typed.getBackingStore(), store);
    }
    EXPECT_EQ(read(typed), 1);
}

// Every notification as "observer:previous->current".
struct Log {
    std::vector<std::string> lines;
    // The callback keeps a pointer to this log and to the name, so the log must outlive the
    // notifications and the name should be a literal. Both storages must hold an int32, because
    // read dereferences their data.
    Observable::ObjectObserver observer(const char* name) {
        return [this, name](const Observable& previous, const Observable& changed) {
            lines.push_back(std::string(name) + ":" +
                            std::to_string(read(static_cast<const ValueStorage&>(previous))) + "->" +
                            std::to_string(read(static_cast<const ValueStorage&>(changed))));
        };
    }
};

TEST(ValueStorage, ObserversAreToldOfChangesInInstallationOrder) {
    ValueStorage s = holding(1);
    Log log;
    // Each lifetime stands for one installed observer: resetting it removes that observer, so it
    // has to be kept in a variable for as long as notifications are wanted.
    CallbackLifetime a = s.installObserver(log.observer("A"));
    CallbackLifetime b = s.installObserver(log.observer("B"));
    CallbackLifetime c = s.installObserver(log.observer("C"));
    s = holding(2);
    // The assigned storage has a different store with an equal value, so the silence shows that
    // values are compared and not store pointers.
    s = holding(2);  // unchanged: nothing
    b.reset();
    s.resetData(nullptr, true);
    s.resetData(nullptr, false);
    const int32_t three = 3;
    // The value goes from 0 to 3, yet nothing is logged, because the flag is false.
    s.resetData(&three, false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B:1->2", "C:1->2", "A:2->0", "C:2->0"}));
    // Unlike resetData, reset also drops the observers, so the lifetimes a and c now refer to a
    // record that no longer exists.
    s.reset(int32Type(), nullptr);
    EXPECT_FALSE(s.hasObservers());
    a.reset();  // the record is gone: nothing happens
    s = holding(8);
    EXPECT_EQ(log.lines.size(), 5u);
}

TEST(ValueStorage, AMovedStorageKeepsItsObservers) {
    Verrin::FlatMap<int, ValueStorage> storages;
    storages.insert(5, holding(1));
    Log log;
    CallbackLifetime a = storages.findValue(5)->installObserver(log.observer("A"));
    for (int i = 0; i < 20; ++i) storages.insert(i, holding(i));  // moves the entries as it grows
    *storages.findValue(5) = holding(9);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->9"}));
    // Observers belong to one storage: moving it takes them along, while copying it takes just the
    // value.
    ValueStorage copy(*storages.findValue(5));
    EXPECT_FALSE(copy.hasObservers());
}

TEST(ValueStorage, ObserversMayRemoveObserversWhileNotified) {
    ValueStorage s = holding(1);
    Log log;
    // Declared ahead of the callbacks because B's callback captures b and c by reference and
    // resets them later.
    CallbackLifetime a, b, c;
    a = s.installObserver(log.observer("A"));
    b = s.installObserver(Observable::ObjectObserver([&](const Observable&, const Observable&) {
        log.lines.push_back("B");
        // B removes itself while its own callback is still running and then goes on to use the
        // captured c. The callable must therefore stay alive until it returns.
        b.reset();
        c.reset();
    }));
    c = s.installObserver(log.observer("C"));
    s = holding(2);
    s = holding(3);
    // C is removed before its turn in the first round, so it never logs. The second round reaches
    // A alone.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B", "A:2->3"}));
}

// Identifiers near the top of the 32-bit range keep the installation order.
TEST(ValueStorage, ObserverOrderSurvivesLargeIdentifiers) {
    // Consecutive identifiers from here on pass INT32_MAX, and comparing them as signed numbers
    // would place the last observer first.
    Verrin::DataObjects::Detail::overrideObserverSeedForTests(INT32_MAX - 1);
    ValueStorage s = holding(1);
    Log log;
    CallbackLifetime a = s.installObserver(log.observer("A"));
    CallbackLifetime b = s.installObserver(log.observer("B"));
    CallbackLifetime c = s.installObserver(log.observer("C"));
    // The override is not tied to s, so it is taken back as soon as the three observers are
    // installed.
    Verrin::DataObjects::Detail::overrideObserverSeedForTests(0);
    s = holding(2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B:1->2", "C:1->2"}));
}

TEST(ValueStorage, SnapshotsTellWhetherAnObservedValueChanged) {
    ValueStorage s = holding(1);
    const StorageSnapshot<ValueStorage> unobserved(s);
    *static_cast<int32_t*>(s.getMutableData()) = 2;
    // The value went from 1 to 2, but nobody was observing when the snapshot was taken, so there
    // is nothing to report.
    EXPECT_FALSE(unobserved.needsObserving());
    Log log;
    CallbackLifetime a = s.installObserver(log.observer("A"));
    const StorageSnapshot<ValueStorage> same(s);
    // With an observer installed, an unchanged value still needs no report. Both conditions are
    // needed.
    EXPECT_FALSE(same.needsObserving());
    const StorageSnapshot<ValueStorage> snapshot(s);
    *static_cast<int32_t*>(s.getMutableData()) = 3;
    EXPECT_TRUE(snapshot.needsObserving());
    // The write of 3 must not reach the snapshot, which has to supply the 2 as the previous value.
    EXPECT_EQ(read(snapshot.getPrevious()), 2);
}

TEST(BackingStore, ListStoresCountOnlyWhenTheyHoldAnArray) {
    const uint64_t count0 = BackingStore::getTotalCount();
    const uint64_t bytes0 = BackingStore::getTotalBytes();
    {
        ListBackingStore empty(int32Type());
        EXPECT_FALSE(empty.getData());
        // Zero items with zero capacity allocate no array, so this store is not counted either.
        const ListBackingStore none(int32Type(), 0, 0, nullptr, 0, nullptr);
        EXPECT_FALSE(none.getData());
        EXPECT_EQ(BackingStore::getTotalCount(), count0);
        const int32_t sources[] = {1, 2};
        const int32_t fill = 9;
        // Size 4 and capacity 6: two items come from sources and the other two from fill, giving
        // 1, 2, 9, 9.
        ListBackingStore list(int32Type(), 4, 6, sources, 2, &fill);
        EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
        // The bytes follow the capacity and not the size: 6 items of 4 bytes are 24.
        EXPECT_EQ(BackingStore::getTotalBytes(), bytes0 + 24);
        const int32_t five = 5;
        // The list goes from 1, 2, 9, 9 to 1, 5, 2, 9, 9 here, to 5, 2, 9, 9 after the removal,
        // and to 5, 2, 9, 9, 0, 0 after the resize, where null means default items. It never
        // exceeds the capacity of 6.
        list.insertInplace(1, &five);
        list.removeInplace(0);
        list.resizeInplace(6, nullptr);
        const int32_t* items = static_cast<const int32_t*>(list.getData());
        EXPECT_EQ(std::vector<int32_t>(items, items + list.getSize()),
                  (std::vector<int32_t>{5, 2, 9, 9, 0, 0}));
    }
    // The inner block has destroyed the stores, so both counters must be back at their baselines.
    EXPECT_EQ(BackingStore::getTotalCount(), count0);
    EXPECT_EQ(BackingStore::getTotalBytes(), bytes0);
}

// A group {a} and a group derived from it {a, b, tags: list of int32}.
struct Groups {
    // Members are initialized in the order of declaration. The properties must stay above base,
    // and base above derived, because the later initializers use the earlier members.
    SharedPtr<PropertyDefinition> a = makeSharedPtr<SimplePropertyDefinition>(String(u"a"), int32Type());
    SharedPtr<PropertyDefinition> b = makeSharedPtr<SimplePropertyDefinition>(String(u"b"), int32Type());
    SharedPtr<ListPropertyDefinition> tags =
        makeSharedPtr<ListPropertyDefinition>(String(u"tags"), int32Type());
    SharedPtr<GroupTypeDefinition> base = make({a}, {});
    SharedPtr<GroupTypeDefinition> derived = make({a, b, tags}, base);

    static SharedPtr<GroupTypeDefinition> make(std::vector<SharedPtr<PropertyDefinition>> properties,
                                               const SharedPtr<GroupTypeDefinition>& parent) {
        GroupLayout layout;
        // The parent is registered before the properties are added. The derived group lists a
        // again as the same property object, so one definition serves both groups.
        if (parent) layout.registerParentGroup(parent);
        for (const auto& p : properties) layout.addProperty(p);
        layout.endLayout();
        return makeSharedPtr<GroupTypeDefinition>(String(parent ? u"derived" : u"base"), 1,
                                                  std::move(layout));
    }
};

const Groups& groups() {
    // Built on first use and kept until the program ends, so tests can compare types and
    // properties by pointer.
    static const Groups s_groups;
    return s_groups;
}

// The property must be an int32 of the group that the pointer refers to; nothing here checks it.
// The offset is known once the layout has been built.
int32_t& intIn(void* group, const PropertyDefinition& p) {
    return *reinterpret_cast<int32_t*>(static_cast<unsigned char*>(group) + p.getValueOffset());
}
int32_t intOf(const ValueStorage& s, const PropertyDefinition& p) {
    // The cast lets the mutable accessor serve for reading too; the result is returned by value,
    // so nothing is written to the shared store.
    return intIn(const_cast<void*>(s.getData()), p);
}
ListValue& tagsIn(void* group) {
    return *reinterpret_cast<ListValue*>(static_cast<unsigned char*>(group) +
                                         groups().tags->getValueOffset());
}
const ListValue& tagsOf(const ValueStorage& s) { return tagsIn(const_cast<void*>(s.getData())); }

TEST(ValueStorage, AGroupValueReportsEachChangedPropertyInLayoutOrderThenTheObject) {
    const Groups& g = groups();
    const int32_t four = 4;
    const struct {
        const char* what;
        bool fromEmpty;
        std::function<void(void*)> change;
        std::vector<std::string> lines;
    } cases[] = {
        {"b", false, [&](void* v) { intIn(v, *g.b) = 2; }, {"P:b 0->2", "O"}},
        {"a and tags",
         false,
         [&](void* v) {
             intIn(v, *g.a) = 1;
             tagsIn(v).insertItem(0, &four);
         },
         {"P:a 0->1", "P:tags", "O"}},
        {"nothing", false, [&](void* v) { intIn(v, *g.b) = 0; }, {}},
        {"from no value", true, [](void*) {}, {"P:a", "P:b", "P:tags", "O"}},
    };
    // Changing the group one time must give one line for each changed property, in layout order,
    // and then a single O. Writing 0 over the default 0 gives no line at all.
    for (const auto& c : cases) {
        // The empty storage has no type, so its first value counts as a change of all three
        // properties.
        ValueStorage s = c.fromEmpty ? ValueStorage() : ValueStorage(g.derived);
        std::vector<std::string> lines;
        CallbackLifetime p = s.installObserver(
            Observable::PropertyObserver([&](const SharedPtr<PropertyDefinition>& property,
                                             const Observable& previous, const Observable& changed) {
                const auto& before = static_cast<const ValueStorage&>(previous);
                const auto& after = static_cast<const ValueStorage&>(changed);
                std::string line = "P:" + kestrix::testing::utf8(property->getName());
                // Without a previous value there are no bytes to read, and tags holds a list
                // instead of an int32. Such lines carry the name alone.
                if (before.getData() && property->getKind() == Verrin::DataObjects::PropertyKind::Simple)
                    line += " " + std::to_string(intOf(before, *property)) + "->" +
                            std::to_string(intOf(after, *property));
                lines.push_back(line);
            }));
        CallbackLifetime o = s.installObserver(
            Observable::ObjectObserver([&](const Observable&, const Observable&) { lines.push_back("O"); }));
        // The changes are made on a separate storage, so s sees them together in one assignment.
        ValueStorage next(g.derived);
        c.change(next.getMutableData());
        s = next;
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST(ValueStorage, AListItemIsReportedAsItsListAndAPropertyAsItself) {
    const Groups& g = groups();
    ValueStorage s(g.derived);
    std::vector<const PropertyDefinition*> reported;
    CallbackLifetime p = s.installObserver(
        Observable::PropertyObserver([&](const SharedPtr<PropertyDefinition>& property, const Observable&,
                                         const Observable&) { reported.push_back(property.get()); }));
    // This copy equals s, so the reports below also show that observeProperty does not compare
    // values: the caller decides that something has changed.
    const ValueStorage previous(s);
    s.observeProperty(g.tags->getItemProperty(), previous);
    // The list is empty here, so index 2 addresses no existing item. The report needs just the
    // list that the item property belongs to.
    s.observeProperty(*g.tags->createItemProperty(2), previous);
    s.observeProperty(*g.b, previous);
    EXPECT_EQ(reported, (std::vector<const PropertyDefinition*>{g.tags.get(), g.tags.get(), g.b.get()}));
}

TEST(ValueStorageProxy, AddressesTheStorageOrOneItemOfAList) {
    const Groups& g = groups();
    ValueStorage s(g.derived);
    const int32_t seven = 7;
    tagsIn(s.getMutableData()).resize(3, &seven);
    const ValueStorageProxy own(s);
    EXPECT_EQ(own.getData(), s.getData());
    EXPECT_EQ(&own.getStorage(), &s);
    EXPECT_EQ(own.getBackingStore(), s.getBackingStore());

    // Writing an item detaches the group value from the snapshot, then the items from its list.
    const ValueStorage snapshot(s);
    // This extra reference keeps the original item store alive, so its address can be compared
    // after the write.
    const SharedPtr<BackingStore> items = tagsOf(s).getBackingStore();
    ValueStorageProxy item(s, g.tags, 1);
    EXPECT_EQ(*static_cast<const int32_t*>(item.getData()), 7);
    EXPECT_EQ(item.getBackingStore(), items);
    *static_cast<int32_t*>(item.getMutableData()) = 9;
    EXPECT_NE(s.getBackingStore(), snapshot.getBackingStore());
    EXPECT_NE(item.getBackingStore(), items);
    EXPECT_EQ(*static_cast<const int32_t*>(item.getData()), 9);
    // The snapshot still refers to the original item store, in which item 1 is 7, while s now has
    // 9.
    EXPECT_EQ(SharedPtr<BackingStore>(tagsOf(snapshot).getBackingStore()), items);
    EXPECT_EQ(*static_cast<const int32_t*>(tagsOf(snapshot).getItemData(1)), 7);
    // An item lies inside the array of its list and has no storage object to hand out, so both
    // accessors throw.
    EXPECT_EQ(messageOf([&] { item.getStorage(); }), u"Value storage for list items it not available.");
    EXPECT_EQ(messageOf([&] { item.getMutableStorage(); }),
              u"Value storage for list items it not available.");

    // A list placed in no group, or a storage without a value, addresses nothing.
    const auto loose = makeSharedPtr<ListPropertyDefinition>(String(u"loose"), int32Type());
    ValueStorage empty;
    // The proxies are copied out of the initializer list, whose elements are const, because
    // getMutableData needs a mutable one.
    for (ValueStorageProxy nothing : {ValueStorageProxy(s, loose, 0), ValueStorageProxy(empty, g.tags, 0)}) {
        EXPECT_FALSE(nothing.getData());
        EXPECT_FALSE(nothing.getMutableData());
        EXPECT_FALSE(nothing.getBackingStore());
    }
}

TEST(GroupStorage, WithoutDecoratorsAKnownTypeIsNotWritten) {
    const Groups& g = groups();
    kestrix::testing::RecordingSerializer recording;
    GroupStorage::serializeGroupTypeId(recording, g.derived);
    EXPECT_TRUE(recording.log.empty());
    // Without the saver a reader could not find out the type, so a null group is refused, and that
    // before anything is written.
    EXPECT_EQ(messageOf([&] { GroupStorage::serializeGroupTypeId(recording, nullptr); }),
              u"Undefined groups cannot be serialized without the ITypeDefinitionSaver decorator.");
    EXPECT_TRUE(recording.log.empty());
    // The simple text writer marks an unknown group instead, unless its filter skips the value.
    Verrin::SimpleTextSerializer text;
    GroupStorage::serializeGroupTypeId(text, nullptr);
    EXPECT_EQ(text.getResult(), u"null");
    Verrin::SimpleTextSerializer filtered;
    // A filter that returns false also suppresses the null marker, so the result stays empty.
    filtered.valueFilter = [](Verrin::Detail::SerializerBase&, Verrin::TypeIndex, const char*, const void*) {
        return false;
    };
    GroupStorage::serializeGroupTypeId(filtered, nullptr);
    EXPECT_EQ(filtered.getResult(), u"");

    kestrix::testing::StructuredDeserializer reader({});
    // The reader has no input, so getting the expected type back shows that nothing is read for
    // it.
    EXPECT_EQ(GroupStorage::deserializeGroupTypeId(reader, g.derived), g.derived);
    EXPECT_EQ(messageOf([&] { GroupStorage::deserializeGroupTypeId(reader, nullptr); }),
              u"Undefined groups cannot be deserialized without the ITypeDefinitionLoader decorator.");
}

TEST(GroupStorage, TheDecoratorsWriteAndReadTheType) {
    const Groups& g = groups();
    struct Saver final : Verrin::DataObjects::ITypeDefinitionSaver {
        std::vector<const TypeDefinition*> saved;
        void serializeTypeDefinition(Verrin::ISerializer&, const SharedPtr<TypeDefinition>& type) override {
            saved.push_back(type.get());
        }
    } saver;
    kestrix::testing::RecordingSerializer recording;
    // The context wraps a pointer to the local saver, which is declared first and so outlives the
    // serializer.
    recording.addContext(
        makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionSaver>>(&saver));
    GroupStorage::serializeGroupTypeId(recording, g.derived);
    // With a saver present a null group is no error; it is handed on like any other type.
    GroupStorage::serializeGroupTypeId(recording, nullptr);
    EXPECT_EQ(saver.saved, (std::vector<const TypeDefinition*>{g.derived.get(), nullptr}));

    struct Loader final : Verrin::DataObjects::ITypeDefinitionLoader {
        SharedPtr<TypeDefinition> type;
        SharedPtr<TypeDefinition> deserializeTypeDefinition(Verrin::IDeserializer&) override { return type; }
    } loader;
    kestrix::testing::StructuredDeserializer reader({});
    reader.addContext(
        makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::DataObjects::ITypeDefinitionLoader>>(&loader));
    // The stored type wins over the expected one.
    loader.type = g.base;
    EXPECT_EQ(GroupStorage::deserializeGroupTypeId(reader, g.derived), g.base);
    // A null from the loader is a valid answer and is returned as such, without falling back to
    // the expected type.
    loader.type = nullptr;
    EXPECT_EQ(GroupStorage::deserializeGroupTypeId(reader, g.derived), nullptr);
    // The loader may return any type definition, so the result is checked and a type that is no
    // group is refused by name.
    loader.type = int32Type();
    EXPECT_EQ(messageOf([&] { GroupStorage::deserializeGroupTypeId(reader, g.derived); }),
              u"The type \"int32\" does not represent a group.");
}

}  // namespace
