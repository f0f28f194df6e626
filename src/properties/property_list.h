// PropertyList: the ordered properties of one owner, and their JSON form (one object,
// one member per property).
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/properties/json_fwd.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;
class PropertyOwner;

class PropertyList {
public:
    // Decides whether a property is written.
    class SaveFilter {
    public:
        virtual ~SaveFilter() = default;
        virtual bool accept(const Property& property) const = 0;
    };
    // Decides whether a property is read.
    class LoadFilter {
    public:
        virtual ~LoadFilter() = default;
        virtual bool accept(const Property& property) const = 0;
    };

    explicit PropertyList(PropertyOwner* owner = nullptr) : m_owner(owner) {}
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList() { clear(); }

    PropertyDescriptionsManager* manager() const { return m_manager; }
    PropertyOwner* owner() const { return m_owner; }
    int32_t count() const { return m_properties.count(); }
    Property* at(int32_t index) const { return m_properties[index]; }
    Property* const* begin() const { return m_properties.begin(); }
    Property* const* end() const { return m_properties.end(); }

    // The first property whose description's name equals name exactly, or null.
    Property* findProperty(const char* name) const;

    // Makes json an object holding the modified and always-saved properties that are
    // neither read-only nor transient (and that the filter accepts).
    void saveToJson(JsonValue& json, JsonAllocator& allocator, const SaveFilter* filter = nullptr) const;
    // Sets every property named by a non-null member (that the filter accepts) and marks
    // it modified; unknown members and unreadable values are reported as warnings.
    // Nothing happens, and nobody is told, when json is not an object.
    void loadFromJson(const JsonValue& json, const LoadFilter* filter = nullptr);

    // Every property without FlagKeepOnReset gets its default and loses PropModified.
    void resetToDefaults();
    // False, changing nothing, unless both lists hold the same descriptions in order.
    bool copyValuesFrom(const PropertyList& other);
    // True when both hold the same descriptions in order with equal values.
    bool valuesEqual(const PropertyList& other) const;
    // Destroys every property, without notifications.
    void clear();
    // Tells the owner's observers, forgets the owner, then clears.
    void release();

private:
    friend class PropertyDescriptionsManager;

    PropertyDescriptionsManager* m_manager = nullptr;
    PropertyOwner* m_owner = nullptr;
    TsUtils::Table<Property*> m_properties{100};
};

}  // namespace nebx
