// Property: the value of one PropertyDescription in one object, with its flags.
#pragma once

#include <cstdint>

#include "src/properties/variant.h"

namespace nebx {

class PropertyDescription;
class PropertyList;
class PropertyOwner;

class Property {
public:
    static constexpr uint32_t PropEnabled = 1;   // editors of dependent options are enabled
    static constexpr uint32_t PropModified = 2;  // set by the user or loaded; cleared by a reset

    // Enabled, variant 0, value and base value the description's default.
    Property(const PropertyDescription& description, PropertyOwner* owner);
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const PropertyDescription& description() const { return *m_description; }
    PropertyOwner* owner() const { return m_owner; }
    uint32_t flags() const { return m_flags; }
    bool isEnabled() const { return (m_flags & PropEnabled) != 0; }
    bool isModified() const { return (m_flags & PropModified) != 0; }
    int32_t variant() const { return m_variant; }
    // The owner changes the variant index and then tells its observers itself.
    void setVariant(int32_t variant) { m_variant = variant; }
    const Variant& baseValue() const { return m_baseValue; }
    void setBaseValue(const Variant& value) { m_baseValue = value; }
    const Variant& value() const { return m_value; }

    // Shortcuts for readers of the value.
    bool getBool() const { return m_value.asBool(); }
    int32_t getInt() const { return m_value.asInt(); }
    float getFloat() const { return m_value.asFloat(); }
    const float* getFloats() const { return m_value.floats(); }

    // Notifies about-to-change, assigns, notifies changed and runs the change handler,
    // also when the value equals the current one.
    void setValue(Variant value);
    // Nothing happens for an equal set; otherwise stores it and reports the changed bits.
    void setFlags(uint32_t flags);
    // Sets or clears PropEnabled through setFlags.
    void setEnabled(bool enabled);
    // Clamps to the accepted range, converts to stored units and goes through the
    // description's custom setter when it has one.
    void setFromEditor(Variant value);

private:
    friend class PropertyList;

    const PropertyDescription* m_description;
    PropertyOwner* m_owner;
    uint32_t m_flags = PropEnabled;
    int32_t m_variant = 0;
    Variant m_baseValue;
    Variant m_value;
};

}  // namespace nebx
