/*
 * Blends a top layer over a bottom layer with a selectable formula, then fades between the plain
 * bottom and the blended result by a mix amount. The Data constructor registers the user settings,
 * and prepareForRendering reads them by name into a Prepared snapshot that the colour, mono and
 * bump evaluations share, so it has to run before them. Each evaluation scales and offsets both
 * layers, passes them through blend() and then through mixed(). Colour and mono keep the bottom
 * layer's alpha, while bump repeats the same calculation with slightly shifted layers and turns
 * the differences in brightness into a gradient.
 */
#include "sources/Tintwork/maps/mix_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/randomization.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

// Both mode checks, in blend() and after the switch in blendFormula(), throw with this same pair,
// so an unknown mode is reported identically whichever one catches it.
constexpr const char* kStopSource = "sources/Tintwork/maps/MixMap";
constexpr int32_t kModeStopLine = 242;

// To and from the gamma-2.2 space, as single-precision constants.
constexpr float kToGamma = 0.45454544f;
constexpr float kFromGamma = 2.2f;
// Has two roles: how close to zero a divisor may get in dodge and burn, and the smallest UV step
// used by the bump differences.
constexpr float kEpsilon = 1e-6f;
// Divisors at or below this, negative ones included, are replaced by it. With b = 0.5 and t = 0
// the divide mode gives 0.5 / 0.002 = 250 instead of infinity.
constexpr float kDivideFloor = 0.002f;

using Mode = MixMap::Mode;

// A new mode needs an entry here, a case in blendFormula() and a kModeCount that covers it, since
// blend() rejects numbers from kModeCount upwards.
const GenericEnumItem s_modeItems[] = {
    {0, StringView(u"add")},         {1, StringView(u"subtract")},     {2, StringView(u"multiply")},
    {3, StringView(u"divide")},      {4, StringView(u"minimum")},      {5, StringView(u"maximum")},
    {6, StringView(u"mix")},         {7, StringView(u"gamma")},        {8, StringView(u"difference")},
    {9, StringView(u"screen")},      {10, StringView(u"overlay")},     {11, StringView(u"color_dodge")},
    {12, StringView(u"color_burn")}, {13, StringView(u"linear_burn")}, {14, StringView(u"linear_light")},
    {15, StringView(u"soft_light")}, {16, StringView(u"hard_light")},  {17, StringView(u"vivid_light")},
    {18, StringView(u"pin_light")},  {19, StringView(u"hard_mix")},    {20, StringView(u"exclusion")}};

const EntityRegistration<MixMap> s_mixMapClass;

// The range is symmetric, so negative multipliers and offsets are legal: a bound of 10 allows -10
// to 10. When registerFloatProperty returns false the default, validator and user data are all
// skipped.
void declareLayerFloat(DataObjects::Property<float>& m, StringView name, float value, float bound) {
    if (!registerFloatProperty(m, name)) return;
    setPropertyDefault(m, value);
    addClampValidator(*m.property, -bound, bound);
    setRuntimeUserData(m.property->getMutableUserData(), StringView(MetadataKey::kUiFlags), UiFlags{1});
}
// Positions are limited to [0, 1], the same range the mix amount is clamped to before the curve is
// applied. The condition reads mixingCurve_enable from whichever data object it is given, so it
// captures nothing.
void declareCurvePosition(DataObjects::Property<float>& m, StringView name, float value) {
    if (!registerFloatProperty(m, name)) return;
    setPropertyDefault(m, value);
    addClampValidator(*m.property, 0, 1);
    setUiEnabledIfUserData(m.property->getMutableUserData(), UiEnabledIf{[](const GenericDataObject& data) {
                               return readProperty<bool>(data, u"mixingCurve_enable");
                           }});
}

// ---- The blend formulas, per channel; the fourth lane is never used and stays 0.

template <class F>
Float4 perChannel(const Float4& t, const Float4& b, F&& f) {
    return Float4{f(t.x, b.x), f(t.y, b.y), f(t.z, b.z), 0};
}

