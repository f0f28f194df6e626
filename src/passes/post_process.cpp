#include "src/passes/post_process.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"
#include "platform/nvidia/image_scaling.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/raster.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "sdkutils/log/log.h"
#include "src/passes/denoiser.h"
#include "src/passes/intel_denoiser.h"
#include "src/passes/optix_denoiser.h"

namespace nebx {

using softgpu::Format;
using softgpu::Ref;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

namespace {

uint32_t divideUp(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The encoder's copy of the displayed image: sampled at the target's size, written as blue,
// green, red and alpha bytes (the encoder's input order).
struct EncoderBgraPixel {
    explicit EncoderBgraPixel(const softgpu::Bindings& b) : image(b.texture2D(0)), sampler(b.sampler(0)) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            const softgpu::float4 c = image.sampleLevel(sampler, {q.varying[0][l].x, q.varying[0][l].y}, 0.0f);
            q.target[0][l] = {c.z, c.y, c.x, c.w};
        }
    }
    softgpu::Texture2D image;
    softgpu::Sampler sampler;
};

void registerEncoderKernels() {
    softgpu::registerPixelShader("nebx_encoder_bgra_ps", softgpu::quadKernel<EncoderBgraPixel>);
}

const softgpu::KernelBlob kEncoderBgraPS = softgpu::pixelShaderBlob("nebx_encoder_bgra_ps", registerEncoderKernels);

// The denoise blend the core computes for the frame: 1 leaves the denoised image unused.
float denoiseBlendOf(const PostProcessParams& s) {
    float blend;
    std::memcpy(&blend, &s.reserved1, 4);
    return blend;
}

}  // namespace

int32_t fallbackDenoiserMode(int32_t mode, bool optixReady, bool intelReady, bool intelOnCpu, bool offline) {
    if (mode == 0 && !optixReady) mode = 3;
    if (mode == 2 && !optixReady) mode = 4;
    if ((mode == 3 || mode == 4) && (!intelReady || (!offline && intelOnCpu))) mode = 1;
    return mode;
}

TsUtils::Table<LevelSize> bloomLevelSizes(uint32_t width, uint32_t height) {
    TsUtils::Table<LevelSize> levels;
    LevelSize s{width, height};
    while (s.width > 0 && s.height > 0 && !(s.width <= 2 && s.height <= 2)) {
        levels.add(s);
        s = {std::max(s.width / 2, 2u), std::max(s.height / 2, 2u)};
    }
    return levels;
}

int32_t autoExposureHistoryLength(const int64_t* ring, int32_t ringIndex, int32_t fillCount, int64_t now,
                                  bool offline, float exposureTime, float frameRate) {
    if (fillCount <= 0) return 1;
    if (offline) return std::min(fillCount, std::max(1, int32_t(frameRate * exposureTime)));
    const int64_t window = int64_t(exposureTime * 1000.0f);
    for (int32_t k = fillCount - 1; k >= 1; --k) {
        int32_t at = ringIndex - k;
        if (at < 0) at += kAutoExposureHistory;
        if (now - ring[at] < window) return k + 1;
    }
    return 1;
}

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

CompositeConstants compositeConstants(const PostProcessParams& s, const CompositeFrame& f, bool aiActive,
                                      int32_t renderWidth, int32_t renderHeight, bool hdr) {
    CompositeConstants k{};
    k.overscan[0] = s.overscanX;
    k.overscan[1] = s.overscanY;
    k.colorCorrected = int32_t(s.reserved2);
    k.hilightBurn = f.applyExposure ? f.hilightBurn : 1.0f;
    k.shouldApplyLUT = f.applyLut;
    k.lutAmount = f.lutAmount;
    k.lutIs3D = f.lutIs3D;
    k.lutSideSize = f.lutSize;
    for (int i = 0; i < 3; ++i) {
        k.lutDomainMin[i] = f.lutDomainMin[i];
        k.lutCubeSideInv[i] = f.lutCubeSideInv[i];
        k.exposureAndWB[i] = f.whiteBalance[i];
    }
    k.exposureAndWB[3] = f.applyExposure ? f.exposure : 0.0f;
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
    if (f.applyExposure && s.contrast != 0.0f) {
        const float t = std::clamp(0.5f - 0.5f * s.contrast, 0.001f, 0.999f);
        k.contrastSlope = t / (1.0f - t);
        k.contrastBias = 1.0f / t - 2.0f;
    }
    k.chromaticAber = s.chromaticOn ? s.chromaticValue : 0.0f;
    k.colorBalanceOn = s.colorBalanceOn;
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
    return k;
}

bool upscalesBeforeBlit(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, bool hdr) {
    return sw > 64 && !hdr && (sw < tw || sh < th);
}

PresentRoute presentRoute(uint32_t bw, uint32_t bh, bool hasVideo, uint32_t vw, uint32_t vh, uint32_t uw,
                          uint32_t uh) {
    PresentRoute r;
    r.videoKept = hasVideo && ((vw == uw && vh == uh) || (vw == bw && vh == bh));
    r.videoPrimary = r.videoKept && vw == uw && bw < vw;
    return r;
}

uint64_t timestampMicroseconds(uint64_t first, uint64_t second, uint64_t frequency) {
    if (frequency == 0) return 0;
    return (second - first) * 1000000ull / frequency;
}

