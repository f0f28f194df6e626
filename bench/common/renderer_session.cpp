/*
 * Brings the renderer up on the first software adapter and holds it for a benchmark. open() builds
 * device, queue, hub and core in that order, load() puts a scene into the core and renders one
 * frame, and release() takes everything down from the core backwards. load() and options()
 * dereference the core, so they need an open() that returned true. A failing step goes through
 * failed(), which keeps the reason for error(); what was built by then stays until release() or
 * the destructor.
 */
#include "bench/common/renderer_session.h"

#include <exception>
#include <vector>

#include "sdkutils/base/plugin_manager.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace kxbench {

RendererSession::~RendererSession() { release(); }

bool RendererSession::open(int32_t w, int32_t h, bool postProcessing) {
    softgpu::setAdapterConfigs(std::vector<softgpu::AdapterConfig>(1));
    const std::vector<softgpu::Ref<softgpu::Adapter>> adapters = softgpu::adapters();
    if (adapters.empty()) return failed("no software adapter");
    softgpu::Ref<softgpu::Device> device;
    if (softgpu::createDevice(adapters[0].get(), softgpu::FeatureLevel::Level12_0, device) != softgpu::kOk ||
        device->createCommandQueue(softgpu::CommandQueueDesc{}, m_queue) != softgpu::kOk)
        return failed("no software device");
    m_deviceList.add(device);
    // If createCore throws, m_hub is already set, so release() still deletes the hub.
    try {
        m_hub = new nebx::TamiroHub(&m_descriptions, m_deviceList, m_queue);
        core = m_hub->createCore(w, h, postProcessing);
    } catch (const std::exception& e) {
        return failed(std::string("the renderer could not start: ") + e.what());
    }
    // Without the plugin module in plugins/ beside the program a scene loads without its
    // objects and renders nearly nothing, which would pass for a fast renderer.
    TsUtils::PluginManager* plugins = m_hub->resources ? m_hub->resources->pluginManager : nullptr;
    if (!plugins || plugins->enumPluginDescs(nullptr) == 0)
        return failed("no plugins in the folder plugins/ beside this program");
    width = w;
    height = h;
    return true;
}

nebx::RendererOptions& RendererSession::options() const { return *core->rendererOptions(); }

bool RendererSession::load(const std::string& scenePath) {
    nebx::SceneLoadOptions load;
    if (!core->loadScene(scenePath.c_str(), -1, load, nullptr)) return failed("the scene did not load");
    if (!core->setRenderSize(width, height)) return failed("no outputs of that size");
    if (core->renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered || core->scene()->brokenState())
        return failed("the first frame did not render");
    // The first frame's work is waited for before its accumulation is dropped.
    core->waitForDevices();
    core->resetAccumulation(false, false);
    return true;
}

bool RendererSession::describeTopLevel(softgpu::AccelerationStructureInfo& info) const {
    // The checks run from the outside in: deviceBuffers[0] is read only once the count is known
    // not to be 0.
    const nebx::TLASWrapper* tlas = core && core->scene() ? core->scene()->tlas() : nullptr;
    if (!tlas || tlas->deviceBuffers.count() == 0 || !tlas->deviceBuffers[0].tlas) return false;
    return softgpu::describeAccelerationStructure(
        tlas->deviceBuffers[0].tlas.resource()->getGpuVirtualAddress(), &info);
}

void RendererSession::release() {
    // The devices finish before the core is deleted. Nulling the pointers lets the destructor
    // follow an explicit release() without deleting twice.
    if (core) core->waitForDevices();
    delete core;
    core = nullptr;
    delete m_hub;
    m_hub = nullptr;
    m_deviceList.clear();
    m_queue = nullptr;
}

bool RendererSession::failed(const std::string& why) {
    m_message = why;
    return false;
}

}  // namespace kxbench
