/*
 * Thins instance lists in two steps: one flag byte per instance is written first, then
 * compactByFlags closes the gaps, so no index shifts while instances are still being tested. The
 * parallel pass takes one test function, into which a whole filter list is folded; the collision
 * pass is a plain loop whose flags also compact the boxes. In both, a spared instance gets flag 0
 * without its test being called.
 */
#include "sources/ScatterCore/instanceFiltering/instance_filtering.h"

#include <memory>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::Scatter {

namespace {

// One byte per instance, 1 = remove, on a cache-line boundary so that the ranges of different
// workers share as few lines as possible.
struct Flags {
    // Nothing here sets the bytes, so a pass must write a flag for every index before compacting.
    // A count of 0 still requests one byte.
    explicit Flags(int32_t count)
        : bytes(static_cast<uint8_t*>(verrinMalloc(uint64_t(std::max(count, 1)), 64))) {}
    ~Flags() { Verrin::Detail::verrinFreeNonNull(bytes); }
    Flags(const Flags&) = delete;
    Flags& operator=(const Flags&) = delete;
    uint8_t* bytes;
};

}  // namespace

void parallelApplyFilterImpl(const InstanceSkipPredicate& skip, const InstanceFilterFunction& filter,
                             Scheduler& scheduler, Stack<InstanceData>& instances) {
    if (instances.empty() || !filter) return;
    const Flags flags(instances.size());
    InstanceData* items = instances.data();
    uint8_t* out = flags.bytes;
    const Function<void(int32_t)> body = [&](int32_t i) {
        // Groups as (skip && skip(item)) ? 0 : !filter(item), so an empty skip spares nobody.
        // Index i touches just its own item and byte, so the ranges need no lock.
        out[i] = skip && skip(items[i]) ? 0 : !filter(items[i]);
    };
    Verrin::Detail::parallelFor(0, instances.size(), kParallelFilterGrain, TaskPriority::Highest, scheduler,
                                {}, body);
    compactByFlags(instances, flags.bytes);
}

void parallelApplyInstanceFilters(const InstanceSkipPredicate& skip,
                                  ArrayView<const AutoPtr<IInstanceFilter>> filters, Scheduler& scheduler,
                                  Stack<InstanceData>& instances) {
    const InstanceFilterFunction all = [filters](InstanceData& instance) {
        for (const AutoPtr<IInstanceFilter>& f : filters)
            if (!f->apply(instance)) return false;
        return true;
    };
    parallelApplyFilterImpl(skip, all, scheduler, instances);
}

void applyCollisionAvoidance(const ScatterCore& core, CollisionAvoidanceFilter& filter,
                             Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/ScatterCore",
                                           "Verrin::Scatter::applyCollisionAvoidance",
                                           "Scatter: Collision avoidance", 0);
    if (instances.empty()) return;
    const Flags flags(instances.size());
    // Sequential because the filter is not const: which of two colliding instances stays depends
    // on who is asked first.
    for (int32_t i = 0; i < instances.size(); ++i)
        flags.bytes[i] =
            core.hasInstanceOverride(instances[i].id) ? 0 : !filter.apply(instances[i], boxes[i]);
    // Both lists must be compacted with the same flags, or box i would no longer belong to
    // instance i.
    compactByFlags(instances, flags.bytes);
    compactByFlags(boxes, flags.bytes);
}

}  // namespace Verrin::Scatter
