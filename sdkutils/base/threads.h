// The SDK's per-thread memory-tracking hooks. A thread that takes part in tracking is
// initialised for it, gets a data block attached while it works for someone, and carries
// the memory tag of whoever gave it the work.
#pragma once

#include <cstdint>

extern "C" {

struct ZevereTag {
    uint64_t value[2];
};

// Sets up and shuts down the calling thread's tracking state.
void zevereInitializeForCurrentThread(void);
void zevereTerminateForCurrentThread(void);

// The block attached to the calling thread, or null; attaching also sets the thread's tag
// (null data and tag detach and clear it).
void* zevereGetMemoryDataForCurrentThread(void);
void zevereSetMemoryDataForCurrentThread(void* data, const ZevereTag* tag);

// The calling thread's current memory tag ({0, 0} when none).
void zevereGetTag(ZevereTag* out);

// Whether allocations of the calling thread go to the default (untagged) pool.
int zevereGetDefaultAllocationsEnable(void);
void zevereSetDefaultAllocations(int enable);

// The process-wide tracker (getGlobalMemoryTracker): objects that hold per-thread tag
// names register with it and report the names they collected.
struct ZelkMemoryTracker {
    virtual void registerTagDataProvider(void* provider) = 0;
    virtual void unregisterTagDataProvider(void* provider) = 0;
    // tagNames is the provider's map of tag names, valid for the call only.
    virtual void reportTagNames(void* provider, const void* tagNames) = 0;

protected:
    ~ZelkMemoryTracker() = default;
};
}
