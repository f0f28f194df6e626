// What a scene built on the hub takes from it: the thread and plugin managers, the devices,
// a material record, the texture manager and the heap services over the hub's managers.
#pragma once

namespace nebx {

class HubSceneResources;
struct HubResources;
struct SceneHub;

// Filled from the hub's record; deleteHubSceneHub frees what it made (null is accepted).
SceneHub* newHubSceneHub(HubResources& hub);
void deleteHubSceneHub(SceneHub* sceneHub);
// The heap services of the hub's scenes, owned with its scene record; null before it is made.
HubSceneResources* hubSceneResourcesOf(HubResources& hub);

}  // namespace nebx
