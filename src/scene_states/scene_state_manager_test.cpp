/*
 * Drives SceneStateManager on a fixture scene and checks what reaches the properties, the objects,
 * the store's maps and the host's log. The usual path is to edit something, capture it as a
 * sub-state, change the scene again, then select, rename or delete and compare. Sub-states are
 * written either straight into the store's maps or through the manager; selection reads them by
 * name in both cases. The host's log keeps the order of events, so several tests clear it right
 * before the step they measure. Two tests need no manager: the arithmetic that shifts links to
 * states, and the QVariant round trip of the five names.
 */
#include "src/scene_states/scene_state_manager.h"

#include <gtest/gtest.h>

#include <array>

#include "src/scene_states/scene_states_fixture_test.h"
#include "src/scene_states/scene_states_helpers_test.h"
// After the fixture: Qt's keyword macros clash with names in the device headers.
#include "src/scene_states/scene_state.h"

namespace nebx::testing {
namespace {

using C = SubStateCategory;

const QString kOriginal = kOriginalSceneName;
const QString kSaved = kSavedSceneName;

// Writes the names of the properties set into the host's log.
class LoggedSets : public PropertyObserver {
public:
    // The host is kept by reference, so it has to outlive the observer.
    explicit LoggedSets(RecordingHost& host) : m_host(host) {}
    // Property sets land in the same log as the host's own calls, which lets one comparison check
    // the order of both.
    void onPropertyChanged(Property& property) override {
        m_host.log.push_back(std::string("set ") + property.description().name.c_str());
    }

private:
    RecordingHost& m_host;
};

// Only gives the suite its own name; the set-up is inherited.
class SceneStateManagerTest : public ManagedSceneStatesTest {
protected:
};

// A bad index and an unknown name end alike: nothing is applied, the current state name stays
// empty, and each call still leaves one "usage" entry.
TEST_F(SceneStateManagerTest, SelectingOutsideTheListStillSetsTheUsageMark) {
    manager.selectState(-1);
    manager.selectStateByName("nobody");
    EXPECT_EQ(host.log, (std::vector<std::string>{"usage", "usage"}));
    EXPECT_TRUE(manager.currentStateName.isEmpty());
}

TEST_F(SceneStateManagerTest, SelectionAppliesEnvironmentLightsObjectsMaterialsPostInThatOrder) {
    LightEx& lamp = light();
    const int32_t o = mesh("o");
    LoggedSets sets(host);
    lamp.addObserver(&sets);
    renderer.ownerPart.addObserver(&sets);
    post.ownerPart.addObserver(&sets);

    Variant colour;
    colour.setColor(1, 0, 0);
    // Filled in directly, so the scene keeps its present values until a state is selected.
    store().lightSubStates["L"] = {{lamp.prop(kLightIntensity), floatValue(4)}};
    store().environmentSubStates["E"] = {{renderer.env_color, colour}};
    store().materialAssignmentSubStates["M"] = std::make_shared<TableOfModifiedMaterialAssignment>();
    store().materialRenderOptionSubStates["M"] = {{renderer.mtl_override_color, colour}};
    store().postSubStates["P"] = {{post.exposure, floatValue(2)}};
    store().setObjectSubState("O", {{o, translation(0, 0, 3)}}, {}, {});
    // The two argument orders differ: addState takes environment before lights, while five() takes
    // lights first. That is why this reads "E", "L" and the check after the selection reads "L",
    // "E".
    manager.addState("Look", "E", "L", "M", "O", "P", false);
    manager.addState("Still", "E", "L", "M", kNone, "P", false);

    manager.selectState(0);
    // The entries have two sources: "set ..." comes from LoggedSets, the rest from the host.
    // "restore 0" stands before the override colour, so the assignment table is applied ahead of
    // the material render options. The usage mark comes last, once everything is applied.
    const std::vector<std::string> expected = {
        "set env_color", "set intensity", "moved " + std::to_string(o), "restore 0", "set mtl_override_color",
        "set exposure",  "usage"};
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(manager.currentStateName, "Look");
    EXPECT_EQ(manager.currentSubStateNames(), five("L", "E", "M", "O", "P"));

    // "NONE" leaves the objects and their current name alone and sets the none flag.
    Variant blue;
    blue.setColor(0, 0, 1);
    // Moves the colour away from the one stored in "E", so that selecting "Still" has to set it
    // again. That makes "set env_color" the first entry of the cleared log.
    edit(*renderer.env_color, blue);
    // An unrotated placement at x = 7, which no sub-state holds. Had the objects been applied, "O"
    // would have put the object back to its own translation along z and x would no longer read 7.
    tree().setWorldTransform(o, std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 0, 0}.data());
    host.log.clear();
    manager.selectState(1);
    EXPECT_EQ(host.count("moved " + std::to_string(o)), 0);
    EXPECT_FLOAT_EQ(world(o).offs.x, 7);
    EXPECT_EQ(manager.currentName(C::Objects), "O");
    // The none flag belongs to one category: Objects carries it because "Still" says "NONE" there,
    // while Lights, which was applied, does not.
    EXPECT_EQ(store().flags(C::Objects) & kSubStateNone, kSubStateNone);
    EXPECT_EQ(store().flags(C::Lights) & kSubStateNone, 0);
    EXPECT_EQ(host.log.front(), "set env_color");
    EXPECT_EQ(manager.currentStateName, "Still");

