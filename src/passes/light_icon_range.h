// Where a light type's icon lies in the light gizmo mesh: what the gizmo renderer's light-type
// map holds and the scene's gizmo list draws each light with.
#pragma once

#include <cstdint>

namespace nebx {

struct LightIconRange {
    int32_t first = 0;  // first vertex
    int32_t count = 0;  // vertices
};

}  // namespace nebx
