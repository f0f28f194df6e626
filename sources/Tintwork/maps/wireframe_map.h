// Draws the edges and vertices of the hit mesh triangle over a base: the distance to the
// nearest vertex and to the nearest visible edge become weights through a width (world units or
// pixel footprints) and a falloff, and blend the base, vertex and edge colour-or-maps. Which
// edges count comes from the hit mesh's edge-visibility list.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API WireframeMap final : public IMap {
public:
    enum class WidthSpace : int32_t { Screen = 0, World = 1 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> baseMap;
        DataObjects::Property<WidthSpace> widthSpace;
        DataObjects::Property<float> falloff;
        DataObjects::Property<bool> showEdges;
        DataObjects::Property<bool> allEdges;
        DataObjects::Property<ColorOrMap> edgeMap;
        DataObjects::Property<float> edgeWidthWorld;
        DataObjects::Property<float> edgeWidthScreen;
        DataObjects::Property<bool> showVertices;
        DataObjects::Property<ColorOrMap> verticesMap;
        DataObjects::Property<float> vertexWidthWorld;
        DataObjects::Property<float> vertexWidthScreen;
        Data();
    };

    struct Impl {
        ColorOrMap::Evaluator base, vertex, edge;
        int32_t widthSpace = 0;
        bool verticesActive = false;
        bool edgesActive = false;
        bool allEdges = false;
        float edgeWidth = 0;
        float vertexWidth = 0;
        float falloff = 0;
    };

    WireframeMap();
    ~WireframeMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable std::unique_ptr<Impl> m_impl;
};

// "screen", "world".
TINTWORK_API EnumItems getEnumItems(WireframeMap::WidthSpace);

}  // namespace Verrin