    // The observer is a local, while the properties belong to the fixture and live on. It must be
    // detached before the body ends, or a later change would notify a destroyed object.
    lamp.removeObserver(&sets);
    renderer.ownerPart.removeObserver(&sets);
    post.ownerPart.removeObserver(&sets);
}

TEST_F(SceneStateManagerTest, UniqueNamesCountOnTheGivenBase) {
    manager.captureOriginalScene();
    manager.insertState(1, five(kNone, kNone, kNone, kNone, kNone), kSaved);
    const struct {
        const char* base;
        const char* expected;
    } rows[] = {{"SAVED SCENE", "SAVED SCENE 1"}, {"Look", "Look"}, {"ORIGINAL SCENE", "ORIGINAL SCENE 1"}};
    // "Look" is free and comes back as given; the two taken names get the first free counter, 1.
    for (const auto& r : rows) EXPECT_EQ(manager.makeUniqueStateName(r.base), r.expected) << r.base;
    manager.insertState(2, five(kNone, kNone, kNone, kNone, kNone), "SAVED SCENE 1");
    EXPECT_EQ(manager.makeUniqueStateName(kSaved), "SAVED SCENE 2");
    // Only an exact match occupies a name. "SAVED SCENE 2 1" merely starts like the candidate
    // "SAVED SCENE 2", which therefore stays free, and the counter is not stacked on an earlier
    // result.
    manager.insertState(3, five(kNone, kNone, kNone, kNone, kNone), "SAVED SCENE 2 1");
    EXPECT_EQ(manager.makeUniqueStateName(kSaved), "SAVED SCENE 2");
}

TEST_F(SceneStateManagerTest, BuiltInNamesCannotBeStoredOver) {
    LightEx& lamp = light();
    manager.captureOriginalScene();
    const Variant loaded = lamp.prop(kLightIntensity)->value();
    // Scene and data now offer two wrong values, 9 and 2, so either one leaking into the original
    // sub-state would show.
    edit(*lamp.prop(kLightIntensity), floatValue(9));
    SubStateData data;
    data.lights = {{lamp.prop(kLightIntensity), floatValue(2)}};
    for (const QString& name : {kOriginal, kSaved}) {
        // The refusal holds in all five categories and must also leave the flags as they were, as
        // a refused store is no change of state.
        for (int c = 0; c < kSubStateCategoryCount; ++c) {
            const int32_t flagsBefore = store().flags(SubStateCategory(c));
            manager.storeSubState(name, SubStateCategory(c), data);
            EXPECT_EQ(store().flags(SubStateCategory(c)), flagsBefore) << c;
        }
    }
    // The original sub-state holds the value from before the edit, neither the scene's 9 nor the
    // refused 2.
    EXPECT_EQ(store().lightSubStates[kOriginal][lamp.prop(kLightIntensity)], loaded);
    // Asked with count(), because operator[] would itself insert the entry whose absence is
    // checked.
    EXPECT_EQ(store().lightSubStates.count(kSaved), 0u);
    EXPECT_EQ(manager.names(C::Lights), QStringList{kOriginal});
}

TEST_F(SceneStateManagerTest, StoringUnderANewNameListsItAndMakesItCurrent) {
    LightEx& lamp = light();
    // The edit marks the lights as modified, which gives the store below a mark to clear.
    edit(*lamp.prop(kLightIntensity), floatValue(3));
    SubStateData data;
    data.lights = {{lamp.prop(kLightIntensity), floatValue(2)}};
    manager.storeSubState("A", C::Lights, data);
    EXPECT_EQ(manager.names(C::Lights), QStringList{"A"});
    EXPECT_EQ(manager.currentName(C::Lights), "A");
    EXPECT_FALSE(store().isModified(C::Lights));
    EXPECT_EQ(store().lightSubStates["A"], data.lights);
    // Storing again under the current name does not list it twice.
    manager.storeSubState("A", C::Lights, data);
    EXPECT_EQ(manager.names(C::Lights).size(), 1);
    // Nor under a listed name that is not current.
    manager.setCurrentSubStateName("other", C::Lights);
    manager.storeSubState("A", C::Lights, data);
    EXPECT_EQ(manager.names(C::Lights), QStringList{"A"});
    EXPECT_EQ(manager.currentName(C::Lights), "A");

    // Materials: the current sub-state keeps its table object, a new one gets its own.
    data.materialAssignments = std::make_shared<TableOfModifiedMaterialAssignment>();
    MaterialAssignmentEntry e;
    e.objectIndex = 3;
    data.materialAssignments->entries.add(e);
    manager.storeSubState("M", C::Materials, data);
    const SharedMaterialAssignments table = store().materialAssignmentSubStates["M"];
    ASSERT_TRUE(table);
    // A new name gets its own table with the same entries. Sharing the caller's object would let
    // later changes to data reach the stored sub-state unnoticed.
    EXPECT_NE(table, data.materialAssignments);
    EXPECT_EQ(table->count(), 1);
    data.materialAssignments->entries.add(e);
    manager.storeSubState("M", C::Materials, data);
    // Storing under the current name refills the existing table object, so whoever holds the
    // shared pointer sees the new contents: the count behind the same pointer goes from 1 to 2.
    EXPECT_EQ(store().materialAssignmentSubStates["M"], table);
    EXPECT_EQ(table->count(), 2);
}

TEST_F(SceneStateManagerTest, DeletingWithSelectPreviousAppliesTheEntryBefore) {
    LightEx& lamp = light();
    Property& intensity = *lamp.prop(kLightIntensity);
    manager.captureOriginalScene();
    edit(intensity, floatValue(2));
    manager.createSubStateFromCurrent("A", C::Lights);
    edit(intensity, floatValue(3));
    manager.createSubStateFromCurrent("B", C::Lights);
    manager.addState("Uses B", kOriginal, "B", kOriginal, kOriginal, kOriginal, false);
    manager.addState("Uses A", kOriginal, "A", kOriginal, kOriginal, kOriginal, false);

    // The list is original, "A", "B" with "B" current. The entry before "B" is "A", so the
    // intensity goes from 3 back to 2.
    manager.deleteSubState("B", C::Lights, true);
    EXPECT_EQ(manager.currentName(C::Lights), "A");
    EXPECT_EQ(intensity.value(), floatValue(2));
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, "A"}));
    EXPECT_EQ(store().lightSubStates.count("B"), 0u);
    // States count from the captured original at 0, so "Uses B" is 1 and "Uses A" is 2. Only the
    // reference to the deleted name turns into "NONE"; the state's other categories keep theirs.
    EXPECT_EQ(manager.states[1].subState(C::Lights), kNone);
    EXPECT_EQ(manager.states[2].subState(C::Lights), "A");
    EXPECT_EQ(manager.states[1].subState(C::Environment), kOriginal);
}

