// PostProcess: the post-processing chain of the main device in its least form. It takes the
// mean of the beauty output, applies the exposure multiplier and writes the linear image into
// the temporal anti-aliasing ring and the displayable image into the final result. There is
// no denoiser, tone mapping, bloom or compositing into targets.
#pragma once

#include <cstdint>

#include "Data/records/frame_params.h"
#include "platform/softgpu/object.h"

namespace softgpu {
class DescriptorHeap;
class PipelineState;
class Resource;
class RootSignature;
}  // namespace softgpu

namespace nebx {

class CpuFrameDenoiser;
class Device;
class RasterPipelineBuilder;
struct RenderSettings;

// What the denoisers read besides the outputs: the scene's denoiser input buffer.
struct DenoiserInput {
    softgpu::Resource* buffer = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frame = 0;  // accumulated frames
};

class PostProcess {
public:
    using ResourcePtr = softgpu::Ref<softgpu::Resource>;

    explicit PostProcess(bool extraPass);
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // Creates the kernel's pipeline and the textures at width x height on the main device.
    // The render size is left as it is (no upscaling) and no extra frames are asked for.
    bool init(Device* device, RasterPipelineBuilder* builder, int32_t& width, int32_t& height,
              int32_t& extraFrames);
    // Takes the denoiser mode and recreates the textures at the settings' size; false when
    // they cannot be created.
    bool configure(const RenderSettings& settings, int32_t& extraFrames, int32_t& renderWidth,
                   int32_t& renderHeight);
    // The main device's 24 outputs of one parity (and an optional second set, unused here).
    void setInputs(const ResourcePtr* outputs, const ResourcePtr* second);
    void setParameters(const PostProcessParams& params);
    // No denoiser is available: only the exposure block is taken for the next render.
    void denoise(int32_t samples, bool firstSample, const ExposureBlock& exposureBlock,
                 const DenoiserInput& input, float samplesPerSecond);
    // Runs the chain into the textures on the main device's direct list and advances the ring.
    // Nothing is composited into the targets.
    void render(const void* settings, const ResourcePtr& idTexture, const ResourcePtr& backBuffer,
                const ResourcePtr& encoderTarget);
    // Submits the recorded work.
    void finishFrame();
    // The GPU time of the last processing in microseconds (not measured: 0).
    int64_t readBack(int32_t samples);
    // Half-float final result (HDR display) or 8-bit; recreates it when it changes.
    void setHdrOutput(bool hdr);

    bool extraPass;
    int32_t denoiserMode = 0;
    // The next render shows the beauty denoised on the CPU (final images only).
    bool denoiseFinalImage = false;
    // Whether the last render asked to denoise and showed the beauty as it was instead.
    bool finalDenoiseFailed = false;
    bool nvidiaDenoiserAvailable = false;
    bool intelDenoiserAvailable = false;
    ResourcePtr autoExposureBuffer;
    // Half RGBA at the output size; taaIndex is the entry the next render writes.
    ResourcePtr texTAAOutput[2];
    int32_t taaIndex = 0;
    ResourcePtr texFinalResult;
    bool hdrOutput = false;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    // The exposure multiplier the last denoise call gave.
    float exposureMultiplier = 1.0f;
    PostProcessParams params{};

private:
    bool createTextures(int32_t width, int32_t height);
    bool createFinalResult();

    Device* m_device = nullptr;
    softgpu::Ref<softgpu::RootSignature> m_rootSignature;
    softgpu::Ref<softgpu::PipelineState> m_pipeline;
    softgpu::Ref<softgpu::DescriptorHeap> m_heap;
    ResourcePtr m_beauty;
    ResourcePtr m_albedo;
    ResourcePtr m_normal;
    int32_t m_samples = 0;
    CpuFrameDenoiser* m_finalDenoiser = nullptr;
    uint32_t m_nextSet = 0;
};

}  // namespace nebx
