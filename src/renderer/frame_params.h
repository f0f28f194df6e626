// The frame-parameter blocks that the option applies write: plain records copied byte for
// byte into GPU constant buffers, so every offset is part of the shader-visible layout.
// The GPU-side blocks belong with the other shared shader layouts once those exist; the
// post-process parameter record belongs with the post-processing chain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// Block A, the exposure block (144 bytes).
struct ExposureBlock {
    // Switches in this block are 32-bit integers rather than bool, so each fills a whole four-byte
    // word and the compiler has no gap to pad. That is what lets the record be copied as raw
    // bytes.
    int32_t applyExposure;        // 0
    // A stop is a factor of two: 2 stops brighten by 4, -1 stop halves, and 0 leaves the image as
    // it is.
    float exposure;               // 4, in stops
    float hilightBurn;            // 8
    // PostProcessParams has a field of the same name. The two records are separate, so writing one
    // leaves the other unchanged.
    int32_t autoExposure;         // 12
    float exposureMultiplier[3];  // 16, 20, 24: red, green, blue
    // Completes the 16-byte group that starts at 16, so that the three multipliers and this word
    // can be read as one four-component vector.
    float one;                    // 28
    // The five words lie 4 bytes apart. Under HLSL constant-buffer packing an array would step 16
    // bytes per element, so a shader using those rules has to declare them as separate scalars or
    // vectors.
    int32_t frameFlags[5];        // 32 .. 48
    int32_t firstFrameMode;       // 52
    int32_t sampleIncrement;      // 56
    int32_t applyLut;             // 60
    float lutAmount;              // 64
    // Eleven words hold the place of 68 to 111, so that denoisePhase lands on 112. A field added
    // here must shorten the array by its own size, for example to 10 for one int32_t, and only
    // where the shader side leaves those words free.
    uint32_t reserved68[11];      // 68 .. 108
    int32_t denoisePhase;         // 112
    float noiseThreshold;         // 116
    int32_t activePixelsOverlay;  // 120
    int32_t hilightTranspPixels;  // 124
    int32_t aiDenoiserFlags;      // 128
    uint32_t reserved132[3];      // 132 .. 140
};
// The total catches a field added or dropped without adjusting a reserved array. It cannot see two
// fields of equal size changing places, which is why some offsets are asserted as well.
static_assert(sizeof(ExposureBlock) == 144);
static_assert(offsetof(ExposureBlock, lutAmount) == 64 && offsetof(ExposureBlock, denoisePhase) == 112);
static_assert(offsetof(ExposureBlock, noiseThreshold) == 116 &&
              offsetof(ExposureBlock, aiDenoiserFlags) == 128);

