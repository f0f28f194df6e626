// The viewport's input and frame on the real renderer core with the sample scene: the walk keys
// reach the scene's walk state, selection sets select in the scene as one undo step, a pan cut
// short by a focus loss leaves one camera step, and walkthrough recording keys the camera.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/app/testdata/navigation_app_test.h"
#include "src/properties/property.h"
// clang-format on
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <cfloat>
#include <algorithm>
#include <atomic>
#include <memory>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/camera_config.h"
#include "src/app/app_message_box.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/app/testdata/quiet_box.h"
#include "src/app/testdata/test_clock.h"
#include "src/editing/saved_camera_commands.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene_graph.h"
#include "src/editing/object_commands.h"
#include "src/scene/light_object.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/editors/object_list_widget.h"

namespace nebx::testing {
namespace {

using namespace kestrix::shortcuts;

using kestrix::testing::g_nowNs;

// A list's host that hands its undo steps and its picking to the application.
struct PickListHost : kestrix::ObjectListHost {
    explicit PickListHost(kestrix::TamiroApp& a) : app(a) {}
    void pushUndoAction(nebx::Action* action) override { app.editing().pushUndoAction(action); }
    void setPickTarget(kestrix::TamiroObjectListWidget* target) override {
        app.editing().setPickTarget(target);
    }
    kestrix::TamiroApp& app;
};

// A scatter object, whose "targets" list picking fills; returns its object index.
int32_t createScatterOwner(Scene& scene) {
    ObjectCreationParams params;
    scene.createObject(2, "Scatter", params);
    return scene.objectTree().count() - 1;
}

class ViewportSceneInput : public NavigationAppTest {
protected:
    void SetUp() override {
        NavigationAppTest::SetUp();
        if (HasFatalFailure()) return;
        std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), app->commandShortcuts().inForce);
        applyNavigationPreset(0, app->commandShortcuts().inForce);
    }
    void TearDown() override {
        app.reset();
        kestrix::testing::removeTestClock();
        NavigationAppTest::TearDown();
    }
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(type, qtKey, mods, 0, 0, 0);
        app->cameraController().onViewportKeyEvent(&e);
    }
    // The first top-level object with an instance (-1 when none), after the records of every
    // top-level object are filled as the object tree fills them.
    int32_t firstTopLevelObject() {
        const SceneObjectTree& tree = core->scene()->objectTree();
        int32_t source = -1;
        for (int32_t i = 0; i < tree.count() && source < 0; ++i)
            if (tree.objects[i].instanceId >= 0 && tree.objects[i].parent == -1) source = i;
        for (int32_t i = 0; i < tree.count(); ++i)
            if (tree.objects[i].parent == -1) app->editing().fillObjectTree(i);
        return source;
    }
    std::vector<int32_t> selected() {
        TsUtils::Table<int32_t> ids;
        core->scene()->selection().getIds(ids);
        return std::vector<int32_t>(ids.begin(), ids.end());
    }
    // The viewport rendered at 320 x 200 (the interactive range starts at 128 pixels a side), by
    // the scene's core too: picking reads its frame.
    void renderTheViewport() {
        app->appProps()->setResolutionFilter(kestrix::kResolutionFull);
        app->onResolutionChange(320, 200, false, 0, 0, nullptr);
        ASSERT_TRUE(core->resizeOutput(320, 200));
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        app->mainWindow()->viewportWidget()->resize(320, 200);
    }
};

TEST_F(ViewportSceneInput, WalkKeysDriveTheScenesWalkStateAndFocusLossClearsThem) {
    app->cameraController().setWalkNavigation(true);
    key(QEvent::KeyPress, Qt::Key_W);
    key(QEvent::KeyPress, Qt::Key_D);
    EXPECT_EQ(core->scene()->walker().state().moveKeys, kWalkForwardBit | kWalkRightBit);
    key(QEvent::KeyRelease, Qt::Key_D);
    EXPECT_EQ(core->scene()->walker().state().moveKeys, kWalkForwardBit);
    app->onFocusOut();
    EXPECT_EQ(core->scene()->walker().state().moveKeys, 0u);
    EXPECT_FALSE(app->cameraController().walkNavigation());
}

