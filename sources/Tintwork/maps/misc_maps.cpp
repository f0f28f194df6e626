/*
 * Implements a set of small maps: constants, choices between inputs, colour arithmetic,
 * angle-driven blends, normal mapping, and colours that undo the tone mapping or come from an
 * object's user properties. Each map's Data constructor registers its properties under string
 * names, prepareForRendering reads them back by the same names into members, and the evaluations
 * work from those members and the shade context. A property changed after preparation is therefore
 * not seen until the next one. The maps share the blend helpers and, for the two that just pick an
 * input, a macro that forwards all three evaluations to chosen().
 */
#include "sources/Tintwork/maps/misc_maps.h"

#include <cmath>
#include <cstring>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/text_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

// One registration object for each map class. Each is handed to the matching KESTRIX_ENTITY_CLASS
// line below, so a new map needs an entry in both lists.
const EntityRegistration<ConstantColorMap> s_constantColorMapClass;
const EntityRegistration<SelectMap> s_selectMapClass;
const EntityRegistration<ColorMathMap> s_colorMathMapClass;
const EntityRegistration<FresnelMap> s_fresnelMapClass;
const EntityRegistration<FalloffMap> s_falloffMapClass;
const EntityRegistration<NormalMap> s_normalMapClass;
const EntityRegistration<FrontBackMap> s_frontBackMapClass;
const EntityRegistration<RaySwitcherMap> s_raySwitcherMapClass;
const EntityRegistration<TonemapControlMap> s_tonemapControlMapClass;
const EntityRegistration<UserPropertyMap> s_userPropertyMapClass;
const EntityRegistration<UnsupportedMap> s_unsupportedMapClass;

// getEnumItems hands this table out for FalloffMap::Mode, so its numbers have to agree with that
// enumeration's values.
const GenericEnumItem s_falloffModeItems[] = {
    {0, StringView(u"view")}, {1, StringView(u"local")}, {2, StringView(u"world")}};

const UiEnabledIf kAlwaysEnabled{};

void declareColorOrMap(DataObjects::Property<ColorOrMap>& m, StringView name, float grey) {
    registerColorOrMapProperty(m, name, Rgb{grey, grey, grey, 0});
}
void declareNonNegativeInt(DataObjects::Property<int32_t>& m, StringView name) {
    // On a false return nothing below may run, as it goes through m.property.
    if (!registerIntProperty(m, name)) return;
    setPropertyDefault(m, int32_t{0});
    // SelectMap relies on this lower bound: its preparation compares the index with the end of the
    // list only.
    m.property->addValidator(makeSharedPtr<MinimumValueValidator<int32_t>>(0));
}
void setUiName(DataObjects::Property<bool>& m, const char16_t* text) {
    setStringUserData(m.property->getMutableUserData(), StringView(MetadataKey::kUiName), String(text));
}

// Through the property's validators and observers, compared by the property's type: colours have
// no equality of their own.
template <class T>
void setValidated(GenericDataObject& data, const char16_t* name, const T& value) {
    data.mutateProperty(String(name), [&](GenericProperty& p) {
        DataObjects::setValidatedValue<T>(*p.getDefinition(), p.getStorage(), value);
    });
}

