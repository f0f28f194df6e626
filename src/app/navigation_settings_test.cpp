/*
 * Drives the navigation settings through the application's slots and preference setters, then
 * checks that the controller, the preferences, the shortcut table and the window agree. The window
 * is played by a fake machine: its fields hold the preset box and the command keys, and its
 * journal lists the calls made on it. Tests clear the journal just before the step they examine,
 * so that entries from start-up or set-up don't count. Start-up already connects the preference
 * signals, so one setter call can run a slot a second time, and several expected counts depend on
 * that.
 */
#include <gtest/gtest.h>

#include "src/animation/cursor_control.h"
#include "src/animation/navigation_presets.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;

class NavigationSettings : public AppLoopTest {
protected:
    // Replaces the controller made at start-up with one that has no host, core or viewport and
    // only records cursor calls. The signal connections from start-up stay and act on the new
    // controller.
    TamiroApp& startWithController() {
        TamiroApp& a = start();
        a.renderSettings().setNavigationController(std::make_unique<nebx::ViewportNavigationController>(
            nullptr, nullptr, nullptr, a.sceneProps(), a.appProps(),
            std::make_unique<nebx::RecordingCursorControl>()));
        return a;
    }
};

TEST_F(NavigationSettings, APresetFromTheBoxReachesTheBindingsTheControllerAndThePreference) {
    TamiroApp& a = startWithController();
    // Starts from another preset, so that storing 1 later is a real change and raises the signal.
    a.appProps()->setNavigationPreset(0);
    // The box must show the new preset before the slot runs, since the slot stores what the box
    // shows rather than its argument.
    machine.presetBox = 1;
    // A key other than the expected 0x46, so the last check can pass only if the table was
    // rewritten.
    a.commandShortcuts().inForce[16] = 0x5A;
    a.onNavigationPresetChanged(1);
    // The table follows the preference, which the box's value then becomes: the signal of that
    // change applies Maya's bindings once it is connected (next test).
    EXPECT_EQ(a.appProps()->navigationPreset(), 1);
    EXPECT_EQ(a.renderSettings().navigationController()->userPreset(), 1);
    EXPECT_EQ(a.renderSettings().navigationController()->preset(), 1);
    EXPECT_TRUE(journalHas("shortcut tables refilled"));
    EXPECT_EQ(machine.commandKeys[16], 0x46) << "the preference's change brought Maya's F to the window";
}

TEST_F(NavigationSettings, ThePreferencesSignalShowsThePresetInTheBoxAndAppliesItsBindings) {
    // Start-up connected the signal.
    TamiroApp& a = startWithController();
    // Differs from the preset set below, so the box can reach 1 only through the signal.
    machine.presetBox = 0;
    a.commandShortcuts().inForce[16] = 0x5A;
    a.appProps()->setNavigationPreset(1);
    EXPECT_EQ(machine.presetBox, 1);
    EXPECT_EQ(a.commandShortcuts().inForce[16], 0x46) << "Maya frames with F";
    EXPECT_EQ(a.commandShortcuts().inForce[4], nebx::navigationBinding(1, nebx::kNavigationOrbit));
    EXPECT_EQ(a.commandShortcuts().defaults[4], nebx::navigationBinding(1, nebx::kNavigationOrbit));
    EXPECT_EQ(a.commandShortcuts().inForce[2], 0);
    EXPECT_EQ(a.renderSettings().navigationController()->userPreset(), 1);
}

TEST_F(NavigationSettings, WhileWalkingTheBindingsStayButControllerAndPreferenceChange) {
    TamiroApp& a = startWithController();
    a.appProps()->setNavigationPreset(0);
    // Fills the table directly, so the copy taken below holds preset 0's bindings whatever the
    // setter did.
    nebx::applyNavigationPreset(0, a.commandShortcuts().inForce);
    a.cameraController().setWalkNavigation(true);
    a.renderSettings().navigationController()->setPreset(3);  // walking forces free look
    int32_t before[ShortcutKeys::kCommandCount];
    std::copy(a.commandShortcuts().inForce, a.commandShortcuts().inForce + ShortcutKeys::kCommandCount,
              before);
    machine.presetBox = 1;
    a.onNavigationPresetChanged(1);
    // The whole table is compared, so one rewritten binding is enough to fail.
    EXPECT_TRUE(std::equal(before, before + ShortcutKeys::kCommandCount, a.commandShortcuts().inForce));
    EXPECT_EQ(a.appProps()->navigationPreset(), 1);
    EXPECT_EQ(a.renderSettings().navigationController()->userPreset(), 1);
    EXPECT_EQ(a.renderSettings().navigationController()->preset(), 3)
        << "free look lasts until its drag ends";
    // Ending the drag puts the remembered user preset in force: 3 gives way to 1.
    a.renderSettings().navigationController()->endDrag();
    EXPECT_EQ(a.renderSettings().navigationController()->preset(), 1);
}

