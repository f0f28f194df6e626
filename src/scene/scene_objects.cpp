#include "src/scene/scene_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/scene_types/transform.h"

namespace nebx {

// The record's twelve floats are a Transform's: three columns, then the offset.
Transform fromWorld(const float w[12]) {
    Transform t;
    for (int c = 0; c < 3; ++c) t.m.col[c] = TsUtils::Vector{w[3 * c], w[3 * c + 1], w[3 * c + 2]};
    t.offs = TsUtils::Vector{w[9], w[10], w[11]};
    return t;
}

void toWorld(const Transform& t, float w[12]) {
    for (int c = 0; c < 3; ++c) {
        w[3 * c] = t.m.col[c].x;
        w[3 * c + 1] = t.m.col[c].y;
        w[3 * c + 2] = t.m.col[c].z;
    }
    w[9] = t.offs.x, w[10] = t.offs.y, w[11] = t.offs.z;
}

}  // namespace nebx
