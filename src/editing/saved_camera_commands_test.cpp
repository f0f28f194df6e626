// The saved cameras: the limit, the names, overwriting with and without questions, loading
// with the linked scene state, and what a recording target learns when no camera was made.
#include "src/editing/editing_fixture_test.h"
#include "src/editing/editing_host_test.h"
#include "src/editing/saved_camera_commands.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <memory>

#include "sdkutils/log/process_flags.h"

namespace nebx::testing {
namespace {

// Deferred deletion waits for an event loop, and no test here runs one. A null receiver makes this
// cover every object, so a discarded camera is really gone before a test checks its QPointer.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Keys differ only in time and in x, with y and z at 0, so a test can tell from position.x alone
// which key or view a camera ended up with.
CameraKeyframe keyAt(float ms, float x) {
    CameraKeyframe k;
    k.position = TsUtils::Vector{x, 0, 0};
    k.time = ms;
    return k;
}

class SavedCamerasTest : public ::testing::Test {
protected:
    // consoleMode is global to the process, so a test that leaves it on, or stops early at a
    // failed ASSERT, would silence the message boxes of the next one. The pending deletions run
    // here while owner and host still exist.
    void TearDown() override {
        kestrix::consoleMode = false;
        runDeferredDeletes();
    }
    TestEditingHost host;
    QObject owner;
    // Declared last because it is built from host and owner, and so is destroyed before them. With
    // a null core there is no scene view behind these tests: lists, names and answers are checked,
    // and camera moves show up only as text the host recorded.
    SavedCameraCommands commands{nullptr, host, &owner};
};

TEST_F(SavedCamerasTest, TheHundredAndFirstCameraIsRefusedWithAMessage) {
    // Fills the list to exactly kMaxCameras; the empty name makes each camera take a counted one.
    for (int i = 0; i < 100; ++i) ASSERT_NE(commands.createCameraConfig("", -1, false), nullptr);
    // Starts as a different value, so kRefused below can only come from the call having written
    // it.
    CameraSaveOutcome outcome = CameraSaveOutcome::kAdded;
    EXPECT_EQ(commands.createCameraConfig("", -1, false, &outcome), nullptr);
    EXPECT_EQ(outcome, CameraSaveOutcome::kRefused) << "a recording must not start on it";
    EXPECT_EQ(commands.cameras.size(), 100);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "Camera limit reached");

