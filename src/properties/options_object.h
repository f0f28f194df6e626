// OptionsObject: the part an options object shares with the others: one property per row of
// its option table, created into a slot array in slot order, and the owner part keeping them.
#pragma once

#include <cstdint>

#include "src/properties/property_owner.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;
struct OptionTable;

// Registers the table under the owner's group when needed and creates one property per row,
// at its default, into bySlot (the property of slot s at bySlot[s - 1]).
void createOptionProperties(PropertyDescriptionsManager& manager, const OptionTable& table,
                            PropertyOwner& owner, Property** bySlot);

// The manager's handle of the group, which then becomes known.
InternedString optionsGroupHandle(PropertyDescriptionsManager& manager, const char* group);

template <int32_t Count>
class OptionsObject {
public:
    OptionsObject(const OptionsObject&) = delete;
    OptionsObject& operator=(const OptionsObject&) = delete;

    // The property of the 1-based slot.
    Property* atSlot(int32_t slot) const { return m_bySlot[slot - 1]; }

    PropertyList* list = nullptr;

protected:
    // object: the options object the owner part names, through which the rows' change
    // handlers reach its sibling options.
    OptionsObject(PropertyDescriptionsManager& manager, const char* group, const OptionTable& table,
                  void* object)
        : ownerPart(optionsGroupHandle(manager, group), object) {
        createOptionProperties(manager, table, ownerPart, m_bySlot);
        list = &ownerPart.properties();
    }
    ~OptionsObject() = default;

    Property* m_bySlot[Count] = {};

public:
    PropertyOwner ownerPart;
};

}  // namespace nebx
