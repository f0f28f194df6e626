#include "src/materials/graph_upload.h"

#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/materials/node_callbacks.h"
#include "src/materials/shading_graph.h"

namespace nebx {

namespace {
constexpr uint32_t kThreadsPerShaderUnit = 512;
}

ShadingGraphManager::ShadingGraphManager(TsUtils::PluginManager* plugins,
                                         const TsUtils::Table<Device*>& devices)
    : ShadingNodeTypeRegistry(plugins, shadingNodeCallbacks()) {
    nodesData.setCount(devices.count());
    for (int32_t i = 0; i < devices.count(); ++i) nodesData[i].device = devices[i];
}

ShadingGraphManager::~ShadingGraphManager() {
    for (ShadingGraph* graph : graphs) delete graph;
}

ShadingGraph* ShadingGraphManager::createGraph() {
    auto* graph = new ShadingGraph(this, nullptr);
    graphs.add(graph);
    graphListChanged = 1;
    graphListChanged2 = 1;
    return graph;
}

void ShadingGraphManager::destroyGraph(ShadingGraph* graph) {
    if (!graph) return;
    for (int32_t i = 0; i < graphs.count(); ++i)
        if (graphs[i] == graph) {
            graphs.remove(i);
            break;
        }
    graphListChanged = 1;
    graphListChanged2 = 1;
    delete graph;
}

bool ShadingGraphManager::uploadDevice(NodesData& data, int32_t previousWords, int32_t slots,
                                       bool& recreated) {
    Device& device = *data.device;
    const uint64_t bytes = uint64_t(words.count) * 4;
    if (words.count != previousWords || !data.gpu) {
        if (words.count == 0) {
            data.cpu.reset();
            data.gpu.reset();
        } else {
            ResourceRef cpu, gpu;
            // Made in the common state as the material buffers are: the copy queue promotes it
            // to the copy destination and it decays back for the shaders.
            device.uploadMemory.newBufferResource(cpu, Forever, bytes, nullptr, softgpu::ResourceFlags::None,
                                                  softgpu::ResourceStates::GenericRead);
            device.defaultMemory.newBufferResource(gpu, Forever, bytes, nullptr, softgpu::ResourceFlags::None,
                                                   softgpu::ResourceStates::Common);
            if (!cpu || !cpu.resource() || !gpu || !gpu.resource()) {
                data.cpu.reset();
                data.gpu.reset();
                return false;
            }
            setResourceName(asD3D12Object(cpu), "ShadingGraphManager::NodesData::CPU", "");
            setResourceName(asD3D12Object(gpu), "ShadingGraphManager::NodesData::GPU", "");
            data.cpu = std::move(cpu);
            data.gpu = std::move(gpu);
        }
        recreated = true;
    }
    if (words.count > 0) {
        fillBuffer(data.cpu.getD3D12Resource(), words.items.begin(), bytes);
        CommandWrapper& copy = *device.copyWrapper;
        if (copy.list) {
            copy.list->copyResource(data.gpu.resource(), data.cpu.resource());
            copy.keepAlive(data.gpu, 0);
            copy.keepAlive(data.cpu, 0);
            copy.execute();
        }
    }
    const uint64_t needed = uint64_t(slots) * uint64_t(device.shaderUnitCount) * kThreadsPerShaderUnit;
    if (needed > data.scratchWords || needed <= data.scratchWords / 2) {
        ::logDev("Shading graph local result slots per thread changed to %d.", slots);
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Default;
        heap.creationNodeMask = device.nodeMask;
        heap.visibleNodeMask = device.nodeMask;
        softgpu::Ref<softgpu::Resource> scratch =
            createBuffer(device, needed * 4, softgpu::ResourceFlags::AllowUnorderedAccess,
                         softgpu::ResourceStates::UnorderedAccess, heap);
        if (!scratch) return false;
        data.scratch = scratch;
        data.scratchWords = uint32_t(needed);
        data.valueSlots32 = uint32_t(slots) * 32;
        recreated = true;
    }
    return true;
}

bool ShadingGraphManager::uploadGraphs(bool onlyChanged, uint8_t* fullRewrite, bool verbose,
                                       TsUtils::IntHashSet* materials) {
    bool incremental = onlyChanged;
    if (graphListChanged) {
        graphListChanged = 0;
        incremental = false;
        if (fullRewrite) *fullRewrite = 1;
    } else if (incremental) {
        if (fullRewrite) *fullRewrite = 0;
        if (!graphsChanged) return true;
    }
    graphsChanged = 0;
    int32_t slots = 1;
    const int32_t previousWords = words.count;
    words.setCount(0);
    for (ShadingGraph* graph : graphs) {
        if (materials && graph->changed && graph->ownerIndex != 0x7fffffff)
            materials->insert(uint32_t(graph->ownerIndex));
        graph->serialize(words, incremental, fullRewrite, verbose);
        if (graph->totalSlots > slots) slots = graph->totalSlots;
    }
    if (verbose)
        ::logDev("Memory for all %d shading graphs : %.2f KBytes.", graphs.count(),
                 double(words.count) * 4.0 / 1024.0);

    bool recreated = false;
    for (NodesData& data : nodesData) {
        if (!uploadDevice(data, previousWords, slots, recreated)) {
            // Nothing valid is on the device now: the next upload must be a full pass, and
            // its caller rewrites the material records that point into the words.
            words.setCount(0);
            graphListChanged = 1;
            ++uploadCounter;
            return false;
        }
    }
    if (recreated) ++uploadCounter;
    return true;
}

}  // namespace nebx
