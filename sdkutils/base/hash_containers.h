// Open-addressing hash sets and maps of the utility code.
//
// Every member shares one scheme: one array of slots whose size is a power of two, linear
// probing bounded by a probe limit, displacement of entries towards the free slot when it
// lies beyond that limit, backward-shift erase, and growth and shrinkage by load factors.
// Members differ only in the key kind (fixed-size keys or copied C strings) and the value.
//
// Positions are slot indices; capacity() is the end position, which lookups return for an
// absent key. Iteration visits the occupied slots in index order, which changes on rehash.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/lookup3.h"

namespace TsUtils {

static_assert(std::endian::native == std::endian::little, "keys are hashed as little-endian bytes");

// Slot layouts. The state byte of fixed-size keys is 1 for an empty slot and 0 for an
// occupied one; a string slot is empty when its key pointer is null.
template <class K, class V>
struct FixedSlot {
    K key{};
    V value{};
    uint8_t state = 1;
};
template <class K>
struct FixedSlot<K, void> {
    K key{};
    uint8_t state = 1;
};
template <class V>
struct StringSlot {
    char* key = nullptr;
    uint32_t hash = 0;
    V value{};
};

// How fixed-size keys are hashed and compared by default: as bytes.
template <class K>
struct ByteKeyOps {
    static_assert(std::is_trivially_copyable_v<K> && std::has_unique_object_representations_v<K>,
                  "fixed-size keys are hashed and compared byte for byte");
    using Arg = std::conditional_t<sizeof(K) <= 8, K, const K&>;
    static uint32_t hash(Arg key) {
        if constexpr (sizeof(K) == 4) {
            uint32_t bits;
            std::memcpy(&bits, &key, 4);
            return hashlittle32(bits);
        } else if constexpr (sizeof(K) == 8) {
            uint64_t bits;
            std::memcpy(&bits, &key, 8);
            return hashlittle64(bits);
        } else {
            return hashlittle(&key, sizeof(K), 0);
        }
    }
    static bool equal(Arg a, Arg b) {
        if constexpr (std::is_scalar_v<K>)
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof(K)) == 0;
    }
};

// Fixed-size keys (integers, pointers, plain key records): hashed and compared by Ops (bytes
// unless a key kind needs its own rule), hashed again whenever their home slot is needed.
template <class K, class Ops = ByteKeyOps<K>>
struct FixedKey {
    using Arg = typename Ops::Arg;
    using View = const K&;
    template <class V>
    using Slot = FixedSlot<K, V>;
    static constexpr bool kOwnsKeys = false;

    static uint32_t hash(Arg key) { return Ops::hash(key); }
    template <class S>
    static bool empty(const S& slot) {
        return slot.state != 0;
    }
    template <class S>
    static uint32_t storedHash(const S& slot) {
        return hash(slot.key);
    }
    template <class S>
    static bool matches(const S& slot, Arg key, uint32_t) {
        return Ops::equal(slot.key, key);
    }
    template <class S>
    static void store(S& slot, Arg key, uint32_t) {
        slot.key = key;
        slot.state = 0;
    }
    template <class S>
    static void drop(S& slot) {
        slot.state = 1;
    }
    template <class S>
    static void move(S& to, S& from) {
        to.key = from.key;
        to.state = 0;
        from.state = 1;
    }
    template <class S>
    static View view(const S& slot) {
        return slot.key;
    }
};

// C-string keys: the container keeps its own copy and the full hash. A null key is taken
// as the empty string.
struct StringKey {
    using Arg = const char*;
    using View = const char*;
    template <class V>
    using Slot = StringSlot<V>;
    static constexpr bool kOwnsKeys = true;

    static uint32_t hash(const char* key) {
        key = key ? key : "";
        return hashlittle(key, std::strlen(key), 0);
    }
    template <class S>
    static bool empty(const S& slot) {
        return slot.key == nullptr;
    }
    template <class S>
    static uint32_t storedHash(const S& slot) {
        return slot.hash;
    }
    template <class S>
    static bool matches(const S& slot, const char* key, uint32_t hash) {
        return slot.hash == hash && std::strcmp(slot.key, key ? key : "") == 0;
    }
    template <class S>
    static void store(S& slot, const char* key, uint32_t hash) {
        key = key ? key : "";
        const size_t size = std::strlen(key) + 1;
        char* copy = new char[size];
        std::memcpy(copy, key, size);
        slot.key = copy;
        slot.hash = hash;
    }
    template <class S>
    static void drop(S& slot) {
        delete[] slot.key;
        slot.key = nullptr;
    }
    template <class S>
    static void move(S& to, S& from) {
        to.key = from.key;
        to.hash = from.hash;
        from.key = nullptr;
    }
    template <class S>
    static View view(const S& slot) {
        return slot.key;
    }
};