TEST_F(NavigationSettings, PivotTypesReachTheControllerThePreferenceAndTheToolButton) {
    TamiroApp& a = startWithController();
    a.onNavigationPivotTypeChanged(2);
    EXPECT_EQ(a.renderSettings().navigationController()->pivotType(), 2);
    EXPECT_EQ(a.appProps()->navigationPivotType(), 2);
    // Once from the slot and once from the preference's signal, which the slot raises.
    EXPECT_EQ(entries("pivot tool"), (std::vector<std::string>{"pivot tool 2", "pivot tool 2"}));
    // Leaves only the entries of the next call, so the two from type 2 can't hide a missing or
    // extra one.
    machine.journal.clear();
    a.onNavigationPivotTypeChanged(3);
    EXPECT_EQ(a.renderSettings().navigationController()->pivotType(), 3);
    EXPECT_EQ(a.appProps()->navigationPivotType(), 3);
    EXPECT_TRUE(entries("pivot tool").empty()) << "type 3 leaves the tool button alone";
}

TEST_F(NavigationSettings, TheSensitivityAndRollSnapFollowThePreferences) {
    TamiroApp& a = start();
    // Set before the controller exists, so 2 and 4 can reach it only through the values pushed
    // when it is installed.
    a.appProps()->setMouseSensitivity(2.0f);
    a.appProps()->setRollSnapAngleDeg(4.0f);
    a.renderSettings().setNavigationController(std::make_unique<nebx::ViewportNavigationController>(
        nullptr, nullptr, nullptr, a.sceneProps(), a.appProps(),
        std::make_unique<nebx::RecordingCursorControl>()));
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->sensitivity(), 2.0f);
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->rollSnapAngle(), 4.0f);
    // These reach the controller through the signals, which were connected while the start-up
    // controller was in place; that shows the connections follow a replacement.
    a.appProps()->setMouseSensitivity(3.0f);
    a.appProps()->setRollSnapAngleDeg(5.0f);
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->sensitivity(), 3.0f);
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->rollSnapAngle(), 5.0f);
    // Without a controller the changes reach nothing.
    a.renderSettings().setNavigationController(nullptr);
    // The signal still fires here, and its handler must cope with the controller being gone.
    a.appProps()->setMouseSensitivity(1.5f);
    EXPECT_EQ(a.renderSettings().navigationController(), nullptr);
}

TEST_F(NavigationSettings, AFilterChangeAppliesTheRequestAgainAndMarksTheFeature) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(2);
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    a.telemetry().optIn = true;
    machine.journal.clear();
    a.onResolutionFilterChanged(kResolutionHalf);
    EXPECT_EQ(a.appProps()->resolutionFilter(), 1);
    // The request stays 1920 by 1080 and only the rendered size is halved on each side, to 960 by
    // 540.
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(960, 540));
    EXPECT_TRUE(a.telemetry().sessionEnd().features().resolution_filter_changed());
}

