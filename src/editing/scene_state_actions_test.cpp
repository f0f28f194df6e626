/*
 * Runs the undoable scene-state edits against the fixture's manager, store and logging host, and
 * checks what redo and undo leave behind. A test usually captures the original scene first, so
 * that there is an entry to go back to, then edits properties to make a category count as
 * modified, and only then builds the action, because the constructors already read names, data and
 * flags. Redo is called by hand before an action is pushed on an UndoStack; the stack then drives
 * its later undo and redo. Actions that go on a stack are made with new and not deleted here,
 * while those driven directly are locals. Results are compared member by member or, where nothing
 * at all may differ, as one snapshot text.
 */
#include "src/editing/scene_state_actions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "src/editing/scene_state_text_test.h"
#include "src/editing/undo_stack.h"
#include "src/scene_states/scene_states_fixture_test.h"
#include "src/scene_states/scene_states_helpers_test.h"

namespace nebx::testing {
namespace {

using C = SubStateCategory;

// QString copies of the two built-in names, so that they can stand in name lists and take a
// suffix, as in kSaved + " 1".
const QString kOriginal = kOriginalSceneName;
const QString kSaved = kSavedSceneName;

// Adds one text picture of the whole state to the managed fixture, so that an undo can be checked
// by comparing two strings and a failure shows the differing lines.
class SceneStateActionsTest : public ManagedSceneStatesTest {
protected:
    // Everything the manager and its store hold, the values of the watched properties and the
    // placement of the objects, as one text. The store's note of the sub-state it applied last
    // is left out: it only spares applying values that are already live.
    std::string snapshot() {
        std::string s = sceneStatesText(manager);
        // Read from the properties themselves and not from the store's maps, so that an undo which
        // corrects only the bookkeeping, and leaves the scene on other values, still gives a
        // different text.
        s += "values " + describe(lamp->prop(kLightIntensity)->value()) + " " +
             describe(renderer.env_color->value()) + " " + describe(post.exposure->value()) + "\n";
        for (int32_t o : objects) s += "object " + std::to_string(o) + " " + describe(world(o)) + "\n";
        return s;
    }

