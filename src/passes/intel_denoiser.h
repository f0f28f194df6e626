// DenoiserIntel: the Intel denoiser's ray-tracing filter, guided by albedo and normal. In
// GPU mode (NVIDIA adapters) it runs on a CUDA device bound to CudaDenoiser's context and
// stream and reads and writes the device's buffers in place; in CPU mode (any other adapter)
// the inputs are copied into read-back buffers, denoised in mapped memory and the result is
// uploaded back. CPU mode stalls the frame thread, so post-processing uses it for final
// renders only. It never upscales and is never temporal.
#pragma once

#include <memory>

#include "platform/softgpu/object.h"
#include "src/passes/denoiser.h"

namespace softgpu {
class Resource;
}

namespace kxoidn {
using OIDNDevice = struct OIDNDeviceTag*;
using OIDNFilter = struct OIDNFilterTag*;
}  // namespace kxoidn

namespace nebx {

class DenoiserIntel final : public CudaDenoiser {
public:
    DenoiserIntel();
    ~DenoiserIntel() override;

    // Post-processing switches CPU mode on before init when the adapter is not NVIDIA's.
    void setCpuMode(bool cpu) { m_cpuMode = cpu; }
    bool isCpuMode() const { return m_cpuMode; }

    // A second init keeps the filter and binds the device given (releasing a size of another).
    bool init(CommandWrapper* device, RenderPassHelper* passes, bool temporal) override;
    // (CPU mode or a CUDA device was found) and both the device and the filter exist.
    bool isReady() const override;
    // False when not ready, asked to upscale, or a CPU-mode buffer cannot be made.
    bool resize(bool quality, bool upscale, int32_t width, int32_t height, kxnv::CuDevicePtr sharedScratch,
                uint64_t sharedScratchSize) override;
    uint64_t estimateMemory(bool upscale, int32_t width, int32_t height, bool sharedScratch) override;
    void setInputs(const TrackedResource& colour, const TrackedResource& albedo,
                   const TrackedResource& normal, const TrackedResource& flow) override;
    void denoise(const TrackedResource& reference, TrackedResource& output, int32_t sampleCount,
                 int32_t mode) override;
    // CPU mode: the path tracer's sample moments the next denoises read (16 bytes a pixel, the
    // third and fourth floats each pixel's relative standard error and its sample count), or an
    // empty record for none.
    void setSampleStatistics(const TrackedResource& moments);
    // Stores both flags.
    bool setModel(bool quality, bool upscale) override;
    void release();
    // Whether the last denoise ran the filter without an error and wrote the output.
    bool lastDenoiseSucceeded() const { return m_lastSucceeded; }

private:
    void denoiseOnCpu(TrackedResource& output, int32_t sampleCount);
    // Whether the filter reported an error since the last look; the first one is remembered in
    // the error-reported flag (its message came through the callback).
    bool recordError();
    // Logs once per size that a CPU-mode denoise was skipped.
    void skipOnCpu(const char* why);
    void releaseCpuBuffers();

    kxoidn::OIDNDevice m_oidnDevice = nullptr;
    kxoidn::OIDNFilter m_filter = nullptr;
    bool m_cpuMode = false;
    // CPU mode: read-back buffers for colour, albedo and normal, and the output's upload buffer.
    softgpu::Ref<softgpu::Resource> m_cpuBuffers[4];
    std::unique_ptr<TrackedResource> m_moments;
    softgpu::Ref<softgpu::Resource> m_momentReadback;  // made on the first denoise that has them
    int32_t m_width = 0, m_height = 0;
    bool m_lastSucceeded = false;
    bool m_skipReported = false;
    // Two input sets of {colour, albedo, normal}: colour 0, colour 1, albedo 0, albedo 1,
    // normal 0, normal 1.
    std::unique_ptr<CudaInteropEntry[]> m_inputs;
};

}  // namespace nebx
