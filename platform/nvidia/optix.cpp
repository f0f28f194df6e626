#include "platform/nvidia/optix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/nvidia/driver_config.h"
#include "platform/oidn/denoise_filter.h"

namespace kxnv {

inline constexpr OptixResult kOptixErrorFunctionTableSizeMismatch = 7802;
inline constexpr OptixResult kOptixErrorInternal = 7990;

struct OptixDeviceContextTag {
    CuContext cuda = nullptr;
    OptixDeviceContextOptions options;
};

struct OptixDenoiserTag {
    OptixDeviceContextTag* context = nullptr;
    OptixModelKind model = OptixModelKind::Hdr;
    OptixDenoiserOptions options;
    uint32_t setupWidth = 0, setupHeight = 0;  // 0 until set up
};

namespace {
// The state holds what the model keeps between calls (here nothing but a header); the
// scratch is the filter's working memory; the internal guide layer holds each output pixel
// as four floats before rounding, for the next temporal call.
constexpr size_t kStateBytes = 64 * 1024;
constexpr size_t kGuidePixelBytes = 16;
constexpr size_t kScratchSlack = 256;

std::atomic<int> g_liveObjects{0};

// Contexts and denoisers are counted from their creation to this.
template <class Object>
OptixResult destroyCounted(Object* object) {
    if (!object) return kOptixErrorInvalidValue;
    delete object;
    --g_liveObjects;
    return kOptixSuccess;
}
std::mutex g_recordMutex;
OptixInvokeRecord g_record;

bool temporal(OptixModelKind m) {
    return m == OptixModelKind::Temporal || m == OptixModelKind::TemporalAov ||
           m == OptixModelKind::TemporalUpscale2x;
}
bool upscales(OptixModelKind m) {
    return m == OptixModelKind::Upscale2x || m == OptixModelKind::TemporalUpscale2x;
}
bool usesGuideLayers(OptixModelKind m) {
    return m == OptixModelKind::TemporalAov || m == OptixModelKind::TemporalUpscale2x;
}

size_t scratchBytes(unsigned int width, unsigned int height) {
    return kxoidn::DenoiseFilter::workingBytes(width, height) + kScratchSlack;
}

// Messages of the denoiser go to the context's callback up to its level.
void log(const OptixDeviceContextTag* c, unsigned int level, const char* format, const char* detail) {
    if (!c || !c->options.logCallbackFunction || int(level) > c->options.logCallbackLevel) return;
    char text[256];
    std::snprintf(text, sizeof text, format, detail);
    c->options.logCallbackFunction(level, "DENOISER", text, c->options.logCallbackData);
}

OptixResult invalid(const OptixDeviceContextTag* c, const char* what) {
    log(c, 2, "Invalid value: %s", what);
    return kOptixErrorInvalidValue;
}

bool asView(const OptixImage2D& image, kxoidn::ImageView& view) {
    view = {};
    if (!image.data) return false;
    switch (image.format) {
        case OptixPixelFormat::Half4:
            view.format = kxoidn::PixelFormat::Half4;
            break;
        case OptixPixelFormat::Float4:
        case OptixPixelFormat::InternalGuideLayer:
            view.format = kxoidn::PixelFormat::Float4;
            break;
        case OptixPixelFormat::Float2:
            view.format = kxoidn::PixelFormat::Float2;
            break;
    }
    view.data = reinterpret_cast<void*>(image.data);
    view.width = image.width;
    view.height = image.height;
    view.pixelStride = image.pixelStrideInBytes;
    view.rowStride = image.rowStrideInBytes;
    return true;
}

// ---- The table's functions

const char* optixGetErrorName(OptixResult result) {
    switch (result) {
        case kOptixSuccess:
            return "OPTIX_SUCCESS";
        case kOptixErrorInvalidValue:
            return "OPTIX_ERROR_INVALID_VALUE";
        case kOptixErrorOutOfMemory:
            return "OPTIX_ERROR_HOST_OUT_OF_MEMORY";
        case kOptixErrorInvalidOperation:
            return "OPTIX_ERROR_INVALID_OPERATION";
        case kOptixErrorUnsupportedAbiVersion:
            return "OPTIX_ERROR_UNSUPPORTED_ABI_VERSION";
        case kOptixErrorFunctionTableSizeMismatch:
            return "OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH";
        case kOptixErrorLibraryNotFound:
            return "OPTIX_ERROR_LIBRARY_NOT_FOUND";
        case kOptixErrorEntrySymbolNotFound:
            return "OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND";
        case kOptixErrorCudaError:
            return "OPTIX_ERROR_CUDA_ERROR";
        case kOptixErrorInternal:
            return "OPTIX_ERROR_INTERNAL_ERROR";
        default:
            return "OPTIX_ERROR_UNKNOWN";
    }
}

OptixResult optixDeviceContextCreate(CuContext context, const OptixDeviceContextOptions* options,
                                     OptixDeviceContext* out) {
    if (!out) return kOptixErrorInvalidValue;
    *out = nullptr;
    if (!context) return kOptixErrorInvalidValue;
    if (driverCallFails("optixDeviceContextCreate")) return kOptixErrorInternal;
    auto* c = new OptixDeviceContextTag;
    c->cuda = context;
    if (options) c->options = *options;
    ++g_liveObjects;
    *out = c;
    log(c, 4, "Device context created%s", "");
    return kOptixSuccess;
}

OptixResult optixDeviceContextDestroy(OptixDeviceContext context) { return destroyCounted(context); }

OptixResult optixDenoiserCreate(OptixDeviceContext context, OptixModelKind kind,
                                const OptixDenoiserOptions* options, OptixDenoiser* out) {
    if (!out) return kOptixErrorInvalidValue;
    *out = nullptr;
    if (!context) return kOptixErrorInvalidValue;
    if (uint32_t(kind) > uint32_t(OptixModelKind::TemporalUpscale2x)) return invalid(context, "model kind");
    if (driverCallFails("optixDenoiserCreate")) return kOptixErrorInternal;
    auto* d = new OptixDenoiserTag;
    d->context = context;
    d->model = kind;
    if (options) d->options = *options;
    ++g_liveObjects;
    *out = d;
    return kOptixSuccess;
}

OptixResult optixDenoiserDestroy(OptixDenoiser denoiser) { return destroyCounted(denoiser); }

OptixResult optixDenoiserComputeMemoryResources(OptixDenoiser denoiser, unsigned int width,
                                                unsigned int height, OptixDenoiserSizes* sizes) {
    if (!denoiser || !sizes) return kOptixErrorInvalidValue;
    if (width == 0 || height == 0) return invalid(denoiser->context, "image size");
    if (driverCallFails("optixDenoiserComputeMemoryResources")) return kOptixErrorInternal;
    sizes->stateSizeInBytes = kStateBytes;
    sizes->withoutOverlapScratchSizeInBytes = scratchBytes(width, height);
    sizes->computeIntensitySizeInBytes = kScratchSlack;
    sizes->internalGuideLayerPixelSizeInBytes = usesGuideLayers(denoiser->model) ? kGuidePixelBytes : 0;
    return kOptixSuccess;
}

OptixResult optixDenoiserSetup(OptixDenoiser denoiser, CuStream stream, unsigned int width,
                               unsigned int height, CuDevicePtr state, size_t stateBytes, CuDevicePtr scratch,
                               size_t scratchBytesGiven) {
    if (!denoiser || !stream) return kOptixErrorInvalidValue;
    if (width == 0 || height == 0) return invalid(denoiser->context, "image size");
    if (!state || stateBytes < kStateBytes) return invalid(denoiser->context, "state buffer");
    if (!scratch || scratchBytesGiven < scratchBytes(width, height))
        return invalid(denoiser->context, "scratch buffer");
    if (driverCallFails("optixDenoiserSetup")) return kOptixErrorInternal;
    denoiser->setupWidth = width;
    denoiser->setupHeight = height;
    // The state's header, written in stream order.
    const uint32_t header[4] = {0x4B584F44u, width, height, uint32_t(denoiser->model)};
    const CuResult r = enqueueStreamWork(stream, [state, header] {
        std::memcpy(reinterpret_cast<void*>(state), header, sizeof header);
        return kCuSuccess;
    });
    return r == kCuSuccess ? kOptixSuccess : kOptixErrorCudaError;
}

OptixResult optixDenoiserComputeIntensity(OptixDenoiser denoiser, CuStream stream, const OptixImage2D* input,
                                          CuDevicePtr intensity, CuDevicePtr scratch,
                                          size_t scratchBytesGiven) {
    if (!denoiser || !stream || !input) return kOptixErrorInvalidValue;
    kxoidn::ImageView view;
    if (!asView(*input, view) || view.format == kxoidn::PixelFormat::Float2)
        return invalid(denoiser->context, "input");
    if (!intensity) return invalid(denoiser->context, "intensity");
    if (!scratch || scratchBytesGiven < kScratchSlack) return invalid(denoiser->context, "scratch buffer");
    if (driverCallFails("optixDenoiserComputeIntensity")) return kOptixErrorInternal;
    const CuResult r = enqueueStreamWork(stream, [view, intensity] {
        // The log average of the luminance over every fourth pixel of every fourth row.
        double sum = 0;
        uint64_t count = 0;
        for (uint32_t y = 0; y < view.height; y += 4) {
            for (uint32_t x = 0; x < view.width; x += 4) {
                float c[4] = {0, 0, 0, 1};
                kxoidn::readImagePixel(view, x, y, c);
                const float y0 = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                if (std::isfinite(y0) && y0 > 1e-8f) {
                    sum += std::log(double(y0));
                    ++count;
                }
            }
        }
        const float average = count ? float(std::exp(sum / double(count))) : 0.0f;
        // Scaled so that the average lands at a middle grey.
        const float value = average > 0 ? 0.18f / average : 1.0f;
        std::memcpy(reinterpret_cast<void*>(intensity), &value, sizeof value);
        return kCuSuccess;
    });
    return r == kCuSuccess ? kOptixSuccess : kOptixErrorCudaError;
}

OptixResult optixDenoiserInvoke(OptixDenoiser denoiser, CuStream stream, const OptixDenoiserParams* params,
                                CuDevicePtr state, size_t stateBytes, const OptixDenoiserGuideLayer* guide,
                                const OptixDenoiserLayer* layers, unsigned int layerCount,
                                unsigned int inputOffsetX, unsigned int inputOffsetY, CuDevicePtr scratch,
                                size_t scratchBytesGiven) {
    if (!denoiser || !stream || !params || !guide || !layers) return kOptixErrorInvalidValue;
    const OptixDeviceContextTag* c = denoiser->context;
    const OptixModelKind model = denoiser->model;
    if (layerCount != 1) return invalid(c, "layer count");
    if (inputOffsetX || inputOffsetY) return invalid(c, "input offset");
    const OptixDenoiserLayer& layer = layers[0];
    kxoidn::FilterInputs in;
    kxoidn::ImageView output, outputGuide;
    if (!asView(layer.input, in.colour) || in.colour.format == kxoidn::PixelFormat::Float2)
        return invalid(c, "input image");
    if (!asView(layer.output, output) || output.format == kxoidn::PixelFormat::Float2)
        return invalid(c, "output image");
    const uint32_t scale = upscales(model) ? 2 : 1;
    if (output.width != scale * in.colour.width || output.height != scale * in.colour.height)
        return invalid(c, "output size");
    if (!denoiser->setupWidth || in.colour.width > denoiser->setupWidth ||
        in.colour.height > denoiser->setupHeight)
        return invalid(c, "input larger than the set-up size");
    if (!state || stateBytes < kStateBytes) return invalid(c, "state buffer");
    if (!scratch || scratchBytesGiven < scratchBytes(in.colour.width, in.colour.height))
        return invalid(c, "scratch buffer");
    // Guides when the denoiser was made for them and they are given.
    if (denoiser->options.guideAlbedo && asView(guide->albedo, in.albedo)) {
        if (denoiser->options.guideNormal) asView(guide->normal, in.normal);
    }
    kxoidn::ImageView previousGuide;
    if (temporal(model)) {
        if (!asView(guide->flow, in.flow) || in.flow.format != kxoidn::PixelFormat::Float2)
            return invalid(c, "flow image");
        if (usesGuideLayers(model)) {
            if (!asView(guide->outputInternalGuideLayer, outputGuide) ||
                !asView(guide->previousOutputInternalGuideLayer, previousGuide) ||
                guide->outputInternalGuideLayer.pixelStrideInBytes != kGuidePixelBytes)
                return invalid(c, "internal guide layers");
            if (outputGuide.width != output.width || outputGuide.height != output.height ||
                previousGuide.width != output.width || previousGuide.height != output.height)
                return invalid(c, "internal guide layer size");
            if (params->temporalModeUsePreviousLayers) in.previous = previousGuide;
        } else if (params->temporalModeUsePreviousLayers) {
            if (!asView(layer.previousOutput, in.previous)) return invalid(c, "previous output");
        }
    }
    const char* reason = nullptr;
    if (!kxoidn::DenoiseFilter::check(in, output, &reason)) return invalid(c, reason);
    if (driverCallFails("optixDenoiserInvoke")) return kOptixErrorInternal;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        const int invocations = g_record.invocations + 1;
        g_record = OptixInvokeRecord{model, *params, *guide, layer, invocations};
    }