// Block B, the frame constants (688 bytes).
struct FrameConstants {
    // The intensity is already multiplied in: a channel of 0.2 at intensity 3 is stored as 0.6.
    // Multiplying by the intensity again in a shader would apply it twice.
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
    // Besides holding its place, this word has a prescribed content, as has reserved548: code that
    // fills the block must store 0 here rather than leave the old bytes.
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
    // Each four-float vector of this block starts on a multiple of 16, here 9 x 16, so a shader
    // can load it as one register. Keep that when moving fields.
    float envColor[4];                          // 144
    float envIntensity;                         // 160
    int32_t envMode;                            // 164
    int32_t envClampTexToOne;                   // 168
    // -1 stands for no texture, and 0 is a valid index. Test for >= 0, not for nonzero; a block
    // merely cleared to zero would name the first texture instead of none.
    int32_t envTextureIndex;                    // 172
    int32_t envUseImportanceSampling;           // 176
    int32_t importanceMapIndex;                 // 180
    int32_t importanceMapSize[2];               // 184, 188
    // A quarter turn is 0.25, not 90: a value in degrees would count as whole turns. In the render
    // tests 0.5 brings a sun at azimuth 90 to where one at 270 stands.
    float envTexRotation;                       // 192, fraction of a turn
    // The mirror acts before the rotation on where the sun appears. With a quarter turn, azimuth
    // 90 is mirrored to 270 and then turned to 180, as the render tests expect; turning first
    // would give 0, which the mirror leaves at 0.
    int32_t envTexFlipHor;                      // 196
    // Fills 200 to 207 so that bgColor starts on the next multiple of 16, at 208. reserved296 and
    // reserved344 do the same for fogColor and scatterFogColor.
    uint32_t reserved200[2];                    // 200, 204
    float bgColor[4];                           // 208
    int32_t bgMode;                             // 224
    uint32_t reserved228[2];                    // 228, 232
    int32_t bgMapping;                          // 236
    float bgRotation;                           // 240, fraction of a turn
    int32_t bgFit;                              // 244
    float bgIntensity;                          // 248
    int32_t bgUseForRefrAndMirror;              // 252
    // The fog fields come in pairs that share an index: element 1 of each, with row 1 of fogColor,
    // describes the second fog. Values are grouped by field and not by fog, so one fog cannot be
    // copied as a single run of bytes.
    int32_t fogEnable[2];                       // 256, 260
    // Multiplied by a length in scene units this gives a plain number: 0.01 over 100 units is 1.
    // If the scene's unit changes, this value must scale inversely to the fog heights and starts.
    float fogExtinction[2];                     // 264, 268: per scene unit
    float fogHeight[2];                         // 272, 276: scene units
    float fogStart[2];                          // 280, 284: scene units
    float fogMaxOpacity[2];                     // 288, 292
    uint32_t reserved296[2];                    // 296, 300
    float fogColor[2][4];                       // 304, 320
    int32_t scatterFogEnable;                   // 336
    // Stored as a reciprocal: a fog distance of 50 scene units is 0.02 here. A distance of zero
    // has no finite reciprocal, so the writer must deal with it before dividing.
    float scatterFogInvDistance;                // 340: per scene unit
    uint32_t reserved344[2];                    // 344, 348
    float scatterFogColor[4];                   // 352
    float scatterFogEmission[4];                // 368
    float scatterFogExtinction[4];              // 384: per scene unit
    // Measured against the fog distance, unlike the extinction above. Multiplying by
    // scatterFogInvDistance converts it: a density of 1 at a fog distance of 50 is 0.02 per scene
    // unit.
    float scatterFogDensity[4];                 // 400: per fog distance
    float scatterFogHeight;                     // 416
    float scatterFogStart;                      // 420
    float scatterFogEnd;                        // 424
    float scatterFogLightBoost;                 // 428
    float scatterFogMaxOpacity;                 // 432
    int32_t scatterFogAffectSecRays;            // 436
    int32_t scatterFogScatterGi;                // 440
    int32_t scatterFogOnlyInfDirectLights;      // 444
    // Seven indices take 28 bytes, from 448 up to scatterFogColorTexMult at 476. An eighth would
    // move that field and everything after it.
    int32_t scatterFogTextureIndex[7];          // 448 .. 472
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
    uint32_t reserved580[3];                    // 580 .. 588
    // Raw words, whatever type each value has. A float must be stored by its bit pattern, for
    // instance with memcpy; plain assignment converts it, and 0.5f would become 0.
    uint32_t sky[22];                           // 592 .. 676: sky and cloud values of the scene
    uint32_t reserved680[2];                    // 680, 684
};
// 688 is 43 x 16. The other constant blocks are also whole multiples of 16 bytes, the register
// size of constant buffers, so growing one means growing it by 16.
static_assert(sizeof(FrameConstants) == 688);
static_assert(offsetof(FrameConstants, envColor) == 144 && offsetof(FrameConstants, envTexRotation) == 192);
static_assert(offsetof(FrameConstants, bgColor) == 208 && offsetof(FrameConstants, bgMapping) == 236);
static_assert(offsetof(FrameConstants, fogEnable) == 256 && offsetof(FrameConstants, fogColor) == 304);
static_assert(offsetof(FrameConstants, scatterFogEnable) == 336 &&
              offsetof(FrameConstants, scatterFogColor) == 352);
static_assert(offsetof(FrameConstants, scatterFogExtinction) == 384 &&
              offsetof(FrameConstants, scatterFogHeight) == 416);
static_assert(offsetof(FrameConstants, scatterFogTextureIndex) == 448);
static_assert(offsetof(FrameConstants, scatterFogColorTexMult) == 476);
// Twelve four-byte fields lie between 476 and 524, so with the assertion before it this one
// narrows a shifted offset down to that run.
static_assert(offsetof(FrameConstants, scatterFogRaymarchMaxSteps) == 524);
static_assert(offsetof(FrameConstants, clampSecIntensity) == 532 &&
              offsetof(FrameConstants, lcEnabled) == 544);
