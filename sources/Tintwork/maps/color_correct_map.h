// Grades one input, a colour or a map, through a fixed chain: exposure and tint, inversion,
// brightness, hue and saturation, a green-magenta tint, white balance, contrast, gamma, a look-up
// table and colour curves. The settings are the map's own or borrowed from another colour-correct
// map (and from the map that one borrows from), so that one grading serves many maps. Each step
// whose parameter leaves it without effect is skipped.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/colorMappingOperators/color_curves.h"
#include "sources/Tintwork/colorMappingOperators/contrast_curve.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/curves.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API ColorCorrectMap final : public IMap {
public:
    enum class SettingsSource : int32_t { OwnControls = 0, AnotherMap = 1 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> inputMap;
        DataObjects::Property<EntityHolder<ColorCorrectMap>> settingsMap;
        DataObjects::Property<SettingsSource> settingsSource;
        DataObjects::Property<float> toneMapping_brightness;  // [-1, 1]
        DataObjects::Property<float> toneMapping_contrast;    // [0, 99]
        DataObjects::Property<float> toneMapping_saturation;  // [-1, 1]
        DataObjects::Property<float> toneMapping_hueShift;    // degrees, [-180, 180]
        DataObjects::Property<bool> toneMapping_invertColors;
        DataObjects::Property<float> toneMapping_gamma;             // [0.01, 10]
        DataObjects::Property<float> toneMapping_temperature;       // kelvin, [2000, 99999]
        DataObjects::Property<float> toneMapping_greenMagentaTint;  // [-1, 1]
        DataObjects::Property<float> linearAdjustments_exposure;    // stops, [-20, 20]
        DataObjects::Property<ColorOrMap> linearAdjustments_tint;   // its colour only
        DataObjects::Property<bool> lut_enable;
        DataObjects::Property<Io::Path> lut_fileName;
        DataObjects::Property<bool> lut_convertToLog;
        DataObjects::Property<float> lut_opacity;  // [0, 1]
        DataObjects::Property<bool> curves_enable;
        DataObjects::Property<ColorCurve> curves_colorCurve;
        Data();
    };

    ColorCorrectMap();
    ~ColorCorrectMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // What evaluation reads, built anew at each preparation from the settings object reached.
    struct Prepared {
        ColorOrMap::Evaluator input;
        Float4 multiplier;  // the tint times 2^exposure
        float monoMultiplier = 0;
        bool invert = false;
        float brightness = 0;
        bool brightnessOn = false;
        float brightnessAmount = 0, brightnessExponent = 1;
        ContrastCurve contrast;
        float hueShift = 0, saturation = 0, greenMagentaTint = 0;
        bool hueSaturationOn = false;
        Rgb whiteBalance{1, 1, 1, 0};
        float inverseGamma = 1;
        Lut lut;
        Curves curves;
    };
    // Null until the first preparation.
    const Prepared* prepared() const noexcept { return m_prepared.get(); }

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable std::unique_ptr<Prepared> m_prepared;
};

TINTWORK_API EnumItems getEnumItems(ColorCorrectMap::SettingsSource);

}  // namespace Verrin
