#include "sources/VerrinLib/io/cache_storage.h"

#include <atomic>
#include <list>
#include <mutex>

#include "sources/VerrinLib/thread/locks.h"

namespace Verrin {

struct CacheStorage::State {
    struct Entry {
        uint64_t key;
        Any value;
        int32_t cost;
    };
    std::list<Entry> entries;  // least recently used first
    uint64_t count = 0;
    // Atomic, so that a cap set while another thread inserts is merely late, never torn.
    std::atomic<uint64_t> memoryCap;
    mutable Mutex mutex;

    explicit State(uint64_t cap) : memoryCap(cap) {}

    std::list<Entry>::iterator findEntry(uint64_t key) {
        auto it = entries.begin();
        while (it != entries.end() && it->key != key) ++it;
        return it;
    }
};

CacheStorage::CacheStorage(uint64_t memoryCap) : m_state(makeAutoPtr<State>(memoryCap)) {}

CacheStorage::~CacheStorage() = default;

Optional<Any> CacheStorage::findAny(uint64_t key) {
    std::lock_guard<Mutex> lock(m_state->mutex);
    auto& entries = m_state->entries;
    const auto it = m_state->findEntry(key);
    if (it == entries.end()) return nullOptional;
    entries.splice(entries.end(), entries, it);
    return it->value;
}

void CacheStorage::insertAny(uint64_t key, Any&& value, int32_t cost) {
    std::lock_guard<Mutex> lock(m_state->mutex);
    auto& entries = m_state->entries;
    const auto existing = m_state->findEntry(key);
    if (existing != entries.end()) {
        entries.erase(existing);
        --m_state->count;
    }
    entries.push_back(State::Entry{key, std::move(value), cost});
    ++m_state->count;

    int64_t sum = 0;
    for (const State::Entry& entry : entries) sum += entry.cost;
    const uint64_t cap = m_state->memoryCap.load(std::memory_order_relaxed);
    const uint64_t held = m_state->count;
    uint64_t removed = 0;
    // The new entry is last: it goes only once every older one has and it alone is over.
    while (sum > 0 && static_cast<uint64_t>(sum) > cap && removed < held) {
        sum -= entries.front().cost;
        entries.pop_front();
        --m_state->count;
        ++removed;
    }
}

void CacheStorage::clear() {
    std::lock_guard<Mutex> lock(m_state->mutex);
    m_state->entries.clear();
    m_state->count = 0;
}

void CacheStorage::setMemoryCap(uint64_t cap) { m_state->memoryCap.store(cap, std::memory_order_relaxed); }

uint64_t CacheStorage::memoryCap() const { return m_state->memoryCap.load(std::memory_order_relaxed); }

uint64_t CacheStorage::size() const {
    std::lock_guard<Mutex> lock(m_state->mutex);
    return m_state->count;
}

int64_t CacheStorage::totalCost() const {
    std::lock_guard<Mutex> lock(m_state->mutex);
    int64_t sum = 0;
    for (const State::Entry& entry : m_state->entries) sum += entry.cost;
    return sum;
}

}  // namespace Verrin
