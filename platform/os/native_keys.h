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

// Nanoseconds of CLOCK_MONOTONIC since an arbitrary start; never goes back.
int64_t monotonicNanoseconds();

// Replaces the clock process-wide (tests); null restores the real one.
using NanosecondSource = int64_t (*)();
void setNanosecondSource(NanosecondSource source);

}  // namespace kxos
