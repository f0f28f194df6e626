// s_options (b5), the frame constants the render options write, and the cloud fields the
// scene writes into its tail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/constant_blocks.h"

namespace nebx {

// The seven scatter-fog texture indices: where the fog's two texture graphs start in the
// shading-graph words and the result slots of their inputs; -1 for none.
enum FogTextureIndex : int32_t {
    kFogDensityGraph = 0,
    kFogDensitySlot,
    kFogTransparencySlot,
    kFogColorGraph,
    kFogColorSlot,
    kFogEmissionSlot,
    kFogEmissionMultSlot,
    kFogTextureIndexCount,
};

// Block B, the frame constants (688 bytes).
struct FrameConstants {
    float ambient[4];                           // 0: colour x intensity, 1.0
    int32_t enableLights;                       // 16
    int32_t enableLightTree;                    // 20
    int32_t useRtxdi;                           // 24
    float lightTreeEvenSplitCoeff;              // 28
    float lightTreeClampThreshold;              // 32
    int32_t lightTreeNumSamples;                // 36
    int32_t useShadingGraphs;                   // 40
    int32_t useShadingGraphsGlossyAndGi;        // 44
    int32_t useShadingGraphsBumpAndNormalMaps;  // 48
    int32_t numTotalBounces;                    // 52
    int32_t enableGi;                           // 56
    int32_t reserved60;                         // 60, written 0
    int32_t numGiBounces;                       // 64
    int32_t enableRefl;                         // 68
    int32_t enableCoat;                         // 72
    int32_t numReflBounces;                     // 76
    float minReflGlossiness;                    // 80
    int32_t enableRefr;                         // 84
    int32_t numRefrBounces;                     // 88
    int32_t enableBump;                         // 92
    int32_t enableNormalMaps;                   // 96
    int32_t enableTranspShadows;                // 100
    int32_t enableClipOpacityMaps;              // 104
    float emissionMult;                         // 108
    float globalBumpMult;                       // 112
    float globalNormalMapMult;                  // 116
    int32_t enableRrTermination;                // 120
    float rrMinTermProb;                        // 124
    float rrMaxTermProb;                        // 128
    int32_t enableReflCaustics;                 // 132
    int32_t numAreaLightSamples;                // 136
    int32_t lightRectSamplingStrategy;          // 140
    float envColor[4];                          // 144
    float envIntensity;                         // 160
    int32_t envMode;                            // 164
    int32_t envClampTexToOne;                   // 168
    int32_t envTextureIndex;                    // 172
    int32_t envUseImportanceSampling;           // 176
    int32_t importanceMapIndex;                 // 180
    int32_t importanceMapSize[2];               // 184, 188
    float envTexRotation;                       // 192, fraction of a turn
    int32_t envTexFlipHor;                      // 196
    int32_t envTexTransfer;                     // 200: 0 linear, 1 power, 2 sRGB, 3 sRGB for 8-bit files
    float envTexPower;                          // 204, of transfer 1
    float bgColor[4];                           // 208
    int32_t bgMode;                             // 224
    uint32_t reserved228;                       // 228
    int32_t bgTextureIndex;                     // 232, the background image, -1 none
    int32_t bgMapping;                          // 236
    float bgRotation;                           // 240, fraction of a turn
    int32_t bgFit;                              // 244
    float bgIntensity;                          // 248
    int32_t bgUseForRefrAndMirror;              // 252
    int32_t fogEnable[2];                       // 256, 260
    float fogExtinction[2];                     // 264, 268: per scene unit
    float fogHeight[2];                         // 272, 276: scene units
    float fogStart[2];                          // 280, 284: scene units
    float fogMaxOpacity[2];                     // 288, 292
    uint32_t reserved296[2];                    // 296, 300
    float fogColor[2][4];                       // 304, 320
    int32_t scatterFogEnable;                   // 336
    float scatterFogInvDistance;                // 340: per scene unit
    uint32_t reserved344[2];                    // 344, 348
    float scatterFogColor[4];                   // 352
    float scatterFogEmission[4];                // 368
    float scatterFogExtinction[4];              // 384: per scene unit
    float scatterFogDensity[4];                 // 400: per fog distance
    float scatterFogHeight;                     // 416
    float scatterFogStart;                      // 420
    float scatterFogEnd;                        // 424
    float scatterFogLightBoost;                 // 428
    float scatterFogMaxOpacity;                 // 432
    int32_t scatterFogAffectSecRays;            // 436
    int32_t scatterFogScatterGi;                // 440
    int32_t scatterFogOnlyInfDirectLights;      // 444
    int32_t scatterFogTextureIndex[7];          // 448 .. 472, by FogTextureIndex
    float scatterFogColorTexMult;               // 476
    float scatterFogEmissionTexMult;            // 480
    int32_t scatterFogBuiltInSmoke;             // 484
    float scatterFogTexSize;                    // 488
    int32_t scatterFogTexNumIterations;         // 492
    float scatterFogTexExponent;                // 496
    int32_t scatterFogGroundFog;                // 500
    float scatterFogGroundFogInvDistance;       // 504
    float scatterFogGroundFogHeight;            // 508
    float scatterFogGroundFogTransition;        // 512
    float scatterFogRaymarchStepSize;           // 516
    float scatterFogRaymarchCutoff;             // 520
    int32_t scatterFogRaymarchMaxSteps;         // 524
    uint32_t reserved528;                       // 528
    int32_t clampSecIntensity;                  // 532
    float maxSecIntensity;                      // 536
    float invMaxSceneDepth;                     // 540
    int32_t lcEnabled;                          // 544
    int32_t reserved548;                        // 548, written 0
    float lcCellSize;                           // 552
    int32_t lcSampleLimit;                      // 556
    float lcRetraceThreshold;                   // 560
    float upscalingBias;                        // 564
    int32_t aaFilter;                           // 568
    int32_t renderElementFlags;                 // 572
    int32_t numMattes;                          // 576
    // 580: output kinds nobody reads this frame (bit k: kind k), which the path tracer
    // leaves unwritten; 0 writes every bound output.
    uint32_t skippedOutputs;
    // 584: "Additional" holds the camera ray's emission (alpha 1) and background (alpha 0) for
    // their elements; 0 leaves it unwritten, as the filters add it back to what they smooth.
    uint32_t cameraLightInAdditional;
    uint32_t reserved588;     // 588
    uint32_t sky[22];         // 592 .. 676: sky and cloud values of the scene
    uint32_t reserved680[2];  // 680, 684
};
static_assert(sizeof(FrameConstants) == 688);
static_assert(offsetof(FrameConstants, envColor) == 144 && offsetof(FrameConstants, envTexRotation) == 192);
static_assert(offsetof(FrameConstants, bgColor) == 208 && offsetof(FrameConstants, bgMapping) == 236);
static_assert(offsetof(FrameConstants, fogEnable) == 256 && offsetof(FrameConstants, fogColor) == 304);
static_assert(offsetof(FrameConstants, scatterFogEnable) == 336 &&
              offsetof(FrameConstants, scatterFogColor) == 352);
static_assert(offsetof(FrameConstants, scatterFogExtinction) == 384 &&
              offsetof(FrameConstants, scatterFogHeight) == 416);
static_assert(offsetof(FrameConstants, scatterFogTextureIndex) == 448 && kFogTextureIndexCount == 7);
static_assert(offsetof(FrameConstants, scatterFogColorTexMult) == 476);
static_assert(offsetof(FrameConstants, scatterFogRaymarchMaxSteps) == 524);
static_assert(offsetof(FrameConstants, clampSecIntensity) == 532 &&
              offsetof(FrameConstants, lcEnabled) == 544);
static_assert(offsetof(FrameConstants, upscalingBias) == 564 && offsetof(FrameConstants, numMattes) == 576);
static_assert(offsetof(FrameConstants, skippedOutputs) == 580 && offsetof(FrameConstants, sky) == 592);
static_assert(offsetof(FrameConstants, cameraLightInAdditional) == 584);
static_assert(sizeof(FrameConstants) == kOptionsSize.cpuBytes);

// The cloud fields of s_options, from byte 592 to the end of the shader struct; the CPU
// block clears 96 bytes from 592, the last 8 of them past the struct.
struct HLSLCloudParameters {
    float offset[2];
    float phase[2];
    float start, range, end, reserved0;
    float sunDirection[3];
    float one;
    float density, variety, timeOfDay, cirrusAmount;
    float sceneCloudValue, sceneUnitLength, sunProperty;
    int32_t numContrails, enable, shadowEnable;
};
inline constexpr uint32_t kCloudParametersOffset = 592;
inline constexpr uint32_t kCloudParametersClearBytes = 96;
static_assert(sizeof(HLSLCloudParameters) == 88);
static_assert(kCloudParametersOffset + sizeof(HLSLCloudParameters) == kOptionsSize.shaderBytes);
static_assert(kCloudParametersOffset + kCloudParametersClearBytes == kOptionsSize.cpuBytes);
static_assert(offsetof(HLSLCloudParameters, sunDirection) == 624 - 592);
static_assert(offsetof(HLSLCloudParameters, density) == 640 - 592);
static_assert(offsetof(HLSLCloudParameters, timeOfDay) == 648 - 592);
static_assert(offsetof(HLSLCloudParameters, numContrails) == 668 - 592);
static_assert(offsetof(HLSLCloudParameters, shadowEnable) == 676 - 592);
static_assert(offsetof(FrameConstants, sky) == kCloudParametersOffset);

}  // namespace nebx