    // Fetched anew for each test, since gtest builds a fixture object per test. Every light edit
    // below goes through this one light.
    LightEx* lamp = &light();
    // Whose placement snapshot() adds. Empty unless a test fills it, and then a moved object would
    // not show in the text by its placement.
    std::vector<int32_t> objects;
};

TEST_F(SceneStateActionsTest, CreatedNamesAreTheFirstFreeCounterForm) {
    struct Row {
        QStringList listed;
        QString requested;
        QString expected;
    };
    // The bare name is tried before any number: with "Warm" and "Warm 1" listed the result is
    // "Warm 2", but with only "Warm 1" listed plain "Warm" is still free. The comparison heeds
    // case, so "warm" does not block "Warm".
    const Row rows[] = {
        {{}, "", "Sub State"},
        {{"Sub State"}, "", "Sub State 1"},
        {{"Warm", "Warm 1"}, "Warm", "Warm 2"},
        {{"Warm 1"}, "Warm", "Warm"},
        {{"warm"}, "Warm", "Warm"},
        {{}, kSaved, kSaved + " 1"},  // never stored over, even when not listed
    };
    for (const Row& row : rows) {
        // Replaces the list outright. The action is only built and never redone, so no row leaves
        // anything behind for the next.
        manager.names(C::Lights) = row.listed;
        LigthSubStateCreateAction action(&manager, row.requested);
        EXPECT_EQ(action.newName, row.expected) << text(row.listed.join("|")) << " + " << text(row.requested);
    }
    // Chosen once: the first redo uses it even if the list has changed since.
    manager.names(C::Lights) = QStringList{"Sub State"};
    // Settles on "Sub State 1" here, because "Sub State" is listed. The append below then takes
    // that very name before the redo, which must neither move on to "Sub State 2" nor list the
    // name twice.
    LigthSubStateCreateAction action(&manager, "");
    manager.names(C::Lights).append("Sub State 1");
    action.redo();
    EXPECT_EQ(manager.currentName(C::Lights), "Sub State 1");
    EXPECT_EQ(manager.names(C::Lights), (QStringList{"Sub State", "Sub State 1"}));
}

TEST_F(SceneStateActionsTest, CaptionsNameTheCategoryAndOperation) {
    // Factories and not finished actions, because the loop needs two equal ones of each kind. None
    // is redone, so the names "a" and "b" and the indexes need not exist in the manager.
    const std::vector<std::pair<std::function<Action*()>, std::string>> rows = {
        {[&] { return new LigthSubStateCreateAction(&manager, ""); }, "Create Light Sub State"},
        {[&] { return new EnvSubStateDeleteAction(&manager); }, "Delete Environment Sub State"},
        {[&] { return new ObjSubStateUpdateAction(&manager); }, "Update Object Sub State"},
        {[&] { return new MtlSubStateCreateAction(&host, &manager, nullptr, ""); },
         "Create Material Sub State"},
        {[&] { return new PostSubStateDeleteAction(&manager); }, "Delete Post Sub State"},
        {[&] { return new SubStateChangeAction(&manager, C::Post, "a", "b"); }, "Change Sub State"},
        {[&] { return new SubStateRenameAction(&manager, C::Post, "a", "b"); }, "Rename Sub State"},
        {[&] { return new SceneStateChangeAction(&manager, 0, 1); }, "Change Scene State"},
        {[&] { return new SceneStateRenameAction(&manager, "a", "b"); }, "Rename Scene State"},
        {[&] { return new SceneStateDeleteAction(&manager, 0, {}, "a"); }, "Delete Scene State"},
        {[&] { return new SceneStateUpdateAction(&host, &manager, 0, {}, {}, nullptr); },
         "Update Scene State"},
        {[&] { return new SceneStateCreateAction(&host, &manager, 0, "a", nullptr); }, "Create Scene State"},
    };
    for (const auto& [make, caption] : rows) {
        std::unique_ptr<Action> a(make());
        EXPECT_EQ(std::string(a->name()), caption);
        // Never merged, whatever follows.
        std::unique_ptr<Action> b(make());
        // A result other than zero means the merge was refused. The second action has the same
        // type and arguments as the first, the pair most likely to be taken for one edit.
        EXPECT_NE(a->merge(b.get()), 0) << caption;
    }
}

// A sub-state renamed to a name it cannot take changes nothing and leaves no history entry:
// taken, the other sub-state's values were overwritten (and lost for good by the undo); empty,
// the states naming it were dropped when the saved file was read again.
TEST_F(SceneStateActionsTest, RenamingASubStateToATakenOrEmptyNameChangesNothing) {
    Property& intensity = *lamp->prop(kLightIntensity);
    manager.captureOriginalScene();
    edit(intensity, floatValue(2));
    // "Cold" stores 2 and "Warm" stores 6, so values copied from one to the other would show.
    LigthSubStateCreateAction cold(&manager, "Cold");
    ASSERT_EQ(cold.redo(), 0);
    edit(intensity, floatValue(6));
    LigthSubStateCreateAction warm(&manager, "Warm");
    ASSERT_EQ(warm.redo(), 0);
    // A state that names "Cold" puts the references into the snapshot as well, so a refused rename
    // that still rewrote them would be noticed.
    manager.insertState(1, {"Cold", kOriginal, kOriginal, kOriginal, kOriginal}, "Evening");
    // A copy taken before the renames. Were it empty, the comparison at the end would prove
    // nothing, hence the assertion.
    const PropertyValueMap coldValues = store().lightSubStates["Cold"];
    ASSERT_FALSE(coldValues.empty());
    // One name of another sub-state, three reserved ones and the empty one. Each round starts from
    // an unchanged manager only because the round before it changed nothing.
    for (const QString& taken : {QString("Cold"), kOriginal, kSaved, QString(kNoneSubStateName), QString()}) {
        SCOPED_TRACE(taken.toStdString());
        const std::string before = snapshot();
        UndoStack stack(50);
        auto* rename = new SubStateRenameAction(&manager, C::Lights, "Warm", taken);
        rename->redo();
        // The refusal shows here: push returns false and no entry is left to undo. The action is
        // not touched again after this.
        EXPECT_FALSE(stack.push(rename));
        EXPECT_EQ(snapshot(), before);
    }
    // A free name still renames, and its undo brings the old one back.
    UndoStack stack(50);
    // The new name takes the old one's place, third in the list, and does not move to the end.
    auto* rename = new SubStateRenameAction(&manager, C::Lights, "Warm", "Hot");
    ASSERT_EQ(rename->redo(), 0);
    ASSERT_TRUE(stack.push(rename));
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "Cold", "Hot"}));
    stack.undo();
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "Cold", "Warm"}));
    EXPECT_EQ(store().lightSubStates["Cold"], coldValues);
}