// What iteration yields: the key, the value (maps only) and the slot index.
template <class View, class V>
struct HashEntry {
    View key;
    V& value;
    uint32_t index;
};
template <class View>
struct HashEntry<View, void> {
    View key;
    uint32_t index;
};
template <class View>
struct HashEntry<View, const void> {
    View key;
    uint32_t index;
};

// The shared core: storage, lookup, insertion of keys, erase, rehash and iteration.
// V is the value type, void for sets.
template <class Keys, class V>
class OpenHashTable {
public:
    using Slot = typename Keys::template Slot<V>;
    using KeyArg = typename Keys::Arg;
    using KeyView = typename Keys::View;

    static constexpr float kMaxLoadCap = 0.85f;

    explicit OpenHashTable(uint32_t expectedCount = 10, float maxLoad = 0.8f, float minLoad = 0.25f) {
        init(expectedCount, maxLoad, minLoad);
    }
    OpenHashTable(const OpenHashTable&) = delete;
    OpenHashTable& operator=(const OpenHashTable&) = delete;
    ~OpenHashTable() { freeSlots(); }

    // Sets up an empty table for expectedCount entries (dropping any entries held). The max
    // load is capped at 0.85, the min load at 0.4 times the requested max load; the capacity
    // is the least power of two from 8 whose requested max load covers expectedCount.
    // A max load that is not positive is taken as 0.85.
    void init(uint32_t expectedCount, float maxLoad, float minLoad);
    // Drops every entry and runs init again with the stored expected count and loads.
    void clear() { init(m_expectedCount, m_maxLoad, m_minLoad); }

    // The slot of key, or capacity() when absent.
    uint32_t find(KeyArg key) const { return lookup(key, Keys::hash(key)); }
    // True when key was present and has been removed.
    bool erase(KeyArg key);
    // Removes the entry at an occupied slot; false (and nothing done) for any other index.
    bool eraseAt(uint32_t index);

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    uint32_t probeLimit() const { return m_probeLimit; }
    float minLoad() const { return m_minLoad; }
    float maxLoad() const { return m_maxLoad; }
    uint32_t expectedCount() const { return m_expectedCount; }

    bool occupied(uint32_t index) const { return index < m_capacity && !Keys::empty(m_slots[index]); }
    // The key at an occupied slot.
    KeyView keyAt(uint32_t index) const { return Keys::view(m_slots[index]); }

    template <bool IsConst>
    class IteratorT {
    public:
        using Table = std::conditional_t<IsConst, const OpenHashTable, OpenHashTable>;
        using value_type = HashEntry<KeyView, std::conditional_t<IsConst, const V, V>>;

        IteratorT(Table* table, uint32_t index) : m_table(table), m_index(index) { skipEmpty(); }
        value_type operator*() const {
            auto& slot = m_table->m_slots[m_index];
            if constexpr (std::is_void_v<V>)
                return {Keys::view(slot), m_index};
            else
                return {Keys::view(slot), slot.value, m_index};
        }
        IteratorT& operator++() {
            ++m_index;
            skipEmpty();
            return *this;
        }
        bool operator==(const IteratorT& other) const { return m_index == other.m_index; }
        uint32_t index() const { return m_index; }

    private:
        void skipEmpty() {
            while (m_index < m_table->m_capacity && Keys::empty(m_table->m_slots[m_index])) ++m_index;
        }
        Table* m_table;
        uint32_t m_index;
    };
    using Iterator = IteratorT<false>;
    using ConstIterator = IteratorT<true>;

    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, m_capacity); }
    ConstIterator begin() const { return ConstIterator(this, 0); }
    ConstIterator end() const { return ConstIterator(this, m_capacity); }

protected:
    // The slot of key; when absent, the key is stored in a new slot (with a doubling first
    // when the load is over the max load, even for a present key) and added is set.
    // A new map slot's value is left for the caller to assign.
    uint32_t insertKey(KeyArg key, bool& added);

    Slot* m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_probeLimit = 4;
    float m_minLoad = 0;
    float m_maxLoad = 0;
    uint32_t m_expectedCount = 0;

private:
    float load() const { return static_cast<float>(m_count) / static_cast<float>(m_capacity); }
    uint32_t lookup(KeyArg key, uint32_t hash) const;
    uint32_t placeFor(uint32_t hash, bool mayDouble);
    void rehash(uint32_t newCapacity);
    void removeAt(uint32_t hole);
    static void moveSlot(Slot& to, Slot& from);
    static void releaseSlot(Slot& slot);
    void freeSlots();
};

