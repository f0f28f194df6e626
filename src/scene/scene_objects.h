// The objects of other parts of the renderer that the scene holds and clears: the object
// tree with its movable objects (lights and scatter objects), the gizmo manager
// (gizmo_manager.h), and the object-id read-back. Only what the scene reads and writes
// is here.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/light_object.h"
#include "src/scene/movable_object.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene_object_tree.h"

namespace nebx {

struct Transform;

// An object's world record is a Transform's twelve floats: three columns, then the offset.
Transform fromWorld(const float w[12]);
void toWorld(const Transform& t, float w[12]);

struct PickBuffer {
    int32_t width = 0, height = 0;
    TsUtils::IntHashSet ids{10, 0.8f, 0.25f};
};

}  // namespace nebx
