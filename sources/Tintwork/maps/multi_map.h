// The multi-map: one of several inputs chosen per object (or primitive, material ...) from a
// hash of the shading point, optionally blended with the average of all, shifted in hue and
// saturation and given a random gamma, every choice a function of the one hash.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/randomization.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API MultiMap final : public IMap {
public:
    // One input and how often it is chosen.
    struct MapSlot {
        ColorOrMap map;
        float frequency = 1;

        friend bool operator==(const MapSlot& a, const MapSlot& b) noexcept {
            return a.map == b.map && a.frequency == b.frequency;
        }
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<MapSlot> mapSlots;
        DataObjects::Property<Randomization> randomization;
        DataObjects::Property<float> mixAmount;                // [0, 1]
        DataObjects::Property<float> hueRandomization;         // [0, 1]
        DataObjects::Property<float> saturationRandomization;  // [0, 1]
        DataObjects::Property<float> gammaRandomization;       // [0, 1]
        DataObjects::Property<float> blurMultiplier;           // [0, 100]
        Data();
    };

    // The seeds of the draws: each choice mixes the point's hash with its own.
    static constexpr uint32_t kSlotSeed = 0x13371337u, kMixSeed = 0x0B123458u, kHueSeed = 0xDEADBEEFu,
                              kSaturationSeed = 0xACAB1337u, kGammaSeed = 0x3845ACEFu;

    struct Prepared {
        Randomization::Evaluator randomization;
        std::vector<ColorOrMap::Evaluator> slots;
        // Weighted when both are filled (the frequencies and their running sums), else uniform
        // over the slots.
        std::vector<float> frequencies, runningSums;
        float mixLow = 0, mixHigh = 0;
        float hueRandomization = 0, saturationRandomization = 0, gammaRandomization = 0;
        float blurMultiplier = 1;

        bool weighted() const noexcept { return !runningSums.empty(); }
        // The slot of a hash.
        std::size_t choose(uint64_t h) const noexcept;
    };

    MultiMap();
    ~MultiMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    uint64_t hashOf(const IShadeContext& context) const;

    mutable std::unique_ptr<Prepared> m_prepared;
};

// "map", then "frequency".
TINTWORK_API void defineSerialization(SerializationVisitor visitor, MultiMap::MapSlot& value);

}  // namespace Verrin