TEST_F(SceneStateManagerTest, RenameTouchesOnlyItsCategory) {
    // The same name stands in all five categories, so a rename reaching beyond Objects would be
    // visible.
    manager.addState("S", "A", "A", "A", "A", "A", false);
    manager.createSubStateFromCurrent("A", C::Objects);
    manager.createSubStateFromCurrent("A", C::Lights);
    host.log.clear();
    manager.renameSubState("A", "B", C::Objects);
    // Position 3 is Objects, the only one that may have changed.
    EXPECT_EQ(manager.states[0].subStates, five("A", "A", "A", "B", "A"));
    EXPECT_EQ(manager.names(C::Objects), QStringList{"B"});
    EXPECT_EQ(manager.names(C::Lights), QStringList{"A"});
    EXPECT_EQ(manager.currentName(C::Objects), "B");
    EXPECT_EQ(store().transformSubStates.count("B"), 1u);
    EXPECT_EQ(store().lightSubStates.count("A"), 1u);
    EXPECT_EQ(host.log, (std::vector<std::string>{"views", "manipulator", "panel"}));
    manager.renameState("S", "T");
    // An unknown old name changes nothing, so the list below still holds just "T".
    manager.renameState("nobody", "U");
    EXPECT_EQ(manager.stateNames(), QStringList{"T"});
}

