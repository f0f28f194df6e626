/*
 * Applies, copies and stores the recorded changes of undo actions, and supplies the shared steps
 * of an undo manager. An action delegates its changes to an UndoRecorder, which holds entity
 * tracking records and before/after states of data objects. IUndoManager::createAction wraps a new
 * action in an ActionHolder, which passes commit, revert, restart and publish on to the manager
 * and reverts an action still recording when it is destroyed. Saving and loading go through a
 * caller's IUndoSaver and IUndoLoader and must visit the fields in the same order. The manager's
 * internal state decides which operations are allowed and where newly tracked entities are
 * recorded.
 */
#include "sources/VerrinLib/model/entities/undo_action.h"

#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/list_reading.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

using Detail::UndoRecorder;

namespace {

// A stored count is only a claim: reserve no more than a modest list needs.
constexpr int64_t kReserveRecordsAtMost = 4096;

// Items "item" of the list name, each read by item; onCount learns the stored count (-1 when the
// encoding does not know it).
template <class C, class F>
void readItems(IDeserializer& d, const char* name, C&& onCount, F&& item) {
    // The count is handed to onCount before an item is read, so a caller can reserve room first.
    const int64_t count = d.enterList(name);
    onCount(count);
    Detail::inGroup(d, name, GroupType::List, [&] {
        const auto readOne = [&] {
            d.enterValue("item");
            Detail::inGroup(d, "item", GroupType::Value, item);
        };
        readListItems(d, count, readOne);
    });
}

// A state the data object could not take back would make undo or redo throw half-way, after the
// entities were already untracked: refuse it while reading instead.
DataObjects::ValueStorage loadStateOf(IDeserializer& d, const IUndoLoader& loader,
                                      const GenericDataObject& dataObject) {
    DataObjects::ValueStorage state = loader.loadState(d);
    // The state needs a type that casts to the data object's type. A state without data passes
    // only when the data object has none either.
    const bool fits = state.getType() && state.getType()->canCastTo(dataObject.getType()) &&
                      (state.getData() || !dataObject.getData());
    if (!fits) throw Exception(u"Undo record state does not fit its data object.");
    return state;
}

// Callers run this before dereferencing recorder.tracker, which is null once the manager is gone.
void throwWithoutTracker(const UndoRecorder& recorder) {
    if (!recorder.getTracker()) throw Exception(u"The undo manager of this action is gone.");
}

// The counterpart of readItems: the name "item" and the Value group must match what is entered
// there.
template <class F>
void writeItem(ISerializer& s, F&& content) {
    s.enterValue("item");
    Detail::inGroup(s, "item", GroupType::Value, content);
}

}  // namespace

IUndoSaver::~IUndoSaver() = default;
// Empty defaults, so a saver that needs no preparation or closing step does not have to override
// them.
void IUndoSaver::beginSaving() const {}
void IUndoSaver::endSaving() const {}
IUndoLoader::~IUndoLoader() = default;
void IUndoLoader::beginLoading() const {}

// ---- UndoAction

UndoAction::UndoAction(const String& description, const IUndoTracker& tracker, Flags<Option> options)
    : description(description), options(options), recorder(tracker) {}

// The state moves to Undone after the recorder has succeeded; if applying throws, the action keeps
// its previous state.
void UndoAction::undo() {
    recorder.applyStateBefore();
    setState(State::Undone);
}

void UndoAction::redo() {
    recorder.applyStateAfter();
    setState(State::Done);
}

// The old states must be applied before reset, which drops the records they come from. Afterwards
// there is nothing left to redo.
void UndoAction::revert() {
    recorder.applyStateBefore();
    recorder.reset();
    setState(State::Reverted);
}

// After the reset the recorder is empty, so applyStateAfter brings no old change back; it returns
// the recorder to its applied side for further recording. The action's own state is left
// unchanged.
void UndoAction::restart() {
    recorder.applyStateBefore();
    recorder.reset();
    recorder.applyStateAfter();
}

// The action becomes Done even when it is empty; the result lets the manager tell the two apart. A
// newly tracked entity counts without any data change.
bool UndoAction::commit() {
    setState(State::Done);
    return !recorder.entityRecords.empty() || !recorder.dataRecords.empty();
}

// Takes over the other action's records only; description, options and state remain those of this
// action.
void UndoAction::absorb(UndoAction&& other) { recorder.append(std::move(other.recorder)); }

