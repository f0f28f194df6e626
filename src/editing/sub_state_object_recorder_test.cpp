// The object edits recording into a real sub-state store: an undo that finds the objects
// category as its edit left it puts it back exactly; once something else changed the category,
// the undo is recorded like a move of its own.
#include "src/editing/sub_state_object_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "src/editing/editing_fixture_test.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx::testing {
namespace {

class SubStateObjectRecorderTest : public EditingCoreTest {
protected:
    void SetUp() override {
        EditingCoreTest::SetUp();
        store.setScene(&scene());
        store.captureSubState("Look", SubStateCategory::Objects);
        select({lone});
    }
    // The category as it stands, to compare whole.
    std::shared_ptr<const ObjectRecordingNote> note() const { return objects.noteObjects(); }
    bool standsAs(const std::shared_ptr<const ObjectRecordingNote>& n) {
        // Putting a note back onto itself succeeds exactly when the store stands as it.
        return objects.restoreObjects(*n, *n);
    }

    SubStateStore store{nullptr};
    SubStateObjectRecorder objects{&store};
    UndoStack stack{50};
};

// The edits as the gizmo makes them: the scene first, then the action and its recording.
struct Edit {
    const char* what;
    std::function<Action*()> make;
};

TEST_F(SubStateObjectRecorderTest, AnUndoRightAfterTheEditPutsTheStoreBackExactly) {
    const float offset[3] = {0, 0.5f, 0};
    const Edit edits[] = {
        {"move",
         [this]() -> Action* {
             const Transform delta = turnZ(30, 1, 0, 0);
             scene().applyObjectTransform(nullptr, delta, 0);
             return new MoveObjectsAction(core, &objects, delta, 0, nullptr);
         }},
        {"pivot move",
         [this, &offset]() -> Action* {
             scene().movePivots(nullptr, offset, 0);
             auto* a = new MovePivotsAction(core, &objects, offset, 0, nullptr);
             objects.recordPivotChange(nullptr, offset);
             a->noteRecorded();
             return a;
         }},
        {"placement",
         [this]() -> Action* {
             auto* a = new PlaceObjectsAction(core, &objects);
             // A whole-unit step, which the redo's placement repeats to the last bit.
             float w[12];
             toWorld(translation(2, 2, 1), w);
             scene().setObjectTransform(&a->ids, w);
             a->captureAfter();
             objects.recordObjectTransforms(&a->ids, Transform::identity(), 2);
             a->noteRecorded();
             return a;
         }},
        {"pivot placement", [this]() -> Action* { return placePivotsUp(objects, nullptr); }},
    };
    for (const Edit& e : edits) {
        const auto before = note();
        ASSERT_TRUE(stack.push(e.make())) << e.what;
        EXPECT_TRUE(store.isModified(SubStateCategory::Objects)) << e.what;
        EXPECT_TRUE(store.transformSubStates["Look"].count(lone) == 1 ||
                    store.pivotSubStates["Look"].count(lone) == 1)
            << e.what << ": the older sub-state keeps where it was";
        const auto after = note();
        EXPECT_NE(after, before) << e.what;
        EXPECT_EQ(note(), after) << e.what << ": an unchanged category is noted once";
        stack.undo();
        EXPECT_TRUE(standsAs(before)) << e.what;
        EXPECT_FALSE(store.isModified(SubStateCategory::Objects)) << e.what;
        stack.redo();
        EXPECT_TRUE(standsAs(after)) << e.what << ": the redo records it again";
        stack.undo();
        EXPECT_TRUE(standsAs(before)) << e.what << ": and its undo puts it back again";
    }
}

TEST_F(SubStateObjectRecorderTest, AfterACaptureTheUndoIsRecordedLikeAMove) {
    const Transform start = world(lone);
    const Transform delta = translation(0, 0, 3);
    scene().applyObjectTransform(nullptr, delta, 0);
    ASSERT_TRUE(stack.push(new MoveObjectsAction(core, &objects, delta, 0, nullptr)));
    const Transform moved = world(lone);
    // Storing the moved objects as a sub-state of their own clears the modified mark.
    store.captureSubState("Moved", SubStateCategory::Objects);
    ASSERT_FALSE(store.isModified(SubStateCategory::Objects));

    stack.undo();
    expectNear(world(lone), start, 1e-5f, "the object is back");
    // The store describes what the scene shows: the undone position is current and modified,
    // and neither sub-state lost what it holds.
    EXPECT_TRUE(store.isModified(SubStateCategory::Objects));
    expectNear(store.currentTransforms.at(lone), start, 1e-5f, "current");
    expectNear(store.transformSubStates["Moved"].at(lone), moved, 1e-5f, "the captured sub-state");
    expectNear(store.transformSubStates["Look"].at(lone), start, 1e-5f, "the older sub-state");

    // A redo and its undo with nothing in between are exact again.
    const auto undone = note();
    stack.redo();
    expectNear(store.currentTransforms.at(lone), moved, 1e-5f, "redone");
    stack.undo();
    EXPECT_TRUE(standsAs(undone));
}

TEST_F(SubStateObjectRecorderTest, WithoutAStoreNothingIsRecordedOrNoted) {
    SubStateObjectRecorder none;
    EXPECT_EQ(none.noteObjects(), nullptr);
    const float offset[3] = {1, 0, 0};
    none.recordPivotChange(nullptr, offset);
    none.recordObjectTransforms(nullptr, Transform::identity(), 0);
    scene().applyObjectTransform(nullptr, translation(1, 0, 0), 0);
    ASSERT_TRUE(stack.push(new MoveObjectsAction(core, &none, translation(1, 0, 0), 0, nullptr)));
    stack.undo();
    EXPECT_NEAR(world(lone).offs.x, 0, 1e-5f);
    EXPECT_FALSE(store.isModified(SubStateCategory::Objects));
}

}  // namespace
}  // namespace nebx::testing
