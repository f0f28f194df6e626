// What the occlusion and the curvature maps share: their reach (a distance multiplier times a
// distance map), the cosine-power lobe and the spread's power their settings give, and how a hit
// is told to be on the shaded object.
#pragma once

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

// The multiplier, a length of at least 0.0001 (default 1), then the map, map only (default white).
inline void registerTracedReach(DataObjects::Property<float>& distanceMultiplier,
                                DataObjects::Property<ColorOrMap>& distanceMap) {
    if (registerClampedFloatProperty(distanceMultiplier, u"distanceMultiplier", 1.0f, 0.0001f, 10000000.0f)) {
        setQuantityUserData(distanceMultiplier.property->getMutableUserData(),
                            StringView(MetadataKey::kQuantity), Quantity(LengthUnit::Kind::None));
    }
    if (registerColorOrMapProperty(distanceMap, u"distanceMap", Rgb{1, 1, 1, 0}))
        setUiColorOrMapModeUserData(distanceMap.property->getMutableUserData(),
                                    StringView(MetadataKey::kUiColorOrMapFlags), UiColorOrMapMode::MapOnly);
}

// The lobe's exponent for a ray directionality r in [0, 1]: 999 r^10.
inline float lobeExponentOf(float r) {
    const float r4 = (r * r) * (r * r), r5 = r4 * r;
    return r5 * r5 * 999;
}

// The power of the blend for a colour spread s in [-1, 1]: 1 / (20 s^2 + 1) from 0 up, 20 |s|^5 + 1
// below.
inline float spreadPowerOf(float s) {
    const float m = std::fabs(s), m2 = m * m;
    return s >= 0 ? 1 / (20 * s * s + 1) : 20 * (m2 * m2 * m) + 1;
}

// One object: the same first word, both index handles or neither. A host may tag one object's
// pointer by different types (const or not) in the hit and in the shaded point.
inline bool sameObject(const OpaqueHandle& a, const OpaqueHandle& b) { return !(a < b) && !(b < a); }

inline float maxComponent(const Rgb& c) { return std::max(c.x, std::max(c.y, c.z)); }

}  // namespace Verrin