// Brightens b by dividing by what t leaves: t = 0.5, b = 0.3 gives 0.6, capped at 1. When t is
// within kEpsilon of 1 the division is skipped and t itself is returned, so even b = 0 yields
// about 1.
float dodge(float t, float b) { return std::fabs(1 - t) <= kEpsilon ? t : std::min(b / (1 - t), 1.0f); }
// Mirror of dodge: t = 0.5, b = 0.8 gives 1 - 0.2 / 0.5 = 0.6, floored at 0. A t close to zero is
// returned as it is, which avoids the division.
float burn(float t, float b) { return std::fabs(t) <= kEpsilon ? t : std::max(1 - (1 - b) / t, 0.0f); }
float vivid(float t, float b) { return t < 0.5f ? burn(2 * t, b) : dodge(2 * (t - 0.5f), b); }

// In every formula t is the top layer and b the bottom. The switch has no default, so a value
// matching no case drops through to the throw at the end.
Float4 blendFormula(int32_t mode, const Float4& top, const Float4& bottom) {
    switch (Mode(mode)) {
        case Mode::Add:
            // Not capped at 1, unlike dodge, so bright layers can add up to more than 1.
            return perChannel(top, bottom, [](float t, float b) { return b + t; });
        case Mode::Subtract:
            return perChannel(top, bottom, [](float t, float b) { return std::max(b - t, 0.0f); });
        case Mode::Multiply:
            return perChannel(top, bottom, [](float t, float b) { return b * t; });
        case Mode::Divide:
            return perChannel(top, bottom,
                              [](float t, float b) { return b / (t > kDivideFloor ? t : kDivideFloor); });
        case Mode::Minimum:
            return perChannel(top, bottom, [](float t, float b) { return std::min(b, t); });
        case Mode::Maximum:
            return perChannel(top, bottom, [](float t, float b) { return std::max(b, t); });
        case Mode::Mix:
            // Returns the top alone; the crossfade comes later from mixed(). With a mix amount of
            // 0.25, bottom 0.2 and top 0.6 the final value is 0.75 * 0.2 + 0.25 * 0.6 = 0.3.
            return perChannel(top, bottom, [](float t, float) { return t; });
        case Mode::Gamma:
            return perChannel(top, bottom, [](float t, float b) { return std::pow(b, 1 / t); });
        case Mode::Difference:
            return perChannel(top, bottom, [](float t, float b) { return std::fabs(b - t); });
        case Mode::Screen:
            return perChannel(top, bottom, [](float t, float b) { return 1 - (1 - b) * (1 - t); });
        case Mode::Overlay:
            return perChannel(top, bottom, [](float t, float b) {
                // Same two expressions as hard light, but the bottom value chooses the branch
                // here, whereas hard light lets the top choose.
                return b < 0.5f ? 2 * t * b : 1 - 2 * (1 - b) * (1 - t);
            });
        case Mode::ColorDodge:
            return perChannel(top, bottom, dodge);
        case Mode::ColorBurn:
            return perChannel(top, bottom, burn);
        case Mode::LinearBurn:
            return perChannel(top, bottom, [](float t, float b) { return std::max(b + t - 1, 0.0f); });
        case Mode::LinearLight:
            // Can go below zero: t = 0.25, b = 0.2 gives -0.3. In gamma space the sign survives
            // the conversion back.
            return perChannel(top, bottom, [](float t, float b) { return b + 2 * t - 1; });
        case Mode::SoftLight:
            return perChannel(top, bottom, [](float t, float b) {
                // Both branches give exactly b at t = 0.5, so there is no jump where they meet.
                // Below that b is pulled towards b * b, above it towards its square root.
                return t < 0.5f ? (1 - 2 * t) * (b * b) + 2 * t * b
                                : (2 * t - 1) * std::sqrt(b) + 2 * (1 - t) * b;
            });
        case Mode::HardLight:
            return perChannel(top, bottom, [](float t, float b) {
                return t < 0.5f ? 2 * t * b : 1 - 2 * (1 - t) * (1 - b);
            });
        case Mode::VividLight:
            return perChannel(top, bottom, vivid);
        case Mode::PinLight:
            return perChannel(top, bottom, [](float t, float b) {
                // A dark top caps the bottom and a bright top lifts it: t = 0.25 limits b = 0.8 to
                // 0.5, and t = 0.75 raises b = 0.2 to 0.5.
                return t < 0.5f ? std::min(b, 2 * t) : std::max(b, 2 * (t - 0.5f));
            });
        case Mode::HardMix:
            // Thresholds the vivid light result, so each channel ends up 0 or 1: t = 0.25, b = 0.8
            // gives 0.6 there and becomes 1.
            return perChannel(top, bottom, [](float t, float b) { return vivid(t, b) < 0.5f ? 0.0f : 1.0f; });
        case Mode::Exclusion:
            return perChannel(top, bottom, [](float t, float b) { return t + b - 2 * t * b; });
    }
    Detail::throwStopException(kStopSource, kModeStopLine);
}

