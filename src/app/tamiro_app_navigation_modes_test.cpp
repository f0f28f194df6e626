// Free look, walk navigation and the tool suspension on the recording stand-ins; trimming a
// recorded walkthrough; flipping the up axis on the real core with the sample scene.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/app/testdata/navigation_app_test.h"
// clang-format on
#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>
#include <limits>

#include "src/animation/camera_config.h"
#include "src/app/app_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/quiet_box.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;

class NavigationModes : public AppLoopTest {};

// Goes through three stages: refusal during a pause, free look with walking switched inside it,
// and playback that outlasts free look.
TEST_F(NavigationModes, FreeLookIsRefusedWhilePausedAndOwnsCollisionsInterfaceAndTools) {
    TamiroApp& a = start();
    a.telemetry().optIn = true;
    // Free look copies this choice into the core's flag. Left off, the flag would be false with or
    // without free look and the check below would show nothing.
    a.sceneProps()->setCamCollisionsUI(true);
    a.appProps()->setCurrentTool(3);
    a.onPauseRender(1);
    // Any pause flag makes the slot return before it touches anything, which is why tool 3 is
    // still current.
    a.onFirstPerson(true);
    EXPECT_FALSE(a.cameraController().firstPersonNavigation()) << "refused while paused";
    EXPECT_EQ(a.appProps()->currentTool(), 3);
    a.onPauseRender(0);

    a.onFirstPerson(true);
    EXPECT_TRUE(a.cameraController().firstPersonNavigation());
    EXPECT_TRUE(a.sceneProps()->camCollisionsCORE());
    EXPECT_TRUE(machine.interfaceHidden);
    // Tool 0 is no tool; the 3 waits in suspendedTool() until no mode and no playback needs the
    // tools out of the way.
    EXPECT_EQ(a.appProps()->currentTool(), 0);
    EXPECT_EQ(a.cameraController().suspendedTool(), 3);
    EXPECT_EQ(a.commandShortcuts().effectiveNavigationPreset(), -1);
    EXPECT_TRUE(
        journalHas("status Free look mode: Use WASD, E/Q to move and mouse or arrow keys to look around. "
                   "Hold Shift to move faster. 10000"));
    EXPECT_TRUE(a.telemetry().sessionEnd().features().free_look());
    // While free look runs, walking changes neither the tools nor the collisions.
    a.onFPSNavigation(true);
    // The walking flag and the window's mark change even now, because the slot returns for free
    // look only after setting both.
    EXPECT_TRUE(a.cameraController().walkNavigation());
    EXPECT_EQ(machine.walkNavigationShown, 1);
    // Makes sure that the flag is on before walking ends. Outside free look, ending it would clear
    // the flag.
    a.sceneProps()->setCamCollisionsCORE(true);
    a.onFPSNavigation(false);
    EXPECT_TRUE(a.sceneProps()->camCollisionsCORE()) << "free look set them";
    // Playback keeps the tools suspended after free look ends; they come back once, at its end.
    a.onToggleAnimation(true);
    // Playback still asks for suspension, so the tools stay away. The saved tool is taken only
    // when none is held, so the current 0 does not overwrite the 3.
    a.onFirstPerson(false);
    EXPECT_FALSE(a.sceneProps()->camCollisionsCORE());
    EXPECT_FALSE(machine.interfaceHidden);
    EXPECT_EQ(a.appProps()->currentTool(), 0);
    a.onToggleAnimation(false);
    EXPECT_EQ(a.appProps()->currentTool(), 3);
    // Nothing is held any more, so another update must leave tool 4 alone; a saved 3 that had not
    // been cleared would come back here.
    a.appProps()->setCurrentTool(4);
    a.cameraController().updateToolSuspension();
    EXPECT_EQ(a.appProps()->currentTool(), 4) << "restored exactly once";
    EXPECT_EQ(a.commandShortcuts().effectiveNavigationPreset(), 0);
}

