// ZelkResidencyManager: the SDK's keeper of the levels and tiles of tiled texture buffers,
// handed to the bitmap manager with every load.
//
// Its policy is the simplest one that is correct: the first acquire of a resource loads it,
// and from then on it stays resident. Its record then reads resident (state 501), so the
// buffers read it without calling the manager at all, unless the manager asks for every use
// (alwaysAcquire with useTracking). A resource leaves when it is unregistered, or when
// unloadAll drops it.
//
// - Registration may happen from inside a load (a level's load registers its tiles): no
//   lock of the manager is held while a resource loads or unloads.
// - One resource never loads and unloads at once: both run under that resource's own lock,
//   and concurrent first acquires wait for the one load.
// - Holds: an acquired resource stays loaded until its release; unloadAll passes over held
//   resources.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "platform/zelk/zelk_api.h"
#include "sdkutils/texbuf/residency_manager.h"

namespace TsUtils {

class ZELK_API ZelkResidencyManager : public ResidencyManager {
public:
    // The state of a loaded resource: above the bound up to which the buffers acquire.
    static constexpr uint16_t kResidentState = 501;

    ZelkResidencyManager() = default;
    // Forgets every resource without touching it; the buffers unregister theirs before.
    ~ZelkResidencyManager() override;
    ZelkResidencyManager(const ZelkResidencyManager&) = delete;
    ZelkResidencyManager& operator=(const ZelkResidencyManager&) = delete;

    // A resource registered again keeps its record and takes the new owner.
    void registerResource(int32_t threadIndex, Resource* resource, void* owner) override;
    // Waits for a load of the resource that is under way; the resource keeps what it holds.
    void unregisterResource(int32_t threadIndex, Resource* resource) override;
    // Loads the resource on its first acquire. An unregistered resource is left alone.
    void acquireResource(int32_t threadIndex, Resource* resource) override;
    void releaseResource(int32_t threadIndex, Resource* resource, int32_t flags) override;
    void beginThreadAccess(int32_t threadIndex) override;
    void endThreadAccess(int32_t threadIndex) override;

    // Unloads every loaded resource that nobody holds (a level takes its tiles with it) and
    // returns the bytes released. Resident resources are read without holds, so no look-up
    // of the buffers may run meanwhile.
    int64_t unloadAll();

    int32_t resourceCount();
    // Bytes the loads of resources still loaded reported.
    int64_t residentBytes() const { return m_residentBytes.load(); }
    // Loads run so far.
    int64_t loadCount() const { return m_loads.load(); }
    // Holds on the resource now; 0 for one that is not registered.
    int32_t holdCount(Resource* resource);
    // Thread brackets begun and not yet ended.
    int32_t openAccessCount() const { return m_openAccesses.load(); }

private:
    struct Entry;
    std::shared_ptr<Entry> find(Resource* resource);

    std::shared_mutex m_lock;  // the table; never held while a resource loads or unloads
    std::unordered_map<Resource*, std::shared_ptr<Entry>> m_entries;
    std::atomic<int64_t> m_residentBytes{0};
    std::atomic<int64_t> m_loads{0};
    std::atomic<int32_t> m_openAccesses{0};
};

}  // namespace TsUtils