template <class Keys>
class HashSet : public OpenHashTable<Keys, void> {
public:
    using OpenHashTable<Keys, void>::OpenHashTable;
    // Adds key when absent; returns its slot.
    uint32_t insert(typename Keys::Arg key) {
        bool added;
        return this->insertKey(key, added);
    }
};

template <class Keys, class V>
class HashMap : public OpenHashTable<Keys, V> {
public:
    using OpenHashTable<Keys, V>::OpenHashTable;
    using KeyArg = typename Keys::Arg;

    // Adds (key, value) when key is absent; a present key keeps its value. Returns the slot.
    uint32_t insert(KeyArg key, const V& value) {
        bool added;
        const uint32_t index = this->insertKey(key, added);
        if (added) this->m_slots[index].value = value;
        return index;
    }
    uint32_t insert(KeyArg key, V&& value) {
        bool added;
        const uint32_t index = this->insertKey(key, added);
        if (added) this->m_slots[index].value = std::move(value);
        return index;
    }
    // The value of key, inserted as V() (0 for numbers) when absent.
    V& operator[](KeyArg key) {
        bool added;
        const uint32_t index = this->insertKey(key, added);
        if (added) this->m_slots[index].value = V();
        return this->m_slots[index].value;
    }
    // The value at an occupied slot.
    V& valueAt(uint32_t index) { return this->m_slots[index].value; }
    const V& valueAt(uint32_t index) const { return this->m_slots[index].value; }
};

using IntHashSet = HashSet<FixedKey<uint32_t>>;
template <class V>
using IntHashMap = HashMap<FixedKey<uint32_t>, V>;
using PtrHashSet = HashSet<FixedKey<const void*>>;
template <class V>
using PtrHashMap = HashMap<FixedKey<const void*>, V>;
// 16 bytes of any alignment (a pair of ids, a digest), compared byte for byte.
struct Key16 {
    uint8_t bytes[16];
};
using Key16HashSet = HashSet<FixedKey<Key16>>;
// Keys are copied; a CharString value holds one reference.
template <class V>
using StringHashMap = HashMap<StringKey, V>;

// ---- The core's algorithms ----

template <class Keys, class V>
void OpenHashTable<Keys, V>::init(uint32_t expectedCount, float maxLoad, float minLoad) {
    if (!(maxLoad > 0.0f)) maxLoad = kMaxLoadCap;
    uint32_t capacity = 8;
    while (capacity < 0x80000000u &&
           static_cast<float>(capacity) * maxLoad < static_cast<float>(expectedCount))
        capacity *= 2;
    Slot* fresh = new Slot[capacity];
    freeSlots();
    m_slots = fresh;
    m_capacity = capacity;
    m_count = 0;
    m_probeLimit = 4;
    m_maxLoad = maxLoad < kMaxLoadCap ? maxLoad : kMaxLoadCap;
    const float minCap = 0.4f * maxLoad;
    m_minLoad = minLoad < minCap ? minLoad : minCap;
    m_expectedCount = expectedCount;
}

template <class Keys, class V>
uint32_t OpenHashTable<Keys, V>::lookup(KeyArg key, uint32_t hash) const {
    const uint32_t mask = m_capacity - 1;
    uint32_t index = hash & mask;
    for (uint32_t n = 0; n < m_probeLimit; ++n, index = (index + 1) & mask) {
        const Slot& slot = m_slots[index];
        if (Keys::empty(slot)) break;
        if (Keys::matches(slot, key, hash)) return index;
    }
    return m_capacity;
}

template <class Keys, class V>
uint32_t OpenHashTable<Keys, V>::insertKey(KeyArg key, bool& added) {
    const uint32_t hash = Keys::hash(key);
    for (;;) {
        if (load() > m_maxLoad) rehash(m_capacity * 2);
        const uint32_t found = lookup(key, hash);
        if (found != m_capacity) {
            added = false;
            return found;
        }
        const uint32_t index = placeFor(hash, true);
        if (index == m_capacity) continue;  // the table doubled under a crowded probe limit
        Keys::store(m_slots[index], key, hash);
        ++m_count;
        added = true;
        return index;
    }
}

