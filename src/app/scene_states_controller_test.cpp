// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/app/testdata/real_core_app_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/app/app_renderer_services.h"
#include "src/app/gpu_devices.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/scene_state_actions.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tab_pages.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;

const QString kNone = "NONE";

// The application with its own scene states in place of the recording stand-in.
class AppSceneStatesTest : public AppLoopTest {
protected:
    TamiroApp& startWithOwnStates() {
        AppServices services = fakeAppServices(machine);
        services.idleTick = nullptr;
        services.sceneEditing = nullptr;
        return startOn(services);
    }
    // Started with two states of no sub-states, "Day" the current one.
    nebx::SceneStateManager& startWithStates(const char* first, const char* second) {
        startWithOwnStates();
        nebx::SceneStateManager& states = app->sceneStatesController().manager();
        states.insertState(0, nebx::FiveNames{kNone, kNone, kNone, kNone, kNone}, first);
        states.insertState(1, nebx::FiveNames{kNone, kNone, kNone, kNone, kNone}, second);
        states.currentStateName = "Day";
        return states;
    }
    // The saved cameras "Door" and "Hall", linked to the states at those places.
    void linkedDoorAndHall(nebx::CameraConfig*& door, int doorState, nebx::CameraConfig*& hall,
                           int hallState) {
        door = app->editing().createCameraConfig("Door", -1, false);
        hall = app->editing().createCameraConfig("Hall", -1, false);
        ASSERT_NE(door, nullptr);
        ASSERT_NE(hall, nullptr);
        door->linkedSceneState = doorState;
        hall->linkedSceneState = hallState;
    }
};

TEST_F(AppSceneStatesTest, ABatchFromTheQueueReturnsToTheStateItTookNotAUserStateOfTheSameName) {
    nebx::SceneStateManager& states = startWithStates("CURRENT", "Day");

    // An end without a start changes nothing.
    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));

    queue<StartBatchTaskInfo>();
    app->processTasks();
    EXPECT_TRUE(app->sceneStatesController().batchActive());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day", "CURRENT"}));
    // A second start keeps the state taken first.
    queue<StartBatchTaskInfo>();
    // The queue reaches the states by name.
    queue<SetSceneStateTaskInfo>("Day");
    app->processTasks();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day", "CURRENT"}));

    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_FALSE(app->sceneStatesController().batchActive());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));
    EXPECT_EQ(states.currentStateName, "Day");
    EXPECT_TRUE(app->tasks().records().empty());
}

// The queue's camera task reaches the application's saved cameras; a camera linked to a scene
// state brings that state with it, and an unknown name changes nothing.
TEST_F(AppSceneStatesTest, TheQueuesCameraTaskLoadsASavedCameraWithItsLinkedState) {
    nebx::SceneStateManager& states = startWithStates("Day", "Night");
    nebx::CameraConfig* door = app->editing().createCameraConfig("Door", -1, false);
    ASSERT_NE(door, nullptr);
    ASSERT_FALSE(door->keyframes.empty());
    door->linkedSceneState = 1;

    queue<SetCameraTaskInfo>("Door");
    app->processTasks();
    EXPECT_EQ(states.currentStateName, "Night");
    states.currentStateName = "Day";
    queue<SetCameraTaskInfo>("Window");
    app->processTasks();
    EXPECT_EQ(states.currentStateName, "Day");
    EXPECT_TRUE(app->tasks().records().empty());
}

// A saved camera keeps the state it links when others go in before it (the saved scene, at the
// first save of the scene changes) or are deleted, and links none when its own is deleted.
TEST_F(AppSceneStatesTest, ASavedCamerasLinkedStateStaysWhenTheStatesBeforeItMove) {
    nebx::SceneStateManager& states = startWithStates("Day", "Night");
    nebx::CameraConfig *door = nullptr, *hall = nullptr;
    ASSERT_NO_FATAL_FAILURE(linkedDoorAndHall(door, 1, hall, 0));
    states.captureSavedScene();
    ASSERT_EQ(states.stateNames(), (QStringList{"Day", "SAVED SCENE", "Night"}));
    EXPECT_EQ(door->linkedSceneState, 2);
    EXPECT_EQ(hall->linkedSceneState, 0);
    states.deleteState(0);
    EXPECT_EQ(door->linkedSceneState, 1);
    EXPECT_EQ(hall->linkedSceneState, -1) << "its state is gone";
    queue<SetCameraTaskInfo>("Door");
    app->processTasks();
    EXPECT_EQ(states.currentStateName, "Night");
}