PostProcess::PostProcess(bool temporal) : temporalDenoising(temporal) {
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

PostProcess::~PostProcess() {
    if (m_device) m_device->waitIdle();
    destroyDenoisers();
}

void PostProcess::createDenoisers() {
    destroyDenoisers();
    m_optix = std::make_unique<DenoiserOptix>();
    m_optix->init(m_device, m_helper, false);
    m_temporalOptix = std::make_unique<DenoiserOptix>();
    m_temporalOptix->init(m_device, m_helper, true);
    const Device* d = m_helper->device();
    const uint32_t vendor = d && d->adapter ? d->adapter->desc().vendorId : 0;
    m_intel = std::make_unique<DenoiserIntel>();
    m_intel->setCpuMode(vendor != 0x10DE);
    // On an NVIDIA adapter without a usable CUDA driver the filter still runs on the CPU.
    if (!m_intel->init(m_device, m_helper, false) && !m_intel->isCpuMode()) {
        m_intel = std::make_unique<DenoiserIntel>();
        m_intel->setCpuMode(true);
        m_intel->init(m_device, m_helper, false);
    }
    optix = m_optix.get();
    temporalOptix = m_temporalOptix.get();
    intel = m_intel.get();
    intelOnCpu = m_intel->isCpuMode();
}

void PostProcess::destroyDenoisers() {
    optix = temporalOptix = intel = nullptr;
    m_finalResult.reset();
    m_finalWidth = m_finalHeight = 0;
    m_intel.reset();
    m_temporalOptix.reset();
    m_optix.reset();
}

bool PostProcess::ready(const CudaDenoiser* d) const { return d && d->isReady(); }

bool PostProcess::init(CommandWrapper* device, RenderPassHelper* helper, int32_t& width, int32_t& height,
                       int32_t& slots) {
    m_device = device;
    m_helper = helper;
    if (!m_device || !m_helper || !m_helper->device()) return false;
    makeFullScreenQuad(quad, quadRanges);
    quad.upload(*m_helper);
    rgbDenoiser.setUp(m_helper, 0, "rgbDenoiser");
    checkerDenoiser.setUp(m_helper, 1, "checkerDenoiser");

    const Ref<softgpu::Device>& d3d = m_device->device;
    softgpu::QueryHeapDesc qd;
    qd.type = softgpu::QueryHeapType::Timestamp;
    qd.count = 2;
    softgpu::Result hr = d3d->createQueryHeap(qd, m_timestamps);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
    softgpu::HeapProperties readback;
    readback.type = softgpu::HeapType::Readback;
    hr = d3d->createCommittedResource(readback, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(16),
                                      ResourceStates::CopyDest, m_timestampReadback);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::PostProcess::init", __LINE__);
    if (m_device->queue && softgpu::failed(m_device->queue->getTimestampFrequency(&m_timestampFrequency)))
        m_timestampFrequency = 0;
    createDenoisers();

    PostProcessConfig config;
    config.width = width;
    config.height = height;
    config.mode = mode;
    return configure(config, slots, width, height);
}

void PostProcess::releaseDenoisers() {
    for (CudaDenoiser* d : {optix, intel, temporalDenoising ? temporalOptix : nullptr})
        if (d) d->resize(false, false, 0, 0, 0, 0);
}

bool PostProcess::configure(const PostProcessConfig& configIn, int32_t& slots, int32_t& rw, int32_t& rh) {
    PostProcessConfig config = configIn;
    requestedMode = mode = config.mode;
    outputWidth = renderWidth = std::max(config.width, 0);
    outputHeight = renderHeight = std::max(config.height, 0);
    temporalReferenceValid = false;
    offline = config.offline != 0;

    mode = fallbackDenoiserMode(mode, ready(optix), ready(intel), intelOnCpu, offline);
    config.mode = mode;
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

    bloomDownscale.clear();
    bloomUpscale.clear();
    createResolvePasses();
    createAutoExposurePipeline();
    createBloomPasses();
    createCompositePass(false);
    createFinalPass(false);
    createUpscaler();
    createMotionBlurPasses();
    const uint32_t w = uint32_t(outputWidth), h = uint32_t(outputHeight);
    for (TrackedResource* r :
         {&albedo, &reflectedAlbedo, &worldPosition, &materialParams, &additional, &overlay, &noiseLevel})
        *r = TrackedResource::placeholder(w, h, 8);
    overlay.dimension = 3;  // a texture: read as a texture of zeros until bound
    // The core's buffer, given later; read as a buffer (of zeros) until then.
    if (!autoExposure) autoExposure = TrackedResource::placeholder(kAutoExposureFloats, 1, 4);
    if (!createTextures(config, denoising, slots)) return false;
    readyForReads();

    if (m_device) {
        m_device->execute();
        m_device->waitIdle();
    }
    resetFrames = 2;

    const bool skipFilters = config.noDenoise || mode == 0 || mode == 3;
    const bool rgb = rgbDenoiser.createResources(skipFilters, renderWidth, renderHeight, slots);
    const bool checker = checkerDenoiser.createResources(skipFilters, renderWidth, renderHeight, slots);
    return rgb && checker;
}

bool PostProcess::createTextures(const PostProcessConfig& config, bool denoising, int32_t& slots) {
    bloomDownscale.clear();
    bloomUpscale.clear();
    const uint32_t w = uint32_t(outputWidth), h = uint32_t(outputHeight);
    if (!m_helper) return false;
    RenderPassHelper& helper = *m_helper;
    const ResourceFlags rt = ResourceFlags::AllowRenderTarget;
    auto target = [&](uint32_t tw, uint32_t th, uint32_t channels, uint32_t bytes, const std::string& name) {
        return helper.createTexture(tw, th, channels, bytes, 0.0f, 2, rt, ResourceStates::RenderTarget,
                                    name.c_str());
    };

    if (denoising) {
        denoiserOutput[0] = helper.createUavBuffer(w, h, 8, true, ResourceStates::Common, "OptixOutput[0]");
        denoiserOutput[1] = temporalDenoising ? helper.createUavBuffer(w, h, 8, true, ResourceStates::Common,
                                                                       "OptixOutput[1]")
                                              : denoiserOutput[0];
        temporalReference =
            offline && config.temporalSequence
                ? helper.createUavBuffer(w, h, 8, true, ResourceStates::Common, "OptixTemporalRef")
                : TrackedResource::placeholder(w, h, 8);
        if (!denoiserOutput[0] || !denoiserOutput[1]) return false;
        if (offline && config.temporalSequence && !temporalReference) return false;
    } else {
        denoiserOutput[0] = denoiserOutput[1] = temporalReference = TrackedResource::placeholder(w, h, 8);
    }
    const uint32_t tilesX = divideUp(w, kMotionBlurTileSize), tilesY = divideUp(h, kMotionBlurTileSize);
    texMBTemp[0] = target(tilesX, tilesY, 2, 2, "texMBTemp[0]");
    texMBTemp[1] = target(tilesX, tilesY, 2, 2, "texMBTemp[1]");
    texPostTemp = target(w, h, 4, 2, "texPostTemp");
    texTAAOutput[0] = target(w, h, 4, 2, "texTAAOutput[0]");
    texTAAOutput[1] = target(w, h, 4, 2, "texTAAOutput[1]");
    tempAutoExposure = helper.createUavBuffer(divideUp(w, 8) * divideUp(h, 4), 1, 4, false,
                                              ResourceStates::UnorderedAccess, "tempAutoExposure");
    for (const TrackedResource* r :
         {&texMBTemp[0], &texMBTemp[1], &texPostTemp, &texTAAOutput[0], &texTAAOutput[1], &tempAutoExposure})
        if (!*r) return false;

    slots = 5;
    for (TrackedResource* r :
         {&texMBTemp[0], &texMBTemp[1], &texPostTemp, &texTAAOutput[0], &texTAAOutput[1]})
        helper.createRenderTargetView(*r, slots++);
    const TsUtils::Table<LevelSize> levels = bloomLevelSizes(w, h);
    for (int32_t i = 0; i < levels.count(); ++i) {
        const std::string index = "[" + std::to_string(i) + "]";
        TrackedResource down;
        if (i > 0) {
            down = target(levels[i].width, levels[i].height, 4, 2, "texBloomDownscale" + index);
            if (down) helper.createRenderTargetView(down, slots++);
        }
        TrackedResource up = target(levels[i].width, levels[i].height, 4, 2, "texBloomUpscale" + index);
        if (!up) return false;
        helper.createRenderTargetView(up, slots++);
        bloomDownscale.add(std::move(down));
        bloomUpscale.add(std::move(up));
    }
    texFinalResult = target(w, h, 4, hdrOutput ? 2 : 1, "texFinalResult");
    if (!texFinalResult) return false;
    helper.createRenderTargetView(texFinalResult, 0);
    return true;
}

TrackedResource PostProcess::inputRecord(const Ref<softgpu::Resource>& resource, uint32_t width,
                                         uint32_t height, uint32_t elementSize) const {
    TrackedResource r = TrackedResource::placeholder(width, height, elementSize);
    r.resource = resource;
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

    if (mode == 1 || !denoiserOutput[0] || !albedo) return;
    const TrackedResource noFlow;
    if (CudaDenoiser* d = modeDenoiser())
        d->setInputs(rgbDenoiser.colour, albedo, rgbDenoiser.normDepth, noFlow);
    if (temporalDenoising && temporalOptix)
        temporalOptix->setInputs(rgbDenoiser.colour, albedo, rgbDenoiser.normDepth, rgbDenoiser.velocity);
}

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
    const bool late = samples > settings.aiFirstSample;
    return (ready(optix) && (mode == 0 || (mode == 2 && late))) ||
           (ready(intel) && (mode == 3 || (mode == 4 && late)));
}

