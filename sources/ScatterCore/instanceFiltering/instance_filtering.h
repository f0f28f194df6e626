// The two passes that remove instances after their ids are given: collision avoidance, in list
// order on the calling thread, then the instance filters, in parallel. Both keep the survivors
// in their order, compact the lists in place and never remove an instance the skip predicate
// names (those with an instance override).
#pragma once

#include <cstdint>

#include "sources/ScatterCore/instanceFiltering/collision_avoidance_filter.h"
#include "sources/ScatterCore/instanceFiltering/instance_filter.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"

namespace Verrin {
class Scheduler;
}

namespace Verrin::Scatter {

class ScatterCore;

using InstanceSkipPredicate = Function<bool(const InstanceData&)>;
using InstanceFilterFunction = Function<bool(InstanceData&)>;

// Above this many instances the filter pass runs in parallel, in ranges of this many.
inline constexpr int32_t kParallelFilterGrain = 6400;

// Keeps the items whose flag is 0, in order; releases storage whose spare room exceeds 2^27
// bytes.
template <class T, class A>
void compactByFlags(Stack<T, A>& items, const uint8_t* flags) {
    int32_t j = 0;
    for (int32_t i = 0; i < items.size(); ++i) {
        if (flags[i]) continue;
        if (i != j) items[j] = std::move(items[i]);
        ++j;
    }
    while (items.size() > j) items.removeLast();
    if (int64_t(items.capacity() - items.size()) * int64_t(sizeof(T)) > (int64_t(1) << 27))
        items.shrinkToFit();
}

// Removes the instances the filter function rejects, unless the skip predicate (when given)
// holds for them. Nothing changes without instances or without a filter function.
void parallelApplyFilterImpl(const InstanceSkipPredicate& skip, const InstanceFilterFunction& filter,
                             Scheduler& scheduler, Stack<InstanceData>& instances);

// Keeps the instances every filter keeps, asked in list order up to the first refusal; an
// empty list keeps all.
void parallelApplyInstanceFilters(const InstanceSkipPredicate& skip,
                                  ArrayView<const AutoPtr<IInstanceFilter>> filters, Scheduler& scheduler,
                                  Stack<InstanceData>& instances);

// The collision pass over the instances and their boxes (one per instance, same order);
// instances with an override in the core are kept without entering the filter.
void applyCollisionAvoidance(const ScatterCore& core, CollisionAvoidanceFilter& filter,
                             Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes);

}  // namespace Verrin::Scatter
