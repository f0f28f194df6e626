// Pivot placement and typed transform values on the real renderer, over a copy of the cube
// sample whose mesh spans 0 to 2 and which holds it three times: pivots on the box, resets in
// world space, one undo step for all objects, none while a scene-changes file loads, and the
// panel's change of the selection (with a scale of 0 left alone).
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/scene/selection.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix {
namespace {

// Each row starts from (1, 1, 1). Kinds 1 to 3 take over x, y or z alone, 4 takes xy, 5 xz, 6 yz,
// 7 and 19 all three axes, and 20 none. The last two rows bracket the tolerance: a difference of
// 0.005 in either direction leaves the stored value at 1, while 0.02 replaces it.
TEST(MergeAxisValues, OnlyTheNamedAxesMoveAndOnlyByAtLeastTheTolerance) {
    const struct {
        int kind;
        float values[3];
        float expected[3];
    } rows[] = {
        {1, {5, 5, 5}, {5, 1, 1}},
        {2, {5, 5, 5}, {1, 5, 1}},
        {3, {5, 5, 5}, {1, 1, 5}},
        {4, {5, 5, 5}, {5, 5, 1}},
        {5, {5, 5, 5}, {5, 1, 5}},
        {6, {5, 5, 5}, {1, 5, 5}},
        {7, {5, 5, 5}, {5, 5, 5}},
        {19, {5, 5, 5}, {5, 5, 5}},
        {20, {5, 5, 5}, {1, 1, 1}},
        {1, {2, 1.005f, 1.005f}, {2, 1, 1}},
        {7, {1.005f, 1.02f, 0.995f}, {1, 1.02f, 1}},
    };
    for (const auto& r : rows) {
        // The merge writes into this array, so a new one for each row keeps one row's result out
        // of the next.
        float stored[3] = {1, 1, 1};
        EditingController::mergeAxisValues(stored, r.values, r.kind);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(stored[i], r.expected[i]) << "kind " << r.kind << " axis " << i;
    }
}

// Runs the real renderer on a scene written to a temporary directory. A test calls startBoxes
// first, which fills m_boxes, and then select, which also refreshes the manipulator values the
// test reads.
class TransformPanelTest : public testing::RealCoreAppTest {
protected:
    // The cube with its mesh moved to 0..2 and two more nodes of it at x = 4 and x = 8.
    void startBoxes() {
        QFile cube(QString(KESTRIX_SAMPLES_PATH) + "/cube.tsscene");
        ASSERT_TRUE(cube.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(cube.readAll());
        const QString corners =
            "vertices=ListVector(Vector(0, 0, 0), Vector(2, 0, 0), Vector(2, 2, 0), Vector(0, 2, 0),\n"
            "                      Vector(0, 0, 2), Vector(2, 0, 2), Vector(2, 2, 2), Vector(0, 2, 2));";
        const int from = text.indexOf("vertices=");
        // The first semicolon after "vertices=" ends the list. The replaced span includes it,
        // which is why the new text brings its own.
        const int to = text.indexOf(';', from);
        ASSERT_GT(from, 0);
        text.replace(from, to - from + 1, corners);
        // The added nodes name the mesh and material the sample already has, with an identity
        // matrix and an offset of 4 * i: x = 4 for cube1 and x = 8 for cube2.
        for (int i : {1, 2})
            text +=
                QString(
                    "\nNode cube%1@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                    "Vector(0, 0, 1)), Vector(%2, 0, 0));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n")
                    .arg(i)
                    .arg(4 * i);
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath("boxes.tsscene");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        // Closing writes out what is still buffered, so that the application reads the whole
        // scene.
        out.close();

        // A fatal assertion leaves only the function it stands in. This wrapper makes a failed
        // start end the setup too, before app is used below.
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        ASSERT_TRUE(app->sceneFiles().openSceneFile(path));
        // The meshes (the loader's default sun is an object too).
        for (int32_t i = 0; i < tree().count(); ++i)
            if (!tree().isGroup(i) && !tree().isDeleted(i) && tree().objects[i].instanceId >= 0)
                m_boxes.push_back(i);
        // The tests pick boxes by index and count on three of them in tree order.
        ASSERT_EQ(m_boxes.size(), 3u);
    }
    nebx::Scene& scene() { return *app->core()->tamiroCore()->scene(); }
    nebx::SceneObjectTree& tree() { return scene().objectTree(); }
    void select(const std::vector<int32_t>& ids) {
        TsUtils::Table<int32_t> table;
        for (int32_t id : ids) table.add(id);
        scene().selectObjects(table, nebx::kSelectReplace, nullptr, nullptr);
        // The selection was changed on the scene itself, so the panel is refreshed here before a
        // test reads manipulator().
        app->editing().refreshTransformPanel(0);
    }
    // Compares the stored pivot, which is relative to the object and not to the world; a failure
    // prints the object's id.
    void expectPivot(int32_t id, float x, float y, float z) {
        const float* p = tree().objects[id].pivot;
        EXPECT_NEAR(p[0], x, 1e-4f) << id;
        EXPECT_NEAR(p[1], y, 1e-4f) << id;
        EXPECT_NEAR(p[2], z, 1e-4f) << id;
    }
    QTemporaryDir m_dir;
    std::vector<int32_t> m_boxes;
};

TEST_F(TransformPanelTest, PivotsGoToTheBoxAndAFractionOutsideTheBoxKeepsItsAxis) {
    startBoxes();
    const int32_t box = m_boxes[0];
    select({box});
    // Fractions run from 0 at the box's low side to 1 at its high side, so 0.5 of a mesh spanning
    // 0 to 2 is 1.
    const float centre[3] = {0.5f, 0.5f, 0.5f};
    app->editing().movePivots(centre, false, false);
    expectPivot(box, 1, 1, 1);
    // 1.5 lies outside 0 to 1, so x keeps the 1 of the first move. The 0 takes y to the low side
    // at 0, and the 1 takes z to the high side at 2.
    const float maxXOnly[3] = {1.5f, 0.0f, 1.0f};
    app->editing().movePivots(maxXOnly, false, false);
    expectPivot(box, 1, 0, 2);
    // The manipulator's pivot follows: the object stands at z = 1.
    EXPECT_NEAR(app->editing().manipulator().pivot.v[2], 3.0f, 1e-4f);
}

TEST_F(TransformPanelTest, ResettingOneAxisInWorldSpaceMovesThePivotToZeroOnThatAxisOnly) {
    startBoxes();
    const int32_t box = m_boxes[1];  // at x = 4, z = 0
    select({box});
    // Pivots start at 0, 0, 0. Moving them to 1 first makes an unwanted reset of y or z visible.
    const float centre[3] = {0.5f, 0.5f, 0.5f};
    app->editing().movePivots(centre, false, false);
    expectPivot(box, 1, 1, 1);
    // With both flags set the values are no longer box fractions: the 0 marks the axis to reset,
    // and the axes given as 1 keep their pivot of 1 instead of going to the box's high side at 2.
    const float resetX[3] = {0, 1, 1};
    app->editing().movePivots(resetX, true, true);
    const nebx::Transform w = tree().worldTransform(box);
    const float* p = tree().objects[box].pivot;
    // The box is neither turned nor scaled, so offset plus pivot is the pivot's world position.
    // With the box at x = 4 the stored pivot has to become -4.
    EXPECT_NEAR(w.offs.x + p[0], 0.0f, 1e-4f) << "world x of the pivot";
    EXPECT_NEAR(p[1], 1.0f, 1e-4f);
    EXPECT_NEAR(p[2], 1.0f, 1e-4f);
}

TEST_F(TransformPanelTest, ThreeObjectsMoveTheirPivotsInOneUndoStepAndNoneWhileAChangesFileLoads) {
    startBoxes();
    select(m_boxes);
    nebx::UndoStack& undo = app->editing().sceneUndoStack();
    const int32_t before = undo.count();
    const float centre[3] = {0.5f, 0.5f, 0.5f};
    app->editing().movePivots(centre, false, false);
    // The single undo below must bring back all three pivots, which it can only do if the move was
    // recorded as one step.
    ASSERT_EQ(undo.count(), before + 1);
    for (int32_t id : m_boxes) expectPivot(id, 1, 1, 1);
    app->editing().onEditUndo();
    for (int32_t id : m_boxes) expectPivot(id, 0, 0, 0);
    app->editing().onEditRedo();
    for (int32_t id : m_boxes) expectPivot(id, 1, 1, 1);

    const int32_t afterRedo = undo.count();
    // A depth above 0 stands for a scene-changes file being loaded. The pivots still move, as the
    // last check shows, but no undo step is added.
    app->sceneFiles().configLoadDepth = 1;
    const float bottom[3] = {0.5f, 0.5f, 0.0f};
    app->editing().movePivots(bottom, false, false);
    // Back to 0, so that later edits are recorded again.
    app->sceneFiles().configLoadDepth = 0;
    EXPECT_EQ(undo.count(), afterRedo) << "replayed changes are not undone";
    for (int32_t id : m_boxes) expectPivot(id, 1, 1, 0);
}

TEST_F(TransformPanelTest, ATypedValueMovesRotatesAndScalesTheSelectionAsOneUndoStep) {
    startBoxes();
    const int32_t box = m_boxes[0];
    select({box});
    const nebx::Transform start = tree().worldTransform(box);
    // A reference, not a copy: m shows new values after each refresh, so the numbers an edit needs
    // are copied into arrays before it is applied.
    const ManipulatorValues& m = app->editing().manipulator();
    nebx::UndoStack& undo = app->editing().sceneUndoStack();
    const int32_t before = undo.count();

    // Move along X by 3.
    app->editing().beginManipulatorEdit();
    // The panel takes the absolute position to reach, not a distance, so the shown x plus 3 is
    // typed.
    float t[3] = {m.position.v[0] + 3, m.position.v[1], m.position.v[2]};
    const float r[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    const float p[3] = {m.pivot.v[0], m.pivot.v[1], m.pivot.v[2]};
    app->editing().applyPanelTransform(t, r, s, p);
    app->editing().commitManipulatorEdit(false);
    // Begin, apply and commit together make one step, which the undo below takes back whole.
    ASSERT_EQ(undo.count(), before + 1);
    EXPECT_NEAR(tree().worldTransform(box).offs.x, start.offs.x + 3, 1e-4f);
    app->editing().onEditUndo();
    EXPECT_NEAR(tree().worldTransform(box).offs.x, start.offs.x, 1e-4f);
    // The undo changed the scene; this refresh brings m back to the restored position before t0 is
    // copied from it.
    app->editing().refreshTransformPanel(0);

    // A quarter turn about Z takes the object's X axis to world Y.
    app->editing().beginManipulatorEdit();
    const float t0[3] = {m.position.v[0], m.position.v[1], m.position.v[2]};
    // The panel takes angles in degrees, while m.rotation holds radians, as the conversion for the
    // next edit shows.
    const float quarter[3] = {0, 0, 90};
    app->editing().applyPanelTransform(t0, quarter, s, p);
    app->editing().commitManipulatorEdit(false);
    const nebx::Transform turned = tree().worldTransform(box);
    // Column 0 is where the object's X axis points in the world: a quarter turn about Z takes (1,
    // 0, 0) to (0, 1, 0).
    EXPECT_NEAR(turned.m.col[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(turned.m.col[0].y, 1.0f, 1e-4f);
    app->editing().refreshTransformPanel(0);

    // Then twice as long along its own X, still turned.
    app->editing().beginManipulatorEdit();
    // 57.29578 is 180 / pi, so the 1.5708 radians of the quarter turn become 90 degrees again.
    // Passing zeros here would ask for the turn to be taken back.
    const float rotated[3] = {m.rotation.v[0] * 57.29578f, m.rotation.v[1] * 57.29578f,
                              m.rotation.v[2] * 57.29578f};
    const float wide[3] = {2, 1, 1};
    app->editing().applyPanelTransform(t0, rotated, wide, p);
    app->editing().commitManipulatorEdit(false);
    const nebx::Transform scaled = tree().worldTransform(box);
    // Scaling the turned box along its own X doubles column 0 to (0, 2, 0) and leaves column 1 at
    // (-1, 0, 0). A scale along world X would instead give (0, 1, 0) and (-2, 0, 0).
    EXPECT_NEAR(scaled.m.col[0].y, 2.0f, 1e-3f);
    EXPECT_NEAR(scaled.m.col[1].x, -1.0f, 1e-3f);
    EXPECT_NEAR(scaled.m.col[0].x, 0.0f, 1e-3f) << "no shear";
}

// While the render queue runs, its jobs render the viewport's scene: Undo and Redo leave it
// and the history alone, and after the queue, which brings back the scene it started from, the
// history still matches the scene (a redo does not move the box a second time).
TEST_F(TransformPanelTest, UndoAndRedoLeaveTheSceneAndHistoryAloneWhileTheRenderQueueRuns) {
    startBoxes();
    const int32_t box = m_boxes[0];
    select({box});
    const float x0 = tree().worldTransform(box).offs.x;
    const ManipulatorValues& m = app->editing().manipulator();
    app->editing().beginManipulatorEdit();
    const float t[3] = {m.position.v[0] + 3, m.position.v[1], m.position.v[2]};
    const float r[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    const float p[3] = {m.pivot.v[0], m.pivot.v[1], m.pivot.v[2]};
    app->editing().applyPanelTransform(t, r, s, p);
    app->editing().commitManipulatorEdit(false);
    nebx::UndoStack& undo = app->editing().sceneUndoStack();
    // One step has been applied, so an undo that got through during the queue would have something
    // to take back.
    ASSERT_EQ(undo.index(), 1);

    app->onStartBatchOfflineRendering();
    // Both checks run after each call: if undo moved the box to x0, the redo would bring it back
    // to x0 + 3 and a single check at the end would miss it.
    for (const bool redo : {false, true}) {
        if (redo)
            app->onEditRedo();
        else
            app->onEditUndo();
        EXPECT_NEAR(tree().worldTransform(box).offs.x, x0 + 3, 1e-4f) << (redo ? "redo" : "undo");
        EXPECT_EQ(undo.index(), 1) << (redo ? "redo" : "undo");
    }
    app->onEndBatchOfflineRendering();
    EXPECT_NEAR(tree().worldTransform(box).offs.x, x0 + 3, 1e-4f);

    // With the queue ended, the same entry points work again: undo goes from x0 + 3 to x0, and
    // redo returns to x0 + 3.
    app->onEditUndo();
    EXPECT_NEAR(tree().worldTransform(box).offs.x, x0, 1e-4f);
    app->onEditRedo();
    EXPECT_NEAR(tree().worldTransform(box).offs.x, x0 + 3, 1e-4f);
}

TEST_F(TransformPanelTest, AStoredScaleOfZeroLeavesTheObjectsAsTheyAre) {
    startBoxes();
    const int32_t box = m_boxes[2];
    nebx::Transform flat = tree().worldTransform(box);
    // A zero first column flattens the box along its own X, so no finite factor can bring that
    // axis back to a scale of 1.
    flat.m.col[0] = {0, 0, 0};
    float w[12];
    nebx::toWorld(flat, w);
    TsUtils::Table<int32_t> one;
    one.add(box);
    // Set straight on the scene, before the history is counted, so the setup is not taken for part
    // of the edit under test.
    scene().setObjectTransform(&one, w);
    select({box});
    // The case only arises if the panel really shows the stored 0, so the test stops here
    // otherwise.
    ASSERT_FLOAT_EQ(app->editing().manipulator().scale.v[0], 0.0f);
    const ManipulatorValues& m = app->editing().manipulator();
    const int32_t before = app->editing().sceneUndoStack().count();
    app->editing().beginManipulatorEdit();
    const float t[3] = {m.position.v[0], m.position.v[1], m.position.v[2]};
    // Asks for scale 1 where 0 is stored; position, rotation and pivot stay as they are, so the
    // scale is the only change requested.
    const float r[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    const float p[3] = {m.pivot.v[0], m.pivot.v[1], m.pivot.v[2]};
    app->editing().applyPanelTransform(t, r, s, p);
    app->editing().commitManipulatorEdit(false);
    const nebx::Transform after = tree().worldTransform(box);
    for (int j = 0; j < 3; ++j) {
        // A division by the stored 0 would show up here as an infinity or a NaN in the matrix.
        EXPECT_TRUE(std::isfinite(after.m.col[j].x) && std::isfinite(after.m.col[j].y) &&
                    std::isfinite(after.m.col[j].z));
        EXPECT_FLOAT_EQ(after.m.col[j].x, flat.m.col[j].x);
    }
    // An edit that left the object alone must not leave an undo step that does nothing.
    EXPECT_EQ(app->editing().sceneUndoStack().count(), before);
}

}  // namespace
}  // namespace kestrix
