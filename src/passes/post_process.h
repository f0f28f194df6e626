// PostProcess: the post-processing chain of the first device, which turns the path
// tracer's per-frame outputs into the displayed image: an AI denoiser or the two real-time
// filters, then the passes (resolve, motion blur, anti-aliasing, exposure, bloom, the
// composite and the presentation, each in its own *_pass file owning its textures). It gives
// the passes' textures their render-target slots, chooses a denoiser mode the machine can
// run, and measures its own GPU time with two timestamps read a frame late. It owns the AI
// denoisers; final renders may denoise the beauty with the Intel one first.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "Data/records/frame_params.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/shader_bytecode.h"
#include "sdkutils/base/table.h"
#include "src/passes/post_pass.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

class CommandWrapper;
class CudaDenoiser;
class DenoiserIntel;
class DenoiserOptix;

// Denoiser modes: 0 OptiX from the first sample, 1 no AI denoiser (the filters), 2 OptiX
// after `aiFirstSample` samples, 3 Intel from the first sample, 4 Intel after.
struct PostProcessConfig {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t upscale = 0;           // AI upscaling in the viewport
    uint8_t offline = 0;           // a final or sequence render
    uint8_t noDenoise = 0;         // an offline render without denoising: no denoiser resources
    uint8_t temporalSequence = 0;  // an offline sequence denoised temporally
    uint8_t noLightCache = 0;      // not read here
    int32_t mode = 0;
    uint32_t elementFlags = 0;  // read by the core only
    int32_t matteCount = 0;
};

// The mode a configuration runs in when denoisers are missing: OptiX falls back to Intel,
// Intel to the filters (and so does Intel on the CPU in the viewport).
int32_t fallbackDenoiserMode(int32_t mode, bool optixReady, bool intelReady, bool intelOnCpu, bool offline);

struct LevelSize {
    uint32_t width = 0, height = 0;
};
// The bloom levels of an output: level 0 is the output, each next one half of the last
// (truncated, at least 2 a side), ending before the level of 2 x 2.
TsUtils::Table<LevelSize> bloomLevelSizes(uint32_t width, uint32_t height);

// The exposure history's length n for this frame: the entries of the ring younger than the
// exposure time (interactive), or the frames of the exposure time (offline), at least 1.
int32_t autoExposureHistoryLength(const int64_t* ring, int32_t ringIndex, int32_t fillCount, int64_t now,
                                  bool offline, float exposureTime, float frameRate);
inline constexpr int32_t kAutoExposureHistory = 254;

// One dispatch of the exposure reduction: the size reduced and the groups that reduce it.
struct ReductionStep {
    uint32_t width = 0, height = 0;
    uint32_t groupsX = 0, groupsY = 0;
};
TsUtils::Table<ReductionStep> autoExposureReduction(uint32_t width, uint32_t height);

// What the composite takes of the core's frame: the exposure block's colour settings and the
// look-up table (a buffer of entries of three floats).
struct CompositeFrame {
    int32_t applyExposure = 0;
    float exposure = 0.0f;  // stops
    float hilightBurn = 1.0f;
    float whiteBalance[3] = {1.0f, 1.0f, 1.0f};
    int32_t applyLut = 0;
    float lutAmount = 1.0f;
    int32_t lutIs3D = 0;
    int32_t lutSize = 0;
    float lutDomainMin[3] = {};
    float lutCubeSideInv[3] = {};
    softgpu::Ref<softgpu::Resource> lut;
    uint32_t lutElementCount = 0;
    uint32_t lutStride = 12;
    // The image of a file that keeps the alpha: straight colour at partly covered pixels.
    bool straightAlpha = false;
    // The scale the beauty was stored with (preExposureOf), which the exposure takes back.
    float preExposure = 1.0f;
};

// The white balance and the exposure in stops (0 with the exposure corrections off) that the
// composite multiplies the frame's colour by, less the stops of the beauty's pre-exposure.
void exposureAndWhiteBalance(const CompositeFrame& frame, float (&out)[4]);

// The composite's 62 root constants from the settings and the frame. The overscan border is
// cropped only as far as the rendered image holds one around the output's size.
CompositeConstants compositeConstants(const PostProcessParams& settings, const CompositeFrame& frame,
                                      bool aiActive, int32_t renderWidth, int32_t renderHeight, bool hdr,
                                      int32_t outputWidth, int32_t outputHeight);

