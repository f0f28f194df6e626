// The command shortcuts in force: the navigation preset's mouse bindings and frame key in both
// tables, the configured keys into the table in force, and every window command its key.
#include "src/app/shortcut_keys.h"

#include <algorithm>
#include <iterator>

#include "src/animation/navigation_presets.h"
#include "src/app/shortcut_keys_host.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The window's commands; 1 to 6 are the navigation's mouse bindings, which no action carries.
constexpr int kFirstWindowCommand = 7;
constexpr int kLastCommandId = ShortcutKeys::kCommandCount - 1;

}  // namespace

int ShortcutKeys::effectiveNavigationPreset() const {
    const AppProps* props = m_host.appProps();
    if (m_host.navigationModeActive() || !props) return -1;
    const int preset = props->navigationPreset();
    return preset >= 0 && preset <= 2 ? preset : -1;
}

void ShortcutKeys::applyNavigationPreset() {
    const int preset = effectiveNavigationPreset();
    nebx::applyNavigationPreset(preset, defaults);
    nebx::applyNavigationPreset(preset, inForce);
}

void ShortcutKeys::applySettings() {
    applyNavigationPreset();
    std::copy(defaults + 1, defaults + kCommandCount, inForce + 1);
    for (int id = kFirstWindowCommand; id <= kLastCommandId; ++id)
        m_host.applyCommandShortcut(id, inForce[id]);
}

static_assert(std::size(shortcuts::kDefaultKeys) == ShortcutKeys::kCommandCount);

}  // namespace kestrix
