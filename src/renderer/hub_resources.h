// HubResources: the hub's record of the objects that outlive a scene and a core. The
// core, the scene and the managers reach the shared objects through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/table.h"

namespace TsUtils {
class PluginManager;
class ThreadManager;
}  // namespace TsUtils

namespace nebx {

class DeleteSceneThread;
class Device;
class HubDevicePasses;
struct HubMaterials;
class PhotometricFileManager;
class PropertyDescriptionsManager;
class RayTracingPipelineTable;
class ShadingGraphManager;
class StringTable;
class TextureManager;
struct SceneHub;

struct HubResources {
    PropertyDescriptionsManager* descriptions = nullptr;  // not owned
    TsUtils::ThreadManager* threadManager = nullptr;
    TsUtils::PluginManager* pluginManager = nullptr;
    // One entry per GPU node in use: device-list order, then node order.
    TsUtils::Table<Device*> devices{100};
    RayTracingPipelineTable* pipelines = nullptr;
    StringTable* stringTable = nullptr;  // the material manager's names
    TextureManager* textureManager = nullptr;
    PhotometricFileManager* photometricFileManager = nullptr;
    ShadingGraphManager* shadingGraphManager = nullptr;
    // The material manager with the texture pins it is given; the scenes reach it through
    // their material services (hub_scene_resources.h).
    HubMaterials* materials = nullptr;
    // Scene deletions in flight on the deletion thread; changed only atomically.
    std::atomic<int32_t> pendingSceneDeletions{0};
    DeleteSceneThread* deleteSceneThread = nullptr;

    // Per device, in the devices' order: the scene root signatures and compute passes the
    // hub built for it.
    TsUtils::Table<HubDevicePasses*> devicePasses{100};
    // What a scene built on the hub takes from it.
    SceneHub* sceneHub = nullptr;
};

}  // namespace nebx
