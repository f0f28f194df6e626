// s_imgOpts (b4), the image-options block the exposure and display options write.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

// What the exposure block's table words describe.
enum LutKind : int32_t { kLutNone = 0, kLutThreeD = 1, kLutOneD = 2 };

// Block A, the exposure block (144 bytes).
struct ExposureBlock {
    int32_t applyExposure;        // 0
    float exposure;               // 4, in stops
    float hilightBurn;            // 8
    int32_t autoExposure;         // 12
    float exposureMultiplier[3];  // 16, 20, 24: red, green, blue
    float one;                    // 28
    int32_t frameFlags[5];        // 32 .. 48
    int32_t firstFrameMode;       // 52
    int32_t sampleIncrement;      // 56
    int32_t applyLut;             // 60
    float lutAmount;              // 64
    int32_t lutSize;              // 68: entries per axis, 0 without a table
    int32_t lutKind;              // 72: one of LutKind
    uint32_t reserved76;          // 76
    float lutDomainMin[4];        // 80 .. 92: red, green, blue, 1
    float lutDomainMax[4];        // 96 .. 108: red, green, blue, 1
    int32_t denoisePhase;         // 112
    float noiseThreshold;         // 116
    int32_t activePixelsOverlay;  // 120
    int32_t hilightTranspPixels;  // 124
    int32_t aiDenoiserFlags;      // 128
    uint32_t reserved132[3];      // 132 .. 140
};
static_assert(sizeof(ExposureBlock) == 144);
static_assert(offsetof(ExposureBlock, lutAmount) == 64 && offsetof(ExposureBlock, denoisePhase) == 112);
static_assert(offsetof(ExposureBlock, lutSize) == 68 && offsetof(ExposureBlock, lutKind) == 72 &&
              offsetof(ExposureBlock, lutDomainMin) == 80 && offsetof(ExposureBlock, lutDomainMax) == 96);
static_assert(offsetof(ExposureBlock, noiseThreshold) == 116 &&
              offsetof(ExposureBlock, aiDenoiserFlags) == 128);
static_assert(sizeof(ExposureBlock) == kImageOptionsSize.cpuBytes);

// The scale ray generation gives each pixel's mean colour before it is stored in the half-float
// beauty: the largest power of two not above the camera's exposure. A physical camera's
// exposure takes the radiance of a sun or a lamp seen directly, far past the largest half, down
// to what the picture shows, so the beauty keeps it; everything that reads the beauty divides
// it back out. A power of two scales exactly: an image with an exposure of 1 stays bit for bit,
// and any other loses nothing to the scale itself. Not above any component's (a white balance
// gives each its own): a channel exposed less than the others, whose exposed value a half
// float holds, is never clipped in the beauty. A component of 0 shows black however it is
// stored, and takes no part.
inline float preExposureOf(const ExposureBlock& b) {
    float m = 0.0f;
    for (const float c : b.exposureMultiplier)
        if (c > 0.0f && (m == 0.0f || c < m)) m = c;
    if (!(m > 0.0f) || !std::isfinite(m)) return 1.0f;
    return std::ldexp(1.0f, std::clamp(int(std::floor(std::log2(m))), -64, 64));
}

}  // namespace nebx
