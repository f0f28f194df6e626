// A small undo manager for the tests of undo tracking and actions: a linear history, one active
// action at a time, Idle while nothing records and Recording while an action does; undo and redo
// replay under Replaying. Plus value helpers over the test entities.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/undo_action.h"

namespace kestrix::testing {

// The protected operations of an action, reached the way a derived class may name them.
struct UndoActionAccess : Verrin::UndoAction {
    static constexpr auto doUndo = &UndoActionAccess::undo;
    static constexpr auto doRedo = &UndoActionAccess::redo;
    static constexpr auto doRevert = &UndoActionAccess::revert;
    static constexpr auto doRestart = &UndoActionAccess::restart;
    static constexpr auto doCommit = &UndoActionAccess::commit;
    static constexpr auto doAbsorb = &UndoActionAccess::absorb;
};

class TestUndoManager : public Verrin::IUndoManager {
public:
    using Action = Verrin::SharedPtr<Verrin::UndoAction>;
    using IUndoTracker::getPermanentlyTrackedEntities;
    using IUndoTracker::getTrackingObservers;
    using IUndoTracker::setKeepAliveCapacity;
    using IUndoTracker::trackEntity;
    using IUndoTracker::trackEntityGraph;

    std::vector<Action> history;
    size_t position = 0;  // actions done
    Action active;
    int prepared = 0, discarded = 0, published = 0;
    bool lastCommitChanged = false;
    bool failRevert = false;

    Verrin::Detail::UndoRecorder* getActiveRecorder() override {
        return active ? &active->getRecorder() : nullptr;
    }
    InternalState state() const { return getInternalState(); }
    void setState(InternalState s) { internalState = s; }

    bool canUndo() const override { return position > 0; }
    bool canRedo() const override { return position < history.size(); }
    void undo() override { replay(history[--position], UndoActionAccess::doUndo); }
    void redo() override { replay(history[position++], UndoActionAccess::doRedo); }
    Verrin::String getUndoDescription() const override {
        return canUndo() ? history[position - 1]->getDescription() : Verrin::String();
    }
    Verrin::String getRedoDescription() const override {
        return canRedo() ? history[position]->getDescription() : Verrin::String();
    }
    // History trimming: the oldest action goes first.
    void dropOldest() {
        history.erase(history.begin());
        if (position > 0) --position;
    }

protected:
    void prepareOperation() override { ++prepared; }
    void discardHistory() override {
        history.clear();
        position = 0;
        ++discarded;
    }
    Action makeAction(const Verrin::String& description,
                      Verrin::Flags<Verrin::UndoAction::Option> options) override {
        active = Verrin::makeSharedPtr<Verrin::UndoAction>(description, *this, options);
        internalState = InternalState::Recording;
        return active;
    }
    void commitAction(Action& action) override {
        lastCommitChanged = ((*action).*UndoActionAccess::doCommit)();
        finish();
        if (!lastCommitChanged) return;
        history.resize(position);
        history.push_back(action);
        ++position;
    }
    void revertAction(Action& action) override {
        if (failRevert) throw Verrin::Exception(u"revert refused");
        ((*action).*UndoActionAccess::doRevert)();
        finish();
    }
    void restartAction(Action& action) override { ((*action).*UndoActionAccess::doRestart)(); }
    void publishAction(Action&) override { ++published; }

private:
    void finish() {
        active = Action();
        internalState = InternalState::Idle;
    }
    void replay(const Action& action, void (Verrin::UndoAction::*step)()) {
        internalState = InternalState::Replaying;
        ((*action).*step)();
        internalState = InternalState::Idle;
    }
};

// A scene whose references undo tracking does not follow.
class TestOpaqueSceneEntity : public TestEntity<TestOpaqueSceneEntity> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return testDataOf(testTypes().scene); }
    bool tracksReferencedEntities() const override { return false; }
};

inline void registerUndoTestEntities() {
    static const bool s_registered = [] {
        registerTestEntities();
        TestOpaqueSceneEntity::className =
            Verrin::EntityClassRegistration<TestOpaqueSceneEntity>::registerConcrete(
                [] { return Verrin::EntityHolder<Verrin::Entity>(TestOpaqueSceneEntity::make()); });
        return true;
    }();
    (void)s_registered;
}

inline void setName(Verrin::Entity& entity, const char16_t* name) {
    entity.getData()->mutateProperty(Verrin::String(u"name"),
                                     [&](Verrin::GenericProperty& p) { p.setValue(Verrin::String(name)); });
}

inline std::u16string nameOf(const Verrin::Entity& entity) {
    std::u16string name;
    entity.getData()->visitProperty(Verrin::String(u"name"), [&](const Verrin::GenericProperty& p) {
        const Verrin::String& value = p.getValueAs<Verrin::String>();
        name.assign(value.view().begin(), value.view().end());
    });
    return name;
}

// A reference property of a scene ("target", or the weak "watcher"), set so that observers hear it.
inline void setTarget(Verrin::Entity& entity, const char16_t* property,
                      const Verrin::EntityHolder<Verrin::Entity>& target) {
    using Verrin::GenericProperty;
    const Verrin::String path(property);
    if (std::u16string(property) != u"watcher") {
        entity.getData()->mutateProperty(path, [&](GenericProperty& p) { p.setValue(target); });
        return;
    }
    // Weak holders do not compare: the value goes through a scratch object and set().
    Verrin::GenericDataObject scratch(testTypes().scene);
    scratch.mutateProperty(path, [&](GenericProperty& p) {
        *static_cast<Verrin::WeakEntityHolder<Verrin::Entity>*>(p.getMutableValue()) =
            Verrin::WeakEntityHolder<Verrin::Entity>(target);
    });
    entity.getData()->mutateProperty(path, [&](GenericProperty& p) {
        scratch.visitProperty(path, [&](const GenericProperty& value) { p.set(value); });
    });
}

// What tracking an entity another manager tracks throws.
inline std::u16string alreadyTracked(const Verrin::Entity& entity) {
    return u"Entity \"" + units(entity.getClassName()) + u"\" is already being tracked by an undo manager.";
}

}  // namespace kestrix::testing
