// Typed access to one property of a data object by name, for code that holds an entity's data
// object rather than its typed Data (the type checks are the data layer's); and what the unit and
// length rescalers share: a store for value types without ==, and a walk over a list's items.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

template <class T>
T readProperty(const GenericDataObject& data, const char16_t* name) {
    T value{};
    data.visitProperty(String(name), [&](const GenericProperty& p) { value = p.template getValueAs<T>(); });
    return value;
}
// The items of a list property, in order.
template <class T>
Stack<T> readListProperty(const GenericDataObject& data, const char16_t* name) {
    Stack<T> items;
    data.visitProperty(String(name), [&](const GenericProperty& p) {
        for (const GenericProperty item : p.asList()) items.add(item.template getValueAs<T>());
    });
    return items;
}
// Through the property's validators and observers; true when the value changed.
template <class T>
bool writeProperty(GenericDataObject& data, const char16_t* name, const T& value) {
    bool changed = false;
    data.mutateProperty(String(name), [&](GenericProperty& p) { changed = p.template setValue<T>(value); });
    return changed;
}

// For the rescalers, which store values of types without ==: the definition's validators when it
// has any, else only a different value; then the observers, when the value changed.
class ScaledProperty : public GenericProperty {
public:
    explicit ScaledProperty(const GenericProperty& property) : GenericProperty(property) {}
    template <class T>
    bool store(const T& value) {
        return storeWithDefinitionEquality(value);
    }
};

}  // namespace Verrin
