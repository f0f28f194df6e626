#include "sdkutils/base/threads.h"

namespace {
struct ThreadTracking {
    bool initialised = false;
    void* data = nullptr;
    ZevereTag tag = {{0, 0}};
    int defaultAllocations = 1;
};
thread_local ThreadTracking t_tracking;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void zevereInitializeForCurrentThread(void) {
    t_tracking = ThreadTracking();
    t_tracking.initialised = true;
}

__attribute__((visibility("default"))) void zevereTerminateForCurrentThread(void) {
    t_tracking = ThreadTracking();
}

__attribute__((visibility("default"))) void* zevereGetMemoryDataForCurrentThread(void) {
    return t_tracking.data;
}

__attribute__((visibility("default"))) void zevereSetMemoryDataForCurrentThread(void* data,
                                                                                const ZevereTag* tag) {
    t_tracking.data = data;
    t_tracking.tag = tag ? *tag : ZevereTag{{0, 0}};
}

__attribute__((visibility("default"))) void zevereGetTag(ZevereTag* out) {
    if (out) *out = t_tracking.tag;
}

__attribute__((visibility("default"))) int zevereGetDefaultAllocationsEnable(void) {
    return t_tracking.defaultAllocations;
}

__attribute__((visibility("default"))) void zevereSetDefaultAllocations(int enable) {
    t_tracking.defaultAllocations = enable;
}
}
