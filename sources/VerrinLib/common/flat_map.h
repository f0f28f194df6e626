// Maps and sets kept as arrays sorted by key: binary-search look-up of the first key not less
// than the one asked for, insertion at that place when the key is absent.
#pragma once

#include <utility>

#include "sources/VerrinLib/common/linear_iterator.h"
#include "sources/VerrinLib/common/stack.h"

namespace Verrin {

// Key comparison that accepts any pair of comparable types, so that a String key is searched
// with a StringView without building a String.
struct HeteroOperatorLess {
    using is_transparent = void;
    // Works in both directions, key against item and item against key, as the look-ups below need.
    template <class A, class B>
    constexpr bool operator()(const A& a, const B& b) const {
        return a < b;
    }
};

namespace Detail {

// The items must stay in strictly ascending key order under Less; each search relies on it. KeyOf
// and Less are created afresh at each use, so they can carry no state.
template <class Item, class KeyOf, class Less>
class SortedArray {
public:
    using iterator = LinearIterator<Item, int>;
    using const_iterator = LinearIterator<const Item, int>;

    int32_t size() const { return m_items.size(); }
    int32_t capacity() const { return m_items.capacity(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }
    void shrinkToFit() { m_items.shrinkToFit(); }
    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }
    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }
    const Item& operator[](int32_t i) const { return m_items[i]; }

    template <class K>
    int32_t lowerBoundIndex(const K& key) const {
        // The answer stays within lo..hi. For keys 10, 20, 30 and a search for 20: mid 1 is not
        // less, so hi = 1; mid 0 is less, so lo = 1, the result. A key above all others gives
        // size().
        int32_t lo = 0, hi = m_items.size();
        while (lo < hi) {
            // Written this way because lo + hi could overflow for large indexes.
            const int32_t mid = lo + (hi - lo) / 2;
            if (Less{}(KeyOf{}(m_items[mid]), key))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    template <class K>
    const_iterator lowerBound(const K& key) const {
        return begin() + lowerBoundIndex(key);
    }
    template <class K>
    iterator lowerBound(const K& key) {
        // Mutable iterators expose the key as well; changing it in place can break the order that
        // searches depend on.
        return begin() + lowerBoundIndex(key);
    }
    template <class K>
    iterator find(const K& key) {
        const int32_t i = indexOf(key);
        return i < 0 ? end() : begin() + i;
    }
    template <class K>
    const_iterator find(const K& key) const {
        const int32_t i = indexOf(key);
        return i < 0 ? end() : begin() + i;
    }
    template <class K>
    bool contains(const K& key) const {
        return indexOf(key) >= 0;
    }
    template <class K>
    bool erase(const K& key) {
        const int32_t i = indexOf(key);
        if (i < 0) return false;
        m_items.removeAt(i);
        return true;
    }
    // The iterator must point at an item of this array, not at end(), since its distance from
    // data() becomes the index removed.
    void erase(const_iterator it) { m_items.removeAt(static_cast<int32_t>(it.get() - m_items.data())); }

protected:
    template <class K>
    int32_t indexOf(const K& key) const {
        // The bound is not less than the key, so the key not being less than it means they are
        // equal. In 10, 20, 30 a search for 25 stops at 30, and as 25 < 30 the result is -1.
        const int32_t i = lowerBoundIndex(key);
        return i < m_items.size() && !Less{}(key, KeyOf{}(m_items[i])) ? i : -1;
    }
    // Inserts the item at its sorted place unless its key is present; the bool says which.
    std::pair<iterator, bool> insertItem(Item&& item) {
        // The key is read by reference out of the item, so the search must finish before the item
        // is moved.
        const int32_t i = lowerBoundIndex(KeyOf{}(item));
        // A duplicate leaves the stored item unchanged, and the new one is dropped.
        if (i < m_items.size() && !Less{}(KeyOf{}(item), KeyOf{}(m_items[i]))) return {begin() + i, false};
        m_items.insert(i, std::move(item));
        return {begin() + i, true};
    }
    Stack<Item, HeapAllocator> m_items;
};

// Returns a reference, so comparing does not copy keys.
struct KeyOfPair {
    template <class P>
    const auto& operator()(const P& p) const {
        return p.first;
    }
};
struct KeyOfSelf {
    template <class K>
    const K& operator()(const K& k) const {
        return k;
    }
};

}  // namespace Detail

template <class K, class V, class Less = HeteroOperatorLess>
class FlatMap : public Detail::SortedArray<std::pair<K, V>, Detail::KeyOfPair, Less> {
    using Base = Detail::SortedArray<std::pair<K, V>, Detail::KeyOfPair, Less>;

public:
    using typename Base::iterator;

    // Does not overwrite: for a key already present the old value stays and the bool is false.
    std::pair<iterator, bool> insert(K key, V value) {
        return this->insertItem(std::pair<K, V>(std::move(key), std::move(value)));
    }
    // The value of the key, a default value inserted when it is missing.
    template <class Q>
    V& operator[](const Q& key) {
        // One search serves both outcomes, as the bound is also the insertion place.
        const int32_t i = this->lowerBoundIndex(key);
        if (i < this->size() && !Less{}(key, this->m_items[i].first)) return this->m_items[i].second;
        // K is built from the query only on a miss. The returned reference points into the array,
        // so a later insertion or removal can invalidate it.
        return this->m_items.insert(i, std::pair<K, V>(K(key), V())).second;
    }
    template <class Q>
    V* findValue(const Q& key) {
        // Unlike operator[], this never inserts; a missing key gives null. The pointer lasts only
        // until the array next changes.
        const int32_t i = this->indexOf(key);
        return i < 0 ? nullptr : &this->m_items[i].second;
    }
};

template <class K, class Less = HeteroOperatorLess>
class FlatSet : public Detail::SortedArray<K, Detail::KeyOfSelf, Less> {
    using Base = Detail::SortedArray<K, Detail::KeyOfSelf, Less>;

public:
    using typename Base::iterator;

    std::pair<iterator, bool> insert(K key) { return this->insertItem(std::move(key)); }
};

// Holds because the set adds no member to the array and the comparator takes no space.
static_assert(sizeof(FlatSet<int>) == 16);

}  // namespace Verrin
