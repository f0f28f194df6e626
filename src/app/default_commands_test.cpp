// The factory keys of the 56 viewport commands as Qt encodes them (key code or mouse buttons in
// the low bits, 0x02000000 Shift, 0x04000000 Ctrl, 0x08000000 Alt), written out as numbers so
// that a change of the table's spelling cannot hide a change of a key; and the configured table
// a started application holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"

namespace kestrix {
namespace {

// Ids 2 to 6 and 16 come from the navigation preset.
constexpr int32_t kGolden[56] = {
    0x00000000,  // 0 unused
    0x0C000001,  // 1 Ctrl+Alt+left mouse button: set focus
    0, 0, 0, 0, 0,
    0x00000060,  // 7 `: first person
    0x04000060,  // 8 Ctrl+`: toggle interface
    0x09000004,  // 9 Alt+Return: full screen
    0x08000060,  // 10 Alt+`
    0x00000059,  // 11 Y
    0x00000020,  // 12 Space
    0x01000008,  // 13 Pause
    0x00000056,  // 14 V
    0x02000056,  // 15 Shift+V
    0x00000000,  // 16 frame view: the preset's
    0x00000043,  // 17 C
    0x04000044,  // 18 Ctrl+D
    0x0000004C,  // 19 L
    0x05000013,  // 20 Ctrl+Up
    0x06000052,  // 21 Ctrl+Shift+R
    0x05000003,  // 22 Ctrl+Backspace
    0x00000051,  // 23 Q
    0x02000051,  // 24 Shift+Q
    0x00000057,  // 25 W
    0x00000045,  // 26 E
    0x00000052,  // 27 R
    0x00000053,  // 28 S
    0x00000054,  // 29 T
    0x0400005A,  // 30 Ctrl+Z
    0x0600005A,  // 31 Ctrl+Shift+Z
    0x0800005A,  // 32 Alt+Z
    0x0A00005A,  // 33 Alt+Shift+Z
    0x00000055,  // 34 U
    0x04000043,  // 35 Ctrl+C
    0x04000052,  // 36 Ctrl+R
    0x0C000054,  // 37 Ctrl+Alt+T
    0x00000057,  // 38 W
    0x00000053,  // 39 S
    0x00000041,  // 40 A
    0x00000044,  // 41 D
    0x00000045,  // 42 E
    0x00000051,  // 43 Q
    0x02000000,  // 44 Shift alone
    0x04000000,  // 45 Ctrl alone
    0x01000013,  // 46 Up
    0x01000015,  // 47 Down
    0x01000012,  // 48 Left
    0x01000014,  // 49 Right
    0x00000058,  // 50 X
    0x0400004B,  // 51 Ctrl+K
    0x0600004B,  // 52 Ctrl+Shift+K
    0x01000010,  // 53 Home
    0x01000017,  // 54 Page Down
    0x01000016,  // 55 Page Up
};

bool fromPreset(int id) { return (id >= 2 && id <= 6) || id == 16; }

TEST(DefaultCommands, TheFactoryTableIsTheGoldenOne) {
    static_assert(std::size(shortcuts::kDefaultKeys) == std::size(kGolden));
    for (int id = 0; id < 56; ++id) EXPECT_EQ(shortcuts::kDefaultKeys[id], kGolden[id]) << "command " << id;
}

class DefaultCommandsOnTheApp : public testing::AppLoopTest {};

// The window's creation fills the configured table with the factory keys; the preset adds the
// mouse bindings and the frame key, and the table in force starts as the configured one.
TEST_F(DefaultCommandsOnTheApp, TheWindowsCreationFillsTheConfiguredTable) {
    TamiroApp& a = start();
    for (int id = 1; id < ShortcutKeys::kCommandCount; ++id) {
        if (!fromPreset(id)) {
            EXPECT_EQ(a.commandShortcuts().defaults[id], kGolden[id]) << "command " << id;
        }
        EXPECT_EQ(a.commandShortcuts().inForce[id], a.commandShortcuts().defaults[id]) << "command " << id;
    }
    // Preset 0 frames with Z and gives every drag a binding.
    EXPECT_EQ(a.commandShortcuts().defaults[16], 0x5A);
    for (int id = 3; id <= 6; ++id) EXPECT_NE(a.commandShortcuts().defaults[id], 0) << "command " << id;
    EXPECT_EQ(machine.commandKeys[37], 0x0C000054) << "the window's commands got their keys";
}

}  // namespace
}  // namespace kestrix
