/*
 * Declares the grading controls, condenses them into a Prepared and runs the grading chain on
 * colour, mono and bump values. Preparation takes the input from this map but the grading settings
 * from wherever the borrowing chain ends, and does the per-setting arithmetic once. The
 * evaluations read nothing but m_prepared and the input, and they dereference it without a null
 * test, so prepareForRendering has to run first. Mono follows a shorter chain than colour, and
 * bump is merely scaled.
 */
#include "sources/Tintwork/maps/color_correct_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

const EntityRegistration<ColorCorrectMap> s_colorCorrectMapClass;

using Source = ColorCorrectMap::SettingsSource;

// The numbers must equal the enumerators' values in SettingsSource.
const GenericEnumItem s_settingsSourceItems[] = {{0, StringView(u"ownControls")},
                                                 {1, StringView(u"anotherMap")}};

constexpr float kThird = 1.0f / 3.0f;
// Caps the colour path's gamma step. With gamma 0.01 the exponent is 100, and an input of 2 would
// otherwise grow to about 1.3e30.
constexpr float kMaxGammaResult = 10000000.0f;

Float4 splat(float v) { return Float4{v, v, v, v}; }
Float4 lanes(const Rgb& c) { return Float4{c.x, c.y, c.z, c.w}; }
Float4 lanes(const RgbAlpha& c) { return Float4{c.x, c.y, c.z, c.w}; }
Rgb rgbOf(const Float4& c) { return Rgb{c.x, c.y, c.z, c.w}; }
// A NaN lane stays NaN, because std::max returns its first argument when the comparison is false.
Float4 maxZero(const Float4& c) {
    return Float4{std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), std::max(c.w, 0.0f)};
}
template <class F>
Float4 perLane(const Float4& c, F&& f) {
    return Float4{f(c.x), f(c.y), f(c.z), f(c.w)};
}
// Gives the tint step its signs back after it has raised magnitudes to a power.
float signOf(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }

UiEnabledIf whenSource(Source source) {
    return UiEnabledIf{[source](const GenericDataObject& data) {
        return readProperty<Source>(data, u"settingsSource") == source;
    }};
}
UiEnabledIf whenLutEnabled() {
    return UiEnabledIf{[](const GenericDataObject& data) { return readProperty<bool>(data, u"lut_enable"); }};
}
// Needs both conditions, so the curve control is disabled while the settings are borrowed, even if
// curves_enable is still set.
UiEnabledIf whenCurvesEnabled() {
    return UiEnabledIf{[](const GenericDataObject& data) {
        return readProperty<Source>(data, u"settingsSource") == Source::OwnControls &&
               readProperty<bool>(data, u"curves_enable");
    }};
}
template <class T>
void declare(DataObjects::Property<T>& m, StringView name, const T& defaultValue, UiEnabledIf enabledIf) {
    // When registration returns false, neither the default nor the enabling condition is set.
    if (!registerProperty(m, name)) return;
    setPropertyDefault(m, defaultValue);
    setUiEnabledIfUserData(m.property->getMutableUserData(), std::move(enabledIf));
}

// The data object whose settings apply: the map's own, or the end of the chain of maps it
// borrows from. A chain that comes back to a map already passed ends at the map before it.
const GenericDataObject& settingsObject(const ColorCorrectMap& self) {
    const GenericDataObject* settings = self.getData();
    // Starting with the map itself makes a map that borrows from itself end at its own settings.
    // If A borrows from B and B from A, A ends up with B's settings.
    std::vector<const Entity*> visited{&self};
    while (readProperty<Source>(*settings, u"settingsSource") == Source::AnotherMap) {
        const EntityHolder<ColorCorrectMap> next =
            readProperty<EntityHolder<ColorCorrectMap>>(*settings, u"settingsMap");
        // An empty link ends the chain at the map holding it, so that map's own controls apply
        // although its source says otherwise.
        if (!next || !next->getData()) break;
        if (std::find(visited.begin(), visited.end(), next.get()) != visited.end()) break;
        visited.push_back(next.get());
        // The holder next is released at the end of each pass, so the data stays alive through the
        // settingsMap property of the map before it. The links must therefore not change while the
        // returned reference is in use.
        settings = next->getData();
    }
    return *settings;
}