void PostProcess::writeTimestamp(uint32_t index) {
    softgpu::CommandList* l = m_helper ? m_helper->list() : nullptr;
    if (!l || !m_timestamps) return;
    l->endQuery(m_timestamps.get(), softgpu::QueryType::Timestamp, index);
    if (index == 1 && m_timestampReadback)
        l->resolveQueryData(m_timestamps.get(), softgpu::QueryType::Timestamp, 0, 2,
                            m_timestampReadback.get(), 0);
}

void PostProcess::failFinalDenoise(const char* what) {
    finalDenoiseFailed = true;
    if (m_finalErrorReported) return;
    m_finalErrorReported = true;
    logError("The denoiser could not run (%s): the image is shown as rendered.", what);
}

void PostProcess::denoiseOnCpu(int32_t samples) {
    finalDenoiseFailed = false;
    if (!denoiseFinalImage || !m_helper || !m_helper->device()) return;
    // An Intel mode denoises the frame in the chain itself.
    if (ready(intel) && (mode == 3 || mode == 4) && isAiDenoiserActive(samples)) return;
    if (!ready(intel) || !m_intel) return failFinalDenoise("no denoiser");
    if (!rgbDenoiser.colour || !albedo || !rgbDenoiser.normDepth || renderWidth <= 0 || renderHeight <= 0)
        return failFinalDenoise("no inputs");
    Device& device = *m_helper->device();
    const uint64_t bytes = uint64_t(renderWidth) * uint64_t(renderHeight) * 8;
    for (const TrackedResource* in : {&rgbDenoiser.colour, &albedo, &rgbDenoiser.normDepth})
        if (in->resource->getDesc().width < bytes) return failFinalDenoise("inputs smaller than the image");
    if (!m_finalResult || m_finalWidth != renderWidth || m_finalHeight != renderHeight) {
        m_finalResult.reset();
        m_finalWidth = m_finalHeight = 0;
        // The mode's own buffers (when it is an Intel one) are of the same size.
        if (!m_intel->resize(true, false, renderWidth, renderHeight, 0, 0)) return failFinalDenoise("no buffers");
        m_finalResult = createBuffer(device, bytes, ResourceFlags::AllowUnorderedAccess,
                                     ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default));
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
        m_helper->transition(out, ResourceStates::UnorderedAccess);
    if (!m_intel->lastDenoiseSucceeded()) return failFinalDenoise("the filter or a buffer failed");
    // The chain reads the denoised buffer (unordered access, the beauty's layout) in place of
    // the beauty for this frame; releaseInputs hands it back with the others.
    rgbDenoiser.colour.resource = m_finalResult;
}

bool PostProcess::filtersCanRun() const {
    for (const SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser})
        if (!f->colour || !f->normDepth || !f->svgfID || !f->velocity || !f->colorHistory[0] ||
            !f->hasPreviousBuffers())
            return false;
    return bool(albedo);
}

void PostProcess::process(int32_t samples, bool restartIn, float frameRate) {
    sampleCount = samples;
    restart = restartIn;
    writeTimestamp(0);
    lastFrameIntelDenoised = false;
    if (skip || !m_helper) return;
    denoiseOnCpu(samples);
    const int32_t c = parity, p = 1 - parity;
    // Without an AI denoiser the filters need their outputs and resources; a frame without
    // them shows the beauty as it is (a blend of 1) rather than filtering nothing.
    if (!isAiDenoiserActive(samples) && !filtersCanRun()) {
        const float none = 1.0f;
        std::memcpy(&settings.reserved1, &none, 4);
    }
    if (denoiseBlendOf(settings) < 1.0f) {
        if (isAiDenoiserActive(samples)) {
            const bool temporalReadsDenoised = temporalDenoising && ready(temporalOptix);
            if (temporalReference && restart && resetFrames == 0) {
                m_helper->copyTexture(denoiserOutput[p], temporalReference);
                temporalReferenceValid = true;
            }
            if (settings.skipDenoising) {
                m_helper->copyTexture(rgbDenoiser.colour, denoiserOutput[c]);
            } else if (temporalReferenceValid && temporalDenoising && temporalOptix) {
                temporalOptix->denoise(temporalReference, denoiserOutput[c], samples, restart ? 1 : 2);
            } else if (!offline && resetFrames == 0 && samples <= 2 && temporalDenoising && temporalOptix) {
                temporalOptix->denoise(denoiserOutput[p], denoiserOutput[c], samples, samples <= 1 ? 1 : 0);
            } else if (!imageWanted && !settings.autoExposure && !temporalReadsDenoised) {
                // A single-frame denoise feeds only this frame's image (the exposure and the
                // temporal denoisers are the ones that read it later): a frame nobody takes
                // goes without it, and without the beauty copied in its place, which only the
                // resolve would read and such a frame skips.
            } else if (CudaDenoiser* d = modeDenoiser()) {
                d->denoise(TrackedResource{}, denoiserOutput[c], samples, 0);
                lastFrameIntelDenoised = d == intel && m_intel && m_intel->lastDenoiseSucceeded();
            }
        } else if (denoiseBlendOf(settings) < 1e-6f) {
            rgbDenoiser.run(c, p, albedo, reflectedAlbedo, additional, samples, settings.reserved0);
            if (seeThroughPossible || debugTextureShowsCheckerLayer(settings.debugTextureId) ||
                debugTextureShowsCheckerLayer(settings.debugTextureIdB))
                checkerDenoiser.run(c, p, albedo, reflectedAlbedo, additional, samples, settings.reserved0);
        }
    }
    // The resolve makes this frame's image; a frame nobody takes goes without it unless a
    // later frame reads it back.
    if (imageWanted || resolveFeedsLaterFrames()) resolve(c, frameRate);
    computeAutoExposure(frameRate);
    if (imageWanted) bloom();
    // Without temporal denoising both parities name one buffer, whose state a frame may have
    // changed through either.
    if (denoiserOutput[0].resource == denoiserOutput[1].resource) denoiserOutput[p].state = denoiserOutput[c].state;
    // The composite, which needs the core's frame record, is run by the owner (composite()).
    resetFrames = std::max(resetFrames - 1, 0);
}