    // The refusal stays the same in console mode; only the box is left out, so the count remains
    // at the 1 from before.
    kestrix::consoleMode = true;
    EXPECT_EQ(commands.createCameraConfig("", -1, false), nullptr);
    EXPECT_EQ(host.boxes.size(), 1u) << "no box in console mode";
}

TEST_F(SavedCamerasTest, NamesAreCountedAndMadeUnique) {
    CameraConfig* first = commands.createCameraConfig("", -1, false);
    commands.createCameraConfig("", -1, false);
    EXPECT_EQ(commands.cameraConfigNames(), QStringList({"Camera 0", "Camera 1"}));
    // With "Camera 0" gone, one camera is left, so the next default name is built from the count
    // 1. "Camera 1" is still taken, which makes it "Camera 1 #2".
    commands.onCamDelete(first);
    runDeferredDeletes();
    commands.createCameraConfig("", -1, false);
    EXPECT_EQ(commands.cameraConfigNames(), QStringList({"Camera 1", "Camera 1 #2"}))
        << "the count after a deletion names a taken name";

    for (int i = 0; i < 3; ++i) commands.createCameraConfig("Hall", -1, false);
    EXPECT_EQ(commands.cameraConfigNames().mid(2), QStringList({"Hall", "Hall #2", "Hall #3"}));

    CameraConfig* hall = commands.findCameraConfig("Hall");
    // The camera's own name counts as taken too. "Hall", "Hall #2" and "Hall #3" are all in the
    // list at this point, so the first free name is "Hall #4".
    commands.onCamRename(hall, "Hall");
    EXPECT_EQ(hall->objectName(), "Hall #4") << "renaming to its own name adds the next free suffix";
    EXPECT_TRUE(host.has("renamed Hall #4"));
    EXPECT_EQ(commands.findCameraConfig(""), nullptr);
    EXPECT_EQ(commands.findCameraConfig("Gone"), nullptr);
}

TEST_F(SavedCamerasTest, RenamingToItsOwnNameGivesTheFirstSuffix) {
    CameraConfig* cam = commands.createCameraConfig("Door", -1, false);
    commands.onCamRename(cam, "Door");
    EXPECT_EQ(cam->objectName(), "Door #2");
}

TEST_F(SavedCamerasTest, TryToUpdateGivesTheViewToTheCameraOfThatName) {
    CameraConfig* existing = commands.createCameraConfig("Porch", -1, false);
    existing->keyframes = {keyAt(0, 1), keyAt(1000, 2)};

    auto* fresh = new CameraConfig(&owner);
    fresh->setObjectName("Porch");
    fresh->keyframes = {keyAt(0, 7)};
    fresh->linkedSceneState = 3;
    // Turns null when the object is destroyed, so the discard can be checked without touching a
    // dangling pointer.
    QPointer<CameraConfig> watch(fresh);
    EXPECT_EQ(commands.onCamNew(fresh, true), CameraSaveOutcome::kUpdatedExisting);
    runDeferredDeletes();
    EXPECT_TRUE(watch.isNull()) << "the new object is discarded";
    EXPECT_EQ(commands.cameras.size(), 1);
    // The listed camera's two keys are replaced, not merged: one key with x = 7 remains. The size
    // is asserted first because the next line indexes the keys.
    ASSERT_EQ(existing->keyframes.size(), 1u);
    EXPECT_EQ(existing->keyframes[0].position.x, 7);
    EXPECT_EQ(existing->linkedSceneState, 3);

    // Through creation: the listed camera comes back, never the discarded object.
    CameraSaveOutcome outcome = CameraSaveOutcome::kAdded;
    EXPECT_EQ(commands.createCameraConfig("Porch", -1, true, &outcome), existing);
    EXPECT_EQ(outcome, CameraSaveOutcome::kUpdatedExisting);
    runDeferredDeletes();
    EXPECT_EQ(commands.cameras.size(), 1);
    // The camera would match its own name here, yet being listed already comes first. Treated as a
    // name match, it would update itself and then be deleted.
    EXPECT_EQ(commands.onCamNew(existing, true), CameraSaveOutcome::kAlreadyListed);
}

// A scene's "Original Camera" awaits its picture from the viewport; when a scene-changes file
// then hands it the file's camera with a picture, that picture stands and nothing is captured
// later from the viewport, which by then shows the file's own view.
TEST_F(SavedCamerasTest, ACameraTakingOverAPictureAwaitsNoCapture) {
    CameraConfig* original = commands.createCameraConfig("Original Camera", -1, false);
    ASSERT_EQ(commands.awaitingThumbnail, original);
    auto* fromFile = new CameraConfig(&owner);
    fromFile->setObjectName("Original Camera");
    QImage picture(144, 81, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    fromFile->setThumbnail(QPixmap::fromImage(picture));
    EXPECT_EQ(commands.onCamNew(fromFile, true), CameraSaveOutcome::kUpdatedExisting);
    EXPECT_TRUE(commands.awaitingThumbnail.isNull());
    EXPECT_EQ(original->thumbnail().toImage().pixelColor(10, 10), QColor(Qt::blue));

    // Without a picture of its own, the camera still awaits one.
    commands.awaitingThumbnail = original;
    // The listed camera still holds the blue picture from the step above, so what decides is
    // whether the incoming camera brings a picture, not whether the listed one has one.
    auto* bare = new CameraConfig(&owner);
    bare->setObjectName("Original Camera");
    EXPECT_EQ(commands.onCamNew(bare, true), CameraSaveOutcome::kUpdatedExisting);
    EXPECT_EQ(commands.awaitingThumbnail, original);
}

TEST_F(SavedCamerasTest, OverwritingAWalkthroughAsksFirst) {
    struct Case {
        const char* what;
        bool console;
        int answer;
        size_t keysAfter;
    };
    // The last case queues the answer No and still ends with one key, which shows that console
    // mode never consults the answer.
    const Case cases[] = {
        {"No keeps every key", false, kEditingNo, 3},
        {"Yes replaces them by the current view", false, kEditingYes, 1},
        {"console mode counts as Yes: no key after later ones", true, kEditingNo, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraConfig* cam = commands.createCameraConfig("", -1, false);
        cam->keyframes = {keyAt(0, 1), keyAt(1000, 2), keyAt(2000, 3)};
        kestrix::consoleMode = c.console;
        // Boxes are cleared each round so that the count below belongs to this case alone.
        host.boxes.clear();
        host.answers = {c.answer};
        commands.onCamOverwrite(cam);
        EXPECT_EQ(host.boxes.size(), c.console ? 0u : 1u);
        ASSERT_EQ(cam->keyframes.size(), c.keysAfter);
        if (c.keysAfter == 1) {
            EXPECT_EQ(cam->keyframes[0].time, 0);
        }
        kestrix::consoleMode = false;
    }
}

TEST_F(SavedCamerasTest, OverwritingASceneCamera) {
    host.renderSize = QSize(800, 600);
    auto* cam = new CameraConfig(&owner, 2, QSize(1920, 1080));
    cam->setObjectName("Lobby");
    // x = 1 marks the camera's old key, while the current view here has x = 0, so position.x shows
    // whether an overwrite took the view.
    cam->keyframes = {keyAt(0, 1)};
    commands.onCamNew(cam, false);
    host.answers = {kEditingOk};
    commands.onCamOverwrite(cam);
    EXPECT_EQ(cam->renderWidth, 800u) << "OK saves only the resolution";
    EXPECT_EQ(cam->sceneCameraIndex, 2);
    EXPECT_EQ(cam->keyframes[0].position.x, 1);
    host.answers = {kEditingCancel};
    // A new size before Cancel makes an unwanted write visible: the width would become 640 instead
    // of staying 800. Save All then takes this same size.
    host.renderSize = QSize(640, 480);
    commands.onCamOverwrite(cam);
    EXPECT_EQ(cam->renderWidth, 800u);
    host.answers = {kEditingSaveAll};
    commands.onCamOverwrite(cam);
    EXPECT_EQ(cam->sceneCameraIndex, -1) << "the camera now has a keyframe of its own";
    EXPECT_EQ(cam->renderWidth, 640u);
    EXPECT_EQ(cam->keyframes[0].position.x, 0);
    EXPECT_TRUE(host.has("status Updated camera Lobby 10000"));
    EXPECT_EQ(commands.awaitingThumbnail, cam);
}

TEST_F(SavedCamerasTest, LoadingSelectsTheLinkedOrTheGroupsSceneState) {
    host.stateCount = 4;
    // Indexed by group: group 0 has no state (-1) and group 1 has state 2. With four states, the
    // valid ones are 0 to 3.
    host.groupStates = {-1, 2};
    CameraConfig* cam = commands.createCameraConfig("A", -1, false);
    cam->groupIndex = 1;
    cam->linkedSceneState = -1;
    commands.onCamLoad(cam, false);
    EXPECT_EQ(host.selectedState, 2) << "the group's state";
    EXPECT_TRUE(host.has("move camera 0 1.000000"));
    EXPECT_TRUE(host.has("current card A"));

    // The camera's own link wins over its group: state 3 is selected although group 1 still offers
    // 2.
    cam->linkedSceneState = 3;
    commands.onCamLoad(cam, true);
    EXPECT_EQ(host.selectedState, 3);
    EXPECT_TRUE(host.has("move camera 0 0.000000")) << "instantly";

    // Reset so that a selection left from the previous load can't hide a wrong one. State 9 is
    // outside 0 to 3, and group 0 has nothing to fall back on.
    host.selectedState = -1;
    cam->linkedSceneState = 9;
    cam->groupIndex = 0;
    commands.onCamLoad(cam, false);
    EXPECT_EQ(host.selectedState, -1) << "an out-of-range state and a group without one";
}

TEST_F(SavedCamerasTest, DeletingTheRecordedCameraStopsTheRecording) {
    CameraConfig* cam = commands.createCameraConfig("", -1, false);
    commands.recording = cam;
    // Never handed to the list, so deleting it must leave the recording of another camera running.
    auto* stray = new CameraConfig(&owner);
    commands.onCamDelete(stray);
    EXPECT_FALSE(host.has("stop recording"));
    commands.onCamDelete(cam);
    EXPECT_TRUE(host.has("stop recording"));
    EXPECT_TRUE(commands.cameras.isEmpty());
    runDeferredDeletes();
    EXPECT_TRUE(commands.recording.isNull());
    // onCamDelete leaves an unlisted camera alive, even after the deferred deletions have run, so
    // the test has to delete it itself.
    delete stray;
}

// An undone deletion after another camera took the name puts the camera back renamed, and the
// panel hears of the new name as of any rename.
TEST_F(SavedCamerasTest, AnUndoneDeletionTellsThePanelOfTheNameMadeUnique) {
    CameraConfig* roof = commands.createCameraConfig("Roof", -1, false);
    // Unlike onCamDelete, this is a step of the scene history, which keeps the object alive; that
    // is why roof can still be used after the undo.
    commands.deleteCamera(roof);
    // Records no history step, so the undo below reverts the deletion and not this creation.
    commands.createCameraConfig("Roof", -1, false);
    host.sceneStack.undo();
    ASSERT_TRUE(commands.cameras.contains(roof));
    EXPECT_EQ(roof->objectName(), "Roof #2");
    EXPECT_TRUE(host.has("renamed Roof #2"));
}

TEST_F(SavedCamerasTest, ACameraDeletedForGoodAwaitsNoThumbnail) {
    CameraConfig* cam = commands.createCameraConfig("", -1, false);
    ASSERT_EQ(commands.awaitingThumbnail, cam);
    commands.onCamDelete(cam);
    // Deferred deletions have not run yet, so the QPointer can't have cleared itself: the null
    // comes from the delete command.
    EXPECT_TRUE(commands.awaitingThumbnail.isNull()) << "before the deferred deletion";
}

// On the core: the saved view, and loading it back as one undoable camera change.
class SavedCamerasOnCoreTest : public EditingCoreTest {};

TEST_F(SavedCamerasOnCoreTest, LoadingMovesTheViewAndUndoBringsItBack) {
    TestEditingHost host(core);
    QObject owner;
    SavedCameraCommands commands(core, host, &owner);
    CameraState& camera = *scene().activeCameraState();
    // Copied by value before the view moves, since camera refers to the live state that the load
    // and the undo change.
    const float start[3] = {camera.frame[3][0], camera.frame[3][1], camera.frame[3][2]};
    CameraConfig* saved = commands.createCameraConfig("Start", -1, false);
    ASSERT_NE(saved, nullptr);
    EXPECT_FLOAT_EQ(saved->keyframes[0].position.x, start[0]);
    EXPECT_FLOAT_EQ(saved->keyframes[0].position.z, start[2]);

    // Moves the view directly, past the commands, so the load is the only entry expected on the
    // camera stack.
    camera.frame[3][0] += 5;
    commands.onCamLoad(saved, true);
    EXPECT_NEAR(camera.frame[3][0], start[0], 1e-5);
    ASSERT_EQ(host.cameraStack.count(), 1);
    EXPECT_EQ(host.cameraStack.undoName(), "Move Camera");
    host.cameraStack.undo();
    // Undo returns to the view just before the load, which is start + 5, not to the saved one.
    EXPECT_NEAR(camera.frame[3][0], start[0] + 5, 1e-5);
    commands.clear();
}

}  // namespace
}  // namespace nebx::testing
