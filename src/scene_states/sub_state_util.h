// Small helpers that the scene-state sources share.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/properties/property.h"
#include "src/properties/property_owner.h"
#include "src/scene/light_object.h"

namespace nebx {

// A table of the one index, for the calls that take a list of objects.
inline TsUtils::Table<int32_t> singleIndexTable(int32_t index) {
    TsUtils::Table<int32_t> t;
    t.add(index);
    return t;
}

// The light that owns the property, or null for a property of another owner.
inline LightEx* lightOwningProperty(const Property& property) {
    PropertyOwner* owner = property.owner();
    const InternedString& group = lightPropertyGroup();
    if (!owner || group.isNull() || !(owner->group() == group)) return nullptr;
    return static_cast<LightEx*>(owner);
}

}  // namespace nebx
