// The light plugins of an imported file into the scene's light objects. No light type is
// converted yet: every light plugin is skipped and counted in the scene's load statistics,
// which the import reports once per load.
#pragma once

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class Scene;
struct TssceneLoad;  // the import's record of the load

// True when a light was created; else the light counts as skipped.
bool skipLight(Scene& scene, TsUtils::ZelkPlugin* light, TssceneLoad& load);

}  // namespace nebx