// The pause has to end free look by itself: once a pause flag is set, onFirstPerson(false) is
// refused and could not restore the interface or the tool.
TEST_F(NavigationModes, PausingDuringFreeLookEndsItAndGivesTheToolBack) {
    TamiroApp& a = start();
    a.sceneProps()->setCamCollisionsUI(true);
    a.appProps()->setCurrentTool(2);
    a.onFirstPerson(true);
    ASSERT_EQ(a.appProps()->currentTool(), 0);
    a.onPauseRender(1);
    EXPECT_FALSE(a.cameraController().firstPersonNavigation());
    EXPECT_FALSE(a.sceneProps()->camCollisionsCORE());
    EXPECT_FALSE(machine.interfaceHidden);
    EXPECT_EQ(a.appProps()->currentTool(), 2);
    // The mark for nothing held is -1, since 0 is a valid saved value meaning no tool.
    EXPECT_EQ(a.cameraController().suspendedTool(), -1);
}

TEST_F(NavigationModes, WalkNavigationSwitchesCollisionsAndAPickToolComesBackAsNone) {
    TamiroApp& a = start();
    a.sceneProps()->setCamCollisionsUI(true);
    // Tool 6 is picking into a list, which is saved as 0, so the user returns to no tool instead
    // of a pick whose purpose has passed.
    a.appProps()->setCurrentTool(6);
    a.onPauseRender(1);
    a.onFPSNavigation(true);
    EXPECT_FALSE(a.cameraController().walkNavigation());
    a.onPauseRender(0);
    a.onFPSNavigation(true);
    EXPECT_TRUE(a.cameraController().walkNavigation());
    EXPECT_TRUE(a.sceneProps()->camCollisionsCORE());
    EXPECT_EQ(a.cameraController().suspendedTool(), 0) << "picking into a list is not kept";
    EXPECT_EQ(machine.toolActionsEnabled, 0);
    EXPECT_EQ(machine.toolActionsLiveLinkOnly, 0);
    a.onFPSNavigation(false);
    EXPECT_FALSE(a.sceneProps()->camCollisionsCORE());
    EXPECT_EQ(a.appProps()->currentTool(), 0);
    EXPECT_EQ(machine.toolActionsEnabled, 1);
}

TEST_F(NavigationModes, AConnectedLiveLinkLeavesOnlyItsOneToolToSwitch) {
    // The connection is in place before the start, and one tick lets the application notice it;
    // the tool actions follow what was last seen, not a fresh reading.
    machine.live.running = true;
    machine.live.clientConnected = true;
    TamiroApp& a = start();
    ticks(1);
    ASSERT_TRUE(a.liveLink().info().connected);
    a.onFPSNavigation(true);
    EXPECT_EQ(machine.toolActionsEnabled, 0);
    EXPECT_EQ(machine.toolActionsLiveLinkOnly, 1);
}

// Only x and the time differ between these keyframes. The trimming compares focal length, matrix
// and position but not time, so two of them count as equal exactly when their x is equal.
nebx::CameraKeyframe keyAt(float x, float time) {
    nebx::CameraKeyframe k;
    k.position = TsUtils::Vector{x, 0, 0};
    k.focalLength = 35;
    k.time = time;
    return k;
}