uint64_t PostProcess::endFrame(int32_t samples) {
    uint64_t micros = 0;
    if (m_timestampReadback) {
        void* data = nullptr;
        const softgpu::Range read{0, 16};
        if (softgpu::succeeded(m_timestampReadback->map(0, &read, &data)) && data) {
            uint64_t stamps[2];
            std::memcpy(stamps, data, 16);
            const softgpu::Range none{0, 0};
            m_timestampReadback->unmap(0, &none);
            micros = timestampMicroseconds(stamps[0], stamps[1], m_timestampFrequency);
        }
    }
    if (m_helper && !isAiDenoiserActive(samples) && rgbDenoiser.normDepth.resource &&
        checkerDenoiser.normDepth.resource && rgbDenoiser.hasPreviousBuffers()) {
        for (SvgfFilter* f : {&rgbDenoiser, &checkerDenoiser}) {
            m_helper->copyTexture(f->normDepth, f->normDepthPrev);
            m_helper->copyTexture(f->svgfID, f->svgfIDPrev);
        }
    }
    if (m_device) m_device->execute();
    if (m_helper) m_helper->startFrameViews();
    parity = 1 - parity;
    return micros;
}

void PostProcess::releaseInputs() {
    if (!m_helper) return;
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
    m_helper->transitionAll(inputs, ResourceStates::UnorderedAccess);
    if (m_device) m_device->execute();
}

void PostProcess::estimateMemory(const PostProcessConfig& config, uint64_t& denoiserBytes,
                                 uint64_t& postBytes) const {
    const uint64_t W = uint64_t(std::max(config.width, 0)), H = uint64_t(std::max(config.height, 0));
    const uint64_t P = W * H;
    denoiserBytes = 0;
    if (!config.noDenoise) {
        const bool upscale = config.mode == 0 && config.upscale && !config.offline;
        int32_t rw = config.width, rh = config.height;
        if (upscale) {
            rw /= 2;
            rh /= 2;
        }
        if (config.mode != 1) {
            denoiserBytes += P * 16;
            if (config.offline && config.temporalSequence) denoiserBytes += P * 8;
            CudaDenoiser* d = config.mode == 3 || config.mode == 4 ? intel : optix;
            if (d) denoiserBytes += d->estimateMemory(upscale, rw, rh, false);
            if (temporalDenoising && temporalOptix && (!config.offline || config.temporalSequence))
                denoiserBytes += temporalOptix->estimateMemory(upscale, rw, rh, true);
        }
        if (config.mode == 1 || config.mode == 2 || config.mode == 4)
            denoiserBytes += uint64_t(std::max(rw, 0)) * uint64_t(std::max(rh, 0)) * 112;
    }
    postBytes = P * 8 + P * (config.offline || !hdrOutput ? 4 : 8) +
                uint64_t(divideUp(uint32_t(W), kMotionBlurTileSize)) *
                    divideUp(uint32_t(H), kMotionBlurTileSize) * 8 +
                P * 16 + P / 8;
    const TsUtils::Table<LevelSize> levels = bloomLevelSizes(uint32_t(W), uint32_t(H));
    for (int32_t i = 0; i < levels.count(); ++i)
        postBytes += uint64_t(levels[i].width) * levels[i].height * (i == 0 ? 8 : 16);
}

void PostProcess::rasterPass(RenderPass& pass, const softgpu::KernelBlob& kernel, Format target,
                             std::initializer_list<uint32_t> samplers, int32_t inputs, int32_t constants,
                             int32_t structuredInputs) {
    if (pass || !m_helper) return;
    RenderPassDesc d;
    d.renderTargetFormats.add(target);
    for (uint32_t s : samplers) d.samplers.add({s, uint32_t(softgpu::TextureAddressMode::Clamp)});
    d.visibility = kVisibilityPixel;
    d.textureInputCount = inputs;
    d.rootConstantCount = constants;
    d.structuredInputCount = structuredInputs;
    m_helper->createGraphicsPass(pass, {&kernel, sizeof kernel},
                                 {&kernels::kFullScreenVS, sizeof kernels::kFullScreenVS},
                                 &quad.vertexBufferView, &quad.indexBufferView, d);
}

void PostProcess::createResolvePasses() {
    rasterPass(resolvePass, kernels::kResolvePS, Format::R16G16B16A16Float, {0}, 8, 4);
    rasterPass(taaPass, kernels::kTaaPS, Format::R16G16B16A16Float, {0, 0x15}, 4, 1);
    resolvePass.setFullViewport(uint32_t(outputWidth), uint32_t(outputHeight));
    taaPass.setFullViewport(uint32_t(outputWidth), uint32_t(outputHeight));
}

void PostProcess::createMotionBlurPasses() {
    const bool made = bool(motionBlurTilePass);
    rasterPass(motionBlurTilePass, kernels::kMotionBlurTilePS, Format::R16G16Float, {0x14}, 2, 5);
    rasterPass(motionBlurNeighbourPass, kernels::kMotionBlurNeighbourPS, Format::R16G16Float, {0x14}, 2, 5);
    rasterPass(motionBlurGatherPass, kernels::kMotionBlurGatherPS, Format::R16G16B16A16Float, {0x14}, 5, 6);
    if (!made && motionBlurTilePass) motionBlurTilePass.setConstant(0, kMotionBlurTileSize);
    const uint32_t tx = divideUp(uint32_t(outputWidth), kMotionBlurTileSize),
                   ty = divideUp(uint32_t(outputHeight), kMotionBlurTileSize);
    motionBlurTilePass.setFullViewport(tx, ty);
    motionBlurNeighbourPass.setFullViewport(tx, ty);
    motionBlurGatherPass.setFullViewport(uint32_t(outputWidth), uint32_t(outputHeight));
}

bool PostProcess::resolveFeedsLaterFrames() const {
    // The exposure measures the resolved image; the history blend and the temporal
    // anti-aliasing read the previous frame's.
    if (settings.autoExposure) return true;
    if (isAiDenoiserActive(sampleCount)) return false;
    const float blend = denoiseBlendOf(settings);
    return (blend > 0.00001f && blend < 1.0f) || temporalAaRuns();
}

