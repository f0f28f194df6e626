// Selection on the real renderer with the nested sample (the render sample placed twice, each
// under a group): the hierarchy walk, the parents of the selection, the manipulator's values;
// and picking into a list on the stand-ins.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#include "src/app/testdata/real_core_app_test.h"
// clang-format on

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix {
namespace {

class SelectionTest : public testing::RealCoreAppTest {
protected:
    void startReal() {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/nested_sample.tsscene"));
        ASSERT_GT(tree().count(), 4);
    }
    nebx::Scene& scene() { return *app->core()->tamiroCore()->scene(); }
    const nebx::SceneObjectTree& tree() { return scene().objectTree(); }
    void select(std::initializer_list<int32_t> ids) {
        TsUtils::Table<int32_t> table;
        for (int32_t id : ids) table.add(id);
        scene().selectObjects(table, nebx::kSelectReplace, nullptr, nullptr);
    }
    // Two objects under one parent, and the parent.
    bool siblings(int32_t& a, int32_t& b, int32_t& parent) {
        std::map<int32_t, int32_t> first;
        for (int32_t i = 0; i < tree().count(); ++i) {
            const int32_t p = tree().objects[i].parent;
            if (p < 0) continue;
            if (first.count(p)) {
                a = first[p], b = i, parent = p;
                return true;
            }
            first[p] = i;
        }
        return false;
    }
};

TEST_F(SelectionTest, TheWalkVisitsEveryObjectOnceBeforeAndAfterItsChildren) {
    startReal();
    std::vector<int32_t> before, after;
    app->editing().visitObjectTree([&](int32_t id) { return before.push_back(id), true; },
                         [&](int32_t id) { return after.push_back(id), true; }, -1, true);
    int32_t live = 0;
    for (int32_t i = 0; i < tree().count(); ++i) live += tree().objects[i].parent != -2 ? 1 : 0;
    EXPECT_EQ(before.size(), after.size());
    EXPECT_GE(int32_t(before.size()), 4);
    // A parent comes before its children on the way down and after them on the way up.
    auto at = [](const std::vector<int32_t>& v, int32_t id) { return std::find(v.begin(), v.end(), id) - v.begin(); };
    for (int32_t id : before) {
        const int32_t p = tree().objects[id].parent;
        if (p < 0) continue;
        EXPECT_LT(at(before, p), at(before, id));
        EXPECT_GT(at(after, p), at(after, id));
    }
    // A before-visitor that says no skips the subtree.
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    std::vector<int32_t> pruned;
    app->editing().visitObjectTree([&](int32_t id) { return pruned.push_back(id), id != parent; }, nullptr, -1, true);
    EXPECT_EQ(std::count(pruned.begin(), pruned.end(), a), 0);
    EXPECT_EQ(std::count(pruned.begin(), pruned.end(), parent), 1);
}

TEST_F(SelectionTest, AWalkLimitedToExistingObjectsPassesThroughIdsOutsideTheRange) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    // An id beyond the objects hangs under the root and holds object a as a second child.
    const int32_t outside = tree().count() + 5;
    using G = nebx::Graph;
    tree().graph().connect(G::SlotSpec{G::Node{G::kMovable, outside}, "parent"},
                           G::SlotSpec{G::Node{G::kMovable, -1}, "children"}, 0);
    tree().graph().connect(G::SlotSpec{G::Node{G::kMovable, a}, "parent"},
                           G::SlotSpec{G::Node{G::kMovable, outside}, "children"}, 0);
    for (const bool limited : {true, false}) {
        std::vector<int32_t> seen;
        app->editing().visitObjectTree([&](int32_t id) { return seen.push_back(id), true; }, nullptr, -1, limited);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), outside), limited ? 0 : 1) << limited;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), a), 2) << "reached through it";
        EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0) << "the root is no object";
    }
}

