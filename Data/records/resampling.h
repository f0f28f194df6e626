// The resampling (light-sampling kit) records: the parameter block (b73) and the elements
// of the reservoir, presampling and neighbour-offset buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

// Block D, the resampling parameter block (1456 bytes): the option fields in record order
// from the start; the rest is the scene's.
struct ResamplingParams {
    int32_t resamplingMode;                // 0
    int32_t biasCorrectionMode;            // 4
    int32_t numInitialSamples;             // 8
    int32_t numSpatialSamples;             // 12
    int32_t numFinalSamples;               // 16
    uint32_t reserved20[2];                // 20, 24
    int32_t discardInvisibleSamples;       // 28
    uint32_t reserved32;                   // 32
    int32_t disocclusionBoost;             // 36
    int32_t maxHistoryLength;              // 40
    int32_t spatialSamplingRadius;         // 44
    float depthThreshold;                  // 48
    float normalThreshold;                 // 52
    int32_t enablePermutationSampling;     // 56
    uint32_t reserved60;                   // 60
    int32_t debugHalfScreen;               // 64
    int32_t debugToggleMis;                // 68
    int32_t debugToggleBrdf;               // 72
    int32_t debugOptions;                  // 76
    int32_t localLightImportanceSampling;  // 80
    int32_t maxRenderPasses;               // 84
    int32_t regirOn;                       // 88
    int32_t regirBuildSamples;             // 92
    uint32_t scene[340];                   // 96 .. 1452
};
static_assert(sizeof(ResamplingParams) == 1456);
static_assert(offsetof(ResamplingParams, regirBuildSamples) == 92);
static_assert(sizeof(ResamplingParams) == kRtxdiParametersSize.cpuBytes);

// s_rtxdi_light_reservoirs and s_rtxdi_presampling elements; their inner words follow the
// light-sampling kit.
struct RTXDI_PackedReservoir {
    uint32_t words[6];
};
static_assert(sizeof(RTXDI_PackedReservoir) == 24);
struct RTXDI_PresampledLight {
    uint32_t words[2];
};
static_assert(sizeof(RTXDI_PresampledLight) == 8);
// s_rtxdi_neighbor_offsets: R8G8_SNORM pairs.
inline constexpr uint32_t kRtxdiNeighborOffsetBytes = 2;

}  // namespace nebx
