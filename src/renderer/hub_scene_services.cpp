#include "src/renderer/hub_scene_services.h"

#include <memory>

#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_resources.h"
#include "src/renderer/hub_texture_manager.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// The requirement records of the scenes mirror the hub material manager's slots (scene
// index i is material slot i), so that instances read the requirements of their material.
struct OwnedSceneHub : SceneHub {
    scene_standin::MaterialManager sceneMaterials;
    std::unique_ptr<HubSceneResources> services;
};

}  // namespace

SceneHub* newHubSceneHub(HubResources& hub) {
    auto* s = new OwnedSceneHub;
    s->threadManager = hub.threadManager;
    s->pluginManager = hub.pluginManager;
    s->materials = &s->sceneMaterials;
    s->textures = hub.textureManager;
    for (Device* d : hub.devices) s->devices.add(d);
    s->services = std::make_unique<HubSceneResources>(hub);
    return s;
}

HubSceneResources* hubSceneResourcesOf(HubResources& hub) {
    return hub.sceneHub ? static_cast<OwnedSceneHub*>(hub.sceneHub)->services.get() : nullptr;
}

void deleteHubSceneHub(SceneHub* sceneHub) { delete static_cast<OwnedSceneHub*>(sceneHub); }

}  // namespace nebx
