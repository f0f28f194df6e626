// Shows data of the shading point as colours: ids (as stable random-looking colours), UVW and
// its derivatives, positions, normals, distances, the back-face flag, the tangent, the wire
// colour. Everything but a mesh surface is black.
#pragma once

#include <cstdint>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API DebugMap final : public IMap {
public:
    enum class Mode : uint8_t {
        PrimitiveType = 0,
        MeshComponent = 1,
        MaterialId = 2,
        PrimitiveId = 3,
        SourceNode = 4,
        DUvw = 5,
        AbsDUvw = 6,
        PixelToWorld = 7,
        WorldPosition = 8,
        ShadingNormal = 9,
        GeometryNormal = 10,
        DotProductShading = 11,
        ZDepth = 12,
        BacksideHit = 13,
        Tangent = 14,
        ObjectSpaceNormal = 15,
        ObjectGradient = 16,
        WireColor = 17,
        Uvw = 18,
        SubPrimitiveId = 19,
        MaterialType = 20,
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<Mode> mode;
        DataObjects::Property<int32_t> uvwChannel;
        Data();
    };

    // The colour of a 64-bit id: the low three bytes of the hash of its eight bytes.
    static Rgb idColor(uint64_t id) noexcept;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // "uvwChannel" as it stands now, whatever the mode: the host provides that channel.
    Optional<int> getUsedMapChannel() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    Rgb colorOf(const IShadeContext& context) const;

    mutable Mode m_mode = Mode::PrimitiveType;
    mutable int32_t m_uvwChannel = 0;
};

TINTWORK_API EnumItems getEnumItems(DebugMap::Mode);

}  // namespace Verrin
