/*
 * Checks how undo actions record, commit, revert, restart, clone, serialize and replay, using a
 * small manager whose history is a plain vector. Edits go through property mutation, so the
 * observers that tracking installs turn them into entity records and data records. Several tests
 * start from one recorded edit, which holds one entity record for the added entity and two data
 * records, scene then layer, and they read later counts against that. Ownership shows in two
 * fields of an entity: undoTracker points at the manager that tracks it, and undoReplayDepth
 * counts the entity records that hold it.
 */
#include "sources/VerrinLib/model/entities/undo_action.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/entities/undo_action_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using namespace kestrix::testing;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::GenericDataObject;
using Verrin::SharedPtr;
using Verrin::UndoAction;
using State = Verrin::IUndoTracker::InternalState;

// Entities by serial number, states by their index in a list kept here.
class TestUndoStore : public Verrin::IUndoSaver, public Verrin::IUndoLoader {
public:
    // Writes the serial number alone, so loading returns the same live object and a replay of the
    // read action acts on the fixture's entities.
    void saveEntity(Verrin::ISerializer& s, const EntityHolder<Entity>& entity) const override {
        s.serialize("serial", entity->serialNumber);
    }
    void saveState(Verrin::ISerializer& s, const Verrin::DataObjects::ValueStorage& state,
                   GenericDataObject*) const override {
        // The index written is the position just filled: the first state gets 0, the second 1. The
        // list is mutable because saving is const.
        states.push_back(state);
        s.serialize("state", static_cast<int64_t>(states.size() - 1));
    }
    EntityHolder<Entity> loadEntity(Verrin::IDeserializer& d) const override {
        int64_t serial = 0;
        d.deserialize("serial", serial);
        const auto found = entities.find(serial);
        // An unknown serial number yields an empty holder instead of throwing; the test of data
        // records without an entity depends on this.
        return found != entities.end() ? found->second : EntityHolder<Entity>();
    }
    Verrin::DataObjects::ValueStorage loadState(Verrin::IDeserializer& d) const override {
        int64_t index = 0;
        d.deserialize("state", index);
        return states.at(static_cast<size_t>(index));
    }
    void know(const EntityHolder<Entity>& entity) { entities[entity->serialNumber] = entity; }

    std::map<int64_t, EntityHolder<Entity>> entities;
    mutable std::vector<Verrin::DataObjects::ValueStorage> states;
};

class UndoActionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerUndoTestEntities(); }

    SharedPtr<TestUndoManager> manager = Verrin::makeSharedPtr<TestUndoManager>();
    EntityHolder<Entity> scene = makeNamedScene(u"s");
    EntityHolder<Entity> added = makeNamedScene(u"n");
    EntityHolder<Entity> layer = makeNamedScene(u"l");

    // The action written through the store, which then knows the three entities.
    std::vector<TapeEntry> writeKnown(const UndoAction& action, TestUndoStore& store) {
        StructuredSerializer writer;
        action.serializeAction(writer, store);
        store.know(scene);
        store.know(added);
        store.know(layer);
        return std::move(writer.tape);
    }

    // The scene and its layer tracked permanently; one committed action that makes the scene
    // refer to the added entity and renames the layer.
    SharedPtr<UndoAction> recordEdit() {
        // Must come before tracking starts: the walk from the scene then reaches the layer and
        // tracks it permanently, while the added entity, referred to later, is tracked by the
        // action itself.
        setTestTargets(*scene, {layer});
        manager->permanentlyTrackEntityGraph(scene);
        auto holder = manager->createAction(Verrin::String(u"edit"));
        setTarget(*scene, u"target", added);
        setName(*layer, u"l1");
        // Taken before the commit, which leaves the holder empty.
        const SharedPtr<UndoAction> action = holder.getAction();
        holder.commit();
        return action;
    }
};

// An empty action is finished too, but the manager keeps it out of the history: the first pass
// leaves 0 entries, the second 1.
TEST_F(UndoActionTest, CommitTellsWhetherAnythingChangedAndIsDoneEitherWay) {
    manager->permanentlyTrackEntityGraph(scene);
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change);
        auto holder = manager->createAction(Verrin::String(u"maybe"));
        const SharedPtr<UndoAction> action = holder.getAction();
        EXPECT_TRUE(holder);
        if (change) setName(*scene, u"changed");
        holder.commit();
        EXPECT_FALSE(holder);
        EXPECT_EQ(manager->lastCommitChanged, change);
        EXPECT_EQ(action->getState(), UndoAction::State::Done);
        EXPECT_EQ(manager->history.size(), change ? 1u : 0u);
    }
    EXPECT_EQ(manager->state(), State::Idle);
}

