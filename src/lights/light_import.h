// One light plugin of a loaded file into one light of the scene's light table: its type,
// properties, world transform, its instance in the top-level structure (area lights), its
// projector texture and light texture, its object in the tree and the animation of its
// transform. A fresh import makes a new light; a re-import converts the plugin again into
// the light that stands for it.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class LightImportContext;
class Scene;

// A light placed by an instancer item: it is always enabled and goes under the item.
struct LightInstancingParent {
    TsUtils::CharString name;
    Transform transform;
    int32_t objectIndex = -1;
};

// The word an area light's instance starts with: a light reference (bit 27) to GPU light 0,
// replaced by the light's own once the GPU lights exist.
constexpr uint32_t kInitialLightReference = 0x8000000;

// Imports the plugin into a new light (index -1) or into the light at index. False when the
// plugin is not imported as a light: a dome, a portal that is not a simple one, a light
// index that names no light, or a mesh light whose mesh cannot be had (that light stays in
// the table with what was converted so far).
bool loadLights(Scene& scene, int32_t index, TsUtils::ZelkPlugin* plugin, const LightInstancingParent* parent,
                LightImportContext& context);

}  // namespace nebx
