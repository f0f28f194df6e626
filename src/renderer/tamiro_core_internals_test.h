// The core's state as the renderer's tests arrange and inspect it.
#pragma once

#include <cstdint>
#include <vector>

#include "src/renderer/load_balancer.h"
#include "src/renderer/tamiro_core.h"

namespace nebx::testing {

// Hands tests writable references into a TamiroCore, so that they can arrange its state, run one
// step and look at the outcome. It wraps a single reference and owns nothing: two instances made
// from the same core read and write the same members, and neither may be used once that core is
// deleted. Beside the plain accessors, holdShares prepares the load balancer, and the later
// methods forward to the core's own steps with arguments and results unchanged.
class CoreInternals {
public:
    explicit CoreInternals(TamiroCore& core) : c(core) {}

    AmbientOcclusionBlock& ambientOcclusion() { return c.m_ambientOcclusion; }
    ResamplingParams& resampling() { return c.m_resampling; }
    bool& accumulationResetRequested() { return c.m_accumulationResetRequested; }
    int32_t& backgroundNonLinear() { return c.m_backgroundNonLinear; }
    int32_t& backgroundTextureIndex() { return c.m_backgroundTextureIndex; }
    DebugBlock& debug() { return c.m_debug; }
    int32_t& denoiserMode() { return c.m_denoiserMode; }
    // The & in auto& matters: with plain auto an array would decay to a pointer and another type
    // would be copied, so that writes to the copy would never reach the core.
    auto& dispatchSizes() { return c.m_dispatchSizes; }
    int32_t& displayedSampleCount() { return c.m_displayedSampleCount; }
    TsUtils::Table<TsUtils::CharString>& elementNames() { return c.m_elementNames; }
    bool& environmentChanged() { return c.m_environmentChanged; }
    TextureRef& environmentTexture() { return c.m_environmentTexture; }
    ExposureBlock& exposure() { return c.m_exposure; }
    bool& firstSampleShown() { return c.m_firstSampleShown; }
    FrameConstants& frameConstants() { return c.m_frameConstants; }
    int32_t& frameParity() { return c.m_frameParity; }
    int32_t& postProcessedSet() { return c.m_postProcessedSet; }
    float& frameRandom() { return c.m_frameRandom; }
    int32_t& framesWithDenoiser() { return c.m_framesWithDenoiser; }
    // Goes through the camera's accessor, because the core reaches these parameters through
    // m_camera and has no member of its own for them here.
    GizmoParams& gizmoParams() { return c.m_camera.gizmoParams(); }
    bool& gizmosShown() { return c.m_gizmosShown; }
    GridSettings& grid() { return c.m_grid; }
    int32_t& gridHeight() { return c.m_gridHeight; }
    int32_t& gridWidth() { return c.m_gridWidth; }
    // A reference to the pointer itself, so a test can point the core at another object; that is a
    // plain pointer assignment and releases nothing.
    HubResources*& hub() { return c.m_hub; }
    AsyncTaskManager*& imageWriter() { return c.m_imageWriter; }
    TextureRef& importanceMap() { return c.m_importanceMap; }
    bool& importanceMapChanged() { return c.m_importanceMapChanged; }
    bool& lightCacheCellSizeChanged() { return c.m_lightCacheCellSizeChanged; }
    LoadBalancer*& loadBalancer() { return c.m_loadBalancer; }
    // Holds the balancer's shares (the frames' measurements change them no more); with pass
    // times, one per device, first deals the rows a rebalance makes of them. False when it
    // dealt nothing new.
    bool holdShares(const std::vector<uint64_t>& times = {}) {
        LoadBalancer& b = *c.m_loadBalancer;
        // Set ahead of both early returns, so the shares are held even when no times are given or
        // the call is refused for a wrong number of them.
        b.forced = true;
        if (times.empty()) return true;
        // Refused before a slot is written; a vector shorter than the device count would be read
        // past its end in the loop below.
        if (int32_t(times.size()) != b.deviceCount()) return false;
        // Gives the whole ring the same numbers, so no earlier frame's pass times remain in it.
        // With times {100, 300} on two devices, each slot of entries[0].times becomes 100 and each
        // slot of entries[1].times 300.
        for (int32_t s = 0; s < LoadBalancer::kRingSize; ++s) {
            for (int32_t d = 0; d < b.deviceCount(); ++d) b.entries[d].times[s] = times[size_t(d)];
            b.copyTimes[s] = b.deviceZeroExtraTimes[s] = 0;
        }
        // Kept in step with the loop above, which has just filled kRingSize slots; it has to be
        // set before rebalance runs.
        b.sampleFrames = LoadBalancer::kRingSize;
        return b.rebalance();
    }
    bool& newDriver() { return c.m_newDriver; }
    bool& optionsChanged() { return c.m_optionsChanged; }
    OutputCopy& outputCopy() { return c.m_outputCopy; }
    void startOutputCopy() { c.startOutputCopy(); }
    float& samplesPerSecondOverride() { return c.m_samplesPerSecondOverride; }
    uint32_t& outputFlags() { return c.m_outputFlags; }
    RenderOutputs& outputResources() { return c.m_outputResources; }
    bool& outputsNeedReconfigure() { return c.m_outputsNeedReconfigure; }
    bool& postOptionsChanged() { return c.m_postOptionsChanged; }
    PostProcess*& postProcess() { return c.m_postProcess; }
    PostProcessParams& postProcessParams() { return c.m_postProcessParams; }
    ProgressCallbackFn& progressCallback() { return c.m_progressCallback; }
    void*& progressUserData() { return c.m_progressUserData; }
    int32_t& recordedDispatchCount() { return c.m_recordedDispatchCount; }
    auto& recordedDispatchKinds() { return c.m_recordedDispatchKinds; }
    RenderSettings& renderSettings() { return c.m_renderSettings; }
    int32_t& requestedHeight() { return c.m_requestedHeight; }
    int32_t& requestedWidth() { return c.m_requestedWidth; }
    int32_t& sampleCount() { return c.m_sampleCount; }
    ExposureBlock& uploadedExposure() { return c.m_uploadedExposure; }
    FrameConstants& uploadedFrameConstants() { return c.m_uploadedFrameConstants; }
    uint64_t& videoMemoryBudget() { return c.m_videoMemoryBudget; }
    // Returned by value, unlike the accessors above: assigning to the result's members does not
    // change the core.
    OutputCopyFrame copyFrame() const { return c.copyFrame(); }

