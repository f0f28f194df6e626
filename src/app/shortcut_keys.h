// ShortcutKeys: the keys of the user commands in force and the factory keys, indexed by command
// id 1 to 55 (0 unused). The navigation preset puts its mouse bindings and frame key into both
// tables, the configured keys come into force, and every window command is given its key. It
// reaches the application only through its host.
#pragma once

#include <cstdint>

#include "src/app/host_part.h"
#include "src/app/shortcut_table.h"

namespace kestrix {

class ShortcutKeysHost;

class ShortcutKeys : private HostPart<ShortcutKeysHost> {
public:
    static constexpr int kCommandCount = shortcuts::kCount;

    using HostPart::HostPart;

    // The preset applyNavigationPreset takes: -1 during free look or walking, without AppProps
    // or for a preference other than 0 to 2.
    int effectiveNavigationPreset() const;
    // The preset in force into both tables.
    void applyNavigationPreset();
    // The preset into the configured table and the table in force, the configured keys into
    // the table in force, and every window command its key.
    void applySettings();
    // The factory keys under the preset in force, and every window command its key.
    void resetToDefaults() { applySettings(); }

    // In force and configured. Zero until something binds them, so no entry is ever read unset.
    int32_t inForce[kCommandCount] = {};
    int32_t defaults[kCommandCount] = {};

private:
};

}  // namespace kestrix