// The brightness curve on e = sqrt(x): lifts (or, with an exponent below 1, lowers) the darks
// most, leaves 0 and 1 where they are.
Float4 brightnessCurve(const Float4& e, float amount, float exponent) {
    // Blends e with 1 - (1 - e)^exponent, where w grows from amount at e = 0 to 1 at e = 1. For
    // brightness 0.5 the exponent is 3.5; an input of 0.25 has e = 0.5, w = 0.875 and a result
    // near 0.86, which the caller squares to about 0.74. Above e = 1 the power would get a
    // negative base, so the callers do not use the result for values of 1 or more.
    const Float4 one = splat(1.0f);
    const Float4 down = one - e;
    const Float4 w = splat(amount) + splat(1.0f - amount) * (one - down * down);
    return w * (one - powApprox(down, splat(exponent))) + (one - w) * e;
}

}  // namespace

KESTRIX_ENTITY_CLASS(ColorCorrectMap, s_colorCorrectMapClass)

EnumItems getEnumItems(ColorCorrectMap::SettingsSource) { return EnumItems(s_settingsSourceItems); }

// The names given here are the keys by which prepareForRendering, settingsObject and the enabling
// conditions read the values, so a rename has to be made in all of them.
ColorCorrectMap::Data::Data() {
    const UiEnabledIf always;
    const UiEnabledIf own = whenSource(Source::OwnControls);
    declare(inputMap, u"inputMap", ColorOrMap{}, always);
    declare(settingsMap, u"settingsMap", EntityHolder<ColorCorrectMap>(), whenSource(Source::AnotherMap));
    // The enum registration takes the default itself, which leaves just the condition to set.
    if (registerEnumProperty(settingsSource, u"settingsSource", Source::OwnControls))
        setUiEnabledIfUserData(settingsSource.property->getMutableUserData(), always);
    // Tone mapping.
    registerClampedFloatProperty(toneMapping_brightness, u"toneMapping_brightness", 0.0f, -1.0f, 1.0f, own);
    registerClampedFloatProperty(toneMapping_contrast, u"toneMapping_contrast", 1.0f, 0.0f, 99.0f, own);
    registerClampedFloatProperty(toneMapping_saturation, u"toneMapping_saturation", 0.0f, -1.0f, 1.0f, own);
    registerClampedFloatProperty(toneMapping_hueShift, u"toneMapping_hueShift", 0.0f, -180.0f, 180.0f, own);
    declare(toneMapping_invertColors, u"toneMapping_invertColors", false, own);
    // The lower bound keeps 1 / gamma finite, at most 100.
    registerClampedFloatProperty(toneMapping_gamma, u"toneMapping_gamma", 1.0f, 0.01f, 10.0f, own);
    // The default equals the reference temperature that prepareForRendering passes to
    // colorAdaptation.
    registerClampedFloatProperty(toneMapping_temperature, u"toneMapping_temperature", 6500.0f, 2000.0f,
                                 99999.0f, own);
    registerClampedFloatProperty(toneMapping_greenMagentaTint, u"toneMapping_greenMagentaTint", 0.0f, -1.0f,
                                 1.0f, own);
    // Linear adjustments.
    registerClampedFloatProperty(linearAdjustments_exposure, u"linearAdjustments_exposure", 0.0f, -20.0f,
                                 20.0f, own);
    declare(linearAdjustments_tint, u"linearAdjustments_tint", ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}, own);
    // Look-up table.
    declare(lut_enable, u"lut_enable", false, own);
    // Written out instead of using declare because this property carries path flags as well.
    if (registerProperty(lut_fileName, u"lut_fileName")) {
        setPropertyDefault(lut_fileName, Io::Path());
        DataObjects::UserData& data = lut_fileName.property->getMutableUserData();
        setUiEnabledIfUserData(data, whenLutEnabled());
        setRuntimeUserData(data, StringView(MetadataKey::kUiPathFlags), UiPathFlags{1, 2});
    }
    declare(lut_convertToLog, u"lut_convertToLog", false, whenLutEnabled());
    registerClampedFloatProperty(lut_opacity, u"lut_opacity", 1.0f, 0.0f, 1.0f, whenLutEnabled());
    // Curves.
    declare(curves_enable, u"curves_enable", false, own);
    declare(curves_colorCurve, u"curves_colorCurve", ColorCurve(), whenCurvesEnabled());
}

ColorCorrectMap::ColorCorrectMap() = default;
ColorCorrectMap::~ColorCorrectMap() = default;