TEST_F(SceneStateManagerTest, RenamingTheStateInForceKeepsItInForce) {
    manager.addState("S", "A", "A", "A", "A", "A", false);
    manager.addState("R", "A", "A", "A", "A", "A", false);
    manager.selectStateByName("S");
    // Renaming a state that is not in force must leave the current name alone.
    manager.renameState("R", "Q");
    EXPECT_EQ(manager.currentStateName, "S");
    manager.renameState("S", "T");
    EXPECT_EQ(manager.currentStateName, "T");
    // The state in force is looked up by name, so a current name left at "S" would no longer find
    // its state.
    EXPECT_EQ(manager.indexOfState(manager.currentStateName), 0);
    // Back again, as an undo renames it.
    manager.renameState("T", "S");
    EXPECT_EQ(manager.currentStateName, "S");
}

TEST_F(SceneStateManagerTest, InsertingAndDeletingTellTheHostWhereTheStatesMoved) {
    manager.addState("A", "A", "A", "A", "A", "A", false);
    manager.addState("B", "A", "A", "A", "A", "A", false);
    EXPECT_TRUE(host.moves.empty()) << "a load's states move nothing linked before";
    // The saved scene goes in after the original one.
    manager.insertState(1, five("A", "A", "A", "A", "A"), kSaved);
    manager.deleteState(0);
    manager.deleteState(7);
    manager.insertState(99, five("A", "A", "A", "A", "A"), "C");
    // Each pair is the index and the shift. From A, B the insertion at 1 reports {1, 1}; deleting
    // 0 reports {0, -1} and leaves two states; deleting 7 is outside the list and reports nothing;
    // the insertion at 99 is clamped to the end and reports {2, 1}, not {99, 1}.
    EXPECT_EQ(host.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {0, -1}, {2, 1}}));
}

