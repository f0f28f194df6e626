/*
 * Scales tagged lengths by a recursive walk in which groups lead to properties, and properties
 * lead to list items or nested groups. The public entry points check the factor first and then
 * enter the walk, and rescaleLengthValue does the arithmetic for a single value. Nested groups are
 * changed through a view and stored back on the way out, so an inner change reaches the outermost
 * value one level at a time.
 */
#include "sources/ScatterCore/length_rescaling.h"

#include <cmath>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin::Scatter {

using DataObjects::GroupLayout;
using DataObjects::GroupTypeDefinition;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::TypeDefinition;
using DataObjects::TypeKind;
using DataObjects::ValueStorage;

namespace {

// Runs before anything is stored, so a bad factor cannot leave a configuration half scaled. Zero
// and negative factors pass.
void checkFactor(float factor) {
    if (!std::isfinite(factor))
        throw Exception(
            String("A length rescaling needs a finite factor; the configuration stays as it was."));
}

// The product, or the old value where the product is not a number.
float scaled(float value, float factor) {
    // Only NaN is refused; a product that overflows to infinity is handed on.
    const float product = value * factor;
    return std::isnan(product) ? value : product;
}

void rescaleGroupValue(ValueStorage& object, float factor);

// A group value is walked as a view of the parent's bytes, which copies them when a length in it
// changes; the changed copy is then stored back, and the parent's observers hear of the group.
void rescaleNestedObject(GenericProperty& property, float factor) {
    // An empty group value has nothing to walk and stays empty.
    if (!property.getValue()) return;
    GenericDataObject nested = getNestedDataObject(property);
    rescaleGroupValue(nested, factor);
    assignDataObjectToProperty(property, nested);
}

void rescalePropertyUnchecked(GenericProperty& property, float factor) {
    // A list fails the Simple check in there, so a length tag on the list itself scales nothing;
    // each item is judged by its own definition.
    rescaleLengthValue(property, factor);
    const PropertyDefinition& definition = *property.getDefinition();
    if (definition.getKind() == PropertyKind::List) {
        for (GenericProperty item : property.asList()) rescalePropertyUnchecked(item, factor);
    } else if (property.isDataObject()) {
        rescaleNestedObject(property, factor);
    }
}

void rescaleGroupValue(ValueStorage& object, float factor) {
    const SharedPtr<TypeDefinition>& type = object.getType();
    // Values that are not groups are left alone without an error.
    if (!type || type->getKind() != TypeKind::Group) return;
    const auto& group = static_cast<const GroupTypeDefinition&>(*type);
    for (const SharedPtr<PropertyDefinition>& definition :
         group.getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
        GenericProperty property(definition, &object);
        rescalePropertyUnchecked(property, factor);
    }
}

}  // namespace

Optional<Quantity> findQuantity(const PropertyDefinition& definition) {
    const Quantity* quantity =
        getRuntimeUserData<Quantity>(definition.getUserData(), StringView(MetadataKey::kQuantity));
    if (!quantity) return nullOptional;
    // An index past kEmpty names no known quantity and stops here instead of being taken for
    // another unit.
    if (quantity->index() > Quantity::kEmpty)
        Verrin::Detail::throwStopException("sources/ScatterCore/length_rescaling", __LINE__);
    return *quantity;
}

// False covers several cases: no length tag, an empty or non-simple value, a native type other
// than float or Dir, or a store that changed nothing.
bool rescaleLengthValue(GenericProperty& property, float factor) {
    checkFactor(factor);
    const PropertyDefinition& definition = *property.getDefinition();
    const Optional<Quantity> quantity = findQuantity(definition);
    if (!quantity || quantity->index() != static_cast<uint8_t>(Quantity::Kind::Length)) return false;
    if (definition.getKind() != PropertyKind::Simple || !property.getValue()) return false;
    ScaledProperty scaledProperty(property);
    if (hasNativeValueType(definition, TypeIndex::of<float>())) {
        return scaledProperty.store(scaled(*static_cast<const float*>(property.getValue()), factor));
    }
    if (hasNativeValueType(definition, TypeIndex::of<Dir>())) {
        // Works on a copy and stores it once, so the three lanes arrive together; w is not scaled.
        Dir value = *static_cast<const Dir*>(property.getValue());
        value.x = scaled(value.x, factor);
        value.y = scaled(value.y, factor);
        value.z = scaled(value.z, factor);
        return scaledProperty.store(value);
    }
    return false;
}

void rescaleProperty(GenericProperty& property, float factor) {
    checkFactor(factor);
    rescalePropertyUnchecked(property, factor);
}

void rescaleLengthProperties(ValueStorage& configuration, float factor) {
    checkFactor(factor);
    rescaleGroupValue(configuration, factor);
}

void UserConfigData::rescaleLengthProperties(float factor) {
    // The qualifier is needed because the member's own name hides the free function.
    Scatter::rescaleLengthProperties(group, factor);
}

void AstrelConfigData::rescaleLengthProperties(float factor) {
    Scatter::rescaleLengthProperties(group, factor);
}

}  // namespace Verrin::Scatter
