// The two layouts of a transform between the scene and the scatter core: a TLAS instance keeps
// the images of the x, y and z axes and the translation, the core's AffineTm three rows of four.
#pragma once

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/math/value_types.h"
#include "src/scene_types/transform.h"

namespace Verrin::Scatter {
class IScatterCore;
}

namespace nebx {

Verrin::AffineTm affineFromTransform(const Transform& t);
Transform transformFromAffine(const Verrin::AffineTm& tm);

// Tests: where regenerations take their cores (null: Verrin::Scatter::createScatterCore), for
// failures that no configuration provokes.
using ScatterCoreFactory = Verrin::SharedPtr<Verrin::Scatter::IScatterCore> (*)();
void setScatterCoreFactoryForTesting(ScatterCoreFactory factory);

}  // namespace nebx
