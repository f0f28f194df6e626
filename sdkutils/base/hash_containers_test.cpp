#include "sdkutils/base/hash_containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdkutils/base/char_string.h"

using TsUtils::CharString;
using TsUtils::hashlittle;
using TsUtils::IntHashMap;
using TsUtils::IntHashSet;
using TsUtils::PtrHashMap;
using TsUtils::PtrHashSet;
using TsUtils::StringHashMap;

namespace {

uint32_t intHash(uint32_t key) { return hashlittle(&key, 4, 0); }

// The first n integer keys from start whose home slot in a table of capacity slots is home.
std::vector<uint32_t> keysWithHome(uint32_t home, uint32_t capacity, size_t n, uint32_t start = 0) {
    std::vector<uint32_t> keys;
    for (uint32_t k = start; keys.size() < n; ++k)
        if ((intHash(k) & (capacity - 1)) == home) keys.push_back(k);
    return keys;
}

uint32_t keyWithHome(uint32_t home, uint32_t capacity, uint32_t start = 0) {
    return keysWithHome(home, capacity, 1, start)[0];
}

// Occupied slots and their keys, in slot order.
template <class Table>
std::vector<std::pair<uint32_t, uint32_t>> layout(const Table& table) {
    std::vector<std::pair<uint32_t, uint32_t>> slots;
    for (auto entry : table) slots.emplace_back(entry.index, entry.key);
    return slots;
}

}  // namespace

// ---- Sizing ----

TEST(HashSizing, InitRules) {
    struct Case {
        uint32_t expected;
        float maxLoad, minLoad;
        uint32_t capacity;
        float storedMax, storedMin;
    } cases[] = {
        {10, 0.8f, 0.25f, 16, 0.8f, 0.25f},   {0, 0.8f, 0.25f, 8, 0.8f, 0.25f},
        {8, 1.0f, 0.5f, 8, 0.85f, 0.4f},      {8, 0.8f, 0.5f, 16, 0.8f, 0.32f},
        {12, 0.75f, 0.1f, 16, 0.75f, 0.1f},   {13, 0.8f, 0.25f, 32, 0.8f, 0.25f},
        {100, 0.8f, 0.25f, 128, 0.8f, 0.25f}, {6, 0.9f, 0.3f, 8, 0.85f, 0.3f},
        {1, 0.0f, 0.1f, 8, 0.85f, 0.1f},      {20, -1.0f, 0.2f, 32, 0.85f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.expected << " " << c.maxLoad << " " << c.minLoad);
        IntHashSet set(c.expected, c.maxLoad, c.minLoad);
        EXPECT_EQ(set.capacity(), c.capacity);
        EXPECT_FLOAT_EQ(set.maxLoad(), c.storedMax);
        EXPECT_FLOAT_EQ(set.minLoad(), c.storedMin);
        EXPECT_EQ(set.probeLimit(), 4u);
        EXPECT_EQ(set.count(), 0u);
        EXPECT_EQ(set.expectedCount(), c.expected);
    }
}

TEST(HashSizing, EveryMemberDefaultsToTenEntries) {
    StringHashMap<CharString> strings;
    PtrHashMap<void*> pointers;
    IntHashMap<int> ints;
    EXPECT_EQ(strings.capacity(), 16u);
    EXPECT_EQ(pointers.capacity(), 16u);
    EXPECT_EQ(ints.capacity(), 16u);
    EXPECT_FLOAT_EQ(strings.maxLoad(), 0.8f);
    EXPECT_FLOAT_EQ(pointers.minLoad(), 0.25f);
}

TEST(HashSizing, ClearRunsInitWithTheStoredLoads) {
    IntHashSet set(8, 1.0f, 0.5f);
    for (uint32_t k = 0; k < 6; ++k) set.insert(k);
    set.clear();
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(set.find(3), set.capacity());
    // The stored max load 0.85 no longer covers 8 entries in 8 slots, and the min load is
    // capped again at 0.4 of it.
    EXPECT_EQ(set.capacity(), 16u);
    EXPECT_FLOAT_EQ(set.maxLoad(), 0.85f);
    EXPECT_FLOAT_EQ(set.minLoad(), 0.34f);
}

// ---- Growth ----

