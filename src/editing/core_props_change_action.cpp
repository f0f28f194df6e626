#include "src/editing/core_props_change_action.h"

#include <array>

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

// The four categories whose values are properties, as the store keeps them.
struct PropertyCategory {
    SubStateStore::Named<PropertyValueMap>* subStates;
    PropertyValueMap* current;
    SubStateCategory category;
};
constexpr int kPropertyCategories = 4;

std::array<PropertyCategory, kPropertyCategories> propertyCategories(SubStateStore& s) {
    return {{{&s.lightSubStates, &s.currentLights, SubStateCategory::Lights},
             {&s.environmentSubStates, &s.currentEnvironment, SubStateCategory::Environment},
             {&s.postSubStates, &s.currentPost, SubStateCategory::Post},
             {&s.materialRenderOptionSubStates, &s.currentMaterialRenderOptions, SubStateCategory::Materials}}};
}

bool namedMapsEqual(const SubStateStore::Named<PropertyValueMap>& a, const SubStateStore::Named<PropertyValueMap>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !propertyMapsEqual(i->second, j->second)) return false;
    return true;
}

}  // namespace

// The property categories of the store as they stood before a change was recorded; which of
// them the change goes to is only known once the store has recorded it.
struct RecordedStoreState {
    struct Category {
        SubStateStore::Named<PropertyValueMap> subStates;
        PropertyValueMap current;
        int32_t flags = 0;
    };
    Category categories[kPropertyCategories];
};

namespace {

std::shared_ptr<const RecordedStoreState> noteStoreState(SubStateStore& store) {
    auto state = std::make_shared<RecordedStoreState>();
    const auto categories = propertyCategories(store);
    for (int i = 0; i < kPropertyCategories; ++i) {
        const PropertyCategory& c = categories[size_t(i)];
        RecordedStoreState::Category& noted = state->categories[i];
        noted.subStates = *c.subStates;
        noted.current = *c.current;
        noted.flags = store.flags(c.category);
    }
    return state;
}

// Takes back what recording the change wrote, but only while the category still stands
// exactly as the recording left it (the noted state with the old value seeded into the
// sub-states that lacked the property, the shown value current, the category modified).
// Anything done to the category since (a capture, a store, an apply, another recording
// still in force) means the store no longer describes the noted state: putting that back
// would mark the category unmodified or drop values it now needs. Returns whether it did.
bool restoreStoreState(SubStateStore& store, Property& property, const Variant& oldValue, const Variant& shown,
                       const RecordedStoreState& state) {
    const auto categories = propertyCategories(store);
    for (int i = 0; i < kPropertyCategories; ++i) {
        const PropertyCategory& c = categories[size_t(i)];
        if (c.current->find(&property) == c.current->end()) continue;  // not recorded here
        const RecordedStoreState::Category& noted = state.categories[i];
        RecordedStoreState::Category expected = noted;
        if (expected.current.find(&property) == expected.current.end())
            for (auto& [name, values] : expected.subStates) values.emplace(&property, oldValue);
        expected.current[&property] = shown;
        expected.flags |= kSubStateModified;
        if (store.flags(c.category) != expected.flags || !propertyMapsEqual(*c.current, expected.current) ||
            !namedMapsEqual(*c.subStates, expected.subStates))
            return false;
        *c.subStates = noted.subStates;
        *c.current = noted.current;
        store.flags(c.category) = noted.flags;
        return true;
    }
    return false;
}

}  // namespace

CorePropsChangeAction::CorePropsChangeAction(SubStateStore* store)
    : tick(kxos::tickCountMs()), m_store(store) {}

void CorePropsChangeAction::addChange(Property* property, bool wasModified, const Variant& oldValue,
                                      const Variant& newValue) {
    if (!property) return;
    m_changes.push_back(PropertyChange{property, wasModified, oldValue, newValue,
                                       m_store ? noteStoreState(*m_store) : nullptr});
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
    std::vector<Variant> shown;
    shown.reserve(m_changes.size());
    for (PropertyChange& c : m_changes) {
        shown.push_back(c.property->value());
        c.property->setValue(c.oldValue);
        if (!c.wasModified) setModified(*c.property, false);
    }
    // Recording the old value as a change of its own would leave the category marked modified
    // and the values seeded into older sub-states behind. Where the store stands as the change
    // left it, it is put back as the change found it, last record first (each record's note
    // was taken after the records before it were recorded); otherwise the undo is recorded as
    // a change, which keeps the store true to what the scene shows.
    if (!m_store || !subStateRecorder()) return 0;
    for (size_t i = m_changes.size(); i-- > 0;) {
        const PropertyChange& c = m_changes[i];
        if (!c.storeBefore || !restoreStoreState(*m_store, *c.property, c.oldValue, shown[i], *c.storeBefore))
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
