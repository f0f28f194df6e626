/*
 * Sets up OptiX on the CUDA context of the base class and runs its denoiser on the GPU stream,
 * ordered against the device queue by a shared fence. init has to succeed first; resize then
 * allocates the state, scratch, intensity and guide memory for one render size. For each frame
 * setInputs picks an input set and denoise reads it, so they are called in that order. release
 * drops what is tied to a size, and both resize and the destructor go through it. Null handles and
 * an m_activeSet of -1 mark what does not exist yet, and the methods return early on them.
 */
#include "src/passes/optix_denoiser.h"

#include <atomic>

#include "platform/nvidia/optix.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/passes/cuda_interop.h"

namespace nebx {

namespace {

using kxnv::OptixImage2D;
using kxnv::OptixModelKind;
using kxnv::OptixPixelFormat;

// Bytes the driver keeps for an OptiX device context.
constexpr uint64_t kContextBytes = 22020096;

// Turns a result into a bool and logs a failure with the name of the call. loadOptixLibrary also
// passes fixed error codes, so that a missing library or entry point is reported in the same form
// as a failed OptiX call.
bool checkOptix(kxnv::OptixResult result, const char* call) {
    if (result == kxnv::kOptixSuccess) return true;
    logError("Optix Denoiser Error #%d (%s)", int(result), call);
    return false;
}

void optixLogCallback(unsigned int level, const char* tag, const char* message, void*) {
    // A null argument for %s is undefined in printf-style formatting, so null strings become empty
    // ones.
    tag = tag ? tag : "";
    message = message ? message : "";
    switch (level) {
        case 1:
            logError("Optix FATAL [%s]: %s", tag, message);
            break;
        case 2:
            logError("Optix [%s]: %s", tag, message);
            break;
        case 3:
            logWarning("Optix [%s]: %s", tag, message);
            break;
        default:
            logDev("Optix [%s]: %s", tag, message);
            break;
    }
}

OptixModelKind modelOf(bool temporal, bool quality, bool upscale) {
    // Quality counts only for a temporal model without upscaling: with temporal and upscale both
    // false, either value of quality gives Hdr.
    if (upscale) return temporal ? OptixModelKind::TemporalUpscale2x : OptixModelKind::Upscale2x;
    if (!temporal) return OptixModelKind::Hdr;
    return quality ? OptixModelKind::Temporal : OptixModelKind::TemporalAov;
}

// A buffer as an image; a texture is given without data.
OptixImage2D imageOf(const CudaInteropEntry& e, bool flow) {
    OptixImage2D image;
    if (!e.buffer.resource) return image;
    // For a buffer, depth holds the bytes per element; a texture is taken as 8 bytes per pixel
    // whatever its depth says. A buffer 8 wide with 8-byte elements gets a row stride of 64.
    const uint32_t elementBytes = e.buffer.isBuffer() ? e.buffer.depth : 8;
    image.data = e.buffer.isBuffer() ? e.pointer : 0;
    image.width = e.buffer.width;
    image.height = e.buffer.height;
    image.pixelStrideInBytes = elementBytes;
    image.rowStrideInBytes = e.buffer.width * elementBytes;
    // Two floats and four halves are both 8 bytes, so the size alone cannot tell motion vectors
    // from colour and the caller has to say which it is.
    image.format = flow ? OptixPixelFormat::Float2
                        : (elementBytes == 8 ? OptixPixelFormat::Half4 : OptixPixelFormat::Float4);
    return image;
}

}  // namespace

kxnv::OptixModelKind optixModelKind(bool temporal, bool quality, bool upscale) {
    return modelOf(temporal, quality, upscale);
}

DenoiserOptix::DenoiserOptix() : m_inputs(std::make_unique<CudaInteropEntry[]>(8)) {}

DenoiserOptix::~DenoiserOptix() {
    // The sized memory goes first, while the CUDA context of the base class still exists. The
    // denoiser is destroyed before the OptiX context it belongs to, and the library is unloaded
    // last because the function table points into its code.
    release();
    if (m_optix) {
        if (m_denoiser) m_optix->optixDenoiserDestroy(m_denoiser);
        if (m_optixContext) m_optix->optixDeviceContextDestroy(m_optixContext);
    }
    if (m_optixLibrary) kxnv::freeDriverModule(m_optixLibrary);
}

// A failed setModel leaves m_denoiser null, so this turns false and resize refuses to work until
// init has built a denoiser again.
bool DenoiserOptix::isReady() const { return m_cudaDevice >= 0 && m_optixContext && m_denoiser; }

bool DenoiserOptix::loadOptixLibrary() {
    // The library of the display driver's folder.
    if (!m_optixLibrary) m_optixLibrary = kxnv::loadDriverModule("nvoptix.dll");
    if (!m_optixLibrary) return checkOptix(kxnv::kOptixErrorLibraryNotFound, "Optix initialization");
    auto query = reinterpret_cast<kxnv::OptixQueryFunctionTableFn>(
        kxnv::getDriverProc(m_optixLibrary, "optixQueryFunctionTable"));
    if (!query) return checkOptix(kxnv::kOptixErrorEntrySymbolNotFound, "Optix initialization");
    auto table = std::make_unique<kxnv::OptixFunctionTable>();
    if (!checkOptix(query(kxnv::kOptixAbiVersion, 0, nullptr, nullptr, table.get(), kxnv::kOptixFunctionTableBytes),
                    "Optix initialization"))
        return false;
    // The table is kept only after the query has filled it, so a non-null m_optix means callable
    // functions. The library handle stays after a failed query and a later attempt reuses it.
    m_optix = std::move(table);
    return true;
}

bool DenoiserOptix::init(CommandWrapper* device, RenderPassHelper* passes, bool temporal) {
    m_device = device;
    m_passes = passes;
    m_temporal = temporal;
    // An init that failed half-way can be repeated: the OptiX table, its context and the semaphore
    // are each made only when they are still missing.
    if (isReady()) return true;
    if (!loadCuda()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            logWarning("Failed to load CUDA dll. NVIDIA AI denoiser will not be available.");
        return false;
    }
    if (!pushContext()) return false;
    CudaContextScope scope(false);
    if (!m_optix && !loadOptixLibrary()) return false;
    if (!m_optixContext) {
        kxnv::OptixDeviceContextOptions options;
        options.logCallbackFunction = &optixLogCallback;
        options.logCallbackData = this;
        // OptiX sends messages up to the level set here, so 2 lets through fatal errors and
        // errors; the warning and default cases of the callback need a higher value.
        options.logCallbackLevel = 2;
        if (!checkOptix(m_optix->optixDeviceContextCreate(m_context, &options, &m_optixContext),
                        "optixDeviceContextCreate")) {
            m_optixContext = nullptr;
            return false;
        }
    }
    if (!m_semaphore && !importFence()) return false;
    return setModel(false, false);
}

bool DenoiserOptix::setModel(bool quality, bool upscale) {
    m_quality = quality;
    m_upscale = upscale;
    if (!m_optix || !m_optixContext) return false;
    // The model is fixed when a denoiser is created, so new flags need a new denoiser. It has no
    // state set up yet, which is why resize calls this before it asks for sizes and runs
    // optixDenoiserSetup.
    if (m_denoiser) m_optix->optixDenoiserDestroy(m_denoiser);
    m_denoiser = nullptr;
    kxnv::OptixDenoiserOptions options;
    options.guideAlbedo = 1;
    options.guideNormal = 1;
    if (m_optix->optixDenoiserCreate(m_optixContext, modelOf(m_temporal, quality, upscale), &options, &m_denoiser) !=
        kxnv::kOptixSuccess) {
        m_denoiser = nullptr;
        return false;
    }
    return true;
}

bool DenoiserOptix::resize(bool quality, bool upscale, int32_t width, int32_t height,
                           kxnv::CuDevicePtr sharedScratch, uint64_t sharedScratchSize) {
    if (!isReady()) return false;
    // Releasing before the size test makes a size of zero the way to free the memory: the call
    // returns true with nothing allocated. The product is taken in 64 bits because two large sides
    // could overflow 32.
    release();
    if (int64_t(width) * int64_t(height) < 1) return true;
    if (!pushContext()) return false;
    CudaContextScope scope(false);
    if ((upscale != m_upscale || quality != m_quality) && !setModel(quality, upscale)) return false;
    const CudaEntryPoints& cu = cudaEntryPoints();
    // A failure part-way frees what was made, so that the object is plainly unsized.
    auto unsized = [&] {
        release();
        return false;
    };
    kxnv::OptixDenoiserSizes sizes;
    if (!checkOptix(m_optix->optixDenoiserComputeMemoryResources(m_denoiser, unsigned(width), unsigned(height),
                                                                 &sizes),
                    "optixDenoiserComputeMemoryResources"))
        return unsized();
    m_stateSize = sizes.stateSizeInBytes;
    // denoise hands over the whole image as one tile at offset 0, 0, so the scratch size without
    // tile overlap is enough.
    m_scratchSize = sizes.withoutOverlapScratchSizeInBytes;
    m_guideLayerPixelSize = sizes.internalGuideLayerPixelSizeInBytes;
    if (!checkCuda(cu.cuMemAlloc(&m_intensity, 4), "CUDA allocate intensity")) return unsized();
    if (!checkCuda(cu.cuMemAlloc(&m_state, m_stateSize), "CUDA allocate state buffer")) return unsized();
    // Another instance's scratch is taken only when it is large enough for this size.
    if (sharedScratch && sharedScratchSize >= m_scratchSize) {
        // The owner has to keep this memory allocated while it is borrowed here. m_scratchShared
        // stops release from freeing it, and the recorded size is the whole shared size, not just
        // the part needed.
        m_scratch = sharedScratch;
        m_scratchSize = sharedScratchSize;
        m_scratchShared = true;
    } else if (!checkCuda(cu.cuMemAlloc(&m_scratch, m_scratchSize), "CUDA allocate scratch buffer")) {
        return unsized();
    }
    if (m_guideLayerPixelSize) {
        // Guide layers have the output's size, four times the pixels when upscaling. A 960x540
        // render at 16 bytes per pixel takes 4 * 960 * 540 * 16 = 33177600 bytes for each layer.
        const uint64_t bytes = (upscale ? 4u : 1u) * uint64_t(width) * uint64_t(height) * m_guideLayerPixelSize;
        for (kxnv::CuDevicePtr& guide : m_guideLayers)
            if (!checkCuda(cu.cuMemAlloc(&guide, bytes), "CUDA allocate internal guide buffer")) return unsized();
    }
    // Prepares m_state on the stream for this size, so it follows the allocations and comes before
    // the first denoise.
    if (!checkOptix(m_optix->optixDenoiserSetup(m_denoiser, m_stream, unsigned(width), unsigned(height), m_state,
                                                m_stateSize, m_scratch, m_scratchSize),
                    "optixDenoiserSetup"))
        return unsized();
    return true;
}

uint64_t DenoiserOptix::estimateMemory(bool upscale, int32_t width, int32_t height, bool sharedScratch) {
    if (!isReady() || width < 1 || height < 1) return 0;
    if (!pushContext()) return 0;
    CudaContextScope scope(false);
    kxnv::OptixDenoiserSizes sizes;
    if (!checkOptix(m_optix->optixDenoiserComputeMemoryResources(m_denoiser, unsigned(width), unsigned(height),
                                                                 &sizes),
                    "optixDenoiserComputeMemoryResources"))
        return 0;
    // The sum leaves out the 4 bytes of the intensity that resize also allocates.
    uint64_t bytes = sizes.stateSizeInBytes;
    if (!sharedScratch) bytes += sizes.withoutOverlapScratchSizeInBytes;
    if (sizes.internalGuideLayerPixelSizeInBytes)
        bytes += 2ull * (upscale ? 4u : 1u) * uint64_t(width) * uint64_t(height) *
                 sizes.internalGuideLayerPixelSizeInBytes;
    return bytes;
}

void DenoiserOptix::getScratch(kxnv::CuDevicePtr& scratch, uint64_t& size) const {
    scratch = m_scratch;
    size = m_scratchSize;
}

uint64_t DenoiserOptix::memoryInUse() const {
    // Borrowed scratch is left to its owner's count, so adding up two instances counts it once.
    return m_stateSize + (m_scratchShared ? 0 : m_scratchSize) + (m_optixContext ? kContextBytes : 0);
}

void DenoiserOptix::getRenderSize(int32_t outputWidth, int32_t outputHeight, int32_t& renderWidth,
                                  int32_t& renderHeight) const {
    // An odd output is one pixel larger than the upscaled result: 1921 gives 960, and twice that
    // is 1920.
    renderWidth = outputWidth / 2;
    renderHeight = outputHeight / 2;
}

void DenoiserOptix::setInputs(const TrackedResource& colour, const TrackedResource& albedo,
                              const TrackedResource& normal, const TrackedResource& flow) {
    if (!pushContext()) {
        // Without a context no inputs can be chosen, and -1 makes denoise return early instead of
        // using the set of an earlier frame.
        m_activeSet = -1;
        return;
    }
    CudaContextScope scope(false);
    chooseInputSet(m_inputs.get(), colour, albedo, normal, flow, m_temporal, true);
}

void DenoiserOptix::denoise(const TrackedResource& reference, TrackedResource& output, int32_t, int32_t mode) {
    if (!m_scratch || !m_state || m_activeSet < 0 || !m_device) return;
    // A value of 0 means that nothing was begun. After any other value there is no return before
    // endGpuDenoise, which has to complete the fence sequence.
    const uint64_t value = beginGpuDenoise(output);
    if (!value) return;
    CudaContextScope scope(false);
    const int32_t s = m_activeSet;
    const CudaInteropEntry& colour = m_inputs[s];
    // Each kind has two neighbouring entries, so set 1 reads entries 1, 3, 5 and 7.
    const CudaInteropEntry& albedo = m_inputs[2 + s];
    const CudaInteropEntry& normal = m_inputs[4 + s];
    const CudaInteropEntry& flow = m_inputs[6 + s];
    CudaInteropEntry out, previous;
    bool ok = importBuffer(output, out) && colour.pointer && albedo.pointer && normal.pointer;
    if (ok && m_temporal && reference.resource) ok = importBuffer(reference, previous);

    kxnv::OptixResult result = kxnv::kOptixSuccess;
    const char* call = "optixDenoiserInvoke";
    if (ok) {
        kxnv::OptixDenoiserParams params;
        params.hdrIntensity = m_intensity;
        params.blendFactor = 0.0f;
        params.hdrAverageColor = 0;
        params.denoiseAlpha = 0;
        params.temporalModeUsePreviousLayers = mode != 0 ? 1 : 0;

        kxnv::OptixDenoiserGuideLayer guide;
        guide.albedo = imageOf(albedo, false);
        guide.normal = imageOf(normal, false);
        if (m_temporal) {
            guide.flow = imageOf(flow, true);
            if (m_guideLayers[0] && m_guideLayers[1]) {
                // Mode 2 undoes the flip made at the end of the last run, so it writes the same
                // layer again. From index 0, mode 1 writes layer 0 and leaves 1; mode 2 flips back
                // to 0, writes layer 0 and leaves 1; the next mode 1 writes layer 1 and reads
                // layer 0.
                if (mode == 2) m_guideIndex ^= 1;
                const uint32_t scale = m_upscale ? 2 : 1;
                OptixImage2D g;
                g.width = scale * colour.buffer.width;
                g.height = scale * colour.buffer.height;
                g.pixelStrideInBytes = uint32_t(m_guideLayerPixelSize);
                g.rowStrideInBytes = g.width * g.pixelStrideInBytes;
                g.format = OptixPixelFormat::InternalGuideLayer;
                guide.outputInternalGuideLayer = g;
                guide.outputInternalGuideLayer.data = m_guideLayers[m_guideIndex];
                guide.previousOutputInternalGuideLayer = g;
                guide.previousOutputInternalGuideLayer.data = m_guideLayers[1 - m_guideIndex];
                m_guideIndex ^= 1;
            }
        }
        kxnv::OptixDenoiserLayer layer;
        layer.input = imageOf(colour, false);
        if (m_temporal) layer.previousOutput = imageOf(previous, false);
        layer.output = imageOf(out, false);

        // Writes the value that params.hdrIntensity points to, so it has to be queued on the
        // stream before the invoke. The two share the scratch one after the other.
        result = m_optix->optixDenoiserComputeIntensity(m_denoiser, m_stream, &layer.input, m_intensity, m_scratch,
                                                        m_scratchSize);
        if (result != kxnv::kOptixSuccess)
            call = "optixDenoiserComputeIntensity";
        else
            result = m_optix->optixDenoiserInvoke(m_denoiser, m_stream, &params, m_state, m_stateSize, &guide, &layer,
                                                  1, 0, 0, m_scratch, m_scratchSize);
    }
    // The protocol goes on after a skip, so that the queue's order stays whole.
    endGpuDenoise(value);
    // A skipped frame leaves result at success and logs nothing here. The flag holds repeated
    // failures to one message until release clears it.
    if (result != kxnv::kOptixSuccess && !m_errorReported) {
        checkOptix(result, call);
        m_errorReported = true;
    }
}

void DenoiserOptix::release() {
    if (m_device && m_context) {
        // Submitted work may still use the memory freed below, so the queue is drained first and
        // the CUDA context after it, before the interop cache lets go of its imports.
        m_device->execute();
        m_device->waitIdle();
        const bool pushed = pushContext();
        CudaContextScope scope(!pushed);
        const CudaEntryPoints& cu = cudaEntryPoints();
        cu.cuCtxSynchronize();
        releaseInteropCache();
        for (kxnv::CuDevicePtr* p : {&m_intensity, &m_state, &m_guideLayers[0], &m_guideLayers[1]}) {
            if (*p) cu.cuMemFree(*p);
            *p = 0;
        }
        if (m_scratch && !m_scratchShared) cu.cuMemFree(m_scratch);
    }
    // These entries may hold pointers from the cache just emptied. The resets also run without a
    // device, so the object ends up unsized either way, and denoise then needs a new setInputs.
    for (int k = 0; k < 8; ++k) m_inputs[k] = CudaInteropEntry{};
    m_scratch = 0;
    m_scratchShared = false;
    m_stateSize = m_scratchSize = m_guideLayerPixelSize = 0;
    m_errorReported = false;
    m_activeSet = -1;
}

}  // namespace nebx
