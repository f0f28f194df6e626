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
    // The empty name asks for a generated one, numbered from 0 as the lookup of "Camera 0" below
    // relies on. ASSERT stops at the first null, so later checks run only with all 100 slots
    // filled.
    for (int i = 0; i < 100; ++i) ASSERT_NE(app->editing().createCameraConfig("", -1, false), nullptr) << i;
    EXPECT_EQ(app->editing().createCameraConfig("", -1, false), nullptr);
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Camera limit reached");
    EXPECT_EQ(recordedBoxes()[0].text, "You can't save more than 100 camera slots.");
    // The refusal itself doesn't depend on the mode: the call still returns null, and the box
    // count stays at the 1 recorded above.
    consoleMode = true;
    EXPECT_EQ(app->editing().createCameraConfig("", -1, false), nullptr);
    EXPECT_EQ(recordedBoxes().size(), 1u) << "console mode shows nothing";

    nebx::CameraConfig* first = app->editing().findCameraConfig("Camera 0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), app.get());
    QString name = "Camera 0";
    app->editing().uniqueCameraName(name);
    EXPECT_EQ(name, "Camera 0 #2");
    // The second camera already holds "Camera 1", so the rename goes through the same suffixing
    // instead of creating a duplicate.
    app->editing().onCamRename(first, "Camera 1");
    EXPECT_EQ(first->objectName(), "Camera 1 #2");
    QPointer<nebx::CameraConfig> gone(first);
    app->editing().onCamDelete(first);
    // No event loop runs here, so a deletion posted with deleteLater has to be delivered by hand
    // before the QPointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // 100 created less 1 deleted; the two refused creations added nothing.
    EXPECT_EQ(app->editing().cameraConfigNames().size(), 99);
}

TEST_F(EditingSlots, OverwritingInConsoleModeNeverLeavesKeysOutOfOrder) {
    makeApp();
    nebx::CameraConfig* cam = app->editing().createCameraConfig("Walk", -1, false);
    // Three keys at different times make the collapse visible: after the overwrite a single key at
    // time 0 must remain, not one at 1000 or 2000.
    cam->keyframes.resize(3);
    cam->keyframes[1].time = 1000;
    cam->keyframes[2].time = 2000;
    consoleMode = true;
    app->editing().onCamOverwrite(cam);
    ASSERT_EQ(cam->keyframes.size(), 1u);
    EXPECT_EQ(cam->keyframes[0].time, 0);
    EXPECT_TRUE(recordedBoxes().empty());
}

TEST_F(EditingSlots, CommandsWithoutASceneDoNothing) {
    makeApp();
    TsUtils::Table<int32_t> ids;
    ids.add(3);
    app->editing().onObjectsToggleVisibility(&ids, false);
    // The plain int picks the overload taking a const table and an int mode, since an int doesn't
    // convert implicitly to SelectionMode.
    app->editing().onObjectsSelectionChanged(ids, 1);
    app->editing().onObjectsNew(1, 3, false);
    app->editing().onObjectsDelete(3, true, true);
    app->editing().onMaterialSelectBy(0);
    app->editing().onMaterialAssignToSelection(0, true);
    app->editing().onMaterialDeleteUnusedAstrel();
    app->editing().onGizmoMouse(1, 1, Qt::NoModifier);
    app->editing().placeLightAtCursor(1, 1, Qt::NoModifier, true);
    app->editing().fillObjectTree(0);
    app->editing().createLightsUI();
    app->editing().refreshMaterialBrowser();
    // Reaching this line shows that each call returned without a scene; the zero count shows that
    // none left an entry on the scene history.
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);
}

}  // namespace
}  // namespace kestrix
