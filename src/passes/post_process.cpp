/*
 * Turns the path tracer's outputs into the displayed image, and owns the denoisers, the passes and
 * the state they share. init makes the denoisers and calls configure, which settles on a usable
 * denoiser mode and sizes the resources. A frame then takes its inputs in setInputs, is denoised,
 * resolved, measured and bloomed in process, and goes through composite and present. endFrame
 * submits the work and flips the parity: buffers kept in pairs are written at index c while 1 - c
 * holds the previous frame. releaseInputs puts the inputs back into the state that the next
 * setInputs assumes.
 */
#include "src/passes/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/records/post_process.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "sdkutils/log/log.h"
#include "src/passes/auto_exposure_pass.h"
#include "src/passes/bloom_pass.h"
#include "src/passes/composite_pass.h"
#include "src/passes/denoiser.h"
#include "src/passes/intel_denoiser.h"
#include "src/passes/motion_blur_pass.h"
#include "src/passes/optix_denoiser.h"
#include "src/passes/present_pass.h"
#include "src/passes/resolve_pass.h"
#include "src/passes/temporal_aa_pass.h"

namespace nebx {

using softgpu::Ref;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

// An OptiX mode first steps down to its Intel counterpart (0 to 3, 2 to 4), and an Intel mode then
// to mode 1, so the order of the tests matters. Without OptiX and with Intel on the CPU, mode 2
// becomes 4 and then 1 in an interactive session, but stays 4 offline, where the slower CPU is
// accepted.
int32_t fallbackDenoiserMode(int32_t mode, bool optixReady, bool intelReady, bool intelOnCpu, bool offline) {
    if (mode == 0 && !optixReady) mode = 3;
    if (mode == 2 && !optixReady) mode = 4;
    if ((mode == 3 || mode == 4) && (!intelReady || (!offline && intelOnCpu))) mode = 1;
    return mode;
}

namespace {

// The previous frame's denoised image is read only by the temporal denoiser, which an offline
// still does not run: there both parities share one buffer.
bool keepsPreviousDenoised(bool temporalDenoising, const PostProcessConfig& config) {
    return temporalDenoising && (!config.offline || config.temporalSequence);
}

}  // namespace

// Halves both sides for each level, rounding down but never below 2, and stops before a level of
// 2x2 or smaller. 1920x1080 gives ten levels: 1920x1080, 960x540 and so on down to 7x4 and 3x2. A
// zero side gives an empty table.
TsUtils::Table<LevelSize> bloomLevelSizes(uint32_t width, uint32_t height) {
    TsUtils::Table<LevelSize> levels;
    LevelSize s{width, height};
    while (s.width > 0 && s.height > 0 && !(s.width <= 2 && s.height <= 2)) {
        levels.add(s);
        s = {std::max(s.width / 2, 2u), std::max(s.height / 2, 2u)};
    }
    return levels;
}

// Returns how many of the newest ring entries count for the exposure, the current one included and
// never fewer than 1. The ring holds times, compared with exposureTime times 1000.
int32_t autoExposureHistoryLength(const int64_t* ring, int32_t ringIndex, int32_t fillCount, int64_t now,
                                  bool offline, float exposureTime, float frameRate) {
    if (fillCount <= 0) return 1;
    // Offline the clock does not tell how far apart the frames are in the animation, so the window
    // is counted in frames: a rate of 24 and a time of 0.5 give 12, or fewer while the ring is
    // still filling.
    if (offline) return std::min(fillCount, std::max(1, int32_t(frameRate * exposureTime)));
    const int64_t window = int64_t(exposureTime * 1000.0f);
    // Walks from the oldest entry to the newest and stops at the first one inside the window; the
    // entries are in time order, so the newer ones are inside too. With ringIndex 1 and k 3 the
    // slot is -2, which wraps to kAutoExposureHistory - 2. One wrap is enough as long as fillCount
    // does not exceed the ring's size.
    for (int32_t k = fillCount - 1; k >= 1; --k) {
        int32_t at = ringIndex - k;
        if (at < 0) at += kAutoExposureHistory;
        if (now - ring[at] < window) return k + 1;
    }
    return 1;
}

// Each step turns blocks of 8x4 values into one, rounding up so that edge blocks count, and its
// group counts are the next step's size. 1920x1080 goes to 240x270, 30x68, 4x17, 1x5, 1x2 and 1x1,
// which is six steps. An image of one pixel or of no area needs none. The sides are 64-bit so that
// their product cannot overflow.
TsUtils::Table<ReductionStep> autoExposureReduction(uint32_t width, uint32_t height) {
    TsUtils::Table<ReductionStep> steps;
    uint64_t w = width, h = height;
    while (w * h > 1) {
        const uint32_t gx = divideUp(uint32_t(w), 8), gy = divideUp(uint32_t(h), 4);
        steps.add(ReductionStep{uint32_t(w), uint32_t(h), gx, gy});
        w = gx;
        h = gy;
    }
    return steps;
}

// The stored colour's pre-exposure is taken out even when the exposure is not applied. An exposure
// of 1 stop with a pre-exposure of 4 gives 1 - 2 = -1, and -2 with the exposure off. preExposure
// must be above zero for the logarithm.
void exposureAndWhiteBalance(const CompositeFrame& f, float (&out)[4]) {
    for (int i = 0; i < 3; ++i) out[i] = f.whiteBalance[i];
    // The pre-exposure is a power of two: its stops are whole and the scale comes out exact.
    out[3] = (f.applyExposure ? f.exposure : 0.0f) - std::log2(f.preExposure);
}

// Gathers the composite kernel's constants from the settings and the frame's record. Several
// effects that are switched off are passed as neutral values, such as a zero HSL correction or a
// contrast slope of 1, instead of a flag.
CompositeConstants compositeConstants(const PostProcessParams& s, const CompositeFrame& f, bool aiActive,
                                      int32_t renderWidth, int32_t renderHeight, bool hdr,
                                      int32_t outputWidth, int32_t outputHeight) {
    CompositeConstants k{};
    // The kernel reads the output from inside this border: one the render does not hold would
    // stretch the middle of the picture over the whole frame, squashing its shapes.
    k.overscan[0] = std::clamp(s.overscanX, 0, std::max((renderWidth - outputWidth) / 2, 0));
    // The limit is half of the surplus, as the border lies on both sides: a render 1120 high for
    // an output 1080 high allows 20 rows. The inner max keeps the upper bound from going below 0,
    // which std::clamp requires.
    k.overscan[1] = std::clamp(s.overscanY, 0, std::max((renderHeight - outputHeight) / 2, 0));
    k.colorCorrected = int32_t(s.reserved2);
    k.hilightBurn = f.applyExposure ? f.hilightBurn : 1.0f;
    k.shouldApplyLUT = f.applyLut;
    k.lutAmount = f.lutAmount;
    k.lutIs3D = f.lutIs3D;
    k.lutSideSize = f.lutSize;
    for (int i = 0; i < 3; ++i) {
        k.lutDomainMin[i] = f.lutDomainMin[i];
        k.lutCubeSideInv[i] = f.lutCubeSideInv[i];
    }
    exposureAndWhiteBalance(f, k.exposureAndWB);
    k.debugTextureId = s.debugTextureId;
    k.aiDenoiserActive = aiActive ? 1 : 0;
    k.renderWidth = renderWidth;
    k.renderHeight = renderHeight;
    k.autoExposureOn = s.autoExposure;
    k.filmicType = s.toneMapType;
    k.filmicGamma = s.filmicGamma;
    k.hableShoStr = s.hableShoulderStrength;
    k.hableLinStr = s.hableLinearStrength;
    k.hableLinAngle = s.hableLinearAngle;
    k.hableToeStr = std::max(s.hableToeStrength, 0.001f);
    k.hableYScale = 1.0f;
    if (s.toneMapType == 1) {
        const float A = s.hableShoulderStrength + 0.05f, B = s.hableLinearStrength, C = s.hableLinearAngle,
                    D = s.hableToeStrength, X = 2.0f * s.hableWhitePoint;
        const float F = (X * (A * X + C * B) + D * 0.02f) / (X * (A * X + B) + D * 0.3f) - 0.06666666f;
        k.hableYScale = 1.0f / std::max(F, 0.0f);
    }
    for (int i = 0; i < 3; ++i) k.hslCorrection[i] = s.hslCorrectionOn ? s.hslCorrection[i] : 0.0f;
    k.contrastSlope = 1.0f;
    k.contrastBias = 0.0f;
    // A contrast of 0.5 gives t = 0.25, a slope of about 0.33 and a bias of 2. As the contrast
    // nears 0, t nears 0.5 and the result meets the neutral slope 1 and bias 0 set above. Clamping
    // t keeps both divisions away from zero at contrasts of 1 and -1.
    if (f.applyExposure && s.contrast != 0.0f) {
        const float t = std::clamp(0.5f - 0.5f * s.contrast, 0.001f, 0.999f);
        k.contrastSlope = t / (1.0f - t);
        k.contrastBias = 1.0f / t - 2.0f;
    }
    k.chromaticAber = s.chromaticOn ? s.chromaticValue : 0.0f;
    k.colorBalanceOn = s.colorBalanceOn;
    // colorBalance packs four RGB triples in a row: shadows at 0 to 2, midtones at 3 to 5,
    // highlights at 6 to 8 and the overall balance at 9 to 11.
    for (int i = 0; i < 3; ++i) {
        k.balanceShadows[i] = s.colorBalance[i];
        k.balanceMidtones[i] = s.colorBalance[3 + i];
        k.balanceHighlights[i] = s.colorBalance[6 + i];
        k.balanceAll[i] = s.colorBalance[9 + i];
    }
    k.hdrOn = hdr ? 1 : 0;
    k.hdrWhiteLevel = s.hdrWhiteLevel;
    k.hdrLuminanceClamp = s.hdrLuminanceClamp;
    k.debugTextureIdB = s.debugTextureIdB;
    k.debugTexCmpLine = s.debugTextureCmpLine;
    k.straightAlpha = f.straightAlpha ? 1 : 0;
    return k;
}

// One side smaller than the target is enough: 1280x1080 shown at 1920x1080 is upscaled. HDR images
// and sources at most 64 wide go straight to the blit.
bool upscalesBeforeBlit(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, bool hdr) {
    return sw > 64 && !hdr && (sw < tw || sh < th);
}

// The video target is kept only when its size matches the upscaled image (uw, uh) or the back
// buffer (bw, bh) exactly. It is primary when it has the upscaled width and the back buffer is
// narrower: a 1920x1080 target and upscale over a 1280x720 back buffer is primary, while a
// 1280x720 target there is kept but not primary.
PresentRoute presentRoute(uint32_t bw, uint32_t bh, bool hasVideo, uint32_t vw, uint32_t vh, uint32_t uw,
                          uint32_t uh) {
    PresentRoute r;
    r.videoKept = hasVideo && ((vw == uw && vh == uh) || (vw == bw && vh == bh));
    r.videoPrimary = r.videoKept && vw == uw && bw < vw;
    return r;
}

// Multiplies before dividing so that the integer division keeps the microseconds: 25000 ticks at
// 10 MHz give 2500. A frequency of 0, which init stores when the query fails, gives 0.
uint64_t timestampMicroseconds(uint64_t first, uint64_t second, uint64_t frequency) {
    if (frequency == 0) return 0;
    return (second - first) * 1000000ull / frequency;
}

// Many members are initialised from objects inside the passes, so the passes have to be
// constructed before them. Members are built in the order the class declares them, whatever the
// order of this list, so keep the passes declared first.
PostProcess::PostProcess(bool temporal)
    : m_resolve(std::make_unique<ResolvePass>()),
      m_motionBlur(std::make_unique<MotionBlurPass>()),
      m_taa(std::make_unique<TemporalAaPass>()),
      m_autoExposure(std::make_unique<AutoExposurePass>()),
      m_bloom(std::make_unique<BloomPass>()),
      m_composite(std::make_unique<CompositePass>()),
      m_present(std::make_unique<PresentPass>()),
      temporalDenoising(temporal),
      texTAAOutput(m_taa->output),
      texPostTemp(m_resolve->image),
      texMBTemp(m_motionBlur->tiles),
      tempAutoExposure(m_autoExposure->partials),
      bloomDownscale(m_bloom->downscale),
      bloomUpscale(m_bloom->upscale),
      texFinalResult(m_composite->finalResult),
      texFinalUpscaled(m_present->upscaled),
      videoFrame(m_present->videoFrame),
      displayWidth(m_present->displayWidth),
      displayHeight(m_present->displayHeight),
      historyIndex(m_autoExposure->historyIndex),
      historyCount(m_autoExposure->historyCount) {
    // The passes reach the shared state through this pointer, so the object has to stay at one
    // address for as long as the context is used.
    m_context.shared = this;
    settings.temporalFilterOn = 1;
    settings.spatialFilterOn = 1;
    settings.iterations = 5;
    settings.temporalAaOn = 1;
    settings.bloomOn = 1;
    settings.bloomIntensity = 0.5f;
    settings.bloomThreshold = 1.0f;
    settings.bloomIterations = 5;
    settings.strength = 0.5f;
    settings.motionBlurExposureTime = 0.02f;
    settings.debugTextureCmpLine = 0.5f;
    settings.denoiserDuration = 1.0f;
    // Stores the denoise blend in the form denoiseBlendOf reads. The default of 1 leaves the
    // denoised image unused until setSettings brings another value.
    const float one = 1.0f;
    std::memcpy(&settings.reserved1, &one, 4);
    settings.aiFirstSample = 10;
    settings.autoExposureTime = 1.0f;
    settings.autoExposureClamp = 1000.0f;
    settings.filmicGamma = 1.0f;
    settings.hableShoulderStrength = 0.15f;
    settings.hableLinearStrength = 0.15f;
    settings.hableLinearAngle = 0.1f;
    settings.hableToeStrength = 0.2f;
    settings.hableWhitePoint = 11.2f;
    settings.hdrWhiteLevel = 120.0f;
    settings.hdrLuminanceClamp = 10000.0f;
    settings.vpUpscaleSharpness = 0.25f;
}

// The device may still be working with the textures and denoiser buffers, so it has to be idle
// before they are freed. The context has no device until init has run.
PostProcess::~PostProcess() {
    if (m_context.device) m_context.device->waitIdle();
    destroyDenoisers();
}

// Makes all three denoisers whatever the mode, because configure chooses the mode from which of
// them report ready. The raw pointers set at the end do not own anything; the unique pointers do.
void PostProcess::createDenoisers() {
    destroyDenoisers();
    m_optix = std::make_unique<DenoiserOptix>();
    m_optix->init(m_context.device, m_context.helper, false);
    m_temporalOptix = std::make_unique<DenoiserOptix>();
    m_temporalOptix->init(m_context.device, m_context.helper, true);
    const Device* d = m_context.helper->device();
    const uint32_t vendor = d && d->adapter ? d->adapter->desc().vendorId : 0;
    m_intel = std::make_unique<DenoiserIntel>();
    // The GPU path of this filter is tried only on an NVIDIA adapter; an unknown adapter counts as
    // vendor 0 and starts on the CPU.
    m_intel->setCpuMode(vendor != 0x10DE);
    // On an NVIDIA adapter without a usable CUDA driver the filter still runs on the CPU.
    if (!m_intel->init(m_context.device, m_context.helper, false) && !m_intel->isCpuMode()) {
        m_intel = std::make_unique<DenoiserIntel>();
        m_intel->setCpuMode(true);
        m_intel->init(m_context.device, m_context.helper, false);
    }
    optix = m_optix.get();
    temporalOptix = m_temporalOptix.get();
    intel = m_intel.get();
    m_intelOnCpu = m_intel->isCpuMode();
}

// The raw pointers are cleared first so that none outlives its object. The final result goes too:
// its presence tells denoiseOnCpu that the Intel denoiser already has buffers of that size, which
// would not hold for a new one.
void PostProcess::destroyDenoisers() {
    optix = temporalOptix = intel = nullptr;
    m_finalResult.reset();
    m_finalWidth = m_finalHeight = 0;
    m_intel.reset();
    m_temporalOptix.reset();
    m_optix.reset();
}

bool PostProcess::ready(const CudaDenoiser* d) const { return d && d->isReady(); }

// width and height come in as the output size and go back as the render size, which is smaller
// when the denoiser upscales.
bool PostProcess::init(CommandWrapper* device, RenderPassHelper* helper, int32_t& width, int32_t& height,
                       int32_t& slots) {
    m_context.device = device;
    m_context.helper = helper;
    if (!m_context.device || !m_context.helper || !m_context.helper->device()) return false;
    makeFullScreenQuad(m_context.quad, m_context.quadRanges);
    m_context.quad.upload(*m_context.helper);
    rgbDenoiser.setUp(m_context.helper, 0, "rgbDenoiser");
    checkerDenoiser.setUp(m_context.helper, 1, "checkerDenoiser");

    const Ref<softgpu::Device>& d3d = m_context.device->device;
    softgpu::QueryHeapDesc qd;
    qd.type = softgpu::QueryHeapType::Timestamp;
    // Two timestamps of 8 bytes each, the start and the end of the frame, which is why the
    // readback buffer holds 16 bytes. If either object cannot be made the error is reported and
    // the frame goes on without timing, as the users of both check for null.
    qd.count = 2;
    softgpu::Result hr = d3d->createQueryHeap(qd, m_timestamps);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
    softgpu::HeapProperties readback;
    readback.type = softgpu::HeapType::Readback;
    hr = d3d->createCommittedResource(readback, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(16),
                                      ResourceStates::CopyDest, m_timestampReadback);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
    if (m_context.device->queue &&
        softgpu::failed(m_context.device->queue->getTimestampFrequency(&m_timestampFrequency)))
        m_timestampFrequency = 0;
    // Has to come before configure, which asks the denoisers whether they are ready.
    createDenoisers();

    PostProcessConfig config;
    config.width = width;
    config.height = height;
    config.mode = mode;
    return configure(config, slots, width, height);
}

// Sizes the denoisers to nothing but keeps the objects, so that they can be sized again for the
// next configuration.
void PostProcess::releaseDenoisers() {
    for (CudaDenoiser* d : {optix, intel, temporalDenoising ? temporalOptix : nullptr})
        if (d) d->resize(false, false, 0, 0, 0, 0);
}

// requestedMode keeps what the caller asked for while mode becomes what can run here. False means
// a resource was refused, and the chain is then only partly sized. The render size equals the
// output size unless the upscaling denoiser picks a smaller one.
bool PostProcess::configure(const PostProcessConfig& configIn, int32_t& slots, int32_t& rw, int32_t& rh) {
    PostProcessConfig config = configIn;
    requestedMode = mode = config.mode;
    outputWidth = renderWidth = std::max(config.width, 0);
    outputHeight = renderHeight = std::max(config.height, 0);
    m_temporalReferenceValid = false;
    offline = config.offline != 0;

    mode = fallbackDenoiserMode(mode, ready(optix), ready(intel), m_intelOnCpu, offline);
    config.mode = mode;
    // The old sizes are given up before new buffers are asked for, so that both sets are not held
    // at once. This also empties the Intel denoiser, so the final result is dropped with it and
    // denoiseOnCpu sizes both again.
    releaseDenoisers();
    m_finalResult.reset();
    m_finalWidth = m_finalHeight = 0;

    const bool denoising = denoisingOn(config);
    if (denoising) {
        const bool upscale = mode == 0 && config.upscale && !offline;
        if (upscale && optix) optix->getRenderSize(outputWidth, outputHeight, renderWidth, renderHeight);
        kxnv::CuDevicePtr scratch = 0;
        uint64_t scratchSize = 0;
        const bool temporal = temporalDenoising && temporalOptix && (!offline || config.temporalSequence);
        // The temporal denoiser is sized first because the single-frame one is handed its scratch
        // memory and does not need a second block. If the single-frame one is then refused, the
        // temporal one is sized back to nothing.
        if (temporal) {
            if (!temporalOptix->resize(offline, upscale, renderWidth, renderHeight, 0, 0)) return false;
            temporalOptix->getScratch(scratch, scratchSize);
        }
        CudaDenoiser* d = modeDenoiser();
        if (d && !d->resize(offline, upscale, renderWidth, renderHeight, scratch, scratchSize)) {
            if (temporal) temporalOptix->resize(false, false, 0, 0, 0, 0);
            return false;
        }
    }
    rw = renderWidth;
    rh = renderHeight;

    // The render and output sizes must be settled by now, as the passes read them from the shared
    // state.
    for (PostPass* pass : passes()) pass->createPipelines(m_context);
    const uint32_t w = uint32_t(outputWidth), h = uint32_t(outputHeight);
    for (TrackedResource* r :
         {&albedo, &reflectedAlbedo, &worldPosition, &materialParams, &additional, &overlay, &noiseLevel})
        *r = TrackedResource::placeholder(w, h, 8);
    overlay.dimension = 3;  // a texture: read as a texture of zeros until bound
    // The core's buffer, given later; read as a buffer (of zeros) until then.
    if (!autoExposure) autoExposure = TrackedResource::placeholder(kAutoExposureFloats, 1, 4);
    if (!createTextures(config, denoising, slots)) return false;
    readyForReads();

    // Submits the commands recorded while the textures were made and waits, so that the first
    // frame starts with them finished.
    if (m_context.device) {
        m_context.device->execute();
        m_context.device->waitIdle();
    }
    // The temporal denoising paths wait until this is 0, and process lowers it by one a frame.
    // After a reset at parity 0 the first frame writes buffer 0 and the second buffer 1, so the
    // third is the first with valid history in both.
    resetFrames = 2;

    // Modes 0 and 3 use an AI denoiser from the first sample and never need the wavelet filters.
    // Modes 2 and 4 do need them, for the samples before the AI denoiser starts.
    const bool skipFilters = config.noDenoise || mode == 0 || mode == 3;
    // Both calls are made before the results are combined, so a refusal of the first does not skip
    // the second.
    const bool rgb = rgbDenoiser.createResources(skipFilters, renderWidth, renderHeight, slots);
    const bool checker = checkerDenoiser.createResources(skipFilters, renderWidth, renderHeight, slots);
    return rgb && checker;
}

bool PostProcess::createTextures(const PostProcessConfig& config, bool denoising, int32_t& slots) {
    m_bloom->clearLevels();
    const uint32_t w = uint32_t(outputWidth), h = uint32_t(outputHeight);
    if (!m_context.helper) return false;
    RenderPassHelper& helper = *m_context.helper;
    if (denoising) {
        denoiserOutput[0] = helper.createUavBuffer(w, h, 8, true, ResourceStates::Common, "OptixOutput[0]");
        // Without temporal denoising both entries name the same buffer, so code that picks one by
        // parity needs no special case. process has to keep their two recorded states equal for
        // that reason.
        denoiserOutput[1] =
            keepsPreviousDenoised(temporalDenoising, config)
                ? helper.createUavBuffer(w, h, 8, true, ResourceStates::Common, "OptixOutput[1]")
                : denoiserOutput[0];
        m_temporalReference =
            offline && config.temporalSequence
                ? helper.createUavBuffer(w, h, 8, true, ResourceStates::Common, "OptixTemporalRef")
                : TrackedResource::placeholder(w, h, 8);
        if (!denoiserOutput[0] || !denoiserOutput[1]) return false;
        if (offline && config.temporalSequence && !m_temporalReference) return false;
    } else {
        denoiserOutput[0] = denoiserOutput[1] = m_temporalReference = TrackedResource::placeholder(w, h, 8);
    }
    // The passes' render-target views from slot 5 on, in the order the core's slots have
    // always followed (the final result takes slot 0).
    slots = 5;
    // This order decides which slots each pass gets, and differs from that of passes(), so a pass
    // moved or added here shifts the slots after it.
    for (PostPass* pass :
         std::initializer_list<PostPass*>{m_motionBlur.get(), m_resolve.get(), m_taa.get(),
                                          m_autoExposure.get(), m_bloom.get(), m_composite.get()})
        if (!pass->createTextures(m_context, slots)) return false;
    return true;
}

// Wraps one of the path tracer's outputs in a record the helper can track. A buffer takes the size
// given by the caller, while a texture reports its own.
TrackedResource PostProcess::inputRecord(const Ref<softgpu::Resource>& resource, uint32_t width,
                                         uint32_t height, uint32_t elementSize) const {
    TrackedResource r = TrackedResource::placeholder(width, height, elementSize);
    r.resource = resource;
    // The state is assumed, not asked for: the resource really has to be in unordered access here,
    // which releaseInputs sees to after each use. A wrong state would make the next transition
    // start from the wrong place.
    r.state = ResourceStates::UnorderedAccess;
    if (resource && resource->getDesc().dimension == softgpu::ResourceDimension::Texture2D) {
        // The overlay layer is a texture of its own size.
        r.dimension = 3;
        r.format = resource->getDesc().format;
        r.width = uint32_t(resource->getDesc().width);
        r.height = resource->getDesc().height;
        r.depth = 4;
    }
    return r;
}

// Takes the frame's outputs, indexed by constants such as kBeauty, and has to run again for each
// frame since process may replace the beauty's record. The two filters get the same kinds of input
// from separate layers. Sizes are the render size, except for the overlay, which has the output
// size.
void PostProcess::setInputs(const Ref<softgpu::Resource>* outputs, const TrackedResource* overlayInput) {
    if (!outputs) return;
    const uint32_t w = uint32_t(renderWidth), h = uint32_t(renderHeight);
    const uint32_t ow = uint32_t(outputWidth), oh = uint32_t(outputHeight);
    auto in = [&](int32_t index, uint32_t bytes) { return inputRecord(outputs[index], w, h, bytes); };
    for (SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser}) {
        const bool checker = f == &checkerDenoiser;
        f->normDepth = in(checker ? kCheckerNormalDepth : kNormalDepth, 8);
        f->svgfID = in(checker ? kCheckerSvgfId : kSvgfId, 4);
        f->velocity = in(checker ? kCheckerVelocity : kVelocity, 8);
        f->colour = in(checker ? kCheckerBeauty : kBeauty, 8);
    }
    albedo = in(kAlbedo, 8);
    additional = in(kAdditional, 16);
    overlay = overlayInput ? *overlayInput : inputRecord(outputs[kOverlay], ow, oh, 4);
    reflectedAlbedo = in(kCheckerReflectedAlbedo, 8);
    noiseLevel = in(kNoiseLevel, 4);
    worldPosition = in(kWorldPosition, 16);
    materialParams = in(kMaterialParams, 8);
    // The Intel denoiser reads them on the CPU, in the chain and for a final image alike.
    if (m_intel)
        m_intel->setSampleStatistics(sampleMoments ? inputRecord(sampleMoments, w, h, 16)
                                                   : TrackedResource{});

