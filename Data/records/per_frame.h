// s_pfd (b6), the per-frame data: the frame's counters and the camera of this frame and the
// last, each in a 256-byte slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/camera.h"
#include "Data/records/constant_blocks.h"

namespace nebx {

struct HLSLPerFrameData {
    int32_t frameCounter;        // frames accumulated since the last reset
    int32_t lightCount;          // GPU light records, distant ones first
    int32_t distantLightCount;   // the first records: directional lights and suns
    int32_t portalCount;         // records of portals among the local ones
    int32_t triangleLightCount;  // emitting triangles of the mesh lights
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
static_assert(offsetof(HLSLPerFrameData, lightCount) == 4 &&
              offsetof(HLSLPerFrameData, distantLightCount) == 8 &&
              offsetof(HLSLPerFrameData, portalCount) == 12);
static_assert(offsetof(HLSLPerFrameData, triangleLightCount) == 16);
static_assert(offsetof(HLSLPerFrameData, frameValue) == 24);
static_assert(offsetof(HLSLPerFrameData, animationFrame) == 32);
static_assert(offsetof(HLSLPerFrameData, cam) == 48);
static_assert(offsetof(HLSLPerFrameData, camPrevFrame) == 304);

}  // namespace nebx
