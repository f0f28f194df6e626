/*
 * Runs the Intel denoiser in CPU mode on plain buffers, without a render-pass helper or temporal
 * history. After init succeeds, denoise checks its inputs, binds the filter to the caller's
 * device, sizes the buffers, filters into m_result and hands that buffer out. The buffer is kept
 * while device and size stay the same, so a later call writes over an earlier image. A failure
 * inside denoise goes through fail and returns a null reference.
 */
#include "src/passes/cpu_denoiser.h"

#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/passes/intel_denoiser.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

namespace {

using softgpu::ResourceStates;

// Four 16-bit halves: 4 x 2 = 8 bytes.
constexpr uint64_t kPixelBytes = 8;

// A record of the path tracer's w x h buffer of four halves per pixel.
TrackedResource record(const CpuFrameDenoiser::ResourcePtr& buffer, int32_t width, int32_t height,
                       ResourceStates state) {
    TrackedResource r;
    r.resource = buffer;
    r.dimension = 1;
    r.width = uint32_t(width);
    r.height = uint32_t(height);
    // For these buffers depth carries the bytes per pixel, not a third extent.
    r.depth = uint32_t(kPixelBytes);
    r.state = state;
    return r;
}

}  // namespace

CpuFrameDenoiser::CpuFrameDenoiser() = default;

CpuFrameDenoiser::~CpuFrameDenoiser() = default;

bool CpuFrameDenoiser::isReady() const { return m_intel && m_intel->isReady(); }

bool CpuFrameDenoiser::init() {
    if (isReady()) return true;
    m_intel = std::make_unique<DenoiserIntel>();
    m_intel->setCpuMode(true);
    // No device is given yet; the first denoise binds one. On failure m_intel is dropped, so
    // isReady stays false and a later init starts afresh.
    if (!m_intel->init(nullptr, nullptr, false) || !m_intel->isReady()) {
        m_intel.reset();
        return false;
    }
    return true;
}

void CpuFrameDenoiser::fail(const char* what) {
    m_lastSucceeded = false;
    // The flag is not cleared by a success, so one object logs this message at most once.
    if (m_errorReported) return;
    m_errorReported = true;
    logError("The denoiser could not run (%s): the image is shown as rendered.", what);
}

CpuFrameDenoiser::ResourcePtr CpuFrameDenoiser::denoise(Device& device, const ResourcePtr& colour,
                                                        const ResourcePtr& albedo, const ResourcePtr& normal,
                                                        int32_t width, int32_t height, int32_t sampleCount,
                                                        bool quality) {
    m_lastSucceeded = false;
    // fail returns nothing; the comma operator runs it and then yields the null reference.
    if (!isReady() || !device.directWrapper) return fail("no denoiser"), ResourcePtr();
    if (width <= 0 || height <= 0 || !colour || !albedo || !normal) return fail("no inputs"), ResourcePtr();
    // Widened before multiplying so large sizes do not overflow 32 bits. 32 x 16 pixels need 4096
    // bytes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * kPixelBytes;
    for (const ResourcePtr* in : {&colour, &albedo, &normal})
        if ((*in)->getDesc().width < bytes) return fail("inputs smaller than the image"), ResourcePtr();

    // The read-back and upload buffers exist only for a final-render size; another device's
    // are released by binding this one.
    if (device.directWrapper != m_wrapper) {
        m_intel->init(device.directWrapper, nullptr, false);
        m_wrapper = device.directWrapper;
        // A null result forces the branch below, so resize also runs for the new device at an
        // unchanged size.
        m_result.reset();
    }
    if (!m_result || width != m_width || height != m_height) {
        m_result.reset();
        m_width = m_height = 0;
        if (!m_intel->resize(true, false, width, height, 0, 0)) return fail("no buffers"), ResourcePtr();
        m_result = createBuffer(device, bytes, softgpu::ResourceFlags::AllowUnorderedAccess,
                                ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default));
        if (!m_result) {
            reportD3DError(softgpu::kErrorOutOfMemory, "nebx::CpuFrameDenoiser::denoise", __LINE__);
            return fail("no buffers"), ResourcePtr();
        }
        // Recorded only once both allocations succeeded; after a failure the next call allocates
        // again.
        m_width = width;
        m_height = height;
    }
    m_intel->setModel(quality, false);
    m_intel->setInputs(record(colour, width, height, ResourceStates::UnorderedAccess),
                       record(albedo, width, height, ResourceStates::UnorderedAccess),
                       record(normal, width, height, ResourceStates::UnorderedAccess), TrackedResource{});
    TrackedResource out = record(m_result, width, height, ResourceStates::UnorderedAccess);
    m_intel->denoise(TrackedResource{}, out, sampleCount, 0);
    // The resolve reads the result as an unordered-access buffer, as it reads the beauty.
    if (out.state != ResourceStates::UnorderedAccess)
        device.directWrapper->transition(out.resource, out.state, ResourceStates::UnorderedAccess);
    if (!m_intel->lastDenoiseSucceeded()) return fail("the filter or a buffer failed"), ResourcePtr();
    m_lastSucceeded = true;
    return m_result;
}

}  // namespace nebx
