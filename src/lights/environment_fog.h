// The environment fog of a scene file: the one enabled "EnvironmentFog" among the volumes
// of its environment settings, as the renderer's scattering-fog options.
#pragma once

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class RendererOptions;

// Sets the scattering-fog options from the first enabled fog in the "environment_volume"
// list of the environment settings plugin (null: none); metersScale turns the file's
// lengths into metres. A full scene load (force) first switches the fog off, so that a file
// without one renders without. Other volume kinds and further fogs are reported and skipped;
// the ray-march step count is held at 100, the step size stretched to cover the same
// length. The fog's texture inputs are not evaluated: the fog is untextured.
void loadEnvironmentFog(TsUtils::ZelkPlugin* environmentSettings, float metersScale, bool force,
                        RendererOptions& options);

}  // namespace nebx