static_assert(offsetof(FrameConstants, upscalingBias) == 564 && offsetof(FrameConstants, numMattes) == 576);
static_assert(offsetof(FrameConstants, sky) == 592);

// Block C, the ambient-occlusion block (80 bytes).
struct AmbientOcclusionBlock {
    float occludedColor[4];    // 0
    float unoccludedColor[4];  // 16
    // The radius doubles as the switch, as the block has no separate enable field. Code that turns
    // ambient occlusion off has to store 0 here, whatever radius the option keeps.
    float radius;              // 32, 0 while ambient occlusion is off
    float distribution;        // 36
    float falloff;             // 40
    // These three words cross the 16-byte boundary at 48. HLSL packing would move a
    // three-component vector to 48, so a shader under those rules needs three scalars to read 44,
    // 48 and 52.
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

// The debug block (96 bytes).
struct DebugBlock {
    int32_t debugMode;          // 0
    uint32_t reserved4[3];      // 4 .. 12
    int32_t mcSampleRadius;     // 16
    int32_t mcDrawPixelGrid;    // 20
    int32_t mcPixel[2];         // 24, 28
    int32_t mcGridSize;         // 32
    int32_t mcShowOnlyLast;     // 36
    int32_t mcNumAaSamples;     // 40
    // Crosses the boundary at 48 in the same way as the bias of the ambient-occlusion block, and
    // needs the same care in the shader's declaration.
    int32_t mcLevelSamples[3];  // 44, 48, 52
    uint32_t reserved56[6];     // 56 .. 76
    int32_t envShowDiff;        // 80
    float envDiffMult;          // 84
    int32_t envDrawSamples;     // 88
    int32_t envNumSamples;      // 92
};
static_assert(sizeof(DebugBlock) == 96);
static_assert(offsetof(DebugBlock, mcLevelSamples) == 44 && offsetof(DebugBlock, envShowDiff) == 80);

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
    // The 340 words are what remains after the option fields: (1456 - 96) / 4. Code that applies
    // options must stop at 96 and not clear or copy the whole record, or it would overwrite the
    // scene's part.
    uint32_t scene[340];                   // 96 .. 1452
};
static_assert(sizeof(ResamplingParams) == 1456);
// Pins the last option field, so a field inserted anywhere before it fails to compile instead of
// shifting the scene's words.
static_assert(offsetof(ResamplingParams, regirBuildSamples) == 92);

// The gizmo manager's settings record (76 bytes), copied into and out of the camera
// parameters.
struct GizmoParams {
    int32_t mode;           // 0
    int32_t value;          // 4
    uint8_t space;          // 8
    uint8_t flags[6];       // 9 .. 14
    // Reduce the bit to 0 or 1 before storing it. The masked word, 0x100, does not fit a byte and
    // would be cut to 0, losing the flag.
    uint8_t managerFlag;    // 15: bit 8 of the manager's flag word
    uint8_t switches[3];    // 16 .. 18, each paired with one of switchValues
    // Makes the gap before the floats explicit. Without it the compiler would insert a padding
    // byte at the same place, whose content is not defined when the record is copied.
    uint8_t reserved19;     // 19
    float switchValues[3];  // 20 .. 28
    float values[11];       // 32 .. 72
};
static_assert(sizeof(GizmoParams) == 76);
static_assert(offsetof(GizmoParams, switchValues) == 20 && offsetof(GizmoParams, values) == 32);

// The post-process parameter record handed to the post-processing chain every frame.
// Fields marked reserved are the chain's own.
struct PostProcessParams {
    // No offsets are asserted for this record, so its layout is whatever the compiler's alignment
    // gives. Whoever fills it and whoever reads it must be built from the same declaration.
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
    // This and the next four fields are constants of the Hable curve, the one toneMapType 1
    // selects.
    float hableShoulderStrength;
    float hableLinearStrength;
    float hableLinearAngle;
    float hableToeStrength;
    float hableWhitePoint;
    float contrast;
    // A single byte before floats: with the usual four-byte alignment three padding bytes follow,
    // as they do after colorBalanceOn and chromaticOn. Their content is undefined, so compare two
    // records field by field and not with memcmp.
    uint8_t hslCorrectionOn;
    float hslCorrection[3];  // hue, saturation, lightness
    uint8_t colorBalanceOn;
    // Channel c of range r is at 3 * r + c: the green of the highlights is 3 * 2 + 1 = 7, and the
    // last three entries apply to all ranges.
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