// Leaving the inner scope runs the holder's destructor, which reverts: the name goes back from
// "lost" to "s", and the entity tracked along the way is released.
TEST_F(UndoActionTest, AHolderLeavingScopeUncommittedReverts) {
    manager->permanentlyTrackEntityGraph(scene);
    SharedPtr<UndoAction> dropped;
    {
        auto holder = manager->createAction(Verrin::String(u"dropped"));
        dropped = holder.getAction();
        setName(*scene, u"lost");
        setTarget(*scene, u"target", added);
        EXPECT_EQ(added->undoTracker, manager.get());
    }
    EXPECT_EQ(dropped->getState(), UndoAction::State::Reverted);
    EXPECT_EQ(nameOf(*scene), u"s");
    EXPECT_EQ(added->undoTracker, nullptr);
    EXPECT_EQ(added->undoReplayDepth, 0);
    EXPECT_EQ(manager->state(), State::Idle);
    {
        auto holder = manager->createAction(Verrin::String(u"kept"));
        setName(*scene, u"kept");
        holder.commit();
    }
    EXPECT_EQ(nameOf(*scene), u"kept");
    // Moving a holder over another releases the other's action without reverting it.
    auto first = manager->createAction(Verrin::String(u"first"));
    const SharedPtr<UndoAction> firstAction = first.getAction();
    first = Verrin::Detail::ActionHolder();
    EXPECT_EQ(firstAction->getState(), UndoAction::State::Recording);
}

// After a restart the same holder goes on recording from the state the action began with, so the
// one change that follows gives one data record and the first rename leaves no trace.
TEST_F(UndoActionTest, ARestartForgetsTheChangesAndRecordsOn) {
    manager->permanentlyTrackEntityGraph(scene);
    auto holder = manager->createAction(Verrin::String(u"restarted"));
    setName(*scene, u"first");
    setTarget(*scene, u"target", added);
    holder.restart();
    EXPECT_TRUE(holder);
    EXPECT_EQ(nameOf(*scene), u"s");
    EXPECT_EQ(added->undoTracker, nullptr);
    EXPECT_EQ(added->undoReplayDepth, 0);
    const auto& recorder = holder.getAction()->getRecorder();
    // With this flag set, entities recorded from here on get their tracker pointer at once.
    EXPECT_TRUE(recorder.areStatesApplied());
    EXPECT_TRUE(recorder.getEntityRecords().empty());
    EXPECT_TRUE(recorder.getDataRecords().empty());
    setName(*scene, u"second");
    EXPECT_EQ(recorder.getDataRecords().size(), 1);
    holder.publish();
    EXPECT_EQ(manager->published, 1);
    EXPECT_TRUE(holder);
    holder.commit();
    EXPECT_EQ(nameOf(*scene), u"second");
}

TEST_F(UndoActionTest, ARevertThatThrowsIsDroppedWithADevelopmentLogLine) {
    std::vector<std::u16string> lines;
    auto previous = Verrin::DebugLogger::setHandler(
        [&](const Verrin::DebugLogger::Message& m) { lines.push_back(units(m.text)); });
    manager->failRevert = true;
    // The braces end the holder's life inside the macro, so the throwing revert runs where it is
    // checked.
    EXPECT_NO_THROW({ auto holder = manager->createAction(Verrin::String(u"refused")); });
    // Put back before the assertions: a failing ASSERT_EQ returns at once, and the lambda refers
    // to a local vector.
    Verrin::DebugLogger::setHandler(std::move(previous));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"revert refused"), std::u16string::npos);
}

