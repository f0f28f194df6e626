// CudaDenoiser: the interface through which post-processing drives the AI denoisers
// (DenoiserOptix, DenoiserIntel), and what both need to run beside the renderer's device:
// the CUDA driver loaded at run time, the CUDA device of the device's adapter with its
// primary context and one stream, the queue's fence as an external semaphore, and a cache
// of the device's buffers mapped into CUDA memory. The denoisers read and write the path
// tracer's buffers in place; the two APIs are ordered only by the shared fence.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/nvidia/cuda_driver.h"
#include "platform/nvidia/driver_modules.h"
#include "platform/softgpu/types.h"

namespace nebx {

class CommandWrapper;
class RenderPassHelper;
struct TrackedResource;
struct CudaInteropEntry;

class CudaDenoiser {
public:
    CudaDenoiser();
    // Destroys the semaphore and the stream, releases the primary context, frees the
    // library and drops every cached buffer.
    virtual ~CudaDenoiser();
    CudaDenoiser(const CudaDenoiser&) = delete;
    CudaDenoiser& operator=(const CudaDenoiser&) = delete;

    // ---- The interface, in this order
    // True when the denoiser is usable.
    virtual bool init(CommandWrapper* device, RenderPassHelper* passes, bool temporal) = 0;
    virtual bool isReady() const = 0;
    // Buffers for a render size; a width x height below 1 only releases everything (true).
    virtual bool resize(bool quality, bool upscale, int32_t width, int32_t height,
                        kxnv::CuDevicePtr sharedScratch, uint64_t sharedScratchSize) = 0;
    // Bytes a size would take; a shared scratch is another instance's and not counted.
    virtual uint64_t estimateMemory(bool upscale, int32_t width, int32_t height, bool sharedScratch) = 0;
    // The scratch buffer another instance may share. Base: none and 0.
    virtual void getScratch(kxnv::CuDevicePtr& scratch, uint64_t& size) const;
    // Chooses or fills one of two cached input sets; flow may be an empty record.
    virtual void setInputs(const TrackedResource& colour, const TrackedResource& albedo,
                           const TrackedResource& normal, const TrackedResource& flow) = 0;
    // Denoises the active input set into the output buffer (4 x 16-bit float pixels).
    // reference: the previous output or a temporal reference (temporal models only).
    // mode: 0 plain, 1 first frame of a temporal run, 2 continuing temporal run.
    virtual void denoise(const TrackedResource& reference, TrackedResource& output, int32_t sampleCount,
                         int32_t mode) = 0;
    // Bytes held. Base: 0.
    virtual uint64_t memoryInUse() const;
    // The render size the path tracer must use for an output size. Base: the same size.
    virtual void getRenderSize(int32_t outputWidth, int32_t outputHeight, int32_t& renderWidth,
                               int32_t& renderHeight) const;
    virtual bool setModel(bool quality, bool upscale) = 0;

    // Loads the CUDA driver, finds the CUDA device of the device's adapter by its LUID,
    // retains its primary context and creates the stream. False when the library, an entry
    // point or the device is missing, or a call failed (logged).
    bool loadCuda();
    // Maps a shared buffer into CUDA memory, from the cache when it was imported before.
    // Must be called with the context pushed. False (logged once, nothing cached, the
    // entry left empty) when any step fails.
    bool importBuffer(const TrackedResource& buffer, CudaInteropEntry& entry);

    // The CUDA device of the adapter (-1 when none was found) and the buffers mapped so far.
    int32_t cudaDevice() const { return m_cudaDevice; }
    size_t interopCacheSize() const;

protected:
    // The device's queue fence as a CUDA semaphore (after the library set-up of init).
    bool importFence();
    // Ordering of one GPU-mode denoise: the output to the common state, everything recorded
    // so far submitted (its fence value v is returned), the context pushed and the stream
    // waiting for v. 0 when any of it failed; then nothing is pushed.
    uint64_t beginGpuDenoise(TrackedResource& output);
    // The stream signals v + 1 when its work is done; the queue waits for it (not when the
    // signal could not be enqueued, which would stall the queue for ever).
    void endGpuDenoise(uint64_t signalled);
    // The two-set scheme of setInputs over sets laid out colour 0, colour 1, albedo 0, albedo 1,
    // normal 0, normal 1 (flow 0, flow 1 with useFlow): the set holding the colour becomes
    // active, a new colour fills set 1 once set 0 holds one. With import the buffers are mapped
    // into CUDA (context pushed), else the entries only take the records. A set that cannot be
    // filled is emptied and no set is active (the frame's denoise skips; logged once).
    void chooseInputSet(CudaInteropEntry* sets, const TrackedResource& colour, const TrackedResource& albedo,
                        const TrackedResource& normal, const TrackedResource& flow, bool useFlow, bool import);
    // A state transition of a record, through the pass helper when there is one.
    void transitionRecord(TrackedResource& resource, softgpu::ResourceStates state);
    // Frees every cached import (context pushed, after synchronising) and empties the cache.
    void releaseInteropCache();
    // Logs "Denoiser CUDA Error #%d (%s)" at error level; false for a failure.
    static bool checkCuda(kxnv::CuResult result, const char* call);
    bool pushContext();

    CommandWrapper* m_device = nullptr;
    RenderPassHelper* m_passes = nullptr;
    kxnv::ModuleHandle m_library = nullptr;
    int32_t m_cudaDevice = -1;
    kxnv::CuContext m_context = nullptr;
    kxnv::CuStream m_stream = nullptr;
    kxnv::CuExternalSemaphore m_semaphore = nullptr;
    bool m_errorReported = false;
    int32_t m_activeSet = -1;
    bool m_temporal = false;
    bool m_upscale = false;
    bool m_quality = false;
    // Set when an import failed, so that the frames that skip log once.
    bool m_importFailed = false;

private:
    struct InteropCache;
    std::unique_ptr<InteropCache> m_interopCache;
};

// Pops the CUDA context at the end of a scope unless nothing was pushed.
class CudaContextScope {
public:
    explicit CudaContextScope(bool skip) : m_skip(skip) {}
    ~CudaContextScope();
    CudaContextScope(const CudaContextScope&) = delete;
    CudaContextScope& operator=(const CudaContextScope&) = delete;
    void setSkip(bool skip) { m_skip = skip; }

private:
    bool m_skip;
};

}  // namespace nebx