// A NaN comes back as NaN, because both comparisons with it are false.
float clamp01(float x) { return std::max(std::min(x, 1.0f), 0.0f); }
Float4 toFloat4(const RgbAlpha& c) { return Float4{c.x, c.y, c.z, c.w}; }
RgbAlpha toRgbAlpha(const Float4& c) { return RgbAlpha{c.x, c.y, c.z, c.w}; }
bool isFinite3(const Dir& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool isMeshSurface(const IShadeContext& context) { return context.getHitKind() == HitKind::Surface; }

// (1 - w) a + w b for the three colour lanes, alpha 1.
RgbAlpha blendColor(const RgbAlpha& a, const RgbAlpha& b, float w) {
    // The weight is not clamped here. At 0.25 the result is three quarters a and one quarter b; a
    // weight of -1, which FalloffMap can give without absValue, extrapolates to 2a - b. The
    // inputs' own alphas are dropped.
    return RgbAlpha{(1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z, 1};
}
MonoAlpha blendMono(const MonoAlpha& a, const MonoAlpha& b, float w) {
    return MonoAlpha{(1 - w) * a.mono + w * b.mono, 1};
}
Dir blendBump(const Dir& a, const Dir& b, float w) { return a * (1 - w) + b * w; }

}  // namespace

// A map that passes one of its inputs, the one its chosen(context) names, for all three kinds.
#define KESTRIX_EVALUATES_CHOSEN_INPUT(Class)                                            \
    RgbAlpha Class::evalColorImpl(const IShadeContext& context, MapCache* cache) const { \
        return chosen(context).evalColor(context, cache);                                \
    }                                                                                    \
    MonoAlpha Class::evalMonoImpl(const IShadeContext& context, MapCache* cache) const { \
        return chosen(context).evalMono(context, cache);                                 \
    }                                                                                    \
    Dir Class::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {       \
        return chosen(context).evalBump(context, cache);                                 \
    }

KESTRIX_ENTITY_CLASS(ConstantColorMap, s_constantColorMapClass)
KESTRIX_ENTITY_CLASS(SelectMap, s_selectMapClass)
KESTRIX_ENTITY_CLASS(ColorMathMap, s_colorMathMapClass)
KESTRIX_ENTITY_CLASS(FresnelMap, s_fresnelMapClass)
KESTRIX_ENTITY_CLASS(FalloffMap, s_falloffMapClass)
KESTRIX_ENTITY_CLASS(NormalMap, s_normalMapClass)
KESTRIX_ENTITY_CLASS(FrontBackMap, s_frontBackMapClass)
KESTRIX_ENTITY_CLASS(RaySwitcherMap, s_raySwitcherMapClass)
KESTRIX_ENTITY_CLASS(TonemapControlMap, s_tonemapControlMapClass)
KESTRIX_ENTITY_CLASS(UserPropertyMap, s_userPropertyMapClass)
KESTRIX_ENTITY_CLASS(UnsupportedMap, s_unsupportedMapClass)

// ---- ConstantColorMap

ConstantColorMap::Data::Data() {
    registerProperty(color, u"color", Rgb{});
    registerClampedFloatProperty(alpha, u"alpha", 1.0f, 0.0f, 1.0f, kAlwaysEnabled);
}

Optional<IMap::OptimizedResult> ConstantColorMap::tryToOptimize() const {
    // Reads the properties rather than the prepared members, so the answer does not depend on an
    // earlier prepareForRendering call. The empty third value stands for the bump, which a
    // constant does not have.
    const Rgb c = readProperty<Rgb>(*getData(), u"color");
    const float a = readProperty<float>(*getData(), u"alpha");
    return OptimizedResult{RgbAlpha{c.x, c.y, c.z, a}, MonoAlpha{monoOf(c), a}, {}};
}

void ConstantColorMap::prepareForRendering() const {
    const Rgb c = readProperty<Rgb>(*getData(), u"color");
    m_alpha = readProperty<float>(*getData(), u"alpha");
    m_color = RgbAlpha{c.x, c.y, c.z, m_alpha};
    m_mono = monoOf(c);
}

RgbAlpha ConstantColorMap::evalColorImpl(const IShadeContext&, MapCache*) const { return m_color; }
MonoAlpha ConstantColorMap::evalMonoImpl(const IShadeContext&, MapCache*) const { return {m_mono, m_alpha}; }
// A constant has no slope, so it does not move the normal.
Dir ConstantColorMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

// ---- SelectMap

SelectMap::Data::Data() {
    registerListProperty(inputMaps, u"inputMaps");
    declareNonNegativeInt(index, u"index");
}

void SelectMap::prepareForRendering() const {
    const Stack<ColorOrMap> inputs = readListProperty<ColorOrMap>(*getData(), u"inputMaps");
    const int64_t n = inputs.size();
    if (n == 0) {
        // An empty list has no last entry to fall back on, so the map becomes plain red instead.
        m_selected = ColorOrMap::Evaluator(ColorOrMap{Rgb{1, 0, 0, 0}, {}, true});
        return;
    }
    const int64_t index = readProperty<int32_t>(*getData(), u"index");
    // An index past the end takes the last input: with three inputs, 7 selects number 2. Choosing
    // here, once, leaves the evaluations with a single evaluator and no index to check.
    m_selected = ColorOrMap::Evaluator(inputs[index < n ? index : n - 1]);
}

RgbAlpha SelectMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return m_selected.evalColor(context, cache);
}
MonoAlpha SelectMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return m_selected.evalMono(context, cache);
}
Dir SelectMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return m_selected.evalBump(context, cache);
}

