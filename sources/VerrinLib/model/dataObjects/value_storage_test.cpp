#include "sources/VerrinLib/model/dataObjects/value_storage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using Verrin::CallbackLifetime;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::BackingStore;
using Verrin::DataObjects::ListBackingStore;
using Verrin::DataObjects::Observable;
using Verrin::DataObjects::SimpleBackingStore;
using Verrin::DataObjects::StorageSnapshot;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::ValueStorage;

using kestrix::testing::holding;
using kestrix::testing::int32Type;
using kestrix::testing::read;
using kestrix::testing::trivialType;

TEST(ValueStorage, CopiesShareOneStoreUntilOneIsWritten) {
    const uint64_t count0 = BackingStore::getTotalCount();
    const uint64_t bytes0 = BackingStore::getTotalBytes();
    ValueStorage a = holding(5);
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
    EXPECT_EQ(BackingStore::getTotalBytes(), bytes0 + 4);
    ValueStorage b(a);
    EXPECT_EQ(a.getBackingStore().useCount(), 2);
    EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
    *static_cast<int32_t*>(b.getMutableData()) = 7;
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
    const int64_t both = (int64_t(9) << 32) | 3;
    const SharedPtr<BackingStore> store = Verrin::makeSharedPtr<SimpleBackingStore>(pair, &both);
    const unsigned char* bytes = static_cast<const unsigned char*>(store->getData());
    ValueStorage view(int32Type(), store, bytes + 4);
    EXPECT_EQ(view.getOffset(), 4);
    EXPECT_EQ(read(view), 9);
    *static_cast<int32_t*>(view.getMutableData()) = 11;
    EXPECT_NE(view.getBackingStore(), store);
    EXPECT_EQ(view.getBackingStore()->getByteSize(), 4u);
    EXPECT_EQ(view.getOffset(), 0);
    EXPECT_EQ(read(view), 11);
    EXPECT_EQ(*static_cast<const int64_t*>(store->getData()), both);
}

TEST(ValueStorage, EmptyStoragesAndAssignment) {
    ValueStorage empty(SharedPtr<TypeDefinition>(), nullptr);
    EXPECT_FALSE(empty.getData());
    EXPECT_FALSE(empty.getMutableData());
    empty = holding(4);
    EXPECT_EQ(empty.getType(), int32Type());
    EXPECT_EQ(read(empty), 4);

    ValueStorage typed = holding(1);
    const SharedPtr<BackingStore> store = typed.getBackingStore();
    const ValueStorage sources[] = {ValueStorage(trivialType<int32_t>(u"other"), nullptr), ValueStorage()};
    for (const ValueStorage& source : sources) {
        EXPECT_EQ(messageOf([&] { typed = source; }),
                  u"Cannot change the type definition of a valid value storage.");
        EXPECT_EQ(typed.getBackingStore(), store);
    }
    EXPECT_EQ(read(typed), 1);
}

// Every notification as "observer:previous->current".
struct Log {
    std::vector<std::string> lines;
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
    CallbackLifetime a = s.installObserver(log.observer("A"));
    CallbackLifetime b = s.installObserver(log.observer("B"));
    CallbackLifetime c = s.installObserver(log.observer("C"));
    s = holding(2);
    s = holding(2);  // unchanged: nothing
    b.reset();
    s.resetData(nullptr, true);
    s.resetData(nullptr, false);
    const int32_t three = 3;
    s.resetData(&three, false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B:1->2", "C:1->2", "A:2->0", "C:2->0"}));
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
    ValueStorage copy(*storages.findValue(5));
    EXPECT_FALSE(copy.hasObservers());
}

TEST(ValueStorage, ObserversMayRemoveObserversWhileNotified) {
    ValueStorage s = holding(1);
    Log log;
    CallbackLifetime a, b, c;
    a = s.installObserver(log.observer("A"));
    b = s.installObserver(Observable::ObjectObserver([&](const Observable&, const Observable&) {
        log.lines.push_back("B");
        b.reset();
        c.reset();
    }));
    c = s.installObserver(log.observer("C"));
    s = holding(2);
    s = holding(3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B", "A:2->3"}));
}

// Identifiers near the top of the 32-bit range keep the installation order.
TEST(ValueStorage, ObserverOrderSurvivesLargeIdentifiers) {
    Verrin::DataObjects::Detail::overrideObserverSeedForTests(INT32_MAX - 1);
    ValueStorage s = holding(1);
    Log log;
    CallbackLifetime a = s.installObserver(log.observer("A"));
    CallbackLifetime b = s.installObserver(log.observer("B"));
    CallbackLifetime c = s.installObserver(log.observer("C"));
    Verrin::DataObjects::Detail::overrideObserverSeedForTests(0);
    s = holding(2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A:1->2", "B:1->2", "C:1->2"}));
}

TEST(ValueStorage, SnapshotsTellWhetherAnObservedValueChanged) {
    ValueStorage s = holding(1);
    const StorageSnapshot<ValueStorage> unobserved(s);
    *static_cast<int32_t*>(s.getMutableData()) = 2;
    EXPECT_FALSE(unobserved.needsObserving());
    Log log;
    CallbackLifetime a = s.installObserver(log.observer("A"));
    const StorageSnapshot<ValueStorage> same(s);
    EXPECT_FALSE(same.needsObserving());
    const StorageSnapshot<ValueStorage> snapshot(s);
    *static_cast<int32_t*>(s.getMutableData()) = 3;
    EXPECT_TRUE(snapshot.needsObserving());
    EXPECT_EQ(read(snapshot.getPrevious()), 2);
}

TEST(BackingStore, ListStoresCountOnlyWhenTheyHoldAnArray) {
    const uint64_t count0 = BackingStore::getTotalCount();
    const uint64_t bytes0 = BackingStore::getTotalBytes();
    {
        ListBackingStore empty(int32Type());
        EXPECT_FALSE(empty.getData());
        const ListBackingStore none(int32Type(), 0, 0, nullptr, 0, nullptr);
        EXPECT_FALSE(none.getData());
        EXPECT_EQ(BackingStore::getTotalCount(), count0);
        const int32_t sources[] = {1, 2};
        const int32_t fill = 9;
        ListBackingStore list(int32Type(), 4, 6, sources, 2, &fill);
        EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
        EXPECT_EQ(BackingStore::getTotalBytes(), bytes0 + 24);
        const int32_t five = 5;
        list.insertInplace(1, &five);
        list.removeInplace(0);
        list.resizeInplace(6, nullptr);
        const int32_t* items = static_cast<const int32_t*>(list.getData());
        EXPECT_EQ(std::vector<int32_t>(items, items + list.getSize()),
                  (std::vector<int32_t>{5, 2, 9, 9, 0, 0}));
    }
    EXPECT_EQ(BackingStore::getTotalCount(), count0);
    EXPECT_EQ(BackingStore::getTotalBytes(), bytes0);
}

}  // namespace
