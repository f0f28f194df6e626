// The environment of sky mode: the baked sky of the scene's environment sun, baked again when
// its sun or the camera's up axis changed. Part of the core.
#pragma once

#include <cstdint>

namespace nebx {

class Scene;
struct HubResources;

class CoreSky {
public:
    // The environment sun's sky texture, -1 without a live environment sun or texture
    // manager; rebaked tells whether it was baked anew (also into the old texture's slot).
    int32_t updateTexture(Scene* scene, HubResources* hub, bool& rebaked);
    // Tells what the sky tables lack of those the environment sun's sky reads, with the load
    // that shows it rather than at its first frame: a Hosek or PRG sky drawn as the Preetham
    // sky is the load's warning.
    static void noteTablesShown(const Scene* scene);

private:
    // The up axis the sky was last baked for (-1: none yet).
    int32_t m_upAxis = -1;
};

}  // namespace nebx
