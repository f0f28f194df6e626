#include "src/lights/light_preparation.h"

namespace nebx {

void prepareSceneLights(Scene&) {}

void createDefaultSun(Scene&, bool, bool) {}

}  // namespace nebx
