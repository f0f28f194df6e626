/*
 * Expands the table scatter_configuration.inc three times, with a new meaning for SCATTER_GROUP
 * each time: to queue a registration per group, to list the group types and to ask whether the
 * queueing took place. While a group registers, the call operator of RowDeclaration turns the rule
 * and unit columns of a row into a validator and a Quantity tag on the property's definition.
 */
#include "sources/ScatterCore/scatter_configuration.h"

#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/utility/quantity.h"

namespace Verrin::Scatter {

using DataObjects::GroupRegistration;
using DataObjects::PropertyDefinition;
using DataObjects::TypeDatabase;

namespace {

template <class T>
SharedPtr<DataObjects::IPropertyValidator> makeValidator(const Detail::ValueRule& rule) {
    if (rule.kind == Detail::ValueRule::Kind::Minimum)
        return makeSharedPtr<MinimumValueValidator<T>>(static_cast<T>(rule.minimum));
    // The table's bounds are doubles, narrowed here to the property's type, so a bound of 0.0001
    // is enforced as 0.0001f.
    return makeSharedPtr<ClampValueToRangeValidator<T>>(static_cast<T>(rule.minimum),
                                                        static_cast<T>(rule.maximum));
}

// The queued registrations, in the table's order.
#define SCATTER_GROUP(Type) const GroupRegistration<Type> s_register##Type;
#include "sources/ScatterCore/scatter_configuration.inc"

}  // namespace

void Detail::RowDeclaration::operator()(PropertyDefinition& definition) const {
    if (rule.kind != ValueRule::Kind::None) {
        if (hasNativeValueType(definition, TypeIndex::of<float>()))
            definition.addValidator(makeValidator<float>(rule));
        else if (hasNativeValueType(definition, TypeIndex::of<int32_t>()))
            definition.addValidator(makeValidator<int32_t>(rule));
        else
            throw Exception(String("The validator of the property ") + definition.getName().view().quoted() +
                            " needs an int32 or a float32 value.");
    }
    // Independent of the rule: a row can have a unit and no validator, as the steps of
    // TranslationData do.
    if (unit != Unit::Unitless)
        setQuantityUserData(
            definition.getMutableUserData(), StringView(MetadataKey::kQuantity),
            unit == Unit::Metres ? Quantity(LengthUnit::Kind::Meters) : Quantity(AngleUnit::Kind::Radians));
}

ArrayView<const TypeIndex> getConfigurationGroupTypes() {
#define SCATTER_GROUP(Type) TypeIndex::of<Type>(),
    // Static storage keeps the returned view valid after the call.
    static const TypeIndex s_types[] = {
#include "sources/ScatterCore/scatter_configuration.inc"
    };
    return s_types;
}

bool areConfigurationGroupsQueued() {
#define SCATTER_GROUP(Type) &&s_register##Type.isQueued()
    // Expands to true && s_registerA.isQueued() && ..., so the table needs no special first entry.
    return true
#include "sources/ScatterCore/scatter_configuration.inc"
        ;
}

bool hasNativeValueType(const PropertyDefinition& definition, TypeIndex native) {
    const SharedPtr<DataObjects::TypeDefinition> type = TypeDatabase::lookupNativeTypeDefinition(native);
    // Without the null test, a failed lookup would equal a definition that has no type.
    return type && definition.getType() == type;
}

Io::ContentType getConfigurationContentType() {
    return Io::ContentType(String(u"application/vnd.morvek.scatter.configuration"));
}

}  // namespace Verrin::Scatter
