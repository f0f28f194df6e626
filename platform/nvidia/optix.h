// The OptiX denoiser of the display driver, exported by the "nvoptix.dll" module through one
// entry point, "optixQueryFunctionTable", which fills a table of the denoiser's functions.
// The denoiser is the CPU denoiser of platform/oidn, run on the CUDA stream it is given
// (device pointers are host pointers): the HDR, temporal and 2x upscaling models guided by
// albedo and normal, the temporal ones blending the previous output moved along the flow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/nvidia/cuda_driver.h"

namespace kxnv {

using OptixResult = int32_t;
inline constexpr OptixResult kOptixSuccess = 0;
inline constexpr OptixResult kOptixErrorInvalidValue = 7001;
inline constexpr OptixResult kOptixErrorOutOfMemory = 7002;
inline constexpr OptixResult kOptixErrorInvalidOperation = 7003;
inline constexpr OptixResult kOptixErrorUnsupportedAbiVersion = 7801;
inline constexpr OptixResult kOptixErrorLibraryNotFound = 7804;
inline constexpr OptixResult kOptixErrorEntrySymbolNotFound = 7805;
inline constexpr OptixResult kOptixErrorCudaError = 7900;

// The table's version and size that this driver fills.
inline constexpr int kOptixAbiVersion = 60;
inline constexpr size_t kOptixFunctionTableBytes = 344;

using OptixDeviceContext = struct OptixDeviceContextTag*;
using OptixDenoiser = struct OptixDenoiserTag*;

// Levels of the log callback: 1 fatal, 2 error, 3 warning, 4 print.
using OptixLogCallback = void (*)(unsigned int level, const char* tag, const char* message, void* data);
struct OptixDeviceContextOptions {
    OptixLogCallback logCallbackFunction = nullptr;
    void* logCallbackData = nullptr;
    int logCallbackLevel = 0;  // messages up to this level are passed on
};

enum class OptixModelKind : uint32_t { Hdr, Temporal, TemporalAov, Upscale2x, TemporalUpscale2x };
struct OptixDenoiserOptions {
    uint32_t guideAlbedo = 0;
    uint32_t guideNormal = 0;
};

enum class OptixPixelFormat : uint32_t { Half4, Float4, Float2, InternalGuideLayer };
struct OptixImage2D {
    CuDevicePtr data = 0;  // 0: no image
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowStrideInBytes = 0;
    uint32_t pixelStrideInBytes = 0;
    OptixPixelFormat format = OptixPixelFormat::Half4;
};

struct OptixDenoiserSizes {
    size_t stateSizeInBytes = 0;
    size_t withoutOverlapScratchSizeInBytes = 0;
    size_t computeIntensitySizeInBytes = 0;
    size_t internalGuideLayerPixelSizeInBytes = 0;
};

struct OptixDenoiserParams {
    CuDevicePtr hdrIntensity = 0;  // a float the intensity computation wrote, or 0
    float blendFactor = 0;         // of the input into the output (taken, not applied)
    CuDevicePtr hdrAverageColor = 0;
    uint32_t denoiseAlpha = 0;
    uint32_t temporalModeUsePreviousLayers = 0;
};

struct OptixDenoiserGuideLayer {
    OptixImage2D albedo, normal, flow;
    OptixImage2D previousOutputInternalGuideLayer, outputInternalGuideLayer;
};

struct OptixDenoiserLayer {
    OptixImage2D input, previousOutput, output;
};

// The table optixQueryFunctionTable fills, kOptixFunctionTableBytes long.
struct OptixFunctionTable {
    const char* (*optixGetErrorName)(OptixResult result);
    OptixResult (*optixDeviceContextCreate)(CuContext context, const OptixDeviceContextOptions* options,
                                            OptixDeviceContext* out);
    OptixResult (*optixDeviceContextDestroy)(OptixDeviceContext context);
    OptixResult (*optixDenoiserCreate)(OptixDeviceContext context, OptixModelKind kind,
                                       const OptixDenoiserOptions* options, OptixDenoiser* out);
    OptixResult (*optixDenoiserDestroy)(OptixDenoiser denoiser);
    OptixResult (*optixDenoiserComputeMemoryResources)(OptixDenoiser denoiser, unsigned int width,
                                                       unsigned int height, OptixDenoiserSizes* sizes);
    OptixResult (*optixDenoiserSetup)(OptixDenoiser denoiser, CuStream stream, unsigned int width,
                                      unsigned int height, CuDevicePtr state, size_t stateBytes,
                                      CuDevicePtr scratch, size_t scratchBytes);
    OptixResult (*optixDenoiserInvoke)(OptixDenoiser denoiser, CuStream stream,
                                       const OptixDenoiserParams* params, CuDevicePtr state,
                                       size_t stateBytes, const OptixDenoiserGuideLayer* guideLayer,
                                       const OptixDenoiserLayer* layers, unsigned int layerCount,
                                       unsigned int inputOffsetX, unsigned int inputOffsetY,
                                       CuDevicePtr scratch, size_t scratchBytes);
    // The log-average intensity of the image into one float at intensity.
    OptixResult (*optixDenoiserComputeIntensity)(OptixDenoiser denoiser, CuStream stream,
                                                 const OptixImage2D* input, CuDevicePtr intensity,
                                                 CuDevicePtr scratch, size_t scratchBytes);
    void* reserved[34];
};
static_assert(sizeof(OptixFunctionTable) == kOptixFunctionTableBytes);

// "optixQueryFunctionTable": fills table (of tableBytes) for the ABI version; options are
// not taken.
using OptixQueryFunctionTableFn = OptixResult (*)(int abiId, unsigned int numOptions, void* optionKeys,
                                                  const void** optionValues, void* table, size_t tableBytes);

// The module's export table (used by the module table).
void* optixDriverProc(const char* name);

// ---- Tests: what the last invoke was given, and the model it ran.
struct OptixInvokeRecord {
    OptixModelKind model = OptixModelKind::Hdr;
    OptixDenoiserParams params;
    OptixDenoiserGuideLayer guide;
    OptixDenoiserLayer layer;
    int invocations = 0;
};
OptixInvokeRecord lastOptixInvokeForTesting();
// Devices contexts and denoisers not destroyed.
int liveOptixObjectsForTesting();

}  // namespace kxnv
