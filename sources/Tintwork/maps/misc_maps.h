// The small maps that select, blend and shape their inputs: a constant colour, a selection out
// of a list, per-channel colour arithmetic, the Fresnel and falloff blends by angle, the
// tangent-space normal map, and the choices by face side and by ray type. Each copies its
// parameters into plain members once, at preparation, and evaluates only those afterwards;
// until prepared, its constants hold the unprepared NaN.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;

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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;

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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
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
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    void prepareForRendering() const override;
    const ColorOrMap::Evaluator& chosen(const IShadeContext& context) const;

    mutable ColorOrMap::Evaluator m_slots[4];
};

}  // namespace Verrin
