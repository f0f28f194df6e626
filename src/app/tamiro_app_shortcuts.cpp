// The command shortcuts in force: the navigation preset's mouse bindings and frame key in both
// tables, the configured keys into the table in force, and every window command its key.
#include <algorithm>
#include <iterator>

#include "src/animation/navigation_presets.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The window's commands; 1 to 6 are the navigation's mouse bindings, which no action carries.
constexpr int kFirstWindowCommand = 7;
constexpr int kLastCommandId = TamiroApp::kCommandCount - 1;

}  // namespace

int TamiroApp::effectiveNavigationPreset() const {
    if (m_cameraController.firstPersonNavigation() || m_cameraController.walkNavigation() || !m_appProps) return -1;
    const int preset = m_appProps->navigationPreset();
    return preset >= 0 && preset <= 2 ? preset : -1;
}

void TamiroApp::applyShortcutSettings() {
    const int preset = effectiveNavigationPreset();
    nebx::applyNavigationPreset(preset, defaultShortcutKeys);
    nebx::applyNavigationPreset(preset, shortcutKeys);
    std::copy(defaultShortcutKeys + 1, defaultShortcutKeys + TamiroApp::kCommandCount, shortcutKeys + 1);
    if (!m_mainWindow) return;
    for (int id = kFirstWindowCommand; id <= kLastCommandId; ++id)
        m_mainWindow->applyCommandShortcut(id, shortcutKeys[id]);
}

void TamiroApp::resetShortcutsToDefaults() { applyShortcutSettings(); }

static_assert(std::size(shortcuts::kDefaultKeys) == TamiroApp::kCommandCount);

}  // namespace kestrix
