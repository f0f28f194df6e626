// AppRenderer's swap chain and the viewport frame's presentation.
#include "platform/softgpu/command_list.h"
#include "platform/softgpu/swap_chain.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/nvenc_encoder.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"

using softgpu::Ref;
using softgpu::ResourceStates;

namespace nebx {

Ref<softgpu::SwapChain> createDxgiSwapChain(softgpu::Factory* factory, softgpu::WindowHandle hwnd,
                                            int32_t width, int32_t height, int32_t format,
                                            softgpu::CommandQueue* queue, uint32_t bufferCount) {
    softgpu::SwapChainDesc1 desc;
    desc.width = static_cast<uint32_t>(width > 0 ? width : 0);
    desc.height = static_cast<uint32_t>(height > 0 ? height : 0);
    desc.format = static_cast<softgpu::Format>(format);
    desc.stereo = false;
    desc.sampleDesc = {1, 0};
    desc.bufferUsage = softgpu::kUsageRenderTargetOutput;
    desc.bufferCount = bufferCount;
    desc.scaling = softgpu::Scaling::Stretch;
    desc.swapEffect = softgpu::SwapEffect::FlipDiscard;
    desc.alphaMode = softgpu::AlphaMode::Unspecified;
    desc.flags = 0;
    Ref<softgpu::SwapChain> chain;
    softgpu::Result hr =
        factory ? factory->createSwapChainForHwnd(queue, hwnd, desc, chain) : softgpu::kErrorPointer;
    if (softgpu::failed(hr)) {
        reportD3DError(hr, "createDxgiSwapChain", 38);
        return nullptr;
    }
    return chain;
}

void AppRenderer::createResources() {
    const char* where = "AppRenderer::createResources";
    rtvHeap.reset();
    // The views are made afresh in the new heap.
    rtvCount = 0;
    // New buffers carry no drawing of the overlay.
    overlayDrawnOn[0] = overlayDrawnOn[1] = nullptr;
    if (devices.count() == 0) return;
    const Ref<softgpu::Device>& device = devices[0];
    softgpu::DescriptorHeapDesc heapDesc;
    heapDesc.type = softgpu::DescriptorHeapType::Rtv;
    heapDesc.numDescriptors = 2;
    heapDesc.flags = softgpu::DescriptorHeapFlags::None;
    heapDesc.nodeMask = 0;
    softgpu::Result hr = device->createDescriptorHeap(heapDesc, rtvHeap);
    if (softgpu::failed(hr)) reportD3DError(hr, where, 950);
    for (uint32_t i = 0; i < 2; ++i) {
        backBuffers[i].resource.reset();
        backBuffers[i].view = {};
        if (!swapChain) continue;
        hr = swapChain->getBuffer(i, backBuffers[i].resource);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, where, 954);
            continue;
        }
        // Without a heap a buffer has no view: the overlay then skips drawing into it.
        if (!rtvHeap) continue;
        softgpu::CpuDescriptorHandle handle = rtvHeap->getCpuDescriptorHandleForHeapStart();
        handle.ptr +=
            static_cast<size_t>(device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Rtv)) *
            rtvCount;
        ++rtvCount;
        softgpu::RenderTargetViewDesc view;
        view.format = static_cast<softgpu::Format>(backBufferFormat);
        view.viewDimension = softgpu::RtvDimension::Texture2D;
        view.mipSlice = 0;
        view.planeSlice = 0;
        device->createRenderTargetView(backBuffers[i].resource.get(), &view, handle);
        backBuffers[i].view = handle;
    }
}

bool AppRenderer::videoCaptureRunning() const { return muxer && encoder && encoder->submitted.load() > 0; }

void AppRenderer::updateSwapChain() {
    const char* where = "AppRenderer::updateSwapChain";
    auto step = [this](std::string name) {
        if (callLog) callLog->push_back(std::move(name));
    };
    step("flush");
    if (presentCommands) {
        presentCommands->execute();
        presentCommands->waitIdle();
    }
    // A recording keeps the size it started at: each frame is scaled into its encoder input, as a
    // fixed-size recording's is, so that a resize goes on recording as a pause or a job does
    // instead of ending the video under the user.
    step("release");
    rtvHeap.reset();
    rtvCount = 0;
    for (BackBuffer& b : backBuffers) {
        b.resource.reset();
        b.view = {};
    }
    // A swap chain that was never created has nothing to resize.
    if (!swapChain) return;
    softgpu::SwapChainDesc1 desc;
    softgpu::Result hr = swapChain->getDesc1(desc);
    if (softgpu::failed(hr)) reportD3DError(hr, where, 933);
    step("resize " + std::to_string(width) + "x" + std::to_string(height));
    hr = swapChain->resizeBuffers(2, static_cast<uint32_t>(width > 0 ? width : 0),
                                  static_cast<uint32_t>(height > 0 ? height : 0),
                                  static_cast<softgpu::Format>(backBufferFormat), desc.flags);
    if (softgpu::failed(hr)) reportD3DError(hr, where, 934);
    step("colorSpace");
    hr = swapChain->setColorSpace1(static_cast<softgpu::ColorSpace>(colorSpace));
    if (softgpu::failed(hr)) reportD3DError(hr, where, 937);
    step("views");
    createResources();
    swapChainRecreated = true;
}

