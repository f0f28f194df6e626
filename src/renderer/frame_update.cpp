/*
 * Turns plain numbers into one frame's parameters and decisions. The init functions clear a block
 * and lay option defaults over it; the others compute exposure, denoise, first-frame, compute-pass
 * and dispatch values from their arguments. Nothing is kept here between frames: whatever must
 * persist, such as DenoisePhaseState, FirstFrameState or the counters, belongs to the caller and
 * is passed by reference, so those functions are to be called once per frame and in frame order.
 * Results are linked through the caller too: the multipliers of computeExposureMultipliers divide
 * the fog colour, and the flags of aiDenoiserFlags feed computeFrameFlags.
 */
#include "src/renderer/frame_update.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Data/compute_kernels.h"
#include "sdkutils/log/log.h"
#include "src/materials/material_seams.h"
#include "src/properties/post_process_options.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/camera_parameters.h"
#include "src/scene/scene_fog_textures.h"

namespace nebx {

// ---- Defaults of the frame parameters

void initFrameConstants(FrameConstants& b) {
    // Clearing comes first, so a word that neither the options nor the lines below write is zero,
    // whatever the caller's memory held.
    b = FrameConstants{};
    applyRendererOptionDefaults(b);
    // The words no option feeds: texture indices that name no texture yet, and the
    // light-cache epsilon.
    b.envTextureIndex = -1;
    b.importanceMapIndex = -1;
    b.bgTextureIndex = -1;
    b.fogColor[0][3] = 1.0f;
    b.fogColor[1][3] = 1.0f;
    for (int32_t& index : b.scatterFogTextureIndex) index = -1;
    const float lightCacheEpsilon = 0.001f;
    // Copying the bytes keeps the float's bit pattern whatever type the word is declared with;
    // assigning 0.001f to an integer word would store 0.
    std::memcpy(&b.reserved528, &lightCacheEpsilon, sizeof(float));
}

void initExposureBlock(ExposureBlock& b) {
    b = ExposureBlock{};
    // The pointer overload fills two blocks; null stands for the one this caller does not have.
    // initAmbientOcclusionBlock passes the null on the other side.
    applyRendererOptionDefaults(&b, nullptr);
    applyPostProcessOptionDefaults(b);
    // The words no option feeds.
    for (float& m : b.exposureMultiplier) m = 1.0f;
    b.one = 1.0f;
    b.sampleIncrement = 1;
}

void initAmbientOcclusionBlock(AmbientOcclusionBlock& b) {
    b = AmbientOcclusionBlock{};
    applyRendererOptionDefaults(nullptr, &b);
}

void initDebugBlock(DebugBlock& b) {
    b = DebugBlock{};
    b.mcGridSize = 10;
    b.mcNumAaSamples = 1;
    b.envDiffMult = 1.0f;
    b.envDrawSamples = 1;
    b.envNumSamples = 128;
}

void initGizmoParams(GizmoParams& g) {
    g = GizmoParams{};
    g.value = -1;
    g.flags[0] = 1;
    g.flags[1] = 1;
    g.flags[3] = 1;
    g.values[1] = 1.0f;
    g.values[2] = 1.0f;
    g.values[3] = 0.25f;
    g.values[5] = 1.0f;
    g.values[7] = 0.25f;
}

// ---- Exposure

void computeExposureMultipliers(const CameraExposure& c, float out[3]) {
    // Mode 0 returns before the white balance is read, so a tinted balance has no effect in it.
    if (c.exposureMode == 0) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    // An f-number of 0 (f/0) would make the exposure infinite.
    const double n = atLeast(c.fNumber, kMinFNumber);
    // The bounded value is used both in m and in the division below. In mode 2 the two cancel,
    // which holds only while both use the same s.
    const double s = atLeast(c.shutterSpeed, kMinShutterSpeed);
    // Mode 2 amounts to 100 n² s / 2^EV. With n = 8, s = 300 and EV = 8, n² s is 19200, the
    // exponent is log2(19200) - 6, and m = 25 x 300 = 7500. It takes n, not nEff, so a lens ratio
    // still darkens the picture in this mode.
    const double m =
        c.exposureMode == 2 ? 25.0 * std::exp2(std::log2(n * n * s) - c.exposureValue + 2.0) : c.iso;
    // A missing lens ratio or exposure scale leaves the f-number and the exposure as they are.
    const double q = c.lensRatio;
    // With n = 8, a ratio of 1 gives f/16 and a ratio of 3 gives f/10.67.
    const double nEff = q > 0.0 ? n * (q + 1.0) / q : n;
    const double scale = c.exposureScale > 0.0f ? c.exposureScale : 1.0;
    // An exposure past the float range (an exposure value far below the light's) is the largest
    // float: infinity would make black pixels NaN, and the picture black where it is white.
    const double largest = std::numeric_limits<float>::max();
    const double e = std::min((1.0 / 120.0) / (nEff * nEff) / scale / s * m, largest);

    // A component too small to invert does not take part; with none left the image keeps
    // the plain exposure instead of dividing by a zero mean.
    double inverse[3];
    for (int i = 0; i < 3; ++i) {
        const double w = c.whiteBalance[i];
        // The test multiplies, so nothing is divided before the component is known to be large
        // enough: 1e-19 gives 0.1 and drops out as 0.
        inverse[i] = std::fabs(w) * 1e18 > 1.0 ? 1.0 / w : 0.0;
    }
    // Dividing by the mean of the inverses keeps the mean of the three multipliers at e. A balance
    // of {0, 1, 1} has inverses 0, 1, 1 and k = 2/3, so the result is 0, 1.5 e, 1.5 e.
    const double k = (inverse[0] + inverse[1] + inverse[2]) / 3.0;
    // The limit is applied a second time because balancing can raise a channel above e, as the
    // factor 1.5 does when one component is off.
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(std::min(k == 0.0 ? e : e * inverse[i] / k, largest));
}

float exposureMultiplier(const ExposureBlock& block, float autoExposureStops, bool autoExposureOn) {
    const float factor = autoExposureOn ? 1.0f
                                        : std::max({block.exposureMultiplier[0], block.exposureMultiplier[1],
                                                    block.exposureMultiplier[2]});
    return std::exp2(block.exposure + autoExposureStops) * factor;
}

void fogTextureIndices(const SceneFogTextures& slots, bool on, int32_t out[kFogTextureIndexCount]) {
    // All entries are reset before the first return, so no index of an earlier frame survives in
    // the caller's array.
    for (int32_t i = 0; i < kFogTextureIndexCount; ++i) out[i] = -1;
    if (!on) return;
    // A graph not in the words (none, or not serialised) takes its slots with it.
    const int32_t density = shadingGraphOffset(slots.densityGraph),
                  color = shadingGraphOffset(slots.colorGraph);
    // The two graphs are tested separately: either can be present without the other. A slot is
    // copied as it is, so an input without a texture keeps its -1.
    if (density >= 0) {
        out[kFogDensityGraph] = density;
        out[kFogDensitySlot] = slots.density;
        out[kFogTransparencySlot] = slots.transparency;
    }
    if (color >= 0) {
        out[kFogColorGraph] = color;
        out[kFogColorSlot] = slots.color;
        out[kFogEmissionSlot] = slots.emission;
        out[kFogEmissionMultSlot] = slots.emissionMult;
    }
}

void fogColorOverExposure(const float color[3], const float multipliers[3], float exposureStops,
                          float out[4]) {
    const float scale = std::exp2(exposureStops);
    for (int i = 0; i < 3; ++i) {
        // The divisor is 0 for a channel that computeExposureMultipliers switched off. Otherwise,
        // colour 1 with multiplier 2 and one stop gives 1 / 4 = 0.25.
        const float divisor = multipliers[i] * scale;
        out[i] = divisor != 0.0f ? color[i] / divisor : 0.0f;
    }
    out[3] = 1.0f;
}

// ---- Denoising

int32_t advanceDenoisePhase(DenoisePhaseState& state, bool offlineOrNoInteraction, bool gizmosChanged,
                            bool navigationActive) {
    // Saved before any branch, so previousPhase is the phase of the last call even when this call
    // changes nothing.
    state.previousPhase = state.phase;
    if (offlineOrNoInteraction) {
        state.phase = 0;
        state.interactionCounter = 0;
    } else if (gizmosChanged || navigationActive) {
        state.phase = 2;
        // Restarting the counter gives the next quiet frame a 0 to test. The post-increment below
        // then leaves the phase alone once, and the following frame reads 1 and moves to phase 1.
        state.interactionCounter = 0;
    } else if (state.interactionCounter++ != 0) {
        state.phase = 1;
    }
    return state.phase;
}

float rawBlendWeight(float amount, int32_t frames) {
    // The extreme amounts are settled before the frame count is looked at, so an amount of 0 gives
    // full weight from frame 0 on.
    if (amount < 1e-6f) return 1.0f;
    if (amount > 0.999999f) return 0.0f;
    if (frames < 40) return 0.0f;
    if (frames >= 100) return 1.0f - amount;
    // The ramp meets both neighbours: 0 at frame 40 and 1 - amount at frame 100. An amount of 0.5
    // at frame 70 gives 0.5 x 30 / 60 = 0.25.
    return (1.0f - amount) * static_cast<float>(frames - 40) / 60.0f;
}

int32_t aiDenoiserFlags(int32_t mode, int32_t sampleCount, int32_t aiFirstSample) {
    switch (mode) {
        case 0:
        case 3:
            return 7;
        case 1:
            return 0;
        case 2:
        case 4:
            // Bit value 2 joins at aiFirstSample itself: with a first sample of 16, sample 15
            // gives 1 and sample 16 gives 3.
            return sampleCount < aiFirstSample ? 1 : 3;
        default:
            return 4;
    }
}

void computeFrameFlags(const FrameFlagInputs& in, int32_t out[5]) {
    const bool usesAi = (in.aiFlags & 2) != 0;
    const float w = in.blendWeight;
    const bool noBlend = !usesAi && w <= 1e-6f;
    const bool flag1 = noBlend || in.rtxdiOn;
    const bool flag2 = !usesAi && w < 1.0f;
    // Lasts two samples longer than the wait in aiDenoiserFlags: with a first sample of 16,
    // samples 16 and 17 still count as pending and 18 does not.
    const bool aiPending =
        (in.denoiserMode == 2 || in.denoiserMode == 4) && in.sampleCount <= in.aiFirstSample + 1;
    const bool flag3 = !flag1 && !aiPending;
    const bool flag4 = noBlend || (usesAi && w < 1.0f) || in.motionBlurOn ||
                       (in.offline && (in.outputFlags & 7u)) || in.rtxdiOn;
    // The weight is compared exactly, so 0.999 already clears this flag.
    const bool flag5 = in.cameraMode == 1 && w == 1.0f && !in.bloomOn;
    out[0] = flag1;
    out[1] = flag2;
    out[2] = flag3;
    out[3] = flag4;
    out[4] = flag5;
}

// ---- First-frame mode

int32_t firstFrameMode(FirstFrameState& state, const FirstFrameInputs& in) {
    if (!in.offline) return in.sampleCount < 3 ? 1 : 0;
    // Computed anew on each offline call; only newestVersion carries over. Online calls return
    // above and leave the state untouched.
    state.offlineContinuing = in.sampleCount > 0 && !in.firstSampleShown && !in.restartPending;
    if (in.sceneChangesApplied) {
        // A version already seen counts as continuing. As newestVersion starts at 0, version 0 is
        // treated as seen from the start.
        if (in.sceneVersion <= state.newestVersion) {
            state.offlineContinuing = true;
            return 2;
        }
        state.newestVersion = in.sceneVersion;
        state.offlineContinuing = false;
    } else if (state.offlineContinuing) {
        return 2;
    }
    if (in.sampleCount == 1) return 2;
    return in.sampleCount == 0 ? 1 : 0;
}

// ---- Accumulation

bool updateSampleRate(int32_t& previousCounter, double& samplesPerSecond, int64_t elapsedMilliseconds,
                      int32_t counter) {
    const double seconds = static_cast<double>(elapsedMilliseconds) / 1000.0;
    if (!(seconds > 0.5)) return false;
    // A counter that went back or stood still counts as one frame, which keeps the rate positive:
    // from 30 to 5 the base is 4.
    const int32_t base = previousCounter < counter ? previousCounter : counter - 1;
    samplesPerSecond = static_cast<double>(counter - base) / seconds;
    previousCounter = counter;
    return true;
}

bool advanceStableFrameCounter(int32_t& counter, bool reset, int32_t allocatorCount) {
    if (reset) {
        counter = 0;
        return false;
    }
    ++counter;
    return counter > allocatorCount;
}

// ---- Compute passes and dispatches

ComputePassFlags firstComputeJob(const ComputePassInputs& in) {
    ComputePassFlags f;
    f.lightCacheReset = in.pathSpaceFiltering && in.accumulationResetRequest;
    f.singleGroupPass = true;
    f.textureFeedbackClear = in.sampleCount == 0;
    // Before its minimum the pass can stop no pixel: the path tracer's restart already marks
    // every pixel refining.
    f.adaptiveSampling = in.noiseThreshold > 0.0f && in.sampleCount >= int32_t(kernels::kAdaptiveMinSamples);
    f.localLightSampling = in.rtxdiOn && in.localLightImportanceSampling;
    f.regirBuild = in.rtxdiOn && in.regirOn;
    return f;
}

ComputePassFlags secondComputeJob(const ComputePassInputs& in) {
    ComputePassFlags f;
    // firstComputeJob clears the feedback at sample 0; the copy follows once, at sample 1.
    f.textureFeedbackCopy = !in.atSampleLimit && in.sampleCount == 1;
    f.lightCacheUpdate = !in.atSampleLimit && in.pathSpaceFiltering;
    f.nextAllocator = true;
    return f;
}

uint32_t regirBuildGroups(int32_t gridMode, const int32_t dims[4], int64_t cellCount,
                          int64_t samplesPerCell) {
    // The sum is 64-bit, and the cast on the first factor widens the whole product: 2048 x 2048 x
    // 1024 x 1 would not fit in 32 bits.
    int64_t n = 0;
    if (gridMode == 1)
        n = static_cast<int64_t>(dims[0]) * dims[1] * dims[2] * dims[3];
    else if (gridMode == 2)
        n = cellCount * samplesPerCell;
    if (n <= 0) return 0;
    return static_cast<uint32_t>((n + 63) / 64);
}

DispatchSizes lightCacheDispatchSizes(float factor, int32_t width, int32_t height) {
    DispatchSizes d;
    const double cells = std::floor(static_cast<double>(factor) * width * height);
    // The bound at 0 comes before the cast, because converting a negative double to an unsigned
    // integer is undefined.
    d.lightCacheGroups = static_cast<uint32_t>(std::max(0.0, std::ceil(cells / 64.0)));
    d.groupsX = static_cast<uint32_t>(std::max(0.0, std::ceil(width * 0.125)));
    d.groupsY = static_cast<uint32_t>(std::max(0.0, std::ceil(height * 0.125)));
    return d;
}

int32_t planPathTracingDispatches(const DispatchInputs& in, PlannedDispatch out[2]) {
    out[0] = PlannedDispatch{};
    out[0].width = in.width;
    out[0].height = in.height;
    // Debug modes are decided before the sample limit, so a debug view is still dispatched once
    // the limit is reached. out[1] is written only when 2 is returned.
    if (in.debugMode == 1) {
        out[0].kind = kDispatchDebugPaths;
        out[0].prepareDebug = true;
        out[1] = PlannedDispatch{};
        out[1].kind = kDispatchDebugPathSamples;
        if (in.pixelGridOn) {
            out[1].width = in.gridSize;
            out[1].height = in.gridSize;
        } else {
            out[1].width = in.aaSamples;
            out[1].height = 1;
        }
        return 2;
    }
    if (in.debugMode == 2) {
        out[0].kind = kDispatchDebugEnv;
        out[0].prepareDebug = true;
        if (!in.envDrawSamples) return 1;
        out[1] = PlannedDispatch{};
        out[1].kind = kDispatchDebugEnvSamples;
        out[1].width = in.envNumSamples;
        out[1].height = 1;
        return 2;
    }
    if (in.atSampleLimit) {
        out[0].kind = kDispatchSampleLimit;
    } else {
        out[0].kind = kDispatchNormal;
        out[0].sampleIndex = in.sampleCount;
    }
    return 1;
}

// ---- Frame-parameter fix-ups

void fixUpFrameParameters(FrameConstants& frame, ResamplingParams& resampling, const FixUpInputs& in) {
    if (frame.lightRectSamplingStrategy == 1) frame.lightRectSamplingStrategy = 2;
    if (frame.numTotalBounces > 15) frame.numTotalBounces = 15;
    // Testing the switch as well as the device count means a second call on the same block finds
    // it off and logs nothing.
    if (in.listDeviceCount > 1 && frame.lcEnabled) {
        frame.lcEnabled = 0;
        logWarning(
            "Warning: Disabled path space filtering because it produces artifacts in multi-GPU setups.");
    }
    if (in.hubDeviceCount > 1 && resampling.resamplingMode > 0) {
        resampling.resamplingMode = 0;
        logWarning("Warning: Disabled RTXDI resampling because it's not supported on multi-GPU setups.");
    }
    // Comes last so that it also sees the resampling mode just switched off for several devices.
    if (resampling.resamplingMode == 0) resampling.regirOn = 0;
}

}  // namespace nebx
