/*
 * Checks how applyShortcutSettings turns the navigation preset and the configured keys into the
 * table in force and the window's command keys. The tests change the preset or a table entry,
 * apply, and compare the result with the tables and with machine.commandKeys, which holds the
 * window's keys by command id. The configured table is the source: from id 1 up, an apply
 * overwrites the table in force with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;
using namespace shortcuts;

class ApplyShortcuts : public AppLoopTest {};

TEST_F(ApplyShortcuts, StartUpGivesTheFactoryKeysUnderThePresetToEveryWindowCommand) {
    TamiroApp& a = start();
    EXPECT_EQ(a.defaultShortcutKeys[0], 0);
    EXPECT_EQ(a.defaultShortcutKeys[30], kCtrl | 'Z');
    EXPECT_EQ(a.defaultShortcutKeys[16], 'Z') << "3ds Max frames with Z";
    for (int id = 1; id < TamiroApp::kCommandCount; ++id)
        EXPECT_EQ(a.shortcutKeys[id], a.defaultShortcutKeys[id]) << id;
    // Only the window's commands reach it, each once: the mouse bindings 1 to 6 never.
    ASSERT_EQ(machine.commandKeys.size(), 49u);
    // Ids 7 to 55 make 49 commands, so these two ends together with the size above leave no gap.
    EXPECT_EQ(machine.commandKeys.begin()->first, 7);
    EXPECT_EQ(machine.commandKeys.rbegin()->first, 55);
    EXPECT_EQ(machine.commandKeys[13], kKeyPause);
    EXPECT_EQ(machine.commandKeys[16], 'Z');
}

TEST_F(ApplyShortcuts, ThePresetTableForTheMouseBindingsAndTheFrameKey) {
    // Preset 0 comes again after preset 2 to show that its binding replaces the -1 left in id 5.
    const struct {
        int preset;
        int32_t keys[6];  // ids 2 to 6, then 16
    } cases[] = {
        {0,
         {kAlt | kRightButton, kMiddleButton, kAlt | kMiddleButton, kCtrl | kAlt | kMiddleButton,
          kCtrl | kMiddleButton, 'Z'}},
        {1, {0, kAlt | kMiddleButton, kAlt | kLeftButton, kAlt | kRightButton, kCtrl | kMiddleButton, 'F'}},
        {2, {kAlt | kRightButton, kShift | kMiddleButton, kMiddleButton, -1, kCtrl | kMiddleButton, 'Z'}},
        {0,
         {kAlt | kRightButton, kMiddleButton, kAlt | kMiddleButton, kCtrl | kAlt | kMiddleButton,
          kCtrl | kMiddleButton, 'Z'}},
    };
    TamiroApp& a = start();
    for (const auto& c : cases) {
        a.appProps()->setNavigationPreset(c.preset);
        a.applyShortcutSettings();
        const int ids[] = {2, 3, 4, 5, 6, 16};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(a.shortcutKeys[ids[i]], c.keys[i]) << "preset " << c.preset << " id " << ids[i];
            EXPECT_EQ(a.defaultShortcutKeys[ids[i]], c.keys[i]) << "preset " << c.preset << " id " << ids[i];
        }
        EXPECT_EQ(machine.commandKeys[16], c.keys[5]);
    }
}

TEST_F(ApplyShortcuts, AUsersFrameKeySurvivesAndTheConfiguredKeysComeIntoForce) {
    TamiroApp& a = start();
    // Z and F are exchanged when the preset changes, but G belongs to no preset and stays. It is
    // set in the configured table because an apply would overwrite it in the other.
    a.defaultShortcutKeys[16] = 'G';
    a.defaultShortcutKeys[25] = kCtrl | 'W';
    a.shortcutKeys[25] = 'P';  // not configured: the configured key replaces it
    for (int preset : {1, 0, 2}) {
        a.appProps()->setNavigationPreset(preset);
        a.applyShortcutSettings();
        EXPECT_EQ(a.shortcutKeys[16], 'G') << preset;
        EXPECT_EQ(machine.commandKeys[16], 'G') << preset;
    }
    EXPECT_EQ(a.shortcutKeys[25], kCtrl | 'W');
    EXPECT_EQ(machine.commandKeys[25], kCtrl | 'W');
}

TEST_F(ApplyShortcuts, NoPresetAppliesNothingAndWalkingStillAppliesTheShortcuts) {
    TamiroApp& a = start();
    int32_t before[TamiroApp::kCommandCount];
    std::copy(std::begin(a.shortcutKeys), std::end(a.shortcutKeys), before);
    a.appProps()->setNavigationPreset(5);
    // Presets outside 0 to 2 count as none, so 5 gives -1.
    EXPECT_EQ(a.effectiveNavigationPreset(), -1);
    a.applyShortcutSettings();
    // The copy from the configured table still runs; nothing differs because start-up left both
    // tables equal from id 1 on.
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), a.shortcutKeys));

    a.cameraController().setWalkNavigation(true);
    a.appProps()->setNavigationPreset(1);
    // Preset 1 is valid, so walking alone causes the -1; that is why id 16 stays Z below instead
    // of becoming F.
    EXPECT_EQ(a.effectiveNavigationPreset(), -1);
    a.defaultShortcutKeys[30] = kCtrl | 'U';
    // Emptied so that the 49 entries counted below come from this apply.
    machine.commandKeys.clear();
    a.applyShortcutSettings();
    EXPECT_EQ(a.shortcutKeys[4], before[4]) << "the preset's orbit binding is not applied";
    EXPECT_EQ(a.shortcutKeys[16], 'Z');
    EXPECT_EQ(machine.commandKeys[30], kCtrl | 'U') << "the shortcuts are";
    EXPECT_EQ(machine.commandKeys.size(), 49u);
    // Preset 1, stored while walking, takes effect at the next apply: F becomes the frame key and
    // id 4 gets Alt with the left button.
    a.cameraController().setWalkNavigation(false);
    a.resetShortcutsToDefaults();
    EXPECT_EQ(a.shortcutKeys[16], 'F');
    EXPECT_EQ(a.shortcutKeys[4], kAlt | kLeftButton);
}

}  // namespace
}  // namespace kestrix
