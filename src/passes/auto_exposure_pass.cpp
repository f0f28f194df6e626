/*
 * Measures the frame's exposure with one compute pipeline dispatched several times, each step
 * reducing further until a single group remains. The partial sums live in a buffer the pass owns,
 * while the result goes to the exposure buffer in the shared state, which later passes and the
 * read-back use. A ring of frame times decides how many past frames take part in the average.
 * Pipelines and textures must exist before a run; without them the run returns without recording
 * anything.
 */
#include "src/passes/auto_exposure_pass.h"

#include <algorithm>
#include <cstring>

#include "Data/post_process_kernels.h"
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/device.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"

namespace nebx {

using softgpu::ResourceStates;

// The history is reset before the device check, so it starts anew even when no pipeline can be
// built. A failure leaves the pipeline null, which makes the run do nothing.
void AutoExposurePass::createPipelines(PostContext& c) {
    historyIndex = 0;
    historyCount = 0;
    if (!c.helper || !c.helper->device()) return;
    RenderPassDesc d;
    // This layout must match what the run binds: one shader resource view followed by two
    // unordered access views in a table, then the constants counted in 32-bit values.
    d.textureInputCount = 1;
    d.unorderedAccess = 1;
    d.renderTargetFormats.add(softgpu::Format::R32Float);
    d.renderTargetFormats.add(softgpu::Format::R32Float);
    d.rootConstantCount = int32_t(sizeof(AutoExposureConstants) / 4);
    d.samplers.add({0, uint32_t(softgpu::TextureAddressMode::Clamp)});
    m_signature = c.helper->buildRootSignature(d);
    // Dropped before the signature is checked, so an old pipeline is never left paired with a new
    // or missing signature.
    m_pipeline.reset();
    if (!m_signature) return;
    setResourceName(m_signature, TsUtils::CharString("Auto Exposure Signature"));
    softgpu::ComputePipelineStateDesc pd;
    pd.rootSignature = m_signature.get();
    pd.cs = {&kernels::kAutoExposureCS, sizeof kernels::kAutoExposureCS};
    const softgpu::Result hr = c.helper->device()->device->createComputePipelineState(pd, m_pipeline);
    if (softgpu::failed(hr)) reportD3DError(hr, "nebx::AutoExposurePass::createPipelines", __LINE__);
}

bool AutoExposurePass::createTextures(PostContext& c, int32_t& slots) {
    (void)slots;
    // Sized from the output, one 4-byte element per 8 x 4 block: 1920 x 1080 gives 240 * 270 =
    // 64800 elements. The run works at render size, so the render size must not exceed the output
    // size.
    const uint32_t w = uint32_t(c.shared->outputWidth), h = uint32_t(c.shared->outputHeight);
    partials = c.helper->createUavBuffer(divideUp(w, 8) * divideUp(h, 4), 1, 4, false,
                                         ResourceStates::UnorderedAccess, "tempAutoExposure");
    return bool(partials);
}

void AutoExposurePass::run(PostContext& c, TrackedResource& frame, float frameRate) {
    PostShared& s = *c.shared;
    // Switching the feature off forgets the history, so switching it on again does not average
    // over stale frames. The early returns below leave the history alone.
    if (!s.settings.autoExposure) {
        historyIndex = 0;
        historyCount = 0;
        return;
    }
    RenderPassHelper* helper = c.helper;
    softgpu::CommandList* l = helper ? helper->list() : nullptr;
    if (!l || !m_pipeline || !frame || !partials || !s.autoExposure) return;
    // Room for the frame's view and the two buffer views is secured before any handle is taken;
    // the running count moves on by the same three once they are written.
    if (!helper->reserveViews(3)) return;
    helper->transition(frame, ResourceStates::NonPixelShaderResource);
    // The composite reads both buffers as shader resources.
    helper->transition(partials, ResourceStates::UnorderedAccess);
    helper->transition(s.autoExposure, ResourceStates::UnorderedAccess);
    const softgpu::GpuDescriptorHandle table = helper->viewGpu(0);
    helper->createShaderResourceView(frame, 0);
    const softgpu::Ref<softgpu::Device>& d3d = helper->device()->device;
    const uint32_t increment = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
    softgpu::CpuDescriptorHandle handle = helper->viewCpu(1);
    Device::createStructuredBufferUAV(d3d, handle, increment, partials.resource,
                                      partials.width * partials.height, 4);
    Device::createStructuredBufferUAV(d3d, handle, increment, s.autoExposure.resource, kAutoExposureFloats,
                                      4);
    helper->runningViewCount += 3;

    const int64_t now = timer.elapsed(1);
    // The current time is stored before the length is worked out, so the ring already includes
    // this frame.
    historyTimes[historyIndex] = now;
    const int32_t n = autoExposureHistoryLength(historyTimes, historyIndex, historyCount, now, s.offline,
                                                s.settings.autoExposureTime, frameRate);
    AutoExposureConstants k{};
    k.resLineStride = divideUp(uint32_t(s.renderWidth), 8);
    k.historyIndex = uint32_t(historyIndex);
    k.historyLength = uint32_t(n);
    k.targetLuma = 0.3f;
    k.minEV = -8.0f;
    k.maxEV = 8.0f;
    k.clampValue = s.settings.autoExposureClamp * s.preExposure;
    k.preExposure = s.preExposure;
    k.frameWidth = uint32_t(s.renderWidth);
    k.frameHeight = uint32_t(s.renderHeight);
    // Set only on the first sample of an accumulation.
    k.storeStableValue = s.sampleCount == 0 ? 1 : 0;
    const TsUtils::Table<ReductionStep> steps =
        autoExposureReduction(uint32_t(s.renderWidth), uint32_t(s.renderHeight));
    softgpu::DescriptorHeap* heaps[] = {helper->viewHeap()};
    for (int32_t i = 0; i < steps.count(); ++i) {
        k.iteration = uint32_t(i);
        // The step that is down to one group is the last one, and the shader is told so.
        k.finalIteration = steps[i].groupsX == 1 && steps[i].groupsY == 1 ? 1 : 0;
        k.width = steps[i].width;
        k.height = steps[i].height;
        l->setComputeRootSignature(m_signature.get());
        l->setPipelineState(m_pipeline.get());
        l->setDescriptorHeaps(1, heaps);
        l->setComputeRootDescriptorTable(0, table);
        // Root constants are copied into the command list as it is recorded, so `k` can be changed
        // for the next step.
        l->setComputeRoot32BitConstants(1, sizeof k / 4, &k, 0);
        l->dispatch(steps[i].groupsX, steps[i].groupsY, 1);
        // Each step depends on what the previous one wrote; without these barriers the GPU could
        // overlap the dispatches.
        const softgpu::ResourceBarrier barriers[2] = {
            softgpu::ResourceBarrier::makeUav(partials.resource.get()),
            softgpu::ResourceBarrier::makeUav(s.autoExposure.resource.get())};
        l->resourceBarrier(2, barriers);
    }
    // Offline with a positive frame rate and no restart, the slot is kept and the next run
    // overwrites it. Otherwise the index wraps and the count stops growing at the ring's size.
    if (!(s.offline && frameRate > 0.0f && !s.restart)) {
        historyIndex = (historyIndex + 1) % kAutoExposureHistory;
        historyCount = std::min(historyCount + 1, kAutoExposureHistory);
    }
}

// Copies the first float of the exposure buffer to a readback buffer and stalls until the GPU is
// done, so it is costly to call every frame. Any failure gives 0, the same value as when the
// feature is off.
float AutoExposurePass::read(PostContext& c) {
    PostShared& s = *c.shared;
    if (!s.settings.autoExposure || !s.autoExposure || !c.helper || !c.device) return 0.0f;
    softgpu::CommandList* l = c.helper->list();
    if (!l) return 0.0f;
    softgpu::Ref<softgpu::Resource> readback;
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Readback;
    softgpu::Result hr = c.device->device->createCommittedResource(
        heap, softgpu::HeapFlags::None, softgpu::ResourceDesc::buffer(4), ResourceStates::CopyDest, readback);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "nebx::AutoExposurePass::read", __LINE__);
        return 0.0f;
    }
    // Remembered so that the buffer goes back to the state it was found in after the copy.
    const ResourceStates state = s.autoExposure.state;
    c.helper->transition(s.autoExposure, ResourceStates::CopySource);
    l->copyBufferRegion(readback.get(), 0, s.autoExposure.resource.get(), 0, 4);
    c.helper->transition(s.autoExposure, state);
    c.device->execute();
    // The wait must come before the map, or the value might not have arrived; it also keeps the
    // local readback buffer alive until the copy has finished.
    c.device->waitIdle();
    float value = 0.0f;
    void* data = nullptr;
    const softgpu::Range read{0, 4};
    if (softgpu::succeeded(readback->map(0, &read, &data)) && data) {
        std::memcpy(&value, data, 4);
        // An empty range states that the CPU wrote nothing.
        const softgpu::Range none{0, 0};
        readback->unmap(0, &none);
    }
    return value;
}

}  // namespace nebx
