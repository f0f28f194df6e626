// The small maps that select, blend and shape their inputs: a constant colour, a selection out
// of a list, per-channel colour arithmetic, the Fresnel and falloff blends by angle, the
// tangent-space normal map, the choices by face side and by ray type, and the maps that reach
// outside the texture: undoing the display's colour mapping, reading a user property of the hit
// object, and marking an unsupported map. Each copies its parameters into plain members once, at
// preparation, and evaluates only those afterwards; until prepared, its constants hold the
// unprepared NaN.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API ConstantColorMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<Rgb> color;
        DataObjects::Property<float> alpha;  // [0, 1]
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Answers from the parameters, prepared or not.
    Optional<OptimizedResult> tryToOptimize() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable RgbAlpha m_color{kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat};
    mutable float m_mono = kUnpreparedFloat;
    mutable float m_alpha = kUnpreparedFloat;
};

// One input of a list, chosen at preparation; an index past the end takes the last input, an
// empty list renders pure red.
class TINTWORK_API SelectMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<ColorOrMap> inputMaps;
        DataObjects::Property<int32_t> index;  // at least 0
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable ColorOrMap::Evaluator m_selected;
};

// (input * multiplier + addend), then inverted, clamped and its alpha taken from the colour as
// asked. Alpha is always kept within [0, 1] unless taken from the colour.
class TINTWORK_API ColorMathMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> input;
        DataObjects::Property<Rgb> multiplier_rgb;
        DataObjects::Property<Dir> multiplier_bump;
        DataObjects::Property<float> multiplier_alpha;
        DataObjects::Property<Rgb> additiveConstant;
        DataObjects::Property<bool> invert;
        DataObjects::Property<bool> clamp;
        DataObjects::Property<bool> alphaFromRgb;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Prepares first; a constant when the input holds no map.
    Optional<OptimizedResult> tryToOptimize() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    Float4 apply(const Float4& value, const Float4& multiplier, const Float4& addend) const;

    mutable ColorOrMap::Evaluator m_input;
    mutable Float4 m_multiplier{kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat};
    mutable Float4 m_monoMultiplier = m_multiplier;
    mutable Dir m_bumpMultiplier{kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat};
    mutable Float4 m_addend = m_multiplier, m_monoAddend = m_multiplier;
    mutable bool m_invert = false, m_clamp = false, m_alphaFromRgb = false;
};

// Blends parallel to perpendicular by the dielectric Fresnel reflectance along the ray.
class TINTWORK_API FresnelMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<float> ior;  // [0.1, 5]
        DataObjects::Property<ColorOrMap> parallelMap;
        DataObjects::Property<ColorOrMap> perpendicularMap;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    float weight(const IShadeContext& context) const;

    mutable float m_ior = kUnpreparedFloat;
    // Evaluators are built per evaluation, so a held map's own folding is asked every time.
    mutable ColorOrMap m_parallel, m_perpendicular;
};

// Blends facing to away by the cosine between the normal and the view, an object axis or a
// world axis; hits without a mesh surface are facing.
class TINTWORK_API FalloffMap final : public IMap {
public:
    enum class Mode : int32_t { View = 0, Local = 1, World = 2 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<Mode> mode;
        DataObjects::Property<Dir> axis;
        DataObjects::Property<bool> absValue;
        DataObjects::Property<ColorOrMap> colorFacing;
        DataObjects::Property<ColorOrMap> colorAway;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    float weight(const IShadeContext& context) const;

    mutable Mode m_mode = Mode::View;
    mutable Dir m_axis{kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat};
    mutable bool m_absValue = true;
    mutable ColorOrMap::Evaluator m_facing, m_away;
};

// "view", "local", "world".
TINTWORK_API EnumItems getEnumItems(FalloffMap::Mode);

// A tangent-space normal-map colour as a bump, with a second map's bump added; its colour shows
// the adjusted normal-map colour.
class TINTWORK_API NormalMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> normalMap;
        DataObjects::Property<float> normalMultiplier;  // [-999, 999]
        DataObjects::Property<int32_t> mapChannel;      // at least 0
        DataObjects::Property<bool> flipR;
        DataObjects::Property<bool> flipG;
        DataObjects::Property<bool> swapRg;
        DataObjects::Property<float> gammaCorrection;
        DataObjects::Property<ColorOrMap> additionalBumpMap;
        DataObjects::Property<float> additionalBumpMultiplier;  // [-999, 999]
        DataObjects::Property<float> finalMultiplier;           // [0.01, 100]
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    RgbAlpha decode(const IShadeContext& context, MapCache* cache) const;

    mutable ColorOrMap::Evaluator m_normal;
    mutable float m_normalMultiplier = kUnpreparedFloat;
    mutable int32_t m_mapChannel = 0;
    mutable bool m_flipR = false, m_flipG = false, m_swapRg = false;
    mutable float m_gamma = kUnpreparedFloat;
    mutable float m_additionalMultiplier = kUnpreparedFloat;
    mutable ColorOrMap::Evaluator m_additional;
    mutable float m_finalMultiplier = kUnpreparedFloat;
};

