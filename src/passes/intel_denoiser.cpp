/*
 * Runs a denoising filter over colour, albedo and normal buffers, either in place through CUDA or
 * on the CPU through mapped copies. The order of calls is init, resize, setInputs, denoise; resize
 * goes through release, which clears the active input set, so inputs must be set again after it.
 * Both paths pick the buffers by m_activeSet, describe them to the same m_filter, commit and
 * execute it, and leave the outcome in m_lastSucceeded. Library errors reach the log through a
 * callback, while recordError polls them to decide whether to go on.
 */
#include "src/passes/intel_denoiser.h"

#include <cstring>

#include "platform/oidn/oidn.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/passes/cuda_interop.h"

namespace nebx {

namespace {

using softgpu::ResourceStates;

// Each pixel holds four halves; the filter takes the first three.
constexpr uint64_t kPixelBytes = 8;
// A pixel's sample moments: four floats, the relative error and the count from the third on.
constexpr uint64_t kMomentBytes = 16, kMomentStatisticsOffset = 8;
// These index kImageNames, m_cpuBuffers and the mapped pointers alike, so the order must stay the
// same in all of them; the output comes last because the loops over the inputs stop at 3.
enum { kColour, kAlbedo, kNormal, kOutput };
const char* const kImageNames[4] = {"color", "albedo", "normal", "output"};

// Either branch replaces a null message by an empty string, as printing a null through %s is
// undefined.
void oidnErrorCallback(void*, kxoidn::ErrorCode code, const char* message) {
    if (code != kxoidn::ErrorCode::None)
        logError("OIDN ERROR [%d]: %s", int(code), message ? message : "");
    else
        logDev("OIDN: %s", message ? message : "");
}

// Asking also clears the stored error, so each call answers only for what happened since the
// previous one.
bool deviceError(kxoidn::OIDNDevice device) {
    const char* message = nullptr;
    return kxoidn::oidnGetDeviceError(device, &message) != kxoidn::ErrorCode::None;
}

// An empty record counts as 0 bytes, so the size checks in denoiseOnCpu turn a missing buffer away
// as too small.
uint64_t bytesOf(const TrackedResource& r) { return r.resource ? r.resource->getDesc().width : 0; }

// A buffer the CPU reads (or, for upload, writes), in the state the copies want.
bool makeCpuBuffer(CommandWrapper& device, uint64_t bytes, bool upload, softgpu::Ref<softgpu::Resource>& out,
                   const char* caller) {
    // The starting state matters because denoiseOnCpu copies to and from these buffers without
    // ever transitioning them: a read-back buffer is a copy's target, the upload buffer its
    // source.
    softgpu::HeapProperties heap;
    heap.type = upload ? softgpu::HeapType::Upload : softgpu::HeapType::Readback;
    heap.creationNodeMask = heap.visibleNodeMask = device.nodeMask;
    const softgpu::Result hr = device.device->createCommittedResource(
        heap, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(bytes),
        upload ? ResourceStates::GenericRead : ResourceStates::CopyDest, out);
    // A success code without a resource counts as a failure too, and is reported as kErrorFail
    // since hr itself would say success.
    if (softgpu::failed(hr) || !out) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail, caller, __LINE__);
        out.reset();
        return false;
    }
    return true;
}

}  // namespace

DenoiserIntel::DenoiserIntel() : m_inputs(std::make_unique<CudaInteropEntry[]>(6)) {}

// release comes first because it waits for the GPU and takes the images off the filter, which must
// still exist then. The last call frees CPU buffers that release passes over when the mode was
// switched after they were made.
DenoiserIntel::~DenoiserIntel() {
    release();
    if (m_filter) kxoidn::oidnReleaseFilter(m_filter);
    if (m_oidnDevice) kxoidn::oidnReleaseDevice(m_oidnDevice);
    releaseCpuBuffers();
}

bool DenoiserIntel::isReady() const { return (m_cpuMode || m_cudaDevice >= 0) && m_oidnDevice && m_filter; }