// Everything is built in a local object and moved into m_prepared at the end, so an exception on
// the way leaves the previous state in place. The move destroys the old object, and pointers
// obtained earlier from prepared() dangle from then on.
void ColorCorrectMap::prepareForRendering() const {
    auto p = std::make_unique<Prepared>();
    // Read from this map's own data, not from the settings object below: borrowing shares the
    // grading, never the input.
    p->input = ColorOrMap::Evaluator(readProperty<ColorOrMap>(*getData(), u"inputMap"));

    // The other maps are not prepared: only their properties are read.
    const GenericDataObject& s = settingsObject(*this);
    // A map assigned to the tint is ignored; its plain colour is what counts.
    const Rgb tint = readProperty<ColorOrMap>(s, u"linearAdjustments_tint").color;
    const float scale = std::pow(2.0f, readProperty<float>(s, u"linearAdjustments_exposure"));
    p->multiplier = lanes(tint) * scale;
    // A tint of (1, 0.5, 0.5) with exposure 1 gives the multiplier (2, 1, 1) and a mono multiplier
    // of 4/3.
    p->monoMultiplier = (p->multiplier.x + p->multiplier.y + p->multiplier.z) / 3.0f;

    p->invert = readProperty<bool>(s, u"toneMapping_invertColors");

    const float b = readProperty<float>(s, u"toneMapping_brightness");
    p->brightness = b;
    p->brightnessOn = b != 0 && !std::isnan(b);
    p->brightnessAmount = std::fabs(b);
    // Opposite settings get reciprocal exponents: 0.2 gives 2 and -0.2 gives 0.5, both with amount
    // 0.2.
    const float k = 5.0f * std::fabs(b) + 1.0f;
    p->brightnessExponent = b >= 0 ? k : 1.0f / k;

    p->contrast.prepare(readProperty<float>(s, u"toneMapping_contrast"));

    p->hueShift = readProperty<float>(s, u"toneMapping_hueShift");
    p->saturation = readProperty<float>(s, u"toneMapping_saturation");
    p->greenMagentaTint = readProperty<float>(s, u"toneMapping_greenMagentaTint");
    // One flag covers both, as either one needs the trip through HSV.
    p->hueSaturationOn = std::fabs(p->hueShift) > 1e-4f || std::fabs(p->saturation) > 1e-4f;

    p->whiteBalance = colorAdaptation(readProperty<float>(s, u"toneMapping_temperature"), 6500.0f);

    const float gamma = readProperty<float>(s, u"toneMapping_gamma");
    p->inverseGamma = 1.0f / gamma;

    Flags<Lut::Params> flags = Flags<Lut::Params>(Lut::Params::ApplyGamma) | Lut::Params::BuildInverse |
                               Lut::Params::ParallelizeParsing;
    // Evaluation calls the LUT without testing lut_enable, so this flag is the one place where the
    // switch takes effect.
    if (readProperty<bool>(s, u"lut_enable")) flags.set(Lut::Params::Enabled);
    if (readProperty<bool>(s, u"lut_convertToLog")) flags.set(Lut::Params::ConvertToLog);
    // A table that does not load leaves the LUT disabled: the step then changes nothing.
    (void)p->lut.initialize(readProperty<Io::Path>(s, u"lut_fileName"),
                            readProperty<float>(s, u"lut_opacity"), flags, 2.2f,
                            SharedPtr<Io::IVirtualFileSystem>());

    // The curves get gamma itself, not its inverse. Their switch, too, acts through this call,
    // since evaluation maps through them unconditionally.
    p->curves.initialize(readProperty<bool>(s, u"curves_enable"),
                         readProperty<ColorCurve>(s, u"curves_colorCurve"), gamma,
                         Curves::InitializeFlag::SingleThreaded);

    m_prepared = std::move(p);
}

