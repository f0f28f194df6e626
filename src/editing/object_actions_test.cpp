/*
 * Runs the undoable object edits against the fixture's small scene and checks what undo and redo
 * leave behind. Selection, visibility and material actions make their change in their own redo,
 * called before the push; moves and placements are first carried out on the scene directly, as a
 * tool would, and the action only takes them back or repeats them. Pushing does not execute an
 * action, so that order matters. The fixture's recorder serves as application host and as change
 * recorder at once, and its text log of calls is compared for content and order.
 */
#include "src/editing/object_actions.h"

#include <gtest/gtest.h>

#include "src/editing/editing_fixture_test.h"

namespace nebx {
namespace {

using testing::EditingCoreTest;
using testing::expectNear;
using testing::idTable;
using testing::translation;
using testing::turnZ;

TEST(InvertDelta, UndoesTheDelta) {
    Transform d = turnZ(30, 1, 2, 3);
    // Doubling one element leaves a matrix that is no pure rotation, so a transpose would not pass
    // as its inverse and the determinant has to be divided out.
    d.m.col[0].x *= 2;  // a scale too
    const Transform back = multiplyTransforms(invertDelta(d), d);
    expectNear(back, Transform::identity(), 1e-5f, "inverse after delta");
    Transform singular, zero;
    // An empty column makes the determinant 0. The expected result is exact, hence the tolerance
    // of 0: a zero matrix and a zero translation rather than infinities.
    singular.m.col[0] = TsUtils::Vector{0, 0, 0};
    for (auto& c : zero.m.col) c = TsUtils::Vector{0, 0, 0};
    expectNear(invertDelta(singular), zero, 0, "singular");
}

using Selected = std::vector<int32_t>;

TEST_F(EditingCoreTest, SelectionChangesThatChangeNothingAreNotRecorded) {
    // The first row replaces the selection by the same two objects in another order, which counts
    // as no change. An empty list changes nothing when added or removed, but as a replacement it
    // clears the selection and is recorded, unless nothing was selected.
    const struct {
        Selected before;
        std::vector<int32_t> ids;
        int32_t mode;
        bool recorded;
        Selected after;
    } cases[] = {
        {{left, lone}, {lone, left}, kSelectReplace, false, {left, lone}},
        {{left}, {}, kSelectAdd, false, {left}},
        {{left}, {}, kSelectRemove, false, {left}},
        {{left}, {}, kSelectReplace, true, {}},
        {{}, {}, kSelectReplace, false, {}},
        {{left}, {right}, kSelectToggle, true, {left, right}},
    };
    for (const auto& c : cases) {
        TsUtils::Table<int32_t> before{100};
        for (int32_t id : c.before) before.add(id);
        // The starting selection is set on the scene itself, so no action or history entry comes
        // from it.
        scene().selectObjects(before, kSelectReplace, nullptr, nullptr);
        UndoStack stack(50);
        TsUtils::Table<int32_t> ids{100};
        for (int32_t id : c.ids) ids.add(id);
        auto* action = new SelectObjectsAction(core, ids, c.mode, &recorder);
        EXPECT_EQ(ids.count(), 0);  // taken over
        // Redo reports success for the rows that change nothing too; whether the step is worth an
        // entry shows only in the result of the push.
        EXPECT_EQ(action->redo(), 0);
        EXPECT_EQ(action->ids.count(), 0);  // freed once executed
        EXPECT_EQ(stack.push(action), c.recorded) << c.mode;
        EXPECT_EQ(treeSelection(), c.after) << c.mode;
    }
}

TEST_F(EditingCoreTest, SelectionUndoRestoresTheFormerSelection) {
    select({left, lone});
    UndoStack stack(50);
    TsUtils::Table<int32_t> ids = idTable({cube});
    auto* replace = new SelectObjectsAction(core, ids, kSelectReplace, &recorder);
    replace->redo();
    ASSERT_TRUE(stack.push(replace));
    EXPECT_EQ(treeSelection(), Selected{cube});
    // The host is told the deselected ids first, then the newly selected ones.
    EXPECT_EQ(recorder.calls.back(), "selection [" + std::to_string(left) + "," + std::to_string(lone) +
                                         "] [" + std::to_string(cube) + "]");
    // Adding what is partly selected already: the undo keeps the part that was selected.
    ids = idTable({cube, right});
    // Cube is selected already, so right alone is new. An undo that removed both listed ids would
    // leave an empty selection instead of cube.
    auto* add = new SelectObjectsAction(core, ids, kSelectAdd, &recorder);
    add->redo();
    ASSERT_TRUE(stack.push(add));
    EXPECT_EQ(treeSelection(), (Selected{cube, right}));
    stack.undo();
    EXPECT_EQ(treeSelection(), Selected{cube});
    stack.undo();
    EXPECT_EQ(treeSelection(), (Selected{left, lone}));
    // The scene selection (with the highlight) follows the tree selection.
    EXPECT_TRUE(scene().selection().contains(left));
    EXPECT_FALSE(scene().selection().contains(cube));
    // Bit 0x80 of the instance mask carries the highlight; the visibility test below reads the
    // other seven bits, so the two states can be checked apart.
    EXPECT_EQ(instanceOf(left)->instanceMask & 0x80, 0x80u);
    EXPECT_EQ(instanceOf(cube)->instanceMask & 0x80, 0u);
    // The ids given at creation are gone since the first redo, so these two steps replay what the
    // actions noted then: the replacement, then the addition.
    stack.redo();
    stack.redo();
    EXPECT_EQ(treeSelection(), (Selected{cube, right}));
    // Removing what is partly unselected: the undo selects only what was selected.
    ids = idTable({right, lone});
    // Lone was not selected, so the removal takes right alone, and its undo must not bring lone
    // in.
    auto* remove = new SelectObjectsAction(core, ids, kSelectRemove, &recorder);
    remove->redo();
    ASSERT_TRUE(stack.push(remove));
    EXPECT_EQ(treeSelection(), Selected{cube});
    stack.undo();
    EXPECT_EQ(treeSelection(), (Selected{cube, right}));
}

TEST_F(EditingCoreTest, MoveUndoAndRedoFollowTheSelection) {
    select({rack});
    const Transform delta = turnZ(90, 0, 5, 0);
    // The gizmo moved the selection; the action records the finished move.
    scene().applyObjectTransform(nullptr, delta, 0);
    const Transform leftMoved = world(left);
    // Turned about the rack's pivot (its origin at x = 10): left at x = 9 goes to (10, -1) + 5 in y.
    EXPECT_NEAR(leftMoved.offs.x, 10, 1e-5f);
    EXPECT_NEAR(leftMoved.offs.y, 4, 1e-5f);
    UndoStack stack(50);
    // Building the action records the finished move but does not move anything: a second turn here
    // would leave left away from (9, 0, 0) after one undo.
    auto* move = new MoveObjectsAction(core, &recorder, delta, 0, &recorder);
    EXPECT_TRUE(recorder.has("record transforms sel 0"));
    ASSERT_TRUE(stack.push(move));
    recorder.calls.clear();
    stack.undo();
    expectNear(world(left), translation(9, 0, 0), 1e-5f, "left after undo");
    expectNear(world(rack), translation(10, 0, 0), 1e-5f, "rack after undo");
    expectNear(instanceOf(left)->transform, translation(9, 0, 0), 1e-5f, "left's instance");
    // The undo moves the scene first, then tells the host, and records last, so that the recorder
    // reads the values the objects end with. It is recorded as an ordinary move of phase 0.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"gizmo", "moved sel", "record transforms sel 0"}));
    stack.redo();
    expectNear(world(left), leftMoved, 1e-5f, "left after redo");
    // The selection of the moment moves.
    select({lone});
    // The move keeps no ids, so its undo applies the inverse delta to lone, which it never moved:
    // from (0, 10, 0) it goes 5 down to (0, 5, 0), turned by -90 degrees.
    stack.undo();
    expectNear(world(left), leftMoved, 1e-5f, "left stays");
    // Turned back about its own origin (its pivot) and moved back.
    expectNear(world(lone), turnZ(-90, 0, 5, 0), 1e-5f, "lone moved");
}

TEST_F(EditingCoreTest, MovesOfAListInLocalAxes) {
    const Transform turned = turnZ(90, 0, 10, 0);
    TsUtils::Table<int32_t> one = idTable({lone});
    float w[12];
    toWorld(turned, w);
    scene().setObjectTransform(&one, w);
    // One unit along the object's own X, which points along world Y.
    const Transform delta = translation(1, 0, 0);
    scene().applyObjectTransform(&one, delta, 1);
    // The null recorder matters here: the constructor records for the selection, and the switch to
    // a list comes only after it. The host is still told of undo and redo.
    MoveObjectsAction move(core, nullptr, delta, 1, &recorder);
    move.useSelection = false;
    move.ids.add(lone);
    EXPECT_NEAR(world(lone).offs.y, 11, 1e-5f);
    move.undo();
    EXPECT_NEAR(world(lone).offs.y, 10, 1e-5f);
    EXPECT_EQ(recorder.calls.back(), "moved [" + std::to_string(lone) + "]");
    move.redo();
    EXPECT_NEAR(world(lone).offs.y, 11, 1e-5f);
    // A turn with a step, both in the object's own axes: undo comes back to the start.
    const Transform before = world(lone);
    // The inverse of this delta is a turn of -45 degrees with the step (-2.12, -0.71, 0), not (-1,
    // -2, 0): the step has to be turned back too, so negating angle and step separately would miss
    // the start.
    const Transform turnAndStep = turnZ(45, 1, 2, 0);
    scene().applyObjectTransform(&one, turnAndStep, 1);
    MoveObjectsAction both(core, nullptr, turnAndStep, 1, nullptr);
    both.useSelection = false;
    both.ids.add(lone);
    both.undo();
    expectNear(world(lone), before, 1e-5f, "after the local turn's undo");
}

TEST_F(EditingCoreTest, PivotMovesAndPlacements) {
    select({lone});
    const float offset[3] = {0.5f, 0, 0};
    scene().movePivots(nullptr, offset, 0);
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[0], 0.5f);
    UndoStack stack(50);
    ASSERT_TRUE(stack.push(new MovePivotsAction(core, &recorder, offset, 0, &recorder)));
    stack.undo();
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[0], 0);
    // Undo passes the offset negated component by component, which is why the zeros appear as -0
    // in the log.
    EXPECT_EQ(recorder.calls.back(), "record pivots sel (-0.5 -0 -0)");
    stack.redo();
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[0], 0.5f);

    // Placing the pivot: world positions before and after the drag.
    auto* place = new PlacePivotsAction(core, &recorder, 0, &recorder);
    ASSERT_EQ(place->ids.count(), 1);
    // Positions are in world space: lone stands at (0, 10, 0) and its pivot is 0.5 along X from
    // there, giving (0.5, 10, 0).
    EXPECT_FLOAT_EQ(place->before[0].p[0], 0.5f);
    EXPECT_FLOAT_EQ(place->before[0].p[1], 10);
    const float drag[3] = {0, 0, 2};
    tree().movePivot(lone, drag, 0);
    // Undo and redo move the pivots between the two captured sets, so this has to wait until the
    // drag has ended.
    place->captureAfter();
    EXPECT_FLOAT_EQ(place->after[0].p[2], 2);
    ASSERT_TRUE(stack.push(place));
    recorder.calls.clear();
    stack.undo();
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[2], 0);
    // Recorded as a placing drag: the pivots it starts from, then where they end.
    const std::string recorded = "record pivots [" + std::to_string(lone) + "] (0 0 0)";
    // Both records name the action's own ids instead of the selection and carry a zero delta,
    // although the pivot goes back by 2 between them.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{recorded, "gizmo", "gizmo",
                                        "pivots moved [" + std::to_string(lone) + "]", recorded}));
    stack.redo();
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[2], 2);
    // The first undo takes back the placement, the second the earlier pivot move, so X returns to
    // 0 only after both.
    stack.undo();
    stack.undo();
    EXPECT_FLOAT_EQ(tree().objects[lone].pivot[0], 0);
}