// The first save puts "SAVED SCENE" in at the second place, after the states were made: undo and
// redo still act on the state they made, changed, chose or deleted, not on the one now at its
// place.
TEST_F(SceneStateActionsTest, StateEditsKeepTheirStateWhenASaveInsertsTheSavedScene) {
    Property& intensity = *lamp->prop(kLightIntensity);
    // The order once a save has put its state in at index 1: a "Warm" made at index 1 then stands
    // at 2, so an action that trusted its index would hit the saved state.
    const QStringList withSaved{kOriginal, kSaved, "Warm"};
    auto names = [&] {
        QStringList n;
        for (const auto& s : manager.states) n.append(s.name);
        return n;
    };
    // saveAfterUndo picks the moment of the save: before the undo, which must then find the moved
    // state, or after it, so that the redo must.
    struct Row {
        const char* what;
        std::function<Action*()> make;
        bool saveAfterUndo;
        QStringList afterUndo, afterRedo;
    };
    // Create: the save turns Original, Warm into Original, Saved, Warm. The undo finds "Warm" by
    // name at 2 and removes it, and the redo inserts it at the action's own index 1, ahead of the
    // saved state. Delete: the undo brings "Warm" back to 1, the save moves it to 2, and the redo
    // removes it there.
    const std::vector<Row> rows = {
        {"create", [&] { return new SceneStateCreateAction(&host, &manager, 1, "Warm", nullptr); }, false,
         QStringList{kOriginal, kSaved}, QStringList{kOriginal, "Warm", kSaved}},
        {"delete",
         [&] {
             manager.insertState(1, manager.currentSubStateNames(), "Warm");
             return new SceneStateDeleteAction(&manager, 1, manager.states[1].subStates, "Warm");
         },
         true, QStringList{kOriginal, kSaved, "Warm"}, QStringList{kOriginal, kSaved}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts each row without the states and sub-states of the one before, whose names would
        // otherwise clash with the new ones.
        manager.clear();
        manager.captureOriginalScene();
        edit(intensity, floatValue(6));
        UndoStack stack(50);
        Action* a = row.make();
        ASSERT_EQ(a->redo(), 0);
        ASSERT_TRUE(stack.push(a));
        if (!row.saveAfterUndo) manager.captureSavedScene();
        stack.undo();
        if (row.saveAfterUndo) manager.captureSavedScene();
        EXPECT_EQ(names(), row.afterUndo);
        stack.redo();
        EXPECT_EQ(names(), row.afterRedo);
    }

    // The states replaced by a file applied to the scene: the undo finds its state nowhere and
    // deletes none of the file's.
    {
        manager.clear();
        manager.captureOriginalScene();
        UndoStack stack(50);
        auto* create = new SceneStateCreateAction(&host, &manager, 1, "Warm", nullptr);
        ASSERT_EQ(create->redo(), 0);
        ASSERT_TRUE(stack.push(create));
        // Set directly, past any action, to stand for states read from a file: index 1 is still
        // occupied, but no state is called "Warm" any more.
        manager.states[1].name = "From the file";
        stack.undo();
        EXPECT_EQ(names(), (QStringList{kOriginal, "From the file"}));
    }

    // A deletion made before the save, done after it: its undo puts the state back where it was
    // taken from, not at the row the panel had; one that found its state nowhere puts back none.
    {
        manager.clear();
        manager.captureOriginalScene();
        manager.insertState(1, manager.currentSubStateNames(), "Warm");
        UndoStack stack(50);
        // Built while "Warm" is at 1 and redone when it is at 2. The undo needs the place found by
        // the redo: inserting at 1 would put "Warm" before the saved state.
        auto* remove = new SceneStateDeleteAction(&manager, 1, manager.states[1].subStates, "Warm");
        manager.captureSavedScene();
        ASSERT_EQ(names(), withSaved);
        ASSERT_EQ(remove->redo(), 0);
        ASSERT_TRUE(stack.push(remove));
        EXPECT_EQ(names(), (QStringList{kOriginal, kSaved}));
        stack.undo();
        EXPECT_EQ(names(), withSaved);

        auto* gone = new SceneStateDeleteAction(&manager, 2, manager.states[2].subStates, "Warm");
        manager.states[2].name = "From the file";
        // Finding nothing to delete is not a failure: redo returns 0 and the action still becomes
        // a history entry, whose undo must then add nothing.
        ASSERT_EQ(gone->redo(), 0);
        ASSERT_TRUE(stack.push(gone));
        stack.undo();
        EXPECT_EQ(names(), (QStringList{kOriginal, kSaved, "From the file"}));
    }

    // A sub-state deleted before the save: its undo names it again in the states that named it,
    // wherever the save moved them, and leaves the saved state alone.
    {
        manager.clear();
        manager.captureOriginalScene();
        edit(intensity, floatValue(6));
        // The lights were just edited, so the new state gets a light sub-state of its own, also
        // named "Warm", which the deletion below can remove.
        SceneStateCreateAction warm(&host, &manager, 1, "Warm", nullptr);
        ASSERT_EQ(warm.redo(), 0);
        const QString lights = manager.states[1].subState(C::Lights);
        ASSERT_EQ(lights, "Warm");
        UndoStack stack(50);
        auto* remove = new LigthSubStateDeleteAction(&manager, lights);
        ASSERT_EQ(remove->redo(), 0);
        ASSERT_TRUE(stack.push(remove));
        // Deleting a sub-state does not leave a dangling name in the states that used it; they get
        // the reserved "none" name until the undo.
        ASSERT_EQ(manager.states[1].subState(C::Lights), QString(kNoneSubStateName));
        manager.captureSavedScene();
        ASSERT_EQ(names(), withSaved);
        // Noted before the undo, since the saved state now stands at index 1, where "Warm" was
        // when the deletion recorded who referred to it.
        const QString savedLights = manager.states[1].subState(C::Lights);
        stack.undo();
        EXPECT_EQ(manager.states[2].subState(C::Lights), lights);
        EXPECT_EQ(manager.states[1].subState(C::Lights), savedLights) << "the saved state is left alone";
    }

    // Choosing and updating a state, then saving: their undo goes back to the state they left.
    manager.clear();
    manager.captureOriginalScene();
    edit(intensity, floatValue(6));
    SceneStateCreateAction create(&host, &manager, 1, "Warm", nullptr);
    ASSERT_EQ(create.redo(), 0);
    edit(intensity, floatValue(9));
    manager.captureSavedScene();
    ASSERT_EQ(names(), withSaved);
    // Kept so that the saved state can be taken out and put back unchanged. With it gone the list
    // is Original, Warm, just as it was before the save, and the actions built next see "Warm" at
    // 1.
    const FiveNames savedNames = manager.states[1].subStates;
    // Made before the save: "Warm" was at 1 then.
    manager.states.erase(manager.states.begin() + 1);
    SceneStateChangeAction choose(&manager, 0, 1);
    // Makes "Other" the current light sub-state, so that the update has a light name to give the
    // state that differs from the old one.
    LigthSubStateCreateAction other(&manager, "Other");
    ASSERT_EQ(other.redo(), 0);
    SceneStateUpdateAction update(&host, &manager, 1, manager.states[1].subStates,
                                  manager.currentSubStateNames(), nullptr);
    // Moves "Warm" to 2 behind the backs of both actions, which still carry index 1.
    manager.insertState(1, savedNames, kSaved);
    ASSERT_EQ(names(), withSaved);
    const FiveNames warmBefore = manager.states[2].subStates;
    update.redo();
    EXPECT_EQ(manager.states[1].subStates, savedNames) << "the saved state is left alone";
    EXPECT_EQ(manager.states[2].subStates[categoryIndex(C::Lights)], "Other");
    update.undo();
    EXPECT_EQ(manager.states[1].subStates, savedNames);
    EXPECT_EQ(manager.states[2].subStates, warmBefore);
    // Goes by the names noted at construction: index 1 is the saved state now, yet "Warm" must
    // become current.
    choose.redo();
    EXPECT_EQ(manager.currentStateName, "Warm");
    choose.undo();
    EXPECT_EQ(manager.currentStateName, kOriginal);
}

TEST_F(SceneStateActionsTest, UndoOfCreateMakesThePreviousCurrentWithoutApplying) {
    Property& intensity = *lamp->prop(kLightIntensity);
    manager.captureOriginalScene();
    edit(intensity, floatValue(6));
    // A copy of the live values, needed twice: the redo must store exactly these, and the undo
    // must leave them live.
    const PropertyValueMap live = store().currentLights;

    LigthSubStateCreateAction create(&manager, "Warm");
    ASSERT_EQ(create.redo(), 0);
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "Warm"}));
    EXPECT_EQ(manager.currentName(C::Lights), "Warm");
    EXPECT_FALSE(store().isModified(C::Lights));
    EXPECT_EQ(store().lightSubStates["Warm"], live);

    // Cleared so that the counts below cover the undo alone.
    host.log.clear();
    ASSERT_EQ(create.undo(), 0);
    EXPECT_EQ(manager.names(C::Lights), QStringList{kOriginal});
    EXPECT_EQ(store().lightSubStates.count("Warm"), 0u);
    EXPECT_EQ(manager.currentName(C::Lights), kOriginal);
    EXPECT_EQ(intensity.value(), floatValue(6));  // nothing applied
    EXPECT_EQ(store().currentLights, live);
    // The live values still differ from the original: a save must capture them.
    EXPECT_TRUE(store().isModified(C::Lights));
    // Neither form of the host's restore call may appear for lights, while the views must be
    // refreshed exactly once.
    EXPECT_EQ(host.count("restore 0") + host.count("restore 1"), 0);
    EXPECT_EQ(host.count("views"), 1);

    // Materials alone put their assignments back on the scene.
    MaterialAssignmentEntry entry;
    entry.name = TsUtils::CharString("box");
    entry.objectIndex = 3;
    entry.directMaterial = 2;
    host.assignments.entries.add(entry);
    // An empty request gives "Sub State" here too, since names are counted within each category.
    MtlSubStateCreateAction material(&host, &manager, &host.assignments, "");
    host.assignments.entries.clear();  // the action holds its own copy
    material.redo();
    EXPECT_EQ(manager.currentName(C::Materials), "Sub State");
    // The map holds a pointer-like value, so it is checked before count() is called through it. A
    // count of 1 shows that clearing the host's table did not reach the action's data.
    ASSERT_TRUE(store().materialAssignmentSubStates["Sub State"]);
    EXPECT_EQ(store().materialAssignmentSubStates["Sub State"]->count(), 1);
    host.log.clear();
    material.undo();
    EXPECT_EQ(host.count("restore 1"), 1);
    EXPECT_EQ(manager.currentName(C::Materials), kOriginal);
}

