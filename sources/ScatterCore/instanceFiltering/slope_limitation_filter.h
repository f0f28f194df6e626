// Keeps instances whose target surface is neither too steep nor too flat.
#pragma once

#include "sources/ScatterCore/instanceFiltering/instance_filter.h"
#include "sources/ScatterCore/mesh_scatter.h"

namespace Verrin::Scatter {

class SlopeLimitationFilter final : public IInstanceFilter {
public:
    // Views: the records must outlive the filter.
    SlopeLimitationFilter(const Stack<MeshTarget>& targets, const Stack<MeshTriangle>& triangles,
                          const SlopeSettings& settings)
        : m_targets(targets), m_triangles(triangles), m_settings(settings) {}

    // The cosine between the up vector and the interpolated normal must lie within the limits.
    // In Local mode the up vector is the target's z column as stored, scale included.
    bool apply(InstanceData& instance) const override;

private:
    const Stack<MeshTarget>& m_targets;
    const Stack<MeshTriangle>& m_triangles;
    const SlopeSettings& m_settings;
};

}  // namespace Verrin::Scatter
