#include "sources/ScatterCore/instanceFiltering/camera_clipping_filter.h"

#include <cmath>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

namespace {

// Each pair of neighbouring corners spans a plane with the origin; NaN counts as degenerate.
bool cornersSpanPlanes(const ScatterCamera& camera) {
    for (int i = 0; i < 4; ++i) {
        const Dir a = camera.corners[i] - camera.origin;
        const Dir b = camera.corners[(i + 1) % 4] - camera.origin;
        const Dir c = cross(a, b);
        if (!(dot(c, c) > 0)) return false;
    }
    return true;
}

float distanceLength(const Dir& v) { return std::sqrt(dot(v, v)); }

}  // namespace

CameraClippingFilter::CameraClippingFilter(const CameraClippingSettings& settings,
                                           const ScatterCamera& camera, InstancePositionFunction position)
    : m_settings(settings), m_camera(camera), m_position(std::move(position)) {
    switch (camera.projection) {
        case CameraProjection::Perspective:
        case CameraProjection::Parallel:
            if (cornersSpanPlanes(camera))
                m_frustum.emplace(camera.corners, camera.projection == CameraProjection::Perspective,
                                  camera.origin, camera.direction, Optional<float>(settings.extendView));
            break;
        case CameraProjection::Spherical: {
            const float half = camera.fieldOfView * 0.5f;
            // Moving the apex back by extend / sin(half) widens the cone by extend on every side.
            const float back = settings.extendView / std::sin(half);
            m_cone = Cone{camera.origin + camera.direction * -back, std::cos(half)};
            break;
        }
        case CameraProjection::Other:
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/instanceFiltering/CameraClippingFilter", 64);
    }
}

bool CameraClippingFilter::apply(InstanceData& instance) const {
    Pos p = m_position(instance);
    p.w = 1;
    if (m_frustum && !m_frustum->isPointInside(p)) return false;
    if (m_settings.nearFar) {
        const float distance = distanceLength(m_camera.origin - p);
        if (!(distance >= m_settings.nearFar->nearLimit && distance <= m_settings.nearFar->farLimit))
            return false;
    }
    if (m_cone) {
        const Dir v = p - m_cone->apex;
        const float d = distanceLength(v);
        if (!(d >= 1e-6f)) return true;  // at the apex every direction is inside
        return dot(v * (1 / d), m_camera.direction) > m_cone->cosine;
    }
    return true;
}

}  // namespace Verrin::Scatter
