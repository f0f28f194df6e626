#pragma once
// A light's property values by slot; a slot the light lacks reads as false or zero.

#include <cmath>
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

// The largest intensity, colour component or radiance a light keeps: what is beyond a float (a
// file's 1e39 reads as infinite) is held here, as the renderer holds surface colours and light
// texels, so that the light's radiance and its share of the light tree stay numbers; a NaN
// counts as black.
constexpr float kLargestLightValue = 1e30f;

inline float heldFinite(float v) {
    return std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, -kLargestLightValue), kLargestLightValue);
}

}  // namespace nebx
