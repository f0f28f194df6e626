// Content that follows the scene time: the materials' image sequences, light textures baked
// from animated materials, and the instances whose geometry changes per frame.
#pragma once

#include "sdkutils/base/table.h"

namespace nebx {

class BLASWrapper;
class Scene;

// Moves every instance of the scene's time-varying geometry to its structure at the time
// (seconds): replaced structures that nothing shows any more are released. New structures go
// to the caller's list for it to build, else they are built and compacted here (a failure
// marks the scene broken). True when materials changed.
bool updateAnimatedMeshesAndImageSequences(Scene& scene, double seconds, TsUtils::Table<BLASWrapper*>* list);

}  // namespace nebx
