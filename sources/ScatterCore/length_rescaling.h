// The rescaling of a configuration's lengths into other units: every property whose definition
// carries a length tag (a Quantity of any length unit under "Morvek.Quantity") is multiplied by
// one factor, float32 values directly and Dir values lane by lane; every other property stays as
// it is. The walk covers nested groups and the items of lists. Values are stored through their
// definitions' validators, and observers hear only of values that changed.
//
// UserConfigData::rescaleLengthProperties and AstrelConfigData::rescaleLengthProperties run it on
// a native configuration; rescaleLengthProperties(storage, factor) on any group value, such as a
// GenericDataObject of type UserConfigData.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/utility/quantity.h"

namespace Verrin::Scatter {

// The unit tag of the definition; empty when it has none, or the entry holds another type.
Optional<Quantity> findQuantity(const DataObjects::PropertyDefinition& definition);

// Scales the property's own value when its definition is tagged as a length. A lane whose product
// is not a number (infinity times 0) keeps its value. True when the stored value changed.
bool rescaleLengthValue(GenericProperty& property, float factor);

// rescaleLengthValue, then every item of a list and every property of a nested group, in order.
void rescaleProperty(GenericProperty& property, float factor);

// rescaleProperty for every property of the group value in configuration, in layout order.
void rescaleLengthProperties(DataObjects::ValueStorage& configuration, float factor);

// Each of the three throws, changing nothing, for a factor that is not a finite number.

}  // namespace Verrin::Scatter
