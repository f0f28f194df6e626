// Colours a shading point by its distance to a set of world-space triangles: the near input at
// the near distance or closer, the far input at the far distance or beyond, a linear blend in
// between, and optionally the inside input for points enclosed by the triangles. The triangles
// are indexed once per preparation in a hierarchy built on the task scheduler; an empty list
// shows a text that says so.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/geometry/bvh.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API DistanceMap final : public IMap {
public:
    enum class InsideDetectionMode : int32_t { Fast = 0, Precise = 1 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<TriangleGeometry> distanceFrom;
        DataObjects::Property<float> distanceNear;
        DataObjects::Property<float> distanceFar;
        DataObjects::Property<ColorOrMap> distanceScale;
        DataObjects::Property<ColorOrMap> colorNear;
        DataObjects::Property<ColorOrMap> colorFar;
        DataObjects::Property<bool> useColorInside;
        DataObjects::Property<ColorOrMap> colorInside;
        DataObjects::Property<InsideDetectionMode> normalInsideDetection;
        Data();
    };

    // Replaced as a whole by each preparation.
    struct PreparedData {
        Bvh<Pos> bvh;                       // built only over a non-empty list
        Stack<TriangleGeometry> triangles;  // the hierarchy's indices refer to these
        ColorOrMap::Evaluator fallback;     // the "no objects" text, for an empty list
        ColorOrMap::Evaluator nearInput, farInput, insideInput, scale;
        bool hasInside = false;
        float nearDistance = kUnpreparedFloat;
        float farDistance = kUnpreparedFloat;
        bool fastInside = false;
    };

    DistanceMap();
    ~DistanceMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // Null until the first preparation.
    const PreparedData* prepared() const noexcept { return m_prepared.get(); }

    // Whether p counts as inside the triangles, given the index of the nearest one (-1: none).
    // False without an inside input.
    bool isInside(const Pos& p, int32_t nearest) const;

    // Whether the ray from origin along direction crosses the triangle strictly in front of the
    // origin (edges included, with a small tolerance). A ray in its plane never does.
    static bool rayCrosses(const TriangleGeometry& triangle, const Pos& origin,
                           const Dir& direction) noexcept;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    // The bump without the cache.
    Dir bumpAt(const IShadeContext& context, MapCache* cache) const;
    void prepareForRendering() const override;

    template <class Result>
    Result evaluate(const IShadeContext& context, MapCache* cache) const;

    mutable std::unique_ptr<PreparedData> m_prepared;
};

TINTWORK_API EnumItems getEnumItems(DistanceMap::InsideDetectionMode);

}  // namespace Verrin
