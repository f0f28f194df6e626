// The outside manager that keeps the levels and tiles of tiled texture buffers loaded. The
// renderer's SDK supplies it; the buffers call it and read three of its fields directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/texbuf/resource.h"

namespace TsUtils {

// The manager's record of one registered resource.
struct ResidencyRecord {
    uint16_t state = 0;  // 501 or more: resident and usable without acquiring
    uint32_t lastUse = 0;
};

class ResidencyManager {
public:
    virtual ~ResidencyManager() = default;
    // threadIndex: the caller's index among the buffer's worker threads, or -1.
    // The manager keeps the resource from now on; owner is handed back to its loads.
    virtual void registerResource(int32_t threadIndex, Resource* resource, void* owner) = 0;
    // The manager forgets the resource, which may be deleted afterwards.
    virtual void unregisterResource(int32_t threadIndex, Resource* resource) = 0;
    // On return the resource is loaded, until the matching release.
    virtual void acquireResource(int32_t threadIndex, Resource* resource) = 0;
    virtual void releaseResource(int32_t threadIndex, Resource* resource, int32_t flags) = 0;
    // Bracket one tiled access of a thread (never called for index -1).
    virtual void beginThreadAccess(int32_t threadIndex) = 0;
    virtual void endThreadAccess(int32_t threadIndex) = 0;

    uint64_t useTracking = 0;    // nonzero: uses are stamped
    uint32_t useClock = 0;       // the stamp
    uint32_t alwaysAcquire = 0;  // with useTracking: every use acquires
};

// The hold rule of every tiled read: whether a level or tile may be read as it stands
// (resident, and the manager does not ask for every use to go through it) or must be
// acquired first and released after the read. A tracked use of a resident resource is
// stamped. Reading the state with acquire order makes what its load wrote visible.
inline bool canUseWithoutAcquire(const ResidencyManager* manager, Resource* resource) {
    if (manager->alwaysAcquire && manager->useTracking) return false;
    ResidencyRecord* record = resource->getResidency();
    if (!record) return false;
    if (std::atomic_ref<uint16_t>(record->state).load(std::memory_order_acquire) <= 500) return false;
    if (manager->useTracking) {
        std::atomic_ref<uint32_t> lastUse(record->lastUse);
        if (lastUse.load(std::memory_order_relaxed) != manager->useClock)
            lastUse.store(manager->useClock, std::memory_order_relaxed);
    }
    return true;
}

}  // namespace TsUtils