TEST_F(SelectionTest, SelectingTheParentsAddsTheSharedParentAsOneStepAndRootsRecordNothing) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    int32_t root = parent;
    while (tree().objects[root].parent >= 0) root = tree().objects[root].parent;
    select({root});
    const int32_t entries = app->editing().sceneUndoStack().count();
    app->editing().onSelectParents();
    EXPECT_EQ(app->editing().sceneUndoStack().count(), entries) << "a root has no parent";

    select({a, b});
    app->editing().onSelectParents();
    ASSERT_EQ(app->editing().sceneUndoStack().count(), entries + 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Select Objects");
    auto selected = [&] {
        std::vector<int32_t> ids;
        for (auto e : tree().selection) ids.push_back(int32_t(e.key));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::vector<int32_t> three{a, b, parent};
    std::sort(three.begin(), three.end());
    EXPECT_EQ(selected(), three) << "the parent joins the selection";
    app->editing().onEditUndo();
    std::vector<int32_t> two{a, b};
    std::sort(two.begin(), two.end());
    EXPECT_EQ(selected(), two);
}

// The interface's selection slot: one undoable step with its caption; while undo recording is
// suspended the selection still changes, but neither the history nor the captions do.
TEST_F(SelectionTest, TheSelectionSlotRecordsAStepOnlyWhileUndoIsNotSuspended) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    auto isSelected = [&](int32_t id) {
        for (auto e : tree().selection)
            if (int32_t(e.key) == id) return true;
        return false;
    };
    auto captions = [&] {
        return std::count_if(machine.journal.begin(), machine.journal.end(),
                             [](const std::string& e) { return e.rfind("captions", 0) == 0; });
    };
    const int32_t entries = app->editing().sceneUndoStack().count();
    const auto shown = captions();
    TsUtils::Table<nebx::MovableUID> ids;
    ids.add(a);
    app->editing().undoSuspended = 1;
    app->editing().onObjectsSelectionChanged(ids, nebx::kSelectReplace);
    app->editing().undoSuspended = 0;
    EXPECT_TRUE(isSelected(a));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), entries);
    EXPECT_EQ(captions(), shown);

    ids.clear();
    ids.add(b);
    app->editing().onObjectsSelectionChanged(ids, nebx::kSelectAdd);
    EXPECT_TRUE(isSelected(a) && isSelected(b));
    ASSERT_EQ(app->editing().sceneUndoStack().count(), entries + 1);
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Select Objects");
    EXPECT_EQ(captions(), shown + 1);
}

TEST_F(SelectionTest, TheManipulatorShowsOneObjectSeveralObjectsLocalAndWorld) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    select({a});
    ASSERT_EQ(app->editing().updateManipulator(0), 1);
    const nebx::Transform world = tree().worldTransform(a);
    const float* pivot = tree().objects[a].pivot;
    const TsUtils::Vector wp = TsUtils::mul(world.m, TsUtils::Vector{pivot[0], pivot[1], pivot[2]});
    const ManipulatorValues& m = app->editing().manipulator();
    EXPECT_NEAR(m.position.v[0], wp.x + world.offs.x, 1e-4f);
    EXPECT_NEAR(m.position.v[1], wp.y + world.offs.y, 1e-4f);
    EXPECT_NEAR(m.position.v[2], wp.z + world.offs.z, 1e-4f);
    for (int i = 0; i < 3; ++i) {
        const TsUtils::Vector& axis = world.m.col[i];
        EXPECT_NEAR(m.scale.v[i], std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1e-4f);
    }
    EXPECT_EQ(app->editing().manipulatorBlock().severalObjects, 0);
    EXPECT_EQ(app->editing().manipulatorBlock().localSpace, 0);

    // Local space: position and rotation 0, scale 1; the pivot in the object's scale.
    app->appProps()->setUseLocalSpace(true);
    app->editing().updateManipulator(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(m.position.v[i], 0.0f);
        EXPECT_FLOAT_EQ(m.rotation.v[i], 0.0f);
        EXPECT_FLOAT_EQ(m.scale.v[i], 1.0f);
    }
    EXPECT_EQ(app->editing().manipulatorBlock().localSpace, 1);
    app->appProps()->setUseLocalSpace(false);

    select({a, b});
    EXPECT_EQ(app->editing().updateManipulator(0), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(m.position.v[i], 0.0f);
        EXPECT_FLOAT_EQ(m.scale.v[i], 1.0f);
        EXPECT_FLOAT_EQ(m.pivot.v[i], 0.0f);
    }
    EXPECT_EQ(app->editing().manipulatorBlock().severalObjects, 1);
    select({});
    EXPECT_EQ(app->editing().updateManipulator(0), 0);
}

TEST_F(SelectionTest, SmallChangesKeepTheShownValueAndAComponentIdWritesItsComponentsOnly) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    select({a});
    app->editing().updateManipulator(0);
    const ManipulatorValues& m = app->editing().manipulator();
    const float x = m.position.v[0], y = m.position.v[1];
    TsUtils::Table<int32_t> ids;
    ids.add(a);
    auto moveBy = [&](float dx, float dy) {
        nebx::Transform t = tree().worldTransform(a);
        t.offs.x += dx;
        t.offs.y += dy;
        scene().setObjectTransform(&ids, reinterpret_cast<const float*>(&t));
    };
    // The shown position after each step, as offsets from the first.
    const struct {
        float dx, dy;
        int component;
        float shownX, shownY;
    } rows[] = {
        {0.005f, 0.005f, 0, 0.0f, 0.0f},      // below the step: kept
        {0.02f, 0.02f, 1, 0.025f, 0.0f},      // id 1 is x alone
        {0.0f, 0.0f, 2, 0.025f, 0.025f},      // id 2 then takes y, which moved before
        {-0.03f, 0.0f, 8, 0.025f, 0.025f},    // a rotation id leaves the position alone
    };
    for (const auto& row : rows) {
        moveBy(row.dx, row.dy);
        app->editing().updateManipulator(row.component);
        EXPECT_NEAR(m.position.v[0], x + row.shownX, 1e-4f) << row.component;
        EXPECT_NEAR(m.position.v[1], y + row.shownY, 1e-4f) << row.component;
    }
}

