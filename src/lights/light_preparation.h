// The end of a load for the scene's lights: their GPU records and light tree, and the
// default sun of a file without lights. There are no light objects yet, so both do nothing.
#pragma once

namespace nebx {

class Scene;

void prepareSceneLights(Scene& scene);
void createDefaultSun(Scene& scene, bool upAxisY, bool enabled);

}  // namespace nebx
