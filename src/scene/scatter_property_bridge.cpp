/*
 * Walks a data object through its group type and converts in two directions: its definitions
 * become editor property descriptions, and values from a property list go back into the object.
 * Both directions use the same recursive walk, which builds a dotted key for each property, and
 * the same classification of leaves, so a key made while creating descriptions is found again
 * while copying. Creation reads defaults, limits and units from the definitions, not current
 * values from the object. A change to the key format or to the supported leaf kinds must therefore
 * be made for both directions.
 */
#include "src/scene/scatter_property_bridge.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "sources/ScatterCore/length_rescaling.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/quantity.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"

namespace nebx {

namespace {

namespace DataObjects = Verrin::DataObjects;

// Other marks a leaf that both directions skip. Dir is the one kind that is spread over several
// properties, one float for each axis.
enum class LeafKind { Other, Bool, Int, Float, Dir, Enum };

template <class T>
bool holdsNative(const DataObjects::PropertyDefinition& definition) {
    const auto& type = definition.getType();
    // Types are compared by identity with the database entry. The null test comes first so that a
    // definition without a type cannot match a failed lookup.
    return type && type == DataObjects::TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<T>());
}

LeafKind leafKind(const DataObjects::PropertyDefinition& definition) {
    if (definition.getKind() != DataObjects::PropertyKind::Simple || !definition.getType())
        return LeafKind::Other;
    if (holdsNative<bool>(definition)) return LeafKind::Bool;
    if (holdsNative<int32_t>(definition)) return LeafKind::Int;
    if (holdsNative<float>(definition)) return LeafKind::Float;
    if (holdsNative<Verrin::Dir>(definition)) return LeafKind::Dir;
    const DataObjects::TypeDefinition& type = *definition.getType();
    // The size test matters because both directions move enum values with a four-byte memcpy; a
    // one-byte enum would be read and written past its end.
    if (type.getKind() == DataObjects::TypeKind::Enum && type.getSize() == 4) return LeafKind::Enum;
    return LeafKind::Other;
}

Verrin::EnumItems enumItemsOf(const DataObjects::PropertyDefinition& definition) {
    // The downcast is unchecked, so call this only for a definition that leafKind reported as
    // Enum.
    return static_cast<const DataObjects::EnumTypeDefinition&>(*definition.getType()).getItems();
}

std::string utf8(Verrin::StringView text) { return Verrin::String(text).toUtf8().text(); }

// The angle unit a leaf is tagged with, or -1.
int angleUnitOf(const DataObjects::PropertyDefinition& definition) {
    const Verrin::Optional<Verrin::Quantity> quantity = Verrin::Scatter::findQuantity(definition);
    if (!quantity) return -1;
    // A quantity that holds something other than an angle unit gives null here, so it ends as -1
    // just like a leaf without a quantity.
    const Verrin::AngleUnit::Kind* kind = quantity->getIf<Verrin::AngleUnit::Kind>();
    return kind ? static_cast<int>(*kind) : -1;
}

// Exactly -FLT_MAX, or FLT_MAX for a maximum, stands for "no limit". Variants that are not floats
// always count as limited.
bool isFiniteMinimum(const Variant& v) { return v.type() != VariantType::Float || v.asFloat() != -FLT_MAX; }
bool isFiniteMaximum(const Variant& v) { return v.type() != VariantType::Float || v.asFloat() != FLT_MAX; }

// Multiplies each bound that is not the type's own by the factor (in double, so that pi as a
// float in radians lands on 180 degrees exactly).
void scaleFiniteBounds(PropertyDescription& d, double factor) {
    if (d.type != VariantType::Float) return;
    auto scale = [factor](Variant& v) { v = Variant(static_cast<float>(double(v.asFloat()) * factor)); };
    // The open bounds have to be left out: FLT_MAX times 57.3 does not fit in a float, and the
    // result would no longer compare equal to the "no limit" mark.
    if (isFiniteMinimum(d.sliderMin)) scale(d.sliderMin);
    if (isFiniteMaximum(d.sliderMax)) scale(d.sliderMax);
    if (isFiniteMinimum(d.minValue)) scale(d.minValue);
    if (isFiniteMaximum(d.maxValue)) scale(d.maxValue);
}

// Expects the bounds in the leaf's stored unit. Degrees need no scaling, while for turns a maximum
// of 0.5 becomes 180. A unit of -1 reaches the default case and leaves the description alone.
void applyAngleUnit(PropertyDescription& d, int unit) {
    switch (unit) {
        case static_cast<int>(Verrin::AngleUnit::Kind::Radians):
            degreesFromRadians(d);
            break;
        case static_cast<int>(Verrin::AngleUnit::Kind::Degrees):
            d.setDegreeSuffix();
            break;
        case static_cast<int>(Verrin::AngleUnit::Kind::Turns):
            d.setTurnUnits();
            scaleFiniteBounds(d, 360.0);
            break;
        default:
            break;
    }
}

// The parameter comes back untyped, so T must be the type the validator stored. Callers take null
// to mean that the definition sets no such limit.
template <class T>
const T* validatorParameter(const DataObjects::PropertyDefinition& definition, const char16_t* name) {
    return static_cast<const T*>(definition.getValidatorParameter(Verrin::StringView(name)));
}

template <class T>
void setLimits(PropertyDescription& d, const DataObjects::PropertyDefinition& definition) {
    if (const T* lo = validatorParameter<T>(definition, u"minimum_value")) d.minValue = Variant(*lo);
    if (const T* hi = validatorParameter<T>(definition, u"maximum_value")) d.maxValue = Variant(*hi);
    // Copied after both limits are settled, so the slider spans the whole permitted range. A limit
    // the definition lacks keeps the value the description already had, and the slider takes that
    // one.
    d.sliderMin = d.minValue;
    d.sliderMax = d.maxValue;
}

// The typed set through the accessor's own store path (validators, then the observers when the
// value changed), with the definition's equality, which every value type has.
class StoredProperty : public Verrin::GenericProperty {
public:
    explicit StoredProperty(const Verrin::GenericProperty& property) : GenericProperty(property) {}