TEST_F(ViewportSceneInput, CtrlDigitStoresTheSelectionAndTheDigitSelectsItAsOneUndoStep) {
    ASSERT_GE(core->scene()->objectTree().count(), 1);
    TsUtils::Table<int32_t> ids;
    ids.add(0);
    app->editing().onObjectsSelectionChanged(ids, 1);
    ASSERT_EQ(selected(), std::vector<int32_t>{0});
    key(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(app->cameraController().selectionSet(3), std::vector<int32_t>{0});

    key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(selected().empty());
    const int steps = app->editing().sceneUndoStack().count();
    // Shift+3 gives '#' on a US keyboard: it counts as 3.
    key(QEvent::KeyPress, Qt::Key_NumberSign, Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::vector<int32_t>{0});
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
    key(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(selected().empty());
}

TEST_F(ViewportSceneInput, APanCutShortByFocusLossLeavesOneMoveCameraStep) {
    auto control = std::make_unique<RecordingCursorControl>();
    RecordingCursorControl* cursor = control.get();
    app->renderSettings().setNavigationController(std::make_unique<ViewportNavigationController>(
        &app->editing().navigationHost(), core, app->mainWindow()->viewportWidget(), app->sceneProps(),
        app->appProps(), std::move(control)));
    const int32_t pan =
        navigationBinding(app->renderSettings().navigationController()->preset(), kNavigationPan);
    const Qt::MouseButtons buttons(pan & 0x7);
    const Qt::KeyboardModifiers mods(pan & kModifierMask);
    auto move = [&](QPointF at) {
        // The controller reads the cursor where the viewport's event put it.
        cursor->cursor = at.toPoint();
        QMouseEvent e(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons, mods,
                      Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&e);
    };
    const CameraState before = camera();
    move(QPointF(100, 100));
    move(QPointF(140, 120));
    move(QPointF(180, 150));
    ASSERT_TRUE(app->renderSettings().navigationController()->dragging());
    EXPECT_GT(distance(before.frame[3], camera().frame[3]), 0.0f);
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
    app->onFocusOut();
    EXPECT_FALSE(app->renderSettings().navigationController()->dragging());
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Move Camera");
}

TEST_F(ViewportSceneInput, SixtyRecordedFramesGiveSixtyKeysInGrowingMilliseconds) {
    kestrix::testing::installTestClock(1000000000);
    CameraConfig* cam = app->editing().createCameraConfig("Recorded Camera", -1, false);
    ASSERT_NE(cam, nullptr);
    cam->keyframes.clear();
    app->cameraController().setWalkthroughRecording(cam);
    for (int i = 0; i < 60; ++i) {
        g_nowNs += 16000000;
        camera().frame[3][0] += 1.0f;
        app->frameLoop().renderFrame();
    }
    ASSERT_EQ(cam->keyframes.size(), 60u);
    EXPECT_NEAR(cam->keyframes.front().time, 16.0f, 1e-3);
    EXPECT_NEAR(cam->keyframes.back().time, 960.0f, 1e-3);
    for (size_t i = 1; i < cam->keyframes.size(); ++i) {
        EXPECT_GT(cam->keyframes[i].time, cam->keyframes[i - 1].time);
        EXPECT_NEAR(cam->keyframes[i].position.x - cam->keyframes[i - 1].position.x, 1.0f, 1e-3);
    }
}

TEST_F(ViewportSceneInput, TheFocusPickerFocusesOnTheSurfaceUnderTheCursor) {
    ASSERT_NO_FATAL_FAILURE(renderTheViewport());
    app->appProps()->setCurrentTool(kToolPickFocus);
    app->sceneProps()->setCamFocusDistance(12345.0);
    const QPointF cube(160, 100);
    QMouseEvent press(QEvent::MouseButtonPress, cube, cube, cube, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
    app->cameraController().onViewportMouseEvent(&press);
    EXPECT_TRUE(app->cameraController().focusDragActive());
    QMouseEvent move(QEvent::MouseMove, cube, cube, cube, Qt::NoButton, Qt::LeftButton, Qt::NoModifier,
                     Qt::MouseEventSynthesizedByApplication);
    app->cameraController().onViewportMouseEvent(&move);
    PickResult hit{};
    core->pick(160, 100, hit, false);
    ASSERT_FALSE(hit.nothingHit);
    EXPECT_NEAR(app->sceneProps()->camFocusDistance(), hit.depth, 1e-3 * hit.depth);
    QMouseEvent up(QEvent::MouseButtonRelease, cube, cube, cube, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                   Qt::MouseEventSynthesizedByApplication);
    app->cameraController().onViewportMouseEvent(&up);
    EXPECT_FALSE(app->cameraController().focusDragActive());
}

// A click of the focus picker, with no move between press and release, focuses on the surface
// it lands on; a click on the sky leaves the focus as it was.
TEST_F(ViewportSceneInput, AClickOfTheFocusPickerFocusesWithoutAMove) {
    ASSERT_NO_FATAL_FAILURE(renderTheViewport());
    app->appProps()->setCurrentTool(kToolPickFocus);
    const auto click = [&](QPointF at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&press);
        QMouseEvent up(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                       Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&up);
    };
    app->sceneProps()->setCamFocusDistance(12345.0);
    PickResult hit{};
    core->pick(160, 100, hit, false);
    ASSERT_FALSE(hit.nothingHit);
    click(QPointF(160, 100));
    EXPECT_NEAR(app->sceneProps()->camFocusDistance(), hit.depth, 1e-3 * hit.depth);
    EXPECT_FALSE(app->cameraController().focusDragActive());
    PickResult sky{};
    core->pick(5, 2, sky, false);
    ASSERT_TRUE(sky.nothingHit);
    click(QPointF(5, 2));
    EXPECT_NEAR(app->sceneProps()->camFocusDistance(), hit.depth, 1e-3 * hit.depth);
}

// Picking into a list: a click adds the object under the cursor to the pick target, Ctrl takes
// it out again, and releasing the right button ends picking.
TEST_F(ViewportSceneInput, AClickPicksTheObjectUnderTheCursorIntoTheListAndCtrlTakesItOut) {
    ASSERT_NO_FATAL_FAILURE(renderTheViewport());
    PickResult hit{};
    core->pick(160, 100, hit, false);
    ASSERT_FALSE(hit.nothingHit);
    const int32_t picked = hit.objectIndex;
    ASSERT_GE(picked, 0);

    PickListHost host(*app);
    const int32_t owner = createScatterOwner(*core->scene());
    kestrix::TamiroObjectListWidget list("Targets", host, *core->scene(), owner, "targets");
    const auto listed = [&] {
        return core->scene()->graph().isConnected(Graph::SlotSpec{{Graph::kMovable, picked}, nullptr},
                                                  Graph::SlotSpec{{Graph::kMovable, owner}, "targets"});
    };
    const auto click = [&](Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        const QPointF at(160, 100);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, button, button, mods,
                          Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&press);
        QMouseEvent up(QEvent::MouseButtonRelease, at, at, at, button, Qt::NoButton, mods,
                       Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&up);
    };
    list.pickButton()->click();
    ASSERT_EQ(app->editing().pickTarget(), &list);
    ASSERT_EQ(app->appProps()->currentTool(), kToolPickList);
    click(Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(listed());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    click(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(listed());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2);
    app->onEditUndo();
    EXPECT_TRUE(listed());
    click(Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(app->editing().pickTarget(), nullptr);
    EXPECT_NE(app->appProps()->currentTool(), kToolPickList);
}

TEST_F(ViewportSceneInput, LStartsPlacingALightAndLAgainLeavesTheTool) {
    key(QEvent::KeyPress, Qt::Key_L);
    EXPECT_EQ(app->appProps()->currentTool(), kToolPlaceLights);
    key(QEvent::KeyPress, Qt::Key_L);
    EXPECT_EQ(app->appProps()->currentTool(), kToolNone);
}

TEST_F(ViewportSceneInput, XLevelsTheCameraAsOneUndoStep) {
    // Tilt and roll the view.
    camera().orbit(0.2f, 0.3f);
    camera().rollAngle = 0.25f;
    const CameraState tilted = camera();
    const CameraTransform level = camera().levelledTransform();
    key(QEvent::KeyPress, Qt::Key_X);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(camera().frame[i][j], level.basis[i][j], 1e-5) << i << j;
    EXPECT_EQ(camera().rollAngle, 0.0f);
    ASSERT_EQ(app->editing().cameraUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().undoName(), "Level Camera");
    key(QEvent::KeyPress, Qt::Key_Z, Qt::AltModifier);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(camera().frame[i][j], tilted.frame[i][j], 1e-5) << i << j;
}

// Over the scene the pick-into-list tool shows a cross where a click would add the object and
// the forbidden sign where it would not (already listed, or nothing there); the viewport's own
// cursor comes back when the tool ends.
TEST_F(ViewportSceneInput, ThePickIntoListCursorShowsWhetherTheObjectUnderItCanBePicked) {
    ASSERT_NO_FATAL_FAILURE(renderTheViewport());
    QWidget* viewport = app->mainWindow()->viewportWidget();
    PickResult hit{}, miss{};
    core->pick(160, 100, hit, false);
    ASSERT_FALSE(hit.nothingHit);
    core->pick(2, 2, miss, false);
    ASSERT_TRUE(miss.nothingHit) << "the corner shows the sky";

    PickListHost host(*app);
    const int32_t owner = createScatterOwner(*core->scene());
    kestrix::TamiroObjectListWidget list("Targets", host, *core->scene(), owner, "targets");
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, at, at, button, held, Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
        app->cameraController().onViewportMouseEvent(&e);
    };
    const auto moveTo = [&](QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); };
    list.pickButton()->click();
    ASSERT_EQ(app->appProps()->currentTool(), kToolPickList);
    moveTo(QPointF(160, 100));
    EXPECT_EQ(viewport->cursor().shape(), Qt::CrossCursor);
    moveTo(QPointF(2, 2));
    EXPECT_EQ(viewport->cursor().shape(), Qt::ForbiddenCursor);
    send(QEvent::MouseButtonPress, QPointF(160, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(160, 100), Qt::LeftButton, Qt::NoButton);
    moveTo(QPointF(160, 100));
    EXPECT_EQ(viewport->cursor().shape(), Qt::ForbiddenCursor) << "already in the list";

    send(QEvent::MouseButtonPress, QPointF(160, 100), Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, QPointF(160, 100), Qt::RightButton, Qt::NoButton);
    ASSERT_NE(app->appProps()->currentTool(), kToolPickList);
    moveTo(QPointF(150, 100));
    EXPECT_FALSE(viewport->testAttribute(Qt::WA_SetCursor)) << "the viewport's own cursor again";
}

// Placing on a surface aligns to it while Shift is up; the gizmos learn every change of the
// Shift state from keys and mouse events, and a focus loss counts as Shift released.
TEST_F(ViewportSceneInput, TheGizmosFollowTheShiftState) {
    GizmoManager* gizmos = core->scene()->gizmos();
    ASSERT_NE(gizmos, nullptr);
    gizmos->alignToSurface = 1;
    // As the window system sends them: the state before the key, which Qt turns into the state
    // after it for the Shift key itself.
    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(gizmos->alignToSurface, 0);
    EXPECT_EQ(gizmos->surfacePicking, 0) << "no drag hovers over the viewport";
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(gizmos->alignToSurface, 1);

    const QPointF at(10, 10);
    QMouseEvent shifted(QEvent::MouseMove, at, at, at, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier,
                        Qt::MouseEventSynthesizedByApplication);
    app->cameraController().onViewportMouseEvent(&shifted);
    EXPECT_EQ(gizmos->alignToSurface, 0);
    app->onFocusOut();
    EXPECT_EQ(gizmos->alignToSurface, 1);
}

// Ctrl+D copies the selection: the copies are selected, take their sources' records (a
// copied material change marks the materials modified) and the move tool; one undo step hides
// and deselects them, and redo brings them back.
TEST_F(ViewportSceneInput, CtrlDClonesTheSelectionAsOneUndoStep) {
    Scene& scene = *core->scene();
    const SceneObjectTree& tree = scene.objectTree();
    const int32_t source = firstTopLevelObject();
    ASSERT_GE(source, 0);
    ObjectRecord& record = app->editing().objectRecords()[source];
    record.flags |= ObjectRecord::kMaterialChanged | ObjectRecord::kTransformChanged;
    record.subtreeMaterial = record.directMaterial;
    const ObjectRecord sourceRecord = record;
    SubStateStore& store = app->sceneStatesController().manager().store;
    store.flags(SubStateCategory::Materials) = 0;
    TsUtils::Table<int32_t> ids;
    ids.add(source);
    app->editing().onObjectsSelectionChanged(ids, 1);
    app->appProps()->setCurrentTool(kToolSelect);
    const int32_t before = tree.count();
    const int steps = app->editing().sceneUndoStack().count();

    key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(tree.count(), before + 1);
    const int32_t copy = before;
    EXPECT_EQ(selected(), std::vector<int32_t>{copy});
    ASSERT_GE(tree.objects[copy].instanceId, 0);
    EXPECT_NE(tree.objects[copy].instanceId, tree.objects[source].instanceId);
    const ObjectRecord* copied = app->editing().objectRecords().find(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->flags, sourceRecord.flags);
    EXPECT_EQ(copied->directMaterial, sourceRecord.directMaterial);
    EXPECT_EQ(copied->subtreeMaterial, sourceRecord.subtreeMaterial);
    EXPECT_TRUE(store.isModified(SubStateCategory::Materials));
    EXPECT_EQ(app->appProps()->currentTool(), kToolMove);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);

    const auto shown = [&](int32_t id) {
        const TLASInstance* instance = scene.tlas()->findInstance(tree.objects[id].instanceId);
        return instance && (instance->instanceMask & 0x7F) != 0;
    };
    ASSERT_TRUE(shown(copy));
    app->onEditUndo();
    EXPECT_FALSE(shown(copy));
    EXPECT_TRUE(shown(source));
    EXPECT_EQ(selected(), std::vector<int32_t>{source});
    app->onEditRedo();
    EXPECT_TRUE(shown(copy));
    EXPECT_EQ(selected(), std::vector<int32_t>{copy});

    // With the move, rotate or scale tool the tool stays; while placing lights nothing is copied.
    app->appProps()->setCurrentTool(kToolRotate);
    key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(tree.count(), before + 2);
    EXPECT_EQ(app->appProps()->currentTool(), kToolRotate);
    app->appProps()->setCurrentTool(kToolPlaceLights);
    key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(tree.count(), before + 2);
}

// A copy of a hidden object is made hidden, and redoing the copy leaves it hidden as it was made.
TEST_F(ViewportSceneInput, RedoingTheCloneOfAHiddenObjectLeavesTheCopyHidden) {
    Scene& scene = *core->scene();
    const SceneObjectTree& tree = scene.objectTree();
    const int32_t source = firstTopLevelObject();
    ASSERT_GE(source, 0);
    const auto shown = [&](int32_t id) {
        const TLASInstance* instance = scene.tlas()->findInstance(tree.objects[id].instanceId);
        return instance && (instance->instanceMask & 0x7F) != 0;
    };
    TsUtils::Table<int32_t> ids;
    ids.add(source);
    app->editing().onObjectsSelectionChanged(ids, 1);
    app->editing().onObjectsToggleVisibility(nullptr, false);
    ASSERT_FALSE(shown(source));
    app->appProps()->setCurrentTool(kToolSelect);
    const int32_t copy = tree.count();
    key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(tree.count(), copy + 1);
    ASSERT_FALSE(shown(copy)) << "made as its source shows";
    for (const char* step : {"first", "again"}) {
        SCOPED_TRACE(step);
        app->onEditUndo();
        EXPECT_FALSE(shown(copy));
        EXPECT_FALSE(shown(source));
        EXPECT_EQ(selected(), std::vector<int32_t>{source});
        app->onEditRedo();
        EXPECT_FALSE(shown(copy)) << "the redo makes the copy as it was made";
        EXPECT_FALSE(shown(source));
        EXPECT_EQ(selected(), std::vector<int32_t>{copy});
        const ObjectRecord* record = app->editing().objectRecords().find(copy);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->flags & ObjectRecord::kVisible) << "its record says hidden too";
    }
    // Undoing the hide shows the source, and its copy stays as it was made.
    app->onEditUndo();
    app->onEditUndo();
    EXPECT_TRUE(shown(source));
    EXPECT_FALSE(shown(copy));
}