// The display settings of the final blit.
struct DisplayFlags {
    int32_t blendOverlay = 0;
    int32_t displayActivePixels = 0;
    int32_t rasterBorder = 0;  // outlines and the grid of the gizmo layer
    float noiseThreshold = 0.0f;
    float gridColor[3] = {};
    float gridLineWidth = 1.0f;
    int32_t highlightTransparentPixels = 0;
    // The selection outline: drawn around the pixels of the instances that the words mark
    // (an OutlineMark per surface id), outlineWidth pixels of the rendered image wide; off at
    // 0. The ids come from the overlay texture, so an overlay blend draws none.
    const uint32_t* outlinedInstances = nullptr;
    uint32_t outlinedWordCount = 0;
    int32_t outlineWidth = 0;
    int32_t outlineInnerContours = 0;  // also between two outlined instances
    float outlineColor[3] = {};        // selected instances
    float outlineHoverColor[3] = {};   // hovered ones that are not selected
};

// Whether the final blit upscales a source first: wider than 64 pixels, not HDR, and smaller
// than the target on a side.
bool upscalesBeforeBlit(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth,
                        uint32_t targetHeight, bool hdr);

// Where a frame is presented: the back buffer, or the video target first when it has the
// upscaled size and the back buffer is narrower; a video target of another size is ignored.
struct PresentRoute {
    bool videoKept = false;
    bool videoPrimary = false;
};
PresentRoute presentRoute(uint32_t backWidth, uint32_t backHeight, bool hasVideo, uint32_t videoWidth,
                          uint32_t videoHeight, uint32_t upscaledWidth, uint32_t upscaledHeight);

// Microseconds between two timestamps of a queue ticking `frequency` times a second.
uint64_t timestampMicroseconds(uint64_t first, uint64_t second, uint64_t frequency);

// What the presentation lays over the back buffer after the final blit: the core's overlay
// layer. The target is in the render-target state with `view` its view, on `list`.
class PresentOverlay {
public:
    virtual ~PresentOverlay() = default;
    virtual void draw(softgpu::CommandList* list, TrackedResource& target,
                      softgpu::CpuDescriptorHandle view) = 0;
};

class AutoExposurePass;
class BloomPass;
class CompositePass;
class MotionBlurPass;
class PresentPass;
class ResolvePass;
class TemporalAaPass;

// The chain keeps the shared inputs and frame state (its PostShared base, which each pass
// reads), runs the denoising stage itself and then its passes in order: resolve, motion blur,
// temporal anti-aliasing, auto exposure and bloom in process(), the composite and the
// presentation when the caller asks for them.
class PostProcess : public PostShared {
    // The passes, in the chain's order; declared first, as the views below refer into them.
    std::unique_ptr<ResolvePass> m_resolve;
    std::unique_ptr<MotionBlurPass> m_motionBlur;
    std::unique_ptr<TemporalAaPass> m_taa;
    std::unique_ptr<AutoExposurePass> m_autoExposure;
    std::unique_ptr<BloomPass> m_bloom;
    std::unique_ptr<CompositePass> m_composite;
    std::unique_ptr<PresentPass> m_present;

public:
    // Indices of the core's 24 outputs of one parity.
    enum Input : int32_t {
        kNormalDepth = 0,
        kSvgfId = 1,
        kVelocity = 2,
        kAlbedo = 3,
        kBeauty = 4,
        kAdditional = 5,
        kOverlay = 6,
        kCheckerNormalDepth = 7,
        kCheckerSvgfId = 8,
        kCheckerVelocity = 9,
        kCheckerBeauty = 10,
        kCheckerReflectedAlbedo = 11,
        kNoiseLevel = 12,
        kWorldPosition = 22,
        kMaterialParams = 23,
        kInputCount = 24,
    };