TEST_F(EditingCoreTest, PlacementTurnsAboutThePivotAndMovesAChildOnce) {
    const float pivot[3] = {1, 0, 0};
    tree().objects[lone].pivot[0] = pivot[0];
    select({lone, rack, left});
    auto* place = new PlaceObjectsAction(core, &recorder);
    EXPECT_EQ(place->ids.count(), 3);
    // The objects were picked as lone, rack, left but are listed with rack before left, as a
    // parent must be placed before its child. Phase 1 records the values before the placement
    // moves anything.
    EXPECT_TRUE(recorder.has("record transforms [" + std::to_string(rack) + "," + std::to_string(left) + "," +
                             std::to_string(lone) + "] 1 identity"));
    // The placing tool moves the objects; left follows its parent.
    const Transform loneTo = turnZ(90, 3, 3, 0), rackTo = translation(10, 0, 4);
    float w[12];
    TsUtils::Table<int32_t> one = idTable({lone});
    toWorld(loneTo, w);
    scene().setObjectTransform(&one, w);
    one = idTable({rack});
    toWorld(rackTo, w);
    scene().setObjectTransform(&one, w);
    place->captureAfter();
    UndoStack stack(50);
    ASSERT_TRUE(stack.push(place));
    stack.undo();
    // Lone's pivot stands at (3, 4, 0) after the placement and has to return to (1, 10, 0).
    // Turning back about it takes the origin from (3, 3, 0) to (2, 4, 0), and the pivot's step of
    // (-2, 6, 0) brings it to (0, 10, 0).
    expectNear(world(lone), translation(0, 10, 0), 1e-5f, "lone back");
    expectNear(world(rack), translation(10, 0, 0), 1e-5f, "rack back");
    // Rack goes back first and carries left from z = 4 to 0. Left's own step then starts from
    // where it is and finds nothing to do; repeating the -4 would put it at z = -4.
    expectNear(world(left), translation(9, 0, 0), 1e-5f, "left back, once");
    stack.redo();
    expectNear(world(lone), loneTo, 1e-5f, "lone placed");
    expectNear(instanceOf(lone)->transform, loneTo, 1e-5f, "lone's instance");
    expectNear(world(left), translation(9, 0, 4), 1e-5f, "left placed, once");

    // An id outside the tree takes the pivot (0, 0, 0) and moves nothing.
    PlaceObjectsAction outside(core, nullptr);
    // The action already lists the three selected objects. The stray id becomes one more row, and
    // the tables of ids, before and after must grow together because they are matched by index.
    outside.ids.add(9999);
    outside.before.add(translation(0, 0, 0));
    outside.after.add(translation(1, 0, 0));
    EXPECT_EQ(outside.redo(), 0);
    EXPECT_EQ(outside.undo(), 0);
    expectNear(world(lone), loneTo, 1e-5f, "lone untouched");
}

