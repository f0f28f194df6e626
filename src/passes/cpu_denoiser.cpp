#include "src/passes/cpu_denoiser.h"

#include <cstring>

#include "platform/oidn/oidn.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

namespace {

using softgpu::ResourceStates;

// Each pixel holds four halves; the filter takes the first three.
constexpr uint64_t kPixelBytes = 8;
enum { kColour, kAlbedo, kNormal, kUpload, kResult };
const char* const kImageNames[4] = {"color", "albedo", "normal", "output"};

void errorCallback(void*, kxoidn::ErrorCode code, const char* message) {
    if (code != kxoidn::ErrorCode::None)
        logError("OIDN ERROR [%d]: %s", int(code), message ? message : "");
    else
        logDev("OIDN: %s", message ? message : "");
}

bool hasError(kxoidn::OIDNDevice device) {
    const char* message = nullptr;
    return kxoidn::oidnGetDeviceError(device, &message) != kxoidn::ErrorCode::None;
}

}  // namespace

CpuFrameDenoiser::CpuFrameDenoiser() = default;

CpuFrameDenoiser::~CpuFrameDenoiser() {
    if (m_filter) kxoidn::oidnReleaseFilter(m_filter);
    if (m_device) kxoidn::oidnReleaseDevice(m_device);
}

bool CpuFrameDenoiser::init() {
    if (isReady()) return true;
    m_device = kxoidn::oidnNewDevice(kxoidn::DeviceType::Cpu);
    if (!m_device) {
        const char* message = nullptr;
        kxoidn::oidnGetDeviceError(nullptr, &message);
        logError("OIDN ERROR: %s", message ? message : "no CPU device");
        return false;
    }
    kxoidn::oidnSetDeviceErrorFunction(m_device, &errorCallback, this);
    kxoidn::oidnCommitDevice(m_device);
    if (!hasError(m_device)) m_filter = kxoidn::oidnNewFilter(m_device, "RT");
    if (m_filter) kxoidn::oidnSetFilterBool(m_filter, "hdr", true);
    if (!m_filter || hasError(m_device)) {
        if (m_filter) kxoidn::oidnReleaseFilter(m_filter);
        m_filter = nullptr;
        kxoidn::oidnReleaseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    return true;
}

void CpuFrameDenoiser::fail(const char* what) {
    m_lastSucceeded = false;
    if (m_errorReported) return;
    m_errorReported = true;
    logError("The denoiser could not run (%s): the image is shown as rendered.", what);
}

bool CpuFrameDenoiser::resize(Device& device, uint64_t bytes) {
    if (bytes == m_bytes && m_buffers[kResult]) return true;
    for (ResourcePtr& b : m_buffers) b.reset();
    m_bytes = 0;
    const softgpu::HeapProperties readback = heapOf(device, softgpu::HeapType::Readback);
    for (int k : {kColour, kAlbedo, kNormal}) {
        m_buffers[k] =
            createBuffer(device, bytes, softgpu::ResourceFlags::None, ResourceStates::CopyDest, readback);
        if (!m_buffers[k])
            reportD3DError(softgpu::kErrorOutOfMemory, "nebx::CpuFrameDenoiser::resize", __LINE__);
    }
    m_buffers[kUpload] = createBuffer(device, bytes, softgpu::ResourceFlags::None,
                                      ResourceStates::GenericRead, heapOf(device, softgpu::HeapType::Upload));
    m_buffers[kResult] =
        createBuffer(device, bytes, softgpu::ResourceFlags::AllowUnorderedAccess,
                     ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default));
    for (int k : {kUpload, kResult})
        if (!m_buffers[k])
            reportD3DError(softgpu::kErrorOutOfMemory, "nebx::CpuFrameDenoiser::resize", __LINE__);
    for (const ResourcePtr& b : m_buffers)
        if (!b) {
            for (ResourcePtr& r : m_buffers) r.reset();
            return false;
        }
    m_bytes = bytes;
    return true;
}

CpuFrameDenoiser::ResourcePtr CpuFrameDenoiser::denoise(Device& device, const ResourcePtr& colour,
                                                        const ResourcePtr& albedo, const ResourcePtr& normal,
                                                        int32_t width, int32_t height, int32_t sampleCount,
                                                        bool quality) {
    m_lastSucceeded = false;
    if (!isReady() || !device.directWrapper) return fail("no denoiser"), ResourcePtr();
    if (width <= 0 || height <= 0 || !colour || !albedo || !normal) return fail("no inputs"), ResourcePtr();
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * kPixelBytes;
    const ResourcePtr inputs[3] = {colour, albedo, normal};
    for (const ResourcePtr& in : inputs)
        if (in->getDesc().width < bytes) return fail("inputs smaller than the image"), ResourcePtr();
    if (!resize(device, bytes)) return fail("no buffers"), ResourcePtr();

    // 1. The inputs into the read-back buffers.
    CommandWrapper& wrapper = *device.directWrapper;
    for (int k = 0; k < 3; ++k) {
        wrapper.transition(inputs[k], ResourceStates::UnorderedAccess, ResourceStates::CopySource);
        wrapper.list->copyBufferRegion(m_buffers[k].get(), 0, inputs[k].get(), 0, bytes);
        wrapper.transition(inputs[k], ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    }
    wrapper.execute();
    wrapper.waitIdle();

    // 2. Mapped, filtered; what was mapped is unmapped whatever happens.
    void* mapped[4] = {};
    bool allMapped = true;
    for (int k = 0; k < 4; ++k) {
        const softgpu::Result hr = m_buffers[k]->map(0, nullptr, &mapped[k]);
        if (softgpu::failed(hr) || !mapped[k]) {
            reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail, "nebx::CpuFrameDenoiser::denoise",
                           __LINE__);
            mapped[k] = nullptr;
            allMapped = false;
        }
    }
    bool filtered = false;
    if (allMapped) {
        // The filter writes three halves of each pixel: the fourth, alpha, is the colour's.
        std::memcpy(mapped[kUpload], mapped[kColour], bytes);
        for (int k = 0; k < 4; ++k)
            kxoidn::oidnSetSharedFilterImage(m_filter, kImageNames[k], mapped[k], kxoidn::kFormatHalf3,
                                             size_t(width), size_t(height), 0, kPixelBytes, 0);
        kxoidn::oidnSetFilterBool(m_filter, "cleanAux", sampleCount > 19);
        kxoidn::oidnSetFilterInt(m_filter, "quality", quality ? 6 : 5);
        kxoidn::oidnCommitFilter(m_filter);
        if (!hasError(m_device)) {
            kxoidn::oidnExecuteFilter(m_filter);
            filtered = !hasError(m_device);
        }
        for (const char* name : kImageNames) kxoidn::oidnUnsetFilterImage(m_filter, name);
    }
    const softgpu::Range nothingRead{0, 0};
    for (int k = 0; k < 4; ++k)
        if (mapped[k]) m_buffers[k]->unmap(0, k < 3 ? &nothingRead : nullptr);
    if (!allMapped) return fail("a buffer could not be mapped"), ResourcePtr();
    if (!filtered) return fail("the filter failed"), ResourcePtr();

    // 3. The result into its buffer on the device.
    wrapper.transition(m_buffers[kResult], ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
    wrapper.list->copyBufferRegion(m_buffers[kResult].get(), 0, m_buffers[kUpload].get(), 0, bytes);
    wrapper.transition(m_buffers[kResult], ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
    wrapper.execute();
    wrapper.waitIdle();
    m_lastSucceeded = true;
    return m_buffers[kResult];
}

}  // namespace nebx
