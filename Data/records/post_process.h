// The root constants of the post-processing passes, 32-bit values in the order the kernels
// read them (register b0 of space 0), and the register plan the passes share: textures and
// output buffers from t0 of space 0, structured buffers from t0 of space 1, unordered-access
// outputs from u0, static samplers from s0.
#pragma once

#include <cstdint>

namespace nebx {

inline constexpr uint32_t kPostStructuredSpace = 1;
inline constexpr uint32_t kPostConstantBufferSpace = 1;
// Motion-blur tiles are this many pixels on a side.
inline constexpr uint32_t kMotionBlurTileSize = 24;

// The viewport filter works on colour over albedo: channels whose albedo is at most this
// (the sky, light geometry) are neither divided nor multiplied back.
inline constexpr float kLeastFilterAlbedo = 0.001f;

// The largest finite half float. Colours and their moments that go into the half-float
// buffers of the frame and the viewport filter saturate here: a sun seen in a mirror gives
// single samples far beyond it, which would turn infinite, and the filters' weights of zero
// times infinity would spread NaN over whole blocks of the viewport, frame after frame.
inline constexpr float kLargestHalf = 65504.0f;

// Whether debug texture `id` shows one of the see-through (checker) layer's buffers: 11 to
// 20 are those of 1 to 10 for that layer.
inline constexpr bool debugTextureShowsCheckerLayer(int32_t id) { return id >= 11 && id <= 20; }

struct ResolveConstants {
    float rawBlendAmount;
    uint32_t usingAiDenoiser;
    uint32_t renderWidth;
    uint32_t renderHeight;
    float preExposure = 1.0f;  // the beauty's scale, which "Additional" takes before it is added
};
static_assert(sizeof(ResolveConstants) == 5 * 4);

struct TaaConstants {
    uint32_t reset;
};

struct MotionBlurTileConstants {
    uint32_t tileSize;
    uint32_t width;
    uint32_t height;
    uint32_t checkerOn;
    uint32_t upscaled2x;
};
static_assert(sizeof(MotionBlurTileConstants) == 5 * 4);

struct MotionBlurGatherConstants {
    float exposureTime;
    float frameRate;
    uint32_t tileSize;
    uint32_t usingAI;
    uint32_t checkerOn;
    uint32_t upscaled2x;
};
static_assert(sizeof(MotionBlurGatherConstants) == 6 * 4);

struct BloomDownscaleConstants {
    uint32_t iteration;
    float threshold;
    // The composite's exposure of the frame (its exposureAndWB and auto exposure): the first
    // downscale holds the threshold against the colour as the picture shows it, so that an
    // exposure that darkens a brightly lit scene does not make all of it glow.
    float exposureAndWB[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    int32_t autoExposureOn = 0;
};

struct BloomUpscaleConstants {
    float intensity;
};

struct TemporalFilterConstants {
    uint32_t enabled;
    uint32_t isCheckerboard;
    uint32_t aaSampleIdx;
};

struct WaveletFilterConstants {
    uint32_t enabled;
    uint32_t waveletIteration;
    uint32_t numIterations;
    float strength;
    uint32_t isCheckerboard;
    uint32_t frameIdx;
    float preExposure = 1.0f;  // the beauty's scale, which "Additional" takes before it is added
};
static_assert(sizeof(WaveletFilterConstants) == 7 * 4);

// The wavelet passes' ids, made once a frame from the surface ids and the albedo: a group of
// kFilterIdGroupX x kFilterIdGroupY pixels each.
inline constexpr uint32_t kFilterIdGroupX = 64, kFilterIdGroupY = 4;
struct FilterIdConstants {
    uint32_t width;
    uint32_t height;
    uint32_t isCheckerboard;
    uint32_t frameIdx;
};

struct AutoExposureConstants {
    uint32_t iteration;
    uint32_t finalIteration;
    uint32_t width;
    uint32_t height;
    uint32_t resLineStride;
    uint32_t historyIndex;
    uint32_t historyLength;
    float targetLuma;
    float minEV;
    float maxEV;
    float clampValue;
    uint32_t frameWidth;
    uint32_t frameHeight;
    uint32_t storeStableValue;
    // The beauty's scale: the measure divides it out, so that the exposure it finds is that
    // of the radiance, as the linear elements are exposed.
    float preExposure = 1.0f;
};
static_assert(sizeof(AutoExposureConstants) == 15 * 4);
// Floats of the "Auto Exposure" buffer: the exposure used, the stable value, then a ring
// of the last exposures.
inline constexpr uint32_t kAutoExposureFloats = 256;
inline constexpr uint32_t kAutoExposureRing = 254;

struct CompositeConstants {
    int32_t overscan[2];
    int32_t colorCorrected;
    float hilightBurn;
    int32_t shouldApplyLUT;
    float lutAmount;
    int32_t lutIs3D;
    int32_t lutSideSize;
    float lutDomainMin[4];
    float lutCubeSideInv[4];
    float exposureAndWB[4];
    int32_t debugTextureId;
    int32_t aiDenoiserActive;
    int32_t renderWidth;
    int32_t renderHeight;
    int32_t autoExposureOn;
    int32_t filmicType;
    float filmicGamma;
    float hableShoStr;
    float hableLinStr;
    float hableLinAngle;
    float hableToeStr;
    float hableYScale;
    float hslCorrection[4];
    float contrastSlope;
    float contrastBias;
    float chromaticAber;
    int32_t colorBalanceOn;
    float balanceShadows[4];
    float balanceMidtones[4];
    float balanceHighlights[4];
    float balanceAll[4];
    int32_t hdrOn;
    float hdrWhiteLevel;
    float hdrLuminanceClamp;
    int32_t debugTextureIdB;
    float debugTexCmpLine;
    // 1: a partly covered pixel gets its surface's own colour, without the background the
    // render mixed in (the image of a file with straight alpha).
    int32_t straightAlpha;
};
static_assert(sizeof(CompositeConstants) == 62 * 4);

struct FinalBlitConstants {
    int32_t blendOverlay;
    int32_t displayActivePixels;
    int32_t rasterBorderWidth;
    float noiseThreshold;
    float gridColor[3];
    float gridLineWidth;
    int32_t highlightTransparentPixels;
    int32_t checkeredAlpha;
    int32_t upscaled2x;
    // The selection outline over the overlay's surface ids (width 0: none); the overlay's size.
    int32_t outlineWidth;
    int32_t outlineInnerContours;
    float outlineColor[3];  // around selected instances
    uint32_t idWidth;
    uint32_t idHeight;
    float outlineHoverColor[3];  // around hovered instances that are not selected
};
static_assert(sizeof(FinalBlitConstants) == 21 * 4);

// How the final blit outlines an instance: a two-bit mark per surface id (instance id + 1),
// sixteen to a word of the blit's outline buffer.
enum OutlineMark : uint32_t { kOutlineNone = 0, kOutlineSelected = 1, kOutlineHovered = 2 };
inline constexpr uint32_t kOutlineMarksPerWord = 16;
inline constexpr uint32_t outlineMarkWord(uint32_t surfaceId) {
    return (surfaceId - 1) / kOutlineMarksPerWord;
}
inline constexpr uint32_t outlineMarkShift(uint32_t surfaceId) {
    return 2 * ((surfaceId - 1) % kOutlineMarksPerWord);
}

}  // namespace nebx