SharedPtr<UndoAction> UndoAction::cloneAction(const EntityFilter& entityFilter,
                                              const DataFilter& dataFilter) const {
    throwWithoutTracker(recorder);
    SharedPtr<UndoAction> clone = makeSharedPtr<UndoAction>(description, *recorder.tracker, options);
    UndoRecorder& target = clone->recorder;
    // Done while the recorder is still empty, so no data changes. It must precede the recording
    // below, which would otherwise make the entities tracked through the clone.
    target.applyStateBefore();
    for (const UndoRecorder::EntityTrackingRecord& record : recorder.entityRecords) {
        if (entityFilter && !entityFilter(record.entity)) continue;
        target.recordEntityTracking(record.entity, record.observers);
    }
    for (const UndoRecorder::DataObjectChangeRecord& record : recorder.dataRecords) {
        GenericDataObject before(record.before);
        GenericDataObject after(record.after);
        if (dataFilter && !dataFilter(record.dataObject, before, after)) continue;
        // Neighbouring kept records of one data object are merged: 1 to 2 followed by 2 to 3
        // becomes 1 to 3. This also happens when the filter dropped a record of another object
        // between them; a kept one in between prevents it, preserving the order of changes.
        if (!target.dataRecords.empty() && target.dataRecords.last().dataObject == record.dataObject)
            target.dataRecords.last().after = after;
        else
            target.dataRecords.add(
                UndoRecorder::DataObjectChangeRecord{record.dataObject, record.entity, before, after});
    }
    // Serializing the clone thus writes the same "active" value as serializing the source would.
    clone->setState(state);
    return clone;
}

void UndoAction::serializeAction(ISerializer& s, const IUndoSaver& saver) const {
    s.serialize("description", description);
    // Only Done is stored as active; Recording, Reverted and Undone all write false and load as
    // Undone.
    s.serialize("active", state == State::Done);
    s.enterList("entities", recorder.entityRecords.size());
    Detail::inGroup(s, "entities", GroupType::List, [&] {
        // The observers are not written; loading asks the tracker for them again.
        for (const UndoRecorder::EntityTrackingRecord& record : recorder.entityRecords)
            writeItem(s, [&] { saver.saveEntity(s, record.entity); });
    });
    s.enterList("records", recorder.dataRecords.size());
    Detail::inGroup(s, "records", GroupType::List, [&] {
        for (const UndoRecorder::DataObjectChangeRecord& record : recorder.dataRecords)
            writeItem(s, [&] {
                // Entity, before, after is the order deserializeAction reads. The data object's
                // address is not stored, since loading finds it again through the entity.
                saver.saveEntity(s, record.entity);
                saver.saveState(s, record.before, record.dataObject);
                saver.saveState(s, record.after, record.dataObject);
            });
    });
}

void UndoAction::deserializeAction(IDeserializer& d, const IUndoLoader& loader) {
    throwWithoutTracker(recorder);
    d.deserialize("description", description);
    bool active = false;
    d.deserialize("active", active);
    // Must be set before entities are recorded below, because it decides whether they become
    // tracked.
    recorder.statesApplied = active;
    IUndoTracker& tracker = const_cast<IUndoTracker&>(*recorder.tracker);
    readItems(
        d, "entities", [](int64_t) {},
        [&] {
            EntityHolder<Entity> entity = loader.loadEntity(d);
            // An entity that cannot be loaded is skipped here, whereas a data record without its
            // entity aborts the loading.
            if (!entity) return;
            // Taking over another manager's entity would leave that manager's history pointing
            // at an entity it no longer tracks.
            if (entity->undoTracker && entity->undoTracker != &tracker)
                Detail::throwTrackedByAnotherManager(*entity);
            recorder.recordEntityTracking(entity, tracker.getTrackingObservers(*entity));
        });
    Stack<UndoRecorder::DataObjectChangeRecord>& records = recorder.dataRecords;
    const auto reserve = [&](int64_t count) {
        // Covers an empty list and the -1 of an unknown count; the stack then grows as records are
        // added.
        if (count <= 0) return;
        const int64_t wanted =
            records.size() + (count < kReserveRecordsAtMost ? count : kReserveRecordsAtMost);
        // Growing by at least half keeps repeated loads into one recorder from reallocating each
        // time. With 7990 records, capacity 8000 and a count of 100, wanted is 8090 but 12000 is
        // reserved. A claimed million on an empty stack reserves 4096.
        const int64_t grown = records.capacity() + records.capacity() / 2;
        records.reserve(static_cast<int32_t>(wanted > grown ? wanted : grown));
    };
    readItems(d, "records", reserve, [&] {
        EntityHolder<Entity> entity = loader.loadEntity(d);
        // Without an entity there is no data object for the states to go to.
        if (!entity) throw Exception(u"Undo record without entity.");
        GenericDataObject* dataObject = entity->getData();
        if (!dataObject) throw Exception(u"Undo record without data object.");
        DataObjects::ValueStorage before = loadStateOf(d, loader, *dataObject);
        DataObjects::ValueStorage after = loadStateOf(d, loader, *dataObject);
        // The record keeps the entity holder next to the raw data object pointer, which was taken
        // from that entity.
        records.add(UndoRecorder::DataObjectChangeRecord{dataObject, std::move(entity), std::move(before),
                                                         std::move(after)});
    });
    setState(active ? State::Done : State::Undone);
}

