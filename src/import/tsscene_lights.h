// The light plugins and the environment of a tsscene load: each light plugin into the
// scene's light table, and the domes and environment settings into the scene's environment,
// through the light import with the load's placement, animation, texture manager, node
// conversion (object paths and the meshes of mesh lights) and material converter (light
// textures). Whoever runs the import installs them in its converter table.
#pragma once

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class Scene;
struct LightInstancingParent;
class ZelkPluginMap;
struct TssceneLoad;

// True when the plugin became a light of the scene.
// parent (may be null) places an instanced light.
bool loadTssceneLight(Scene& scene, TsUtils::ZelkPlugin* light, TssceneLoad& load,
                      const LightInstancingParent* parent);
void loadTssceneEnvironment(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);

}  // namespace nebx