    kxoidn::FilterSettings settings;
    settings.hdr = true;
    settings.cleanAux = false;
    // The models of final images (no AOV guides, no upscaling) take the finer filter.
    settings.highQuality = model == OptixModelKind::Hdr || model == OptixModelKind::Temporal;
    const CuResult r = enqueueStreamWork(stream, [c, in, output, outputGuide, settings, scratch] {
        kxoidn::DenoiseFilter filter;
        float* working = reinterpret_cast<float*>(scratch + kScratchSlack);
        // With guide layers the result goes to the output guide first, in full precision, and
        // the output takes it from there.
        const kxoidn::ImageView& target = outputGuide.valid() ? outputGuide : output;
        if (!filter.run(in, target, settings, working)) {
            log(c, 2, "Denoising failed%s", "");
            return kCuErrorLaunchFailed;
        }
        if (&target != &output) kxoidn::convertImage(target, output);
        return kCuSuccess;
    });
    return r == kCuSuccess ? kOptixSuccess : kOptixErrorCudaError;
}

OptixResult optixQueryFunctionTable(int abiId, unsigned int numOptions, void* optionKeys,
                                    const void** optionValues, void* table, size_t tableBytes) {
    (void)optionKeys;
    (void)optionValues;
    if (abiId != kOptixAbiVersion || driverConfig().driverVersion < kOptixMinimumDriverVersion)
        return kOptixErrorUnsupportedAbiVersion;
    if (numOptions != 0) return kOptixErrorInvalidValue;
    if (!table) return kOptixErrorInvalidValue;
    if (tableBytes != kOptixFunctionTableBytes) return kOptixErrorFunctionTableSizeMismatch;
    OptixFunctionTable t{};
    t.optixGetErrorName = &optixGetErrorName;
    t.optixDeviceContextCreate = &optixDeviceContextCreate;
    t.optixDeviceContextDestroy = &optixDeviceContextDestroy;
    t.optixDenoiserCreate = &optixDenoiserCreate;
    t.optixDenoiserDestroy = &optixDenoiserDestroy;
    t.optixDenoiserComputeMemoryResources = &optixDenoiserComputeMemoryResources;
    t.optixDenoiserSetup = &optixDenoiserSetup;
    t.optixDenoiserInvoke = &optixDenoiserInvoke;
    t.optixDenoiserComputeIntensity = &optixDenoiserComputeIntensity;
    std::memcpy(table, &t, sizeof t);
    return kOptixSuccess;
}
}  // namespace

void* optixDriverProc(const char* name) {
    if (!std::strcmp(name, "optixQueryFunctionTable"))
        return reinterpret_cast<void*>(static_cast<OptixQueryFunctionTableFn>(&optixQueryFunctionTable));
    return nullptr;
}

OptixInvokeRecord lastOptixInvokeForTesting() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return g_record;
}

int liveOptixObjectsForTesting() { return g_liveObjects.load(); }

}  // namespace kxnv