    // Mode 1 has no AI denoiser to feed. The single-frame denoiser gets an empty flow, while the
    // temporal one gets the velocity so that it can follow the previous frame.
    if (mode == 1 || !denoiserOutput[0] || !albedo) return;
    const TrackedResource noFlow;
    if (CudaDenoiser* d = modeDenoiser())
        d->setInputs(rgbDenoiser.colour, albedo, rgbDenoiser.normDepth, noFlow);
    if (temporalDenoising && temporalOptix)
        temporalOptix->setInputs(rgbDenoiser.colour, albedo, rgbDenoiser.normDepth, rgbDenoiser.velocity);
}

// Replaces all settings, including a blend that process forced to 1, and copies the filter
// settings into both filters, which keep their own.
void PostProcess::setSettings(const PostProcessParams& s) {
    settings = s;
    for (SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser}) {
        f->temporalOn = s.temporalFilterOn;
        f->spatialOn = s.spatialFilterOn;
        f->iterations = s.iterations;
        f->strength = s.strength;
    }
}

bool PostProcess::isAiDenoiserActive(int32_t samples) const {
    // The comparison is strict: with aiFirstSample at 10, modes 2 and 4 switch to the AI denoiser
    // at sample 11. Until then the wavelet filters do the work.
    const bool late = samples > settings.aiFirstSample;
    return (ready(optix) && (mode == 0 || (mode == 2 && late))) ||
           (ready(intel) && (mode == 3 || (mode == 4 && late)));
}

