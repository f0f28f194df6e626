#pragma once
// A light's property values by slot; a slot the light lacks reads as false or zero.

#include <cstdint>

#include "src/properties/property.h"
#include "src/scene/light_object.h"

namespace nebx {

inline bool boolAt(const LightEx& light, int32_t slot) {
    const Property* p = light.prop(slot);
    return p && p->getBool();
}

inline int32_t intAt(const LightEx& light, int32_t slot) {
    const Property* p = light.prop(slot);
    return p ? p->getInt() : 0;
}

inline float floatAt(const LightEx& light, int32_t slot) {
    const Property* p = light.prop(slot);
    return p ? p->getFloat() : 0.0f;
}

}  // namespace nebx