bool PostProcess::temporalAaRuns() const {
    return !isAiDenoiserActive(sampleCount) && denoiseBlendOf(settings) < 1e-6f && settings.temporalAaOn && taaPass;
}

void PostProcess::resolve(int32_t c, float frameRate) {
    if (!m_helper || c < 0 || c > 1) return;
    const int32_t p = 1 - c;
    const float blend = denoiseBlendOf(settings);
    const bool ai = isAiDenoiserActive(sampleCount);
    const uint32_t checkerOn = ai || blend >= 1.0f ? 0 : 1;
    const uint32_t upscaled2x = rgbDenoiser.velocity.width * 2 == texPostTemp.width ? 1 : 0;

    if (resolvePass) {
        TrackedResource* inputs[8] = {&rgbDenoiser.finalVariance(),
                                      &checkerDenoiser.finalVariance(),
                                      &albedo,
                                      &additional,
                                      &rgbDenoiser.colour,
                                      &texTAAOutput[p],
                                      &denoiserOutput[c],
                                      &rgbDenoiser.svgfID};
        for (int32_t i = 0; i < 8; ++i) resolvePass.textureInputs[i] = inputs[i];
        resolvePass.outputs[0] = &texPostTemp;
        const ResolveConstants k{blend, ai ? 1u : 0u, uint32_t(renderWidth), uint32_t(renderHeight)};
        std::memcpy(resolvePass.rootConstants.items(), &k, sizeof k);
        resolvePass.draw(quadRanges);
    }

    TrackedResource* source = &texPostTemp;
    if (settings.motionBlurOn && motionBlurGatherPass && bloomUpscale.count() > 0) {
        const MotionBlurTileConstants tile{kMotionBlurTileSize, texPostTemp.width, texPostTemp.height,
                                           checkerOn, upscaled2x};
        motionBlurTilePass.textureInputs[0] = &rgbDenoiser.velocity;
        motionBlurTilePass.textureInputs[1] = &checkerDenoiser.velocity;
        motionBlurTilePass.outputs[0] = &texMBTemp[0];
        std::memcpy(motionBlurTilePass.rootConstants.items(), &tile, sizeof tile);
        motionBlurTilePass.draw(quadRanges);

        motionBlurNeighbourPass.textureInputs[0] = &texMBTemp[0];
        motionBlurNeighbourPass.outputs[0] = &texMBTemp[1];
        motionBlurNeighbourPass.draw(quadRanges);

        const MotionBlurGatherConstants gather{settings.motionBlurExposureTime,
                                               frameRate,
                                               kMotionBlurTileSize,
                                               ai ? 1u : 0u,
                                               checkerOn,
                                               upscaled2x};
        TrackedResource* inputs[5] = {&rgbDenoiser.velocity, &checkerDenoiser.velocity, &texMBTemp[1],
                                      &texPostTemp, &rgbDenoiser.normDepth};
        for (int32_t i = 0; i < 5; ++i) motionBlurGatherPass.textureInputs[i] = inputs[i];
        motionBlurGatherPass.outputs[0] = &bloomUpscale[0];
        std::memcpy(motionBlurGatherPass.rootConstants.items(), &gather, sizeof gather);
        motionBlurGatherPass.draw(quadRanges);
        source = &bloomUpscale[0];
    }

    if (temporalAaRuns()) {
        TrackedResource* inputs[4] = {source, &texTAAOutput[p], &rgbDenoiser.velocity,
                                      &checkerDenoiser.velocity};
        for (int32_t i = 0; i < 4; ++i) taaPass.textureInputs[i] = inputs[i];
        taaPass.outputs[0] = &texTAAOutput[c];
        taaPass.setConstant(0, restart ? 1u : 0u);
        taaPass.draw(quadRanges);
    } else {
        m_helper->copyTexture(*source, texTAAOutput[c]);
    }
}

void PostProcess::createAutoExposurePipeline() {
    historyIndex = 0;
    historyCount = 0;
    if (!m_helper || !m_helper->device()) return;
    RenderPassDesc d;
    d.textureInputCount = 1;
    d.unorderedAccess = 1;
    d.renderTargetFormats.add(Format::R32Float);
    d.renderTargetFormats.add(Format::R32Float);
    d.rootConstantCount = int32_t(sizeof(AutoExposureConstants) / 4);
    d.samplers.add({0, uint32_t(softgpu::TextureAddressMode::Clamp)});
    m_exposureSignature = m_helper->buildRootSignature(d);
    m_exposurePipeline.reset();
    if (!m_exposureSignature) return;
    setResourceName(m_exposureSignature, TsUtils::CharString("Auto Exposure Signature"));
    softgpu::ComputePipelineStateDesc pd;
    pd.rootSignature = m_exposureSignature.get();
    pd.cs = {&kernels::kAutoExposureCS, sizeof kernels::kAutoExposureCS};
    const softgpu::Result hr = m_helper->device()->device->createComputePipelineState(pd, m_exposurePipeline);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::PostProcess::createAutoExposurePipeline", __LINE__);
}

