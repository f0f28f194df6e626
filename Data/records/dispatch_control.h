// s_control, the block every ray dispatch reads: the sample, the rows of the device and the
// parameters of the query and baking passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

struct HLSLCreateImportanceMapControlData {
    uint32_t texID, resX, resY, stage, currPass, srcTexIdx, dstTexIdx, isLastPass;
};
static_assert(sizeof(HLSLCreateImportanceMapControlData) == 32);
struct HLSLBakeLightTextureControlData {
    int32_t brdfID, isDisc, isMesh, outResX, outResY;
};
static_assert(sizeof(HLSLBakeLightTextureControlData) == 20);

// s_control; the CPU block is 192 bytes with the 12 bytes after it zero.
struct HLSLControlData {
    uint32_t aaSampleIdx;
    uint32_t reserved0;
    uint32_t maxShadowRaysPerWarp;
    uint32_t localResultsSizePerWarp;
    uint32_t rowGroupSize, rowStrideOffset, rowStride, rowTotalForDevice;
    uint32_t hasNonIDUVWScale;
    uint32_t intersectionFlags;
    uint32_t numMinDistSamples;
    uint32_t findClosestHitPixelX, findClosestHitPixelY;
    uint32_t reserved1[3];
    float findMinDistP1[4], findMinDistP2[4], findMinDistDir[4];
    float heatMapMult;
    uint32_t reserved2[3];
    HLSLCreateImportanceMapControlData createImpMap;
    HLSLBakeLightTextureControlData bakeLightTex;
};
static_assert(sizeof(HLSLControlData) == kControlDataSize.shaderBytes);
static_assert(offsetof(HLSLControlData, rowTotalForDevice) == 28);
static_assert(offsetof(HLSLControlData, findClosestHitPixelY) == 48);
static_assert(offsetof(HLSLControlData, findMinDistP1) == 64);
static_assert(offsetof(HLSLControlData, findMinDistDir) == 96);
static_assert(offsetof(HLSLControlData, heatMapMult) == 112);
static_assert(offsetof(HLSLControlData, createImpMap) == 128);

// The control block as the CPU writes it: the shader record and zeros up to 192 bytes.
struct SceneControlBlock {
    HLSLControlData fields;
    uint32_t tail[3];
};
static_assert(sizeof(SceneControlBlock) == kControlDataSize.cpuBytes);

}  // namespace nebx