TEST_F(EditingCoreTest, UndoingAHideShowsObjectsThatWereHiddenBefore) {
    // As specified: the undo switches every listed object, whatever it showed before.
    TsUtils::Table<int32_t> hidden = idTable({right});
    scene().setObjectsVisible(&hidden, 0);
    ASSERT_EQ(instanceOf(right)->instanceMask & 0x7F, 0u);
    TsUtils::Table<int32_t> ids = idTable({left, right});
    UndoStack stack(50);
    auto* hide = new ShowHideObjectsAction(core, false, ids, 0, &recorder);
    hide->redo();
    ASSERT_TRUE(stack.push(hide));
    EXPECT_EQ(instanceOf(left)->instanceMask & 0x7F, 0u);
    stack.undo();
    EXPECT_EQ(instanceOf(left)->instanceMask & 0x7F, 0x7Fu);
    EXPECT_EQ(instanceOf(right)->instanceMask & 0x7F, 0x7Fu);
    EXPECT_EQ(recorder.calls.back(),
              "visibility [" + std::to_string(left) + "," + std::to_string(right) + "] 1");
    // On the selection: the group's boxes.
    select({rack});
    TsUtils::Table<int32_t> none{100};
    // The table is still required when the selection is used, but stays empty. Undo looks the
    // selection up again, so rack has to remain selected until then.
    ShowHideObjectsAction onSelection(core, true, none, 0, &recorder);
    onSelection.redo();
    EXPECT_EQ(instanceOf(left)->instanceMask & 0x7F, 0u);
    EXPECT_EQ(instanceOf(lone)->instanceMask & 0x7F, 0x7Fu);
    EXPECT_EQ(recorder.calls.back(), "visibility sel 0");
    onSelection.undo();
    EXPECT_EQ(instanceOf(right)->instanceMask & 0x7F, 0x7Fu);
}