// ---- ColorMathMap

ColorMathMap::Data::Data() {
    declareColorOrMap(input, u"input", 0.0f);
    registerProperty(multiplier_rgb, u"multiplier_rgb", Rgb{1, 1, 1, 0});
    registerProperty(multiplier_bump, u"multiplier_bump", Dir{1, 1, 1, 0});
    registerProperty(multiplier_alpha, u"multiplier_alpha", 1.0f);
    registerProperty(additiveConstant, u"additiveConstant", Rgb{});
    registerProperty(invert, u"invert", false);
    registerProperty(clamp, u"clamp", false);
    registerProperty(alphaFromRgb, u"alphaFromRgb", false);
}

void ColorMathMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_input = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"input"));
    const Rgb m = readProperty<Rgb>(data, u"multiplier_rgb");
    const float alpha = readProperty<float>(data, u"multiplier_alpha");
    m_multiplier = Float4{m.x, m.y, m.z, alpha};
    const float mono = monoOf(m);
    // Mono evaluation runs through the same four-lane apply, so the mono of the multiplier fills
    // all three colour lanes while alpha keeps its own factor.
    m_monoMultiplier = Float4{mono, mono, mono, alpha};
    m_bumpMultiplier = readProperty<Dir>(data, u"multiplier_bump");
    const Rgb a = readProperty<Rgb>(data, u"additiveConstant");
    // The zero last lane means that alpha is multiplied but never shifted by the constant.
    m_addend = Float4{a.x, a.y, a.z, 0};
    const float monoAddend = monoOf(a);
    m_monoAddend = Float4{monoAddend, monoAddend, monoAddend, 0};
    m_invert = readProperty<bool>(data, u"invert");
    m_clamp = readProperty<bool>(data, u"clamp");
    m_alphaFromRgb = readProperty<bool>(data, u"alphaFromRgb");
}

// The order matters: scale, add, invert, clamp, then alpha. A lane of 0.25 with multiplier 2 and
// addend 0.1 becomes 0.6, and 0.4 once inverted. A lane of 0.8 becomes 1.7, then -0.7, which the
// clamp brings to 0; clamping before the inversion would give the same here but would leave other
// results, such as those of negative sums, at a different point of the chain.
Float4 ColorMathMap::apply(const Float4& value, const Float4& multiplier, const Float4& addend) const {
    Float4 v = value * multiplier + addend;
    // Alpha is left out of the inversion.
    if (m_invert) v = Float4{1 - v.x, 1 - v.y, 1 - v.z, v.w};
    if (m_clamp)
        v = Float4{clamp01(v.x), clamp01(v.y), clamp01(v.z), clamp01(v.w)};
    else
        v.w = clamp01(v.w);
    // Replaces the alpha worked out above with the mean of the finished colour lanes. It comes
    // after the clamp, so with clamp off it can lie outside [0, 1] just as the lanes can: (2, 2,
    // 2) gives 2.
    if (m_alphaFromRgb) v.w = v.x * kOneThird + v.y * kOneThird + v.z * kOneThird;
    return v;
}

RgbAlpha ColorMathMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return toRgbAlpha(apply(toFloat4(m_input.evalColor(context, cache)), m_multiplier, m_addend));
}
MonoAlpha ColorMathMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const MonoAlpha in = m_input.evalMono(context, cache);
    const Float4 v = apply(Float4{in.mono, in.mono, in.mono, in.alpha}, m_monoMultiplier, m_monoAddend);
    // The three colour lanes went in equal and were treated alike, so x stands for all of them.
    return MonoAlpha{v.x, v.w};
}
Dir ColorMathMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    // The additive constant is left out because a constant shift does not change a slope;
    // inverting the value reverses the slope, hence the sign below.
    const Dir b = m_input.evalBump(context, cache) * m_bumpMultiplier;
    return m_invert ? -b : b;
}

