// The per-frame decisions of the core that depend only on numbers: exposure and white
// balance, denoise phase, blend weight, denoiser and frame flags, first-frame mode, the
// light-cache and ReGIR dispatch sizes, which compute passes a frame submits, which
// path-tracing dispatches it records and when a frame at the sample limit is stable. The
// core feeds them its state; keeping them free of GPU objects lets each rule be checked on
// its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "Data/records/frame_params.h"

namespace nebx {

struct SceneFogTextures;

// A frame-parameter block is uploaded only when its bytes differ from the copy the GPU
// already holds.
template <typename Block>
bool blocksDiffer(const Block& current, const Block& uploaded) {
    return std::memcmp(&current, &uploaded, sizeof(Block)) != 0;
}

// ---- Defaults of the frame parameters

// Block B as the option defaults leave it.
void initFrameConstants(FrameConstants& block);
// Block A: 1.0 for the highlight burn, the three exposure multipliers, the constant word and
// the look-up-table amount; sample increment 1.
void initExposureBlock(ExposureBlock& block);
// Block C: opaque black occluded colour, white unoccluded colour, one sample.
void initAmbientOcclusionBlock(AmbientOcclusionBlock& block);
// The debug block as the debug options' defaults leave it.
void initDebugBlock(DebugBlock& block);
// The gizmo manager's settings record at its defaults.
void initGizmoParams(GizmoParams& params);

// ---- Exposure

// What the exposure multipliers are computed from: the active camera's exposure settings
// and two values of the scene's camera data.
struct CameraExposure {
    int32_t exposureMode = 0;  // 0 none, 2 from the exposure value, else from the ISO value
    float fNumber = 8;
    float shutterSpeed = 300;
    float iso = 200;
    float exposureValue = 8;
    float whiteBalance[3] = {1, 1, 1};
    float lensRatio = 0;      // q: the effective f-number is N (q + 1) / q; 0 for none
    float exposureScale = 1;  // the scene's exposure scale; 0 for none
};

// Red, green and blue exposure multipliers of block A.
void computeExposureMultipliers(const CameraExposure& camera, float out[3]);

// 2^(exposure stops + auto-exposure stops), times the largest exposure multiplier unless
// auto exposure is on.
float exposureMultiplier(const ExposureBlock& block, float autoExposureStops, bool autoExposureOn);

// A fog colour as block B holds it: each channel divided by that channel's exposure
// multiplier times 2^exposure stops, alpha 1.0. A channel whose divisor is 0 is 0.
void fogColorOverExposure(const float color[3], const float multipliers[3], float exposureStops,
                          float out[4]);

// The scatter-fog texture indices of block B (FogTextureIndex) from the scene's fog slots;
// all -1 unless the textured fog is on.
void fogTextureIndices(const SceneFogTextures& slots, bool texturedFogOn, int32_t out[kFogTextureIndexCount]);

// ---- Denoising

// How the denoise phase follows the gizmo interaction across frames.
struct DenoisePhaseState {
    int32_t phase = 0;
    int32_t previousPhase = 0;
    int32_t interactionCounter = 0;
};

// One frame's step: phase 0 offline or without an interaction; 2 while the gizmos changed
// or the navigation is active; 1 from the second quiet frame of an interaction on (the
// first keeps the previous phase). Returns the new phase.
int32_t advanceDenoisePhase(DenoisePhaseState& state, bool offlineOrNoInteraction, bool gizmosChanged,
                            bool navigationActive);

// Raw blend weight from the denoiser amount and the number of frames rendered with it.
float rawBlendWeight(float denoiserAmount, int32_t framesWithDenoiser);

// Block A's AI-denoiser flags by denoiser mode; bit value 2 means the AI result is used.
int32_t aiDenoiserFlags(int32_t denoiserMode, int32_t sampleCount, int32_t aiFirstSample);

struct FrameFlagInputs {
    float blendWeight = 1;
    bool rtxdiOn = false;
    int32_t aiFlags = 0;
    bool motionBlurOn = false;
    bool offline = false;
    uint32_t outputFlags = 0;
    int32_t denoiserMode = 0;
    int32_t sampleCount = 0;
    int32_t aiFirstSample = 0;
    int32_t cameraMode = 0;  // the active camera's mode word
    bool bloomOn = false;
};

// Block A's five frame flags (0 or 1 each).
void computeFrameFlags(const FrameFlagInputs& in, int32_t out[5]);

// ---- First-frame mode

struct FirstFrameState {
    bool offlineContinuing = false;
    int32_t newestVersion = 0;
};

struct FirstFrameInputs {
    bool offline = false;
    int32_t sampleCount = 0;
    bool firstSampleShown = false;  // the core's first-sample flag
    bool restartPending = false;    // the texture refresh asked for a restart after the first sample
    bool sceneChangesApplied = false;
    int32_t sceneVersion = 0;
};

// Block A's first-frame mode (0, 1 or 2).
int32_t firstFrameMode(FirstFrameState& state, const FirstFrameInputs& in);

// ---- Accumulation

// Samples-per-second measurement of the frame loop: measures when more than half a second
// passed since the last one and returns true, the rate timer then starting again.
bool updateSampleRate(int32_t& previousCounter, double& samplesPerSecond, int64_t elapsedMilliseconds,
                      int32_t frameCounter);

// A frame at the sample limit: counts re-processed frames (reset starts over) and returns
// true once the count exceeds device 0's allocator count, the image then being stable.
bool advanceStableFrameCounter(int32_t& counter, bool reset, int32_t allocatorCount);

// ---- Compute passes and dispatches

// Which compute passes one job records on each device.
struct ComputePassFlags {
    bool lightCacheReset = false;
    bool singleGroupPass = false;
    bool textureFeedbackClear = false;
    bool textureFeedbackCopy = false;
    bool adaptiveSampling = false;
    bool lightCacheUpdate = false;
    bool nextAllocator = false;
    bool localLightSampling = false;
    bool regirBuild = false;
};

struct ComputePassInputs {
    bool pathSpaceFiltering = false;  // block B's light-cache switch
    bool accumulationResetRequest = false;
    int32_t sampleCount = 0;
    float noiseThreshold = 0;
    bool rtxdiOn = false;
    bool localLightImportanceSampling = false;
    bool regirOn = false;
    bool atSampleLimit = false;
};

// The job before the path-tracing dispatch and the job that ends the frame.
ComputePassFlags firstComputeJob(const ComputePassInputs& in);
ComputePassFlags secondComputeJob(const ComputePassInputs& in);

// ReGIR build groups: ceil(n / 64) with n the product of the grid dimensions for grid mode
// 1, cells times samples per cell for mode 2, else 0.
uint32_t regirBuildGroups(int32_t gridMode, const int32_t gridDims[4], int64_t cellCount,
                          int64_t samplesPerCell);

struct DispatchSizes {
    uint32_t lightCacheGroups = 0;
    uint32_t groupsX = 0;
    uint32_t groupsY = 0;
};

// ceil(floor(factor x width x height) / 64), ceil(width / 8), ceil(height / 8).
DispatchSizes lightCacheDispatchSizes(float lightCacheFactor, int32_t width, int32_t height);

// Dispatch kinds handed to the scene's ray dispatch.
enum DispatchKind : int32_t {
    kDispatchSampleLimit = 0,
    kDispatchNormal = 1,
    kDispatchDebugPaths = 7,
    kDispatchDebugPathSamples = 8,
    kDispatchDebugEnv = 9,
    kDispatchDebugEnvSamples = 10,
};

struct PlannedDispatch {
    int32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleIndex = 0;
    bool prepareDebug = false;  // the scene prepares the debug block first
};

struct DispatchInputs {
    int32_t debugMode = 0;
    bool pixelGridOn = false;
    int32_t gridSize = 0;
    int32_t aaSamples = 0;
    bool envDrawSamples = false;
    int32_t envNumSamples = 0;
    bool atSampleLimit = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleCount = 0;
};

// The path-tracing dispatches of one frame, in order; returns their count (at most 2).
int32_t planPathTracingDispatches(const DispatchInputs& in, PlannedDispatch out[2]);

// ---- Frame-parameter fix-ups

struct FixUpInputs {
    int32_t listDeviceCount = 1;
    int32_t hubDeviceCount = 1;
};

// Bounds the options to what the renderer supports: rectangle-light strategy 1 becomes 2,
// at most 15 bounces, no path space filtering and no resampling on several devices (both
// logged), no ReGIR without resampling.
void fixUpFrameParameters(FrameConstants& frame, ResamplingParams& resampling, const FixUpInputs& in);

}  // namespace nebx
