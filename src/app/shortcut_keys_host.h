// What the shortcut keys need of the application: whether a navigation mode suspends the preset,
// the preferences that name the preset, and the window whose commands take the keys. The
// application implements it; the keys reach nothing else of it.
#pragma once

#include <cstdint>

class AppProps;

namespace kestrix {

class ShortcutKeysHost {
public:
    virtual ~ShortcutKeysHost() = default;

    // Free look or walking runs: they suspend the preset's bindings.
    virtual bool navigationModeActive() const = 0;
    // Null before the property objects exist.
    virtual AppProps* appProps() const = 0;
    // The window's command takes the key; nothing without a window.
    virtual void applyCommandShortcut(int id, int32_t key) = 0;
};

}  // namespace kestrix
