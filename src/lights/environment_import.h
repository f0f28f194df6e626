// The environment of a loaded file: from its dome lights and its environment settings, what
// the renderer takes as its environment (an image texture, the environment colour, or the
// sky of a sun light), the environment sun (made for a sky texture, or the default sun when
// the load asks for one), the sky's colour correction and the scene's global light level.
// Only one dome can be the environment; bitmaps and the sky are the supported textures.
#pragma once

#include "sdkutils/base/table.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class LightImportContext;
class Scene;

struct EnvironmentImportInput {
    TsUtils::Table<TsUtils::ZelkPlugin*> domes{-1};  // "LightDome" plugins in file order
    TsUtils::ZelkPlugin* settings = nullptr;         // the first "SettingsEnvironment"
    float up[3] = {0, 0, 1};                         // the scene's up direction
    bool force = false;                              // a whole scene is loaded
};

// Decides the environment into the scene's record and its environment sun. Nothing changes
// without a dome, a settings plugin or the force flag. Unsupported textures are warned
// about and the import goes on with what it has.
void loadEnvironment(Scene& scene, const EnvironmentImportInput& input, LightImportContext& context);

}  // namespace nebx