TEST(HashGrowth, DoublesWhenAnInsertFindsTheLoadOverTheMax) {
    IntHashMap<int> map;  // 16 slots, max load 0.8
    for (uint32_t k = 0; k < 13; ++k) map.insert(k, static_cast<int>(k) + 100);
    EXPECT_EQ(map.capacity(), 16u);  // the 13th insertion saw 12 / 16 = 0.75
    map.insert(13, 113);             // sees 13 / 16 = 0.8125 first
    EXPECT_EQ(map.capacity(), 32u);
    for (uint32_t k = 0; k < 14; ++k) EXPECT_EQ(map.valueAt(map.find(k)), static_cast<int>(k) + 100);
}

TEST(HashGrowth, DoublesBeforeTheLookupEvenForAPresentKey) {
    IntHashMap<int> map;
    for (uint32_t k = 0; k < 13; ++k) map.insert(k, 1);
    const uint32_t index = map.insert(5, 2);
    EXPECT_EQ(map.capacity(), 32u);
    EXPECT_EQ(map.count(), 13u);
    EXPECT_EQ(index, map.find(5));
    EXPECT_EQ(map.valueAt(index), 1);
}

TEST(HashGrowth, DisplacesAnEntryTowardsTheFreeSlot) {
    // Slots 0..4 hold entries at home; a sixth key with home 0 finds slot 5 free, 5 slots
    // away. The entry of slot 2 (home 2) can reach slot 5, so it moves there and the new
    // key takes slot 2. The entry of slot 1 (home 1) is the first scanned, but slot 5 lies
    // 4 slots from its home: out of reach.
    IntHashSet set;
    std::vector<uint32_t> atHome;
    for (uint32_t home = 0; home < 5; ++home) atHome.push_back(keyWithHome(home, 16));
    for (uint32_t k : atHome) set.insert(k);
    for (uint32_t home = 0; home < 5; ++home) ASSERT_EQ(set.find(atHome[home]), home);

    const uint32_t crowding = keyWithHome(0, 16, atHome[0] + 1);
    EXPECT_EQ(set.insert(crowding), 2u);
    EXPECT_EQ(set.find(atHome[2]), 5u);
    EXPECT_EQ(set.find(atHome[1]), 1u);
    EXPECT_EQ(set.find(atHome[3]), 3u);
    EXPECT_EQ(set.probeLimit(), 4u);
    EXPECT_EQ(set.capacity(), 16u);
}

TEST(HashGrowth, ProbeLimitGrowsByFourWhileTheLoadIsUnderHalf) {
    // 40 keys with one home in 128 slots: no entry can be displaced, so each key one slot
    // further raises the limit by 4 when needed, past 32 as the load stays under 0.5.
    IntHashSet set(100, 0.8f, 0.25f);
    ASSERT_EQ(set.capacity(), 128u);
    const std::vector<uint32_t> keys = keysWithHome(0, 128, 40);
    for (size_t n = 1; n <= keys.size(); ++n) {
        EXPECT_EQ(set.insert(keys[n - 1]), n - 1);
        EXPECT_EQ(set.probeLimit(), 4 * ((n - 1) / 4 + 1)) << n;
    }
    EXPECT_EQ(set.probeLimit(), 40u);
    EXPECT_EQ(set.capacity(), 128u);
    for (size_t n = 0; n < keys.size(); ++n) EXPECT_EQ(set.find(keys[n]), n);
}

TEST(HashGrowth, DoublesWhenTheLimitReached32AtHalfLoad) {
    IntHashSet set(40, 0.85f, 0.25f);
    ASSERT_EQ(set.capacity(), 64u);
    const std::vector<uint32_t> keys = keysWithHome(0, 64, 33);
    for (size_t n = 0; n < 32; ++n) set.insert(keys[n]);
    EXPECT_EQ(set.capacity(), 64u);
    EXPECT_EQ(set.probeLimit(), 32u);
    // The 33rd key lies 32 slots from home with 32 / 64 = 0.5 loaded: the table doubles.
    set.insert(keys[32]);
    EXPECT_EQ(set.capacity(), 128u);
    EXPECT_EQ(set.count(), 33u);
    for (uint32_t k : keys) EXPECT_NE(set.find(k), set.capacity()) << k;
    // The rehash starts again from a limit of 4; the keys now split over two homes.
    EXPECT_LT(set.probeLimit(), 32u);

    set.clear();
    EXPECT_EQ(set.probeLimit(), 4u);
}

// ---- Erase ----

