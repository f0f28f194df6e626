// What a scene built on the hub takes from it: the thread and plugin managers, the devices,
// a material record and the scene's view of the textures.
#pragma once

namespace nebx {

struct HubResources;
struct SceneHub;

// Filled from the hub's record; deleteHubSceneHub frees what it made (null is accepted).
SceneHub* newHubSceneHub(HubResources& hub);
void deleteHubSceneHub(SceneHub* sceneHub);

}  // namespace nebx