TEST(MovedStateLink, FollowsItsStateAndLosesARemovedOne) {
    // A link is a state index, or -1 for none, which stays -1. An insertion moves links at or
    // after its index up, so link 1 with an insertion at 1 becomes 2. A removal drops the link to
    // the removed state and moves later ones down: with index 1 removed, link 1 becomes -1, link 2
    // becomes 1 and link 0 stays.
    const struct {
        int32_t link, index, delta, expected;
    } cases[] = {{-1, 0, 1, -1}, {0, 1, 1, 0},   {1, 1, 1, 2},  {3, 1, 1, 4}, {-1, 0, -1, -1},
                 {0, 1, -1, 0},  {1, 1, -1, -1}, {2, 1, -1, 1}, {5, 0, -1, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(movedStateLink(c.link, c.index, c.delta), c.expected)
            << c.link << " " << c.index << " " << c.delta;
}

TEST_F(SceneStateManagerTest, OriginalSceneIsCapturedEmptyAndNotSelected) {
    // Drops what the set-up logged, so the counts below belong to the capture alone.
    host.log.clear();
    manager.captureOriginalScene();
    ASSERT_EQ(manager.states.size(), 1u);
    EXPECT_EQ(manager.states[0].name, kOriginal);
    EXPECT_EQ(manager.states[0].subStates, five(kOriginal, kOriginal, kOriginal, kOriginal, kOriginal));
    for (int c = 0; c < kSubStateCategoryCount; ++c) {
        EXPECT_EQ(manager.names(SubStateCategory(c)), QStringList{kOriginal}) << c;
        EXPECT_EQ(manager.currentName(SubStateCategory(c)), kOriginal) << c;
    }
    // Capturing fills the current sub-state names but selects nothing: the state name stays empty
    // and no usage mark is set.
    EXPECT_TRUE(manager.currentStateName.isEmpty());
    EXPECT_EQ(host.count("usage"), 0);
    EXPECT_EQ(host.count("views"), 1);
    // Captured again: nothing is added.
    manager.captureOriginalScene();
    EXPECT_EQ(manager.states.size(), 1u);
    EXPECT_EQ(manager.names(C::Post).size(), 1);
}

TEST_F(SceneStateManagerTest, SavedSceneFollowsOnlyTheModifiedCategories) {
    LightEx& lamp = light();
    manager.captureOriginalScene();
    edit(*lamp.prop(kLightIntensity), floatValue(6));
    manager.captureSavedScene();
    ASSERT_EQ(manager.states.size(), 2u);
    EXPECT_EQ(manager.states[1].name, kSaved);
    // Lights, the first position, is the only category edited, so it alone names the saved
    // sub-state; the others keep the original as their current one.
    EXPECT_EQ(manager.states[1].subStates, five(kSaved, kOriginal, kOriginal, kOriginal, kOriginal));
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, kSaved}));
    EXPECT_EQ(manager.names(C::Post), QStringList{kOriginal});
    EXPECT_EQ(manager.currentStateName, kSaved);
    EXPECT_EQ(store().lightSubStates[kSaved][lamp.prop(kLightIntensity)], floatValue(6));

    // Saving again without changes keeps everything.
    const PropertyValueMap lightsBefore = store().lightSubStates[kSaved];
    manager.captureSavedScene();
    EXPECT_EQ(manager.states.size(), 2u);
    EXPECT_EQ(manager.states[1].subStates, five(kSaved, kOriginal, kOriginal, kOriginal, kOriginal));
    EXPECT_EQ(store().lightSubStates[kSaved], lightsBefore);

    // Post gets its own saved sub-state, then the user goes back to the original post look:
    // the stale saved post sub-state goes and the saved state names the original.
    edit(*post.exposure, floatValue(1));
    manager.captureSavedScene();
    EXPECT_EQ(manager.names(C::Post), (QStringList{kOriginal, kSaved}));
    // This state shows what happens to other users of the saved post sub-state. When it is
    // dropped, their reference becomes "NONE", whereas the saved state is written anew with the
    // current names.
    manager.addState("Uses saved post", kOriginal, kOriginal, kOriginal, kOriginal, kSaved, false);
    manager.selectSubState(kOriginal, C::Post);
    EXPECT_EQ(post.exposure->value(), floatValue(0));
    manager.captureSavedScene();
    EXPECT_EQ(manager.names(C::Post), QStringList{kOriginal});
    EXPECT_EQ(store().postSubStates.count(kSaved), 0u);
    EXPECT_EQ(manager.states[1].subState(C::Post), kOriginal);
    EXPECT_EQ(manager.states[2].subState(C::Post), kNone);
    // The lights still show their saved sub-state, so theirs survives the clean-up that removed
    // the one for post.
    EXPECT_EQ(manager.names(C::Lights), (QStringList{kOriginal, kSaved}));
}

TEST_F(SceneStateManagerTest, DuplicateStateNamesAreKeptAndTheFirstIsSelected) {
    manager.addSubStateName("first", C::Lights);
    manager.addSubStateName("second", C::Lights);
    manager.addSubStateName("first", C::Lights);
    manager.addSubStateName(kNone, C::Lights);
    // Unlike state names, sub-state names are unique within a category: the second "first" is
    // ignored, and "NONE" is never listed.
    EXPECT_EQ(manager.names(C::Lights), (QStringList{"first", "second"}));
    EXPECT_EQ(store().lightSubStates.count("first"), 1u);
    manager.addState("Look", kNone, "second", kNone, kNone, kNone, false);
    // Goes to the front and is the only one of the three to name "first", so the current lights
    // name reveals which of the equal names was selected.
    manager.addState("Look", kNone, "first", kNone, kNone, kNone, true);
    manager.addState("Look", kNone, "second", kNone, kNone, kNone, false);
    EXPECT_EQ(manager.stateNames(), (QStringList{"Look", "Look", "Look"}));
    manager.selectStateByName("Look");
    EXPECT_EQ(manager.currentName(C::Lights), "first");
}

