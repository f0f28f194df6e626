#include "sources/ScatterCore/instanceFiltering/slope_limitation_filter.h"

#include "sources/ScatterCore/instance_transforms.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

bool SlopeLimitationFilter::apply(InstanceData& instance) const {
    // Limits a full turn apart allow every angle: no normal needed.
    if (m_settings.maximumCosine - m_settings.minimumCosine >= 2) return true;
    if (!instance.trianglePoint) return true;
    const TrianglePoint& point = *instance.trianglePoint;
    const StaticArray<Dir, 3>& n = m_triangles[point.triangle].normals;
    const float w0 = 1 - point.u - point.v;
    const Dir normal = normalized(n[0] * w0 + n[1] * point.u + n[2] * point.v);
    Dir up;
    switch (m_settings.upMode) {
        case UpVectorMode::Local: {
            // The target's z axis as a direction: a scaled target (a terrain modelled in other
            // units) slopes as it stands in the world, not by its scale.
            const AffineTm& tm = m_targets[instance.targetIndex].currentObjectToWorld;
            up = normalized(Dir{tm.rows[0].z, tm.rows[1].z, tm.rows[2].z, 0});
            break;
        }
        case UpVectorMode::World:
            up = Dir{0, 0, 1, 0};
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/instanceFiltering/SlopeLimitationFilter", 44);
    }
    const float d = dot(up, normal);
    // A NaN cosine passes both comparisons and keeps the instance.
    return !(m_settings.minimumCosine > d || d > m_settings.maximumCosine);
}

}  // namespace Verrin::Scatter
