// The visibility of Alembic objects: the int8 property "visible" (-1 deferred, 0 hidden, any
// other value visible); a deferred or missing value takes the parent's visibility, and the top
// object is visible. A cache of one pass shares the results of common ancestors.
#pragma once

#include <cstdint>

#include "platform/alembic/typed_properties.h"
#include "sdkutils/base/hash_containers.h"

using VisibilityProperty = kxabc::ITypedScalarProperty<kxabc::Int8TPTraits>;
// Full object path to visibility, for one pass (initial size 10, loads 0.8 and 0.25).
using VisibilityCache = TsUtils::StringHashMap<int32_t>;

// The object's own "visible" property (invalid when it has none).
VisibilityProperty getVisibilityProperty(const kxabc::IObject& object);
// The first valid one on the way from the object to the top; the object's own (invalid) one
// when there is none.
VisibilityProperty findVisibilityProperty(const kxabc::IObject& object);
// The object's visibility at the selector: its own value unless deferred, else its parent's
// (looked up and stored in the cache when useCache is set), 1 at the top.
int32_t isObjectVisible(const kxabc::IObject& object, const kxabc::ISampleSelector& selector,
                        VisibilityCache& cache, int useCache);
// The object's own value at the selector, -1 when it has none (deferred).
int32_t ownVisibility(const kxabc::IObject& object, const kxabc::ISampleSelector& selector);