bool DenoiserIntel::init(CommandWrapper* device, RenderPassHelper* passes, bool) {
    if (isReady()) {
        // release drains the queue through m_device, so it has to run before the new device
        // replaces the old one.
        if (device != m_device) release();
        m_device = device;
        m_passes = passes;
        return true;
    }
    m_device = device;
    m_passes = passes;
    if (!m_cpuMode) {
        if (!loadCuda()) {
            logWarning("Failed to load CUDA dll. OIDN AI denoiser will not be available.");
            return false;
        }
        if (!pushContext()) return false;
    }
    // The argument is true when no context was pushed, which here means CPU mode; otherwise the
    // scope takes care of the push above on every return.
    CudaContextScope scope(m_cpuMode);
    if (m_cpuMode) {
        m_oidnDevice = kxoidn::oidnNewDevice(kxoidn::DeviceType::Cpu);
    } else {
        const int ids[1] = {-1};
        const kxoidn::CudaStreamHandle streams[1] = {m_stream};
        m_oidnDevice = kxoidn::oidnNewCUDADevice(ids, streams, 1);
    }
    if (!m_oidnDevice) {
        // The error callback can only be set on an existing device, so a failed creation is read
        // with a null device and logged here.
        const char* message = nullptr;
        const bool failed = kxoidn::oidnGetDeviceError(nullptr, &message) != kxoidn::ErrorCode::None;
        if (failed) logError("OIDN ERROR: %s", message ? message : "no device");
        return !failed;
    }
    // Set before the commit, so that errors of the commit itself are logged as well.
    kxoidn::oidnSetDeviceErrorFunction(m_oidnDevice, &oidnErrorCallback, this);
    bool ok = true;
    kxoidn::oidnCommitDevice(m_oidnDevice);
    ok = !deviceError(m_oidnDevice);
    if (ok) {
        m_filter = kxoidn::oidnNewFilter(m_oidnDevice, "RT");
        ok = m_filter && !deviceError(m_oidnDevice);
    }
    if (ok) {
        // Set once, as the setting stays with the filter; denoise only sets the options that
        // change from frame to frame. It tells the filter that colours may exceed 1.
        kxoidn::oidnSetFilterBool(m_filter, "hdr", true);
        ok = !deviceError(m_oidnDevice);
    }
    if (ok && !m_cpuMode) ok = importFence();
    if (!ok) return false;
    return setModel(false, false);
}

// Makes and frees no buffers: the next denoise reads m_quality for its quality level. CPU buffers
// made by a resize with quality therefore survive a later switch to false.
bool DenoiserIntel::setModel(bool quality, bool upscale) {
    m_quality = quality;
    m_upscale = upscale;
    return true;
}

uint64_t DenoiserIntel::estimateMemory(bool, int32_t, int32_t, bool) { return 0; }

void DenoiserIntel::releaseCpuBuffers() {
    for (softgpu::Ref<softgpu::Resource>& b : m_cpuBuffers) b.reset();
    m_momentReadback.reset();
}

// Keeps its own record, whose state the copy in denoiseOnCpu starts from, so it must be given in
// the state the buffer will have at that time.
void DenoiserIntel::setSampleStatistics(const TrackedResource& moments) {
    m_moments = moments.resource ? std::make_unique<TrackedResource>(moments) : nullptr;
}

bool DenoiserIntel::resize(bool quality, bool upscale, int32_t width, int32_t height, kxnv::CuDevicePtr,
                           uint64_t) {
    // Refused before release, so a request that is turned down leaves the present size working.
    if (!isReady() || upscale) return false;
    release();
    // An empty size only releases. The product is taken in 64 bits because 65536 x 65536 would
    // overflow 32.
    if (int64_t(width) * int64_t(height) < 1) return true;
    if (m_upscale || quality != m_quality) {
        const bool pushed = !m_cpuMode && pushContext();
        CudaContextScope scope(!pushed);
        setModel(quality, false);
    }
    m_width = width;
    m_height = height;
    // Without quality no buffers are made and resize still succeeds; a CPU denoise then skips. At
    // 1920 x 1080 each of the four takes 1920 * 1080 * 8 = 16,588,800 bytes.
    if (m_cpuMode && quality && m_device) {
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * kPixelBytes;
        for (int k = 0; k < 4; ++k) {
            if (!makeCpuBuffer(*m_device, bytes, k == kOutput, m_cpuBuffers[k],
                               "nebx::DenoiserIntel::resize")) {
                // Without all four the CPU filter has nowhere to work: not sized.
                releaseCpuBuffers();
                m_width = m_height = 0;
                return false;
            }
        }
    }
    return true;
}

void DenoiserIntel::setInputs(const TrackedResource& colour, const TrackedResource& albedo,
                              const TrackedResource& normal, const TrackedResource&) {
    // If the context cannot be pushed, no set stays active and the next denoise returns at once
    // instead of using the inputs of an earlier frame.
    const bool pushed = !m_cpuMode && pushContext();
    CudaContextScope scope(!pushed);
    if (!m_cpuMode && !pushed) {
        m_activeSet = -1;
        return;
    }
    chooseInputSet(m_inputs.get(), colour, albedo, normal, TrackedResource{}, false, !m_cpuMode);
}

// The flag it sets also silences the map failure report in denoiseOnCpu until release clears it.
bool DenoiserIntel::recordError() {
    const bool failed = m_oidnDevice && deviceError(m_oidnDevice);
    if (failed) m_errorReported = true;
    return failed;
}

