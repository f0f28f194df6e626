/*
 * Implements eight per-pixel colour operators that share one pattern. Preparation boils the
 * properties and the context down to a single member, a multiplier, a set of channel factors, an
 * amount or an exponent; mapping applies that member, and unmapping applies its inverse unless the
 * caller excludes the operator's flag. Since mapping and unmapping read no properties themselves,
 * preparation has to run first and again after any change to a property or the context. Six
 * operators fall back to a neutral value while inactive, but the two encoding conversions do not
 * ask.
 */
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"

#include <cmath>

#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"
#include "sources/Tintwork/color_conversion.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

using Category = ColorMappingCategory;
using Space = ColorMappingSpace;

// The exposures scale w together with the colour, and divided undoes that. White balance and tint
// below leave w alone.
Rgb scaled(const Rgb& c, float m) { return Rgb{c.x * m, c.y * m, c.z * m, c.w * m}; }
Rgb divided(const Rgb& c, float m) { return Rgb{c.x / m, c.y / m, c.z / m, c.w / m}; }

Rgb powLanes(const Rgb& base, const Float4& exponent) {
    const Float4 r = powApprox(Float4{base.x, base.y, base.z, base.w}, exponent);
    return Rgb{r.x, r.y, r.z, r.w};
}
// The single exponent is applied to w as well, which matters to the two encoding conversions that
// use this overload.
Rgb powLanes(const Rgb& base, float exponent) {
    return powLanes(base, Float4{exponent, exponent, exponent, exponent});
}

}  // namespace

// ---- SimpleExposureOperator

SimpleExposureOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    // The default, the range and the UI data are attached only when the registration call returns
    // true.
    if (registerOverridableFloatProperty(simpleExposure, u"simpleExposure")) {
        setPropertyDefault(simpleExposure, Overridable<float>{0.0f, {}});
        // Within 20 stops either way the multiplier runs from about 9.5e-7 to 1048576. It is
        // therefore finite and never 0, which the division in unmapImpl needs.
        simpleExposure.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<Overridable<float>>>(
            Overridable<float>{-20.0f, {}}, Overridable<float>{20.0f, {}}));
        DataObjects::UserData& data = simpleExposure.property->getMutableUserData();
        setRuntimeUserData(data, StringView(MetadataKey::kUiFlags), UiFlags{5});
        setUiEnabledIfUserData(data, enabledWhileNotOverriddenFloat(u"simpleExposure"));
    }
}

SimpleExposureOperator::SimpleExposureOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

Rgb SimpleExposureOperator::mapImpl(const Rgb& color, Pixel) const { return scaled(color, m_multiplier); }

Rgb SimpleExposureOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::Exposure) ? color : divided(color, m_multiplier);
}

void SimpleExposureOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // Stops are powers of two: 3 gives a multiplier of 8, -1 gives 0.5, and the default 0 gives 1.
    m_multiplier =
        isActive(context)
            ? std::pow(2.0f,
                       readProperty<Overridable<float>>(*getData(), u"simpleExposure").getEffectiveValue())
            : 1.0f;
}

void SimpleExposureOperator::applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                                                ToneMappingOverrideErrorInfo& errors) {
    // The lambda ignores the name it is given, because this operator has a single property that
    // can be overridden.
    applyOverridableOverrides<float>(
        *getData(), [](StringView) { return u"simpleExposure"; }, overrides, errors);
}

// ---- PhotographicExposureOperator

PhotographicExposureOperator::Data::Data() { declareEnabledProperty(enabled, true); }

PhotographicExposureOperator::PhotographicExposureOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

const String& PhotographicExposureOperator::unusableCameraMessage() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const String s_message(
        u"Photographic exposure: the camera's ISO, f-number and shutter speed give no usable exposure; the "
        u"exposure is left unchanged.");
    return s_message;
}

Rgb PhotographicExposureOperator::mapImpl(const Rgb& color, Pixel) const {
    return scaled(color, m_multiplier);
}

Rgb PhotographicExposureOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::Exposure) ? color : divided(color, m_multiplier);
}

void PhotographicExposureOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // Neutral is set before anything can return, so neither an inactive operator nor an unusable
    // camera keeps the multiplier of an earlier preparation.
    m_multiplier = 1.0f;
    if (!isActive(context)) return;
    const float s = context.iso, n = context.fNumber, t = context.shutterSpeed;
    // Equals about 5.69·s/(t·n²), so t counts as a rate: doubling it halves the exposure. With s =
    // 100, n = 4 and t = 50 the result is about 0.71. An f-number of 0 makes it infinite and an
    // ISO of 0 makes it 0; the test below turns both away.
    const float m = 683.0f / ((n * 78.0f * n) / ((0.65f / t) * s));
    // A camera without a usable exposure would turn the image infinite or black, and its
    // inverse would divide by zero.
    if (std::isfinite(m) && m > 0.0f) {
        m_multiplier = m;
        return;
    }
    // The handler is optional. Nothing records that the message was sent, so each preparation with
    // such a camera reports it again.
    if (context.messageHandler) context.messageHandler(0, unusableCameraMessage());
}

