// The mix map: a top and a bottom layer, each scaled and offset, combined by one of 21 blend
// modes (most of them optionally in a gamma-2.2 space), then mixed with the bottom layer by a
// mono mix amount that a smooth curve may reshape. The bump is the gradient of the mixed
// brightness, rebuilt from the layers' own bump vectors by finite differences.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API MixMap final : public IMap {
public:
    enum class Mode : int32_t {
        Add = 0,
        Subtract = 1,
        Multiply = 2,
        Divide = 3,
        Minimum = 4,
        Maximum = 5,
        Mix = 6,
        Gamma = 7,
        Difference = 8,
        Screen = 9,
        Overlay = 10,
        ColorDodge = 11,
        ColorBurn = 12,
        LinearBurn = 13,
        LinearLight = 14,
        SoftLight = 15,
        HardLight = 16,
        VividLight = 17,
        PinLight = 18,
        HardMix = 19,
        Exclusion = 20,
    };
    static constexpr int32_t kModeCount = 21;

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<int32_t> defaultUvwChannel;
        DataObjects::Property<Mode> mode;
        DataObjects::Property<ColorOrMap> mixMap;
        DataObjects::Property<bool> mixInSRgb;
        DataObjects::Property<ColorOrMap> topMap;
        DataObjects::Property<float> topMultiplier;  // [-100000, 100000]
        DataObjects::Property<float> topContrast;    // [-10, 10]
        DataObjects::Property<ColorOrMap> bottomMap;
        DataObjects::Property<float> bottomMultiplier;  // [-100000, 100000]
        DataObjects::Property<float> bottomContrast;    // [-10, 10]
        DataObjects::Property<bool> mixingCurve_enable;
        DataObjects::Property<float> mixingCurve_topSaturationPosition;     // [0, 1]
        DataObjects::Property<float> mixingCurve_bottomSaturationPosition;  // [0, 1]
        Data();
    };

    struct MixingCurve {
        float top = 0.7f, bottom = 0.3f;
    };

    struct Prepared {
        // The channel whose bump base and footprint the bump reads.
        int32_t uvwChannel = 0;
        int32_t mode = 0;
        bool gammaSpace = true;
        ColorOrMap::Evaluator mixAmount;
        ColorOrMap::Evaluator top;
        float topMultiplier = 1, topContrast = 0;
        ColorOrMap::Evaluator bottom;
        float bottomMultiplier = 1, bottomContrast = 0;
        Optional<MixingCurve> mixingCurve;
    };

    MixMap();
    ~MixMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // Null until the first preparation.
    const Prepared* prepared() const noexcept { return m_prepared.get(); }

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable std::unique_ptr<Prepared> m_prepared;
};

TINTWORK_API EnumItems getEnumItems(MixMap::Mode);

}  // namespace Verrin
