// TamiroHub: the renderer's process-wide owner of what outlives a scene and a core: the
// property descriptions, the thread and plugin managers, one Device per GPU node in use,
// the ray-tracing pipelines and compute passes, the lookup tables on every device and the
// shared managers. Built once on the start-up thread, deleted after the core.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/table.h"
#include "src/renderer/hub_resources.h"

namespace softgpu {
struct AdapterDesc;
class Object;
}  // namespace softgpu

namespace nebx {

class Device;

class CommandWrapper;
class TamiroCore;

// Why the hub could not be built: an empty device list or a failed Direct3D call (result
// is then its code, e.g. E_POINTER for a missing object). The start-up thread catches it
// and ends start-up with the message.
class HubConstructionError : public std::runtime_error {
public:
    HubConstructionError(const char* message, int32_t result);
    int32_t result() const noexcept { return m_result; }

private:
    int32_t m_result;
};

class TamiroHub {
public:
    // descriptions may be null (the process-wide manager is used). The queue becomes the
    // direct queue of device 0, node 0. Throws HubConstructionError.
    TamiroHub(PropertyDescriptionsManager* descriptions,
              const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
              softgpu::Ref<softgpu::CommandQueue> queue);
    ~TamiroHub();
    TamiroHub(const TamiroHub&) = delete;
    TamiroHub& operator=(const TamiroHub&) = delete;

    // The caller owns the core and deletes it before the hub.
    TamiroCore* createCore(int32_t width, int32_t height, bool postProcessing);

    // ---- Node-link benchmark (node_link_benchmark.cpp)
    // Logs the copy bandwidth from node a to node b of one linked adapter and back, measured
    // on a.
    static void benchmarkNodeLink(Device& a, Device& b);
    // Every pair of nodes of a linked adapter, when NEBX_BENCH_NODE_LINKS is a non-zero integer.
    void benchmarkNodeLinks();

    PropertyDescriptionsManager* descriptions = nullptr;  // not owned
    HubResources* resources = nullptr;
    int32_t nvStatus = -1;  // of the driver interface's initialisation

private:
    void build(const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
               softgpu::Ref<softgpu::CommandQueue>& queue);
    void loadPlugins();
    // Frees what exists, in teardown order; also after a failed construction.
    void release();

    // Wrappers made for a Device not yet built.
    TsUtils::Table<CommandWrapper*> m_pendingWrappers{-1};
    bool m_scatterStarted = false;
};

// Tests: the folder whose "plugins" sub-folder the hub loads (null: the executable's).
void setHubPluginFolderForTesting(const char* folder);

// Compute units of an AMD adapter, -1 when undetermined.
int32_t amdComputeUnitCount(const softgpu::AdapterDesc& desc);

// True when both name the same object (identity of the counted base); two nulls are the
// same, a null and an object are not.
bool isSameComObject(const softgpu::Object* a, const softgpu::Object* b);

}  // namespace nebx
