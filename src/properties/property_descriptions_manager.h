// PropertyDescriptionsManager: the one registry of property descriptions, grouped under
// interned group names ("RendererOptions", "PostProcessOptions", "Light", ...).
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/properties/string_table.h"
#include "src/properties/variant.h"

namespace nebx {

class PropertyDescription;
class PropertyList;

class PropertyDescriptionsManager {
public:
    // What a registering caller fills once per group and adjusts between registrations;
    // every description copies the current flags and categories.
    struct NewPropertyContext {
        InternedString group;
        uint32_t flags = 0;
        uint32_t categories = 0;
    };

    PropertyDescriptionsManager();
    PropertyDescriptionsManager(const PropertyDescriptionsManager&) = delete;
    PropertyDescriptionsManager& operator=(const PropertyDescriptionsManager&) = delete;
    ~PropertyDescriptionsManager();

    StringTable& strings() { return m_strings; }

    // The counted handle of the group; the group becomes known.
    InternedString getGroupHandle(const char* group);

    // Registers a description under (context group, name) with the given member slot (a
    // byte offset inside the owning object, -1 for none), default and label (null: made
    // from the name). Null for a null name or a name the group already holds.
    PropertyDescription* addDescription(const NewPropertyContext& context, int64_t memberSlot,
                                        const char* name, const Variant& defaultValue, const char* label);

    // The description registered under the group and name, or null.
    PropertyDescription* findDescription(const InternedString& group, const char* name) const;

    // The group's descriptions in registration order, or null for an unknown group.
    const TsUtils::Table<PropertyDescription*>* groupDescriptions(const InternedString& group) const;

    // Rebuilds the list with one property per description of the group, at its default;
    // when object is given, each property is also stored into the Property pointer member
    // at its description's slot inside object. False (nothing changed) for a group that
    // was never registered.
    bool createProperties(const InternedString& group, PropertyList& list, void* object);

private:
    struct Containers;
    struct OwnedDescription {
        PropertyDescription* description = nullptr;
        InternedString group;  // the handles keep the key's entries alive
        InternedString name;
    };

    StringTable m_strings;
    Containers* m_containers;
    TsUtils::Table<InternedString> m_knownGroups{-1};
    TsUtils::Table<OwnedDescription> m_descriptions{-1};
};

// The manager a kind of object creates its properties from and its group there, once
// registered; forgotten only by the manager it names, so that a manager going away leaves
// another one's registration standing.
struct RegisteredPropertyGroup {
    PropertyDescriptionsManager* manager = nullptr;
    InternedString group;

    void set(PropertyDescriptionsManager* registry, const InternedString& registered) {
        manager = registry;
        group = registered;
    }
    void forget(const PropertyDescriptionsManager* registry) {
        if (registry != manager) return;
        manager = nullptr;
        group = InternedString();
    }
};

}  // namespace nebx
