// The environment fog of a scene file: the one enabled "EnvironmentFog" among the volumes
// of its environment settings, as the renderer's scattering-fog options.
#pragma once

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class RendererOptions;
class ShadingGraphManager;
struct SceneFogTextures;
struct ShadingGraphBuildContext;

// Where the fog's texture inputs go: graphs of the manager, built with the context, into
// the scene's fog slots.
struct FogGraphTarget {
    ShadingGraphManager* manager = nullptr;
    ShadingGraphBuildContext* context = nullptr;
    SceneFogTextures* slots = nullptr;
};

// Sets the scattering-fog options from the first enabled fog in the "environment_volume"
// list of the environment settings plugin (null: none); metersScale turns the file's
// lengths into metres. A full scene load (force) first switches the fog off (and drops the
// fog graphs of the content before), so that a file without one renders without. Other
// volume kinds and further fogs are reported and skipped; the ray-march step count is held
// at 100, the step size stretched to cover the same length. The fog's texture inputs become
// two shading graphs in the target's slots (density and transparency; colour, emission and
// emission multiplier); without a target the fog is untextured.
void loadEnvironmentFog(TsUtils::ZelkPlugin* environmentSettings, float metersScale, bool force,
                        RendererOptions& options, const FogGraphTarget* graphs = nullptr);

// Frees the fog graphs of the slots (through their manager, which may be null only when
// the slots hold none) and clears the slots.
void clearEnvironmentFogGraphs(ShadingGraphManager* manager, SceneFogTextures& slots);

}  // namespace nebx
