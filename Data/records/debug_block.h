// s_debug (b8), the block of the debug views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

// The debug block (96 bytes).
struct DebugBlock {
    int32_t debugMode;          // 0
    // Three words fill out the first 16-byte register, so mcSampleRadius starts the second one at
    // 16.
    uint32_t reserved4[3];      // 4 .. 12
    int32_t mcSampleRadius;     // 16
    int32_t mcDrawPixelGrid;    // 20
    int32_t mcPixel[2];         // 24, 28
    int32_t mcGridSize;         // 32
    int32_t mcShowOnlyLast;     // 36
    int32_t mcNumAaSamples;     // 40
    // Crosses the register boundary at 48; under HLSL constant-buffer packing an int3 or int[3]
    // would not start at 44.
    int32_t mcLevelSamples[3];  // 44, 48, 52
    uint32_t reserved56[6];     // 56 .. 76
    int32_t envShowDiff;        // 80
    float envDiffMult;          // 84
    int32_t envDrawSamples;     // 88
    int32_t envNumSamples;      // 92
};
static_assert(sizeof(DebugBlock) == 96);
// Catches words moved between fields while the total stays 96: 44 + 12 + 24 reserved bytes = 80.
static_assert(offsetof(DebugBlock, mcLevelSamples) == 44 && offsetof(DebugBlock, envShowDiff) == 80);
static_assert(sizeof(DebugBlock) == kDebugDataSize.cpuBytes);

}  // namespace nebx