// Shift+wheel while placing lights grows the preview light as its editor shows it: a spot's
// falloff by 3 degrees a step; a directional light's falloff and a sphere's radius by 5 cm a
// step; a rectangle's full width and length (it stores half of each) by 5 cm each.
TEST_F(ViewportSceneInput, ShiftWheelGrowsThePreviewLightByItsSteps) {
    const double scale = 0.5;  // 5 cm is 0.1 scene units
    app->sceneProps()->setRenderMetersScale(scale);
    const double kDegree = 3.14159265358979323846 / 180.0;
    const struct {
        int32_t type;
        std::vector<int32_t> props;
        double storedPerStep;
    } rows[] = {
        {kSpotLight, {kLightFallsizeSpot}, 3.0 * kDegree},
        {kDirectionalLight, {kLightFallsizeDirect}, 0.05 / scale},
        {kSphereLight, {kLightRadius}, 0.05 / scale},
        {kRectangleLight, {kLightUSize, kLightVSize}, 0.05 / scale / 2},
        {kPointLight, {kLightRadius, kLightFallsizeSpot, kLightUSize}, 0.0},
    };
    const QPointF at(50, 40);
    const auto wheel = [&](int steps) {
        QWheelEvent e(at, at, QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::ShiftModifier,
                      Qt::NoScrollPhase, false);
        app->cameraController().onViewportWheelEvent(&e);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        app->onObjectsNew(kNewLight, row.type);
        ASSERT_EQ(app->appProps()->currentTool(), kToolPlaceLights);
        const SceneObjectTree& tree = core->scene()->objectTree();
        auto* light = static_cast<LightEx*>(tree.objects[tree.count() - 1].movable);
        ASSERT_NE(light, nullptr);
        ASSERT_EQ(light->prop(kLightType)->getInt(), row.type);
        std::vector<float> start;
        for (int32_t slot : row.props) start.push_back(light->prop(slot)->getFloat());
        wheel(2);
        for (size_t i = 0; i < row.props.size(); ++i)
            EXPECT_NEAR(light->prop(row.props[i])->getFloat(), start[i] + 2 * row.storedPerStep, 1e-5) << i;
        wheel(-1);
        for (size_t i = 0; i < row.props.size(); ++i)
            EXPECT_NEAR(light->prop(row.props[i])->getFloat(), start[i] + row.storedPerStep, 1e-5) << i;
    }
    // Shrinking stops at nothing.
    app->onObjectsNew(kNewLight, kSphereLight);
    const SceneObjectTree& tree = core->scene()->objectTree();
    auto* sphere = static_cast<LightEx*>(tree.objects[tree.count() - 1].movable);
    wheel(-100);
    EXPECT_EQ(sphere->prop(kLightRadius)->getFloat(), 0.0f);
}