    explicit PostProcess(bool temporalDenoising);
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // Binds the first device's direct wrapper and the helper, sets up the filters and the
    // timing objects, and configures width x height in the current mode (the render size
    // comes back). False when that configuration fails.
    bool init(CommandWrapper* device, RenderPassHelper* helper, int32_t& width, int32_t& height,
              int32_t& slots);
    // Applies a configuration: the mode the denoisers allow, the denoisers' buffers, the
    // passes' textures with their render-target slots from 5 on (the counter returns past
    // the last one) and the filters' resources. The render size the path tracer must use
    // comes back. False when a resource is refused or a denoiser cannot be sized.
    bool configure(const PostProcessConfig& config, int32_t& slots, int32_t& renderWidth,
                   int32_t& renderHeight);
    // The 24 outputs of one parity (counted resources, null for missing ones) and an optional
    // overlay that replaces output 6.
    void setInputs(const softgpu::Ref<softgpu::Resource>* outputs, const TrackedResource* overlay);
    void setSettings(const PostProcessParams& settings);
    // One frame: the denoising stage, then the resolve, motion blur, anti-aliasing, exposure
    // and bloom (the composite is run by the caller with its frame record).
    void process(int32_t sampleCount, bool restart, float frameRate);
    // Exposure, tone mapping and the colour corrections of frame c into "texFinalResult".
    void composite(int32_t c, const CompositeFrame& frame);
    // The last processed frame's composite once more into "texFinalResult", from the outputs
    // it read, then ready for reads with the inputs handed back.
    void compositeAgain(const softgpu::Ref<softgpu::Resource>* outputs, const CompositeFrame& frame);
    // Presentation: the final blit of "texFinalResult" (upscaled first when the display is
    // larger) into the primary target of presentRoute, the back buffer drawn from it when the
    // video is primary, the displayed image into the video target as blue, green, red, alpha
    // bytes at the target's size, the overlay over the back buffer, then the closing
    // timestamp. Without a back buffer only the timestamp.
    void present(const DisplayFlags& flags, TrackedResource& gizmoLayer,
                 const softgpu::Ref<softgpu::Resource>& backBuffer,
                 const softgpu::Ref<softgpu::Resource>& videoTarget);
    // The display size: "texFinalUpscaled" and the scaler's configuration when the display is
    // larger than the output (and not HDR), else no upscaled texture.
    void setDisplaySize(int32_t width, int32_t height);
    // The composite's output format follows the flag: the composite and final passes are
    // made again and "texFinalResult" is re-created in the new format (slot 0). False, with
    // the format and the result unchanged, when the new texture is refused.
    bool setHdrOutput(bool hdr);
    // Makes the composite pass when missing or when forced.
    void createCompositePass(bool force);
    // The linear colour of the last processed frame, before motion blur: its anti-aliasing
    // output (the one the next frame reads as history), or the resolved image the blur read
    // when the blur ran. The light elements add up to the unblurred colour, and a compositor
    // blurs it with the velocity.
    TrackedResource& latestOutput() { return m_blurredLastFrame ? texPostTemp : texTAAOutput[1 - parity]; }
    // Closes the frame: the GPU time of the previous one (microseconds), the filters'
    // previous-frame copies, the submission, and the parity flip.
    uint64_t endFrame(int32_t sampleCount);
    // Hands the inputs back to the path tracer (unordered access, one barrier call) and
    // submits.
    void releaseInputs();
    bool isAiDenoiserActive(int32_t sampleCount) const;
    // The frame's closing timestamp and the pair's resolve into the read-back buffer, which
    // the next endFrame reads (the presentation calls it last).
    void writeClosingTimestamp() { writeTimestamp(1); }
    // The exposure value in use (0 with auto exposure off); waits for the device.
    float readAutoExposure();
    void estimateMemory(const PostProcessConfig& config, uint64_t& denoiserBytes, uint64_t& postBytes) const;

    // The AI denoisers the chain made in init (null before; ready() asks each).
    CudaDenoiser* optix = nullptr;
    CudaDenoiser* temporalOptix = nullptr;
    CudaDenoiser* intel = nullptr;

