/*
 * Registers descriptions under a pair of group and name, finds them again, and builds a list's
 * properties from a group. Names are interned in m_strings, and the packed bytes of their handles
 * are the keys of the hash containers, where a find that returns capacity() means not found. The
 * manager owns the descriptions and properties point to them, so it must outlive the properties it
 * creates.
 */
#include "src/properties/property_descriptions_manager.h"

#include <cfloat>
#include <cstring>

#include "sdkutils/base/hash_containers.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"

namespace nebx {

namespace {

// The raw bytes of a handle, as the containers hash and compare them.
#pragma pack(push, 1)
struct HandleKey {
    // The table is part of the key, so equal indices from different string tables do not match.
    const StringTable* table;
    int32_t index;
    uint8_t valid;
};
struct DescriptionKey {
    HandleKey group;
    HandleKey name;
};
#pragma pack(pop)
// The sizes are 8 + 4 + 1 bytes and twice that. Padding would have unspecified contents and could
// make equal handles hash differently; the check also requires 8-byte pointers.
static_assert(sizeof(HandleKey) == 13 && sizeof(DescriptionKey) == 26, "keys are the packed handle bytes");

HandleKey keyOf(const InternedString& handle) {
    return {handle.table(), handle.index(), static_cast<uint8_t>(handle.valid() ? 1 : 0)};
}

using GroupTable = TsUtils::Table<PropertyDescription*>;

}  // namespace

// The group lists are separate heap tables that refer to the same descriptions as the map, without
// owning them.
struct PropertyDescriptionsManager::Containers {
    TsUtils::HashSet<TsUtils::FixedKey<HandleKey>> groups{10, 0.8f, 0.25f};
    TsUtils::HashMap<TsUtils::FixedKey<DescriptionKey>, PropertyDescription*> descriptions{10, 0.8f, 0.25f};
    TsUtils::HashMap<TsUtils::FixedKey<HandleKey>, GroupTable*> groupLists{10, 0.8f, 0.25f};
};

PropertyDescriptionsManager::PropertyDescriptionsManager() : m_containers(new Containers) {}

PropertyDescriptionsManager::~PropertyDescriptionsManager() {
    // Deleting a list frees only its pointers; the descriptions are deleted once, through
    // m_descriptions below.
    for (auto entry : m_containers->groupLists) delete entry.value;
    delete m_containers;
    for (OwnedDescription& owned : m_descriptions) delete owned.description;
    // Both tables hold handles from m_strings, which as a member still exists while this body
    // runs.
    m_descriptions.freeMem();
    m_knownGroups.freeMem();
}

InternedString PropertyDescriptionsManager::getGroupHandle(const char* group) {
    InternedString handle = m_strings.acquire(group);
    const HandleKey key = keyOf(handle);
    // Only the first request for a group records it; later ones just return the handle.
    if (m_containers->groups.find(key) == m_containers->groups.capacity()) {
        m_containers->groups.insert(key);
        m_knownGroups.add(handle);
    }
    return handle;
}

PropertyDescription* PropertyDescriptionsManager::addDescription(const NewPropertyContext& context,
                                                                 int64_t memberSlot, const char* name,
                                                                 const Variant& defaultValue,
                                                                 const char* label) {
    if (!name) return nullptr;
    InternedString nameHandle = m_strings.acquire(name);
    const DescriptionKey key{keyOf(context.group), keyOf(nameHandle)};
    // A duplicate is refused before anything is allocated, so the earlier description stays as it
    // was.
    if (m_containers->descriptions.find(key) != m_containers->descriptions.capacity()) return nullptr;

    auto* d = new PropertyDescription;
    d->type = defaultValue.type();
    d->name = name;
    d->memberSlot = memberSlot;
    d->label = label ? TsUtils::CharString(label) : makeLabelFromName(name);
    d->defaultValue = defaultValue;
    d->flags = context.flags;
    d->categories = context.categories;
    // Taken before the description is added at the end, so it equals its position there: the first
    // one gets 0.
    d->registrationIndex = m_descriptions.count();
    m_containers->descriptions.insert(key, d);

    switch (d->type) {
        case VariantType::Int:
            d->minValue.setInt(INT32_MIN);
            d->maxValue.setInt(INT32_MAX);
            d->step.setInt(1);
            break;
        case VariantType::Float:
            // The lowest float is -FLT_MAX; FLT_MIN would be the smallest positive normal one.
            d->minValue.setFloat(-FLT_MAX);
            d->maxValue.setFloat(FLT_MAX);
            d->step.setFloat(0.1f);
            break;
        case VariantType::Double:
            d->minValue.setDouble(-DBL_MAX);
            d->maxValue.setDouble(DBL_MAX);
            d->step.setDouble(0.1);
            break;
        default:
            break;
    }
    // For other types the limits are still Empty here, and so the slider's become Empty too.
    d->sliderMin = d->minValue;
    d->sliderMax = d->maxValue;
    d->decimals = 3;

    const HandleKey groupKey = keyOf(context.group);
    uint32_t slot = m_containers->groupLists.find(groupKey);
    // A group gets its list with its first description, so groupDescriptions returns null for a
    // group that has none.
    if (slot == m_containers->groupLists.capacity())
        slot = m_containers->groupLists.insert(groupKey, new GroupTable(-1));
    m_containers->groupLists.valueAt(slot)->add(d);

    OwnedDescription owned;
    owned.description = d;
    owned.group = context.group;
    // The key already holds its own copy of the handle's bytes, so the handle can be moved from.
    owned.name = std::move(nameHandle);
    m_descriptions.add(std::move(owned));
    return d;
}

PropertyDescription* PropertyDescriptionsManager::findDescription(const InternedString& group,
                                                                  const char* name) const {
    // Looks the name up without acquiring it; a name not in the table cannot belong to a
    // description.
    const int32_t index = m_strings.findIndex(name);
    if (index < 0 || group.isNull()) return nullptr;
    // Must match what keyOf gives for a valid handle of this table, or registered names would not
    // be found.
    const DescriptionKey key{keyOf(group), {&m_strings, index, 1}};
    const uint32_t slot = m_containers->descriptions.find(key);
    return slot != m_containers->descriptions.capacity() ? m_containers->descriptions.valueAt(slot) : nullptr;
}

const TsUtils::Table<PropertyDescription*>* PropertyDescriptionsManager::groupDescriptions(
    const InternedString& group) const {
    const uint32_t slot = m_containers->groupLists.find(keyOf(group));
    return slot != m_containers->groupLists.capacity() ? m_containers->groupLists.valueAt(slot) : nullptr;
}

bool PropertyDescriptionsManager::createProperties(const InternedString& group, PropertyList& list,
                                                   void* object) {
    const GroupTable* descriptions = groupDescriptions(group);
    // Returning before clear() leaves the list untouched when the group has no descriptions.
    if (!descriptions) return false;
    list.clear();
    for (PropertyDescription* d : *descriptions) {
        auto* p = new Property(*d, list.owner());
        list.m_properties.add(p);
        // The slot is a byte offset into the object, where the new property's pointer is written:
        // slot 16 fills the 8 bytes from offset 16. A null object or slot -1 skips this, and the
        // property is reached through the list alone.
        if (object && d->memberSlot != -1)
            std::memcpy(static_cast<char*>(object) + d->memberSlot, &p, sizeof(p));
    }
    list.m_manager = this;
    return true;
}

}  // namespace nebx
