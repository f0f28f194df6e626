// The "Light" property group: the descriptions every light's properties are made from,
// registered once, with the handlers that keep a light's editor consistent.
#pragma once

#include <cstdint>

namespace nebx {

class PropertyDescriptionsManager;

// One slot per light property; slots 38 and 39 are never registered.
constexpr int32_t kLightSlotCount = 105;

// The sky flag of a light description (in its categories): the value belongs to the sun
// and its sky, so a change on a sun asks for a new sky bake.
constexpr uint32_t kLightSkyCategory = 1;

struct TimeZoneEntry {
    double utcOffsetHours;
    const char* identifier;
    const char* label;
};
constexpr int32_t kTimeZoneCount = 35;
extern const TimeZoneEntry kTimeZones[kTimeZoneCount];

// Registers the group and its descriptions; later calls do nothing. The group becomes the
// one new lights create their properties from.
void createLightPropertyDescs(PropertyDescriptionsManager& manager);

}  // namespace nebx
