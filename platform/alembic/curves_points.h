// What the hair and particle readers ask of curves and points beyond their samples.
#pragma once

#include "platform/alembic/geom_schemas.h"

namespace kxabc {

// Constant: neither the vertex counts nor the positions change; homogeneous: only the
// positions change; heterogeneous: the vertex counts change.
MeshTopologyVariance curvesTopologyVariance(const ICurvesSchema& schema);

}  // namespace kxabc