TEST(HashErase, BackwardShiftKeepsLaterLookupsValid) {
    struct Case {
        const char* name;
        std::vector<uint32_t> homes;    // inserted in this order, each a fresh key
        size_t erased;                  // index into homes
        std::vector<int> expectedSlot;  // slot of every key afterwards, -1 for the erased one
    } cases[] = {
        // Entries cut off from their home move back; entries at or after the hole's
        // successor's home stay.
        {"run", {0, 0, 1, 3, 3, 5}, 0, {-1, 0, 1, 3, 4, 5}},
        {"wraps", {15, 15, 0, 2}, 0, {-1, 15, 0, 2}},
        {"middle", {4, 4, 4, 5}, 1, {4, -1, 5, 6}},
        {"at home stays", {7, 8, 8}, 0, {-1, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntHashSet set;
        std::vector<uint32_t> keys;
        uint32_t next = 0;
        for (uint32_t home : c.homes) {
            keys.push_back(keyWithHome(home, 16, next));
            next = keys.back() + 1;
            set.insert(keys.back());
        }
        EXPECT_TRUE(set.erase(keys[c.erased]));
        EXPECT_EQ(set.count(), keys.size() - 1);
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint32_t expected = c.expectedSlot[i] < 0 ? set.capacity() : c.expectedSlot[i];
            EXPECT_EQ(set.find(keys[i]), expected) << i;
        }
    }
}

TEST(HashErase, AbsentKeyLeavesTheTableUnchanged) {
    IntHashMap<int> map;
    for (uint32_t k = 0; k < 10; ++k) map.insert(k * 7, static_cast<int>(k));
    const auto before = layout(map);
    EXPECT_EQ(map.find(1000), map.capacity());
    EXPECT_FALSE(map.erase(1000));
    EXPECT_FALSE(map.eraseAt(map.capacity()));
    EXPECT_FALSE(map.eraseAt(map.capacity() + 5));
    uint32_t emptySlot = 0;
    while (map.occupied(emptySlot)) ++emptySlot;
    EXPECT_FALSE(map.eraseAt(emptySlot));
    EXPECT_EQ(layout(map), before);
    EXPECT_EQ(map.count(), 10u);

    EXPECT_TRUE(map.eraseAt(map.find(14)));
    EXPECT_EQ(map.find(14), map.capacity());
    EXPECT_EQ(map.count(), 9u);
}

TEST(HashErase, HalvesOnlyWhileHalfTheTableHoldsTheExpectedCount) {
    IntHashSet set;  // 10 expected, max load 0.8, min load 0.25
    for (uint32_t k = 0; k < 14; ++k) set.insert(k);
    ASSERT_EQ(set.capacity(), 32u);
    for (uint32_t k = 0; k < 6; ++k) set.erase(k);
    EXPECT_EQ(set.capacity(), 32u);  // 8 / 32 is not under 0.25
    set.erase(6);
    EXPECT_EQ(set.capacity(), 16u);  // 7 / 32 is, and 16 x 0.8 >= 10
    for (uint32_t k = 7; k < 14; ++k) {
        EXPECT_NE(set.find(k), set.capacity()) << k;
        set.erase(k);
    }
    EXPECT_EQ(set.capacity(), 16u);  // 8 x 0.8 < 10
    EXPECT_EQ(set.count(), 0u);
}

TEST(HashErase, HalvingStopsAtOneSlot) {
    // With no expected count every emptying erase halves, down to one slot.
    IntHashSet set(0, 0.8f, 0.25f);
    const uint32_t capacities[] = {4, 2, 1, 1};
    for (uint32_t expected : capacities) {
        set.insert(42);
        EXPECT_TRUE(set.erase(42));
        EXPECT_EQ(set.capacity(), expected);
    }
    for (uint32_t k = 0; k < 20; ++k) set.insert(k);
    EXPECT_EQ(set.count(), 20u);
    for (uint32_t k = 0; k < 20; ++k) EXPECT_NE(set.find(k), set.capacity()) << k;
}

// ---- Maps ----

TEST(HashMaps, InsertOfAPresentKeyKeepsItsValueAndPosition) {
    PtrHashMap<int> map;
    int objects[3];
    const uint32_t index = map.insert(&objects[1], 5);
    EXPECT_EQ(map.insert(&objects[1], 6), index);
    EXPECT_EQ(map.valueAt(index), 5);
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(map.keyAt(index), &objects[1]);
    EXPECT_EQ(map.find(&objects[0]), map.capacity());
}

TEST(HashMaps, SubscriptInsertsZeroForAnAbsentKey) {
    IntHashMap<int> map;
    EXPECT_EQ(map[7], 0);
    EXPECT_EQ(map.count(), 1u);
    map[7] += 5;
    map[7] += 5;
    EXPECT_EQ(map.valueAt(map.find(7)), 10);
    // A slot freed by erase does not hand its old value to the next key.
    map.insert(8, 99);
    map.erase(8);
    map.erase(7);
    EXPECT_EQ(map[8], 0);
    EXPECT_EQ(map[7], 0);
}

TEST(HashMaps, StringKeysAreCopied) {
    StringHashMap<int> map;
    char buffer[] = "alpha";
    const uint32_t index = map.insert(buffer, 1);
    EXPECT_NE(map.keyAt(index), buffer);
    std::strcpy(buffer, "omega");
    EXPECT_EQ(map.find(buffer), map.capacity());
    EXPECT_EQ(map.find("alpha"), index);
    EXPECT_STREQ(map.keyAt(index), "alpha");
    EXPECT_EQ(map.insert("alpha", 2), index);
    EXPECT_EQ(map.valueAt(index), 1);
}

TEST(HashMaps, NullStringKeyIsTheEmptyString) {
    StringHashMap<int> map;
    const uint32_t index = map.insert(nullptr, 3);
    EXPECT_EQ(map.find(""), index);
    EXPECT_EQ(map.find(nullptr), index);
    EXPECT_STREQ(map.keyAt(index), "");
    EXPECT_TRUE(map.erase(""));
    EXPECT_FALSE(map.erase(nullptr));
}

TEST(HashMaps, CharStringValuesHoldOneReference) {
    const CharString value("shared");
    const CharString other("other");
    {
        StringHashMap<CharString> strings;
        PtrHashMap<CharString> pointers;
        strings.insert("a", value);
        pointers.insert(&value, value);
        EXPECT_EQ(value.refCount(), 3);
        strings.insert("a", other);  // present: keeps its value, takes no reference
        EXPECT_EQ(other.refCount(), 1);
        strings["b"] = value;
        EXPECT_EQ(value.refCount(), 4);

        // Rehashing moves values without touching their counts.
        for (int i = 0; i < 200; ++i) strings.insert(std::to_string(i).c_str(), other);
        EXPECT_EQ(other.refCount(), 201);
        for (int i = 0; i < 200; ++i) strings.erase(std::to_string(i).c_str());
        EXPECT_EQ(other.refCount(), 1);
        EXPECT_EQ(value.refCount(), 4);
        EXPECT_EQ(strings.valueAt(strings.find("b")), "shared");

        EXPECT_TRUE(strings.erase("a"));
        EXPECT_EQ(value.refCount(), 3);
        pointers.clear();
        EXPECT_EQ(value.refCount(), 2);
        pointers.insert(&other, value);
    }
    EXPECT_EQ(value.refCount(), 1);
    EXPECT_EQ(other.refCount(), 1);
}

// 16-byte keys hash as their bytes wherever they lie, so keys read from a packed record
// find what aligned ones stored.
TEST(HashMaps, Key16KeysAtOddAddressesMatchAlignedOnes) {
    using TsUtils::Key16;
    using TsUtils::Key16HashSet;
    Key16HashSet set{10, 0.8f, 0.25f};
    alignas(16) unsigned char packed[16 * 40 + 1];
    for (int i = 0; i < 40; ++i) {
        Key16 key;
        for (int b = 0; b < 16; ++b) key.bytes[b] = uint8_t(i * 31 + b * 7);
        EXPECT_EQ(hashlittle(&key, 16, 0), TsUtils::FixedKey<Key16>::hash(key));
        set.insert(key);
        std::memcpy(packed + 1 + 16 * i, &key, 16);
    }
    EXPECT_EQ(set.count(), 40u);
    for (int i = 0; i < 40; ++i) {
        const Key16& odd = *reinterpret_cast<const Key16*>(packed + 1 + 16 * i);
        EXPECT_EQ(hashlittle(packed + 1 + 16 * i, 16, 0), TsUtils::FixedKey<Key16>::hash(odd));
        EXPECT_NE(set.find(odd), set.capacity()) << i;
    }
    Key16 absent{};
    EXPECT_EQ(set.find(absent), set.capacity());
    const Key16& first = *reinterpret_cast<const Key16*>(packed + 1);
    EXPECT_TRUE(set.erase(first));
    EXPECT_FALSE(set.erase(first));
    EXPECT_EQ(set.count(), 39u);
}

TEST(HashMaps, IterationVisitsOccupiedSlotsInOrder) {
    StringHashMap<void*> map;
    int targets[50];
    for (int i = 0; i < 50; ++i) map.insert(("key" + std::to_string(i)).c_str(), &targets[i]);
    for (int i = 0; i < 50; i += 3) map.erase(("key" + std::to_string(i)).c_str());
    std::vector<bool> seen(50);
    int64_t lastIndex = -1;
    size_t visited = 0;
    for (auto [key, value, index] : map) {
        EXPECT_GT(static_cast<int64_t>(index), lastIndex);
        lastIndex = index;
        EXPECT_EQ(map.find(key), index);
        const int i = std::stoi(key + 3);
        EXPECT_NE(i % 3, 0);
        EXPECT_EQ(value, &targets[i]);
        seen[i] = true;
        value = nullptr;  // values are writable through iteration
        ++visited;
    }
    EXPECT_EQ(visited, map.count());
    const auto& constMap = map;
    for (auto entry : constMap) EXPECT_EQ(entry.value, nullptr);

    PtrHashSet set;
    EXPECT_TRUE(set.begin() == set.end());
    set.insert(&targets[0]);
    EXPECT_EQ((*set.begin()).key, &targets[0]);
}

// ---- Differential test against the standard containers ----

namespace {

// Key domains: the keys by index, and back.
template <class Std>
struct KeyIndex {
    std::unordered_map<Std, size_t> indices;
    void add(const Std& key) { indices.emplace(key, indices.size()); }
    size_t indexOf(const Std& key) const {
        const auto it = indices.find(key);
        return it == indices.end() ? indices.size() : it->second;
    }
    size_t size() const { return indices.size(); }
};

struct IntKeys : KeyIndex<uint32_t> {
    std::vector<uint32_t> keys;
    static IntKeys spread(size_t n) {
        std::vector<uint32_t> keys;
        for (size_t i = 0; i < n; ++i) keys.push_back(static_cast<uint32_t>(i * 2654435761u));
        return IntKeys(keys);
    }
    // Keys whose hashes agree in their low 5 bits: they crowd small tables.
    static IntKeys crowded(size_t n) { return IntKeys(keysWithHome(0, 32, n)); }
    explicit IntKeys(std::vector<uint32_t> list) : keys(std::move(list)) {
        for (uint32_t k : keys) add(k);
    }
    uint32_t arg(size_t i) const { return keys[i]; }
    static uint32_t hash(uint32_t key) { return intHash(key); }
};

struct PtrKeys : KeyIndex<const void*> {
    std::vector<char> objects = std::vector<char>(600);
    PtrKeys() {
        for (const char& c : objects) add(&c);
    }
    const void* arg(size_t i) const { return &objects[i]; }
    static uint32_t hash(const void* key) { return hashlittle(&key, 8, 0); }
};

struct StringKeys : KeyIndex<std::string> {
    std::vector<std::string> keys;
    StringKeys() {
        for (int i = 0; i < 600; ++i) keys.push_back(i % 7 ? "name/" + std::to_string(i) : std::to_string(i));
        for (const std::string& k : keys) add(k);
    }
    const char* arg(size_t i) const { return keys[i].c_str(); }
    static uint32_t hash(const char* key) { return hashlittle(key, std::strlen(key), 0); }
};

// Value ids to values; id 0 is the value a subscript inserts.
template <class V>
V makeValue(int64_t id);
template <>
int makeValue<int>(int64_t id) {
    return static_cast<int>(id);
}
template <>
void* makeValue<void*>(int64_t id) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id) * 8);
}
template <>
CharString makeValue<CharString>(int64_t id) {
    return id ? CharString(std::to_string(id).c_str()) : CharString();
}