Optional<IMap::OptimizedResult> ColorMathMap::tryToOptimize() const {
    // m_input and the multipliers are filled only by preparation, and apply would otherwise work
    // on unprepared members.
    if (!isPrepared()) callPrepareForRendering();
    // With a map as input the result varies from point to point, so there is no constant to
    // return.
    if (m_input.map) return {};
    const Float4 v = apply(toFloat4(m_input.color), m_multiplier, m_addend);
    return OptimizedResult{
        toRgbAlpha(v), MonoAlpha{v.x * kOneThird + v.y * kOneThird + v.z * kOneThird, v.w}, {}};
}

// ---- FresnelMap

FresnelMap::Data::Data() {
    registerClampedFloatProperty(ior, u"ior", 1.52f, 0.1f, 5.0f, kAlwaysEnabled);
    declareColorOrMap(parallelMap, u"parallelMap", 0.0f);
    declareColorOrMap(perpendicularMap, u"perpendicularMap", 1.0f);
}

void FresnelMap::prepareForRendering() const {
    m_ior = readProperty<float>(*getData(), u"ior");
    // The inputs are kept as ColorOrMap values here, and each evaluation builds its evaluators
    // from them.
    m_parallel = readProperty<ColorOrMap>(*getData(), u"parallelMap");
    m_perpendicular = readProperty<ColorOrMap>(*getData(), u"perpendicularMap");
}

// Unpolarised reflectance; total internal reflection (and a k that is not a number) reflects all.
float FresnelMap::weight(const IShadeContext& context) const {
    // The absolute value makes the result the same whichever side the ray arrives from.
    const float c = std::fabs(dot(context.getNormal(1), context.getRay().direction));
    const float eta = m_ior, inverse = 1 / eta;
    // The squared cosine of the refracted ray by Snell's law. With an ior of 0.5 and c = 0.5 it is
    // 1 - 4 * 0.75 = -2, so no refracted ray exists. The ior's registered minimum of 0.1 keeps the
    // division above finite.
    const float k = 1 - inverse * inverse * (1 - c * c);
    if (!(k > 0)) return 1;
    const float t = std::sqrt(k);
    const float rs = (c - eta * t) / (eta * t + c), rp = (t - eta * c) / (eta * c + t);
    // The mean of the two polarisations. Head on at ior 1.52, c and t are both 1, each term is
    // (0.52 / 2.52) squared, and the weight is about 0.043.
    return (rs * rs + rp * rp) * 0.5f;
}

RgbAlpha FresnelMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const RgbAlpha parallel = ColorOrMap::Evaluator(m_parallel).evalColor(context, cache);
    const RgbAlpha perpendicular = ColorOrMap::Evaluator(m_perpendicular).evalColor(context, cache);
    // The reflectance is the share of the perpendicular input, so head on the parallel input
    // dominates and at grazing angles the perpendicular one takes over.
    return blendColor(parallel, perpendicular, weight(context));
}
MonoAlpha FresnelMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const MonoAlpha parallel = ColorOrMap::Evaluator(m_parallel).evalMono(context, cache);
    const MonoAlpha perpendicular = ColorOrMap::Evaluator(m_perpendicular).evalMono(context, cache);
    return blendMono(parallel, perpendicular, weight(context));
}
Dir FresnelMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Dir parallel = ColorOrMap::Evaluator(m_parallel).evalBump(context, cache);
    const Dir perpendicular = ColorOrMap::Evaluator(m_perpendicular).evalBump(context, cache);
    return blendBump(parallel, perpendicular, weight(context));
}

// ---- FalloffMap

EnumItems getEnumItems(FalloffMap::Mode) { return EnumItems(s_falloffModeItems); }

FalloffMap::Data::Data() {
    registerEnumProperty(mode, u"mode", Mode::View);
    registerProperty(axis, u"axis", Dir{0, 0, 1, 0});
    registerProperty(absValue, u"absValue", true);
    declareColorOrMap(colorFacing, u"colorFacing", 1.0f);
    declareColorOrMap(colorAway, u"colorAway", 0.0f);
}

void FalloffMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_mode = readProperty<Mode>(data, u"mode");
    m_axis = readProperty<Dir>(data, u"axis");
    m_absValue = readProperty<bool>(data, u"absValue");
    m_facing = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorFacing"));
    m_away = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorAway"));
}