// Index 0 opens the frame and index 1 closes it. The close also records the copy of both stamps
// into the readback buffer, so it has to come last.
void PostProcess::writeTimestamp(uint32_t index) {
    softgpu::CommandList* l = m_context.helper ? m_context.helper->list() : nullptr;
    if (!l || !m_timestamps) return;
    l->endQuery(m_timestamps.get(), softgpu::QueryType::Timestamp, index);
    if (index == 1 && m_timestampReadback)
        l->resolveQueryData(m_timestamps.get(), softgpu::QueryType::Timestamp, 0, 2,
                            m_timestampReadback.get(), 0);
}

// The flag is set on every failure, but the message is logged only once so that a lasting failure
// does not fill the log.
void PostProcess::failFinalDenoise(const char* what) {
    finalDenoiseFailed = true;
    if (m_finalErrorReported) return;
    m_finalErrorReported = true;
    logError("The denoiser could not run (%s): the image is shown as rendered.", what);
}

// Denoises the finished image with the Intel denoiser when denoiseFinalImage asks for it, and then
// puts the result in place of the beauty. On any failure the beauty stays and finalDenoiseFailed
// tells the owner.
void PostProcess::denoiseOnCpu(int32_t samples) {
    finalDenoiseFailed = false;
    if (!denoiseFinalImage || !m_context.helper || !m_context.helper->device()) return;
    // An Intel mode denoises the frame in the chain itself.
    if (ready(intel) && (mode == 3 || mode == 4) && isAiDenoiserActive(samples)) return;
    if (!ready(intel) || !m_intel) return failFinalDenoise("no denoiser");
    if (!rgbDenoiser.colour || !albedo || !rgbDenoiser.normDepth || renderWidth <= 0 || renderHeight <= 0)
        return failFinalDenoise("no inputs");
    Device& device = *m_context.helper->device();
    const uint64_t bytes = uint64_t(renderWidth) * uint64_t(renderHeight) * 8;
    // The denoiser reads 8 bytes a pixel from each input, so a shorter buffer would be read past
    // its end. 1920x1080 needs 16588800 bytes; a buffer's width is its length in bytes.
    for (const TrackedResource* in : {&rgbDenoiser.colour, &albedo, &rgbDenoiser.normDepth})
        if (in->resource->getDesc().width < bytes) return failFinalDenoise("inputs smaller than the image");
    // Reuses the buffers while the size holds. The stored size is cleared first and set only once
    // both steps succeed, so a failure halfway is tried again on the next call.
    if (!m_finalResult || m_finalWidth != renderWidth || m_finalHeight != renderHeight) {
        m_finalResult.reset();
        m_finalWidth = m_finalHeight = 0;
        // The mode's own buffers (when it is an Intel one) are of the same size.
        if (!m_intel->resize(true, false, renderWidth, renderHeight, 0, 0))
            return failFinalDenoise("no buffers");
        m_finalResult =
            createBuffer(device, bytes, ResourceFlags::AllowUnorderedAccess, ResourceStates::UnorderedAccess,
                         heapOf(device, softgpu::HeapType::Default));
        if (!m_finalResult) {
            reportD3DError(softgpu::kErrorOutOfMemory, "nebx::PostProcess::denoiseOnCpu", __LINE__);
            return failFinalDenoise("no buffers");
        }
        m_finalWidth = renderWidth;
        m_finalHeight = renderHeight;
    }
    m_intel->setModel(true, false);
    m_intel->setInputs(rgbDenoiser.colour, albedo, rgbDenoiser.normDepth, TrackedResource{});
    TrackedResource out = inputRecord(m_finalResult, uint32_t(renderWidth), uint32_t(renderHeight), 8);
    m_intel->denoise(TrackedResource{}, out, samples, 0);
    // The resolve reads the result as an unordered-access buffer, as it reads the beauty.
    if (out.state != ResourceStates::UnorderedAccess)
        m_context.helper->transition(out, ResourceStates::UnorderedAccess);
    if (!m_intel->lastDenoiseSucceeded()) return failFinalDenoise("the filter or a buffer failed");
    // The chain reads the denoised buffer (unordered access, the beauty's layout) in place of
    // the beauty for this frame; releaseInputs hands it back with the others.
    rgbDenoiser.colour.resource = m_finalResult;
}

