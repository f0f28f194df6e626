/*
 * Each binding record sits in two doubly linked chains, one through its link and one through its
 * property, so an edit can walk from widget to properties and a change notice from property to
 * widgets. applyValue() opens a pending action and calls the setters; notices from the observed
 * owners fill that action through onPropertyAboutToChange() and then onPropertyChanged(). The
 * notices refresh no bound widget themselves: they mark links with update bits, and runUpdates()
 * carries those out when the posted event arrives. Code that drops a binding must clear it from
 * both chains, release its record and lower the owner's count, which decides whether the owner
 * stays observed.
 */
#include "src/ui/binding/property_links_manager.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstring>

#include "src/editing/action.h"
#include "src/editing/core_props_change_action.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/ui/recent_files.h"

namespace kestrix {

using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyList;
using nebx::PropertyOwner;
using nebx::Variant;

// The match is exact and case-sensitive, and a null name matches nothing. A name added here makes
// recorded edits of that renderer option switch the shown preset to 4 in onPropertyChanged().
bool isQualityPresetOptionName(const char* name) {
    static const char* const kNames[] = {"enable_gi",
                                         "enable_refl",
                                         "enable_coat",
                                         "enable_refr",
                                         "num_gi_bounces",
                                         "num_refl_bounces",
                                         "num_refr_bounces",
                                         "num_total_bounces",
                                         "use_shading_graphs",
                                         "enable_bump",
                                         "enable_normal_maps",
                                         "use_shading_graphs_glossy_and_gi",
                                         "enable_clip_opacity_maps"};
    if (!name) return false;
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// The name alone is not enough: a property called "enable_gi" counts only if its owner's group is
// "RendererOptions". A property without an owner never counts.
bool PropertyBindingHost::isQualityPresetOption(const Property& property) {
    const PropertyOwner* owner = property.owner();
    return owner && std::strcmp(owner->group().c_str(), "RendererOptions") == 0 &&
           isQualityPresetOptionName(property.description().name.c_str());
}

PropertyUILinksManager::PropertyUILinksManager(PropertyBindingHost& host) : m_host(host) {}

PropertyUILinksManager::~PropertyUILinksManager() {
    // Observed owners can outlive the manager, so it deregisters from them here; otherwise they
    // would go on notifying a destroyed observer. The table's keys are untyped, hence the casts.
    for (auto entry : m_observedOwners)
        if (entry.value > 0) static_cast<PropertyOwner*>(const_cast<void*>(entry.key))->removeObserver(this);
    delete m_pendingAction;
    // Edits still collected here are dropped with the manager and do not reach the history.
    delete mergedAction;
    delete m_ownMenu;
}

// ---- Records

PropertyUILink* PropertyUILinksManager::takeLink() {
    // The pool hands out records that released links used before, so the record is reset to its
    // defaults before anyone sees it.
    PropertyUILink* link = m_linkPool.allocate();
    *link = PropertyUILink{};
    return link;
}

PropertyUILinkBinding* PropertyUILinksManager::firstBinding(const Property* property) const {
    // The tables report a missing key as a slot at or beyond capacity(). Every find() in this
    // class is tested that way before valueAt() or eraseAt().
    const uint32_t slot = m_bindingsByProperty.find(property);
    return slot < m_bindingsByProperty.capacity() ? m_bindingsByProperty.valueAt(slot) : nullptr;
}

// Touches the link's chain only; the property chain still holds the binding afterwards. The head
// moves only if it really is this binding, so a binding without a predecessor that is not the head
// leaves the head alone.
void PropertyUILinksManager::unlinkFromLink(PropertyUILinkBinding* b) {
    if (b->linkPrev)
        b->linkPrev->linkNext = b->linkNext;
    else if (b->link->bindings == b)
        b->link->bindings = b->linkNext;
    if (b->linkNext) b->linkNext->linkPrev = b->linkPrev;
    b->linkPrev = b->linkNext = nullptr;
}

void PropertyUILinksManager::unlinkFromProperty(PropertyUILinkBinding* b) {
    if (b->propertyNext) b->propertyNext->propertyPrev = b->propertyPrev;
    if (b->propertyPrev) {
        b->propertyPrev->propertyNext = b->propertyNext;
    } else {
        // Without a predecessor the binding is the head stored in the table. The successor takes
        // its place, or the entry goes with the last binding, so the table keeps no entry for a
        // property that has lost its bindings this way.
        const uint32_t slot = m_bindingsByProperty.find(b->property);
        if (slot < m_bindingsByProperty.capacity()) {
            if (b->propertyNext)
                m_bindingsByProperty.valueAt(slot) = b->propertyNext;
            else
                m_bindingsByProperty.eraseAt(slot);
        }
    }
    b->propertyPrev = b->propertyNext = nullptr;
}

int32_t PropertyUILinksManager::ownerBindingCount(const PropertyOwner* owner) const {
    const uint32_t slot = m_observedOwners.find(owner);
    return slot < m_observedOwners.capacity() ? m_observedOwners.valueAt(slot) : 0;
}

int32_t PropertyUILinksManager::propertyBindingCount(const Property* property) const {
    int32_t n = 0;
    for (PropertyUILinkBinding* b = firstBinding(property); b; b = b->propertyNext) ++n;
    return n;
}

int64_t PropertyUILinksManager::linkMemoryBytes() const {
    return m_linkPool.totalBytes() + int64_t(m_pendingLinks.capacity() + m_applyingLinks.capacity()) * 16;
}

int64_t PropertyUILinksManager::bindingMemoryBytes() const {
    return m_bindingPool.totalBytes() + int64_t(m_bindingsByProperty.capacity()) * 24 +
           int64_t(m_observedOwners.capacity()) * 16;
}

// ---- Binding

PropertyUILink* PropertyUILinksManager::addLinkFromTemplate(const PropertyUILink& t, Property* property) {
    // The template's bindings and pending update bits are not copied: the new link starts with
    // neither. With a null property connectEditor() returns at once, and the link comes back
    // unbound and without connections.
    PropertyUILink* link = takeLink();
    link->kind = t.kind;
    link->label = t.label;
    link->editor = t.editor;
    link->action = t.action;
    // A template that already has this set makes connectEditor() skip the whole first-binding
    // block, group registration and signal connections included.
    link->initialised = t.initialised;
    link->composite = t.composite;
    link->extra = t.extra;
    link->flags = t.flags;
    link->group = t.group;
    link->recentFiles = t.recentFiles;
    connectEditor(link, property, t.recentFiles);
    return link;
}

void PropertyUILinksManager::connectDestroyed(PropertyUILink* link, QObject* object) {
    if (!object) return;
    // By the time destroyed is emitted the object is no longer a full widget, so the handler only
    // compares its address. The manager is the context object, which ends the connection when the
    // manager goes.
    connect(object, &QObject::destroyed, this,
            [this, link](QObject* gone) { onWidgetDestroyed(link, gone); });
}

void PropertyUILinksManager::connectEditor(PropertyUILink* link, Property* property,
                                           RecentFileList* recentFiles) {
    if (!link || !property) return;
    // The widget side is connected once, by the first binding. Further properties bound to the
    // link only add a binding record, so one user edit still calls applyValue() once.
    if (!link->initialised) {
        link->initialised = true;
        if (recentFiles) link->recentFiles = recentFiles;
        if (link->group) {
            // Both directions are entered together: attachList() and detachList() look up by
            // description, while releaseLink() starts from the link and needs the way back.
            link->group->linkByDescription.insert(&property->description(), link);
            link->group->descriptionByLink.insert(link, &property->description());
        }
        if (!(property->description().flags & PropertyDescription::FlagReadOnly)) setUpEditor(link, property);
        connectDestroyed(link, link->label);
        connectDestroyed(link, link->editor);
        connectDestroyed(link, link->action);
        if (link->action) {
            link->action->setCheckable(true);
            connect(link->action, &QAction::toggled, this,
                    [this, link](bool on) { applyValue(link, Variant(on)); });
        }
    }
    PropertyUILinkBinding* b = m_bindingPool.allocate();
    *b = PropertyUILinkBinding{};
    b->link = link;
    b->property = property;
    // New bindings go to the front of both chains, so link->bindings is the property bound last,
    // the one whose description applyValue() uses.
    b->linkNext = link->bindings;
    if (link->bindings) link->bindings->linkPrev = b;
    link->bindings = b;
    // The subscript creates the entry for a property bound for the first time, with a null head.
    // The reference points into the table, so it must be used up before anything else changes that
    // table.
    PropertyUILinkBinding*& head = m_bindingsByProperty[property];
    b->propertyNext = head;
    if (head) head->propertyPrev = b;
    head = b;
    scheduleUpdate(link, kUpdateAll);
    adjustOwnerCount(property->owner(), 1);
}

// Counts bindings per owner and observes the owner from the first to the last. Three bindings made
// one by one give 1, 2, 3 with a single addObserver(); detachList() then passes -3, the count
// reaches 0, and the entry and the observer are removed.
void PropertyUILinksManager::adjustOwnerCount(PropertyOwner* owner, int32_t delta) {
    if (delta == 0 || !owner) return;
    const uint32_t slot = m_observedOwners.find(owner);
    if (slot >= m_observedOwners.capacity()) {
        m_observedOwners.insert(owner, delta);
        owner->addObserver(this);
        return;
    }
    int32_t& count = m_observedOwners.valueAt(slot);
    const int32_t before = count;
    count += delta;
    if (count == 0) {
        m_observedOwners.eraseAt(slot);
        if (before > 0) owner->removeObserver(this);
    }
}

// ---- Editing

void PropertyUILinksManager::applyValue(PropertyUILink* link, const Variant& input) {
    if (!link) return;
    // A link being applied is passed over for value updates in onPropertyChanged(), so the widget
    // the user is working in is not rewritten from its own edit. File-path links are left out of
    // this and do get the refresh.
    const bool tracked = link->kind != kLinkFilePath;
    if (tracked) m_applyingLinks.insert(link);
    // Whatever leaves early (an exception from a setter included) leaves no link marked and no
    // half-filled action behind.
    // An edit made while another is being written (from inside its setter) records its own.
    struct Cleanup {
        PropertyUILinksManager* self;
        PropertyUILink* link;
        bool tracked;
        // Action of the edit this one is nested in, null for an outermost edit. It is put back at
        // the end, and the kept old values are cleared only when it is null, since an outer edit
        // may still need its own.
        nebx::CorePropsChangeAction* outer;
        ~Cleanup() {
            if (tracked) self->m_applyingLinks.erase(link);
            delete self->m_pendingAction;
            self->m_pendingAction = outer;
            if (!outer) self->m_oldValues.clear();
        }
    } cleanup{this, link, tracked, std::exchange(m_pendingAction, nullptr)};

    // Without a pending action the notices record nothing, so a kLinkNoUndo edit neither marks
    // properties modified nor switches the preset to 4 by itself.
    if (!(link->flags & kLinkNoUndo))
        m_pendingAction = new nebx::CorePropsChangeAction(m_host.subStateStore());
    if (link->bindings) {
        // The input is converted once, by the description of the first binding, and the result
        // goes to every bound property. This relies on all properties of a link sharing one
        // description.
        const PropertyDescription& d = link->bindings->property->description();
        const Variant value = d.toStored ? d.toStored(input) : input;
        for (PropertyUILinkBinding* b = link->bindings; b;) {
            // Read before the setter runs, because a setter may lead to this binding being
            // released.
            PropertyUILinkBinding* next = b->linkNext;
            if (d.customSetter)
                d.customSetter(*b->property, value);
            else
                b->property->setValue(value);
            b = next;
        }
    }
    // The filled action is taken out of the member first; otherwise Cleanup would delete an action
    // already handed to the host or kept in mergedAction.
    nebx::CorePropsChangeAction* action = m_pendingAction;
    m_pendingAction = nullptr;
    if (!action) return;
    // Setters that changed nothing leave an empty action, which must not become an undo step.
    if (action->changeCount() == 0) {
        delete action;
        return;
    }
    action->updateText();
    if (mergeMode) {
        if (!mergedAction) {
            mergedAction = action;
        } else {
            // The first action of a merge becomes mergedAction itself; later ones are merged into
            // it and then deleted here.
            mergedAction->accumulate = true;
            mergedAction->merge(action);
            delete action;
        }
    } else {
        m_host.pushOrMergeUndoAction(action);
    }
}

// Exclusion is by the address of the owner's property list. A property without an owner is never
// excluded.
bool PropertyUILinksManager::isUndoExcluded(const Property* property) const {
    if (!property || !property->owner()) return false;
    const PropertyList* list = &property->owner()->properties();
    return undoExcludedLists.find(list) < undoExcludedLists.capacity();
}

void PropertyUILinksManager::removeUndoExclusion(PropertyList* list) {
    // The set holds bare addresses, so an entry must go with its list: a later list at the same
    // address would otherwise be excluded too.
    if (list) undoExcludedLists.erase(list);
}

bool PropertyUILinksManager::takeOldValue(const Property* property, Variant& value) {
    // Searches from the newest entry back, so if a property is kept twice, the innermost change
    // gets its own value. Entries of other properties stay: if A's change sets off B's, B is taken
    // first and A's value waits.
    for (size_t i = m_oldValues.size(); i-- > 0;)
        if (m_oldValues[i].first == property) {
            value = std::move(m_oldValues[i].second);
            m_oldValues.erase(m_oldValues.begin() + std::ptrdiff_t(i));
            return true;
        }
    return false;
}

// ---- Observing

void PropertyUILinksManager::onPropertyAboutToChange(Property& property) {
    // The same three conditions guard the recording in onPropertyChanged(); keep them alike, or
    // values would be kept that nobody takes out, or changes would find no old value.
    if (!m_pendingAction || (property.description().flags & PropertyDescription::FlagReadOnly) ||
        isUndoExcluded(&property))
        return;
    m_oldValues.emplace_back(&property, property.value());
}

void PropertyUILinksManager::onPropertyChanged(Property& property) {
    const PropertyDescription& d = property.description();
    if (m_pendingAction && !(d.flags & PropertyDescription::FlagReadOnly) && !isUndoExcluded(&property)) {
        Variant old;
        // A change whose old value was not kept is left out of the action, but the bound widgets
        // below are still updated.
        if (takeOldValue(&property, old)) {
            // isModified() is read before PropModified is set below, so the action gets the state
            // from before this edit.
            m_pendingAction->addChange(&property, property.isModified(), old, property.value());
            if (!(d.flags & PropertyDescription::FlagTransient))
                property.setFlags(property.flags() | Property::PropModified);
            m_pendingAction->recordAdded();
            const int preset = m_host.qualityPreset();
            // With preset 2 shown, a recorded edit of "enable_gi" switches to 4. A window without
            // presets (-1) and one already at 4 are left as they are.
            if (preset >= 0 && preset != 4 && m_host.isQualityPresetOption(property))
                m_host.showQualityPreset(4);
        }
    }
    for (PropertyUILinkBinding* b = firstBinding(&property); b; b = b->propertyNext) {
        // Margins are scheduled even for the link being applied, because they depend on the
        // checked state the user has just changed.
        if (b->link->kind == kLinkGroupBox) scheduleUpdate(b->link, kUpdateMargins);
        if (m_applyingLinks.find(b->link) >= m_applyingLinks.capacity())
            scheduleUpdate(b->link, kUpdateValue);
    }
}

void PropertyUILinksManager::onPropertyFlagsChanged(Property& property, uint32_t changedFlags) {
    // Shifts the two low property flags onto the update bits: 1 becomes kUpdateEnabled (2), 2
    // becomes kUpdateLabel (4), and both together give 6. Other flags cause no update.
    const int bits = int(changedFlags & 3) * 2;
    if (!bits) return;
    for (PropertyUILinkBinding* b = firstBinding(&property); b; b = b->propertyNext)
        scheduleUpdate(b->link, bits);
}

void PropertyUILinksManager::onPropertyVariantChanged(Property& property) {
    for (PropertyUILinkBinding* b = firstBinding(&property); b; b = b->propertyNext)
        scheduleUpdate(b->link, kUpdateLabel | (b->link->kind == kLinkValueLabel ? kUpdateValue : 0));
}

// Drops every trace of the list's properties. The links stay, possibly with no bindings, until
// their widgets are destroyed or another list is attached.
void PropertyUILinksManager::onPropertiesReleased(PropertyList& list) {
    int32_t removed = 0;
    for (Property* p : list) {
        for (PropertyUILinkBinding* b = firstBinding(p); b;) {
            PropertyUILinkBinding* next = b->propertyNext;
            // Only the link chain is mended here; the property's whole chain is discarded, with
            // its table entry, after the loop.
            unlinkFromLink(b);
            m_bindingPool.release(b);
            ++removed;
            b = next;
        }
        m_bindingsByProperty.erase(p);
        // A change under way forgets what it kept of the list's properties.
        std::erase_if(m_oldValues, [p](const auto& entry) { return entry.first == p; });
    }
    // Records of freed properties would be written on a later undo or merge.
    if (m_pendingAction) m_pendingAction->dropChangesOf(list);
    if (mergedAction) mergedAction->dropChangesOf(list);
    removeUndoExclusion(&list);
    adjustOwnerCount(list.owner(), -removed);
}

// ---- Widgets going away

void PropertyUILinksManager::onWidgetDestroyed(PropertyUILink* link, QObject* object) {
    if (link->label == object) link->label = nullptr;
    if (link->editor == object) link->editor = nullptr;
    if (link->action == object) link->action = nullptr;
    // The link lives as long as any of its label, editor and action, so it is released only when
    // the last of them goes.
    if (link->label || link->editor || link->action) return;
    releaseLink(link);
}

// Removes the link from every place that holds its pointer before the record returns to the pool.
// A pointer left behind would later be taken for whichever link reuses the record.
void PropertyUILinksManager::releaseLink(PropertyUILink* link) {
    for (PropertyUILinkBinding* b = link->bindings; b;) {
        PropertyUILinkBinding* next = b->linkNext;
        unlinkFromProperty(b);
        // The owner is reached through the binding, so the count is lowered before the binding is
        // released.
        adjustOwnerCount(b->property->owner(), -1);
        m_bindingPool.release(b);
        b = next;
    }
    link->bindings = nullptr;
    if (link->group) {
        const uint32_t slot = link->group->descriptionByLink.find(link);
        if (slot < link->group->descriptionByLink.capacity()) {
            link->group->linkByDescription.erase(link->group->descriptionByLink.valueAt(slot));
            link->group->descriptionByLink.eraseAt(slot);
        }
    }
    m_pendingLinks.erase(link);
    m_applyingLinks.erase(link);
    if (m_modalLink == link) m_modalLink = nullptr;
    // The entry is nulled and not erased, because runUpdates() may be walking this vector by
    // index.
    for (PropertyUILink*& walked : m_walk)
        if (walked == link) walked = nullptr;
    if (link->extraConnection) disconnect(link->extraConnection);
    link->extra = nullptr;
    m_linkPool.release(link);
}

// ---- Groups

PropertyUILinkGroup* PropertyUILinksManager::createLinkGroup() {
    return m_groups.emplace_back(std::make_unique<PropertyUILinkGroup>()).get();
}

void PropertyUILinksManager::destroyLinkGroup(PropertyUILinkGroup* group) {
    if (!group) return;
    const auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) { return g.get() == group; });
    // A pointer that is not one of the manager's groups is ignored, so destroying a group twice
    // does nothing the second time unless its address has been reused.
    if (it == m_groups.end()) return;
    // The group's links outlive it. Clearing their pointer keeps releaseLink() from reaching into
    // the freed group.
    for (auto entry : group->descriptionByLink)
        static_cast<PropertyUILink*>(const_cast<void*>(entry.key))->group = nullptr;
    m_groups.erase(it);
}