// 1 where the normal lies along the direction, 0 across it; unbounded below without absValue.
float FalloffMap::weight(const IShadeContext& context) const {
    // Other kinds of hit get a weight of 0 before the normal is asked for.
    if (!isMeshSurface(context)) return 0;
    const Dir n = context.getNormal(1);
    Dir d;
    switch (m_mode) {
        case Mode::View:
            d = context.getRay().direction;
            break;
        case Mode::Local: {
            const AffineTm tm = context.getObjectToWorldTransform();
            const auto row = [&](const Float4& r) {
                return r.x * m_axis.x + r.y * m_axis.y + r.z * m_axis.z;
            };
            // Multiplying by the x, y and z lanes alone turns and scales the axis without moving
            // it, since the translation sits in the fourth lane. The object's scale is then
            // divided out, so p below is a plain cosine.
            d = normaliseByDivision(Dir{row(tm.rows[0]), row(tm.rows[1]), row(tm.rows[2]), 0});
            break;
        }
        case Mode::World:
            // The axis is used at its own length here, unlike in Local mode: (0, 0, 2) with a
            // normal z of 0.3 gives p = 0.6.
            d = m_axis;
            break;
        default:
            // A stored mode outside the three cases stops the evaluation, as d would have no
            // direction to offer.
            Detail::throwStopException("sources/Tintwork/maps/MiscMaps", 99);
    }
    const float p = dot(n, d);
    // Without absValue the sign is flipped, so a normal opposed to d counts as positive: p = -0.8
    // gives 0.8, and p = 0.8 gives -0.8.
    return std::min(m_absValue ? std::fabs(p) : -p, 1.0f);
}

RgbAlpha FalloffMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const RgbAlpha away = m_away.evalColor(context, cache);
    return blendColor(m_facing.evalColor(context, cache), away, weight(context));
}
MonoAlpha FalloffMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const MonoAlpha away = m_away.evalMono(context, cache);
    return blendMono(m_facing.evalMono(context, cache), away, weight(context));
}
Dir FalloffMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Dir away = m_away.evalBump(context, cache);
    return blendBump(m_facing.evalBump(context, cache), away, weight(context));
}

// ---- NormalMap

NormalMap::Data::Data() {
    registerColorOrMapProperty(normalMap, u"normalMap", Rgb{0.5f, 0.5f, 1.0f, 0});
    registerClampedFloatProperty(normalMultiplier, u"normalMultiplier", 1.0f, -999.0f, 999.0f,
                                 kAlwaysEnabled);
    declareNonNegativeInt(mapChannel, u"mapChannel");
    registerProperty(flipR, u"flipR", false);
    // The display name is set through the property pointer, so the pointer is tested first, here
    // and for the two flags below.
    if (flipR.property) setUiName(flipR, u"Flip Red (X)");
    registerProperty(flipG, u"flipG", false);
    if (flipG.property) setUiName(flipG, u"Flip Green (Y)");
    registerProperty(swapRg, u"swapRg", false);
    if (swapRg.property) setUiName(swapRg, u"Swap Red and Green");
    registerProperty(gammaCorrection, u"gammaCorrection", 1.0f);
    declareColorOrMap(additionalBumpMap, u"additionalBumpMap", 0.0f);
    registerClampedFloatProperty(additionalBumpMultiplier, u"additionalBumpMultiplier", 1.0f, -999.0f, 999.0f,
                                 kAlwaysEnabled);
    registerClampedFloatProperty(finalMultiplier, u"finalMultiplier", 1.0f, 0.01f, 100.0f, kAlwaysEnabled);
}

void NormalMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_normal = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"normalMap"));
    m_normalMultiplier = readProperty<float>(data, u"normalMultiplier");
    m_mapChannel = readProperty<int32_t>(data, u"mapChannel");
    m_flipR = readProperty<bool>(data, u"flipR");
    m_flipG = readProperty<bool>(data, u"flipG");
    m_swapRg = readProperty<bool>(data, u"swapRg");
    m_gamma = readProperty<float>(data, u"gammaCorrection");
    m_additionalMultiplier = readProperty<float>(data, u"additionalBumpMultiplier");
    // A zero multiplier never evaluates the additional map.
    m_additional = m_additionalMultiplier != 0
                       ? ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"additionalBumpMap"))
                       : ColorOrMap::Evaluator(ColorOrMap{});
    m_finalMultiplier = readProperty<float>(data, u"finalMultiplier");
}

