// The frame-parameter blocks that the option applies write: the kernels' blocks, and the
// gizmo settings and the post-process parameter record, which stay on the CPU. They sit with
// the records because the option tables, below everything that reads them, write them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/ambient_occlusion.h"
#include "Data/records/debug_block.h"
#include "Data/records/frame_constants.h"
#include "Data/records/image_options.h"
#include "Data/records/resampling.h"

namespace nebx {

// The gizmo manager's settings record (76 bytes), copied into and out of the camera
// parameters.
struct GizmoParams {
    int32_t mode;           // 0
    int32_t value;          // 4
    uint8_t space;          // 8
    uint8_t flags[6];       // 9 .. 14
    uint8_t managerFlag;    // 15: bit 8 of the manager's flag word
    uint8_t switches[3];    // 16 .. 18, each paired with one of switchValues
    uint8_t reserved19;     // 19
    float switchValues[3];  // 20 .. 28
    float values[11];       // 32 .. 72
};
static_assert(sizeof(GizmoParams) == 76);
static_assert(offsetof(GizmoParams, switchValues) == 20 && offsetof(GizmoParams, values) == 32);

// The post-process parameter record handed to the post-processing chain every frame.
// Fields marked reserved are the chain's own.
struct PostProcessParams {
    int32_t temporalFilterOn;
    int32_t spatialFilterOn;
    int32_t iterations;
    int32_t temporalAaOn;
    int32_t bloomOn;
    float bloomIntensity;
    float bloomThreshold;
    int32_t bloomIterations;
    int32_t overscanX;
    int32_t overscanY;
    float strength;
    int32_t motionBlurOn;
    float motionBlurExposureTime;
    int32_t debugTextureId;
    int32_t debugTextureIdB;
    float debugTextureCmpLine;
    uint32_t reserved0;
    float denoiserDuration;
    uint32_t reserved1;
    int32_t aiFirstSample;
    uint32_t reserved2;
    int32_t autoExposure;
    float autoExposureTime;
    float autoExposureClamp;
    int32_t toneMapType;  // 0 none, 1 Hable, 2 AMPAS
    float filmicGamma;
    float hableShoulderStrength;
    float hableLinearStrength;
    float hableLinearAngle;
    float hableToeStrength;
    float hableWhitePoint;
    float contrast;
    uint8_t hslCorrectionOn;
    float hslCorrection[3];  // hue, saturation, lightness
    uint8_t colorBalanceOn;
    float colorBalance[12];  // shadows, midtones, highlights, all; r, g, b each
    uint8_t chromaticOn;
    float chromaticValue;
    uint8_t reservedByte;
    uint8_t skipDenoising;
    float hdrWhiteLevel;
    float hdrLuminanceClamp;
    float vpUpscaleSharpness;
};

}  // namespace nebx
