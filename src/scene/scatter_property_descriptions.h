// The "Scatter" description group: one description per leaf of a default scatter configuration
// (by dotted key, scatter_property_bridge.h) with "enabled" first and the five include/exclude
// area settings last, the labels, percent and degree displays, slider ranges and the handlers
// that enable what the chosen modes use. Built by Scene::createMorvekScatterPropertyDescs.
#pragma once

#include <cstdint>

#include "src/properties/string_table.h"

namespace nebx {

class Property;
class PropertyDescription;
class PropertyDescriptionsManager;
class PropertyOwner;

// The group's description count: "enabled", the configuration's leaves, the five area settings.
constexpr int32_t kScatterPropertyCount = 87;

// The properties a scatter object reads through its cache, by slot.
enum ScatterCacheSlot : int32_t {
    kScatterEnabled = 0,
    kScatterAreaNear = 1,
    kScatterAreaFar = 2,
    kScatterAreaScale = 3,
    kScatterAreaDensity = 4,
    kScatterAreaProjection = 5,
    kScatterCacheSlotCount = 6,
};

// The group's handle once a registry holds it (null before), and that registry.
const InternedString& scatterDescriptionGroup();
PropertyDescriptionsManager* scatterPropertyManager();
// Forgets the group when it belongs to the registry, which is going.
void forgetScatterPropertyGroup(const PropertyDescriptionsManager* manager);

// The owner of the property when it is a scatter object's, else null.
PropertyOwner* scatterObjectOfProperty(const Property& property);

// Stored as a fraction, shown as percent: the converters, and each finite bound times 100.
void makePercentProperty(PropertyDescription& description);

// The change handlers: they enable the properties that the surface mode, area density and
// UV lock use, and the y and z scales while the scale is not uniform.
void updateSurfaceScatteringEnables(Property& property);
void updateUniformScaleEnables(Property& property);

}  // namespace nebx
