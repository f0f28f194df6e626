/*
 * Picks the GPUs for viewport presentation, builds the command wrapper and swap chain on the first
 * of them, and tears all of it down again. The constructor runs its checks in sequence, and the
 * first one that leaves text in errorMessage ends it, so presentCommands and swapChain can still
 * be null afterwards. The adapter table filled on the way, deviceInfos, later decides which driver
 * versions can be asked for. The HDR switch works on the same state: it stores a format and colour
 * space, which the swap chain update then applies.
 */
#include "src/viewport/app_renderer.h"

#include <string>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/swap_chain.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/nvenc_encoder.h"
#include "src/gpu/system_information.h"
#include "src/viewport/presentation_services.h"

using softgpu::Ref;
using TsUtils::CharString;

namespace nebx {

namespace {
bool seenVendor(const TsUtils::Table<DeviceInfo>& infos, int32_t vendor) {
    for (const DeviceInfo& info : infos)
        if (info.vendor == vendor) return true;
    return false;
}

// With a count of 0 only the first sentence is returned; 1 and 2 or more add a singular or plural
// hint on a second line.
CharString noDeviceText(int tccCount) {
    std::string text = "No suitable GPU device found! A DXR-compatible device is required.";
    if (tccCount == 1)
        text += "\nA device in TCC mode was detected. Switch it to WDDM to be able to use it.";
    else if (tccCount > 1)
        text += "\nDevices in TCC mode were detected. Switch them to WDDM to be able to use them.";
    return CharString(text.c_str());
}
}  // namespace

AppRenderer::AppRenderer(softgpu::WindowHandle hwnd, int32_t width_, int32_t height_,
                         const TsUtils::Table<int32_t>& requested, PresentationServices& services)
    : width(width_), height(height_), m_services(services) {
    getWindowsVersion(errorMessage, true);
    logGraphicsScheduling();
    if (!errorMessage.empty()) return;

    Ref<softgpu::Factory> factory;
    softgpu::Result hr = softgpu::createFactory(factory);
    if (softgpu::failed(hr)) reportD3DError(hr, "AppRenderer::AppRenderer", 846);
    // Without a factory there is no adapter to use: that is the no-device error below.
    if (factory) enumerateDevices(false, factory.get(), devices, requested, deviceInfos, hdrOutput);

    // This also covers a failed factory, since nothing was enumerated then and the table is still
    // empty.
    if (devices.count() == 0) {
        errorMessage = noDeviceText(countTccGpus());
        return;
    }
    if (seenVendor(deviceInfos, kVendorNvidia)) queryNvidiaDriver(errorMessage);
    // The AMD query runs only while errorMessage is empty, so a message from the NVIDIA query is
    // not overwritten.
    if (errorMessage.empty() && seenVendor(deviceInfos, kVendorAmd)) queryAmdDriver(errorMessage);
    if (!errorMessage.empty()) return;

    Ref<softgpu::CommandQueue> queue;
    // The queue passed in is an empty Ref; the swap chain below takes its queue from the wrapper,
    // so the wrapper has to exist first.
    presentCommands = new CommandWrapper(devices[0], 0, queue, 2, softgpu::CommandListType::Direct);
    if (presentCommands->list) presentCommands->list->setName("Tamiro AppRenderer Command List");
    swapChain = createDxgiSwapChain(factory.get(), hwnd, width, height, backBufferFormat,
                                    presentCommands->queue.get(), 2);
    createResources();
}

AppRenderer::~AppRenderer() {
    freeCudaDriver();
    // DXGI does not allow a swap chain to be released while it is full screen.
    if (swapChain) swapChain->setFullscreenState(false, nullptr);
    if (presentCommands) {
        presentCommands->execute();
        // The GPU must be done with the back buffers before their references are dropped below.
        presentCommands->waitIdle();
    }
    // A recording left running would have its thread inside the encoder deleted below.
    if (muxer || encodeThread || audioCapture) endEncoding();
    lastEncodingError = CharString();
    for (Ref<softgpu::Resource>& input : encodeInputs) input.reset();
    if (encoder) m_services.deleteEncoder(encoder);
    encoder = nullptr;
    errorMessage = CharString();
    deviceInfos.freeMem();
    rtvHeap.reset();
    for (BackBuffer& b : backBuffers) b.resource.reset();
    swapChain.reset();
    if (presentCommands) presentCommands->release();
    presentCommands = nullptr;
    // The devices go last, after the objects created on them.
    devices.freeMem();
}

void AppRenderer::getDeviceList(TsUtils::Table<DeviceInfo>& infos, bool& hdr) {
    Ref<softgpu::Factory> factory;
    softgpu::Result hr = softgpu::createFactory(factory);
    if (softgpu::failed(hr)) reportD3DError(hr, "AppRenderer::getDeviceList", __LINE__);
    DeviceTable none{100};
    TsUtils::Table<int32_t> noRequest;
    enumerateDevices(true, factory.get(), none, noRequest, infos, hdr);
}

CharString AppRenderer::getNvidiaDriverVersion() {
    if (!seenVendor(deviceInfos, kVendorNvidia)) return CharString();
    // The query's message goes into a throwaway string, so asking for a version leaves
    // errorMessage as construction set it.
    CharString ignored;
    return queryNvidiaDriver(ignored);
}

CharString AppRenderer::getAmdDriverVersion() {
    if (!seenVendor(deviceInfos, kVendorAmd)) return CharString();
    CharString ignored;
    return queryAmdDriver(ignored);
}

bool AppRenderer::switchHdrOutput(bool on) {
    if (!hdrOutput) return false;
    int32_t format = on ? 10 : 28;
    // Starting from format 28, switching on gives 10 and returns true; switching on again finds 10
    // already set, skips the update and returns false.
    bool changed = format != backBufferFormat;
    backBufferFormat = format;
    colorSpace = on ? 1 : 0;
    if (changed) updateSwapChain();
    return changed;
}

}  // namespace nebx