TEST_F(SelectionTest, MarksGoIntoTheRecordsOfTheListedOrSelectedObjects) {
    startReal();
    int32_t a, b, parent;
    ASSERT_TRUE(siblings(a, b, parent));
    nebx::ObjectRecordTable& records = app->editing().objectRecords();
    ASSERT_TRUE(records.find(a) && records.find(b) && records.find(parent));
    const uint32_t bBefore = records.find(b)->flags;
    TsUtils::Table<int32_t> ids;
    ids.add(a);
    ids.add(tree().count() + 3);  // outside the objects: skipped
    app->editing().markObjects(&ids, 0x20);
    EXPECT_TRUE(records.find(a)->flags & 0x20);
    EXPECT_EQ(records.find(b)->flags, bBefore);
    // The selection: the selected group and what it holds.
    select({parent});
    app->editing().markObjects(nullptr, 4);
    EXPECT_TRUE(records.find(a)->flags & 4);
    EXPECT_TRUE(records.find(b)->flags & 4);
}

// The scene's gizmo logic acts on the tool the viewport shows: without it a click selected
// nothing and no handle could be dragged. The focus-picking tool is none to the gizmo, and a
// reload (which resets the core's blocks) keeps the tool in force.
TEST_F(SelectionTest, TheGizmoTakesTheViewportsToolAndSpaceEachFrame) {
    startReal();
    const nebx::CameraState& camera = *scene().activeCameraState();
    const float film = camera.filmWidth, image = camera.imageDistance;
    AppProps& props = *app->appProps();
    struct Step {
        int tool;
        bool local;
        int32_t gizmoTool;
    };
    for (const Step& s : {Step{2, false, 2}, Step{3, true, 3}, Step{8, false, 0}, Step{0, false, 0}}) {
        props.setCurrentTool(s.tool);
        props.setUseLocalSpace(s.local);
        app->frameLoop().renderFrame();
        EXPECT_EQ(scene().gizmos()->tool, s.gizmoTool) << s.tool;
        EXPECT_EQ(bool(scene().gizmos()->localSpace), s.local) << s.tool;
    }
    EXPECT_EQ(camera.filmWidth, film) << "the camera's lens is the camera's";
    EXPECT_EQ(camera.imageDistance, image);
    props.setCurrentTool(4);
    app->onFileReloadScene();
    app->frameLoop().renderFrame();
    EXPECT_EQ(scene().gizmos()->tool, 4);
}

// ---- Picking into a list, on the stand-ins

class PickTargetTest : public testing::AppLoopTest {};

TEST_F(PickTargetTest, PickingRunsThePickToolAndGivesTheToolBack) {
    start();
    AppProps& prefs = *app->appProps();
    QWidget* viewport = app->mainWindow()->viewportWidget();
    prefs.setCurrentTool(2);
    // Nothing set: ending picking changes nothing.
    app->editing().setPickTarget(nullptr);
    EXPECT_TRUE(entries("status").empty());
    EXPECT_EQ(prefs.currentTool(), 2);

    QWidget list;
    app->editing().setPickTarget(&list);
    EXPECT_EQ(prefs.currentTool(), 6);
    EXPECT_TRUE(list.property("pickCurrent").toBool());
    EXPECT_EQ(viewport->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(entries("status"), std::vector<std::string>{"status Hold Ctrl to remove the picked object from the list. 0"});
    // A second list takes over; the tool to go back to stays the one before picking.
    QWidget other;
    app->editing().setPickTarget(&other);
    EXPECT_FALSE(list.property("pickCurrent").toBool());
    EXPECT_TRUE(other.property("pickCurrent").toBool());
    machine.journal.clear();
    app->editing().setPickTarget(nullptr);
    EXPECT_EQ(prefs.currentTool(), 2);
    EXPECT_FALSE(other.property("pickCurrent").toBool());
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(entries("status"), std::vector<std::string>{"status  10000"});

    // Another tool ends picking.
    app->editing().setPickTarget(&list);
    prefs.setCurrentTool(3);
    EXPECT_EQ(app->editing().pickTarget(), nullptr);
    EXPECT_EQ(prefs.currentTool(), 3);
}

}  // namespace
}  // namespace kestrix
