// The UVW randomiser: evaluates its input at UVW coordinates moved, turned and scaled by values
// drawn from a hash of the shading point (per object, instance, material ...), optionally per
// cell of a tiling, with the borders between cells blended so that repeats do not show.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/randomization.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API UvwRandomizerMap final : public IMap {
public:
    // A value drawn between from and to, continuously for step 0, else on the grid from + k step.
    struct RandomizedParam {
        float from = 0, to = 0, step = 0;
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> input;
        DataObjects::Property<Randomization> randomization;
        DataObjects::Property<RandomizedParam> offset_u;
        DataObjects::Property<RandomizedParam> offset_v;
        DataObjects::Property<RandomizedParam> rotation_w;  // radians
        DataObjects::Property<RandomizedParam> scale_u;
        DataObjects::Property<RandomizedParam> scale_v;  // editable while scale_lock is off
        DataObjects::Property<bool> scale_lock;
        DataObjects::Property<float> tiling_count;  // [1, 10000]
        DataObjects::Property<bool> tiling_stochastic;
        DataObjects::Property<float> tiling_blending;  // [0, 1]
        DataObjects::Property<bool> tiling_highQualityBlending;
        DataObjects::Property<int32_t> tiling_mapChannel;
        DataObjects::Property<Vector2> tiling_tileSize;
        Data();
    };

    // A parameter behind the constant that keeps its draws apart from the others'.
    struct Drawn {
        uint32_t hash;
        float from, to, step;
        // Finite for any step: a negative step counts by its magnitude and the grid's length is
        // held to [1, 2^31 - 1].
        float draw(uint64_t h) const noexcept;
    };
    enum Param { OffsetU, OffsetV, Rotation, ScaleU, ScaleV };

    struct Prepared {
        Drawn params[5] = {{0xBADDCAFEu, 0, 0, 0},
                           {0xBA5EBA11u, 0, 0, 0},
                           {0xB01DFACEu, 0, 0, 0},
                           {0xDECEA5E5u, 1, 1, 0},
                           {0x0FF1C1A1u, 1, 1, 0}};
        bool scaleLock = false;
        float blending = 0.25f;
        bool highQualityBlending = true;
        float tilingCount = 1;
        bool stochastic = false;
        int32_t mapChannel = 0;
        Vector2 tileSize{1, 1};
        uint32_t seedHash = 0;
        Randomization::Evaluator randomization;
        ColorOrMap::Evaluator input;

        float value(Param which, uint64_t h) const noexcept {
            return params[which == ScaleV && scaleLock ? ScaleU : which].draw(h);
        }
        uint32_t cellHash(int32_t i, int32_t j) const noexcept;
    };

    // 0 for seed 0, else the seed mixed.
    static uint32_t seedHash(int32_t seed) noexcept;

    UvwRandomizerMap();
    ~UvwRandomizerMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    struct Impl;
    mutable std::unique_ptr<Prepared> m_prepared;
};

// The input's view of a randomised point: its UVW, footprint and bump frame as the hash's
// transform (and, inside a tiling, the sampled cell) makes them; everything else the wrapped
// context answers.
class TINTWORK_API RandomizedUvwShadeContext final : public OverridableShadeContext {
public:
    RandomizedUvwShadeContext(const IShadeContext& wrapped, const UvwRandomizerMap::Prepared& prepared,
                              uint64_t hash) noexcept
        : OverridableShadeContext(wrapped), prepared(&prepared), hash(hash) {}
    ~RandomizedUvwShadeContext() override;

    Matrix33 getBumpBase(int channel) const override;
    Pos getUvw(int channel) const override;
    Dir getDUvw(int channel) const override;

    const UvwRandomizerMap::Prepared* prepared;
    uint64_t hash;
    Vector2 cellOffset{0, 0};  // (0, 0), or the neighbour cell being sampled
};

// "from", "to", "step".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, UvwRandomizerMap::RandomizedParam& value);

}  // namespace Verrin
