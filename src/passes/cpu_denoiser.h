// CpuFrameDenoiser: the Intel denoiser's ray-tracing filter on the CPU, for final images. The
// path tracer's beauty, albedo and normal buffers (four halves per pixel) are copied into
// read-back buffers, denoised in mapped memory and the result is uploaded into a buffer of
// the beauty's layout, which the resolve then reads in place of the beauty. It stalls the
// frame thread (twice on the GPU and once on the filter), so it runs for final renders only.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace kxoidn {
using OIDNDevice = struct OIDNDeviceTag*;
using OIDNFilter = struct OIDNFilterTag*;
}  // namespace kxoidn

namespace nebx {

class Device;

class CpuFrameDenoiser {
public:
    using ResourcePtr = softgpu::Ref<softgpu::Resource>;

    CpuFrameDenoiser();
    ~CpuFrameDenoiser();
    CpuFrameDenoiser(const CpuFrameDenoiser&) = delete;
    CpuFrameDenoiser& operator=(const CpuFrameDenoiser&) = delete;

    // Creates the CPU device and the filter; false (logged) when either fails.
    bool init();
    bool isReady() const { return m_device && m_filter; }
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
    bool resize(Device& device, uint64_t bytes);
    void fail(const char* what);

    kxoidn::OIDNDevice m_device = nullptr;
    kxoidn::OIDNFilter m_filter = nullptr;
    // Read-back buffers of colour, albedo and normal, the upload buffer of the result, and
    // the result on the default heap.
    ResourcePtr m_buffers[5];
    uint64_t m_bytes = 0;
    bool m_errorReported = false;
    bool m_lastSucceeded = false;
};

}  // namespace nebx
