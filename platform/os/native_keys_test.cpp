#include "platform/os/native_keys.h"

#include <gtest/gtest.h>

namespace kxos {
namespace {

TEST(NativeKeys, ScanCodesOfTheUsLayoutGiveTheirVirtualKeys) {
    struct Case {
        uint32_t scanCode;
        uint32_t vk;
    } const cases[] = {
        {25, 'W'}, {38, 'A'}, {39, 'S'}, {40, 'D'}, {26, 'E'}, {24, 'Q'}, {52, 'Z'}, {58, 'M'},
        {10, '1'}, {18, '9'}, {19, '0'}, {49, 0xC0}, {20, 0xBD}, {21, 0xBB}, {34, 0xDB}, {35, 0xDD},
        {47, 0xBA}, {48, 0xDE}, {51, 0xDC}, {59, 0xBC}, {60, 0xBE}, {61, 0xBF}, {94, 0xE2},
        // Not in the table: escape, shift, space, F1, and codes outside it.
        {9, 0}, {50, 0}, {65, 0}, {67, 0}, {0, 0}, {7, 0}, {95, 0}, {100000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(usVirtualKeyFromScanCode(c.scanCode), c.vk) << c.scanCode;
}

TEST(NativeKeys, AKeyOutsideTheTableFallsBackToTheQtKey) {
    EXPECT_EQ(virtualKeyOr(25, 0x6d6), 'W');
    EXPECT_EQ(virtualKeyOr(0, 0x6d6), 0x6d6);
}

int64_t fixedClock() { return 42; }

TEST(NativeKeys, TheMonotonicClockNeverGoesBackAndCanBeReplaced) {
    int64_t last = monotonicNanoseconds();
    EXPECT_GT(last, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = monotonicNanoseconds();
        EXPECT_GE(now, last);
        last = now;
    }
    setNanosecondSource(fixedClock);
    EXPECT_EQ(monotonicNanoseconds(), 42);
    setNanosecondSource(nullptr);
    EXPECT_GE(monotonicNanoseconds(), last);
}

}  // namespace
}  // namespace kxos
