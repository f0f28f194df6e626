// The scene's property lists and the scatter core's configuration meet by dotted key: the scene
// property "a.b.c" stands for the data-object property c of the group b of the group a. One walk
// over a data object's leaves both registers a description per leaf and copies a property list
// into a data object of the same layout.
#pragma once

#include <functional>
#include <string>

#include "src/properties/property_descriptions_manager.h"

namespace Verrin {
class GenericDataObject;
class GenericProperty;
}  // namespace Verrin

namespace nebx {

class PropertyDescription;
class PropertyList;

// Labels by key, for the leaves whose label is not the one made from their name.
struct ScatterLabel {
    const char* key;
    const char* label;
};

using DataObjectPropertyVisitor =
    std::function<void(Verrin::GenericProperty& property, const std::string& key)>;

// Calls the visitor for every leaf of the object, inherited properties first, in layout order,
// with its key (prefix, ".", name; no dot for an empty prefix). A nested group is walked as a
// copy and stored back, so the parent hears of it only when a visitor changed something.
void forEachDataObjectProperty(Verrin::GenericDataObject& object, const std::string& prefix,
                               const DataObjectPropertyVisitor& visitor);

// One description per leaf of the object in the context's group: bool, int and float leaves one
// each, a direction three (".x", ".y", ".z"), a 4-byte enumeration one int with its items; other
// types none. Limits and sliders from the leaf's validator; angles shown in degrees. A label
// from the table, else made from the leaf's name.
void createPropertiesFromVerrinDataObject(PropertyDescriptionsManager& manager,
                                          const PropertyDescriptionsManager::NewPropertyContext& context,
                                          Verrin::GenericDataObject& object, const ScatterLabel* labels,
                                          int labelCount);

// Writes the stored values of the list into the object's leaves of the same keys; a key the
// list lacks keeps the object's value, an enumeration value outside its items the description's
// default.
void copyPropertiesToVerrinDataObject(Verrin::GenericDataObject& object, const PropertyList& list);

// Stored in radians, shown in degrees: the converters, and each finite bound scaled to degrees.
void degreesFromRadians(PropertyDescription& description);

}  // namespace nebx