// Reads the normal map's texel and applies gamma, flips and swap in that order. Both the colour
// and the bump evaluation start here, so they agree on what the channels mean.
RgbAlpha NormalMap::decode(const IShadeContext& context, MapCache* cache) const {
    RgbAlpha c = m_normal.evalColor(context, cache);
    // Skipping the power at gamma 1 keeps the texel exactly as read, as powApprox is an
    // approximation.
    if (m_gamma != 1) c = toRgbAlpha(powApprox(toFloat4(c), Float4{m_gamma, m_gamma, m_gamma, m_gamma}));
    float x = m_flipR ? 1 - c.x : c.x, y = m_flipG ? 1 - c.y : c.y;
    // The flips come before the swap and so refer to the channels as stored. With flipR and
    // swapRg, (0.2, 0.7) becomes (0.8, 0.7) and then (0.7, 0.8).
    if (m_swapRg) std::swap(x, y);
    return RgbAlpha{x, y, c.z, c.w};
}

RgbAlpha NormalMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const RgbAlpha c = decode(context, cache);
    const float m = m_normalMultiplier;
    // Scales the texel's distance from the flat normal (0.5, 0.5, 1): x and y around 0.5, z around
    // 1. With a multiplier of 2, an x of 0.75 becomes 1 and a z of 0.9 becomes 0.8; a multiplier
    // of 0 gives the flat colour everywhere.
    return RgbAlpha{((2 * c.x - 1) * m + 1) * 0.5f, ((2 * c.y - 1) * m + 1) * 0.5f,
                    ((2 * c.z - 2) * m + 2) * 0.5f, 1};
}
MonoAlpha NormalMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    // Mono is the source map's own value, without the gamma, flips, swap or multiplier.
    return m_normal.evalMono(context, cache);
}

Dir NormalMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Dir n = context.getNormal(1);
    const Dir b = m_additional.evalBump(context, cache) * m_additionalMultiplier;
    const RgbAlpha c = decode(context, cache);
    // Channels in [0, 1] become components in [-1, 1]; the default (0.5, 0.5, 1) gives (0, 0, 1),
    // which leaves the normal as it is.
    const Dir t = normaliseByDivision(Dir{2 * c.x - 1, 2 * c.y - 1, 2 * c.z - 1, 0});
    Dir p{};
    // A texel of (0.5, 0.5, 0.5) decodes to the zero vector, which has no direction. When t is not
    // finite, p stays zero and only the additional bump acts.
    if (isFinite3(t)) {
        // The tangent and the bitangent are the base's first two columns.
        const Matrix33 base = context.getBumpBase(m_mapChannel);
        const Dir tangent = normaliseByDivision(columnOf(base, 0));
        const Dir bitangent = normaliseByDivision(columnOf(base, 1));
        // The bitangent is subtracted, so a green value above 0.5 tilts the normal against it;
        // flipG reverses that.
        const Dir w = tangent * t.x - bitangent * t.y + n * t.z;
        // The result is an offset from n rather than a new normal, so the multiplier scales the
        // deviation and 0 removes it.
        p = (normaliseByDivision(w) - n) * m_normalMultiplier;
    }
    // The additional bump is first turned into the same kind of offset, from n to the normalised
    // sum, so that the two can be added and scaled together.
    const Dir result = (normaliseByDivision(b + n) - n + p) * m_finalMultiplier;
    return Dir{result.x, result.y, result.z, 0};
}

// ---- FrontBackMap

FrontBackMap::Data::Data() {
    declareColorOrMap(frontMap, u"frontMap", 0.0f);
    declareColorOrMap(backMap, u"backMap", 0.0f);
}

void FrontBackMap::prepareForRendering() const {
    m_front = ColorOrMap::Evaluator(readProperty<ColorOrMap>(*getData(), u"frontMap"));
    m_back = ColorOrMap::Evaluator(readProperty<ColorOrMap>(*getData(), u"backMap"));
}

const ColorOrMap::Evaluator& FrontBackMap::chosen(const IShadeContext& context) const {
    // A preview shows both inputs side by side: u below 0.5 gets the front map, and 0.5 and above
    // the back map. The negated comparison sends a NaN to the back map as well.
    if (context.isMaterialPreview()) return !(context.getUvw(0).x < 0.5f) ? m_back : m_front;
    // The face side is asked for only on a mesh surface; any other hit takes the front map.
    return isMeshSurface(context) && context.isBackFace() ? m_back : m_front;
}