// Multiply, divide, minimum, maximum and mix work on the values as they are.
bool honoursGammaSpace(int32_t mode) {
    // For non-negative values a power curve applied to both inputs and undone afterwards cancels
    // out in these modes, apart from the floor in divide: products and quotients carry the power
    // through, and minimum and maximum keep their order.
    return !(mode == int32_t(Mode::Multiply) || mode == int32_t(Mode::Divide) ||
             mode == int32_t(Mode::Minimum) || mode == int32_t(Mode::Maximum) || mode == int32_t(Mode::Mix));
}

// Negative layer values (a negative multiplier or contrast) keep their sign through the
// conversions rather than turning into huge magnitudes.
Float4 blend(const MixMap::Prepared& p, const Float4& top, const Float4& bottom) {
    // Checked before the gamma decision, so a bad mode throws whether or not gamma space is on.
    if (p.mode < 0 || p.mode >= MixMap::kModeCount) Detail::throwStopException(kStopSource, kModeStopLine);
    if (!p.gammaSpace || !honoursGammaSpace(p.mode)) return blendFormula(p.mode, top, bottom);
    // Working in gamma space changes the result noticeably: adding 0.5 and 0.5 becomes about 0.73
    // + 0.73 = 1.46, which converts back to about 2.3 rather than 1. The result leaves here
    // converted back, so mixed() always fades between values in the layers' own space.
    const Float4 r = blendFormula(p.mode, signedPowApprox(top, kToGamma), signedPowApprox(bottom, kToGamma));
    return signedPowApprox(r, kFromGamma);
}

// The contrast is a plain offset added after the multiplier: 0.3 with multiplier 2 and contrast
// 0.1 becomes 0.7. The layer's alpha is dropped, so callers that need it must keep the original
// sample.
Float4 layer(const RgbAlpha& c, float multiplier, float contrast) {
    return Float4{multiplier * c.x + contrast, multiplier * c.y + contrast, multiplier * c.z + contrast, 0};
}
// Puts a mono value in three equal channels so that it can use the same blend and mix code as
// colours; meanOf() brings it back to one number.
Float4 broadcast(float v) { return Float4{v, v, v, 0}; }

// The mono mix amount at the shading point, clamped to [0, 1], then through the curve.
float mixAmount(const MixMap::Prepared& p, const IShadeContext& context, MapCache* cache) {
    float a = p.mixAmount.evalMono(context, cache).mono;
    a = std::min(a, 1.0f);
    a = std::max(a, 0.0f);
    if (!p.mixingCurve) return a;
    const MixMap::MixingCurve& curve = *p.mixingCurve;
    // A curve whose top is at or below its bottom is a step at the bottom: no division.
    if (a < curve.bottom) return 0;
    // Reached only when a is at least the bottom position, so top <= bottom always returns here.
    // That leaves top > bottom for the division below.
    if (a >= curve.top) return 1;
    // Smooth ramp with zero slope at both ends. With bottom 0.3, top 0.7 and a = 0.4, s is 0.25
    // and the result is 0.0625 * 2.5 = 0.15625.
    const float s = (a - curve.bottom) / (curve.top - curve.bottom);
    return s * s * (3 - 2 * s);
}

// Fades from the bottom to the blended result, not to the top layer. An amount of 0 gives the
// bottom with its multiplier and contrast still applied.
Float4 mixed(const Float4& bottom, const Float4& blended, float a) {
    return Float4{(1 - a) * bottom.x + a * blended.x, (1 - a) * bottom.y + a * blended.y,
                  (1 - a) * bottom.z + a * blended.z, 0};
}
float meanOf(const Float4& c) { return c.x * kOneThird + c.y * kOneThird + c.z * kOneThird; }

