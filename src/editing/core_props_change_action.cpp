#include "src/editing/core_props_change_action.h"

#include "platform/os/tick_count.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

namespace {
SubStateRecorder g_recorder = nullptr;
}  // namespace

void recordSubStateChange(SubStateStore* store, Property& property, const Variant& other) {
    if (store && g_recorder) g_recorder(store, property, other);
}

void setSubStateRecorder(SubStateRecorder recorder) { g_recorder = recorder; }

SubStateRecorder subStateRecorder() { return g_recorder; }

void recordIntoSubStateStore(SubStateStore* store, Property& property, const Variant& other) {
    if (store) store->recordPropertyChange(property, other);
}

namespace {

// The label the property shows now: its label set's, else the description's.
const char* shownLabel(const Property& property) {
    const PropertyDescription& d = property.description();
    const int32_t set = property.variant();
    if (set > 0 && set < d.variantTexts.count()) return d.variantTexts[set].label.c_str();
    return d.label.c_str();
}

void setModified(Property& property, bool modified) {
    const uint32_t flags = property.flags();
    property.setFlags(modified ? flags | Property::PropModified : flags & ~Property::PropModified);
}

}  // namespace

CorePropsChangeAction::CorePropsChangeAction(SubStateStore* store)
    : tick(kxos::tickCountMs()), m_store(store) {}

void CorePropsChangeAction::addChange(Property* property, bool wasModified, const Variant& oldValue,
                                      const Variant& newValue) {
    if (!property) return;
    m_changes.push_back(PropertyChange{property, wasModified, oldValue, newValue});
}

int32_t CorePropsChangeAction::dropChangesOf(const PropertyList& list) {
    const size_t before = m_changes.size();
    std::erase_if(m_changes, [&list](const PropertyChange& c) {
        return c.property->owner() && &c.property->owner()->properties() == &list;
    });
    return int32_t(before - m_changes.size());
}

void CorePropsChangeAction::updateText() {
    m_caption.clear();
    if (m_changes.empty()) return;
    m_caption = "Change '";
    m_caption += shownLabel(*m_changes.front().property);
    m_caption += "'";
    if (m_changes.size() > 1) m_caption += " and " + std::to_string(m_changes.size() - 1) + " more";
}

int CorePropsChangeAction::redo() {
    for (PropertyChange& c : m_changes) {
        c.property->setValue(c.newValue);
        // Properties that are never marked modified stay unmarked on a redo as well.
        if (!(c.property->description().flags & PropertyDescription::FlagTransient))
            setModified(*c.property, true);
        recordSubStateChange(m_store, *c.property, c.oldValue);
    }
    return 0;
}

int CorePropsChangeAction::undo() {
    for (PropertyChange& c : m_changes) {
        c.property->setValue(c.oldValue);
        if (!c.wasModified) setModified(*c.property, false);
        recordSubStateChange(m_store, *c.property, c.newValue);
    }
    return 0;
}

bool CorePropsChangeAction::sameProperties(const CorePropsChangeAction& other) const {
    if (other.m_changes.size() != m_changes.size()) return false;
    for (size_t i = 0; i < m_changes.size(); ++i)
        if (other.m_changes[i].property != m_changes[i].property) return false;
    return true;
}

int CorePropsChangeAction::merge(const Action* newer) {
    const auto* other = dynamic_cast<const CorePropsChangeAction*>(newer);
    if (!other) return 1;
    if (sameProperties(*other)) {
        if (!accumulate && uint32_t(other->tick - tick) > kMergeWindowMs) return 1;
        for (size_t i = 0; i < m_changes.size(); ++i) m_changes[i].newValue = other->m_changes[i].newValue;
        tick = other->tick;
        return 0;
    }
    if (!accumulate) return 1;
    for (const PropertyChange& c : other->m_changes) {
        PropertyChange* mine = nullptr;
        for (PropertyChange& m : m_changes)
            if (m.property == c.property) {
                mine = &m;
                break;
            }
        if (mine)
            mine->newValue = c.newValue;
        else
            m_changes.push_back(c);
    }
    updateText();
    tick = other->tick;
    return 0;
}

}  // namespace nebx
