// A scene file's colour mapping (SettingsColorMapping, or its variant with the Reinhard burn
// value) as the post-processing's tone mapping, so that a scene shows as it was set up.
#pragma once

#include <cstdint>

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class PostProcessOptions;
class ZelkPluginMap;

struct SceneToneMapping {
    bool applyFilmic = false;
    int32_t filmicType = 1;  // 1 Hable, 2 AMPAS
    // The highlight burn of the curve without filmic mapping; 1 leaves the colours linear.
    float highlightBurn = 1.0f;
};

// The exponential mappings (types 1 to 3) compress highlights as a filmic curve does: Hable.
// Reinhard (6) is the burn curve c (1 + b^2 c) / (1 + c) with its burn value b (1 linear,
// 0 full Reinhard). Linear and the gamma mappings, and a mapping set to apply nothing
// (adaptation_only 1), leave the colours linear.
SceneToneMapping toneMappingOf(int32_t type, float burnValue, int32_t adaptationOnly);

// The first colour-mapping plugin of a new main scene's file into the options: filmic on or
// off with its type, and the highlight burn (with exposure corrections on when it burns).
// A file without one leaves the options as they are. Returns whether there was one. Its
// multipliers, gamma, exposure and clamp are not taken: set away from neutral, they are named
// in a warning.
bool loadColorMapping(const ZelkPluginMap& map, PostProcessOptions& options);

}  // namespace nebx
