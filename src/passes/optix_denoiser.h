// DenoiserOptix: the NVIDIA AI denoiser, guided by albedo and normal, optionally temporal
// (previous output and motion vectors) and optionally upscaling 2x so that the viewport can
// render at half size. It is reached through the OptiX function table of the display
// driver and runs on the CUDA context and stream of CudaDenoiser, reading and writing the
// device's buffers through its interop.
#pragma once

#include <memory>

#include "src/passes/denoiser.h"

namespace kxnv {
struct OptixFunctionTable;
enum class OptixModelKind : uint32_t;
using OptixDeviceContext = struct OptixDeviceContextTag*;
using OptixDenoiser = struct OptixDenoiserTag*;
}  // namespace kxnv

namespace nebx {

// The model of a denoiser made temporal or not, for final renders (quality) or the viewport,
// upscaling or not.
kxnv::OptixModelKind optixModelKind(bool temporal, bool quality, bool upscale);

class DenoiserOptix final : public CudaDenoiser {
public:
    DenoiserOptix();
    ~DenoiserOptix() override;

    // Logs "Failed to load CUDA dll. NVIDIA AI denoiser will not be available." once per
    // process when the CUDA driver is missing.
    bool init(CommandWrapper* device, RenderPassHelper* passes, bool temporal) override;
    // A CUDA device was found and both the OptiX context and the denoiser exist.
    bool isReady() const override;
    // Sizes for a render size; another instance's scratch is shared when it is large enough.
    bool resize(bool quality, bool upscale, int32_t width, int32_t height, kxnv::CuDevicePtr sharedScratch,
                uint64_t sharedScratchSize) override;
    uint64_t estimateMemory(bool upscale, int32_t width, int32_t height, bool sharedScratch) override;
    void getScratch(kxnv::CuDevicePtr& scratch, uint64_t& size) const override;
    void setInputs(const TrackedResource& colour, const TrackedResource& albedo,
                   const TrackedResource& normal, const TrackedResource& flow) override;
    void denoise(const TrackedResource& reference, TrackedResource& output, int32_t sampleCount,
                 int32_t mode) override;
    uint64_t memoryInUse() const override;
    // Each side halved, truncated.
    void getRenderSize(int32_t outputWidth, int32_t outputHeight, int32_t& renderWidth,
                       int32_t& renderHeight) const override;
    // Re-creates the OptiX denoiser with the model of the flags; false when that fails.
    // The model is chosen with the temporal flag of init.
    bool setModel(bool quality, bool upscale) override;
    // Frees everything of a size.
    void release();

private:
    bool loadOptixLibrary();

    kxnv::ModuleHandle m_optixLibrary = nullptr;
    std::unique_ptr<kxnv::OptixFunctionTable> m_optix;
    kxnv::OptixDeviceContext m_optixContext = nullptr;
    kxnv::OptixDenoiser m_denoiser = nullptr;
    kxnv::CuDevicePtr m_state = 0;
    kxnv::CuDevicePtr m_scratch = 0;
    kxnv::CuDevicePtr m_intensity = 0;
    kxnv::CuDevicePtr m_guideLayers[2] = {0, 0};
    uint64_t m_stateSize = 0;
    uint64_t m_scratchSize = 0;
    uint64_t m_guideLayerPixelSize = 0;
    int32_t m_guideIndex = 0;
    bool m_scratchShared = false;
    // Two input sets of {colour, albedo, normal, flow}: colour 0, colour 1, albedo 0,
    // albedo 1, normal 0, normal 1, flow 0, flow 1.
    std::unique_ptr<CudaInteropEntry[]> m_inputs;
};

}  // namespace nebx
