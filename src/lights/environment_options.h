// A decided environment (SceneEnvironment) as the renderer's options hold it.
#pragma once

namespace nebx {

class RendererOptions;
struct SceneEnvironment;

// Writes the environment mode, image, colour, intensity, rotation and flip, the background
// the camera sees, whether there is an environment sun and the sun's cloud settings; nothing
// for an environment no load decided.
void applyEnvironmentOptions(const SceneEnvironment& environment, bool hasSun, RendererOptions& options);

}  // namespace nebx