// The scene and the layer are permanent from the start, but the added entity is tracked by the
// committed action alone. Clearing the history drops that action, so the entity has to pass to the
// permanent records or it would no longer be observed.
TEST_F(UndoActionTest, ClearHistoryMakesEveryTrackedEntityPermanent) {
    recordEdit();
    EXPECT_EQ(added->undoTracker, manager.get());
    ASSERT_EQ(manager->getPermanentlyTrackedEntities().size(), 2);
    manager->clearHistory();
    EXPECT_EQ(manager->discarded, 1);
    EXPECT_TRUE(manager->history.empty());
    EXPECT_EQ(manager->state(), State::Idle);
    const auto permanent = manager->getPermanentlyTrackedEntities();
    ASSERT_EQ(permanent.size(), 3);
    EXPECT_EQ(permanent[0].get(), scene.get());
    // Depth first in the order the scene writes its references: "target" before "targets".
    EXPECT_EQ(permanent[1].get(), added.get());
    EXPECT_EQ(permanent[2].get(), layer.get());
    EXPECT_EQ(added->undoTracker, manager.get());
    // The action's record is gone and a permanent one has taken its place, so the count is 1 and
    // not 2.
    EXPECT_EQ(added->undoReplayDepth, 1);
    // Still observed: a new action records the added entity's changes.
    auto holder = manager->createAction(Verrin::String(u"later"));
    setName(*added, u"n1");
    EXPECT_EQ(holder.getAction()->getRecorder().getDataRecords().size(), 1);
    holder.commit();
}

// The state is forced before each call, because a successful commit puts the manager back to Idle.
// An expected empty string means that nothing was thrown. Creating works while Idle or Recording,
// clearing while Idle alone, and a refused call must leave the state as it was.
TEST_F(UndoActionTest, OperationsRefuseTheStatesTheyCannotStartFrom) {
    const struct {
        State state;
        bool creates;
        bool clears;
    } cases[] = {{State::Idle, true, true},
                 {State::Recording, true, false},
                 {State::ClearingHistory, false, false},
                 {State::Replaying, false, false},
                 {State::PermanentTracking, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        manager->setState(c.state);
        EXPECT_EQ(messageOf([&] {
                      auto holder = manager->createAction(Verrin::String(u"x"));
                      holder.commit();
                  }),
                  c.creates ? u"" : u"Cannot create undo action while replaying another undo action!");
        manager->setState(c.state);
        EXPECT_EQ(messageOf([&] { manager->clearHistory(); }),
                  c.clears ? u"" : u"Cannot clear history while recording an action.");
        EXPECT_EQ(manager->state(), c.state);
    }
    manager->setState(State::Idle);
}

// Each filter works on its own kind of record: rejecting entities leaves the two data records, and
// rejecting data leaves the entity record. A null filter passes everything.
TEST_F(UndoActionTest, ClonesKeepWhatTheFiltersPass) {
    const SharedPtr<UndoAction> action = recordEdit();
    const auto rejectEntities = [](const EntityHolder<Entity>&) { return false; };
    const auto rejectData = [](const GenericDataObject*, GenericDataObject&, GenericDataObject&) {
        return false;
    };
    const struct {
        const char* name;
        UndoAction::EntityFilter entities;
        UndoAction::DataFilter data;
        int entityRecords, dataRecords;
    } cases[] = {{"no filters", nullptr, nullptr, 1, 2},
                 {"no data", nullptr, rejectData, 1, 0},
                 {"no entities", rejectEntities, nullptr, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const SharedPtr<UndoAction> clone = action->cloneAction(c.entities, c.data);
            EXPECT_EQ(clone->getDescription(), action->getDescription());
            EXPECT_EQ(clone->getState(), UndoAction::State::Done);
            // The clone is Done but does not count its states as applied. Its records therefore
            // raise undoReplayDepth without claiming undoTracker, and when it dies, reset lowers
            // the count and leaves the pointer to the original action.
            EXPECT_FALSE(clone->getRecorder().areStatesApplied());
            EXPECT_EQ(clone->getRecorder().getEntityRecords().size(), c.entityRecords);
            EXPECT_EQ(clone->getRecorder().getDataRecords().size(), c.dataRecords);
            EXPECT_EQ(added->undoTracker, manager.get());
            // One for the original's record plus one for the clone's, if the filter let it
            // through: 2, 2 and 1 for the three rows.
            EXPECT_EQ(added->undoReplayDepth, 1 + c.entityRecords);
        }
        // The clone tracked nothing by itself, so dropping it untracks nothing.
        EXPECT_EQ(added->undoTracker, manager.get());
        EXPECT_EQ(added->undoReplayDepth, 1);
    }
    // A data filter may change the copies it passes.
    const SharedPtr<UndoAction> renamed = action->cloneAction(
        nullptr, [](const GenericDataObject*, GenericDataObject&, GenericDataObject& after) {
            // Runs for the scene and the layer alike, and changes just the after copies, which is
            // why undo still restores "l".
            after.mutateProperty(Verrin::String(u"name"),
                                 [](Verrin::GenericProperty& p) { p.setValue(Verrin::String(u"filtered")); });
            return true;
        });
    ((*renamed).*UndoActionAccess::doRedo)();
    EXPECT_EQ(nameOf(*layer), u"filtered");
    ((*renamed).*UndoActionAccess::doUndo)();
    EXPECT_EQ(nameOf(*layer), u"l");
}

// Absorbing appends, so the two renames stay as two records, s to s1 and s1 to s2. The clone folds
// them into one, s to s2, with the first before state and the last after state.
TEST_F(UndoActionTest, AClonePutsConsecutiveRecordsOfOneDataObjectTogether) {
    manager->permanentlyTrackEntityGraph(scene);
    SharedPtr<UndoAction> actions[2];
    for (int i = 0; i < 2; ++i) {
        auto holder = manager->createAction(Verrin::String(u"rename"));
        setName(*scene, i == 0 ? u"s1" : u"s2");
        actions[i] = holder.getAction();
        holder.commit();
    }
    ((*actions[0]).*UndoActionAccess::doAbsorb)(std::move(*actions[1]));
    EXPECT_EQ(actions[0]->getRecorder().getDataRecords().size(), 2);
    EXPECT_EQ(actions[1]->getRecorder().getDataRecords().size(), 0);
    const SharedPtr<UndoAction> clone = actions[0]->cloneAction(nullptr, nullptr);
    ASSERT_EQ(clone->getRecorder().getDataRecords().size(), 1);
    ((*clone).*UndoActionAccess::doUndo)();
    EXPECT_EQ(nameOf(*scene), u"s");
    ((*clone).*UndoActionAccess::doRedo)();
    EXPECT_EQ(nameOf(*scene), u"s2");
}

// The written form carries whether the action was done or undone. The second pass undoes it first,
// so the read action has to start from the layer name "l" instead of "l1".
TEST_F(UndoActionTest, TheActiveFlagRoundTripsThroughTheWrittenForm) {
    const SharedPtr<UndoAction> action = recordEdit();
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "undone" : "done");
        if (undone) manager->undo();
        TestUndoStore store;
        StructuredDeserializer reader(writeKnown(*action, store));
        UndoAction read(Verrin::String(), *manager, {});
        read.deserializeAction(reader, store);
        EXPECT_EQ(reader.at, reader.tape.size());
        EXPECT_EQ(units(read.getDescription().view()), u"edit");
        EXPECT_EQ(read.getState(), undone ? UndoAction::State::Undone : UndoAction::State::Done);
        EXPECT_EQ(read.getRecorder().areStatesApplied(), !undone);
        EXPECT_EQ(read.getRecorder().getEntityRecords().size(), 1);
        EXPECT_EQ(read.getRecorder().getDataRecords().size(), 2);
        EXPECT_EQ(added->undoTracker, undone ? nullptr : manager.get());
        // Both the original and the read action hold the entity, and an undone record still
        // counts.
        EXPECT_EQ(added->undoReplayDepth, 2);
        // The records read back replay like the written ones.
        ((read).*(undone ? UndoActionAccess::doRedo : UndoActionAccess::doUndo))();
        // The first step leaves the state as read and the second returns to it: done goes l1, l,
        // l1 and undone goes l, l1, l.
        EXPECT_EQ(nameOf(*layer), undone ? u"l1" : u"l");
        ((read).*(undone ? UndoActionAccess::doUndo : UndoActionAccess::doRedo))();
        EXPECT_EQ(nameOf(*layer), undone ? u"l" : u"l1");
    }
}

