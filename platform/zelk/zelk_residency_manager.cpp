#include "platform/zelk/zelk_residency_manager.h"

#include <mutex>
#include <vector>

namespace TsUtils {

struct ZelkResidencyManager::Entry {
    ResidencyRecord record;  // the resource's residency points here
    Resource* resource = nullptr;
    void* owner = nullptr;
    std::mutex loadLock;  // a load or unload of the resource runs under it
    std::atomic<int32_t> holds{0};
    std::atomic<bool> removed{false};  // unregistered: the resource may be gone
    bool loaded = false;               // under loadLock
    int64_t bytes = 0;                 // what the load reported; under loadLock

    void setState(uint16_t state) {
        std::atomic_ref<uint16_t>(record.state).store(state, std::memory_order_release);
    }
    bool resident() {
        return std::atomic_ref<uint16_t>(record.state).load(std::memory_order_acquire) >= kResidentState;
    }
};

ZelkResidencyManager::~ZelkResidencyManager() = default;

std::shared_ptr<ZelkResidencyManager::Entry> ZelkResidencyManager::find(Resource* resource) {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto it = m_entries.find(resource);
    return it == m_entries.end() ? nullptr : it->second;
}

void ZelkResidencyManager::registerResource(int32_t, Resource* resource, void* owner) {
    if (!resource) return;
    std::unique_lock<std::shared_mutex> guard(m_lock);
    std::shared_ptr<Entry>& entry = m_entries[resource];
    if (!entry) entry = std::make_shared<Entry>();
    entry->resource = resource;
    entry->owner = owner;
    resource->setResidency(&entry->record);
}

void ZelkResidencyManager::unregisterResource(int32_t, Resource* resource) {
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock<std::shared_mutex> guard(m_lock);
        auto it = m_entries.find(resource);
        if (it == m_entries.end()) return;
        entry = std::move(it->second);
        m_entries.erase(it);
        entry->removed.store(true);
    }
    {
        // A load or unload under way ends first; none starts after this.
        std::lock_guard<std::mutex> guard(entry->loadLock);
        if (entry->loaded) m_residentBytes.fetch_sub(entry->bytes);
        entry->loaded = false;
        entry->bytes = 0;
    }
    resource->setResidency(nullptr);
}

void ZelkResidencyManager::acquireResource(int32_t threadIndex, Resource* resource) {
    std::shared_ptr<Entry> entry = find(resource);
    if (!entry) return;
    entry->holds.fetch_add(1);
    if (entry->resident()) return;
    std::lock_guard<std::mutex> guard(entry->loadLock);
    if (entry->loaded || entry->removed.load()) return;
    entry->bytes = resource->loadResource(this, threadIndex, entry->owner);
    entry->loaded = true;
    m_residentBytes.fetch_add(entry->bytes);
    m_loads.fetch_add(1);
    entry->setState(kResidentState);
}

void ZelkResidencyManager::releaseResource(int32_t, Resource* resource, int32_t) {
    std::shared_ptr<Entry> entry = find(resource);
    if (!entry) return;
    // A release without its acquire leaves the count at 0.
    int32_t holds = entry->holds.load();
    while (holds > 0 && !entry->holds.compare_exchange_weak(holds, holds - 1)) {
    }
}

void ZelkResidencyManager::beginThreadAccess(int32_t) { m_openAccesses.fetch_add(1); }

void ZelkResidencyManager::endThreadAccess(int32_t) { m_openAccesses.fetch_sub(1); }

int64_t ZelkResidencyManager::unloadAll() {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::shared_lock<std::shared_mutex> guard(m_lock);
        entries.reserve(m_entries.size());
        for (const auto& [resource, entry] : m_entries) entries.push_back(entry);
    }
    const int64_t before = m_residentBytes.load();
    for (const std::shared_ptr<Entry>& entry : entries) {
        if (entry->holds.load() > 0) continue;
        std::lock_guard<std::mutex> guard(entry->loadLock);
        // A tile whose level went before it was unregistered (and deleted) with the level.
        if (!entry->loaded || entry->removed.load()) continue;
        entry->setState(0);
        entry->resource->unloadResource(this, -1, entry->owner);
        m_residentBytes.fetch_sub(entry->bytes);
        entry->loaded = false;
        entry->bytes = 0;
    }
    return before - m_residentBytes.load();
}

int32_t ZelkResidencyManager::resourceCount() {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return static_cast<int32_t>(m_entries.size());
}

int32_t ZelkResidencyManager::holdCount(Resource* resource) {
    std::shared_ptr<Entry> entry = find(resource);
    return entry ? entry->holds.load() : 0;
}

}  // namespace TsUtils