// ---- ActionHolder

namespace Detail {

ActionHolder::ActionHolder(SharedPtr<IUndoManager> manager, SharedPtr<UndoAction> action) noexcept
    : manager(std::move(manager)), action(std::move(action)) {}

// The pointers are moved, not copied: a source still holding a recording action would revert it in
// its destructor.
ActionHolder::ActionHolder(ActionHolder&& o) noexcept
    : manager(std::move(o.manager)), action(std::move(o.action)) {}

ActionHolder& ActionHolder::operator=(ActionHolder&& o) noexcept {
    if (this != &o) {
        manager = std::move(o.manager);
        action = std::move(o.action);
    }
    return *this;
}

ActionHolder::~ActionHolder() {
    // The conversion to bool is true only for a recording action, so one that is already done,
    // undone or reverted is left alone.
    if (*this) revert();
}

ActionHolder::operator bool() const noexcept {
    return action && action->getState() == UndoAction::State::Recording;
}

void ActionHolder::commit() {
    // If commitAction throws, the resets are skipped and the holder keeps what it has, so its
    // destructor still reverts the action if it is recording.
    if (manager) manager->commitAction(action);
    manager.reset();
    action.reset();
}

void ActionHolder::revert() {
    if (manager) {
        // An exception leaving a destructor would end the program, so the failure is logged and
        // both pointers are released either way.
        try {
            manager->revertAction(action);
        } catch (...) {
            DebugLogger(String(u"model/entities/undo_action.cpp"), __LINE__,
                        String(u"Verrin::Detail::ActionHolder::revert"), String(u"undo"))
                << u"Reverting the undo action failed; the error is dropped:"
                << Detail::currentExceptionText();
        }
    }
    manager.reset();
    action.reset();
}

void ActionHolder::restart() {
    // Both pointers stay, so the holder goes on guarding the action, and its destructor can still
    // revert it.
    if (manager) manager->restartAction(action);
}

void ActionHolder::publish() {
    if (manager) manager->publishAction(action);
}

}  // namespace Detail

// ---- IUndoManager

IUndoManager::~IUndoManager() = default;

Detail::ActionHolder IUndoManager::createAction(const String& description,
                                                Flags<UndoAction::Option> options) {
    prepareOperation();
    // Recording is accepted besides Idle, so an action can be created while another one records;
    // every other state throws.
    const InternalState current = getInternalState();
    if (current != InternalState::Idle && current != InternalState::Recording)
        throw Exception(u"Cannot create undo action while replaying another undo action!");
    SharedPtr<UndoAction> action = makeAction(description, options);
    // Without an owning SharedPtr the holder gets no manager, and its commit and revert then
    // merely drop the action.
    return Detail::ActionHolder(sharedFromThis(), std::move(action));
}

namespace {

// Puts the remembered state back, also while an exception passes.
struct RestoreState {
    // Initialised as {internalState, internalState}: the first binds to the live member, the
    // second copies its value at that moment.
    IUndoTracker::InternalState& state;
    IUndoTracker::InternalState remembered;
    ~RestoreState() { state = remembered; }
};

}  // namespace

void IUndoManager::clearHistory() {
    prepareOperation();
    if (getInternalState() != InternalState::Idle)
        throw Exception(u"Cannot clear history while recording an action.");
    // These holders keep the entities alive while the history, which may hold other references to
    // them, is discarded.
    const Stack<EntityHolder<Entity>> released = releaseTrackedEntities();
    const RestoreState restore{internalState, internalState};
    internalState = InternalState::ClearingHistory;
    discardHistory();
    // Tracking the released entities again in this state puts them into the permanent record. The
    // guard then returns the state to Idle.
    internalState = InternalState::PermanentTracking;
    for (const EntityHolder<Entity>& entity : released) trackEntity(entity);
}

void IUndoManager::permanentlyTrackEntityGraph(const EntityHolder<Entity>& entity) {
    prepareOperation();
    // Unlike clearHistory, this does not insist on Idle: called during a recording, it tracks the
    // graph permanently and then returns the state to Recording.
    const RestoreState restore{internalState, internalState};
    internalState = InternalState::PermanentTracking;
    trackEntityGraph(entity);
}

}  // namespace Verrin