// ---- WhiteBalanceOperator

WhiteBalanceOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    declareOperatorFloat(colorTemperature, u"colorTemperature", 6500.0f, 2000.0f, 99999.0f, UiFlags{5});
}

WhiteBalanceOperator::WhiteBalanceOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

Rgb WhiteBalanceOperator::mapImpl(const Rgb& c, Pixel) const {
    return Rgb{c.x * m_factors.x, c.y * m_factors.y, c.z * m_factors.z, c.w};
}

Rgb WhiteBalanceOperator::unmapImpl(const Rgb& c, Flags<ColorMappingExclude> exclude) const {
    if (exclude.has(ColorMappingExclude::WhiteBalance)) return c;
    return Rgb{c.x / m_factors.x, c.y / m_factors.y, c.z / m_factors.z, c.w};
}

void WhiteBalanceOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // 6500 is both the reference passed here and the property's default, so the default asks for
    // an adaptation between equal temperatures.
    m_factors = isActive(context)
                    ? colorAdaptation(readProperty<float>(*getData(), u"colorTemperature"), 6500.0f)
                    : Rgb{1, 1, 1, 1};
}

// ---- TintOperator

TintOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    if (registerOverridableRgbProperty(tint, u"tint")) {
        // The 0 in w has no effect on pixels, because mapping and unmapping use just the x, y and
        // z factors and pass the colour's own w through.
        setPropertyDefault(tint, Overridable<Rgb>{Rgb{1, 1, 1, 0}, {}});
        DataObjects::UserData& data = tint.property->getMutableUserData();
        setRuntimeUserData(data, StringView(MetadataKey::kUiFlags), UiFlags{1});
        setUiEnabledIfUserData(data, enabledWhileNotOverriddenRgb(u"tint"));
    }
}

TintOperator::TintOperator() : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

Rgb TintOperator::mapImpl(const Rgb& c, Pixel) const {
    return Rgb{c.x * m_factors.x, c.y * m_factors.y, c.z * m_factors.z, c.w};
}

Rgb TintOperator::unmapImpl(const Rgb& c, Flags<ColorMappingExclude> exclude) const {
    if (exclude.has(ColorMappingExclude::Tint)) return c;
    // A channel the tint removed cannot come back.
    const auto undo = [](float v, float t) { return t > 0.0f ? v / t : 0.0f; };
    // With a tint of (0.5, 1, 0), the colour (0.4, 0.6, 0.8) maps to (0.2, 0.6, 0) and comes back
    // as (0.4, 0.6, 0). The blue is lost, but nothing is divided by zero.
    return Rgb{undo(c.x, m_factors.x), undo(c.y, m_factors.y), undo(c.z, m_factors.z), c.w};
}

void TintOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // The effective value is read here once, so an override that arrives later shows up after the
    // next preparation.
    m_factors = isActive(context) ? readProperty<Overridable<Rgb>>(*getData(), u"tint").getEffectiveValue()
                                  : Rgb{1, 1, 1, 1};
}

void TintOperator::applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                                      ToneMappingOverrideErrorInfo& errors) {
    applyOverridableOverrides<Rgb>(
        *getData(), [](StringView) { return u"tint"; }, overrides, errors);
}

// ---- GreenMagentaTintOperator

GreenMagentaTintOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    declareOperatorFloat(greenMagentaTint, u"greenMagentaTint", 0.0f, -1.0f, 1.0f, UiFlags{5});
}

GreenMagentaTintOperator::GreenMagentaTintOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

// Raises green to one power and red and blue to another. For an amount of 0.5 the exponents are
// about 1.207 for red and blue and 0.854 for green, so a grey of 0.5 becomes roughly (0.433,
// 0.553, 0.433). Values of 1 stay put, and above 1 the shift runs the other way.
Rgb GreenMagentaTintOperator::apply(const Rgb& c, bool inverse) const {
    const float a = m_amount;
    if (std::fabs(a) < 0.0001f) return c;
    // The weights p, m and k add up to 1 for amounts within [-1, 1], so both exponents are
    // averages lying between about 0.707 and 1.414. They can never be 0, and their reciprocals
    // below are defined.
    const float p = std::max(a, 0.0f), m = std::max(-a, 0.0f), k = 1.0f - std::fabs(a);
    float e1 = 1.4142135f * p + 0.70710677f * m + k;
    float e2 = 1.4142135f * m + 0.70710677f * p + k;
    if (inverse) {
        // Raising x^e to the power 1/e gives x again, so the inverse needs no separate formula.
        e1 = 1.0f / e1;
        e2 = 1.0f / e2;
    }
    // A negative base has no real value for a fractional exponent. The powers therefore work on
    // absolute values, and the signs are put back afterwards. The w lane is a filler whose result
    // is dropped.
    const Rgb magnitude =
        powLanes(Rgb{std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), 0.0f}, Float4{e1, e2, e1, e1});
    const auto signOf = [](float v) { return v < 0.0f ? -1.0f : 1.0f; };
    // A green of 0 yields exactly 0 whatever the power returns for it, while red and blue at 0
    // take the power's own result.
    const float green = c.y > 0.0f ? magnitude.y : c.y < 0.0f ? -magnitude.y : 0.0f;
    return Rgb{signOf(c.x) * magnitude.x, green, signOf(c.z) * magnitude.z, c.w};
}