TEST_F(NavigationModes, ARecordingLosesItsStillEndsAndStartsAtZero) {
    TamiroApp& a = start();
    // Lets the application create the camera, swaps in keyframes 100 apart in time and ends the
    // recording, which is when trimming runs. The camera stays among the saved ones, so the
    // returned pointer is still good. EXPECT is used because ASSERT cannot return from a lambda
    // that yields a value.
    const auto record = [&](const std::vector<float>& xs) {
        a.onRecordWalkthrough(true);
        nebx::CameraConfig* camera = a.cameraController().recordedWalkthrough();
        EXPECT_NE(camera, nullptr);
        if (!camera) return static_cast<nebx::CameraConfig*>(nullptr);
        camera->keyframes.clear();
        for (size_t i = 0; i < xs.size(); ++i) camera->keyframes.push_back(keyAt(xs[i], 100.0f * float(i)));
        a.onRecordWalkthrough(false);
        EXPECT_EQ(a.cameraController().recordedWalkthrough(), nullptr);
        return camera;
    };
    // 50 keyframes: 10 equal at the start, 20 at the end, different between.
    std::vector<float> xs;
    // Keyframes 0 to 9 have x 0, 10 to 29 have their own index, and 30 to 49 have 100.
    for (int i = 0; i < 50; ++i) xs.push_back(i < 10 ? 0.0f : i >= 30 ? 100.0f : float(i));
    nebx::CameraConfig* camera = record(xs);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->objectName(), QString("Recorded Camera"));
    // The end is cut first: the backward search stops at 29, which differs from 30, so 31
    // keyframes stay. The start then loses 0 to 8, leaving 9 to 30, which is 22.
    ASSERT_EQ(camera->keyframes.size(), 22u);
    EXPECT_EQ(camera->keyframes.front().position.x, 0.0f) << "keyframe 9";
    EXPECT_EQ(camera->keyframes.front().time, 0.0f);
    EXPECT_EQ(camera->keyframes[1].position.x, 10.0f);
    EXPECT_EQ(camera->keyframes[1].time, 100.0f);
    EXPECT_EQ(camera->keyframes.back().position.x, 100.0f) << "keyframe 30";
    // Keyframe 30 was at 3000 and the new first one at 900, which is subtracted from all of them.
    EXPECT_EQ(camera->keyframes.back().time, 2100.0f);

    // One keyframe, and a recording that never moved: kept as they are.
    EXPECT_EQ(record({5.0f})->keyframes.size(), 1u);
    // All three are equal, so the backward search runs past the start and cuts nothing, and the
    // forward search reaches the last keyframe and returns before erasing. The times stay 0, 100
    // and 200.
    nebx::CameraConfig* still = record({5.0f, 5.0f, 5.0f});
    ASSERT_EQ(still->keyframes.size(), 3u);
    EXPECT_EQ(still->keyframes[2].time, 200.0f);
    // A NaN never equals, so nothing around it is dropped as still.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // If two NaN positions counted as equal, the first would go as a still start and two keyframes
    // would remain.
    EXPECT_EQ(record({nan, nan, 1.0f})->keyframes.size(), 3u);
    // Without automatic trimming the recording stays whole.
    a.appProps()->setAutoTrimCamera(false);
    // With trimming on, the same recording would shrink to two keyframes, one at each end of the
    // movement.
    EXPECT_EQ(record({0.0f, 0.0f, 1.0f, 1.0f})->keyframes.size(), 4u);
}

TEST_F(NavigationModes, EndingTheSceneTrimsTheRecordingAndGivesTheSuspendedToolBack) {
    TamiroApp& a = start();
    a.onRecordWalkthrough(true);
    // A QPointer becomes null when its object is destroyed, so the later check can tell whether
    // the camera outlived the end of the scene without touching freed memory.
    QPointer<nebx::CameraConfig> camera = a.cameraController().recordedWalkthrough();
    ASSERT_TRUE(camera);
    camera->keyframes.clear();
    // The end loses the second 2 and the start the first 0, leaving 0, 1 and 2 with times from 0
    // to 200.
    const float xs[] = {0.0f, 0.0f, 1.0f, 2.0f, 2.0f};
    for (size_t i = 0; i < 5; ++i) camera->keyframes.push_back(keyAt(xs[i], 100.0f * float(i)));
    a.appProps()->setCurrentTool(2);
    a.onToggleAnimation(true);
    ASSERT_EQ(a.appProps()->currentTool(), 0) << "playback sets the tool aside";
    ASSERT_TRUE(machine.toolWidgetsSuspended);
    // Called while both a recording and playback are running, so it has to finish the first, with
    // trimming, and stop the second before the tool can return.
    a.sceneFiles().endScene();
    EXPECT_FALSE(a.cameraController().walkthroughRecording());
    EXPECT_FALSE(a.frameLoop().playing());
    ASSERT_TRUE(camera) << "saved cameras go by deferred deletion";
    ASSERT_EQ(camera->keyframes.size(), 3u) << "both still ends trimmed";
    EXPECT_EQ(camera->keyframes.front().time, 0.0f);
    EXPECT_EQ(a.appProps()->currentTool(), 2);
    EXPECT_FALSE(machine.toolWidgetsSuspended);
}

