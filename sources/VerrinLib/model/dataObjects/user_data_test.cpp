/*
 * Tests that a UserData keeps its entries intact under merging, inserting and erasing, and that a
 * UserDataOwner allocates late and copies correctly. The first two tests fill one metadata map,
 * merge a second into it and then read the result in iteration order. The last two work on the
 * owner: when it has data at all, and what two owners share after a copy or hand over in a move.
 */
#include "sources/VerrinLib/model/dataObjects/user_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::Any;
using Verrin::String;
using Verrin::DataObjects::UserData;
using Verrin::DataObjects::UserDataOwner;
using Verrin::DataObjects::ValueStorage;

using kestrix::testing::holding;
using kestrix::testing::read;

String key(int i) {
    // Counting from 1000 gives all keys used here four digits, so text order equals number order;
    // without it "Key10" would sort before "Key2" and the ordered comparisons would fail.
    const std::string text = "Morvek.Key" + std::to_string(1000 + i);
    return String::fromAscii(text.c_str(), static_cast<int>(text.size()));
}

// Both ways of including: a few entries one by one, many by one merge.
TEST(UserData, IncludingMetadataKeepsPresentValues) {
    for (const int incoming : {3, 100}) {
        UserData data;
        // Even keys are present beforehand with negated values. For 3 incoming entries the map
        // starts with 0 and -2; the merge adds only key 1, and the result reads 0, 1, -2.
        for (int i = 0; i < incoming; i += 2) data.getMutableMetadata().insert(key(i), holding(-i));
        const int present = data.getMetadata().size();
        UserData::MetadataMap more;
        for (int i = 0; i < incoming; ++i) more.insert(key(i), holding(i));
        data.includeMetadata(more);
        ASSERT_EQ(data.getMetadata().size(), incoming) << incoming << " " << present;
        int i = 0;
        for (const auto& [k, v] : data.getMetadata()) {
            EXPECT_EQ(kestrix::testing::utf8(k), kestrix::testing::utf8(key(i)));
            EXPECT_EQ(read(v), i % 2 == 0 ? -i : i) << incoming << " " << i;
            ++i;
        }
    }
}

// Entries of different types share one map: inserting ahead of them or erasing before them
// moves them along without assigning one typed storage to another.
TEST(UserData, MetadataOfDifferentTypesInsertsAndErasesAnywhere) {
    using kestrix::testing::utf8;
    const auto doubleType = kestrix::testing::trivialType<double>(u"double");
    const double half = 0.5;
    UserData data;
    // The map starts with keys 2 and 3, so the merged keys 0 and 1 must go in front and push an
    // int32 and a double entry along.
    data.getMutableMetadata().insert(key(2), holding(2));
    data.getMutableMetadata().insert(key(3), ValueStorage(doubleType, &half));
    UserData::MetadataMap more;
    more.insert(key(0), ValueStorage(doubleType, &half));
    more.insert(key(1), holding(1));
    data.includeMetadata(more);
    ASSERT_EQ(data.getMetadata().size(), 4);
    std::vector<std::string> types;
    for (const auto& [k, v] : data.getMetadata())
        types.push_back(utf8(k) + " " + utf8(v.getType()->getName()));
    EXPECT_EQ(types, (std::vector<std::string>{"Morvek.Key1000 double", "Morvek.Key1001 int32",
                                               "Morvek.Key1002 int32", "Morvek.Key1003 double"}));
    // Erasing the first entry shifts the other three down across the type change: an int32 lands
    // where a double was, and the double at the end must still read 0.5.
    EXPECT_TRUE(data.getMutableMetadata().erase(key(0)));
    ASSERT_EQ(data.getMetadata().size(), 3);
    EXPECT_EQ(read(data.getMetadata().begin()->second), 1);
    EXPECT_EQ(*static_cast<const double*>((data.getMetadata().end() - 1)->second.getData()), 0.5);
}

TEST(UserDataOwner, HoldsNothingUntilWritten) {
    UserDataOwner owner;
    // The count is taken once the owner exists, so the equality below covers just the reading
    // calls and the temporary owner.
    const int64_t allocations = Verrin::getVerrinMemoryStats().allocationCount;
    EXPECT_TRUE(owner.getUserData().empty());
    EXPECT_EQ(&owner.getUserData(), &UserDataOwner().getUserData());  // one shared empty instance
    EXPECT_FALSE(owner.hasUserData());
    EXPECT_EQ(Verrin::getVerrinMemoryStats().allocationCount, allocations);
    UserData& made = owner.getMutableUserData();
    EXPECT_EQ(&owner.getMutableUserData(), &made);
    // Storing an empty UserData counts as having none, even though the owner held an instance a
    // moment ago.
    owner.setUserData(UserData());
    EXPECT_FALSE(owner.hasUserData());
    UserData native;
    native.getMutableNativeValues().insert(String(u"Morvek.Quantity"), Any(42));
    owner.setUserData(std::move(native));
    EXPECT_TRUE(native.empty());
    ASSERT_TRUE(owner.hasUserData());
    EXPECT_EQ(*owner.getUserData().getNativeValues().find(String(u"Morvek.Quantity"))->second.get<int>(), 42);
}

TEST(UserDataOwner, CopiesShareMetadataUntilWrittenAndCopyNativeValues) {
    UserDataOwner source;
    source.getMutableUserData().getMutableMetadata().insert(String(u"Morvek.Ui.Name"), holding(1));
    source.getMutableUserData().getMutableNativeValues().insert(String(u"Morvek.Quantity"),
                                                                Any(String(u"m")));
    UserDataOwner copy(source);
    ValueStorage* copied =
        copy.getMutableUserData().getMutableMetadata().findValue(String(u"Morvek.Ui.Name"));
    ASSERT_TRUE(copied);
    // Copying the map copied the storages, which still point at one backing store. Looking an
    // entry up for writing does not separate them; the getMutableData call below does, which is
    // why the source still reads 1.
    EXPECT_EQ(copied->getBackingStore(),
              source.getUserData().getMetadata().find(String(u"Morvek.Ui.Name"))->second.getBackingStore());
    *static_cast<int32_t*>(copied->getMutableData()) = 2;
    EXPECT_EQ(read(source.getUserData().getMetadata().find(String(u"Morvek.Ui.Name"))->second), 1);
    const auto* a = source.getUserData().getNativeValues().find(String(u"Morvek.Quantity")).get();
    const auto* b = copy.getUserData().getNativeValues().find(String(u"Morvek.Quantity")).get();
    // Native values have no shared store to detach later, so the copy must hold its own object
    // from the start.
    EXPECT_NE(a->second.getData(), b->second.getData());
    UserDataOwner moved(std::move(copy));
    EXPECT_FALSE(copy.hasUserData());
    EXPECT_TRUE(moved.hasUserData());
}

}  // namespace