// A load leaves the navigation with no drag and no orbit point, at the new scene's focus
// distance, and tells the core's camera block so.
TEST_F(ViewportSceneInput, ALoadResetsTheNavigation) {
    app->renderSettings().setNavigationController(std::make_unique<ViewportNavigationController>(
        &app->editing().navigationHost(), core, app->mainWindow()->viewportWidget(), app->sceneProps(),
        app->appProps(), std::make_unique<RecordingCursorControl>()));
    ViewportNavigationController* navigation = app->renderSettings().navigationController();
    const QPointF at(50, 40);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    app->cameraController().onViewportWheelEvent(&wheel);
    ASSERT_TRUE(navigation->dragging());
    ASSERT_NE(navigation->pivot()[0], FLT_MAX);
    ASSERT_NE(core->getCameraParams()->gizmo.values[8], FLT_MAX);

    app->sceneFiles().loadScene(QString(), QString(), false, 0, 0);
    ASSERT_FALSE(app->loadedScene().failed());
    EXPECT_FALSE(navigation->dragging());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(navigation->pivot()[i], FLT_MAX) << i;
        EXPECT_EQ(core->getCameraParams()->gizmo.values[8 + i], FLT_MAX) << i;
    }
    EXPECT_EQ(core->getCameraParams()->gizmo.value, kNavigationNone);
    EXPECT_FLOAT_EQ(navigation->focusDistance(), float(app->sceneProps()->camFocusDistance()));
}

}  // namespace
}  // namespace nebx::testing