// Tells whether both layers have the inputs and history the filters read. One missing piece in
// either layer is enough to go without filtering.
bool PostProcess::filtersCanRun() const {
    for (const SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser})
        if (!f->colour || !f->normDepth || !f->svgfID || !f->velocity || !f->colorHistory[0] ||
            !f->hasPreviousBuffers())
            return false;
    return bool(albedo);
}

// Records the denoising, resolve, exposure and bloom of one frame. sampleCount and restart are
// kept because resolve and composite rely on them after this point.
void PostProcess::process(int32_t samples, bool restartIn, float frameRate) {
    sampleCount = samples;
    restart = restartIn;
    writeTimestamp(0);
    lastFrameIntelDenoised = false;
    if (skip || !m_context.helper) return;
    // This may swap the beauty for a denoised buffer, so it has to come before everything that
    // reads rgbDenoiser.colour.
    denoiseOnCpu(samples);
    const int32_t c = parity, p = 1 - parity;
    // Without an AI denoiser the filters need their outputs and resources; a frame without
    // them shows the beauty as it is (a blend of 1) rather than filtering nothing.
    if (!isAiDenoiserActive(samples) && !filtersCanRun()) {
        const float none = 1.0f;
        // This overwrites the shared settings and holds until the next setSettings, not just for
        // this frame.
        std::memcpy(&settings.reserved1, &none, 4);
    }
    // A blend of 1 shows only the undenoised image, so no denoiser needs to run. An AI denoiser
    // runs for any blend below 1, the wavelet filters only for one of practically 0.
    if (denoiseBlendOf(settings) < 1.0f) {
        if (isAiDenoiserActive(samples)) {
            const bool temporalReadsDenoised = temporalDenoising && ready(temporalOptix);
            // When a new image of a sequence begins, the previous parity still holds the last
            // denoised one. It is copied to the reference now, because the samples that follow
            // overwrite both buffers in turn.
            if (m_temporalReference && restart && resetFrames == 0) {
                m_context.helper->copyTexture(denoiserOutput[p], m_temporalReference);
                m_temporalReferenceValid = true;
            }
            // The resolve still reads denoiserOutput[c], so the beauty is copied there to give it
            // a valid image.
            if (settings.skipDenoising) {
                m_context.helper->copyTexture(rgbDenoiser.colour, denoiserOutput[c]);
            } else if (m_temporalReferenceValid && temporalDenoising && temporalOptix) {
                temporalOptix->denoise(m_temporalReference, denoiserOutput[c], samples, restart ? 1 : 2);
            } else if (!offline && resetFrames == 0 && samples <= 2 && temporalDenoising && temporalOptix) {
                // Interactively only the first two samples lean on the previous denoised frame.
                // From the third on the image is denoised by itself.
                temporalOptix->denoise(denoiserOutput[p], denoiserOutput[c], samples, samples <= 1 ? 1 : 0);
            } else if (!imageWanted && !settings.autoExposure && !temporalReadsDenoised) {
                // A single-frame denoise feeds only this frame's image (the exposure and the
                // temporal denoisers are the ones that read it later): a frame nobody takes
                // goes without it, and without the beauty copied in its place, which only the
                // resolve would read and such a frame skips.
            } else if (CudaDenoiser* d = modeDenoiser()) {
                d->denoise(TrackedResource{}, denoiserOutput[c], samples, 0);
                // Set only when the chain's own denoiser is the Intel one and it succeeded, so the
                // owner is not told of a denoise that did not happen.
                lastFrameIntelDenoised = d == intel && m_intel && m_intel->lastDenoiseSucceeded();
            }
        } else if (denoiseBlendOf(settings) < 1e-6f) {
            for (SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser}) f->historyStale = historyStale;
            rgbDenoiser.preExposure = checkerDenoiser.preExposure = preExposure;
            rgbDenoiser.run(c, p, albedo, reflectedAlbedo, additional, samples, settings.reserved0);
            // The second layer matters only when something see-through may be in view or a debug
            // view shows it; otherwise its filter run is saved.
            if (seeThroughPossible || debugTextureShowsCheckerLayer(settings.debugTextureId) ||
                debugTextureShowsCheckerLayer(settings.debugTextureIdB))
                checkerDenoiser.run(c, p, albedo, reflectedAlbedo, additional, samples, settings.reserved0);
        }
    }
    // The resolve makes this frame's image; a frame nobody takes goes without it unless a
    // later frame reads it back.
    m_context.aiActive = isAiDenoiserActive(samples);
    if (imageWanted || resolveFeedsLaterFrames()) resolve(c, frameRate);
    // Runs after the resolve, whose image it measures, and also for frames nobody sees, since its
    // history has to go on. The bloom needs only the shown image.
    m_autoExposure->run(m_context, m_taa->output[c], frameRate);
    if (imageWanted) m_bloom->run(m_context, m_taa->output[c]);
    // Without temporal denoising both parities name one buffer, whose state a frame may have
    // changed through either.
    if (denoiserOutput[0].resource == denoiserOutput[1].resource)
        denoiserOutput[p].state = denoiserOutput[c].state;
    // The composite, which needs the core's frame record, is run by the owner (composite()).
    resetFrames = std::max(resetFrames - 1, 0);
}