    // The core's own steps, run one at a time.
    void collectPassTimes() { return c.collectPassTimes(); }
    bool createOutputResources() { return c.createOutputResources(); }
    bool ensurePostProcess(int32_t width, int32_t height) { return c.ensurePostProcess(width, height); }
    float getExposureMultiplier() const { return c.getExposureMultiplier(); }
    bool isOutputDisabled(int32_t kind, const uint32_t* flags) const {
        return c.isOutputDisabled(kind, flags);
    }
    void loadLut() { return c.loadLut(); }
    OutputReadback outputReadback() const { return c.outputReadback(); }
    void resetFrameParameters(bool all) { return c.resetFrameParameters(all); }
    void resolveOutputs() { return c.resolveOutputs(); }
    void setOutputFlags(uint32_t elementFlags, bool offline) {
        return c.setOutputFlags(elementFlags, offline);
    }
    void setupLightCache() { return c.setupLightCache(); }
    void updateEnvironment() { return c.updateEnvironment(); }
    void updateFrame() { return c.updateFrame(); }
    void updateImportanceMap() { return c.updateImportanceMap(); }

private:
    // As a reference it cannot be rebound, so an instance stays with the core it was built for; it
    // can be copied but not assigned.
    TamiroCore& c;
};

}  // namespace nebx::testing

namespace nebx {

// Found beside the core wherever a test names it.
inline testing::CoreInternals internals(TamiroCore* core) { return testing::CoreInternals(*core); }

}  // namespace nebx
