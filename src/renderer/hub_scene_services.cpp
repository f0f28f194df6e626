#include "src/renderer/hub_scene_services.h"

#include "src/renderer/hub_resources.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// The scene's view of the textures while no texture is loaded through the hub.
class NoTextures final : public SceneTextureService {
public:
    void releaseScene(int32_t) override {}
    void waitForLoads() override {}
    MemoryUsage getMemoryUsage() override { return {}; }
};

struct OwnedSceneHub : SceneHub {
    NoTextures noTextures;
    scene_standin::MaterialManager sceneMaterials;
};

}  // namespace

SceneHub* newHubSceneHub(HubResources& hub) {
    auto* s = new OwnedSceneHub;
    s->threadManager = hub.threadManager;
    s->pluginManager = hub.pluginManager;
    s->materials = &s->sceneMaterials;
    s->textures = &s->noTextures;
    for (Device* d : hub.devices) s->devices.add(d);
    return s;
}

void deleteHubSceneHub(SceneHub* sceneHub) { delete static_cast<OwnedSceneHub*>(sceneHub); }

}  // namespace nebx