TEST_F(UndoActionTest, ADataRecordWhoseEntityCannotBeLoadedIsRefused) {
    const SharedPtr<UndoAction> action = recordEdit();
    TestUndoStore store;
    StructuredSerializer writer;
    action->serializeAction(writer, store);
    store.know(added);  // the entity record loads, the data records' entities do not
    UndoAction read(Verrin::String(), *manager, {});
    StructuredDeserializer reader(writer.tape);
    EXPECT_EQ(messageOf([&] { read.deserializeAction(reader, store); }), u"Undo record without entity.");
    EXPECT_EQ(read.getRecorder().getDataRecords().size(), 0);
}

// A state the data object cannot take back would only fail when undone, half-way through.
TEST_F(UndoActionTest, ARecordWhoseStateDoesNotFitItsDataObjectIsRefused) {
    const SharedPtr<UndoAction> action = recordEdit();
    const std::pair<const char*, Verrin::DataObjects::ValueStorage> cases[] = {
        {"no type", Verrin::DataObjects::ValueStorage()},
        {"another type", Verrin::DataObjects::ValueStorage(testTypes().int32)},
    };
    for (const auto& [name, state] : cases) {
        SCOPED_TRACE(name);
        TestUndoStore store;
        // The tape holds indexes, not states, so replacing an entry of the store after writing
        // changes what the reader receives.
        StructuredDeserializer reader(writeKnown(*action, store));
        // The layer's after state, read last; a storage that has a type refuses assignment.
        store.states.pop_back();
        store.states.push_back(state);
        UndoAction read(Verrin::String(), *manager, {});
        EXPECT_EQ(messageOf([&] { read.deserializeAction(reader, store); }),
                  u"Undo record state does not fit its data object.");
        // The scene's record was read first and fits, so it stays; the layer's is the one refused.
        EXPECT_EQ(read.getRecorder().getDataRecords().size(), 1);
    }
    EXPECT_EQ(nameOf(*layer), u"l1");
}