// The steps do not commute, so their order is part of the result. Negative lanes may travel
// between steps; those that take a root, a power or HSV clamp them or work on magnitudes first.
RgbAlpha ColorCorrectMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const RgbAlpha input = p.input.evalColor(context, cache);
    Float4 c = lanes(input) * p.multiplier;

    // Inverts in a gamma 2.2 encoding rather than on linear values: 0.25 encodes to about 0.53,
    // flips to 0.47 and decodes to about 0.19. Inputs above 1 would flip to a negative base, so
    // the inner clamp turns them into 0.
    if (p.invert)
        c = perLane(maxZero(c),
                    [](float x) { return std::pow(std::max(0.0f, 1.0f - std::pow(x, 0.45454544f)), 2.2f); });

    if (p.brightnessOn) {
        const Float4 e = perLane(maxZero(c), [](float x) { return std::sqrt(x); });
        const Float4 y = brightnessCurve(e, p.brightnessAmount, p.brightnessExponent);
        // Squaring undoes the square root. Lanes at 1 or above keep their value, so highlights
        // pass through, while negative lanes come out as 0.
        c = Float4{c.x < 1 ? y.x * y.x : c.x, c.y < 1 ? y.y * y.y : c.y, c.z < 1 ? y.z * y.z : c.z,
                   c.w < 1 ? y.w * y.w : c.w};
    }

    if (p.hueSaturationOn) {
        Hsv hsv = rgbToHsv(rgbOf(maxZero(c)));
        hsv.x += p.hueShift;
        // Saturation is added, not multiplied. A grey has no meaningful hue, so adding to its
        // near-zero saturation would give it an arbitrary colour; the test leaves greys grey.
        if (hsv.y > 1e-4f) hsv.y = std::max(0.0f, hsv.y + p.saturation);
        const Rgb shifted = hsvToRgb(hsv);
        c = Float4{shifted.x, shifted.y, shifted.z, c.w};
    }

    const float t = p.greenMagentaTint;
    if (std::fabs(t) >= 1e-4f) {
        const float plus = std::max(t, 0.0f), minus = std::max(-t, 0.0f), base = 1.0f - std::fabs(t);
        // Red and blue use e1, green uses e2. At t = 0.5 they are about 1.21 and 0.85, so a grey
        // of 0.5 goes to about 0.43 in red and blue and 0.55 in green. Negative t swaps the
        // exponents and leans towards magenta.
        const float e1 = 1.4142135f * plus + 0.70710677f * minus + base;
        const float e2 = 1.4142135f * minus + 0.70710677f * plus + base;
        const Float4 magnitude =
            powApprox(perLane(c, [](float x) { return std::fabs(x); }), Float4{e1, e2, e1, e1});
        c = Float4{signOf(c.x) * magnitude.x, signOf(c.y) * magnitude.y, signOf(c.z) * magnitude.z,
                   signOf(c.w) * magnitude.w};
    }

    c = c * lanes(p.whiteBalance);

    if (p.contrast.changed()) c = p.contrast.apply(c, false);

    // Contrast and the steps before it can leave negative lanes, which a fractional power cannot
    // take.
    c = maxZero(c);
    if (p.inverseGamma != 1.0f && !std::isnan(p.inverseGamma))
        c = perLane(powApprox(c, splat(p.inverseGamma)),
                    [](float x) { return std::min(x, kMaxGammaResult); });

    const Rgb graded = p.curves.map(p.lut.map(rgbOf(c)));
    // Alpha comes straight from the input; the fourth lane went through the arithmetic above but
    // is dropped here.
    return RgbAlpha{graded.x, graded.y, graded.z, input.w};
}

// A single value has no hue or colour balance, so hue, saturation, green-magenta tint and white
// balance are left out. The result is therefore not, in general, the mean of the graded colour.
MonoAlpha ColorCorrectMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    const MonoAlpha input = p.input.evalMono(context, cache);
    float v = input.mono * p.monoMultiplier;

    if (p.invert) v = std::pow(std::max(0.0f, 1.0f - std::pow(std::max(v, 0.0f), 0.45454544f)), 2.2f);

    // With one value the test for 1 can come first, where the colour path has to choose lane by
    // lane.
    if (p.brightnessOn && v < 1) {
        const float y =
            brightnessCurve(splat(std::sqrt(std::max(v, 0.0f))), p.brightnessAmount, p.brightnessExponent).x;
        v = y * y;
    }

    // Values at or beyond the ends of this open range, such as 0, 1 and highlights, skip the
    // contrast curve.
    if (p.contrast.changed() && v > 1e-6f && v < 0.999999f) v = p.contrast.apply(splat(v), false).x;

    v = std::max(v, 0.0f);
    if (p.inverseGamma != 1.0f && !std::isnan(p.inverseGamma))
        v = powApprox(splat(v), splat(p.inverseGamma)).x;

    const Rgb looked = p.lut.map(Rgb{v, v, v, 0});
    // A table may turn a grey into a colour, so its output is averaged back to one value before
    // the curves, and theirs is averaged again.
    const float m = looked.x * kThird + looked.y * kThird + looked.z * kThird;
    const Rgb curved = p.curves.map(Rgb{m, m, m, 0});
    return MonoAlpha{curved.x * kThird + curved.y * kThird + curved.z * kThird, input.alpha};
}

// Scaled by the brightness: positive brightness gives 999 b (no added 1, so it jumps from 1 at
// b = 0 to about 0 just above), negative b + 1; inverted colours invert the bump.
Dir ColorCorrectMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const Prepared& p = *m_prepared;
    // A plain colour has no slope, so there is nothing to scale.
    if (!p.input.map) return Dir{};
    const float b = p.brightness;
    // A brightness of -0.25 scales by 0.75, and -1 flattens the bump completely. Exposure,
    // contrast, gamma, LUT and curves have no influence here.
    const float s = (p.invert ? -1.0f : 1.0f) * (b > 0 ? 999.0f * b : b + 1.0f);
    return p.input.evalBump(context, cache) * s;
}

}  // namespace Verrin