// Estimates the layer a small step along the axis from its bump gradient, without sampling the map
// again. The bump has no separate value per channel, so all three move by the same amount.
Float4 shifted(const Float4& c, const Dir& bump, const Dir& axis, float step) {
    const float d = dot(bump, axis) * step;
    return Float4{c.x + d, c.y + d, c.z + d, 0};
}

// The channel of the first UV mapper, or of the first map that reports one, met walking the
// graph from the map itself; the map's own default otherwise.
int32_t resolveUvwChannel(const Entity& self, int32_t fallback) {
    // Stays at the fallback unless the walk below finds something; the visitor writes to it
    // through its reference capture.
    int32_t channel = fallback;
    visitEntityGraphNodes(self.weakSelf.lock(), [&](const EntityHolder<Entity>& node) {
        if (const auto* mapper = dynamic_cast<const UvMapper*>(node.get())) {
            // The stored setting: the mapper need not be prepared yet.
            channel =
                readProperty<int32_t>(nestedDataObject(*mapper->getData(), u"mapping"), u"uvwMapChannel");
            return VisitEntityGraphAction::Stop;
        }
        // A map that reports no channel does not end the search, so the walk goes on to further
        // nodes.
        if (const auto* map = dynamic_cast<const IMap*>(node.get()))
            if (const Optional<int> used = map->getUsedMapChannel()) {
                channel = *used;
                return VisitEntityGraphAction::Stop;
            }
        return VisitEntityGraphAction::Continue;
    });
    return channel;
}

}  // namespace

// The parameter is unnamed because only its type matters, to select this overload.
EnumItems getEnumItems(MixMap::Mode) { return EnumItems(s_modeItems); }

KESTRIX_ENTITY_CLASS(MixMap, s_mixMapClass)

MixMap::Data::Data() {
    // The names registered here are the strings prepareForRendering looks up, so renaming a
    // property means changing both places.
    if (registerIntProperty(defaultUvwChannel, u"defaultUvwChannel")) {
        setPropertyDefault(defaultUvwChannel, int32_t{0});
        setRuntimeUserData(defaultUvwChannel.property->getMutableUserData(),
                           StringView(MetadataKey::kUiVisibleIf), UiVisibleIf{});
    }
    registerEnumProperty(mode, u"mode", Mode::Add);
    // White by default, so the blended result is meant to show at full strength until a darker
    // colour or a map lowers the amount.
    if (registerColorOrMapProperty(mixMap, u"mixMap", Rgb{1, 1, 1, 0}))
        setUiColorModeUserData(mixMap.property->getMutableUserData(), StringView(MetadataKey::kUiColorFlags),
                               UiColorMode::MonoSpinner);
    registerProperty(mixInSRgb, u"mixInSRgb", true);
    registerProperty(topMap, u"topMap", ColorOrMap{});
    declareLayerFloat(topMultiplier, u"topMultiplier", 1, 100000);
    declareLayerFloat(topContrast, u"topContrast", 0, 10);
    registerProperty(bottomMap, u"bottomMap", ColorOrMap{});
    declareLayerFloat(bottomMultiplier, u"bottomMultiplier", 1, 100000);
    declareLayerFloat(bottomContrast, u"bottomContrast", 0, 10);
    registerProperty(mixingCurve_enable, u"mixingCurve_enable", false);
    declareCurvePosition(mixingCurve_topSaturationPosition, u"mixingCurve_topSaturationPosition", 0.7f);
    declareCurvePosition(mixingCurve_bottomSaturationPosition, u"mixingCurve_bottomSaturationPosition", 0.3f);
}

MixMap::MixMap() = default;
MixMap::~MixMap() = default;