// The table holds exactly the model, finds every key where iteration saw it, and keeps
// every entry within the probe limit of its home with no empty slot in between.
template <class Table, class V, class Keys>
void checkAgainstModel(const Table& table, const Keys& keys,
                       const std::unordered_map<size_t, int64_t>& model) {
    ASSERT_EQ(table.count(), model.size());
    const uint32_t mask = table.capacity() - 1;
    size_t visited = 0;
    for (auto entry : table) {
        ++visited;
        const size_t i = keys.indexOf(entry.key);
        ASSERT_LT(i, keys.size());
        const auto it = model.find(i);
        ASSERT_NE(it, model.end()) << i;
        if constexpr (!std::is_void_v<V>) {
            ASSERT_TRUE(entry.value == makeValue<V>(it->second)) << i;
        }
        ASSERT_EQ(table.find(keys.arg(i)), entry.index);
        const uint32_t home = Keys::hash(keys.arg(i)) & mask;
        const uint32_t distance = (entry.index - home) & mask;
        ASSERT_LT(distance, table.probeLimit()) << i;
        for (uint32_t d = 0; d < distance; ++d) ASSERT_TRUE(table.occupied((home + d) & mask));
    }
    ASSERT_EQ(visited, model.size());
}

// Random inserts, subscripts, erases (by key and by position), lookups and rare clears, in
// phases that grow and shrink the table, checked against a std::unordered_map model.
template <class Table, class V, class Keys>
void runDifferential(const Keys& keys, uint32_t seed, int operations = 4200) {
    std::mt19937 rng(seed);
    Table table;
    std::unordered_map<size_t, int64_t> model;
    for (int step = 0; step < operations; ++step) {
        const bool growing = (step / 700) % 2 == 0;
        const size_t i = rng() % keys.size();
        const auto key = keys.arg(i);
        const uint32_t roll = rng() % 100;
        const bool present = model.count(i) != 0;
        if (roll < (growing ? 60u : 15u)) {
            const int64_t id = 1 + rng() % 1000000;
            uint32_t index;
            if constexpr (std::is_void_v<V>) {
                index = table.insert(key);
                model.emplace(i, 0);
            } else if (roll % 4 == 0) {
                V& value = table[key];
                ASSERT_TRUE(value == makeValue<V>(present ? model[i] : 0));
                value = makeValue<V>(id);
                model[i] = id;
                index = table.find(key);
            } else {
                index = table.insert(key, makeValue<V>(id));
                model.emplace(i, id);
                ASSERT_TRUE(table.valueAt(index) == makeValue<V>(model[i]));
            }
            ASSERT_EQ(table.find(key), index);
        } else if (roll < 80) {
            const bool erased = roll % 2 ? table.erase(key) : table.eraseAt(table.find(key));
            ASSERT_EQ(erased, present) << step;
            model.erase(i);
        } else if (roll < 99 || rng() % 10 != 0) {
            const uint32_t index = table.find(key);
            ASSERT_EQ(index != table.capacity(), present) << step;
            if constexpr (!std::is_void_v<V>) {
                if (present) {
                    ASSERT_TRUE(table.valueAt(index) == makeValue<V>(model[i]));
                }
            }
        } else {
            table.clear();
            model.clear();
            ASSERT_EQ(table.capacity(), 16u);
        }
        if (step % 50 == 0) {
            checkAgainstModel<Table, V>(table, keys, model);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    checkAgainstModel<Table, V>(table, keys, model);
}

template <class Table, class V, class Keys>
void runSeeds(const char* name, const Keys& keys) {
    for (uint32_t seed : {1u, 20240611u, 77u}) {
        SCOPED_TRACE(::testing::Message() << name << " seed " << seed);
        runDifferential<Table, V>(keys, seed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace

TEST(HashDifferential, IntegerKeys) {
    const IntKeys spread = IntKeys::spread(600);
    const IntKeys crowded = IntKeys::crowded(150);
    runSeeds<IntHashSet, void>("IntHashSet", spread);
    runSeeds<IntHashMap<int>, int>("IntHashMap<int>", spread);
    runSeeds<IntHashMap<void*>, void*>("IntHashMap<void*>", spread);
    runSeeds<IntHashSet, void>("IntHashSet crowded", crowded);
    runSeeds<IntHashMap<int>, int>("IntHashMap<int> crowded", crowded);
}

TEST(HashDifferential, PointerKeys) {
    const PtrKeys keys;
    runSeeds<PtrHashSet, void>("PtrHashSet", keys);
    runSeeds<PtrHashMap<int>, int>("PtrHashMap<int>", keys);
    runSeeds<PtrHashMap<void*>, void*>("PtrHashMap<void*>", keys);
    runSeeds<PtrHashMap<CharString>, CharString>("PtrHashMap<CharString>", keys);
}

TEST(HashDifferential, StringKeys) {
    const StringKeys keys;
    runSeeds<StringHashMap<int>, int>("StringHashMap<int>", keys);
    runSeeds<StringHashMap<void*>, void*>("StringHashMap<void*>", keys);
    runSeeds<StringHashMap<CharString>, CharString>("StringHashMap<CharString>", keys);
}