TEST_F(NavigationSettings, APendingResolutionIsAppliedOnlyWhenItDiffersAndNoJobHoldsTheSize) {
    TamiroApp& a = start();
    // Filter 2 renders at the requested size, so the last two checks can expect the same 640 by
    // 360.
    a.appProps()->setResolutionFilter(2);
    a.onResolutionChange(1280, 720, false, 0, 0, nullptr);
    machine.journal.clear();
    a.renderSettings().setPlaybackResolution(1280, 720);
    a.renderSettings().applyPendingResolution();
    EXPECT_TRUE(machine.journal.empty()) << "the same size";
    // Only the width is zero, which already counts as no request.
    a.renderSettings().setPlaybackResolution(0, 720);
    a.renderSettings().applyPendingResolution();
    EXPECT_TRUE(machine.journal.empty()) << "no request";
    // While a job's own settings are in force the playback waits.
    a.renderSettings().setPlaybackResolution(640, 360);
    ASSERT_TRUE(a.offlineJobs().applySnapshotSettings());
    ASSERT_TRUE(a.offlineJobs().offlineSettingsActive());
    // Taken after the job's settings are in force, so the check below compares with the job's size
    // and not the interactive 1280 by 720.
    const QSize jobRequest = a.renderSettings().requestedResolution();
    a.renderSettings().applyPendingResolution();
    EXPECT_EQ(a.renderSettings().requestedResolution(), jobRequest);
    a.offlineJobs().restoreInteractiveSettings();
    ASSERT_FALSE(a.offlineJobs().offlineSettingsActive());
    // The 640 by 360 set before the job was only held back, so the same call now applies it
    // without setting it again.
    a.renderSettings().applyPendingResolution();
    EXPECT_EQ(a.renderSettings().requestedResolution(), QSize(640, 360));
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(640, 360));
}

TEST_F(NavigationSettings, StartUpMakesTheControllerAndConnectsThePreferences) {
    TamiroApp& a = start();
    ASSERT_NE(a.renderSettings().navigationController(), nullptr);
    machine.journal.clear();
    a.appProps()->setNavigationPivotType(1);
    EXPECT_EQ(a.renderSettings().navigationController()->pivotType(), 1);
    // One entry, where the slot called directly gives two: the signal runs the slot once, and
    // writing the same value back raises nothing more.
    EXPECT_EQ(entries("pivot tool"), (std::vector<std::string>{"pivot tool 1"}));
    a.appProps()->setNavigationPreset(2);
    EXPECT_EQ(a.renderSettings().navigationController()->userPreset(), 2);
    EXPECT_TRUE(journalHas("shortcut tables refilled"));
    // Starts from the unreduced size, so that setting 0 below is a change whose signal repeats the
    // request.
    a.appProps()->setResolutionFilter(2);
    a.onResolutionChange(1920, 1080, false, 0, 0, nullptr);
    a.appProps()->setResolutionFilter(0);
    // A quarter of each side: 1920 becomes 480 and 1080 becomes 270.
    EXPECT_EQ(a.renderSettings().renderResolution(), QSize(480, 270));
}

TEST_F(NavigationSettings, EachHistoryShowsItsOwnCaptions) {
    TamiroApp& a = start();
    machine.journal.clear();
    // The last argument picks the history: true for the camera's, false for the scene's.
    ASSERT_TRUE(a.editing().setPropertyWithUndo("camFov", 50.0, true));
    ASSERT_TRUE(a.editing().setPropertyWithUndo("camFov", 40.0, false));
    // The camera's line also contains the word captions, so the single scene entry expected below
    // relies on matching from the start of a line.
    const std::vector<std::string> camera = entries("camera captions"), scene = entries("captions");
    ASSERT_EQ(camera.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the caption open.
    EXPECT_EQ(camera[0].rfind("camera captions 'Change", 0), 0u) << camera[0];
    ASSERT_EQ(scene.size(), 1u);
    EXPECT_EQ(scene[0].rfind("captions 'Change", 0), 0u) << scene[0];
    // While a scene loads nothing is recorded, though the value still changes.
    a.editing().undoSuspended = 1;
    machine.journal.clear();
    EXPECT_TRUE(a.editing().setPropertyWithUndo("camFov", 30.0, true));
    EXPECT_DOUBLE_EQ(a.sceneProps()->camFov(), 30.0);
    EXPECT_TRUE(machine.journal.empty());
    a.editing().undoSuspended = 0;
    // Nor does it continue the entry before: that entry's redo still gives its own value.
    a.editing().cameraUndoStack().undo();
    // The camera entry recorded 50 and the suspended change set 30. Had that change been merged
    // into the entry, redo would give 30.
    a.editing().cameraUndoStack().redo();
    EXPECT_DOUBLE_EQ(a.sceneProps()->camFov(), 50.0);
}

}  // namespace
}  // namespace kestrix
