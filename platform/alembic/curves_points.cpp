/*
 * Sorts curves by two constancy flags, testing vertex counts first because a change there outranks
 * moving positions.
 */
#include "platform/alembic/curves_points.h"

namespace kxabc {

MeshTopologyVariance curvesTopologyVariance(const ICurvesSchema& schema) {
    if (!schema.getNumVerticesProperty().isConstant()) return kHeterogenousTopology;
    return schema.getPositionsProperty().isConstant() ? kConstantTopology : kHomogenousTopology;
}

}  // namespace kxabc
