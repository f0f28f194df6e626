// Undo actions and the library's side of the undo manager. Editing code asks the manager for an
// action, changes tracked entities while it holds the returned ActionHolder and commits it; a
// holder dropped while its action still records makes the manager revert it. The history, which
// action records and what undo and redo mean are the manager implementation's.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/entities/undo_tracker.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class ISerializer;
class IDeserializer;
class IUndoManager;

// Writes the entities and states of actions in a format of the caller's choice.
class VERRIN_API IUndoSaver {
public:
    virtual ~IUndoSaver();
    virtual void beginSaving() const;
    virtual void endSaving() const;
    virtual void saveEntity(ISerializer& s, const EntityHolder<Entity>& entity) const = 0;
    virtual void saveState(ISerializer& s, const DataObjects::ValueStorage& state,
                           GenericDataObject* dataObject) const = 0;
};

// Reads back what an IUndoSaver wrote; a loader that cannot deliver the entity of a data record
// throws.
class VERRIN_API IUndoLoader {
public:
    virtual ~IUndoLoader();
    virtual void beginLoading() const;
    virtual EntityHolder<Entity> loadEntity(IDeserializer& d) const = 0;
    virtual DataObjects::ValueStorage loadState(IDeserializer& d) const = 0;
};

class VERRIN_API UndoAction {
public:
    enum class State : int32_t { Recording = 0, Reverted = 1, Done = 2, Undone = 3 };
    // Stored and copied; their meaning is the manager's.
    enum class Option : uint32_t { None = 0 };
    using EntityFilter = Function<bool(const EntityHolder<Entity>&)>;
    // May change the two copies of the states it is given.
    using DataFilter =
        Function<bool(const GenericDataObject*, GenericDataObject& before, GenericDataObject& after)>;

    UndoAction(const String& description, const IUndoTracker& tracker, Flags<Option> options);

    const String& getDescription() const noexcept { return description; }
    State getState() const noexcept { return state; }
    Flags<Option> getOptions() const noexcept { return options; }
    const Detail::UndoRecorder& getRecorder() const noexcept { return recorder; }
    // For the manager's getActiveRecorder.
    Detail::UndoRecorder& getRecorder() noexcept { return recorder; }

    // A copy of the records that pass the filters (empty ones pass all), in an action whose
    // states are not applied: the copy tracks no entity by itself.
    SharedPtr<UndoAction> cloneAction(const EntityFilter& entityFilter, const DataFilter& dataFilter) const;
    void serializeAction(ISerializer& s, const IUndoSaver& saver) const;
    // Applies no state to the data objects; "active" tells whether the entities become tracked.
    void deserializeAction(IDeserializer& d, const IUndoLoader& loader);

protected:
    void undo();
    void redo();
    void revert();
    // Rolls the recorded changes back and forgets them; recording goes on.
    void restart();
    // True when anything was recorded.
    bool commit();
    void absorb(UndoAction&& other);

private:
    void setState(State newState) noexcept { state = newState; }

    String description;
    State state = State::Recording;
    Flags<Option> options;
    Detail::UndoRecorder recorder;
};

namespace Detail {

class VERRIN_API ActionHolder {
public:
    ActionHolder() noexcept = default;
    ActionHolder(SharedPtr<IUndoManager> manager, SharedPtr<UndoAction> action) noexcept;
    ActionHolder(ActionHolder&& o) noexcept;
    // Releases the previous members without reverting their action.
    ActionHolder& operator=(ActionHolder&& o) noexcept;
    ActionHolder(const ActionHolder&) = delete;
    ActionHolder& operator=(const ActionHolder&) = delete;
    // Reverts an action that still records.
    ~ActionHolder();

    // Holds an action that still records.
    explicit operator bool() const noexcept;
    const SharedPtr<UndoAction>& getAction() const noexcept { return action; }

    void commit();
    // The manager's exceptions are dropped: this runs from destructors.
    void revert();
    void restart();
    void publish();

private:
    SharedPtr<IUndoManager> manager;
    SharedPtr<UndoAction> action;
};

}  // namespace Detail

class VERRIN_API IUndoManager : public IUndoTracker, public EnableSharedFromThis<IUndoManager> {
public:
    ~IUndoManager() override;

    // The holder carries the manager only when a SharedPtr owns it.
    Detail::ActionHolder createAction(const String& description, Flags<UndoAction::Option> options = {});
    // Tracks the graph into the permanent record.
    void permanentlyTrackEntityGraph(const EntityHolder<Entity>& entity);

protected:
    IUndoManager() = default;

    InternalState getInternalState() const override { return internalState; }

public:
    // The manager's own interface; the library neither implements nor calls these.
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual String getUndoDescription() const = 0;
    virtual String getRedoDescription() const = 0;

    // Makes every entity tracked so far permanently tracked and discards the history.
    virtual void clearHistory();

protected:
    friend class Detail::ActionHolder;

    virtual void prepareOperation() = 0;
    // Called while the state is ClearingHistory.
    virtual void discardHistory() = 0;
    virtual SharedPtr<UndoAction> makeAction(const String& description,
                                             Flags<UndoAction::Option> options) = 0;
    virtual void commitAction(SharedPtr<UndoAction>& action) = 0;
    virtual void revertAction(SharedPtr<UndoAction>& action) = 0;
    virtual void restartAction(SharedPtr<UndoAction>& action) = 0;
    virtual void publishAction(SharedPtr<UndoAction>& action) = 0;

    // Idle and Recording move under the implementation's control.
    InternalState internalState = InternalState::Idle;
};

}  // namespace Verrin
