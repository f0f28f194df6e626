// Keeps instances inside a camera's view volume, widened by the extend distance, and optionally
// within a near and a far distance from the camera.
#pragma once

#include "sources/ScatterCore/instanceFiltering/instance_filter.h"
#include "sources/ScatterCore/scatter_misc.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/geometry/oriented_box.h"

namespace Verrin::Scatter {

// Where an instance ends up in the world.
using InstancePositionFunction = Function<Pos(const InstanceData&)>;

class CameraClippingFilter final : public IInstanceFilter {
public:
    // Perspective and parallel cameras clip by a frustum through their corners, unless two
    // neighbouring corners coincide with each other or the origin (then only the near/far band
    // applies); a spherical camera by a cone; any other kind only by the band. A projection
    // kind outside these raises the stop exception. The settings and the camera must outlive the
    // filter.
    CameraClippingFilter(const CameraClippingSettings& settings, const ScatterCamera& camera,
                         InstancePositionFunction position);

    bool apply(InstanceData& instance) const override;

private:
    struct Cone {
        Pos apex;
        float cosine = 1;  // of the half angle
    };

    const CameraClippingSettings& m_settings;
    const ScatterCamera& m_camera;
    InstancePositionFunction m_position;
    Optional<Frustum> m_frustum;
    Optional<Cone> m_cone;
};

}  // namespace Verrin::Scatter
