// The shading graphs of the scene and their node data: every finalised graph serialised into
// one word array (sub-graphs first), copied to one GPU buffer per device, with a scratch
// buffer per device for the local results of every GPU thread.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "platform/softgpu/object.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"
#include "src/materials/shading_graph.h"
#include "src/materials/shading_node_types.h"

namespace TsUtils {
class PluginManager;
class ZelkPlugin;
}  // namespace TsUtils

namespace nebx {

class Device;
class ShadingGraph;

// The node data of one device.
struct NodesData {
    Device* device = nullptr;
    ResourceRef cpu;  // "ShadingGraphManager::NodesData::CPU"
    ResourceRef gpu;  // "ShadingGraphManager::NodesData::GPU"
    softgpu::Ref<softgpu::Resource> scratch;
    uint32_t scratchWords = 0;
    uint32_t valueSlots32 = 0;  // local slots per thread times 32, for the shaders
};

class ShadingGraphManager : public ShadingNodeTypeRegistry {
public:
    // plugins may be null (no type is then bound to its plugin type); one NodesData per device.
    ShadingGraphManager(TsUtils::PluginManager* plugins, const TsUtils::Table<Device*>& devices);
    ~ShadingGraphManager();
    ShadingGraphManager(const ShadingGraphManager&) = delete;
    ShadingGraphManager& operator=(const ShadingGraphManager&) = delete;

    ShadingGraph* createGraph();
    void destroyGraph(ShadingGraph* graph);

    // Serialises the graphs and copies the words to every device. onlyChanged rewrites only
    // changed graphs and nodes; fullRewrite (may be null only for a full pass) reports that
    // start words moved. Owner materials of changed graphs go into materials (may be null).
    // False when a buffer could not be made; the next upload is then a full pass.
    bool uploadGraphs(bool onlyChanged, uint8_t* fullRewrite, bool verbose, TsUtils::IntHashSet* materials);

    // A map that the kernels do not draw as set is named once in a scene's load, however
    // many inputs and materials use it: true the first time for the map in the scene.
    bool firstMapWarning(int32_t sceneId, const TsUtils::ZelkPlugin* map) {
        return m_mapWarnings.emplace(sceneId, map).second;
    }
    // The scene's maps are named again by its next load.
    void forgetMapWarnings(int32_t sceneId) {
        m_mapWarnings.erase(m_mapWarnings.lower_bound({sceneId, nullptr}),
                            m_mapWarnings.lower_bound({sceneId + 1, nullptr}));
    }

    TsUtils::Table<ShadingGraph*> graphs{-1};
    NodeWords words;
    TsUtils::Table<NodesData> nodesData{-1};
    uint8_t graphsChanged = 0;
    uint8_t graphListChanged = 0;
    uint8_t graphListChanged2 = 0;
    uint8_t timeDependent = 0;
    uint64_t uploadCounter = 0;

private:
    std::set<std::pair<int32_t, const TsUtils::ZelkPlugin*>> m_mapWarnings;
    bool uploadDevice(NodesData& data, int32_t previousWords, int32_t slots, bool& recreated);
};

}  // namespace nebx
