// The two layouts of a transform between the scene and the scatter core: a TLAS instance keeps
// the images of the x, y and z axes and the translation, the core's AffineTm three rows of four.
#pragma once

#include "sources/VerrinLib/math/value_types.h"
#include "src/scene_types/transform.h"

namespace nebx {

Verrin::AffineTm affineFromTransform(const Transform& t);
Transform transformFromAffine(const Verrin::AffineTm& tm);

}  // namespace nebx