TEST_F(SceneStateActionsTest, UndoOfDeleteBringsTheDataBackAndAppliesIt) {
    Property& intensity = *lamp->prop(kLightIntensity);
    const Variant original = intensity.value();
    manager.captureOriginalScene();
    edit(intensity, floatValue(6));
    // "A" will stand between the original and "B", so an undo that merely appended it would give
    // the wrong order.
    manager.createSubStateFromCurrent("A", C::Lights);
    manager.createSubStateFromCurrent("B", C::Lights);
    manager.setCurrentSubStateName("A", C::Lights);
    manager.insertState(1, {"A", kOriginal, kOriginal, kOriginal, kOriginal}, "Uses A");

    // With no name given the action takes the category's current sub-state, "A".
    LigthSubStateDeleteAction remove(&manager);
    EXPECT_EQ(remove.subStateName, "A");
    remove.redo();
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "B"}));
    EXPECT_EQ(manager.currentName(C::Lights), kOriginal);
    EXPECT_EQ(intensity.value(), original);  // the entry before was applied
    // The state that used "A" is told of the deletion as well, and the undo must give it the name
    // back along with the list entry and the light's value.
    EXPECT_EQ(manager.states[1].subState(C::Lights), kNone);

    remove.undo();
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "A", "B"}));
    EXPECT_EQ(manager.currentName(C::Lights), "A");
    EXPECT_EQ(intensity.value(), floatValue(6));
    EXPECT_EQ(manager.states[1].subState(C::Lights), "A");
}

