// PropertyOwner: an object with a property list and the observers of its properties.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/properties/property_list.h"
#include "src/properties/property_observer.h"
#include "src/properties/string_table.h"

namespace nebx {

class PropertyOwner {
public:
    explicit PropertyOwner(const InternedString& group = InternedString(), void* object = nullptr);
    PropertyOwner(const PropertyOwner&) = delete;
    PropertyOwner& operator=(const PropertyOwner&) = delete;
    ~PropertyOwner();

    PropertyList& properties() { return m_properties; }
    const PropertyList& properties() const { return m_properties; }
    const InternedString& group() const { return m_group; }
    // The object this owner part belongs to (an options object), or null; the option
    // tables' change handlers reach sibling options through it.
    void* object() const { return m_object; }

    // Appends the observer unless it is null or already present; an observer added during
    // a notification pass is called in that pass.
    void addObserver(PropertyObserver* observer);
    // Nulls the observer's first entry, so that a running pass goes on safely.
    void removeObserver(PropertyObserver* observer);
    // Rebuilds the table without null entries, keeping the order.
    void compactObservers();
    int32_t observerCount() const { return m_observers.count(); }
    PropertyObserver* observerAt(int32_t index) const { return m_observers[index]; }

    // One notification pass: compacts, then calls each observer from the first on,
    // reading the count anew before each step and skipping null entries.
    template <class Call>
    void notifyObservers(Call&& call) {
        compactObservers();
        for (int32_t i = 0; i < m_observers.count(); ++i)
            if (PropertyObserver* observer = m_observers[i]) call(*observer);
    }

private:
    TsUtils::Table<PropertyObserver*> m_observers{100};
    PropertyList m_properties;
    InternedString m_group;
    void* m_object;
};

}  // namespace nebx
