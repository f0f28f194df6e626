// CpuFrameDenoiser: the Intel denoiser in CPU mode (DenoiserIntel) for final images, for a
// caller that holds plain buffers. The path tracer's beauty, albedo and normal buffers (four
// halves per pixel) are denoised into a buffer of the beauty's layout, which the resolve then
// reads in place of the beauty. It stalls the frame thread (twice on the GPU and once on the
// filter), so it runs for final renders only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace nebx {

class CommandWrapper;
class Device;
class DenoiserIntel;

class CpuFrameDenoiser {
public:
    using ResourcePtr = softgpu::Ref<softgpu::Resource>;

    CpuFrameDenoiser();
    ~CpuFrameDenoiser();
    CpuFrameDenoiser(const CpuFrameDenoiser&) = delete;
    CpuFrameDenoiser& operator=(const CpuFrameDenoiser&) = delete;

    // Creates the CPU device and the filter; false (logged) when either fails.
    bool init();
    bool isReady() const;
    // Denoises colour, guided by albedo and normal (all width x height pixels of four halves),
    // into the returned buffer, which stays valid until the next call. "cleanAux" from 20
    // samples on; quality high for final renders. Null (logged once) when anything fails:
    // the caller then shows the colour as it is.
    ResourcePtr denoise(Device& device, const ResourcePtr& colour, const ResourcePtr& albedo,
                        const ResourcePtr& normal, int32_t width, int32_t height, int32_t sampleCount,
                        bool quality);
    // Whether the last denoise ran the filter without an error.
    bool lastSucceeded() const { return m_lastSucceeded; }

private:
    void fail(const char* what);

    std::unique_ptr<DenoiserIntel> m_intel;
    // The result on the default heap, and the size the denoiser holds buffers for.
    ResourcePtr m_result;
    int32_t m_width = 0, m_height = 0;
    CommandWrapper* m_wrapper = nullptr;
    bool m_errorReported = false;
    bool m_lastSucceeded = false;
};

}  // namespace nebx