void DenoiserIntel::skipOnCpu(const char* why) {
    if (m_skipReported) return;
    m_skipReported = true;
    logError("The denoiser skipped a frame (%s): it is shown as rendered.", why);
}

void DenoiserIntel::denoise(const TrackedResource&, TrackedResource& output, int32_t sampleCount, int32_t) {
    // Cleared first, so that each early return below counts as a failure.
    m_lastSucceeded = false;
    if (m_activeSet < 0 || !isReady() || !m_device) return;
    if (m_cpuMode) {
        denoiseOnCpu(output, sampleCount);
        return;
    }
    // Zero means nothing was begun and nothing has to be ended. After any other value no path may
    // return before endGpuDenoise, which is why failures below only clear ok.
    const uint64_t value = beginGpuDenoise(output);
    if (!value) return;
    CudaContextScope scope(false);
    // Declared after the scope and so destroyed before it, while the context is still current.
    CudaInteropEntry out;
    const int32_t s = m_activeSet;
    // Set 1, for example, takes entries 1, 3 and 5.
    const CudaInteropEntry* in[3] = {&m_inputs[s], &m_inputs[2 + s], &m_inputs[4 + s]};
    bool ok = importBuffer(output, out);
    for (const CudaInteropEntry* e : in) ok = ok && e->pointer;
    if (ok) {
        const kxnv::CuDevicePtr pointers[4] = {in[0]->pointer, in[1]->pointer, in[2]->pointer, out.pointer};
        // The image size comes from the colour's record; m_width and m_height serve the CPU path.
        // Pixels are 8 bytes apart but only three halves are described, so the filter leaves the
        // output's fourth half alone.
        const TrackedResource& size = in[0]->buffer;
        for (int k = 0; k < 4; ++k)
            kxoidn::oidnSetSharedFilterImage(m_filter, kImageNames[k], reinterpret_cast<void*>(pointers[k]),
                                             kxoidn::kFormatHalf3, size.width, size.height, 0, kPixelBytes,
                                             0);
        // Tells the filter that albedo and normal are free of noise, which is assumed from 20
        // samples on: 19 gives false, 20 true.
        kxoidn::oidnSetFilterBool(m_filter, "cleanAux", sampleCount > 19);
        kxoidn::oidnSetFilterInt(m_filter, "quality", m_quality ? 6 : 5);
        // Changed images and options take effect only with a commit; if it reports an error the
        // filter is not run.
        kxoidn::oidnCommitFilter(m_filter);
        ok = !recordError();
        if (ok) kxoidn::oidnExecuteFilterAsync(m_filter);
    }
    // The protocol goes on after a skip, so that the queue's order stays whole.
    endGpuDenoise(value);
    m_lastSucceeded = ok && !recordError();
}