void PostProcess::computeAutoExposure(float frameRate) {
    if (!settings.autoExposure) {
        historyIndex = 0;
        historyCount = 0;
        return;
    }
    softgpu::CommandList* l = m_helper ? m_helper->list() : nullptr;
    const int32_t c = parity;
    if (!l || !m_exposurePipeline || !texTAAOutput[c] || !tempAutoExposure || !autoExposure) return;
    if (!m_helper->reserveViews(3)) return;
    m_helper->transition(texTAAOutput[c], ResourceStates::NonPixelShaderResource);
    // The composite reads both buffers as shader resources.
    m_helper->transition(tempAutoExposure, ResourceStates::UnorderedAccess);
    m_helper->transition(autoExposure, ResourceStates::UnorderedAccess);
    const softgpu::GpuDescriptorHandle table = m_helper->viewGpu(0);
    m_helper->createShaderResourceView(texTAAOutput[c], 0);
    const Ref<softgpu::Device>& d3d = m_helper->device()->device;
    const uint32_t increment = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    softgpu::CpuDescriptorHandle handle = m_helper->viewCpu(1);
    Device::createStructuredBufferUAV(d3d, handle, increment, tempAutoExposure.resource,
                                      tempAutoExposure.width * tempAutoExposure.height, 4);
    Device::createStructuredBufferUAV(d3d, handle, increment, autoExposure.resource, kAutoExposureFloats, 4);
    m_helper->runningViewCount += 3;

    const int64_t now = timer.elapsed(1);
    historyTimes[historyIndex] = now;
    const int32_t n = autoExposureHistoryLength(historyTimes, historyIndex, historyCount, now, offline,
                                                settings.autoExposureTime, frameRate);
    AutoExposureConstants k{};
    k.resLineStride = divideUp(uint32_t(renderWidth), 8);
    k.historyIndex = uint32_t(historyIndex);
    k.historyLength = uint32_t(n);
    k.targetLuma = 0.3f;
    k.minEV = -8.0f;
    k.maxEV = 8.0f;
    k.clampValue = settings.autoExposureClamp;
    k.frameWidth = uint32_t(renderWidth);
    k.frameHeight = uint32_t(renderHeight);
    k.storeStableValue = sampleCount == 0 ? 1 : 0;
    const TsUtils::Table<ReductionStep> steps =
        autoExposureReduction(uint32_t(renderWidth), uint32_t(renderHeight));
    softgpu::DescriptorHeap* heaps[] = {m_helper->viewHeap()};
    for (int32_t i = 0; i < steps.count(); ++i) {
        k.iteration = uint32_t(i);
        k.finalIteration = steps[i].groupsX == 1 && steps[i].groupsY == 1 ? 1 : 0;
        k.width = steps[i].width;
        k.height = steps[i].height;
        l->setComputeRootSignature(m_exposureSignature.get());
        l->setPipelineState(m_exposurePipeline.get());
        l->setDescriptorHeaps(1, heaps);
        l->setComputeRootDescriptorTable(0, table);
        l->setComputeRoot32BitConstants(1, sizeof k / 4, &k, 0);
        l->dispatch(steps[i].groupsX, steps[i].groupsY, 1);
        const softgpu::ResourceBarrier barriers[2] = {
            softgpu::ResourceBarrier::makeUav(tempAutoExposure.resource.get()),
            softgpu::ResourceBarrier::makeUav(autoExposure.resource.get())};
        l->resourceBarrier(2, barriers);
    }
    if (!(offline && frameRate > 0.0f && !restart)) {
        historyIndex = (historyIndex + 1) % kAutoExposureHistory;
        historyCount = std::min(historyCount + 1, kAutoExposureHistory);
    }
}

float PostProcess::readAutoExposure() {
    if (!settings.autoExposure || !autoExposure || !m_helper || !m_device) return 0.0f;
    softgpu::CommandList* l = m_helper->list();
    if (!l) return 0.0f;
    Ref<softgpu::Resource> readback;
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Readback;
    softgpu::Result hr = m_device->device->createCommittedResource(
        heap, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(4), ResourceStates::CopyDest, readback);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::PostProcess::readAutoExposure", __LINE__);
        return 0.0f;
    }
    const ResourceStates state = autoExposure.state;
    m_helper->transition(autoExposure, ResourceStates::CopySource);
    l->copyBufferRegion(readback.get(), 0, autoExposure.resource.get(), 0, 4);
    m_helper->transition(autoExposure, state);
    m_device->execute();
    m_device->waitIdle();
    float value = 0.0f;
    void* data = nullptr;
    const softgpu::Range read{0, 4};
    if (softgpu::succeeded(readback->map(0, &read, &data)) && data) {
        std::memcpy(&value, data, 4);
        const softgpu::Range none{0, 0};
        readback->unmap(0, &none);
    }
    return value;
}

void PostProcess::createBloomPasses() {
    rasterPass(bloomDownscalePass, kernels::kBloomDownscalePS, Format::R16G16B16A16Float, {0, 0x15}, 1, 2);
    rasterPass(bloomUpscalePass, kernels::kBloomUpscalePS, Format::R16G16B16A16Float, {0, 0x15}, 2, 1);
}

void PostProcess::bloom() {
    if (!settings.bloomOn || !m_helper || !bloomDownscalePass || !bloomUpscalePass) return;
    const int32_t levels = bloomUpscale.count();
    const int32_t n = std::min(settings.bloomIterations, levels - 1);
    TrackedResource& frame = texTAAOutput[parity];
    for (int32_t i = 0; i < n; ++i) {
        bloomDownscalePass.textureInputs[0] = i == 0 ? &frame : &bloomDownscale[i];
        bloomDownscalePass.outputs[0] = &bloomDownscale[i + 1];
        const BloomDownscaleConstants k{uint32_t(i), settings.bloomThreshold};
        std::memcpy(bloomDownscalePass.rootConstants.items(), &k, sizeof k);
        bloomDownscalePass.setFullViewport(bloomDownscale[i + 1].width, bloomDownscale[i + 1].height);
        bloomDownscalePass.draw(quadRanges);
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        bloomUpscalePass.textureInputs[0] = i == 0 ? &frame : &bloomDownscale[i];
        bloomUpscalePass.textureInputs[1] = i == n - 1 ? &bloomDownscale[n] : &bloomUpscale[i + 1];
        bloomUpscalePass.outputs[0] = &bloomUpscale[i];
        bloomUpscalePass.setConstant(0, settings.bloomIntensity);
        bloomUpscalePass.setFullViewport(bloomUpscale[i].width, bloomUpscale[i].height);
        bloomUpscalePass.draw(quadRanges);
    }
}

void PostProcess::createCompositePass(bool force) {
    if (force) compositePass.pipelineState.reset();
    if (!compositePass)
        rasterPass(compositePass, kernels::kCompositePS,
                   hdrOutput ? Format::R16G16B16A16Float : Format::R8G8B8A8Unorm, {0, 0x15}, kCompositeInputs,
                   kCompositeConstants);
    compositePass.setFullViewport(uint32_t(outputWidth), uint32_t(outputHeight));
}

void PostProcess::composite(int32_t c, const CompositeFrame& frame) {
    if (!imageWanted || !m_helper || !compositePass || c < 0 || c > 1) return;
    // The table is an owned buffer view in the last slot.
    TrackedResource lut = TrackedResource::placeholder(frame.lutElementCount, 1, frame.lutStride);
    lut.resource = frame.lut;
    lut.state = ResourceStates::PixelShaderResource;
    TrackedResource* inputs[kCompositeInputs] = {
        settings.bloomOn && bloomUpscale.count() > 0 ? &bloomUpscale[0] : &texTAAOutput[c],
        &rgbDenoiser.colour,
        &albedo,
        &rgbDenoiser.colorHistory[c],
        &rgbDenoiser.historyCounter[c],
        &rgbDenoiser.finalVariance(),
        &rgbDenoiser.normDepth,
        &rgbDenoiser.velocity,
        &additional,
        &checkerDenoiser.colour,
        &checkerDenoiser.colorHistory[c],
        &checkerDenoiser.historyCounter[c],
        &checkerDenoiser.finalVariance(),
        &checkerDenoiser.normDepth,
        &checkerDenoiser.velocity,
        &noiseLevel,
        &tempAutoExposure,
        &autoExposure,
        &worldPosition,
        &rgbDenoiser.svgfID,
        &checkerDenoiser.svgfID,
        &reflectedAlbedo,
        &materialParams,
        &lut};
    for (int32_t i = 0; i < kCompositeInputs; ++i) compositePass.textureInputs[i] = inputs[i];
    compositePass.outputs[0] = &texFinalResult;
    const CompositeConstants k = compositeConstants(settings, frame, isAiDenoiserActive(sampleCount),
                                                    renderWidth, renderHeight, hdrOutput);
    std::memcpy(compositePass.rootConstants.items(), &k, sizeof k);
    compositePass.draw(quadRanges);
    for (int32_t i = 0; i < kCompositeInputs; ++i) compositePass.textureInputs[i] = nullptr;
}