// Ends the frame and returns a time in microseconds, or 0 when there is none. The stamps are read
// before this call submits its commands, so anything still unsubmitted here shows up in a later
// call.
uint64_t PostProcess::endFrame(int32_t samples) {
    uint64_t micros = 0;
    if (m_timestampReadback) {
        void* data = nullptr;
        const softgpu::Range read{0, 16};
        if (softgpu::succeeded(m_timestampReadback->map(0, &read, &data)) && data) {
            uint64_t stamps[2];
            std::memcpy(stamps, data, 16);
            // The empty range says that the CPU wrote nothing to the buffer.
            const softgpu::Range none{0, 0};
            m_timestampReadback->unmap(0, &none);
            micros = timestampMicroseconds(stamps[0], stamps[1], m_timestampFrequency);
        }
    }
    // The wavelet filters compare the next frame with this one's depth, normals and ids, so these
    // are copied before the inputs are handed back. An AI denoiser does not read them, so its
    // frames skip the copy.
    if (m_context.helper && !isAiDenoiserActive(samples) && rgbDenoiser.normDepth.resource &&
        checkerDenoiser.normDepth.resource && rgbDenoiser.hasPreviousBuffers()) {
        for (SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser}) {
            m_context.helper->copyTexture(f->normDepth, f->normDepthPrev);
            m_context.helper->copyTexture(f->svgfID, f->svgfIDPrev);
        }
    }
    if (m_context.device) m_context.device->execute();
    if (m_context.helper) m_context.helper->startFrameViews();
    // Flipped last, as the steps above still belong to the current frame. From here on 1 - parity
    // is the frame just ended, which compositeAgain counts on.
    parity = 1 - parity;
    return micros;
}

