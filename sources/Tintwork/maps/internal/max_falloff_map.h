// The falloff map of imported scenes: one falloff value per shading point, from the angle between
// the shading normal and a reference direction, a dielectric's Fresnel reflectance or a distance
// along the reference, reshaped by a curve and blending a near and a far input.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API MaxFalloffMap final : public IMap {
public:
    // Stored by the names "towards_away", "perpendicular_parallel", "fresnel", "shadow_light",
    // "distance_blend".
    enum class Type : int32_t {
        TowardsAway = 0,
        PerpendicularParallel = 1,
        Fresnel = 2,
        ShadowLight = 3,
        DistanceBlend = 4
    };
    // Stored by the names "camera_z", "camera_x", "camera_y", "object", "local_x" ... "world_z".
    enum class Direction : int32_t {
        CameraZ = 0,
        CameraX = 1,
        CameraY = 2,
        Object = 3,
        LocalX = 4,
        LocalY = 5,
        LocalZ = 6,
        WorldX = 7,
        WorldY = 8,
        WorldZ = 9
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> nearMap;
        DataObjects::Property<Rgb> nearColor;
        DataObjects::Property<float> nearAmount;
        DataObjects::Property<ColorOrMap> farMap;
        DataObjects::Property<Rgb> farColor;
        DataObjects::Property<float> farAmount;
        DataObjects::Property<Type> type;
        DataObjects::Property<Direction> direction;
        DataObjects::Property<Pos> objectPosition;
        DataObjects::Property<float> nearDistance;  // lengths
        DataObjects::Property<float> farDistance;
        DataObjects::Property<bool> extrapolationOn;
        DataObjects::Property<bool> fresnelIorOn;
        DataObjects::Property<float> fresnelIor;
        DataObjects::Property<Curve> mixingCurve;
        Data();
    };

    MaxFalloffMap();
    ~MaxFalloffMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    // Before the curve. Throws the stop exception for a type or direction outside its list.
    float evalFalloff(const IShadeContext& context) const;

    struct Input {
        ColorOrMap::Evaluator evaluator;
        Rgb color;
        float amount = 0;
    };
    // The prepared record.
    mutable Curve m_curve;
    mutable Pos m_objectPosition;
    mutable int32_t m_type = 0;
    mutable int32_t m_direction = 0;
    mutable float m_nearDistance = 0, m_farDistance = 0;
    mutable bool m_iorOn = false;
    mutable float m_ior = 0;
    mutable bool m_extrapolation = false;
    mutable Input m_near, m_far;
};

TINTWORK_API EnumItems getEnumItems(MaxFalloffMap::Type);
TINTWORK_API EnumItems getEnumItems(MaxFalloffMap::Direction);

}  // namespace Verrin