TEST_F(SceneStateActionsTest, SceneStateGetsNewSubStatesOnlyForModifiedOrSavedCategories) {
    manager.captureOriginalScene();
    // Edited before the save, so that only post moves to the saved scene; the light and the
    // environment colour are edited after it and so count as modified.
    edit(*post.exposure, floatValue(1));
    manager.captureSavedScene();  // post now stands on "SAVED SCENE", unmodified
    ASSERT_EQ(manager.currentName(C::Post), kSaved);
    Variant green;
    green.setColor(0, 1, 0);
    edit(*lamp->prop(kLightIntensity), floatValue(6));
    edit(*renderer.env_color, green);

    // Index 2 is the end of the list, after the original and the saved state. The choice of
    // categories is made in the constructor, so it can be read from creates before any redo.
    SceneStateCreateAction create(&host, &manager, 2, "Look", &host.assignments);
    std::vector<C> made;
    for (const auto& slot : create.creates)
        if (slot) made.push_back(slot->category);
    // Environment comes first because creates follows kSceneStateActionOrder. Materials and
    // objects have empty slots: they are unmodified and do not stand on the saved scene.
    EXPECT_EQ(made, (std::vector<C>{C::Environment, C::Lights, C::Post}));
    for (int32_t i = 0; i < kSubStateCategoryCount; ++i) {
        if (create.creates[size_t(i)]) {
            EXPECT_EQ(create.creates[size_t(i)]->category, kSceneStateActionOrder[i]);
        }
    }

    create.redo();
    ASSERT_EQ(manager.states.size(), 3u);
    EXPECT_EQ(manager.states[2].name, "Look");
    // FiveNames has an order of its own, with the lights first, unlike creates, which starts with
    // the environment. Use categoryIndex or subState to pick a category, not the position in
    // creates.
    EXPECT_EQ(manager.states[2].subStates, (FiveNames{"Look", "Look", kOriginal, kOriginal, "Look"}));
    EXPECT_EQ(manager.currentStateName, "Look");
    for (C c : {C::Environment, C::Lights, C::Post}) {
        EXPECT_TRUE(manager.names(c).contains("Look"));
        EXPECT_FALSE(store().isModified(c));
    }
    EXPECT_FALSE(manager.names(C::Objects).contains("Look"));

    create.undo();
    EXPECT_EQ(manager.states.size(), 2u);
    EXPECT_EQ(manager.currentStateName, kSaved);
    for (C c : {C::Environment, C::Lights, C::Post}) {
        EXPECT_FALSE(manager.names(c).contains("Look"));
        EXPECT_TRUE(store().isModified(c)) << int(c);
    }
    EXPECT_EQ(manager.currentName(C::Post), kSaved);
    // The reused categories had no action in the composite, so its undo must not mark them as
    // modified.
    EXPECT_FALSE(store().isModified(C::Objects));
    EXPECT_FALSE(store().isModified(C::Materials));
}