// The empty slot for a new entry of this hash, within the probe limit of its home: entries
// are moved towards the nearest free slot while one of them can reach it, else the limit
// grows by 4. When mayDouble, a limit of 32 or more at a load of at least 0.5 doubles the
// table instead; capacity() is returned then.
template <class Keys, class V>
uint32_t OpenHashTable<Keys, V>::placeFor(uint32_t hash, bool mayDouble) {
    const uint32_t mask = m_capacity - 1;
    const uint32_t home = hash & mask;
    uint32_t free = home;
    while (!Keys::empty(m_slots[free])) free = (free + 1) & mask;
    uint32_t distance = (free - home) & mask;
    while (distance >= m_probeLimit) {
        // The limit slots before the free one lie in the run from home, so all are occupied.
        const uint32_t limit = m_probeLimit;
        bool moved = false;
        for (uint32_t offset = 0; offset < limit; ++offset) {
            const uint32_t from = (free - limit + offset) & mask;
            const uint32_t fromHome = Keys::storedHash(m_slots[from]) & mask;
            if (fromHome != free && ((free - fromHome) & mask) < limit) {
                moveSlot(m_slots[free], m_slots[from]);
                free = from;
                distance = distance - limit + offset;
                moved = true;
                break;
            }
        }
        if (moved) continue;
        if (mayDouble && limit >= 32 && load() >= 0.5f) {
            rehash(m_capacity * 2);
            return m_capacity;
        }
        m_probeLimit += 4;
    }
    return free;
}

template <class Keys, class V>
void OpenHashTable<Keys, V>::rehash(uint32_t newCapacity) {
    Slot* fresh = new Slot[newCapacity];
    Slot* old = m_slots;
    const uint32_t oldCapacity = m_capacity;
    m_slots = fresh;
    m_capacity = newCapacity;
    m_probeLimit = 4;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (Keys::empty(old[i])) continue;
        moveSlot(m_slots[placeFor(Keys::storedHash(old[i]), false)], old[i]);
    }
    delete[] old;
}

template <class Keys, class V>
bool OpenHashTable<Keys, V>::erase(KeyArg key) {
    const uint32_t index = find(key);
    if (index == m_capacity) return false;
    removeAt(index);
    return true;
}

template <class Keys, class V>
bool OpenHashTable<Keys, V>::eraseAt(uint32_t index) {
    if (!occupied(index)) return false;
    removeAt(index);
    return true;
}

template <class Keys, class V>
void OpenHashTable<Keys, V>::removeAt(uint32_t hole) {
    releaseSlot(m_slots[hole]);
    // Backward shift: an entry after the hole whose home is not in (hole, j] would be cut
    // off from its home by the hole, so it moves into it.
    const uint32_t mask = m_capacity - 1;
    for (uint32_t distance = 1; distance < m_probeLimit;) {
        const uint32_t j = (hole + distance) & mask;
        Slot& slot = m_slots[j];
        if (Keys::empty(slot)) break;
        const uint32_t homeOffset = (Keys::storedHash(slot) - hole) & mask;
        if (homeOffset == 0 || homeOffset > distance) {
            moveSlot(m_slots[hole], slot);
            hole = j;
            distance = 1;
        } else {
            ++distance;
        }
    }
    --m_count;
    if (load() < m_minLoad && m_capacity > 1 &&
        static_cast<float>(m_capacity / 2) * m_maxLoad >= static_cast<float>(m_expectedCount))
        rehash(m_capacity / 2);
}

template <class Keys, class V>
void OpenHashTable<Keys, V>::moveSlot(Slot& to, Slot& from) {
    Keys::move(to, from);
    if constexpr (!std::is_void_v<V>) {
        to.value = std::move(from.value);
        if constexpr (!std::is_trivially_copyable_v<V>) from.value = V();
    }
}

template <class Keys, class V>
void OpenHashTable<Keys, V>::releaseSlot(Slot& slot) {
    Keys::drop(slot);
    if constexpr (!std::is_void_v<V> && !std::is_trivially_copyable_v<V>) slot.value = V();
}

template <class Keys, class V>
void OpenHashTable<Keys, V>::freeSlots() {
    if constexpr (Keys::kOwnsKeys) {
        for (uint32_t i = 0; i < m_capacity; ++i)
            if (!Keys::empty(m_slots[i])) Keys::drop(m_slots[i]);
    }
    delete[] m_slots;  // values release what they hold
    m_slots = nullptr;
    m_capacity = 0;
}

// The members the utility code uses are compiled once, in hash_containers.cpp.
extern template class OpenHashTable<FixedKey<uint32_t>, void>;
extern template class OpenHashTable<FixedKey<uint32_t>, int32_t>;
extern template class OpenHashTable<FixedKey<uint32_t>, void*>;
extern template class OpenHashTable<FixedKey<const void*>, void>;
extern template class OpenHashTable<FixedKey<const void*>, int32_t>;
extern template class OpenHashTable<FixedKey<const void*>, void*>;
extern template class OpenHashTable<FixedKey<const void*>, CharString>;
extern template class OpenHashTable<StringKey, int32_t>;
extern template class OpenHashTable<StringKey, void*>;
extern template class OpenHashTable<StringKey, CharString>;

}  // namespace TsUtils