// Returns the borrowed resources to unordered access, the state inputRecord assumes for the next
// frame. The transitions go in one batch and are submitted at once, so the path tracer can write
// to them next.
void PostProcess::releaseInputs() {
    if (!m_context.helper) return;
    TsUtils::Table<TrackedResource*> inputs;
    for (TrackedResource* r :
         {&albedo, &reflectedAlbedo, &additional, &overlay, &rgbDenoiser.normDepth, &rgbDenoiser.svgfID,
          &rgbDenoiser.velocity, &rgbDenoiser.colour, &checkerDenoiser.normDepth, &checkerDenoiser.svgfID,
          &checkerDenoiser.velocity, &checkerDenoiser.colour, &noiseLevel, &worldPosition, &materialParams,
          &autoExposure})
        inputs.add(r);
    if (mode != 0)
        for (TrackedResource* r : {&rgbDenoiser.normDepthPrev, &rgbDenoiser.svgfIDPrev,
                                   &checkerDenoiser.normDepthPrev, &checkerDenoiser.svgfIDPrev})
            inputs.add(r);
    m_context.helper->transitionAll(inputs, ResourceStates::UnorderedAccess);
    if (m_context.device) m_context.device->execute();
}

// Predicts the memory of a configuration without making anything. It takes config.mode as given,
// with no fallback applied, and reads the current hdrOutput and temporalDenoising.
void PostProcess::estimateMemory(const PostProcessConfig& config, uint64_t& denoiserBytes,
                                 uint64_t& postBytes) const {
    const uint64_t W = uint64_t(std::max(config.width, 0)), H = uint64_t(std::max(config.height, 0));
    const uint64_t P = W * H;
    denoiserBytes = 0;
    if (!config.noDenoise) {
        const bool upscale = config.mode == 0 && config.upscale && !config.offline;
        int32_t rw = config.width, rh = config.height;
        // Upscaling is counted as rendering at half the width and height, so a 1920x1080 output is
        // estimated from a 960x540 render.
        if (upscale) {
            rw /= 2;
            rh /= 2;
        }
        if (config.mode != 1) {
            // Two 8-byte buffers or one, following the same test as createTextures: at 1920x1080
            // that is 33177600 bytes with the previous image kept and 16588800 without.
            denoiserBytes += P * (keepsPreviousDenoised(temporalDenoising, config) ? 16 : 8);
            if (config.offline && config.temporalSequence) denoiserBytes += P * 8;
            CudaDenoiser* d = config.mode == 3 || config.mode == 4 ? intel : optix;
            if (d) denoiserBytes += d->estimateMemory(upscale, rw, rh, false);
            if (temporalDenoising && temporalOptix && (!config.offline || config.temporalSequence))
                denoiserBytes += temporalOptix->estimateMemory(upscale, rw, rh, true);
        }
        // The two wavelet filters' own buffers: 64 bytes a pixel each (SvgfFilter).
        if (config.mode == 1 || config.mode == 2 || config.mode == 4)
            denoiserBytes += uint64_t(std::max(rw, 0)) * uint64_t(std::max(rh, 0)) * 128;
    }
    postBytes = P * 8 + P * (config.offline || !hdrOutput ? 4 : 8) +
                uint64_t(divideUp(uint32_t(W), kMotionBlurTileSize)) *
                    divideUp(uint32_t(H), kMotionBlurTileSize) * 8 +
                P * 16 + P / 8;
    // The first bloom level is counted at 8 bytes a pixel and the others at 16, so 960x540 under a
    // 1920x1080 image adds 8294400 bytes.
    const TsUtils::Table<LevelSize> levels = bloomLevelSizes(uint32_t(W), uint32_t(H));
    for (int32_t i = 0; i < levels.count(); ++i)
        postBytes += uint64_t(levels[i].width) * levels[i].height * (i == 0 ? 8 : 16);
}

