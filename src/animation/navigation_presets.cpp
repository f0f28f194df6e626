/*
 * Looks up which modifiers and buttons start each drag mode of a preset, and copies a preset's row
 * into the user's shortcut table.
 */
#include "src/animation/navigation_presets.h"

namespace nebx {

namespace {
// One row per preset, with columns in the order of NavigationMode, so reordering that enum means
// reordering these.
constexpr int32_t kBindings[kNavigationPresetCount][kNavigationModeCount] = {
    {kNavMiddle, kNavAlt | kNavMiddle, kNavCtrl | kNavAlt | kNavMiddle, kNavAlt | kNavRight, -1, -1,
     kNavCtrl | kNavMiddle},
    {kNavAlt | kNavMiddle, kNavAlt | kNavLeft, kNavAlt | kNavRight, -1, -1, -1, kNavCtrl | kNavMiddle},
    {kNavShift | kNavMiddle, kNavMiddle, -1, kNavAlt | kNavRight, -1, -1, kNavCtrl | kNavMiddle},
    {-1, -1, -1, kNavAlt | kNavRight, -1, -1, -1},
};
constexpr int32_t kKeyF = 0x46, kKeyZ = 0x5A;
}  // namespace

int32_t navigationBinding(int preset, int mode) {
    if (preset < 0 || preset >= kNavigationPresetCount || mode < 0 || mode >= kNavigationModeCount) return -1;
    return kBindings[preset][mode];
}

void applyNavigationPreset(int preset, int32_t keys[kNavigationCommandCount]) {
    if (preset < 0 || preset > 2) return;
    const int32_t* row = kBindings[preset];
    keys[3] = row[kNavigationPan];
    keys[4] = row[kNavigationOrbit];
    keys[5] = row[kNavigationZoom];
    keys[6] = row[kNavigationRoll];
    if (preset == 1) {
        // Only an unset key or the other presets' default is replaced.
        if (keys[16] <= 0 || keys[16] == kKeyZ) keys[16] = kKeyF;
        // Here Alt and right already zoom, so the field-of-view drag is cleared.
        keys[2] = 0;
    } else {
        if (keys[16] <= 0 || keys[16] == kKeyF) keys[16] = kKeyZ;
        keys[2] = kNavAlt | kNavRight;
    }
}

}  // namespace nebx
