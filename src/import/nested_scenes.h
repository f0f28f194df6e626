// Whole tsscene files placed inside another: "ZelkScene" plugins (a file with a placing
// transform and animation overrides) and "GeomRayserverInstancer" geometry (a file placed at
// every instance of an instancer). Each runs as a nested load of the driver, with its own
// group object under the parent's, its instances moved to the parent's load and its parsed
// scene kept with the file's record, so that a file met again is not parsed again.
#pragma once

#include <cstdint>

#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class Scene;
class ZelkPluginMap;
struct TssceneLoad;

// Files nested deeper than this are not loaded.
inline constexpr int32_t kMaxNestedSceneDepth = 16;

// Every "ZelkScene" plugin of the load, with timing.
void loadNestedScenes(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load);
// One "ZelkScene" plugin.
void loadNestedScene(Scene& scene, TsUtils::ZelkPlugin* plugin, TssceneLoad& load);
// The file of a "GeomRayserverInstancer" at one instance: world places it; parentObject (-1
// for none) becomes the group object's parent; instanceName names the nested load.
void loadRayserverInstancer(Scene& scene, TsUtils::ZelkPlugin* plugin, const Transform& world,
                            int32_t parentObject, const char* instanceName, TssceneLoad& load);

}  // namespace nebx
