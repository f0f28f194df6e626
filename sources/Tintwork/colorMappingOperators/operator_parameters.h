// The parameters of the colour-mapping operators: the declaration helpers their groups share and
// the groups' display texts. The groups' constructors live here too, beside their classes'
// headers.
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"

namespace Verrin {

// ---- Declaration helpers

// "enabled": hidden, without other metadata.
TINTWORK_API bool declareEnabledProperty(DataObjects::Property<bool>& m, bool defaultValue);
// A float with its default, a clamp to [minimum, maximum], its "Morvek.Ui.Flags" and, when given,
// its "Morvek.Ui.Description".
TINTWORK_API bool declareOperatorFloat(DataObjects::Property<float>& m, StringView name, float defaultValue,
                                       float minimum, float maximum, UiFlags flags,
                                       const char16_t* description = nullptr);
// Enabled while no override is in force on the property of that name (its value type checked).
TINTWORK_API UiEnabledIf enabledWhileNotOverriddenFloat(const char16_t* name);
TINTWORK_API UiEnabledIf enabledWhileNotOverriddenRgb(const char16_t* name);

// Marks the overrides aimed at the group of data as used (a repeat reported) and sets each one's
// value as the override of the property that propertyFor(its property name) names (null: none),
// in list order: the last one wins. A value of another type than T leaves the property as it is.
template <class T, class PropertyFor>
void applyOverridableOverrides(GenericDataObject& data, PropertyFor propertyFor,
                               Stack<ToneMappingPropertyOverride>& overrides,
                               ToneMappingOverrideErrorInfo& errors) {
    const String& group = data.getName();
    for (ToneMappingPropertyOverride& o : overrides) {
        if (!(o.targetOperatorType.view() == group)) continue;
        if (o.used) errors.repeatedOverrides.add(o.targetOperatorType);
        o.used = true;
        const T* value = o.value.get<T>();
        const char16_t* property = propertyFor(o.propertyName.view());
        if (!value || !property) continue;
        Overridable<T> current = readProperty<Overridable<T>>(data, property);
        current.overrideValue = *value;
        writeProperty(data, property, current);
    }
}

// ---- Display texts

// What the groups of non-linear operators add after their description and two line feeds.
TINTWORK_API const char16_t* nonlinearOperatorNote();
// The description followed by two line feeds and the note.
TINTWORK_API String withNonlinearNote(const char16_t* description);

// The display texts of each operator group, in the order the classes register; groups without a
// description hold null.
struct OperatorGroupTexts {
    const char16_t* className;
    const char16_t* name;
    String description;
    bool hasDescription;
};
TINTWORK_API ArrayView<const OperatorGroupTexts> operatorGroupTexts();
// The texts of one class by its name ("SaturationOperator"); null for another name.
TINTWORK_API const OperatorGroupTexts* findOperatorGroupTexts(StringView className);

}  // namespace Verrin