bool PostProcess::resolveFeedsLaterFrames() const {
    // The exposure measures the resolved image; the history blend and the temporal
    // anti-aliasing read the previous frame's.
    if (settings.autoExposure) return true;
    // Uses the sample count stored by process, so it answers for the frame being recorded.
    if (isAiDenoiserActive(sampleCount)) return false;
    const float blend = denoiseBlendOf(settings);
    return (blend > 0.00001f && blend < 1.0f) || m_taa->runs(m_context);
}

// Chains the resolve, the motion blur and the temporal anti-aliasing. The previous parity's output
// is read as history and the current one is written.
void PostProcess::resolve(int32_t c, float frameRate) {
    if (!m_context.helper || c < 0 || c > 1) return;
    m_resolve->run(m_context, m_taa->output[1 - c], denoiserOutput[c]);
    TrackedResource* image = m_motionBlur->run(m_context, m_resolve->image, m_bloom->firstLevel(), frameRate);
    // The motion blur hands back the image to carry on with. When that is the resolve's own image
    // there was no blur, so comparing addresses tells whether this frame was blurred.
    m_blurredLastFrame = image != &m_resolve->image;
    m_taa->run(m_context, c, *image);
}

float PostProcess::readAutoExposure() { return m_autoExposure->read(m_context); }