// Builds a complete new snapshot and stores it in m_prepared as the last step, so an exception
// while reading leaves the previous one in place. The evaluations use m_prepared without a null
// test and do not read the properties themselves, so later edits take effect only after another
// call.
void MixMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    auto p = std::make_unique<Prepared>();
    p->uvwChannel = resolveUvwChannel(*this, readProperty<int32_t>(data, u"defaultUvwChannel"));
    p->mode = int32_t(readProperty<Mode>(data, u"mode"));
    p->gammaSpace = readProperty<bool>(data, u"mixInSRgb");
    p->mixAmount = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"mixMap"));
    p->top = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"topMap"));
    p->topMultiplier = readProperty<float>(data, u"topMultiplier");
    p->topContrast = readProperty<float>(data, u"topContrast");
    p->bottom = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"bottomMap"));
    p->bottomMultiplier = readProperty<float>(data, u"bottomMultiplier");
    p->bottomContrast = readProperty<float>(data, u"bottomContrast");
    // Left empty when the curve is off, and mixAmount() then returns the clamped amount unchanged.
    // The top position goes first: swapping the two would turn the default ramp from 0.3 to 0.7
    // into a hard step at 0.7.
    if (readProperty<bool>(data, u"mixingCurve_enable"))
        p->mixingCurve = MixingCurve{readProperty<float>(data, u"mixingCurve_topSaturationPosition"),
                                     readProperty<float>(data, u"mixingCurve_bottomSaturationPosition")};
    m_prepared = std::move(p);
}

// Alpha comes straight from the unscaled bottom sample; the top's alpha, the mode and the mix
// amount do not affect it.
RgbAlpha MixMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const RgbAlpha b = p.bottom.evalColor(context, cache);
    const RgbAlpha t = p.top.evalColor(context, cache);
    const Float4 bottom = layer(b, p.bottomMultiplier, p.bottomContrast);
    const Float4 r = blend(p, layer(t, p.topMultiplier, p.topContrast), bottom);
    const Float4 c = mixed(bottom, r, mixAmount(p, context, cache));
    return RgbAlpha{c.x, c.y, c.z, b.w};
}

// Blends the maps' mono values instead of averaging evalColorImpl's result. The two can differ,
// because many of the formulas are not linear: the mean of the blended channels need not equal the
// blend of the means.
MonoAlpha MixMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const MonoAlpha b = p.bottom.evalMono(context, cache);
    const MonoAlpha t = p.top.evalMono(context, cache);
    const Float4 bottom = broadcast(p.bottomMultiplier * b.mono + p.bottomContrast);
    const Float4 r = blend(p, broadcast(p.topMultiplier * t.mono + p.topContrast), bottom);
    return MonoAlpha{meanOf(mixed(bottom, r, mixAmount(p, context, cache))), b.alpha};
}

// Finds the slope of the final brightness by forward differences, so one routine serves every mode
// without a derivative for each formula. Both layers are shifted together, so their bumps combine
// the way the chosen mode combines their colours.
Dir MixMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const Float4 bottom = layer(p.bottom.evalColor(context, cache), p.bottomMultiplier, p.bottomContrast);
    const Float4 top = layer(p.top.evalColor(context, cache), p.topMultiplier, p.topContrast);
    const Dir bottomBump = p.bottom.evalBump(context, cache);
    const Dir topBump = p.top.evalBump(context, cache);
    // The first two columns serve as the u and v directions. They are normalised so that the
    // length of a shift depends on du and dv alone, and the channel is the one resolved during
    // preparation.
    const Matrix33 base = context.getBumpBase(p.uvwChannel);
    const Dir u = normaliseByDivision(columnOf(base, 0)), v = normaliseByDivision(columnOf(base, 1));
    const Dir d = context.getDUvw(p.uvwChannel);
    // The floor keeps both steps positive, because they are divisors in the gradient below and a
    // zero step would give 0 / 0.
    const float du = std::max(kEpsilon, d.x), dv = std::max(kEpsilon, d.y);
    // The mix amount is taken at the same context in all three calls, so the differences below
    // come only from the shifted layers.
    const auto brightness = [&](const Float4& t, const Float4& b) {
        return meanOf(mixed(b, blend(p, t, b), mixAmount(p, context, cache)));
    };
    const float h0 = brightness(top, bottom);
    const float hu = brightness(shifted(top, topBump, u, du), shifted(bottom, bottomBump, u, du));
    const float hv = brightness(shifted(top, topBump, v, dv), shifted(bottom, bottomBump, v, dv));
    // Dividing by the step turns each difference into a slope: h0 = 0.50, hu = 0.51 and du = 0.01
    // contribute 1 along u. If neither layer has any bump, the three heights are equal and the
    // result is zero.
    const Dir g = u * ((hu - h0) / du) + v * ((hv - h0) / dv);
    return Dir{g.x, g.y, g.z, 0};
}

}  // namespace Verrin
