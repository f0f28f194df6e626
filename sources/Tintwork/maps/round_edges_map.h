// Rounds the sharp edges of meshes without changing them: at a shading point it leans the
// shading normal towards the faces within a radius and answers that lean as a bump; colour and
// mono give its length. The faces are found by sample rays through the shade context (with an
// older variant), or from the mesh's own edges through a per-mesh edge cache, falling back to
// rays where the cache knows nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/geometry_edge_cache.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API RoundEdgesMap final : public IMap {
public:
    enum class Algorithm : int32_t { Raytraced = 0, Geometry = 1 };
    enum class ExcludeMode : int32_t { None = 0, OtherObjects = 1, List = 2, OtherMaterials = 3 };
    using GeometryEdgeCache = Verrin::GeometryEdgeCache;
    // Continuations past skipped hits per sample ray, so a host whose tracer does not advance
    // cannot hold a sample for ever.
    static constexpr int kMaxContinuations = 64;

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<Algorithm> algorithm;
        DataObjects::Property<float> radius;
        DataObjects::Property<ColorOrMap> radiusMultiplier;
        DataObjects::Property<float> overallBumpMultiplier;
        DataObjects::Property<ExcludeMode> excludeMode;
        DataObjects::Property<ExcludedNodes> excludeList;
        DataObjects::Property<ColorOrMap> additionalBump;
        DataObjects::Property<float> additionalBumpStrength;
        DataObjects::Property<int32_t> raytracedSamplesCount;
        DataObjects::Property<bool> raytracedLegacyMode;
        Data();
    };

    // The prepared record; a later prepare refreshes the values and keeps the edge cache.
    struct Impl {
        ColorOrMap::Evaluator additionalBump;
        float additionalBumpStrength = 1;
        float radius = 0.01f;
        ColorOrMap::Evaluator radiusMultiplier;
        float overallBumpMultiplier = 1;
        uint8_t excludeMode = 0;
        ExcludedNodes excludeList;
        bool raytraced = true;
        int32_t samplesCount = 10;
        bool legacyMode = false;
        GeometryEdgeCache edgeCache;
    };

    RoundEdgesMap();
    ~RoundEdgesMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Null until prepared.
    const Impl* prepared() const noexcept { return m_impl.get(); }

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable std::unique_ptr<Impl> m_impl;
};

// "raytraced", "geometry".
TINTWORK_API EnumItems getEnumItems(RoundEdgesMap::Algorithm);
// "none", "otherObjects", "list", "otherMaterials".
TINTWORK_API EnumItems getEnumItems(RoundEdgesMap::ExcludeMode);

}  // namespace Verrin