// Does nothing for a frame nobody sees, for which process made no bloom either. With bloom on, the
// first bloom level takes the place of the anti-aliased image as the source.
void PostProcess::composite(int32_t c, const CompositeFrame& frame) {
    if (!imageWanted || !m_context.helper || !m_composite->pass || c < 0 || c > 1) return;
    // Worked out again because composite is called on its own, also from compositeAgain after the
    // frame has ended.
    m_context.aiActive = isAiDenoiserActive(sampleCount);
    TrackedResource* bloomed = settings.bloomOn ? m_bloom->firstLevel() : nullptr;
    m_composite->run(m_context, c, frame, bloomed ? *bloomed : m_taa->output[c], m_autoExposure->partials);
}

// Applies new display settings to the last frame without resolving it again. The parity and the
// histories stay as they are, so the next frame carries on undisturbed.
void PostProcess::compositeAgain(const Ref<softgpu::Resource>* outputs, const CompositeFrame& frame) {
    if (!outputs || !m_context.helper) return;
    setInputs(outputs, nullptr);
    // endFrame has flipped the parity: the last frame's outputs are the other set.
    composite(1 - parity, frame);
    readyForReads();
    releaseInputs();
}

void PostProcess::present(const DisplayFlags& flags, TrackedResource& gizmoLayer,
                          const Ref<softgpu::Resource>& backBuffer,
                          const Ref<softgpu::Resource>& videoTarget) {
    if (!m_context.helper) return;
    m_present->run(m_context, flags, gizmoLayer, m_composite->finalResult, backBuffer, videoTarget,
                   presentOverlay);
    // Leaves the results readable by pixel shaders before the closing timestamp, so that the
    // measured time covers these transitions too.
    readyForReads();
    writeClosingTimestamp();
}

void PostProcess::setDisplaySize(int32_t width, int32_t height) {
    m_present->setDisplaySize(m_context, width, height);
}

void PostProcess::createCompositePass(bool force) { m_composite->createPipeline(m_context, force); }

// The order in which configure makes the pipelines, not the order in which the passes run or take
// their slots.
std::array<PostPass*, 7> PostProcess::passes() const {
    return {m_resolve.get(), m_motionBlur.get(), m_taa.get(),    m_autoExposure.get(),
            m_bloom.get(),   m_composite.get(),  m_present.get()};
}

void PostProcess::readyForReads() {
    if (!m_context.helper) return;
    for (TrackedResource* r : {&texFinalResult, &texTAAOutput[0], &texTAAOutput[1], &latestOutput()})
        if (*r) m_context.helper->transition(*r, ResourceStates::PixelShaderResource);
}

// Switches the output format and returns false when the new texture is refused, leaving the old
// format in use. Asking for the current format clears the reported flag, so a later refusal is
// logged again.
bool PostProcess::setHdrOutput(bool hdr) {
    if (hdr == hdrOutput) {
        m_hdrRefusalReported = false;
        return true;
    }
    // Before configure has set a size there is nothing to rebuild; the flag alone is enough, as
    // the textures made later follow it.
    if (!m_context.helper || outputWidth <= 0 || outputHeight <= 0) {
        hdrOutput = hdr;
        return true;
    }
    if (m_context.device) m_context.device->waitIdle();
    // The result in the new format first: when it is refused the old one, its view and the
    // passes of its format stay, and the frames are shown as before.
    const TrackedResource previous = m_composite->finalResult;
    // The flag changes before the texture is made, because createTextures gets the format only
    // through the shared state; a refusal sets it back.
    hdrOutput = hdr;
    int32_t slots = 0;
    if (!m_composite->createTextures(m_context, slots)) {
        hdrOutput = !hdr;
        m_composite->finalResult = previous;
        if (!m_hdrRefusalReported)
            logError("ERROR: Not enough video memory to switch %s HDR output: it stays %s.",
                     hdr ? "on" : "off", hdr ? "off" : "on");
        m_hdrRefusalReported = true;
        return false;
    }
    m_hdrRefusalReported = false;
    // Both pipelines are forced to be remade, since they were built for the old target format and
    // the ones in place would otherwise be kept.
    m_composite->createPipeline(m_context, true);
    m_present->createBlit(m_context, true);
    readyForReads();
    setDisplaySize(displayWidth, displayHeight);
    return true;
}

}  // namespace nebx
