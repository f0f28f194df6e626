// The application's editing slots without a scene core: the saved cameras behind them, the
// boxes they show (none in console mode), and commands that need a scene doing nothing.
#include <gtest/gtest.h>

#include <QPointer>

#include "src/animation/camera_config.h"
#include "src/app/testdata/app_test_support.h"
#include "src/editing/undo_stack.h"

namespace kestrix {
namespace {

using EditingSlots = testing::AppTest;
using testing::recordedBoxes;

TEST_F(EditingSlots, SavedCamerasAreKeptUpToTheLimitAndNamedUniquely) {
    makeApp();
    for (int i = 0; i < 100; ++i) ASSERT_NE(app->createCameraConfig("", -1, false), nullptr) << i;
    EXPECT_EQ(app->createCameraConfig("", -1, false), nullptr);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Camera limit reached");
    EXPECT_EQ(recordedBoxes()[0].text, "You can't save more than 100 camera slots.");
    consoleMode = true;
    EXPECT_EQ(app->createCameraConfig("", -1, false), nullptr);
    EXPECT_EQ(recordedBoxes().size(), 1u) << "console mode shows nothing";

    nebx::CameraConfig* first = app->findCameraConfig("Camera 0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), app.get());
    QString name = "Camera 0";
    app->uniqueCameraName(name);
    EXPECT_EQ(name, "Camera 0 #2");
    app->onCamRename(first, "Camera 1");
    EXPECT_EQ(first->objectName(), "Camera 1 #2");
    QPointer<nebx::CameraConfig> gone(first);
    app->onCamDelete(first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(app->cameraConfigNames().size(), 99);
}

TEST_F(EditingSlots, OverwritingInConsoleModeNeverLeavesKeysOutOfOrder) {
    makeApp();
    nebx::CameraConfig* cam = app->createCameraConfig("Walk", -1, false);
    cam->keyframes.resize(3);
    cam->keyframes[1].time = 1000;
    cam->keyframes[2].time = 2000;
    consoleMode = true;
    app->onCamOverwrite(cam);
    ASSERT_EQ(cam->keyframes.size(), 1u);
    EXPECT_EQ(cam->keyframes[0].time, 0);
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(EditingSlots, CommandsWithoutASceneDoNothing) {
    makeApp();
    TsUtils::Table<int32_t> ids;
    ids.add(3);
    app->onObjectsToggleVisibility(&ids, false);
    app->onObjectsSelectionChanged(ids, 1);
    app->onObjectsNew(1, 3, false);
    app->onObjectsDelete(3, true, true);
    app->onMaterialSelectBy(0);
    app->onMaterialAssignToSelection(0, true);
    app->onMaterialDeleteUnusedAstrel();
    app->onGizmoMouse(1, 1, Qt::NoModifier);
    app->placeLightAtCursor(1, 1, Qt::NoModifier, true);
    app->fillObjectTree(0);
    app->createLightsUI();
    app->refreshMaterialBrowser();
    EXPECT_EQ(app->sceneUndoStack().count(), 0);
}

}  // namespace
}  // namespace kestrix
