/*
 * Changes one property's value or flags and tells the owner's observers about it. Editor input
 * enters through setFromEditor, which clamps and converts it before handing it to the custom
 * setter or to setValue. Without an owner no observer is told, but setValue still runs the change
 * handler.
 */
#include "src/properties/property.h"

#include "src/properties/property_description.h"
#include "src/properties/property_owner.h"

namespace nebx {

// Keeps the description's address, so the description must outlive the property.
Property::Property(const PropertyDescription& description, PropertyOwner* owner)
    : m_description(&description),
      m_owner(owner),
      m_baseValue(description.defaultValue),
      m_value(description.defaultValue) {}

void Property::setValue(Variant value) {
    // Observers called here can still read the old value through value().
    if (m_owner) m_owner->notifyObservers([this](PropertyObserver& o) { o.onPropertyAboutToChange(*this); });
    m_value = std::move(value);
    if (m_owner) m_owner->notifyObservers([this](PropertyObserver& o) { o.onPropertyChanged(*this); });
    if (m_description->changeHandler) m_description->changeHandler(*this);
}

void Property::setFlags(uint32_t flags) {
    if (flags == m_flags) return;
    // The differing bits: going from 1 to 3 reports 2.
    const uint32_t changed = flags ^ m_flags;
    m_flags = flags;
    if (m_owner)
        m_owner->notifyObservers(
            [this, changed](PropertyObserver& o) { o.onPropertyFlagsChanged(*this, changed); });
}

void Property::setEnabled(bool enabled) {
    setFlags(enabled ? (m_flags | PropEnabled) : (m_flags & ~PropEnabled));
}

void Property::setFromEditor(Variant value) {
    const PropertyDescription& d = *m_description;
    switch (value.type()) {
        case VariantType::Int:
            if (d.maxValue.type() == VariantType::Int && value.asInt() > d.maxValue.asInt())
                value.setInt(d.maxValue.asInt());
            else if (d.minValue.type() == VariantType::Int && !(value.asInt() > d.minValue.asInt()))
                value.setInt(d.minValue.asInt());
            break;
        case VariantType::Float: {
            float v = value.asFloat();
            // The negated comparison is also true for NaN, which therefore becomes the minimum.
            if (d.minValue.type() == VariantType::Float && !(v >= d.minValue.asFloat()))
                v = d.minValue.asFloat();
            if (d.maxValue.type() == VariantType::Float && v > d.maxValue.asFloat()) v = d.maxValue.asFloat();
            value.setFloat(v);
            break;
        }
        case VariantType::Double: {
            double v = value.asDouble();
            if (d.minValue.type() == VariantType::Double && !(v >= d.minValue.asDouble()))
                v = d.minValue.asDouble();
            if (d.maxValue.type() == VariantType::Double && v > d.maxValue.asDouble())
                v = d.maxValue.asDouble();
            value.setDouble(v);
            break;
        }
        default:
            break;
    }
    // Clamping comes first because the limits are in shown units: percent 150 with a maximum of
    // 100 is stored as 1.
    if (d.toStored) value = d.toStored(value);
    // With a custom setter, assigning and notifying are left to it.
    if (d.customSetter)
        d.customSetter(*this, value);
    else
        setValue(std::move(value));
}

}  // namespace nebx