KESTRIX_EVALUATES_CHOSEN_INPUT(FrontBackMap)

// ---- RaySwitcherMap

RaySwitcherMap::Data::Data() {
    declareColorOrMap(globalIllumination, u"globalIllumination", 0.0f);
    declareColorOrMap(reflect, u"reflect", 0.0f);
    declareColorOrMap(refract, u"refract", 0.0f);
    declareColorOrMap(directVisibility, u"directVisibility", 0.0f);
}

void RaySwitcherMap::prepareForRendering() const {
    // The order is part of the logic: chosen() indexes m_slots by the ray type's number, so each
    // name has to stand at the position of its ray type.
    const char16_t* const names[4] = {u"globalIllumination", u"reflect", u"refract", u"directVisibility"};
    for (int32_t i = 0; i < 4; ++i)
        m_slots[i] = ColorOrMap::Evaluator(readProperty<ColorOrMap>(*getData(), names[i]));
}

const ColorOrMap::Evaluator& RaySwitcherMap::chosen(const IShadeContext& context) const {
    if (context.isMaterialPreview()) return m_slots[previewSlot(context.getUvw(0).x)];
    // A ray type outside the four is no slot: the stop exception, never a read past the array.
    const auto type = static_cast<uint32_t>(context.getRayType());
    // The cast to unsigned turns a negative value into a large one, so this one comparison covers
    // both ends.
    if (type > 3) Detail::throwStopException("sources/Tintwork/maps/MiscMaps", __LINE__);
    return m_slots[type];
}

KESTRIX_EVALUATES_CHOSEN_INPUT(RaySwitcherMap)

#undef KESTRIX_EVALUATES_CHOSEN_INPUT

// ---- TonemapControlMap

TonemapControlMap::Data::Data() {
    declareColorOrMap(inputMap, u"inputMap", 0.0f);
    registerProperty(exposureAffected, u"exposureAffected", true);
    registerProperty(lutAffected, u"lutAffected", true);
    registerProperty(toneMappingAffected, u"toneMappingAffected", true);
}

void TonemapControlMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_input = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"inputMap"));
    m_exposureAffected = readProperty<bool>(data, u"exposureAffected");
    m_lutAffected = readProperty<bool>(data, u"lutAffected");
    m_toneMappingAffected = readProperty<bool>(data, u"toneMappingAffected");
}

// Undoes in advance the colour mapping stages that are meant to leave this input alone, so that
// the renderer's later mapping cancels out for them. The stages in the excluded set are not undone
// and act on the colour as usual.
Rgb TonemapControlMap::unmapIfNotAffected(const IShadeContext& context, const Rgb& color) const {
    const Flags<ColorMappingExclude> excluded =
        excludedStages(m_exposureAffected, m_lutAffected, m_toneMappingAffected);
    // With every stage excluded there is nothing to undo, and the colour is returned exactly as it
    // came.
    if (excluded == kExcludeAllColorMapping) return color;
    return context.colorUnMap(color, excluded);
}

RgbAlpha TonemapControlMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const RgbAlpha c = m_input.evalColor(context, cache);
    const Rgb u = unmapIfNotAffected(context, Rgb{c.x, c.y, c.z, 0});
    // Alpha bypasses the unmapping.
    return RgbAlpha{u.x, u.y, u.z, c.w};
}
MonoAlpha TonemapControlMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const MonoAlpha m = m_input.evalMono(context, cache);
    // The mono value goes through as a grey colour, because the unmapping works on colours, and is
    // reduced to mono again afterwards.
    return MonoAlpha{monoOf(unmapIfNotAffected(context, Rgb{m.mono, m.mono, m.mono, 0})), m.alpha};
}
Dir TonemapControlMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return m_input.evalBump(context, cache);
}

// ---- UserPropertyMap

std::string instanceUserPropertyKey(StringView name) {
    std::string key(kInstanceUserPropertyPrefix);
    const String::CharBuffer<char> ascii = String(name).toAscii('_');
    // Appends by length, so a zero character inside the name does not cut the key short here; the
    // hash taken in prepareForRendering does stop at it.
    key.append(ascii.text(), std::size_t(ascii.length()));
    return key;
}