void DenoiserIntel::denoiseOnCpu(TrackedResource& output, int32_t sampleCount) {
    // They are missing after a resize without quality, after a failed one and after a release.
    for (const softgpu::Ref<softgpu::Resource>& b : m_cpuBuffers)
        if (!b) return skipOnCpu("no buffers of the size");
    const uint64_t bytes = uint64_t(m_width) * uint64_t(m_height) * kPixelBytes;
    const int32_t s = m_activeSet;
    CudaInteropEntry* in[3] = {&m_inputs[s], &m_inputs[2 + s], &m_inputs[4 + s]};
    // Checked before anything is recorded, because the copies below take the full byte count from
    // each source.
    for (CudaInteropEntry* e : in)
        if (bytesOf(e->buffer) < bytes) return skipOnCpu("an input is smaller than the size");
    if (bytesOf(output) < bytes) return skipOnCpu("the output is smaller than the size");
    CommandWrapper& wrapper = *m_device;

    // 1. The inputs into the read-back buffers; each goes back to the state its record had.
    auto readBack = [&](TrackedResource& from, softgpu::Resource* to, uint64_t size) {
        // Read before the first transition, which overwrites the state in the record.
        const ResourceStates state = from.state;
        transitionRecord(from, ResourceStates::CopySource);
        wrapper.list->copyBufferRegion(to, 0, from.resource.get(), 0, size);
        transitionRecord(from, state);
    };
    for (int k = 0; k < 3; ++k) readBack(in[k]->buffer, m_cpuBuffers[k].get(), bytes);
    // The sample statistics where they cover the image; without them the filter judges by the
    // colour and the guides alone.
    const uint64_t momentBytes = uint64_t(m_width) * uint64_t(m_height) * kMomentBytes;
    bool statistics = m_moments && bytesOf(*m_moments) >= momentBytes;
    // Kept from frame to frame and remade only when too small. If that fails, the denoise goes on
    // without statistics.
    if (statistics && (!m_momentReadback || m_momentReadback->getDesc().width < momentBytes))
        statistics =
            makeCpuBuffer(wrapper, momentBytes, false, m_momentReadback, "nebx::DenoiserIntel::denoiseOnCpu");
    if (statistics) readBack(*m_moments, m_momentReadback.get(), momentBytes);
    // The copies must have finished on the GPU before the CPU maps the buffers and reads them.
    wrapper.execute();
    wrapper.waitIdle();

    // 2. Mapped and filtered; what was mapped is unmapped whatever happens.
    void* mapped[4] = {};
    bool allMapped = true;
    // Goes on after a failure; a null pointer marks the buffers that must not be unmapped below.
    for (int k = 0; k < 4; ++k) {
        const softgpu::Result hr = m_cpuBuffers[k]->map(0, nullptr, &mapped[k]);
        if (softgpu::failed(hr) || !mapped[k]) {
            if (!m_errorReported)
                reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail,
                               "nebx::DenoiserIntel::denoiseOnCpu", __LINE__);
            m_errorReported = true;
            mapped[k] = nullptr;
            allMapped = false;
        }
    }
    bool filtered = false;
    if (allMapped) {
        // The filter writes three halves of each pixel: the fourth, alpha, is the colour's.
        std::memcpy(mapped[kOutput], mapped[kColour], bytes);
        for (int k = 0; k < 4; ++k)
            kxoidn::oidnSetSharedFilterImage(m_filter, kImageNames[k], mapped[k], kxoidn::kFormatHalf3,
                                             size_t(m_width), size_t(m_height), 0, kPixelBytes, 0);
        void* moments = nullptr;
        if (statistics && softgpu::failed(m_momentReadback->map(0, nullptr, &moments))) moments = nullptr;
        // The pair of floats starts 8 bytes into each 16-byte pixel: for pixel 3 at 3 * 16 + 8 =
        // 56.
        if (moments)
            kxoidn::oidnSetSharedFilterImage(m_filter, "samples", moments, kxoidn::kFormatFloat2,
                                             size_t(m_width), size_t(m_height), kMomentStatisticsOffset,
                                             kMomentBytes, 0);
        kxoidn::oidnSetFilterBool(m_filter, "cleanAux", sampleCount > 19);
        kxoidn::oidnSetFilterInt(m_filter, "quality", m_quality ? 6 : 5);
        kxoidn::oidnCommitFilter(m_filter);
        if (!recordError()) {
            kxoidn::oidnExecuteFilter(m_filter);
            filtered = !recordError();
        }
        // The mapped memory goes away with the unmap.
        for (const char* name : kImageNames) kxoidn::oidnUnsetFilterImage(m_filter, name);
        if (moments) {
            kxoidn::oidnUnsetFilterImage(m_filter, "samples");
            const softgpu::Range nothingWritten{0, 0};
            m_momentReadback->unmap(0, &nothingWritten);
        }
    }
    // unmap takes the range the CPU wrote: empty for the three inputs, null and so the whole
    // buffer for the output.
    const softgpu::Range nothingRead{0, 0};
    for (int k = 0; k < 4; ++k)
        if (mapped[k]) m_cpuBuffers[k]->unmap(0, k < 3 ? &nothingRead : nullptr);
    if (!filtered) return;  // the output keeps its previous content

    // 3. The result into the output.
    transitionRecord(output, ResourceStates::CopyDest);
    wrapper.list->copyBufferRegion(output.resource.get(), 0, m_cpuBuffers[kOutput].get(), 0, bytes);
    // Unlike the inputs, the output does not return to its former state: it ends in Common.
    transitionRecord(output, ResourceStates::Common);
    wrapper.execute();
    // Once this returns, the upload buffer is free to be written by the next frame or released.
    wrapper.waitIdle();
    m_lastSucceeded = !recordError();
}

// Frees what belongs to a size and keeps the device and the filter, so isReady does not change.
// The order matters: recorded GPU work finishes first, then CUDA work, then the filter lets go of
// its images, and only then are the buffers and imports behind them freed.
void DenoiserIntel::release() {
    if (m_device && (m_cpuMode || m_cudaDevice >= 0)) {
        m_device->execute();
        m_device->waitIdle();
        const bool pushed = !m_cpuMode && pushContext();
        CudaContextScope scope(!pushed);
        if (pushed) cudaEntryPoints().cuCtxSynchronize();
        if (m_filter)
            for (const char* name : kImageNames) kxoidn::oidnUnsetFilterImage(m_filter, name);
        if (m_cpuMode) releaseCpuBuffers();
        releaseInteropCache();
    }
    for (int k = 0; k < 6; ++k) m_inputs[k] = CudaInteropEntry{};
    m_errorReported = false;
    m_skipReported = false;
    m_activeSet = -1;
}

}  // namespace nebx
