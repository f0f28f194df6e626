#include "src/editing/core_props_change_action.h"

#include <algorithm>
#include <iterator>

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

// The entries of one property that its recording writes: the current value it replaced (none
// when the category held none, and then the sub-states that lacked the property, which the
// recording gave the old value). Nothing else of the category changes, so nothing else is kept.
struct RecordedStoreState {
    SubStateCategory category = SubStateCategory::Lights;
    bool hadCurrent = false;
    Variant currentBefore;
    std::vector<QString> seeded;
};

CorePropsChangeAction::CorePropsChangeAction(SubStateStore* store)
    : tick(kxos::tickCountMs()), m_store(store) {}

void CorePropsChangeAction::addChange(Property* property, bool wasModified, const Variant& oldValue,
                                      const Variant& newValue) {
    if (!property) return;
    m_changes.push_back(PropertyChange{property, wasModified, oldValue, newValue, nullptr});
}

void CorePropsChangeAction::recordAdded() {
    if (!m_changes.empty()) record(m_changes.back(), m_changes.back().oldValue);
}

void CorePropsChangeAction::record(PropertyChange& c, const Variant& other) {
    c.storeBefore = nullptr;
    SubStateCategory category;
    if (!m_store || !subStateRecorder() || !m_store->propertyCategory(*c.property, category)) {
        recordSubStateChange(m_store, *c.property, other);
        return;
    }
    RecordedCategory& noted = m_categories[categoryIndex(category)];
    const uint64_t digest = m_store->propertyDigest(category);
    if (!noted.noted) {
        noted = RecordedCategory{true, true, m_store->flags(category), digest, 0};
    } else if (noted.digestAfter != digest) {
        noted.unbroken = false;  // written to between this action's recordings
    }
    auto before = std::make_shared<RecordedStoreState>();
    before->category = category;
    const PropertyValueMap& current = *m_store->propertyMaps(category).second;
    const auto found = current.find(c.property);
    before->hadCurrent = found != current.end();
    if (before->hadCurrent) {
        before->currentBefore = found->second;
    } else {
        for (const auto& [name, values] : *m_store->propertyMaps(category).first)
            if (values.find(c.property) == values.end()) before->seeded.push_back(name);
    }
    recordSubStateChange(m_store, *c.property, other);
    noted.digestAfter = m_store->propertyDigest(category);
    c.storeBefore = std::move(before);
}

int32_t CorePropsChangeAction::dropChangesOf(const PropertyList& list) {
    const size_t before = m_changes.size();
    std::erase_if(m_changes, [this, &list](const PropertyChange& c) {
        const bool dropped = c.property->owner() && &c.property->owner()->properties() == &list;
        // What the dropped record wrote stays in the store: its category can no longer be put
        // back as the action found it.
        if (dropped && c.storeBefore) m_categories[categoryIndex(c.storeBefore->category)].unbroken = false;
        return dropped;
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
    for (RecordedCategory& noted : m_categories) noted = RecordedCategory{};
    for (PropertyChange& c : m_changes) {
        c.property->setValue(c.newValue);
        // Properties that are never marked modified stay unmarked on a redo as well.
        if (!(c.property->description().flags & PropertyDescription::FlagTransient))
            setModified(*c.property, true);
        record(c, c.oldValue);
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
    RecordedCategory noted[kSubStateCategoryCount];
    std::copy(std::begin(m_categories), std::end(m_categories), noted);
    for (RecordedCategory& n : m_categories) n = RecordedCategory{};
    // Recording the old value as a change of its own would leave the category marked modified
    // and the values seeded into older sub-states behind. A category that stands as the
    // change's recordings left it (its digest and flags as they left them, the values they
    // wrote still shown) gets back the entries they replaced and its flags; otherwise the undo
    // is recorded as a change, which keeps the store true to what the scene shows.
    if (!m_store || !subStateRecorder()) return 0;
    bool restorable[kSubStateCategoryCount] = {};
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i) {
        const auto category = SubStateCategory(i);
        restorable[i] = noted[i].noted && noted[i].unbroken &&
                        m_store->flags(category) == (noted[i].flagsBefore | kSubStateModified) &&
                        m_store->propertyDigest(category) == noted[i].digestAfter;
    }
    for (size_t i = 0; i < m_changes.size(); ++i) {
        const RecordedStoreState* before = m_changes[i].storeBefore.get();
        SubStateCategory category;
        // A record that was never noted is recorded, and its category keeps the modified flag.
        if (!before && m_store->propertyCategory(*m_changes[i].property, category))
            restorable[categoryIndex(category)] = false;
        if (!before || !restorable[categoryIndex(before->category)]) continue;
        const PropertyValueMap& current = *m_store->propertyMaps(before->category).second;
        const auto found = current.find(m_changes[i].property);
        if (found == current.end() || !(found->second == shown[i]))
            restorable[categoryIndex(before->category)] = false;
    }
    for (size_t i = m_changes.size(); i-- > 0;) {
        PropertyChange& c = m_changes[i];
        const std::shared_ptr<const RecordedStoreState> before = std::move(c.storeBefore);
        if (!before || !restorable[categoryIndex(before->category)]) {
            recordSubStateChange(m_store, *c.property, c.newValue);
            continue;
        }
        // Last record first: a property recorded twice gets back what its first record found.
        m_store->takeBackRecording(before->category, *c.property,
                                   before->hadCurrent ? &before->currentBefore : nullptr, before->seeded);
    }
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i)
        if (restorable[i]) m_store->flags(SubStateCategory(i)) = noted[i].flagsBefore;
    return 0;
}

bool CorePropsChangeAction::sameProperties(const CorePropsChangeAction& other) const {
    if (other.m_changes.size() != m_changes.size()) return false;
    for (size_t i = 0; i < m_changes.size(); ++i)
        if (other.m_changes[i].property != m_changes[i].property) return false;
    return true;
}

void CorePropsChangeAction::mergeNotes(const CorePropsChangeAction& newer) {
    // The newer recordings continue this action's only when they start where its own ended;
    // the entries this action's records found stay the ones its undo puts back.
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i) {
        RecordedCategory& mine = m_categories[i];
        const RecordedCategory& theirs = newer.m_categories[i];
        if (!theirs.noted) continue;
        if (!mine.noted) {
            mine = theirs;
        } else {
            mine.unbroken = mine.unbroken && theirs.unbroken && theirs.digestBefore == mine.digestAfter;
            mine.digestAfter = theirs.digestAfter;
        }
    }
}

int CorePropsChangeAction::merge(const Action* newer) {
    const auto* other = dynamic_cast<const CorePropsChangeAction*>(newer);
    if (!other) return 1;
    if (sameProperties(*other)) {
        if (!accumulate && uint32_t(other->tick - tick) > kMergeWindowMs) return 1;
        for (size_t i = 0; i < m_changes.size(); ++i) m_changes[i].newValue = other->m_changes[i].newValue;
        mergeNotes(*other);
        tick = other->tick;
        return 0;
    }
    if (!accumulate) return 1;
    mergeNotes(*other);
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