UserPropertyMap::Data::Data() {
    registerProperty(name, u"name", String());
    registerColorOrMapProperty(defaultColor, u"defaultColor", Rgb{1, 0, 0, 0});
    if (registerProperty(defaultMono, u"defaultMono", ColorOrMap{}))
        setUiColorModeUserData(defaultMono.property->getMutableUserData(),
                               StringView(MetadataKey::kUiColorFlags), UiColorMode::MonoSpinner);
}

void UserPropertyMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_key = instanceUserPropertyKey(readProperty<String>(data, u"name").view());
    // Up to the first zero, as the host hashes its zero-terminated key.
    m_hash = stringHash64(m_key.c_str());
    m_defaultColor = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"defaultColor"));
    m_defaultMono = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"defaultMono"));
}

// Only a colour payload is read: any other would be read past its end.
Optional<Rgb> UserPropertyMap::lookup(const IShadeContext& context) const {
    // The lookup goes by the hash alone, with no key text, so it depends on m_hash from the last
    // preparation.
    const UserPropertyValue* p = context.getUserProperty(UserPropertyKey{nullptr, m_hash});
    // A missing property, another type, a null payload or an empty one all count as not found, and
    // the callers then use their defaults.
    if (!p || p->type != UserPropertyType::Rgb || !p->data || p->count < 1) return nullOptional;
    Rgb value;
    // Copying the bytes makes no demand on the payload's alignment.
    std::memcpy(&value, p->data, sizeof value);
    // The fourth lane is set to 0 whatever the payload held there.
    return Rgb{value.x, value.y, value.z, 0};
}

RgbAlpha UserPropertyMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    // A found property gives alpha 1, while the default below keeps the alpha of its own colour or
    // map.
    if (const Optional<Rgb> value = lookup(context)) return RgbAlpha{value->x, value->y, value->z, 1};
    return m_defaultColor.evalColor(context, cache);
}
MonoAlpha UserPropertyMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    if (const Optional<Rgb> value = lookup(context)) return MonoAlpha{monoOf(*value), 1};
    return m_defaultMono.evalMono(context, cache);
}
Dir UserPropertyMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    // No lookup takes place here; the slope is that of the default colour's map.
    return m_defaultColor.evalBump(context, cache);
}

// ---- UnsupportedMap

UnsupportedMap::Data::Data() { registerProperty(text, u"text", String(u"Unsupported map")); }

void UnsupportedMap::prepareForRendering() const {
    // A text map of its own: a later change of this map's text reaches it only at a new preparation.
    const EntityHolder<Entity> made = EntityRegistration<TextMap>::make();
    // The cast from Entity holds because the line above made a TextMap. The new pointer is built
    // from made, so the two share the one object.
    const EntityHolder<IMap> textMap(SharedPtr<IMap>(made, static_cast<TextMap*>(made.get())));
    GenericDataObject& data = *textMap->getData();
    const String text = readProperty<String>(*getData(), u"text");
    if (readProperty<String>(data, u"text") != text) setValidated(data, u"text", text);
    setValidated(data, u"textColor", Rgb{1, 1, 1, 0});
    setValidated(data, u"backgroundColor", Rgb{1, 0, 0, 0});
    setValidated(data, u"fontSize", int32_t{12});
    m_text = ColorOrMap::Evaluator(ColorOrMap{Rgb{}, textMap, true});
}

// The whole colour mapping undone, so the final image shows the text's own colours.
RgbAlpha UnsupportedMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    Rgb c{};
    // On a Base ray the text is not evaluated and the colour stays black; other ray types get the
    // text.
    if (context.getRayType() != RayType::Base) {
        const RgbAlpha t = m_text.evalColor(context, cache);
        c = Rgb{t.x, t.y, t.z, 0};
    }
    // The empty set excludes no stage, unlike TonemapControlMap, where the flags choose which
    // stages stay in force.
    const Rgb u = context.colorUnMap(c, Flags<ColorMappingExclude>());
    return RgbAlpha{u.x, u.y, u.z, 1};
}
MonoAlpha UnsupportedMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    // Mono comes straight from the text map, for all ray types and without the unmapping used for
    // colour.
    return m_text.evalMono(context, cache);
}
Dir UnsupportedMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return m_text.evalBump(context, cache);
}

}  // namespace Verrin