// Undoing a state's deletion links it again to the cameras that linked it, and not to a camera
// made after one of them was deleted, though the new one may take the deleted one's address.
TEST_F(AppSceneStatesTest, UndoingAStatesDeletionRelinksOnlyTheCamerasThatLinkedIt) {
    nebx::SceneStateManager& states = startWithStates("Day", "Night");
    nebx::CameraConfig *door = nullptr, *hall = nullptr;
    ASSERT_NO_FATAL_FAILURE(linkedDoorAndHall(door, 1, hall, 1));
    nebx::SceneStateDeleteAction deletion(&states, 1, states.states[1].subStates, "Night");
    deletion.redo();
    ASSERT_EQ(states.stateNames(), (QStringList{"Day"}));
    EXPECT_EQ(hall->linkedSceneState, -1);

    const void* doorAddress = door;
    app->editing().onCamDelete(door);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The allocator hands the freed block out again soon; make cameras until one has it.
    std::vector<nebx::CameraConfig*> made;
    bool reused = false;
    for (int i = 0; i < 32 && !reused; ++i) {
        made.push_back(app->editing().createCameraConfig(QString("Porch %1").arg(i), -1, false));
        ASSERT_NE(made.back(), nullptr);
        reused = made.back() == doorAddress;
    }
    deletion.undo();
    ASSERT_EQ(states.stateNames(), (QStringList{"Day", "Night"}));
    EXPECT_EQ(hall->linkedSceneState, 1);
    for (const nebx::CameraConfig* camera : made)
        EXPECT_EQ(camera->linkedSceneState, -1)
            << camera->objectName().toStdString() << (reused ? " (at the deleted camera's address)" : "");
    if (!reused)
        GTEST_SKIP() << "no new camera took the deleted camera's address: a link kept by address was not "
                        "probed";
}

// Selecting a state, even one that is not there, is noted in the usage record while usage
// statistics are on, and only then.
TEST_F(AppSceneStatesTest, SelectingAStateIsNotedInTheUsageRecord) {
    startWithOwnStates();
    app->sceneStatesController().manager().selectState(-1);
    EXPECT_FALSE(app->telemetry().sessionEnd().features().scene_state_changed())
        << "usage statistics are off";
    app->telemetry().optIn = true;
    app->sceneStatesController().manager().selectState(-1);
    EXPECT_TRUE(app->telemetry().sessionEnd().features().scene_state_changed());
}

TEST_F(AppSceneStatesTest, SunKeySlotsWithoutALightMakeNoKeyAndShowNothing) {
    startWithOwnStates();
    app->onSunGeoAnimationToggled(0, true);
    app->onSunGeoAnimationToggled(-1, true);
    EXPECT_EQ(app->timelineController().timeline().sun.sunKeys.count(), 0);
    app->onSunGeoAnimationUpdated(0, true);
    for (const std::string& e : machine.journal) EXPECT_EQ(e.rfind("status", 0), std::string::npos) << e;
}

TEST_F(AppSceneStatesTest, LoadingAScenePutsAwayTheOldScenesStatesAndBatch) {
    startWithOwnStates();
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    states.insertState(0, nebx::FiveNames{kNone, kNone, kNone, kNone, kNone}, "Day");
    app->onStartBatchOfflineRendering();
    ASSERT_TRUE(app->sceneStatesController().batchActive());
    app->sceneFiles().loadScene(QString(), QString(), 2);
    // Without a scene-changes file the new scene starts with its original state alone.
    EXPECT_EQ(stateNames(), std::vector<std::string>{"ORIGINAL SCENE"});
    EXPECT_FALSE(app->sceneStatesController().batchActive());
    // The end of the batch finds nothing to return to.
    app->onEndBatchOfflineRendering();
    EXPECT_EQ(stateNames(), std::vector<std::string>{"ORIGINAL SCENE"});
}

// Edits in the editors reach the scene states; a batch then brings the edited value back.
TEST_F(AppSceneStatesTest, EditorEditsAreRecordedAndABatchReturnsToThem) {
    ASSERT_NO_FATAL_FAILURE(testing::startOnRealCore(machine, app));
    nebx::PropertyList* list = app->core()->postOptionList();
    ASSERT_TRUE(list);
    nebx::Property* exposure = list->findProperty("exposure");
    ASSERT_TRUE(exposure);

    auto page = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(page.get());
    PropertyLayoutContext context(grid);
    PropertyUILink* link = app->propertyLinks().addLink(context, exposure);
    QCoreApplication::sendPostedEvents(&app->propertyLinks(), PropertyUILinksManager::kUpdateEvent);
    auto* spinner =
        dynamic_cast<TamiroSliderSpinnerT<double, TamiroDoubleSlider, TamiroDoubleSpinBox>*>(link->editor);
    ASSERT_TRUE(spinner);
    auto type = [&](const char* text) {
        spinner->spinBox->textField()->selectAll();
        QTest::keyClicks(spinner->spinBox, text);
        QTest::keyClick(spinner->spinBox, Qt::Key_Return);
    };

    type("1.5");
    ASSERT_FLOAT_EQ(exposure->value().asFloat(), 1.5f);
    nebx::SubStateStore& store = app->sceneStatesController().manager().store;
    ASSERT_EQ(store.currentPost.count(exposure), 1u);
    EXPECT_FLOAT_EQ(store.currentPost[exposure].asFloat(), 1.5f);
    EXPECT_TRUE(store.isModified(nebx::SubStateCategory::Post));

    queue<StartBatchTaskInfo>();
    app->processTasks();
    type("-2");
    ASSERT_FLOAT_EQ(exposure->value().asFloat(), -2.0f);
    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_FLOAT_EQ(exposure->value().asFloat(), 1.5f);
    EXPECT_TRUE(app->sceneStatesController().manager().states.empty());

    page.reset();
    app.reset();
}

}  // namespace
}  // namespace kestrix
