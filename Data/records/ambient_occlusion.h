// s_dirt (b14), the ambient-occlusion block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

// Block C, the ambient-occlusion block (80 bytes).
struct AmbientOcclusionBlock {
    float occludedColor[4];    // 0
    float unoccludedColor[4];  // 16
    float radius;              // 32, 0 while ambient occlusion is off
    float distribution;        // 36
    float falloff;             // 40
    float bias[3];             // 44, 48, 52
    int32_t affectAlpha;       // 56
    int32_t invert;            // 60
    int32_t doubleSided;       // 64
    int32_t numSamples;        // 68
    int32_t enableGlossyGi;    // 72
    uint32_t reserved76;       // 76
};
static_assert(sizeof(AmbientOcclusionBlock) == 80);
static_assert(offsetof(AmbientOcclusionBlock, affectAlpha) == 56 &&
              offsetof(AmbientOcclusionBlock, enableGlossyGi) == 72);
static_assert(sizeof(AmbientOcclusionBlock) == kTexDirtDataSize.cpuBytes);

}  // namespace nebx
