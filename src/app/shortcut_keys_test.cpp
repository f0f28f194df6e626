/*
 * Checks the command shortcuts of a started application in three places: the defaults and inForce
 * tables, and machine.commandKeys, which holds the key each window command was given. The first
 * test looks at the state start-up leaves. The later ones change the navigation preset, table
 * entries or the walking mode and then apply the settings again, since an edited table entry
 * reaches a window command only through that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "src/app/shortcut_keys.h"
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
    ShortcutKeys& keys = a.commandShortcuts();
    EXPECT_EQ(keys.defaults[0], 0);
    EXPECT_EQ(keys.defaults[30], kCtrl | 'Z');
    EXPECT_EQ(keys.defaults[16], 'Z') << "3ds Max frames with Z";
    for (int id = 1; id < ShortcutKeys::kCommandCount; ++id)
        EXPECT_EQ(keys.inForce[id], keys.defaults[id]) << id;
    // Only the window's commands reach it, each once: the mouse bindings 1 to 6 never.
    ASSERT_EQ(machine.commandKeys.size(), 49u);
    // Ids 7 to 55 make the 49 entries, so the first and last key of the map show that the range
    // has no gap.
    EXPECT_EQ(machine.commandKeys.begin()->first, 7);
    EXPECT_EQ(machine.commandKeys.rbegin()->first, 55);
    EXPECT_EQ(machine.commandKeys[13], kKeyPause);
    EXPECT_EQ(machine.commandKeys[16], 'Z');
}

TEST_F(ApplyShortcuts, ThePresetTableForTheMouseBindingsAndTheFrameKey) {
    // Preset 0 stands at both ends so that the last row has to replace what preset 2 left, such as
    // the -1 at id 5, and not merely match the state after start-up.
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
    ShortcutKeys& keys = a.commandShortcuts();
    for (const auto& c : cases) {
        a.appProps()->setNavigationPreset(c.preset);
        keys.applySettings();
        const int ids[] = {2, 3, 4, 5, 6, 16};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(keys.inForce[ids[i]], c.keys[i]) << "preset " << c.preset << " id " << ids[i];
            EXPECT_EQ(keys.defaults[ids[i]], c.keys[i]) << "preset " << c.preset << " id " << ids[i];
        }
        // Of the six ids only 16 is a window command, so it alone can be looked up here.
        EXPECT_EQ(machine.commandKeys[16], c.keys[5]);
    }
}

TEST_F(ApplyShortcuts, AUsersFrameKeySurvivesAndTheConfiguredKeysComeIntoForce) {
    TamiroApp& a = start();
    ShortcutKeys& keys = a.commandShortcuts();
    // 'G' is the frame key of none of the presets, which marks it as the user's own; the presets
    // bring 'Z' or 'F'.
    keys.defaults[16] = 'G';
    keys.defaults[25] = kCtrl | 'W';
    keys.inForce[25] = 'P';  // not configured: the configured key replaces it
    for (int preset : {1, 0, 2}) {
        a.appProps()->setNavigationPreset(preset);
        keys.applySettings();
        EXPECT_EQ(keys.inForce[16], 'G') << preset;
        EXPECT_EQ(machine.commandKeys[16], 'G') << preset;
    }
    // The copy from defaults to inForce in applySettings has overwritten the 'P'.
    EXPECT_EQ(keys.inForce[25], kCtrl | 'W');
    EXPECT_EQ(machine.commandKeys[25], kCtrl | 'W');
}

TEST_F(ApplyShortcuts, NoPresetAppliesNothingAndWalkingStillAppliesTheShortcuts) {
    TamiroApp& a = start();
    ShortcutKeys& keys = a.commandShortcuts();
    int32_t before[ShortcutKeys::kCommandCount];
    std::copy(std::begin(keys.inForce), std::end(keys.inForce), before);
    // 5 lies outside 0 to 2, so no preset is in force. The tables already agree after start-up, so
    // copying the configured keys changes nothing either.
    a.appProps()->setNavigationPreset(5);
    EXPECT_EQ(keys.effectiveNavigationPreset(), -1);
    keys.applySettings();
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), keys.inForce));

    a.cameraController().setWalkNavigation(true);
    a.appProps()->setNavigationPreset(1);
    EXPECT_EQ(keys.effectiveNavigationPreset(), -1);
    keys.defaults[30] = kCtrl | 'U';
    // Emptied so that the 49 entries counted below come from this one call.
    machine.commandKeys.clear();
    keys.applySettings();
    EXPECT_EQ(keys.inForce[4], before[4]) << "the preset's orbit binding is not applied";
    EXPECT_EQ(keys.inForce[16], 'Z');
    EXPECT_EQ(machine.commandKeys[30], kCtrl | 'U') << "the shortcuts are";
    EXPECT_EQ(machine.commandKeys.size(), 49u);
    // With walking over, the stored preset 1 counts again. The frame key 'Z' came from a preset
    // and gives way to 'F', unlike the 'G' above.
    a.cameraController().setWalkNavigation(false);
    keys.resetToDefaults();
    EXPECT_EQ(keys.inForce[16], 'F');
    EXPECT_EQ(keys.inForce[4], kAlt | kLeftButton);
}

}  // namespace
}  // namespace kestrix
