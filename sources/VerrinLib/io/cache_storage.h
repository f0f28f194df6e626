// A thread-safe cache of values of any type under 64-bit keys, capped by the sum of the costs
// given with the values (bytes by convention). An insertion that goes over the cap drops the
// least recently used values first; the value just inserted goes only when it alone is over.
// Lookups and insertions walk the entries, which suits some hundreds of large values; the
// values are copied under the cache's lock, so they should be cheap to copy.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API CacheStorage {
public:
    static constexpr uint64_t kDefaultMemoryCap = 52428800;  // 50 MiB

    explicit CacheStorage(uint64_t memoryCap = kDefaultMemoryCap);
    ~CacheStorage();
    CacheStorage(const CacheStorage&) = delete;
    CacheStorage& operator=(const CacheStorage&) = delete;

    // A copy of the value under the key, which becomes the most recently used; empty when the
    // key is absent or holds a value of another type.
    template <class T>
    Optional<T> find(uint64_t key) {
        const Optional<Any> found = findAny(key);
        if (!found) return nullOptional;
        const T* value = found->get<T>();
        if (!value) return nullOptional;
        return *value;
    }
    // Replaces any value under the key.
    template <class T>
    void insert(uint64_t key, T&& value, int32_t cost) {
        insertAny(key, Any(std::forward<T>(value)), cost);
    }

    void clear();
    // Takes effect at the next insertion.
    void setMemoryCap(uint64_t cap);
    uint64_t memoryCap() const;
    // The number of entries and the sum of their costs.
    uint64_t size() const;
    int64_t totalCost() const;

private:
    Optional<Any> findAny(uint64_t key);
    void insertAny(uint64_t key, Any&& value, int32_t cost);

    struct State;
    AutoPtr<State> m_state;
};

}  // namespace Verrin