    int32_t resetFrames = 0;
    int32_t mode = 0;
    bool skip = false;
    bool temporalDenoising = false;
    // The mode asked for, before the fallbacks of the denoisers this machine has.
    int32_t requestedMode = 0;
    // The next frame denoises the beauty on the CPU before the chain reads it (final images).
    bool denoiseFinalImage = false;
    // Whether the last frame asked for that denoise and kept the beauty as it was instead.
    bool finalDenoiseFailed = false;
    // The path tracer's sample moments of every pixel (16 bytes each: the squared luminance's
    // sum, the relative standard error of the mean, the count) that the final denoise reads to
    // tell a lone bright sample from a converged highlight; null when no buffer holds them all.
    softgpu::Ref<softgpu::Resource> sampleMoments;
    // Whether the last frame's beauty went through the Intel denoiser in the chain, and it
    // succeeded: the image a final denoise would make of that frame.
    bool lastFrameIntelDenoised = false;
    // False when nothing in the scene refracts, so that no pixel can be in the see-through
    // layer: its filter, which would have no pixel of its own, is then left out (unless the
    // debug view shows one of its textures).
    bool seeThroughPossible = true;
    // The frame shows the first samples after a change of light, not of view: the filters'
    // history would blend the old light in over the next frames.
    bool historyStale = false;
    // Drawn over the back buffer last (not into the video target); null: nothing.
    PresentOverlay* presentOverlay = nullptr;

    // The denoising stage's outputs, one a parity (records without memory where a
    // configuration has none).
    TrackedResource denoiserOutput[2];

    // Views of what the passes own, for the read-back and the checks of the chain's textures.
    TrackedResource (&texTAAOutput)[2];
    TrackedResource& texPostTemp;
    TrackedResource (&texMBTemp)[2];
    TrackedResource& tempAutoExposure;
    TsUtils::Table<TrackedResource>& bloomDownscale;
    TsUtils::Table<TrackedResource>& bloomUpscale;
    TrackedResource& texFinalResult;
    TrackedResource& texFinalUpscaled;
    TrackedResource& videoFrame;
    int32_t& displayWidth;
    int32_t& displayHeight;
    int32_t& historyIndex;
    int32_t& historyCount;

private:
    bool denoisingOn(const PostProcessConfig& config) const { return !config.noDenoise && config.mode != 1; }
    bool ready(const CudaDenoiser* d) const;
    CudaDenoiser* modeDenoiser() const { return mode == 3 || mode == 4 ? intel : optix; }
    void releaseDenoisers();
    bool createTextures(const PostProcessConfig& config, bool denoising, int32_t& slots);
    TrackedResource inputRecord(const softgpu::Ref<softgpu::Resource>& resource, uint32_t width,
                                uint32_t height, uint32_t elementSize) const;
    void writeTimestamp(uint32_t index);
    // Whether both filters have their inputs and resources for this frame.
    bool filtersCanRun() const;
    // The Intel denoise of a final image, when asked for and the mode does not run it anyway.
    void denoiseOnCpu(int32_t samples);
    // The final result and the TAA outputs in the pixel-shader state the read-back expects.
    void readyForReads();
    // Whether a later frame reads what this frame's resolve makes, so that a frame nobody
    // takes must still run it.
    bool resolveFeedsLaterFrames() const;
    // The resolve of frame parity c into its anti-aliasing output: the blend, motion blur
    // when on, then anti-aliasing (or a copy when the filters did not produce the frame).
    void resolve(int32_t c, float frameRate);
    // The passes in the chain's order.
    std::array<PostPass*, 7> passes() const;

    PostContext m_context;
    bool m_intelOnCpu = true;
    bool m_temporalReferenceValid = false;
    // Whether motion blur ran on the last resolved frame (its unblurred image is then texPostTemp).
    bool m_blurredLastFrame = false;
    TrackedResource m_temporalReference;
    softgpu::Ref<softgpu::QueryHeap> m_timestamps;
    softgpu::Ref<softgpu::Resource> m_timestampReadback;
    uint64_t m_timestampFrequency = 0;
    // Owned denoisers, destroyed before the wrapper and the helper they wait on.
    std::unique_ptr<DenoiserOptix> m_optix, m_temporalOptix;
    std::unique_ptr<DenoiserIntel> m_intel;
    void createDenoisers();
    void destroyDenoisers();
    // The final denoise's result (the beauty's layout) and the size the Intel denoiser holds
    // buffers for it.
    softgpu::Ref<softgpu::Resource> m_finalResult;
    int32_t m_finalWidth = 0, m_finalHeight = 0;
    bool m_finalErrorReported = false;
    bool m_hdrRefusalReported = false;
    void failFinalDenoise(const char* what);
};

}  // namespace nebx