TEST_F(NavigationModes, NoRoomForAnotherCameraLeavesTheRecordActionOff) {
    TamiroApp& a = start();
    // Each of the hundred must succeed, so that the recording's own camera is the first one
    // refused.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(a.editing().createCameraConfig(QString("C%1").arg(i), -1, false));
    // Cleared after the filling, so the single box counted below can only come from the refused
    // recording.
    testing::recordedBoxes().clear();
    a.onRecordWalkthrough(true);
    EXPECT_FALSE(a.cameraController().walkthroughRecording());
    EXPECT_EQ(a.cameraController().recordedWalkthrough(), nullptr);
    EXPECT_TRUE(journalHas("camera recording stopped"));
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, QString("Camera limit reached"));
    a.onRecordWalkthrough(false);  // the action going off again changes nothing
    EXPECT_FALSE(a.cameraController().walkthroughRecording());
}

}  // namespace
}  // namespace kestrix

namespace nebx::testing {
namespace {

class FlipUpAxis : public NavigationAppTest {
protected:
    // Finds the first light of the dome kind that is not marked removed, or null. The flip
    // rewrites the up vector of lights of this kind only.
    LightEx* dome() {
        for (LightEx* light : core->scene()->lightObjects())
            if (light && !light->removed && light->kind() == 10) return light;
        return nullptr;
    }
};

// The flip writes fixed vectors, (0, 1, 0) for Y up and (0, 0, 1) for Z up, and does not rotate
// the old one. Two flips therefore restore the dome exactly only because it starts out matching
// the camera's axis.
TEST_F(FlipUpAxis, TwiceGivesBackTheUpAxisAndTheDomeOrientation) {
    app->onObjectsNew(1, 10, false);
    LightEx* light = dome();
    ASSERT_NE(light, nullptr);
    CameraState* camera = core->scene()->activeCameraState();
    const int32_t axis = camera->upAxisZ;
    // The order of the messages below depends on starting with Z up: the first flip then announces
    // Y and the second Z.
    ASSERT_EQ(axis, 1);
    // Copied by value, because the flip changes the light's vector in place.
    const float before[3] = {light->upVector[0], light->upVector[1], light->upVector[2]};
    app->telemetry().optIn = true;
    machine.journal.clear();
    app->onFlipUpAxis();
    EXPECT_EQ(camera->upAxisZ, 0);
    EXPECT_EQ(light->upVector[1], 1.0f);
    EXPECT_EQ(light->upVector[2], 0.0f);
    EXPECT_TRUE(core->scene()->lights().lightsDirty());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().flip_axis());
    app->onFlipUpAxis();
    EXPECT_EQ(camera->upAxisZ, axis);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(light->upVector[i], before[i]) << i;
    std::vector<std::string> messages;
    // Keeps only entries that begin with the up-axis status, so other journal lines from the flips
    // do not disturb the comparison.
    for (const std::string& e : machine.journal)
        if (e.rfind("status Up axis", 0) == 0) messages.push_back(e);
    EXPECT_EQ(messages, (std::vector<std::string>{"status Up axis flipped. Y is now up. 10000",
                                                  "status Up axis flipped. Z is now up. 10000"}));
}

}  // namespace
}  // namespace nebx::testing
