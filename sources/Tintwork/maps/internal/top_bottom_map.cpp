/*
 * Grades a surface by the z of its shading normal, as a linear ramp clamped to [0, 1]. Preparation
 * copies the three properties into members, and the mono evaluation reads only those and the
 * context.
 */
#include "sources/Tintwork/maps/internal/top_bottom_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {
const EntityRegistration<TopBottomMap> s_topBottomMapClass;
constexpr const char* kSource = "sources/Tintwork/maps/internal/TopBottomMap";
}  // namespace

KESTRIX_ENTITY_CLASS(TopBottomMap, s_topBottomMapClass)

TopBottomMap::Data::Data() {
    registerProperty(threshold, u"threshold", 0.0f);
    if (registerFloatProperty(width, u"width")) {
        setPropertyDefault(width, 1.0f);
        // The evaluation divides by the width, so the minimum keeps it off zero.
        width.property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(1e-6f));
    }
    registerProperty(useLocalCoords, u"useLocalCoords", false);
}

void TopBottomMap::prepareForRendering() const {
    m_threshold = readProperty<float>(*getData(), u"threshold");
    m_width = readProperty<float>(*getData(), u"width");
    m_useLocalCoords = readProperty<bool>(*getData(), u"useLocalCoords");
}

MonoAlpha TopBottomMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    Dir n = context.getNormal(1);
    if (m_useLocalCoords) {
        // Normals go into object space by the transpose of the inverse world-to-object transform.
        const AffineTm m = inverse(context.getWorldToObjectTransform());
        const Dir world = n;
        // Each line reads down a column of m, which is the transpose; the fourth lane, the
        // translation, takes no part.
        n = Dir{m.rows[0].x * world.x + m.rows[1].x * world.y + m.rows[2].x * world.z,
                m.rows[0].y * world.x + m.rows[1].y * world.y + m.rows[2].y * world.z,
                m.rows[0].z * world.x + m.rows[1].z * world.y + m.rows[2].z * world.z, 0};
        // A scaled object changes the normal's length, and the ramp below needs the z of a unit
        // vector.
        n = n * (1 / std::sqrt(dot(n, n)));
    }
    // With threshold 0.2 and width 0.5, a z of 0.45 gives (0.45 - 0.2 + 0.5) * 1 = 0.75.
    const float x = (n.z - m_threshold + m_width) * (0.5f / m_width);
    return MonoAlpha{std::max(std::min(x, 1.0f), 0.0f), 1};
}

RgbAlpha TopBottomMap::evalColorImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException(kSource, 45);
}
Dir TopBottomMap::evalBumpImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException(kSource, 52);
}

}  // namespace Verrin