Rgb GreenMagentaTintOperator::mapImpl(const Rgb& color, Pixel) const { return apply(color, false); }

Rgb GreenMagentaTintOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::GreenMagentaTint) ? color : apply(color, true);
}

void GreenMagentaTintOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    m_amount = isActive(context) ? readProperty<float>(*getData(), u"greenMagentaTint") : 0.0f;
}

// ---- SaturationOperator

SaturationOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    declareOperatorFloat(saturation, u"saturation", 0.0f, -1.0f, 1.0f, UiFlags{5});
}

SaturationOperator::SaturationOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Linear, Category::Basic) {}

namespace {
// Grey (saturation at most 1e-4) stays grey; the saturation is not limited above.
Rgb shiftSaturation(const Rgb& c, float offset) {
    Hsv hsv = rgbToHsv(c);
    // A grey has no meaningful hue, so adding saturation would tint it with an arbitrary one.
    if (hsv.y > 0.0001f) hsv.y += offset;
    // A saturation of 0.3 with an offset of -0.5 would reach -0.2 and is held at 0. That colour
    // has become grey, and by the check above unmapping leaves it grey, so the mapping cannot be
    // undone there.
    hsv.y = std::max(hsv.y, 0.0f);
    Rgb result = hsvToRgb(hsv);
    result.w = c.w;
    return result;
}
}  // namespace

Rgb SaturationOperator::mapImpl(const Rgb& c, Pixel) const {
    // Neutral leaves colours as they are, without the round trip's rounding.
    if (m_offset == 0.0f) return c;
    // Negative channels are raised to 0 before the conversion. At a neutral offset this line is
    // not reached, and they pass through unchanged.
    return shiftSaturation(Rgb{std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), c.w}, m_offset);
}

Rgb SaturationOperator::unmapImpl(const Rgb& c, Flags<ColorMappingExclude> exclude) const {
    // Negative channels are not raised to 0 here as they are in mapImpl: a hexcone saturation
    // above 1 means a lowest channel below 0, and clamping it would lose the amount to take back.
    return exclude.has(ColorMappingExclude::Saturation) || m_offset == 0.0f ? c
                                                                            : shiftSaturation(c, -m_offset);
}

void SaturationOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    m_offset = isActive(context) ? readProperty<float>(*getData(), u"saturation") : 0.0f;
}

// ---- LinearToSrgbOperator and SrgbToLinearOperator

LinearToSrgbOperator::LinearToSrgbOperator()
    : UnaryColorMappingOperator(Space::Linear, Space::Gamma, Category::Hidden) {}

Rgb LinearToSrgbOperator::mapImpl(const Rgb& c, Pixel) const {
    // The colour channels are held at 0 or above because the exponent is fractional for the usual
    // gammas; at gamma 2.2, 0.2176 becomes about 0.5. The w lane is raised too, but not clamped.
    return powLanes(Rgb{std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), c.w}, m_exponent);
}

Rgb LinearToSrgbOperator::unmapImpl(const Rgb& c, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::SrgbConversion) ? c : powLanes(c, 1.0f / m_exponent);
}

void LinearToSrgbOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // Needs a gamma other than 0. There is no isActive test, so the conversion still runs when the
    // context switches operators off; otherwise linear values would move on as if they were
    // encoded.
    m_exponent = 1.0f / context.gamma;
}

SrgbToLinearOperator::SrgbToLinearOperator()
    : UnaryColorMappingOperator(Space::Gamma, Space::Linear, Category::Hidden) {}

Rgb SrgbToLinearOperator::mapImpl(const Rgb& c, Pixel) const { return powLanes(c, m_exponent); }

Rgb SrgbToLinearOperator::unmapImpl(const Rgb& c, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::SrgbConversion) ? c : powLanes(c, 1.0f / m_exponent);
}

void SrgbToLinearOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // Stores the gamma itself where the other conversion stores its reciprocal, so mapping with
    // one operator matches unmapping with the other for inputs that are not negative.
    m_exponent = context.gamma;
}

}  // namespace Verrin