void PostProcess::createFinalPass(bool force) {
    if (force) finalBlitPass.pipelineState.reset();
    if (!finalBlitPass)
        rasterPass(finalBlitPass, kernels::kFinalBlitPS,
                   hdrOutput ? Format::R16G16B16A16Float : Format::R8G8B8A8Unorm, {0x14, 0x190}, 6,
                   int32_t(sizeof(FinalBlitConstants) / 4), 1);
}

// The outlined-instance words into the blit's buffer, grown when they do not fit; false when
// there are none or no buffer can be had (the blit then draws no outline).
bool PostProcess::uploadOutlineWords(const DisplayFlags& flags) {
    if (!m_helper || !m_helper->device() || !flags.outlinedInstances || flags.outlinedWordCount == 0)
        return false;
    if (!outlineWords || outlineWordCapacity < flags.outlinedWordCount) {
        outlineWords.reset();
        outlineWordCapacity = 0;
        const uint32_t capacity = std::max(flags.outlinedWordCount, 64u);
        Device& device = *m_helper->device();
        softgpu::HeapProperties upload = heapOf(device, softgpu::HeapType::Upload);
        const CommandWrapper* commands = m_helper->commands();
        upload.creationNodeMask = upload.visibleNodeMask = commands ? commands->nodeMask : 1;
        if (softgpu::failed(device.device->createCommittedResource(
                upload, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(uint64_t(capacity) * 4),
                ResourceStates::GenericRead, outlineWords)))
            return false;
        outlineWordCapacity = capacity;
    }
    // The frame before has run (the core waits for it before recording), so the words can be
    // written over; the words past the count are cleared for the ids beyond them.
    TsUtils::Table<uint32_t> words;
    words.setCount(int32_t(outlineWordCapacity));
    for (uint32_t i = 0; i < outlineWordCapacity; ++i)
        words[int32_t(i)] = i < flags.outlinedWordCount ? flags.outlinedInstances[i] : 0u;
    fillBuffer(outlineWords, words.items(), uint64_t(outlineWordCapacity) * 4);
    return true;
}

void PostProcess::createUpscaler() {
    if (!m_helper || !m_helper->device()) return;
    // The scaler's configuration holds the output's size: each configuration makes it anew,
    // or a still of another size would be read with the viewport's (a part of it stretched).
    if (upscalePass) {
        if (displayWidth > 0 && displayHeight > 0) setDisplaySize(displayWidth, displayHeight);
        return;
    }
    RenderPassDesc d;
    d.textureInputCount = 3;
    d.unorderedAccess = 1;
    d.renderTargetFormats.add(Format::R8G8B8A8Unorm);
    d.samplers.add({0x15, uint32_t(softgpu::TextureAddressMode::Clamp)});
    d.constantBufferSizes.add(sizeof(kxnv::ImageScalingConfig));
    m_helper->createComputePass(upscalePass, {&kxnv::kImageScalingCS, sizeof kxnv::kImageScalingCS}, d);
    auto table = [&](const float(&t)[kxnv::kScalerPhases][kxnv::kScalerTaps], const char* name) {
        TrackedResource r = m_helper->createTexture(2, kxnv::kScalerPhases, 4, 4, 0.0f, 2,
                                                    ResourceFlags::None, ResourceStates::CopyDest, name);
        if (!r) return r;
        // Rows of 8 floats (two texels) at a 256-byte pitch.
        std::vector<uint8_t> rows(size_t(kxnv::kScalerPhases) * 256, 0);
        for (uint32_t p = 0; p < kxnv::kScalerPhases; ++p)
            std::memcpy(&rows[size_t(p) * 256], t[p], sizeof t[p]);
        TextureRecord record{r.resource, uint32_t(r.format), r.state, 2, kxnv::kScalerPhases, 16};
        m_helper->device()->uploadTexture2D(record, rows.data(), rows.size());
        r.state = record.state;
        return r;
    };
    nisCoefScaler = table(kxnv::scalerCoefficients(), "nisCoefScaler");
    nisCoefUsm = table(kxnv::sharpenCoefficients(), "nisCoefUSM");
    if (displayWidth > 0 && displayHeight > 0) setDisplaySize(displayWidth, displayHeight);
}

void PostProcess::setDisplaySize(int32_t width, int32_t height) {
    displayWidth = width;
    displayHeight = height;
    if (!m_helper || hdrOutput || (width <= outputWidth && height <= outputHeight) || width <= 0 ||
        height <= 0) {
        texFinalUpscaled = TrackedResource{};
        return;
    }
    if (!texFinalUpscaled || texFinalUpscaled.width != uint32_t(width) ||
        texFinalUpscaled.height != uint32_t(height))
        texFinalUpscaled = m_helper->createTexture(uint32_t(width), uint32_t(height), 4, 1, 0.0f, 2,
                                                   ResourceFlags::AllowUnorderedAccess,
                                                   ResourceStates::UnorderedAccess, "texFinalUpscaled");
    upscaleSharpness = settings.vpUpscaleSharpness;
    kxnv::ImageScalingConfig config{};
    if (kxnv::updateImageScalingConfig(config, upscaleSharpness, 0, 0, uint32_t(outputWidth),
                                       uint32_t(outputHeight), uint32_t(outputWidth), uint32_t(outputHeight),
                                       0, 0, uint32_t(width), uint32_t(height), uint32_t(width),
                                       uint32_t(height)))
        upscalePass.updateConstantBuffer(0, &config);
}