TEST_F(SceneStateActionsTest, OnlyModifiedLightsGetANewSubStateTheOthersAreReused) {
    manager.captureOriginalScene();
    // Gives every category but the lights a current "Day" that matches the live values, so these
    // can be reused by a state of the same name.
    for (C c : {C::Environment, C::Materials, C::Objects, C::Post})
        manager.createSubStateFromCurrent("Day", c);
    edit(*lamp->prop(kLightIntensity), floatValue(3));

    // "Day" is taken in four categories but free among the lights, and uniqueness is judged per
    // category, so the one new sub-state is also called plain "Day".
    SceneStateCreateAction create(&host, &manager, 1, "Day", &host.assignments);
    create.redo();
    EXPECT_EQ(manager.states[1].subStates, (FiveNames{"Day", "Day", "Day", "Day", "Day"}));
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "Day"}));
    for (C c : {C::Environment, C::Materials, C::Objects, C::Post})
        EXPECT_EQ(manager.names(c), (QStringList{kOriginal, "Day"})) << int(c);  // no "Day 1"
    create.undo();
    EXPECT_EQ(manager.names(C::Lights), QStringList{kOriginal});
    EXPECT_EQ(manager.currentName(C::Lights), kOriginal);
    // The edit to 3 is live but no longer stored anywhere once the new sub-state is gone, so the
    // lights must count as modified again.
    EXPECT_TRUE(store().isModified(C::Lights));
    EXPECT_EQ(manager.states.size(), 1u);
}

