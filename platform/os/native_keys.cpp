#include "platform/os/native_keys.h"

#include <atomic>
#include <ctime>

namespace kxos {

namespace {

// X11 keycodes start at 8 on evdev keyboards; the table is indexed by the evdev code.
constexpr uint32_t kXkbOffset = 8;

// US layout, evdev codes 0 to 86.
constexpr uint8_t kUsKeys[] = {
    0,    0,    '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  // 0-9
    '9',  '0',  0xBD, 0xBB, 0,    0,    'Q',  'W',  'E',  'R',  // 10-19: - = backspace tab
    'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0,    0,    // 20-29: [ ] enter ctrl
    'A',  'S',  'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, // 30-39: ;
    0xDE, 0xC0, 0,    0xDC, 'Z',  'X',  'C',  'V',  'B',  'N',  // 40-49: ' ` shift \ .
    'M',  0xBC, 0xBE, 0xBF, 0,    0,    0,    0,    0,    0,    // 50-59: , . /
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    // 60-69
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    // 70-79
    0,    0,    0,    0,    0,    0,    0xE2,                   // 80-86: the key left of Z (ISO)
};

std::atomic<NanosecondSource> g_nanosecondSource{nullptr};

}  // namespace

uint32_t usVirtualKeyFromScanCode(uint32_t scanCode) {
    if (scanCode < kXkbOffset) return 0;
    const uint32_t code = scanCode - kXkbOffset;
    return code < sizeof kUsKeys ? kUsKeys[code] : 0;
}

int64_t monotonicNanoseconds() {
    if (NanosecondSource source = g_nanosecondSource.load()) return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void setNanosecondSource(NanosecondSource source) { g_nanosecondSource.store(source); }

}  // namespace kxos
