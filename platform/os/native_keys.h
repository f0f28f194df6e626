// The Windows virtual-key value of a physical key on the US layout, from the key's native scan
// code (an X11/xcb keycode: the evdev code + 8), so that a binding to W still matches the key
// that sits there on a Cyrillic or Greek layout; and the monotonic nanosecond clock.
#pragma once

#include <cstdint>

namespace kxos {

// 'A'..'Z', '0'..'9' and the OEM punctuation values (0xBA..0xC0, 0xDB..0xDE, 0xE2) of the key
// with that scan code on a US keyboard; 0 for any other key.
uint32_t usVirtualKeyFromScanCode(uint32_t scanCode);

// The virtual key for the scan code when the table has one, else the fallback (the Qt key).
inline int32_t virtualKeyOr(uint32_t scanCode, int32_t fallback) {
    const uint32_t vk = usVirtualKeyFromScanCode(scanCode);
    return vk ? int32_t(vk) : fallback;
}

// The key code a binding holds for a key event (the Qt key and its native scan code): keys
// outside Latin-1 become the US-layout virtual key of their place (a W on a Cyrillic layout is
// 'W'); named keys (arrows, F keys, Escape ...) keep their Qt code. X11 key symbols are not
// Windows key codes, so a settings file written on Windows can hold other values for keys
// beyond Latin-1 and the named keys; letters, digits and Latin-1 punctuation agree.
inline int32_t bindingKeyCode(int32_t qtKey, uint32_t scanCode) {
    return qtKey > 0xff && qtKey <= 0xffffff ? virtualKeyOr(scanCode, qtKey) : qtKey;
}

// Nanoseconds of CLOCK_MONOTONIC since an arbitrary start; never goes back.
int64_t monotonicNanoseconds();

// Replaces the clock process-wide (tests); null restores the real one.
using NanosecondSource = int64_t (*)();
void setNanosecondSource(NanosecondSource source);

}  // namespace kxos
