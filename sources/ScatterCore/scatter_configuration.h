// The scatter configuration: every setting of one scatter object as a tree of data-object
// groups (rows in scatter_configuration.inc) with UserConfigData at its root, and the small root
// AstrelConfigData of a model list from the asset library. Keys are dotted paths from the root
// ("surfaceScattering.randomScattering.edgeSize"). Each definition carries its default, at most
// one validator (parameters "minimum_value", "maximum_value") and a unit tag, a Quantity under
// the user-data key "Morvek.Quantity": lengths in metres, angles in radians.
//
// Each group is a native struct registered under the type database's canonical name of the
// struct ("Morvek.Scatter.UserConfigData", version 1) by a callback queued while the program
// loads, in the table's order. At run time a configuration is usually a GenericDataObject of type
// UserConfigData, filled by key; a struct is a typed view of a group value:
//
//   UserConfigData config;                            // the defaults
//   const CommonData common = config.common.getRecord();
//   *common.seed.get();                               // 1
#pragma once

#include <cstdint>

#include "sources/ScatterCore/scatter_enumerations.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin::Scatter {

namespace Detail {

// The validator column of a row.
struct ValueRule {
    enum class Kind : uint8_t { None, Minimum, Clamp };
    Kind kind = Kind::None;
    double minimum = 0;
    double maximum = 0;
};
inline constexpr ValueRule none{};
constexpr ValueRule minimum(double m) { return {ValueRule::Kind::Minimum, m, 0}; }
constexpr ValueRule clamp(double lo, double hi) { return {ValueRule::Kind::Clamp, lo, hi}; }

// The unit column of a row.
enum class Unit : uint8_t { Unitless, Metres, Radians };
inline constexpr Unit unitless = Unit::Unitless;
inline constexpr Unit metres = Unit::Metres;
inline constexpr Unit radians = Unit::Radians;

// Runs while a group registers: adds the validator, for the property's value type (int32 or
// float32), and the unit tag.
struct RowDeclaration {
    ValueRule rule;
    Unit unit;
    void operator()(DataObjects::PropertyDefinition& definition) const;
};

}  // namespace Detail

#define SCATTER_UTF16(text) u##text
#define SCATTER_KEY(key) SCATTER_UTF16(#key)
#define SCATTER_GROUP(Type) \
    struct Type {           \
        DataObjects::DataObject<Type> group;
// Multiplies every length-tagged setting by the factor, in place (length_rescaling.h).
#define SCATTER_ROOT_GROUP(Type)             \
    struct Type {                            \
        DataObjects::DataObject<Type> group; \
        void rescaleLengthProperties(float factor);
#define SCATTER_DERIVED_GROUP(Type, Base) \
    struct Type : Base {                  \
        DataObjects::DataObject<Type, Base> extension{group};
#define SCATTER_GROUP_END() \
    }                       \
    ;
#define SCATTER_PROPERTY(Type, key, defaultValue, rule, unit)             \
    DataObjects::Property<Type> key{SCATTER_KEY(key), Type(defaultValue), \
                                    Detail::RowDeclaration{Detail::rule, Detail::unit}};
#define SCATTER_GROUP_PROPERTY(Type, key) DataObjects::Property<Type> key{SCATTER_KEY(key)};
#define SCATTER_LIST_PROPERTY(Type, key) DataObjects::ListProperty<Type> key{SCATTER_KEY(key)};
#include "sources/ScatterCore/scatter_configuration.inc"
#undef SCATTER_UTF16
#undef SCATTER_KEY

// The group types in their registration order.
ArrayView<const TypeIndex> getConfigurationGroupTypes();
// Whether the program's load queued the registration of every group.
bool areConfigurationGroupsQueued();

// Whether the definition's value type is the registered native type: false before it registers.
bool hasNativeValueType(const DataObjects::PropertyDefinition& definition, TypeIndex native);

// "application/vnd.morvek.scatter.configuration". Nothing stores a configuration under it; such a
// stream would hold the serialized group value.
Io::ContentType getConfigurationContentType();

}  // namespace Verrin::Scatter
