/*
 * Saves, loads, resets, compares and copies a list of properties, and tells the owner's observers
 * when a load or a release happens. Loading, resetting and copying store values through
 * Property::setValue, so its notifications run for each property. Copying and comparing pair
 * properties by index and therefore first require the same description at every index.
 */
#include "src/properties/property_list.h"

#include <rapidjson/document.h>

#include <cstring>

#include "sdkutils/log/log.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_owner.h"

namespace nebx {

Property* PropertyList::findProperty(const char* name) const {
    if (!name) return nullptr;
    for (Property* p : m_properties)
        if (p && p->description().name == name) return p;
    return nullptr;
}

void PropertyList::saveToJson(JsonValue& json, JsonAllocator& allocator, const SaveFilter* filter) const {
    json.SetObject();
    for (const Property* p : m_properties) {
        if (!p) continue;
        const PropertyDescription& d = p->description();
        // This test comes first, so a read-only or transient property stays out even when it is
        // modified or always saved.
        if (d.flags & (PropertyDescription::FlagReadOnly | PropertyDescription::FlagTransient)) continue;
        if (!p->isModified() && !(d.flags & PropertyDescription::FlagAlwaysSave)) continue;
        if (filter && !filter->accept(*p)) continue;
        d.writeJson(json, allocator, p->value());
    }
}

void PropertyList::loadFromJson(const JsonValue& json, const LoadFilter* filter) {
    if (!json.IsObject()) return;
    // The members drive the loop: a property the JSON does not name is not visited, and a name
    // that occurs twice is set twice, the later value winning.
    for (auto member = json.MemberBegin(); member != json.MemberEnd(); ++member) {
        if (member->value.IsNull()) continue;
        const char* name = member->name.GetString();
        Property* p = findProperty(name);
        if (!p) {
            logWarning("Ignoring unknown property \"%s\"", name);
            continue;
        }
        if (filter && !filter->accept(*p)) continue;
        Variant value;
        switch (p->description().readJson(value, member->value)) {
            case JsonReadResult::Read:
                break;
            case JsonReadResult::WrongKind:
                logWarning("Property \"%s\" holds a value of the wrong kind; its default is used", name);
                break;
            case JsonReadResult::OutOfRange:
                logWarning("Property \"%s\" holds a value out of range; its default is used", name);
                break;
            case JsonReadResult::Incomplete:
                logWarning(
                    "Property \"%s\" lacks elements or holds unreadable ones; they take their defaults",
                    name);
                break;
        }
        // Every read result gets here: the failures above only log, then whatever readJson left in
        // value is stored. setValue does not touch the flags, so the modified mark, which lets a
        // later save write the property, is set separately.
        p->setValue(std::move(value));
        p->setFlags(p->flags() | Property::PropModified);
    }
    if (m_owner) {
        PropertyOwner& owner = *m_owner;
        owner.notifyObservers([&owner, this](PropertyObserver& o) { o.onPropertiesLoaded(owner, *this); });
    }
}

void PropertyList::resetToDefaults() {
    for (int32_t i = 0; i < m_properties.count(); ++i) {
        Property* p = m_properties[i];
        if (!p || (p->description().flags & PropertyDescription::FlagKeepOnReset)) continue;
        p->setValue(p->description().defaultValue);
        p->setFlags(p->flags() & ~Property::PropModified);
    }
}

namespace {
bool sameDescriptions(const PropertyList& a, const PropertyList& b) {
    if (a.count() != b.count()) return false;
    for (int32_t i = 0; i < a.count(); ++i) {
        const Property* pa = a.at(i);
        const Property* pb = b.at(i);
        if (!pa || !pb) {
            if (pa != pb) return false;
            continue;
        }
        // Addresses are compared, not names, so properties that share a name but come from
        // different descriptions do not match.
        if (&pa->description() != &pb->description()) return false;
    }
    return true;
}
}  // namespace

bool PropertyList::copyValuesFrom(const PropertyList& other) {
    if (&other == this) return true;
    if (!sameDescriptions(*this, other)) return false;
    for (int32_t i = 0; i < m_properties.count(); ++i) {
        Property* p = m_properties[i];
        const Property* source = other.m_properties[i];
        if (!p || (p->description().flags & PropertyDescription::FlagReadOnly)) continue;
        // These three are written directly, without a flag or variant notification. setValue comes
        // last, so whoever it notifies already sees them copied. source is not null here, because
        // sameDescriptions lets a null entry match only another null.
        p->m_flags = source->m_flags;
        p->m_variant = source->m_variant;
        p->m_baseValue = source->m_baseValue;
        p->setValue(source->m_value);
    }
    return true;
}

bool PropertyList::valuesEqual(const PropertyList& other) const {
    if (!sameDescriptions(*this, other)) return false;
    for (int32_t i = 0; i < m_properties.count(); ++i) {
        const Property* p = m_properties[i];
        // Read-only values count too, so lists may still differ after a successful copyValuesFrom,
        // which skips them.
        if (p && !(p->value() == other.m_properties[i]->value())) return false;
    }
    return true;
}

void PropertyList::clear() {
    for (Property* p : m_properties) delete p;
    m_properties.clear();
}

void PropertyList::release() {
    if (m_owner) {
        // Observers are told while the properties still exist; dropping the owner afterwards makes
        // a second release silent.
        m_owner->notifyObservers([this](PropertyObserver& o) { o.onPropertiesReleased(*this); });
        m_owner = nullptr;
    }
    if (m_manager) {
        clear();
        m_manager = nullptr;
    }
}

}  // namespace nebx