// Keeps the low 27 bits of the material word, so that differences in the top five do not count in
// the comparisons.
uint32_t referenceOf(const TLASInstance* instance) { return instance->materialWord & 0x07FFFFFFu; }

TEST_F(EditingCoreTest, UndoOfApplyMaterialRestoresEachObjectsMaterial) {
    TsUtils::Table<int32_t> ids = idTable({lone});
    scene().assignMaterialToObjects(ids, idTable({~3}));
    ids = idTable({cube});
    scene().assignMaterialToObjects(ids, idTable({0}));
    const uint32_t cubeBefore = referenceOf(instanceOf(cube)), loneBefore = referenceOf(instanceOf(lone));
    // With equal materials the test could not tell a restore per object from one material given to
    // both.
    ASSERT_NE(cubeBefore, loneBefore);
    ids = idTable({cube, lone});
    // The old materials follow the order of ids, cube then lone, while the single new one applies
    // to both. A negative index such as ~3, which is -4, names a built-in material.
    TsUtils::Table<int32_t> oldMaterials = idTable({0, ~3}), newMaterials = idTable({~7});
    TsUtils::Table<MaterialAssignmentRecord> oldRecords{100}, newRecords{100};
    oldRecords.add(MaterialAssignmentRecord{});
    oldRecords.add(MaterialAssignmentRecord{true, kInvalidMaterialIndex});
    newRecords.add(MaterialAssignmentRecord{true, kInvalidMaterialIndex});
    newRecords.add(MaterialAssignmentRecord{true, kInvalidMaterialIndex});
    auto* apply =
        new ApplyMaterialAction(core, ids, oldMaterials, newMaterials, oldRecords, newRecords, &recorder);
    EXPECT_EQ(ids.count() + oldMaterials.count() + newMaterials.count(), 0);  // taken over
    apply->redo();
    EXPECT_EQ(referenceOf(instanceOf(cube)), referenceOf(instanceOf(lone)));
    EXPECT_NE(referenceOf(instanceOf(cube)), cubeBefore);
    UndoStack stack(50);
    ASSERT_TRUE(stack.push(apply));
    stack.undo();
    EXPECT_EQ(referenceOf(instanceOf(cube)), cubeBefore);
    EXPECT_EQ(referenceOf(instanceOf(lone)), loneBefore);
    EXPECT_EQ(recorder.calls.back(),
              "materials " + testing::idText(&apply->ids) + " [" + std::to_string(~3) + ",0] -m");
}

TEST_F(EditingCoreTest, ObjectActionsNeverMerge) {
    TsUtils::Table<int32_t> none{100};
    ShowHideObjectsAction a(core, true, none, 0, nullptr), b(core, true, none, 0, nullptr);
    // A nonzero result means the two were not joined, even though the edits are identical and
    // would be the likeliest to merge.
    EXPECT_NE(a.merge(&b), 0);
    MoveObjectsAction m(core, nullptr, translation(1, 0, 0), 0, nullptr),
        n(core, nullptr, translation(1, 0, 0), 0, nullptr);
    EXPECT_NE(m.merge(&n), 0);
}

}  // namespace
}  // namespace nebx