void AppRenderer::forgetOverlay(const TamiroGUI* overlay) {
    for (TamiroGUI*& on : overlayDrawnOn)
        if (on == overlay) on = nullptr;
}

uint32_t AppRenderer::currentBackBufferIndex() const {
    return swapChain ? swapChain->getCurrentBackBufferIndex() % 2 : 0;
}

FrameTargets AppRenderer::frameTargets(int videoFrames) const {
    const uint32_t i = currentBackBufferIndex();
    FrameTargets targets;
    targets.backBuffer = backBuffers[i].resource;
    if (videoFrames != 0 && encoder) targets.encoderTarget = encodeInputs[i];
    return targets;
}

int AppRenderer::presentFrame(TamiroGUI* overlay, int coreResult, int videoFrames) {
    // The buffer due holds the image of two frames ago: shown in turn with the last one, the
    // viewport would flicker between them, and the overlay drawn over its old one pile up.
    if (coreResult == kCoreComposedNothing) {
        presentLastImage(overlay);
        return coreResult;
    }
    const uint32_t i = currentBackBufferIndex();
    lastBackBufferIndex = i;
    if (videoFrames != 0 && encoder) {
        if (presentCommands) {
            presentCommands->execute();
            presentCommands->waitIdle();
        }
        m_services.encodeFrame(*this, i, videoFrames);
    }
    // A stable frame at the sample limit leaves the buffer as it was, overlay and all.
    drawOverlayAndPresent(overlay, i, coreResult == 1 ? int32_t(i) : -1);
    return coreResult;
}

void AppRenderer::presentLastImage(TamiroGUI* overlay) {
    const uint32_t i = currentBackBufferIndex();
    const Ref<softgpu::Resource>& backBuffer = backBuffers[i].resource;
    int32_t drawnSource = int32_t(i);
    if (i != lastBackBufferIndex) {
        // A paused viewport shows the last rendered image in the buffer due now.
        const uint32_t lastIndex = lastBackBufferIndex % 2;
        const Ref<softgpu::Resource>& last = backBuffers[lastIndex].resource;
        if (presentCommands && presentCommands->list && backBuffer && last) {
            presentCommands->list->copyResource(backBuffer.get(), last.get());
            presentCommands->transition(backBuffer, ResourceStates::CopyDest, ResourceStates::Present);
            presentCommands->execute();
            presentCommands->nextAllocator();
            drawnSource = int32_t(lastIndex);
        }
    }
    drawOverlayAndPresent(overlay, i, drawnSource);
}

void AppRenderer::drawOverlayAndPresent(TamiroGUI* overlay, uint32_t i, int32_t drawnSource) {
    const Ref<softgpu::Resource>& backBuffer = backBuffers[i].resource;
    // The last image comes back without the overlay drawn over it before; the overlay of this
    // frame then goes over it once.
    if (drawnSource >= 0) {
        TamiroGUI* drawn = overlayDrawnOn[drawnSource];
        if (drawn && backBuffer)
            m_services.restoreOverlay(drawn, backBuffers[drawnSource].resource, backBuffer);
    }
    overlayDrawnOn[i] = nullptr;
    if (overlay) {
        float dt = static_cast<float>(frameTimer.lap(1)) * 0.001f;
        if (backBuffer && backBuffers[i].view.ptr) {
            m_services.renderOverlay(overlay, devices[0], backBuffer, backBuffers[i].view, dt);
            overlayDrawnOn[i] = overlay;
        }
    }
    if (swapChain) {
        softgpu::Result hr = swapChain->present(0, 0);
        if (softgpu::failed(hr)) reportD3DError(hr, "AppRenderer::renderFrame", 1029);
    }
    swapChainRecreated = false;
}

}  // namespace nebx
