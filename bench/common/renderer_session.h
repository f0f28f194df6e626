// The renderer as the program builds it, for the benchmarks: the hub and its core on one
// software adapter, then a tsscene loaded through the importer and rendered through the
// core's frame loop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/softgpu.h"
#include "sdkutils/base/table.h"
#include "src/properties/property_descriptions_manager.h"

namespace nebx {
class RendererOptions;
class TamiroCore;
class TamiroHub;
}  // namespace nebx

namespace kxbench {

class RendererSession {
public:
    RendererSession() = default;
    ~RendererSession();
    RendererSession(const RendererSession&) = delete;
    RendererSession& operator=(const RendererSession&) = delete;

    // The hub (with the plugin types from plugins/ beside the executable, as the program's)
    // and a core of width x height, with the program's post-processing or without it. False
    // with error().
    bool open(int32_t width, int32_t height, bool postProcessing);
    // Loads the scene at the core's size, then renders one whole frame of the program, which
    // settles the outputs, the shader tables and the blocks, and starts the accumulation
    // again. The options set since open() hold. False with error().
    bool load(const std::string& scenePath);
    nebx::RendererOptions& options() const;
    // What the core's top-level structure is (its flat part's quality and triangles); false
    // before the scene has one.
    bool describeTopLevel(softgpu::AccelerationStructureInfo& info) const;

    // The core goes first, then the hub, then the device.
    void release();

    const std::string& error() const { return m_message; }
    // The hub, for benchmarks that make further cores of their own.
    nebx::TamiroHub* hub() const { return m_hub; }

    nebx::TamiroCore* core = nullptr;
    int32_t width = 0, height = 0;

private:
    bool failed(const std::string& why);

    nebx::PropertyDescriptionsManager m_descriptions;
    TsUtils::Table<softgpu::Ref<softgpu::Device>> m_deviceList{100};
    softgpu::Ref<softgpu::CommandQueue> m_queue;
    nebx::TamiroHub* m_hub = nullptr;
    std::string m_message;
};

}  // namespace kxbench
