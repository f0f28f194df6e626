// The end of a load for the scene's lights: their GPU records and light tree, and the
// default sun of a file without lights.
#pragma once

#include <cstdint>

namespace nebx {

class Scene;

void prepareSceneLights(Scene& scene);
// Allocates the sun "Kestrix Default Sun" 45 degrees above the horizon and makes it the
// environment's sun; its slot.
int32_t createDefaultSun(Scene& scene, bool upAxisY, bool enabled);

}  // namespace nebx
