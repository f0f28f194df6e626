// s_pfd (b6), the per-frame data: the frame's counters and the camera of this frame and the
// last, each in a 256-byte slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/camera.h"
#include "Data/records/constant_blocks.h"

namespace nebx {

struct HLSLPerFrameData {
    int32_t frameCounter;  // frames accumulated since the last reset
    int32_t lightCount;
    int32_t lightValue;
    int32_t reserved0;
    int32_t sceneValue;
    int32_t reserved1;
    float frameValue;  // passed by the core with each upload
    float unitLength;  // length of one scene unit
    float animationFrame;
    int32_t reserved2[3];
    HLSLCameraData cam;
    uint8_t camPadding[8];
    HLSLCameraData camPrevFrame;
};
static_assert(sizeof(HLSLPerFrameData) == kPerFrameDataSize.shaderBytes);
static_assert(offsetof(HLSLPerFrameData, frameValue) == 24);
static_assert(offsetof(HLSLPerFrameData, animationFrame) == 32);
static_assert(offsetof(HLSLPerFrameData, cam) == 48);
static_assert(offsetof(HLSLPerFrameData, camPrevFrame) == 304);

}  // namespace nebx
