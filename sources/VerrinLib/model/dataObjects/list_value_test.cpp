/*
 * Tests capacity growth, detaching of shared lists, resizing, equality and the release of stores,
 * all with 32-bit integers. The helpers build a list by appending and read it back as a vector, so
 * a test can compare whole contents. Sharing is set up by copying a list, and a test then checks
 * both the written list and the one that must stay unchanged.
 */
#include "sources/VerrinLib/model/dataObjects/list_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"

namespace {

using Verrin::SharedPtr;
using Verrin::String;
using Verrin::DataObjects::BackingStore;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::TypeDefinition;

SharedPtr<TypeDefinition> intType(const char16_t* name = u"int32") {
    return kestrix::testing::trivialType<int32_t>(name);
}

// Reads through the const accessor, so looking at a list does not detach it.
std::vector<int32_t> items(const ListValue& list) {
    std::vector<int32_t> out;
    for (int64_t i = 0; i < list.getSize(); ++i)
        out.push_back(*static_cast<const int32_t*>(list.getItemData(i)));
    return out;
}

// One insertion per value, so the capacity follows the growth steps: three values end at 3, five
// at 6.
ListValue listOf(const SharedPtr<TypeDefinition>& type, std::vector<int32_t> values) {
    ListValue list(type);
    for (int32_t v : values) list.insertItem(list.getSize(), &v);
    return list;
}

TEST(ListValue, GrowsByHalfAgain) {
    const auto type = intType();
    ListValue list(type);
    EXPECT_EQ(list.getSize(), 0);
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_FALSE(list.getData());
    std::vector<int64_t> capacities;
    for (int32_t i = 0; i < 6; ++i) {
        list.insertItem(0, &i);
        capacities.push_back(list.getCapacity());
    }
    // Half again of 1 is 1 in whole numbers, so the needed size wins up to 4; then 4 + 2 = 6
    // leaves room for the sixth item.
    EXPECT_EQ(capacities, (std::vector<int64_t>{1, 2, 3, 4, 6, 6}));
    // The seventh item exceeds 6, giving 6 + 3 = 9. A null value appends a default item, here 0.
    list.insertItem(6, nullptr);
    EXPECT_EQ(list.getCapacity(), 9);
    EXPECT_EQ(items(list), (std::vector<int32_t>{5, 4, 3, 2, 1, 0, 0}));
    list.removeItem(1);
    EXPECT_EQ(items(list), (std::vector<int32_t>{5, 3, 2, 1, 0, 0}));
}

TEST(ListValue, ASharedListIsCopiedBeforeItChanges) {
    const auto type = intType();
    ListValue a = listOf(type, {1, 2, 3});
    a.reserve(10);
    ListValue b = a;
    EXPECT_EQ(a.getBackingStore().useCount(), 2);
    const int32_t four = 4;
    b.insertItem(3, &four);
    // Four items would fit in 10, but the store is shared, so its replacement is grown: 10 + 5 =
    // 15.
    EXPECT_EQ(b.getCapacity(), 15);
    EXPECT_EQ(items(a), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(items(b), (std::vector<int32_t>{1, 2, 3, 4}));
    // Writing an item detaches as well.
    ListValue c = a;
    *static_cast<int32_t*>(c.getMutableItemData(0)) = 9;
    EXPECT_EQ(items(a), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(items(c), (std::vector<int32_t>{9, 2, 3}));
    // Reserving below the capacity does nothing, shared or not.
    ListValue d = a;
    d.reserve(4);
    // Still the same store, since a capacity of 10 already covers 4.
    EXPECT_EQ(d.getBackingStore(), a.getBackingStore());
}

TEST(ListValue, Resize) {
    const auto type = intType();
    const int32_t fill = 7;
    struct Row {
        std::vector<int32_t> start;
        int64_t newSize;
        const int32_t* fill;
        bool shared;
        std::vector<int32_t> result;
        int64_t capacity;
    };
    const Row rows[] = {
        {{1, 2, 3, 4, 5}, 3, nullptr, false, {1, 2, 3}, 6},  // keeps its capacity
        {{1, 2, 3, 4, 5}, 3, nullptr, true, {1, 2, 3}, 6},   // shared: a copy of the same capacity
        {{1, 2}, 5, &fill, false, {1, 2, 7, 7, 7}, 5},       // max(5, 2 + 1)
        {{1, 2}, 5, nullptr, false, {1, 2, 0, 0, 0}, 5},
        {{1, 2, 3}, 0, nullptr, false, {}, 0},        // releases the array
        {{1, 2, 3}, 3, nullptr, true, {1, 2, 3}, 3},  // the same size: nothing
    };
    for (const Row& row : rows) {
        ListValue list = listOf(type, row.start);
        if (row.start.size() == 5) list.reserve(6);
        // The copy raises the use count to 2 and sends resize to a new store; an unshared row gets
        // an unrelated empty list instead.
        const ListValue other = row.shared ? list : ListValue(type);
        list.resize(row.newSize, row.fill);
        EXPECT_EQ(items(list), row.result);
        EXPECT_EQ(list.getCapacity(), row.capacity);
        if (row.newSize == 0) {
            EXPECT_FALSE(list.getData());
        }
        if (row.shared) {
            // The other holder must still see the items from before the resize.
            EXPECT_EQ(items(other), row.start);
        }
    }
}

TEST(ListValue, Equality) {
    const auto type = intType();
    const ListValue empty(type);
    EXPECT_TRUE(empty.areValuesEqual(ListValue(type)));
    // Both lists are empty, so it is the item type alone that makes them differ.
    EXPECT_FALSE(empty.areValuesEqual(ListValue(intType(u"other"))));
    const ListValue a = listOf(type, {1, 2});
    EXPECT_TRUE(a.areValuesEqual(listOf(type, {1, 2})));
    EXPECT_FALSE(a.areValuesEqual(listOf(type, {1, 3})));
    EXPECT_FALSE(a.areValuesEqual(listOf(type, {1})));
}

TEST(ListValue, StoresLeaveTheStatisticsWithTheirLastList) {
    const uint64_t count0 = BackingStore::getTotalCount();
    {
        ListValue a = listOf(intType(), {1, 2, 3});
        ListValue b = a;
        // The smaller stores outgrown while appending are gone already, and a and b hold one
        // between them.
        EXPECT_EQ(BackingStore::getTotalCount(), count0 + 1);
        b.removeItem(0);
        // The removal detaches b, which adds a second store.
        EXPECT_EQ(BackingStore::getTotalCount(), count0 + 2);
    }
    EXPECT_EQ(BackingStore::getTotalCount(), count0);
}

}  // namespace