TEST_F(SceneStateManagerTest, ClearingEmptiesEverythingButTheAppliedNames) {
    LightEx& lamp = light();
    manager.captureOriginalScene();
    edit(*lamp.prop(kLightIntensity), floatValue(6));
    manager.createSubStateFromCurrent("A", C::Lights);
    manager.selectSubState(kOriginal, C::Lights);
    // Set by hand so that clear() has a state name to empty.
    manager.currentStateName = "A";
    manager.clear();
    EXPECT_TRUE(manager.states.empty());
    EXPECT_TRUE(manager.currentStateName.isEmpty());
    for (int c = 0; c < kSubStateCategoryCount; ++c) {
        EXPECT_TRUE(manager.names(SubStateCategory(c)).isEmpty());
        EXPECT_TRUE(manager.currentName(SubStateCategory(c)).isEmpty());
        EXPECT_EQ(store().flags(SubStateCategory(c)), 0);
    }
    EXPECT_TRUE(store().lightSubStates.empty());
    EXPECT_TRUE(store().currentLights.empty());
    // Clearing touches the lists and not the scene, which still shows the original lights, so the
    // applied name remains.
    EXPECT_EQ(store().appliedName(C::Lights), kOriginal);
}

TEST_F(SceneStateManagerTest, OriginalSceneBringsBackEverythingChangedLater) {
    // Captured before anything is changed, as when a scene opens; then the user edits.
    manager.captureOriginalScene();
    LightEx& lamp = light();
    const int32_t o = mesh("o");
    Property& intensity = *lamp.prop(kLightIntensity);
    const Variant intensityBefore = intensity.value(), envBefore = renderer.env_color->value();
    const Variant exposureBefore = post.exposure->value();
    const Transform placeBefore = world(o);

    Variant green;
    green.setColor(0, 1, 0);
    edit(intensity, floatValue(8));
    edit(*renderer.env_color, green);
    edit(*post.exposure, floatValue(-1));
    const TsUtils::Table<int32_t> list = ids({o});
    moveBy(list, translation(0, 2, 0));
    // Object changes come in pairs: the scene is altered, then the change is reported with the
    // same list. Without the report the store would have nothing to take back. Property edits need
    // no such second step here.
    store().recordObjectTransforms(&list, translation(0, 2, 0), 0);
    scene->setObjectsVisible(&list, 0);
    host.onObjectsVisibilityChanged(&list, false);
    const float shift[3] = {0.5f, 0, 0};
    tree().movePivot(o, shift, 0);
    store().recordPivotChange(&list, shift);

    for (C c : {C::Lights, C::Environment, C::Materials, C::Objects, C::Post})
        manager.createSubStateFromCurrent("Look", c);
    manager.insertState(1, five("Look", "Look", "Look", "Look", "Look"), "Look");

    manager.selectStateByName(kOriginal);
    EXPECT_EQ(intensity.value(), intensityBefore);
    EXPECT_EQ(renderer.env_color->value(), envBefore);
    EXPECT_EQ(post.exposure->value(), exposureBefore);
    EXPECT_NEAR(world(o).offs.y, placeBefore.offs.y, 1e-6f);
    // The low seven bits of the instance mask are all set for a visible object and all zero for a
    // hidden one.
    EXPECT_EQ(instanceOf(o)->instanceMask & 0x7F, 0x7Fu);
    EXPECT_NEAR(tree().objects[o].pivot[0], 0, 1e-6f);

    // The way back shows that restoring the original did not overwrite what is stored under
    // "Look".
    manager.selectStateByName("Look");
    EXPECT_EQ(intensity.value(), floatValue(8));
    EXPECT_EQ(renderer.env_color->value(), green);
    EXPECT_EQ(post.exposure->value(), floatValue(-1));
    EXPECT_NEAR(world(o).offs.y, 2, 1e-6f);
    EXPECT_EQ(instanceOf(o)->instanceMask & 0x7F, 0u);
    EXPECT_NEAR(tree().objects[o].pivot[0], 0.5f, 1e-6f);
    // Applying a state also sets properties and moves objects, yet none of that may count as an
    // edit.
    for (int c = 0; c < kSubStateCategoryCount; ++c)
        EXPECT_FALSE(store().isModified(SubStateCategory(c))) << c;
}

TEST(SceneStateTypeTest, VariantsCarryTheFiveNames) {
    const int id = registerSceneStateMetaType();
    EXPECT_EQ(QMetaType::type("SceneState"), id);
    const SceneState s{five("l", "e", "m", "o", "p")};
    const QVariant v = QVariant::fromValue(s);
    EXPECT_EQ(toSceneState(v), s);
    // A variant holding another type, or nothing, gives a default SceneState instead of failing.
    EXPECT_EQ(toSceneState(QVariant(QString("text"))), SceneState());
    EXPECT_EQ(toSceneState(QVariant()), SceneState());
}

}  // namespace
}  // namespace nebx::testing