// The back input on a mesh back face, the front input elsewhere; side by side in a preview.
class TINTWORK_API FrontBackMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> frontMap;
        DataObjects::Property<ColorOrMap> backMap;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    const ColorOrMap::Evaluator& chosen(const IShadeContext& context) const;

    mutable ColorOrMap::Evaluator m_front, m_back;
};

// One input per ray type; in a preview the four as bands in u.
class TINTWORK_API RaySwitcherMap final : public IMap {
public:
    // The slots by index. Constant-initialised, so a program that links the library reads the
    // same texts whatever the order of initialisation.
    static constexpr std::u16string_view SLOT_NAMES[4] = {u"base", u"reflect", u"refract", u"direct"};

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> globalIllumination;
        DataObjects::Property<ColorOrMap> reflect;
        DataObjects::Property<ColorOrMap> refract;
        DataObjects::Property<ColorOrMap> directVisibility;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The slot of a preview's u: its band of four, wrapped into 0..3; NaN and infinities give 0.
    // A constant expression for every u: no conversion that the language leaves undefined.
    static constexpr int32_t previewSlot(float u) noexcept {
        if (!std::isfinite(u)) return 0;
        // Four times u inside the integer range before converting: 2^29 - 32 is the largest float
        // whose quadruple lies below 2^31.
        const float bands = 4 * std::max(std::min(u, 536870880.0f), -536870912.0f);
        const int32_t s = saturatingFloatToInt(bands) % 4;
        return s < 0 ? s + 4 : s;
    }

private:
    KESTRIX_MAP_EVALUATIONS;
    const ColorOrMap::Evaluator& chosen(const IShadeContext& context) const;

    mutable ColorOrMap::Evaluator m_slots[4];
};

// The host payloads of user properties, each a UserPropertyValue of type Rgb holding one colour:
// - "tinwk.wireCol": the hit object's wire colour (the debug map's wire-colour mode);
// - "tinwk.instUser." followed by a name: the hit object's user property of that name, as the
//   user-property map reads it. The key is hashed as 8-bit text in which every character above
//   127 is "_", so names that differ only there share one key; hosts store the property under
//   that same key. The hash runs up to the key's first zero byte.
// A payload of another type, or without data, holds no colour.
inline constexpr const char* kWireColorProperty = "tinwk.wireCol";
inline constexpr const char* kInstanceUserPropertyPrefix = "tinwk.instUser.";

// The key text of the user property name: the prefix, then name with "_" for every character
// above 127.
TINTWORK_API std::string instanceUserPropertyKey(StringView name);

// Passes its input through after undoing the stages of the active colour mapping that are not to
// affect it, so that the image's mapping leaves those stages' effect off the input.
class TINTWORK_API TonemapControlMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> inputMap;
        DataObjects::Property<bool> exposureAffected;
        DataObjects::Property<bool> lutAffected;
        DataObjects::Property<bool> toneMappingAffected;
        Data();
    };

    // The stages the undoing leaves out: the sRGB conversion always, and the stages of each
    // affected kind. Everything left out means nothing to undo.
    static constexpr Flags<ColorMappingExclude> excludedStages(bool exposure, bool lut,
                                                               bool toneMapping) noexcept {
        uint32_t bits = static_cast<uint32_t>(ColorMappingExclude::SrgbConversion);
        if (exposure) bits |= static_cast<uint32_t>(ColorMappingExclude::Exposure);
        if (lut) bits |= static_cast<uint32_t>(ColorMappingExclude::Lut);
        if (toneMapping) bits |= kToneMappingStages;
        return Flags<ColorMappingExclude>(bits, 0);
    }

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    // Every stage but the exposure, the LUT and the sRGB conversion.
    static constexpr uint32_t kToneMappingStages = 0x3d7eu;

    KESTRIX_MAP_EVALUATIONS;
    Rgb unmapIfNotAffected(const IShadeContext& context, const Rgb& color) const;

    mutable ColorOrMap::Evaluator m_input;
    mutable bool m_exposureAffected = true, m_lutAffected = true, m_toneMappingAffected = true;
};

// The hit object's user property "tinwk.instUser." + name as a colour; the default inputs where
// the object has none.
class TINTWORK_API UserPropertyMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<String> name;
        DataObjects::Property<ColorOrMap> defaultColor;
        DataObjects::Property<ColorOrMap> defaultMono;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;
    Optional<Rgb> lookup(const IShadeContext& context) const;

    mutable std::string m_key;
    mutable uint64_t m_hash = 0;
    mutable ColorOrMap::Evaluator m_defaultColor, m_defaultMono;
};

// Marks where a map is not supported: its text in white on red to camera, reflection and
// refraction rays, in the exact colours of the final image; black to global illumination.
class TINTWORK_API UnsupportedMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<String> text;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    // Over the map's own text map, made at preparation.
    mutable ColorOrMap::Evaluator m_text;
};

}  // namespace Verrin
