// The mouse bindings of the four navigation presets and their shortcut-table form.
#pragma once

#include <cstdint>

namespace nebx {

// The viewport navigation's drag modes.
enum NavigationMode : int32_t {
    kNavigationNone = -1,
    kNavigationPan = 0,
    kNavigationOrbit = 1,
    kNavigationZoom = 2,
    kNavigationFieldOfView = 3,
    kNavigationLook = 4,
    kNavigationWheel = 5,
    kNavigationRoll = 6,
};
inline constexpr int kNavigationModeCount = 7;
inline constexpr int kNavigationPresetCount = 4;

// Qt's modifier and button bits as the bindings combine them.
inline constexpr int32_t kNavShift = 0x02000000, kNavCtrl = 0x04000000, kNavAlt = 0x08000000;
inline constexpr int32_t kNavLeft = 1, kNavRight = 2, kNavMiddle = 4;

// The modifiers and buttons that must be held exactly for a mode of a preset (0 3ds Max,
// 1 Maya, 2 SketchUp, 3 free look); -1 unbound, also outside the table.
int32_t navigationBinding(int preset, int mode);

// The shortcut table's length: one binding per command id.
inline constexpr int kNavigationCommandCount = 56;

// Writes a preset's bindings into a shortcut table: the mouse commands 3 to 6, the
// field-of-view drag (2) and the frame key (16; a key other than F or Z the user chose
// stays). Preset -1 changes nothing; so does any preset but 0 to 2.
void applyNavigationPreset(int preset, int32_t keys[kNavigationCommandCount]);

}  // namespace nebx