void PostProcess::finalBlit(const DisplayFlags& flags, TrackedResource& gizmoLayer, TrackedResource& sourceIn,
                            TrackedResource& target) {
    if (!m_helper || !finalBlitPass || !sourceIn.resource || !target.resource) return;
    TrackedResource* source = &sourceIn;
    if (upscalesBeforeBlit(source->width, source->height, target.width, target.height, hdrOutput) &&
        upscalePass) {
        if (upscaleSharpness != settings.vpUpscaleSharpness || !texFinalUpscaled)
            setDisplaySize(displayWidth, displayHeight);
        if (texFinalUpscaled) {
            upscalePass.textureInputs[0] = source;
            upscalePass.textureInputs[1] = &nisCoefScaler;
            upscalePass.textureInputs[2] = &nisCoefUsm;
            upscalePass.outputs[0] = &texFinalUpscaled;
            m_helper->transition(texFinalUpscaled, ResourceStates::UnorderedAccess);
            upscalePass.dispatch(divideUp(texFinalUpscaled.width, kxnv::kScalerBlockWidth),
                                 divideUp(texFinalUpscaled.height, kxnv::kScalerBlockHeight));
            m_helper->transition(*source, ResourceStates::NonPixelShaderResource);
            source = &texFinalUpscaled;
        }
    }
    TrackedResource* inputs[6] = {
        source, &overlay, &noiseLevel, &gizmoLayer, &checkerDenoiser.colour, &rgbDenoiser.svgfID};
    for (int32_t i = 0; i < 6; ++i) finalBlitPass.textureInputs[i] = inputs[i];
    finalBlitPass.outputs[0] = &target;
    FinalBlitConstants k{};
    k.blendOverlay = flags.blendOverlay;
    k.displayActivePixels = flags.displayActivePixels;
    k.rasterBorderWidth = flags.rasterBorder ? 2 : 0;
    k.noiseThreshold = flags.noiseThreshold;
    for (int i = 0; i < 3; ++i) k.gridColor[i] = flags.gridColor[i];
    k.gridLineWidth = flags.gridLineWidth;
    k.highlightTransparentPixels = flags.highlightTransparentPixels;
    k.checkeredAlpha = checkerDenoiser.colour.resource ? 1 : 0;
    k.upscaled2x = source->width == 2 * noiseLevel.width ? 1 : 0;
    // The outline reads the surface ids the path tracer writes into the overlay texture.
    const bool outline = flags.outlineWidth > 0 && overlay.resource && !flags.blendOverlay &&
                         uploadOutlineWords(flags);
    if (finalBlitPass.structuredInputs.count() > 0)
        finalBlitPass.structuredInputs[0] =
            outline ? StructuredInput{outlineWords, outlineWordCapacity, 4} : StructuredInput{};
    if (outline) {
        k.outlineWidth = flags.outlineWidth;
        k.outlineInnerContours = flags.outlineInnerContours;
        for (int i = 0; i < 3; ++i) {
            k.outlineColor[i] = flags.outlineColor[i];
            k.outlineHoverColor[i] = flags.outlineHoverColor[i];
        }
        k.idWidth = overlay.width;
        k.idHeight = overlay.height;
    }
    std::memcpy(finalBlitPass.rootConstants.items(), &k, sizeof k);
    finalBlitPass.setFullViewport(target.width, target.height);
    finalBlitPass.draw(quadRanges);
}

void PostProcess::present(const DisplayFlags& flags, TrackedResource& gizmoLayer,
                          const Ref<softgpu::Resource>& backBuffer,
                          const Ref<softgpu::Resource>& videoTarget) {
    if (!m_helper) return;
    if (!backBuffer) {
        readyForReads();
        writeClosingTimestamp();
        return;
    }
    auto targetOf = [](const Ref<softgpu::Resource>& r) {
        TrackedResource t;
        t.resource = r;
        t.dimension = 3;
        t.format = r->getDesc().format;
        t.state = ResourceStates::Common;
        t.width = uint32_t(r->getDesc().width);
        t.height = r->getDesc().height;
        t.depth = 4;
        return t;
    };
    TrackedResource back = targetOf(backBuffer);
    TrackedResource video = videoTarget ? targetOf(videoTarget) : TrackedResource{};
    const PresentRoute route = presentRoute(back.width, back.height, video.width > 0 && video.height > 0,
                                            video.width, video.height, texFinalUpscaled.width,
                                            texFinalUpscaled.height);
    if (route.videoPrimary) {
        // The video takes the upscaled frame and the narrower back buffer is drawn from it. The
        // encoder reads blue, green, red bytes, so the frame is drawn into a texture of our own
        // at the video's size and converted from there.
        if (!videoFrame || videoFrame.width != video.width || videoFrame.height != video.height)
            videoFrame = m_helper->createTexture(video.width, video.height, 4, 1, 0.0f, 2,
                                                 ResourceFlags::AllowRenderTarget, ResourceStates::RenderTarget,
                                                 "texVideoFrame");
    }
    TrackedResource* primary = route.videoPrimary && videoFrame ? &videoFrame : &back;
    m_helper->createRenderTargetView(*primary, 1);
    finalBlit(flags, gizmoLayer, texFinalResult, *primary);
    if (primary != &back) {
        m_helper->createRenderTargetView(back, 2);
        finalBlit(flags, gizmoLayer, *primary, back);
    }
    // The encoder target takes the displayed image (without the overlay). A target of a third
    // size, which the route leaves out, is scaled to as well: a recording of a fixed size would
    // otherwise get no frames at all.
    if (videoTarget) {
        rasterPass(encoderPass, kEncoderBgraPS, Format::R8G8B8A8Unorm, {0x15}, 1, 0);
        if (encoderPass && video.width > 0 && video.height > 0) {
            m_helper->createRenderTargetView(video, 2);
            encoderPass.textureInputs[0] = primary;
            encoderPass.outputs[0] = &video;
            encoderPass.setFullViewport(video.width, video.height);
            encoderPass.draw(quadRanges);
            encoderPass.textureInputs[0] = nullptr;
            encoderPass.outputs[0] = nullptr;
        }
        m_helper->transition(video, ResourceStates::Common);
    }
    if (presentOverlay) {
        m_helper->createRenderTargetView(back, 3);
        m_helper->transition(back, ResourceStates::RenderTarget);
        presentOverlay->draw(m_helper->list(), back, m_helper->renderTargetCpu(3));
    }
    m_helper->transition(back, ResourceStates::Common);
    readyForReads();
    writeClosingTimestamp();
}

void PostProcess::readyForReads() {
    if (!m_helper) return;
    for (TrackedResource* r : {&texFinalResult, &texTAAOutput[0], &texTAAOutput[1]})
        if (*r) m_helper->transition(*r, ResourceStates::PixelShaderResource);
}

void PostProcess::setHdrOutput(bool hdr) {
    if (hdr == hdrOutput) return;
    hdrOutput = hdr;
    if (!m_helper || outputWidth <= 0 || outputHeight <= 0) return;
    if (m_device) m_device->waitIdle();
    createCompositePass(true);
    createFinalPass(true);
    texFinalResult = m_helper->createTexture(uint32_t(outputWidth), uint32_t(outputHeight), 4, hdr ? 2 : 1,
                                             0.0f, 2, ResourceFlags::AllowRenderTarget,
                                             ResourceStates::RenderTarget, "texFinalResult");
    if (texFinalResult) m_helper->createRenderTargetView(texFinalResult, 0);
    readyForReads();
    setDisplaySize(displayWidth, displayHeight);
}

}  // namespace nebx