    // T is deduced from the argument and both callbacks work on raw pointers, so the argument must
    // have exactly the leaf's native type. Passing a double for a float leaf would compile and
    // then write too many bytes.
    template <class T>
    void store(const T& value) {
        storeValue(
            &value,
            [](const DataObjects::PropertyDefinition& d, const void* a, const void* b) {
                return d.areValuesEqual(a, b);
            },
            [](const DataObjects::PropertyDefinition&, void* to, const void* from) {
                *static_cast<T*>(to) = *static_cast<const T*>(from);
            });
    }
};

}  // namespace

void forEachDataObjectProperty(Verrin::GenericDataObject& object, const std::string& prefix,
                               const DataObjectPropertyVisitor& visitor) {
    const auto& type = object.getType();
    if (!type || type->getKind() != DataObjects::TypeKind::Group) return;
    const auto& group = static_cast<const DataObjects::GroupTypeDefinition&>(*type);
    for (const auto& definition : group.getLayout().getProperties(
             DataObjects::GroupLayout::Usage::Declaration, DataObjects::GroupLayout::Scope::All)) {
        Verrin::GenericProperty property(definition, &object);
        const std::string name = utf8(definition->getName().view());
        // Top-level names stand alone and nested ones are joined by dots: "radius" inside "shape"
        // gives "shape.radius".
        const std::string key = prefix.empty() ? name : prefix + "." + name;
        if (definition->getKind() == DataObjects::PropertyKind::Simple && property.isDataObject()) {
            // An empty nested object has nothing to walk, so no key below it is visited, either
            // when creating descriptions or when copying values.
            if (!property.getValue()) continue;
            Verrin::GenericDataObject nested = Verrin::getNestedDataObject(property);
            forEachDataObjectProperty(nested, key, visitor);
            // Runs after the recursion so that what the visitor wrote into the nested object
            // reaches its parent. Deeper levels are assigned first, and the assignment also
            // happens when the visitor only read.
            Verrin::assignDataObjectToProperty(property, nested);
        } else {
            visitor(property, key);
        }
    }
}

void degreesFromRadians(PropertyDescription& description) {
    description.setAngleUnits();
    // Dividing by the float value of pi, not the exact one, makes float limits come out round:
    // 1.5707964 gives 90.
    scaleFiniteBounds(description, 180.0 / double(3.1415927f));
}

