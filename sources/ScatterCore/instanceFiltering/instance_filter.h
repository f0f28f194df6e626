// The per-instance tests that thin a generation's instances once they are placed and have ids.
#pragma once

#include "sources/VerrinLib/common/memory.h"

namespace Verrin::Scatter {

struct InstanceData;

// Asked once per instance, from several worker threads at once for different instances: a
// filter reads only its own state, built before the pass, and writes only the instance given.
class IInstanceFilter : public Polymorphic {
public:
    // True keeps the instance; a filter may change an instance it keeps.
    virtual bool apply(InstanceData& instance) const = 0;
};

// A test of an item together with a companion value, such as an instance and its box.
template <class Item, class Companion>
class IFilterOrModifier : public Polymorphic {
public:
    virtual bool apply(Item& item, Companion& companion) = 0;
};

}  // namespace Verrin::Scatter