// An action read into another manager must not take over the entities the first one tracks.
TEST_F(UndoActionTest, AnActionReadIntoAnotherManagerLeavesItsTrackedEntitiesAlone) {
    const SharedPtr<UndoAction> action = recordEdit();
    const SharedPtr<TestUndoManager> other = Verrin::makeSharedPtr<TestUndoManager>();
    TestUndoStore store;
    StructuredDeserializer reader(writeKnown(*action, store));
    UndoAction read(Verrin::String(), *other, {});
    // The entity still belongs to the first manager, so the read stops before it records anything;
    // pointer and count stay as they were.
    EXPECT_EQ(messageOf([&] { read.deserializeAction(reader, store); }), alreadyTracked(*added));
    EXPECT_EQ(added->undoTracker, manager.get());
    EXPECT_EQ(added->undoReplayDepth, 1);
    EXPECT_EQ(read.getRecorder().getEntityRecords().size(), 0);
}

// An action kept after its manager is gone must leave no entity pointing at the manager.
TEST_F(UndoActionTest, AnActionOutlivingItsManagerLetsItsEntitiesGo) {
    const SharedPtr<UndoAction> action = recordEdit();
    ASSERT_EQ(added->undoTracker, manager.get());
    ASSERT_TRUE(added->getData()->hasObservers());
    // The fixture holds the last reference, so this destroys the manager while the local action
    // lives on; the tracker's destructor then resets the action's recorder.
    manager = SharedPtr<TestUndoManager>();
    EXPECT_EQ(added->undoTracker, nullptr);
    EXPECT_EQ(added->undoReplayDepth, 0);
    EXPECT_FALSE(added->getData()->hasObservers());
    setName(*added, u"n1");
    EXPECT_EQ(nameOf(*added), u"n1");
    EXPECT_EQ(action->getRecorder().getEntityRecords().size(), 0);
    EXPECT_EQ(action->getRecorder().getDataRecords().size(), 0);
    EXPECT_EQ(messageOf([&] { action->cloneAction({}, {}); }), u"The undo manager of this action is gone.");
}

// The entity record that tracked an entity may go with an older action before the later action
// that changed the entity's data is undone.
TEST_F(UndoActionTest, ADataRecordKeepsItsEntityWhenOlderActionsAreDropped) {
    manager->permanentlyTrackEntityGraph(scene);
    {
        auto holder = manager->createAction(Verrin::String(u"watch"));
        // The watcher reference is weak, so it does not keep the added entity alive; the undo
        // records have to.
        setTarget(*scene, u"watcher", added);
        holder.commit();
    }
    EXPECT_EQ(added->undoTracker, manager.get());
    {
        auto holder = manager->createAction(Verrin::String(u"rename"));
        setName(*added, u"n1");
        holder.commit();
    }
    const Verrin::WeakEntityHolder<Entity> weak(added);
    added = EntityHolder<Entity>();
    // Drops the action with the entity record, which clears undoTracker. The rename's data record
    // has its own holder, so the entity survives.
    manager->dropOldest();
    const EntityHolder<Entity> alive = weak.lock();
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->undoTracker, nullptr);
    // Position is 1 after the drop, so this undoes the rename: n1 becomes n, and redo brings n1
    // back.
    manager->undo();
    EXPECT_EQ(nameOf(*alive), u"n");
    manager->redo();
    EXPECT_EQ(nameOf(*alive), u"n1");
}

}  // namespace