void createPropertiesFromVerrinDataObject(PropertyDescriptionsManager& manager,
                                          const PropertyDescriptionsManager::NewPropertyContext& context,
                                          Verrin::GenericDataObject& object, const ScatterLabel* labels,
                                          int labelCount) {
    auto labelOf = [&](const std::string& key, const std::string& name) {
        // Labels are matched on the full dotted key and the first match wins. The fallback uses
        // only the last name, so "shape.radius" is labelled from "radius".
        for (int i = 0; i < labelCount; ++i)
            if (key == labels[i].key) return std::string(labels[i].label);
        return std::string(makeLabelFromName(name.c_str()).c_str());
    };
    forEachDataObjectProperty(object, "", [&](Verrin::GenericProperty& property, const std::string& key) {
        const DataObjects::PropertyDefinition& definition = *property.getDefinition();
        const LeafKind kind = leafKind(definition);
        if (kind == LeafKind::Other) return;
        const void* initial = definition.getDefaultValue();
        // A leaf without a default value gets no description, as there would be nothing to start
        // the property with.
        if (!initial) return;
        const std::string label = labelOf(key, utf8(definition.getName().view()));
        const int angleUnit = angleUnitOf(definition);
        switch (kind) {
            case LeafKind::Bool:
                manager.addDescription(context, -1, key.c_str(), Variant(*static_cast<const bool*>(initial)),
                                       label.c_str());
                break;
            case LeafKind::Int:
                if (PropertyDescription* d =
                        manager.addDescription(context, -1, key.c_str(),
                                               Variant(*static_cast<const int32_t*>(initial)), label.c_str()))
                    setLimits<int32_t>(*d, definition);
                break;
            case LeafKind::Float:
                if (PropertyDescription* d =
                        manager.addDescription(context, -1, key.c_str(),
                                               Variant(*static_cast<const float*>(initial)), label.c_str())) {
                    // Limits must be set before the unit is applied. In the other order the raw
                    // limits would overwrite the scaled ones.
                    setLimits<float>(*d, definition);
                    applyAngleUnit(*d, angleUnit);
                }
                break;
            case LeafKind::Dir: {
                const Verrin::Dir& value = *static_cast<const Verrin::Dir*>(initial);
                const float lanes[3] = {value.x, value.y, value.z};
                // The key suffixes must match those looked up in copyPropertiesToVerrinDataObject.
                // A key "wind" labelled "Wind" yields "wind.x" labelled "Wind X", and so on. The
                // definition's limits are not read for these three.
                static const char* const axes[3][2] = {{".x", " X"}, {".y", " Y"}, {".z", " Z"}};
                for (int axis = 0; axis < 3; ++axis) {
                    PropertyDescription* d =
                        manager.addDescription(context, -1, (key + axes[axis][0]).c_str(),
                                               Variant(lanes[axis]), (label + axes[axis][1]).c_str());
                    if (d) applyAngleUnit(*d, angleUnit);
                }
                break;
            }
            case LeafKind::Enum: {
                int32_t initialValue = 0;
                // The default is untyped enum storage, so its four bytes are copied out; leafKind
                // has already checked the size.
                std::memcpy(&initialValue, initial, sizeof initialValue);
                PropertyDescription* d =
                    manager.addDescription(context, -1, key.c_str(), Variant(initialValue), label.c_str());
                if (!d) break;
                for (const Verrin::GenericEnumItem& item : enumItemsOf(definition)) {
                    const std::string name = utf8(item.name);
                    // The readable label is made from the enumerator's name, and the unchanged
                    // name is passed along as well.
                    d->addEnumValue(makeLabelFromName(name.c_str()).c_str(), static_cast<int32_t>(item.value),
                                    name.c_str());
                }
                break;
            }
            case LeafKind::Other:
                break;
        }
    });
}

void copyPropertiesToVerrinDataObject(Verrin::GenericDataObject& object, const PropertyList& list) {
    forEachDataObjectProperty(object, "", [&](Verrin::GenericProperty& property, const std::string& key) {
        const DataObjects::PropertyDefinition& definition = *property.getDefinition();
        const LeafKind kind = leafKind(definition);
        if (kind == LeafKind::Other) return;
        // A list made from other descriptions may lack keys: those keep the configuration's value.
        if (kind == LeafKind::Dir) {
            const Property* lanes[3] = {list.findProperty((key + ".x").c_str()),
                                        list.findProperty((key + ".y").c_str()),
                                        list.findProperty((key + ".z").c_str())};
            // A direction is written whole or not at all: if one axis is missing from the list,
            // the other two are ignored too.
            if (!lanes[0] || !lanes[1] || !lanes[2] || !property.getValue()) return;
            // Starts from the current value, so anything the type holds besides the three axes is
            // kept.
            Verrin::Dir value = *static_cast<const Verrin::Dir*>(property.getValue());
            value.x = lanes[0]->getFloat();
            value.y = lanes[1]->getFloat();
            value.z = lanes[2]->getFloat();
            // One store for all three axes means validators and observers see the finished
            // direction, not a mix of old and new axes.
            StoredProperty(property).store(value);
            return;
        }
        const Property* source = list.findProperty(key.c_str());
        if (!source) return;
        switch (kind) {
            case LeafKind::Bool:
                // The getter's return type selects T in store, so each case has to call the getter
                // that fits its leaf kind.
                StoredProperty(property).store(source->getBool());
                break;
            case LeafKind::Int:
                StoredProperty(property).store(source->getInt());
                break;
            case LeafKind::Float:
                StoredProperty(property).store(source->getFloat());
                break;
            case LeafKind::Enum: {
                // Written as it stands, without validation or notification; a value the
                // enumeration does not know (a scene-changes file, a property command) would stop
                // the generation later, so it becomes the description's default.
                int32_t value = source->getInt();
                bool known = false;
                for (const Verrin::GenericEnumItem& item : enumItemsOf(definition))
                    known = known || item.value == value;
                // With enumerators 0, 1 and 2, a stored 7 matches none and is replaced by the
                // default from the property's own description, while 2 passes through unchanged.
                if (!known) value = source->description().defaultValue.asInt();
                if (void* storage = property.getMutableValue()) std::memcpy(storage, &value, sizeof value);
                break;
            }
            default:
                break;
        }
    });
}

}  // namespace nebx
