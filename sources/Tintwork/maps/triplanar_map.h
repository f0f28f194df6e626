// The triplanar map: textures a surface without its mapping channels. The shading point is
// projected along the three axes of a mapping space (the object's, the world's or a custom one,
// scaled, offset and turned by parameters), one input is evaluated per axis at the projected
// UVW through a decorator context, and the results are blended by how strongly the normal faces
// each axis. The header also holds the records its parameters store: the axes of the planes.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API TriplanarMap final : public IMap {
public:
    // "local" follows the hit object without its scale; "custom" is computed as "world".
    enum class Space : int32_t { Local = 0, World = 1, Custom = 2 };
    // Stored by the names "x", "y", "z", "minusX", "minusY", "minusZ".
    enum class Axis : uint8_t { X = 0, Y = 1, Z = 2, MinusX = 3, MinusY = 4, MinusZ = 5 };
    // Row r: the axes whose coordinates become u, v and w in the projection along axis r.
    using Planes = StaticArray<StaticArray<Axis, 3>, 3>;

    struct TINTWORK_API InputMaps {
        DataObjects::DataObject<InputMaps> group;
        DataObjects::Property<ColorOrMap> x;
        DataObjects::Property<ColorOrMap> y;
        DataObjects::Property<ColorOrMap> z;
        InputMaps();
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<InputMaps> inputMaps;
        DataObjects::Property<Planes> planes;
        DataObjects::Property<ColorOrMap> blending;
        DataObjects::Property<bool> useOnlyMap0;  // "Use Only Map X"
        DataObjects::Property<float> uvwScale;    // 0 counts as 1
        DataObjects::Property<Dir> uvwOffset;
        DataObjects::Property<Dir> uvwRotation;  // radians about x, y, z
        DataObjects::Property<bool> flipMappingOnBackside;
        DataObjects::Property<Space> space;
        DataObjects::Property<AffineTm> customTransform;  // enabled while space is "custom"
        Data();
    };

    // The stop locations: a plane's axis outside the six at preparation, a stored space other
    // than 0 or 1 at evaluation.
    static constexpr const char* kStopSource = "sources/Tintwork/maps/TriplanarMap";
    static constexpr int32_t kAxisStopLine = 328;
    static constexpr int32_t kSpaceStopLine = 275;

    struct Impl {
        ColorOrMap inputs[3];
        ColorOrMap::Evaluator blending;
        Matrix33 rotation;
        int32_t space = 0;  // 0 local, 1 world or custom
        bool flipMappingOnBackside = false;
        Dir axes[3][3];
        AffineTm mappingTransform;
    };

    // Weights of the three projections for a normal v and a blending value b: one axis at
    // blending 0 (ties to the later axis), proportional to |v| at 1, towards equal above; x
    // alone for a normal too short (or not a number) to choose.
    static Dir axisWeights(const Dir& v, float b) noexcept;

    TriplanarMap();
    ~TriplanarMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The prepared record; null until the first preparation.
    const Impl* prepared() const noexcept { return m_impl.get(); }

private:
    KESTRIX_MAP_EVALUATIONS;

    struct Evaluation;
    mutable std::unique_ptr<Impl> m_impl;
};

TINTWORK_API EnumItems getEnumItems(TriplanarMap::Axis);
// "local", "world", "custom".
TINTWORK_API EnumItems getEnumItems(TriplanarMap::Space);

}  // namespace Verrin