namespace {

// The group's link of the property's description; null when the group has none.
PropertyUILink* groupLinkOf(const PropertyUILinkGroup& group, const Property& property) {
    // Descriptions are matched by address, so lists served by one group must share the description
    // objects themselves, not equal copies.
    const uint32_t slot = group.linkByDescription.find(&property.description());
    return slot < group.linkByDescription.capacity() ? group.linkByDescription.valueAt(slot) : nullptr;
}

}  // namespace

void PropertyUILinksManager::attachList(PropertyList* list, PropertyUILinkGroup* group) {
    if (!list || !group) return;
    for (Property* p : *list) {
        PropertyUILink* link = groupLinkOf(*group, *p);
        if (!link) continue;
        bool bound = false;
        // Keeps attaching idempotent: a second binding of the same pair would write each edit
        // twice and raise the owner's count.
        for (PropertyUILinkBinding* b = firstBinding(p); b && !bound; b = b->propertyNext)
            bound = b->link == link;
        if (!bound) connectEditor(link, p, nullptr);
    }
}

void PropertyUILinksManager::detachList(PropertyList* list, PropertyUILinkGroup* group) {
    if (!list || !group) return;
    int32_t removed = 0;
    for (Property* p : *list) {
        PropertyUILink* link = groupLinkOf(*group, *p);
        if (!link) continue;
        for (PropertyUILinkBinding* b = firstBinding(p); b;) {
            // Read first, since the binding may be unlinked and released below. Bindings of the
            // same property to other links are left in place.
            PropertyUILinkBinding* next = b->propertyNext;
            if (b->link == link) {
                unlinkFromLink(b);
                unlinkFromProperty(b);
                m_bindingPool.release(b);
                ++removed;
                // The link may now show fewer objects or none, so all its parts are refreshed.
                scheduleUpdate(link, kUpdateAll);
            }
            b = next;
        }
    }
    // The count is lowered once for the whole list; with nothing removed the call returns without
    // effect.
    adjustOwnerCount(list->owner(), -removed);
}