TEST_F(SceneStateActionsTest, EverySequenceUndoesAndRedoesThroughTheStack) {
    const int32_t o = mesh("o");
    // Puts the mesh's placement into every snapshot of this test.
    objects = {o};
    manager.captureOriginalScene();
    Property& intensity = *lamp->prop(kLightIntensity);
    edit(intensity, floatValue(6));
    // Stores 6, and the next edit makes 9 live: the current sub-state "Dim" is thus modified,
    // which gives the update in the first row something to store.
    manager.createSubStateFromCurrent("Dim", C::Lights);
    edit(intensity, floatValue(9));
    Variant green;
    green.setColor(0, 1, 0);
    edit(*renderer.env_color, green);
    const TsUtils::Table<int32_t> list = ids({o});
    moveBy(list, translation(0, 2, 0));
    // Moving the mesh changes only the scene; the store learns of the move through this call, with
    // the same list and translation.
    store().recordObjectTransforms(&list, translation(0, 2, 0), 0);
    MaterialAssignmentEntry entry;
    entry.name = TsUtils::CharString("o");
    entry.objectIndex = o;
    entry.directMaterial = 1;
    host.assignments.entries.add(entry);

    // The order matters, as later rows build on earlier ones: "Look" must exist before it is
    // renamed, and "Sub State" before it becomes "Bright". Factories let each constructor read the
    // manager as the rows before it left it.
    const std::vector<std::function<Action*()>> rows = {
        [&] { return new LigthSubStateUpdateAction(&manager); },
        [&] {
            // Only the original state is listed at this point, so the new one lands at index 1,
            // the index used by the rows that change, update and delete it.
            return new SceneStateCreateAction(&host, &manager, int32_t(manager.states.size()), "Look",
                                              &host.assignments);
        },
        [&] { return new SceneStateChangeAction(&manager, 1, 0); },
        [&] { return new SceneStateChangeAction(&manager, 0, 1); },
        [&] { return new SceneStateRenameAction(&manager, "Look", "Evening"); },
        [&] { return new LigthSubStateCreateAction(&manager, ""); },
        [&] { return new SubStateRenameAction(&manager, C::Lights, "Sub State", "Bright"); },
        [&] { return new SubStateChangeAction(&manager, C::Lights, "Bright", kOriginal); },
        [&] {
            // The row before switched the lights to the original, so the current names differ from
            // those in the state and the update has something to change.
            return new SceneStateUpdateAction(&host, &manager, 1, manager.states[1].subStates,
                                              manager.currentSubStateNames(), &host.assignments);
        },
        [&] { return new EnvSubStateDeleteAction(&manager); },
        [&] { return new ObjSubStateCreateAction(&manager, "Moved"); },
        [&] { return new MtlSubStateCreateAction(&host, &manager, &host.assignments, "Paint"); },
        [&] { return new SceneStateDeleteAction(&manager, 1, manager.states[1].subStates, "Evening"); },
    };
    UndoStack stack(100);
    std::vector<std::string> before, after;
    for (const auto& make : rows) {
        before.push_back(snapshot());
        Action* a = make();
        ASSERT_EQ(a->redo(), 0);
        ASSERT_TRUE(stack.push(a));
        after.push_back(snapshot());
        // A row without effect would pass the undo and redo checks below whatever its action did,
        // so it counts as a mistake in the table.
        EXPECT_NE(after.back(), before.back()) << "row " << after.size() - 1 << " changed nothing";
    }
    // One entry for each row, none merged or dropped. The loops below rely on this to match entry
    // i with before[i] and after[i].
    ASSERT_EQ(stack.count(), int32_t(rows.size()));
    // Tests and then decrements, so the unsigned index runs from the last row down to 0 and is not
    // used after it wraps.
    for (size_t i = rows.size(); i-- > 0;) {
        stack.undo();
        EXPECT_EQ(snapshot(), before[i]) << "undo of row " << i;
    }
    // Starts with everything undone, so the redos also prove that the actions can run again after
    // their undo, with the data they kept.
    for (size_t i = 0; i < rows.size(); ++i) {
        stack.redo();
        EXPECT_EQ(snapshot(), after[i]) << "redo of row " << i;
    }
}

}  // namespace
}  // namespace nebx::testing
