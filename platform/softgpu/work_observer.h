// A debugging and test hook: sees every dispatch, draw and UAV barrier as a queue executes it,
// on that queue's thread, so that the shapes of recorded work can be checked.
#pragma once

#include <cstdint>

#include "platform/softgpu/kernel_math.h"

namespace softgpu {

class Resource;

struct ExecutedWork {
    enum Kind : uint32_t { Dispatch, DispatchRays, UavBarrier, Draw };
    Kind kind;
    const char* kernel;        // dispatches: the compute kernel's name; draws: the pixel kernel's
    uint3 size;                // groups of a dispatch, launches of a ray dispatch; draws: vertices or
                               // indices, instances
    const Resource* resource;  // UAV barriers
};

using WorkObserver = void (*)(const ExecutedWork& work, void* userData);
// Installs the observer (null removes it).
void setWorkObserver(WorkObserver observer, void* userData);

namespace detail {
void notifyWork(const ExecutedWork& work);
}  // namespace detail

}  // namespace softgpu
