#include "src/renderer/hub_scene_services.h"

#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_texture_manager.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

struct OwnedSceneHub : SceneHub {
    scene_standin::MaterialManager sceneMaterials;
};

}  // namespace

SceneHub* newHubSceneHub(HubResources& hub) {
    auto* s = new OwnedSceneHub;
    s->threadManager = hub.threadManager;
    s->pluginManager = hub.pluginManager;
    s->materials = &s->sceneMaterials;
    s->textures = hub.textureManager;
    for (Device* d : hub.devices) s->devices.add(d);
    return s;
}

void deleteHubSceneHub(SceneHub* sceneHub) { delete static_cast<OwnedSceneHub*>(sceneHub); }

}  // namespace nebx
