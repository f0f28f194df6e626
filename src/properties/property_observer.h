// PropertyObserver: what the observers of a property owner are told. Every operation is
// empty unless overridden; observers are called synchronously on the thread that changes
// the property.
#pragma once

#include <cstdint>

namespace nebx {

class Property;
class PropertyList;
class PropertyOwner;

class PropertyObserver {
public:
    virtual ~PropertyObserver() = default;
    // The list of a watched owner is being released.
    virtual void onPropertiesReleased(PropertyList& list) {}
    virtual void onPropertyAboutToChange(Property& property) {}
    virtual void onPropertyChanged(Property& property) {}
    virtual void onPropertyFlagsChanged(Property& property, uint32_t changedFlags) {}
    virtual void onPropertyVariantChanged(Property& property) {}
    virtual void onPropertiesLoaded(PropertyOwner& owner, PropertyList& list) {}
};

}  // namespace nebx