// ---- Deferred updates

void PropertyUILinksManager::scheduleUpdate(PropertyUILink* link, int bits) {
    if (!link) return;
    // Bits add up until the pass: kUpdateValue (1) followed by kUpdateLabel (4) leaves 5, and the
    // link is still visited once.
    link->pendingUpdates |= bits;
    if (link->pendingUpdates == 0) return;
    // Only the first link entering an empty set posts an event, so this test must come before the
    // insert. INT_MIN puts the event behind other posted events, so changes made in them join the
    // same pass.
    if (m_pendingLinks.count() == 0)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kUpdateEvent)), INT_MIN);
    m_pendingLinks.insert(link);
}

bool PropertyUILinksManager::event(QEvent* event) {
    if (!event) return false;
    if (event->type() != QEvent::Type(kUpdateEvent)) {
        // Qt's own events keep their handling; other custom events are not ours.
        const bool handled = QObject::event(event);
        return event->type() < QEvent::User && handled;
    }
    runUpdates();
    return true;
}

void PropertyUILinksManager::runUpdates() {
    ++m_updateEvents;
    // The pass walks its own copy: an update that writes a property (a focused spin box that
    // commits its text when hidden) schedules into a fresh set and posts a new event.
    std::vector<PropertyUILink*> walk;
    walk.reserve(m_pendingLinks.count());
    for (auto entry : m_pendingLinks)
        walk.push_back(static_cast<PropertyUILink*>(const_cast<void*>(entry.key)));
    // Emptied before any update runs, so that a link scheduled during the pass finds the set empty
    // and posts the next event.
    m_pendingLinks.clear();
    // The list becomes a member for the length of the pass so that releaseLink() can null entries
    // in it.
    std::swap(m_walk, walk);
    for (size_t i = 0; i < m_walk.size(); ++i) {
        PropertyUILink* link = m_walk[i];
        if (!link) continue;
        const int bits = link->pendingUpdates;
        // Cleared before the steps run; bits set by a step then belong to the next pass and are
        // not lost.
        link->pendingUpdates = 0;
        ++m_linkUpdates;
        if (bits & kUpdateValue) updateValue(link);
        // Each earlier step may lead to the link being released, which nulls its entry, so the
        // entry is tested again before the pointer is used.
        if (m_walk[i] && (bits & kUpdateEnabled)) updateEnabledState(link);
        if (m_walk[i] && (bits & kUpdateLabel)) updateLabel(link);
        if (m_walk[i] && (bits & kUpdateMargins)) updateGroupBoxMargins(link);
    }
    std::swap(m_walk, walk);
}

}  // namespace kestrix
