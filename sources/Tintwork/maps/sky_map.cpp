/*
 * Evaluates a procedural sky and a sun disc as linear sRGB radiance. The sun half picks a spectral
 * model, samples it at 95 wavelengths and integrates to XYZ, either averaged over the disc for
 * lighting or along one direction through SunSampler. The sky half has two phases:
 * prepareForRendering turns the registered properties into a PreparedState, then evalSky
 * dispatches on the prepared model without touching the properties. A changed parameter therefore
 * needs a new preparation. Preparation itself calls evalSky to light the ground, so the model's
 * own values must be filled in before that step.
 */
#include "sources/Tintwork/maps/sky_map.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "sources/Tintwork/SkyMap/color_space_transform.h"
#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/SkyMap/prg_sky_model_data.h"
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/seeded_random.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin {

namespace {

// Attached empty: the member is never shown among the parameters.
void hide(DataObjects::PropertyDefinition& property) {
    setRuntimeUserData(property.getMutableUserData(), StringView(MetadataKey::kUiVisibleIf), UiVisibleIf{});
}

}  // namespace

namespace Brevik {

namespace {
// The ids equal the ColorMode enumerators' values, so a number here and its enumerator have to
// change together.
const GenericEnumItem s_colorModeItems[] = {
    {0, StringView(u"constantWhite")}, {1, StringView(u"realistic")}, {2, StringView(u"realisticTextured")}};
}  // namespace

EnumItems getEnumItems(Sun::ColorMode) { return EnumItems(s_colorModeItems); }

Sun::Sun() {
    registerEnumProperty(colorMode, u"colorMode", ColorMode::Realistic);
    // The default and the hiding sit behind the registration's result because hide dereferences
    // dirToSun.property; the same pattern recurs for the other hidden properties.
    if (registerProperty(dirToSun, u"dirToSun")) {
        setPropertyDefault(dirToSun, Dir{0, 0, 1, 0});
        hide(*dirToSun.property);
    }
    if (registerProperty(dirUp, u"dirUp")) {
        setPropertyDefault(dirUp, Dir{0, 0, 1, 0});
        hide(*dirUp.property);
    }
    registerProperty(colorMultiplier, u"colorMultiplier", Rgb{1, 1, 1, 0});
    registerClampedFloatProperty(sizeMultiplier, u"sizeMultiplier", 1.0f, 0.1f, 64.0f);
    registerProperty(visibleDirect, u"visibleDirect", true);
    registerProperty(visibleReflect, u"visibleReflect", true);
    registerProperty(visibleRefract, u"visibleRefract", true);
    registerProperty(generatesCaustics, u"generatesCaustics", true);
    registerClampedFloatProperty(turbidity, u"turbidity", 1.89f, 1.37f, 10.0f);
    registerClampedFloatProperty(altitude, u"altitude", 0.0f, 0.0f, 15000.0f);
    if (registerExcludedNodesProperty(excluded, u"excluded")) hide(*excluded.property);
    registerProperty(legacyColor, u"legacyColor", false);
}

}  // namespace Brevik

namespace {

// The sky map's class and group first, then the sun's group: the two delayed registrations in
// this order.
const EntityRegistration<SkyMap> s_skyMapClass;
const DataObjects::GroupRegistration<Brevik::Sun> s_sunGroup;

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kConstantWhite = 2000000.0f;
constexpr unsigned kSampleSeed = 0x1234567;
// (830 - 360) / 5 + 1 = 95. The spectrum arrays take their length from this, and the factor 5 in
// addXyz is the same wavelength step, so a different spacing has to change all of them.
constexpr int kWavelengthCount = 95;  // 360, 365, ... 830 nm

// CIE XYZ to linear sRGB (Rec. 709 primaries, D65 white).
constexpr float kXyzToLinearSrgb[3][3] = {
    {3.2406f, -1.5372f, -0.4986f}, {-0.9689f, 1.8758f, 0.0415f}, {0.0557f, -0.2040f, 1.0570f}};

struct Wavelengths {
    float nm[kWavelengthCount];
    Wavelengths() {
        for (int i = 0; i < kWavelengthCount; ++i) nm[i] = 360.0f + 5.0f * float(i);
    }
};
const Wavelengths s_wavelengths;

// A dot product of unit vectors may leave [-1, 1] by rounding; arc-cosines never see that.
// NaN stays NaN, for the callers to refuse.
float heldCosine(float c, float low = -1.0f) { return c < low ? low : c > 1.0f ? 1.0f : c; }

// Ratio of the unit disc's cap area to the scaled one's: 1 at size 1, about 1/4 at size 2, since
// the area grows with the square of the radius. Multiplying by it keeps the flux constant.
// getSunSolidAngleArea contains the same 1 - cos(...) term, which cancels in the product together
// with its rounding at small sizes, so both must keep the same form.
float sizeNormalisation(float size) {
    return SkyMap::kSunCapArea / (1.0f - std::cos(size * SkyMap::kSunRadius));
}

Rgb tinted(const Rgb& c, const Rgb& multiplier, float k) {
    return Rgb{c.x * multiplier.x * k, c.y * multiplier.y * k, c.z * multiplier.z * k, 0};
}

// 5 sum s(lambda) (x-bar, y-bar, z-bar) over the wavelength list, added to sum.
void addXyz(const float (&spectrum)[kWavelengthCount], XYZ& sum) {
    // Sums this spectrum apart from the running total and scales it by the step afterwards. The
    // callers' accumulators, like this one, rely on a default-made XYZ being zero.
    XYZ xyz;
    for (int i = 0; i < kWavelengthCount; ++i) {
        const Float4& cmf = Detail::colourMatchingRow(i);
        xyz.x += spectrum[i] * cmf.x;
        xyz.y += spectrum[i] * cmf.y;
        xyz.z += spectrum[i] * cmf.z;
    }
    sum.x += 5.0f * xyz.x;
    sum.y += 5.0f * xyz.y;
    sum.z += 5.0f * xyz.z;
}

// No clamping happens here: a colour outside the sRGB gamut comes out with a negative channel, and
// callers that must not pass one on go through atLeastZero.
Rgb toLinearSrgb(const XYZ& c) {
    const auto row = [&](const float(&m)[3]) { return m[0] * c.x + m[1] * c.y + m[2] * c.z; };
    return Rgb{row(kXyzToLinearSrgb[0]), row(kXyzToLinearSrgb[1]), row(kXyzToLinearSrgb[2]), 0};
}

// Two horizontal axes (a, b) that make a right-handed frame with up.
struct HorizonFrame {
    Dir a, b;
};
HorizonFrame horizonFrame(const Dir& up) {
    // The helper axis must not be nearly parallel to up, or the cross product would vanish and the
    // division by its length would blow up. For up = (0, 0, 1) the x axis is taken, which gives a
    // = (0, 1, 0) and b = (1, 0, 0).
    const Dir e = std::fabs(up.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    const Dir a = normaliseByDivision(cross(up, e));
    return {a, normaliseByDivision(cross(a, up))};
}

// The sun direction moved onto the horizon of up along its azimuth when it lies below it; the
// frame's first axis when nothing of it is left.
Dir sunOnOrAboveHorizon(const Dir& sun, const Dir& up) {
    const HorizonFrame f = horizonFrame(up);
    // Splits the sun into two horizontal parts and a height, so that only the height is changed.
    // With up = (0, 0, 1), a sun at (0.6, 0, -0.8) has its height raised to 0 and is normalised to
    // (1, 0, 0), while (0, 0, -1) leaves nothing and falls back to the first axis.
    float x = dot(sun, f.a), y = dot(sun, f.b), z = dot(sun, up);
    if (z < 0.0f) z = 0.0f;
    if (x == 0.0f && y == 0.0f && z == 0.0f) x = 1.0f;
    return normaliseByDivision(f.a * x + f.b * y + up * z);
}

// The PRG sun unless it is refused or its data is missing; then the spectral Hosek-Wilkie sun
// at the sun's elevation.
using SunModel = Variant<PrgSunModel, HosekSkyModelState>;

SunModel chooseSunModel(const Brevik::Sun& sun) {
    const float turbidity = *sun.turbidity.get();
    // legacyColor is tested first, so the data file is not looked for when the Hosek-Wilkie sun is
    // asked for.
    if (!*sun.legacyColor.get() && SkyMap::isPrgSunAvailable()) {
        PrgSunModel prg;
        prg.setup(turbidity, *sun.altitude.get());
        return prg;
    }
    HosekSkyModelState hosek;
    // The lower limit 0 treats a sun below the horizon as one on it, so the elevation passed on
    // stays within [0, pi/2]. A dot product that is not a number also ends at elevation 0, because
    // fmin returns its other argument.
    const float zenith = std::acos(heldCosine(dot(*sun.dirUp.get(), *sun.dirToSun.get()), 0.0f));
    hosek.initSpectral(kHalfPi - std::fmin(kHalfPi, zenith), turbidity, 0.0f);
    return hosek;
}

// The mean over n samples that spread the sample's zenith angle over the scaled disc's
// diameter, the Hosek-Wilkie ones with limb darkening over the unscaled disc.
Rgb spectralAverage(const Brevik::Sun& sun, int n) {
    // The model is chosen once for all samples. n must be at least 1 because the sum is divided by
    // it; getAverageSunLuminance raises smaller counts before calling.
    const SunModel model = chooseSunModel(sun);
    const float c = dot(*sun.dirUp.get(), *sun.dirToSun.get());
    const float size = *sun.sizeMultiplier.get();
    Xorshift128Rng random;
    // A fixed seed restarts the sequence on each call, which makes the result repeatable for equal
    // arguments.
    random.init(kSampleSeed);
    XYZ sum;
    float spectrum[kWavelengthCount];
    if (const HosekSkyModelState* hosek = model.getIf<HosekSkyModelState>()) {
        // The lower limit 0.01 keeps the disc's centre just above the horizon, at most about 89.4
        // degrees from the zenith.
        const float sunZenith = std::acos(heldCosine(c, 0.01f));
        for (int i = 0; i < n; ++i) {
            const float u1 = random.nextFloat();
            const float u2 = random.nextFloat();
            // The square root spreads the samples evenly over the disc's area instead of crowding
            // them at the centre: u1 = 0.25 gives half the radius, inside which a quarter of the
            // area lies.
            const float rho = std::sqrt(u1) * SkyMap::kSunRadius;
            // u2 in [0, 1) runs across the diameter, from -size * kSunRadius to +size * kSunRadius
            // around the sun's zenith angle. fabs folds an offset that passes the zenith back to
            // the other side: with the sun at the zenith and size 1, u2 = 0 gives -0.00445, hence
            // 0.00445.
            const float theta =
                std::fmin(kPi, std::fabs((2.0f * u2 - 1.0f) * SkyMap::kSunRadius * size + sunZenith));
            // The part of the disc that reaches below the horizon is evaluated at the horizon.
            hosek->solarRadiance(std::fmin(theta, kHalfPi), rho, s_wavelengths.nm, spectrum,
                                 kWavelengthCount);
            addXyz(spectrum, sum);
        }
    } else if (const PrgSunModel* prg = model.getIf<PrgSunModel>()) {
        // No horizon limit applies here: unlike the Hosek-Wilkie branch, zenith angles beyond 90
        // degrees reach the model as they are.
        const float sunZenith = std::acos(heldCosine(c));
        for (int i = 0; i < n; ++i) {
            // Draws and drops one number, so that this branch takes the second number of each pair
            // just as the other branch does, and both models see the same zenith offsets for the
            // same n.
            random.nextFloat();
            const float u = random.nextFloat();
            const float theta =
                std::fmin(kPi, std::fabs((2.0f * u - 1.0f) * SkyMap::kSunRadius * size + sunZenith));
            prg->evalTransmittance(theta, s_wavelengths.nm, spectrum, kWavelengthCount);
            addXyz(spectrum, sum);
        }
    }
    const float inverse = 1.0f / float(n);
    return toLinearSrgb(XYZ{sum.x * inverse, sum.y * inverse, sum.z * inverse, 0});
}

}  // namespace

float SkyMap::getSunSolidAngleArea(float sizeMultiplier) {
    return 2.0f * kPi * (1.0f - std::cos(sizeMultiplier * kSunRadius));
}

Rgb SkyMap::getAverageSunLuminance(const Brevik::Sun& sun, int32_t sampleCount) {
    const Rgb multiplier = *sun.colorMultiplier.get();
    // Returns before the model is set up and before the colour mode is looked at. One positive
    // channel is enough to go on, so (1, 0, 0) is evaluated in full.
    if (multiplier.x <= 0.0f && multiplier.y <= 0.0f && multiplier.z <= 0.0f) return Rgb{};
    Rgb luminance;
    switch (*sun.colorMode.get()) {
        case Brevik::Sun::ColorMode::ConstantWhite:
            luminance = Rgb{kConstantWhite, kConstantWhite, kConstantWhite, 0};
            break;
        case Brevik::Sun::ColorMode::Realistic:
        case Brevik::Sun::ColorMode::RealisticTextured:
            luminance = spectralAverage(sun, sampleCount < 1 ? 1 : sampleCount);
            break;
        default:
            Detail::throwStopException("Tintwork/maps/SkyMap", 522);
    }
    // The constant white is normalised as well, so its total flux does not depend on the size
    // either: with a white multiplier, 2000000 times the unit disc's 6.217e-5 sr is about 124.3
    // per channel.
    return tinted(luminance, multiplier, sizeNormalisation(*sun.sizeMultiplier.get()));
}

Rgb SkyMap::getTotalSunFlux(const Brevik::Sun& sun, int32_t sampleCount) {
    return getAverageSunLuminance(sun, sampleCount) * getSunSolidAngleArea(*sun.sizeMultiplier.get());
}

bool SkyMap::isPrgSunAvailable() { return findPrgSunModelDataFile().hasValue(); }

// ---- SunSampler

struct alignas(16) SkyMap::SunSampler::State {
    // A private copy, so later edits to the caller's Sun do not reach a sampler that is already in
    // use.
    Brevik::Sun sun;
    SunModel model;
    float k = 1;
    Dir sunDirection;
    // The copy's values that every sample reads.
    Dir up;
    Rgb multiplier;
    float size = 1;
};

SkyMap::SunSampler::SunSampler(const Brevik::Sun& sun) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    // Copies the values one by one into the sampler's own properties. A property added to Sun
    // needs a line here, and the copying has to precede chooseSunModel, which reads the copy.
    s.sun.colorMode.set(*sun.colorMode.get());
    s.sun.dirToSun.set(*sun.dirToSun.get());
    s.sun.dirUp.set(*sun.dirUp.get());
    s.sun.colorMultiplier.set(*sun.colorMultiplier.get());
    s.sun.sizeMultiplier.set(*sun.sizeMultiplier.get());
    s.sun.visibleDirect.set(*sun.visibleDirect.get());
    s.sun.visibleReflect.set(*sun.visibleReflect.get());
    s.sun.visibleRefract.set(*sun.visibleRefract.get());
    s.sun.generatesCaustics.set(*sun.generatesCaustics.get());
    s.sun.turbidity.set(*sun.turbidity.get());
    s.sun.altitude.set(*sun.altitude.get());
    s.sun.excluded.set(*sun.excluded.get());
    s.sun.legacyColor.set(*sun.legacyColor.get());

    s.model = chooseSunModel(s.sun);
    s.up = *s.sun.dirUp.get();
    // The PRG disc stays where the sun points, even below the horizon. The Hosek-Wilkie model was
    // set up for an elevation of at least 0, so its disc is moved onto the horizon to match.
    s.sunDirection =
        s.model.is<PrgSunModel>() ? *s.sun.dirToSun.get() : sunOnOrAboveHorizon(*s.sun.dirToSun.get(), s.up);
    s.multiplier = *s.sun.colorMultiplier.get();
    s.size = *s.sun.sizeMultiplier.get();
    s.k = sizeNormalisation(s.size);
}

SkyMap::SunSampler::~SunSampler() = default;

Rgb SkyMap::SunSampler::sample(const Dir& d) const {
    const State& s = *m_state;
    // Dividing the angle to the sun's centre by the size maps the scaled disc back to the unscaled
    // one. At size 4, a direction two unit radii from the centre becomes half a radius: inside the
    // disc, and with the limb darkening of that point.
    const float gamma = std::acos(heldCosine(dot(d, s.sunDirection)));
    // Written so that a direction that is not a number misses too.
    if (!(gamma / s.size <= kSunRadius)) return Rgb{};
    const float theta = std::acos(heldCosine(dot(d, s.up)));
    float spectrum[kWavelengthCount];
    // The mapped angle goes to the Hosek-Wilkie sun for its limb darkening; the PRG sun gets the
    // zenith angle alone, so its disc varies only with height.
    if (const HosekSkyModelState* hosek = s.model.getIf<HosekSkyModelState>())
        hosek->solarRadiance(std::fmin(theta, kHalfPi), gamma / s.size, s_wavelengths.nm, spectrum,
                             kWavelengthCount);
    else if (const PrgSunModel* prg = s.model.getIf<PrgSunModel>())
        prg->evalTransmittance(theta, s_wavelengths.nm, spectrum, kWavelengthCount);
    else
        return Rgb{};
    XYZ xyz;
    addXyz(spectrum, xyz);
    // k was fixed in the constructor from the same size that widens the disc test, so a larger
    // disc is dimmer in proportion to its area.
    return tinted(toLinearSrgb(xyz), s.multiplier, s.k);
}

// ---- SkyMap

namespace {

const GenericEnumItem s_modelItems[] = {{0, StringView(u"preetham")},
                                        {1, StringView(u"rawafake")},
                                        {2, StringView(u"hosek")},
                                        {3, StringView(u"prg")}};

// The Perez term divides by the cosine of the zenith angle, so preetham must not be evaluated at a
// height of 0.
constexpr float kLift = 0.001f;  // how far above the horizon the models are held
// 44 x 88 = 3872 sky evaluations per preparation when the ground is lit by the sky.
constexpr int kGroundRings = 44, kGroundSectors = 88;

// Linear sRGB to CIE XYZ: the exact inverse of kXyzToLinearSrgb, worked out in double.
struct LinearSrgbToXyz {
    // Derived from the forward matrix when the program starts, so a change to kXyzToLinearSrgb
    // carries over by itself. Double precision keeps the round trip through toXyz and toLinearSrgb
    // close to the identity.
    float m[3][3];
    LinearSrgbToXyz() {
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = kXyzToLinearSrgb[r][c];
        // Expansion along the first row; a matrix with determinant 0 would have no inverse.
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r) over the determinant.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                m[r][c] = float((a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det);
            }
    }
};
const LinearSrgbToXyz s_srgbToXyz;

XYZ toXyz(const Rgb& c) {
    const auto row = [&](const float(&m)[3]) { return m[0] * c.x + m[1] * c.y + m[2] * c.z; };
    return XYZ{row(s_srgbToXyz.m[0]), row(s_srgbToXyz.m[1]), row(s_srgbToXyz.m[2]), 0};
}

// fmax returns its other argument for a NaN, so a channel that is not a number becomes 0 as well.
Rgb atLeastZero(const Rgb& c) {
    return Rgb{std::fmax(c.x, 0.0f), std::fmax(c.y, 0.0f), std::fmax(c.z, 0.0f), 0};
}

Float4 splat(float v) { return Float4{v, v, v, v}; }

// The datasets of a test's scope, when one lives.
std::atomic<const SkyMap::ScopedHosekDatasetsForTests*> s_hosekScope{nullptr};

// The returned condition holds the function pointer and reads "mode" each time it is called, so it
// follows the current choice and not the one at registration.
UiEnabledIf whenMode(bool (*test)(SkyMap::Model)) {
    return UiEnabledIf{
        [test](const GenericDataObject& data) { return test(readProperty<SkyMap::Model>(data, u"mode")); }};
}
void enableWhen(DataObjects::PropertyDefinition& property, bool (*test)(SkyMap::Model)) {
    setUiEnabledIfUserData(property.getMutableUserData(), whenMode(test));
}
// Turbidity feeds the preetham, hosek and prg branches of prepareForRendering; the rawafake branch
// takes its look from its own colours and glows.
bool notRawafake(SkyMap::Model m) { return m != SkyMap::Model::Rawafake; }
bool isPrg(SkyMap::Model m) { return m == SkyMap::Model::Prg; }
bool isRawafake(SkyMap::Model m) { return m == SkyMap::Model::Rawafake; }

// A plain division by 255 without a transfer curve: the default zenith (16, 59, 132) is stored as
// about (0.063, 0.231, 0.518).
Rgb rgb255(int r, int g, int b) { return Rgb{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0}; }

}  // namespace

EnumItems getEnumItems(SkyMap::Model) { return EnumItems(s_modelItems); }

// prepareForRendering and whenMode look the values up by these names, not through the members, so
// a renamed property has to be renamed there too.
SkyMap::Data::Data() {
    if (registerProperty(dirUp, u"dirUp")) {
        setPropertyDefault(dirUp, Dir{0, 0, 1, 0});
        hide(*dirUp.property);
    }
    registerStringProperty(name, u"name");
    if (registerProperty(sunDirTo, u"sun_dirTo")) {
        setPropertyDefault(sunDirTo, Dir{0, 0, 1, 0});
        hide(*sunDirTo.property);
    }
    if (registerRgbProperty(sunTotalFlux, u"sun_totalFlux")) {
        setPropertyDefault(sunTotalFlux, Rgb{});
        hide(*sunTotalFlux.property);
    }
    registerEnumProperty(mode, u"mode", Model::Prg);
    if (registerFloatProperty(multiplier, u"multiplier")) {
        // Bounded below only, through a validator, unlike the clamped properties with two limits.
        setPropertyDefault(multiplier, 1.0f);
        multiplier.property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(0.0f));
    }
    registerClampedFloatProperty(horizonBlur, u"horizonBlur", 0.0f, 0.0f, 1.0f);
    registerProperty(groundColor, u"groundColor", Rgb{0.2f, 0.2f, 0.2f, 0});
    registerProperty(skyAffectGround, u"skyAffectGround", true);
    if (registerClampedFloatProperty(turbidity, u"turbidity", 2.5f, 1.7f, 10.0f))
        enableWhen(*turbidity.property, notRawafake);
    if (registerClampedFloatProperty(prgAltitude, u"prg_altitude", 0.0f, 0.0f, 15000.0f)) {
        enableWhen(*prgAltitude.property, isPrg);
        setQuantityUserData(prgAltitude.property->getMutableUserData(), StringView(MetadataKey::kQuantity),
                            Quantity(LengthUnit::Kind::None));
    }
    if (registerBoolProperty(prgEnableVolumeShader, u"prg_enableVolumeShader")) {
        setPropertyDefault(prgEnableVolumeShader, false);
        enableWhen(*prgEnableVolumeShader.property, isPrg);
    }
    if (registerFloatProperty(prgVolumeShaderScale, u"prg_volumeShaderScale")) {
        setPropertyDefault(prgVolumeShaderScale, 1.0f);
        enableWhen(*prgVolumeShaderScale.property, isPrg);
    }
    if (registerRgbProperty(rawafakeZenith, u"rawafake_zenith")) {
        setPropertyDefault(rawafakeZenith, rgb255(16, 59, 132));
        enableWhen(*rawafakeZenith.property, isRawafake);
    }
    if (registerRgbProperty(rawafakeHorizon, u"rawafake_horizon")) {
        setPropertyDefault(rawafakeHorizon, rgb255(73, 115, 139));
        enableWhen(*rawafakeHorizon.property, isRawafake);
    }
    if (registerClampedFloatProperty(rawafakeSunGlow, u"rawafake_sunGlow", 1.0f, 0.0f, 1.0f))
        enableWhen(*rawafakeSunGlow.property, isRawafake);
    if (registerClampedFloatProperty(rawafakeSunSideGlow, u"rawafake_sunSideGlow", 0.2f, 0.0f, 1.0f))
        enableWhen(*rawafakeSunSideGlow.property, isRawafake);
}

struct alignas(16) SkyMap::PreparedState {
    // The model that draws after the fallbacks, which can differ from the "mode" property; evalSky
    // and the PRG queries test this value.
    int32_t model = 0;
    float blur = 0;
    float multiplier = 0;
    // Kept beside the moved direction because the PRG setup takes the sun as given, below the
    // horizon included, while the other models and the ground lighting use the moved one.
    Dir givenSun;
    Dir sun;  // on or above the horizon
    Dir up;
    // Radiance with the multiplier already worked in, so evaluation must not scale it again.
    Rgb ground;
    HosekSkyModelState hosek{};
    // Set only for the PRG sky: whether the ground is seen through the atmosphere in front of it.
    bool through = false;
    PrgSkyModel prg;
    float prgHorizon = kHalfPi;
    // Preetham, lanes (x, y, Y): the normalised zenith values and the Perez coefficients.
    Float4 zenith;
    Float4 perez[5];
    // Rawafake.
    float sunGlow = 0, sunSideGlow = 0;
    Rgb horizonColor, zenithColor, sunColor;
};

namespace {

using State = SkyMap::PreparedState;

// The Perez function F(cos theta, gamma) of the three channels, each at least 1e-6.
Float4 perez(const State& s, float cosTheta, float gamma) {
    // Per channel this is (1 + k0 exp(k1 / cos theta)) (1 + k2 exp(k3 gamma) + k4 cos^2 gamma).
    // cosTheta must be above 0, which blendedOverHorizon ensures. The floor of 1e-6 matters
    // because preparePreetham divides by the result and preethamColor divides by its y channel.
    const Float4(&k)[5] = s.perez;
    const Float4 e1 = exp(k[1] * (1.0f / cosTheta));
    const Float4 e2 = exp(k[3] * gamma);
    const float cosGamma = std::cos(gamma);
    const Float4 one = splat(1.0f);
    const Float4 f = (one + k[0] * e1) * (one + k[2] * e2 + k[4] * (cosGamma * cosGamma));
    return Float4{std::fmax(f.x, 1e-6f), std::fmax(f.y, 1e-6f), std::fmax(f.z, 1e-6f), 0};
}

void preparePreetham(State& s, float turbidity, float thetaS) {
    // The coefficients below are linear in T. Within these limits the factors in perez[1] stay
    // negative, so exp(k1 / cos theta) fades to 0 towards the horizon instead of overflowing.
    const float T = std::fmin(std::fmax(turbidity, 1.7f), 10.0f);
    s.perez[0] = Float4{-0.0193f * T - 0.2592f, -0.0167f * T - 0.2608f, 0.1787f * T - 1.4630f, 0};
    s.perez[1] = Float4{-0.0665f * T + 0.0008f, -0.0950f * T + 0.0092f, -0.3554f * T + 0.4275f, 0};
    s.perez[2] = Float4{-0.0004f * T + 0.2125f, -0.0079f * T + 0.2102f, -0.0227f * T + 5.3251f, 0};
    s.perez[3] = Float4{-0.0641f * T - 0.8989f, -0.0441f * T - 1.6537f, 0.1206f * T - 2.5771f, 0};
    s.perez[4] = Float4{-0.0033f * T + 0.0452f, -0.0109f * T + 0.0529f, -0.0670f * T + 0.3703f, 0};
    const float t = thetaS, t2 = t * t, t3 = t2 * t, TT = T * T;
    // Expanded form of (4/9 - T/120)(pi - 2 thetaS). For thetaS in [0, pi/2] it stays below pi/2,
    // so the tangent is finite. With T = 2.5, a sun on the horizon gives chi = 0 and Yz = 2.4192 -
    // 0.5388, about 1.88; a sun at the zenith gives about 22.9.
    const float chi = 1.3962634f - 0.8888889f * t - (0.026179941f * T - 0.016666668f * T * t);
    const float Yz = std::fmax(0.0f, (4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f);
    const float xz = TT * (0.00166f * t3 - 0.00375f * t2 + 0.00209f * t) +
                     T * (-0.02903f * t3 + 0.06377f * t2 - 0.03202f * t + 0.00394f) +
                     (0.11693f * t3 - 0.21196f * t2 + 0.06052f * t + 0.25886f);
    const float yz = TT * (0.00275f * t3 - 0.00610f * t2 + 0.00317f * t) +
                     T * (-0.04214f * t3 + 0.08970f * t2 - 0.04153f * t + 0.00516f) +
                     (0.15346f * t3 - 0.26756f * t2 + 0.06670f * t + 0.26688f);
    // Needs the five coefficients stored above. Dividing by F at the zenith, where the angle to
    // the sun is thetaS, makes the product in preethamColor return exactly xz, yz and Yz, up to
    // rounding, when looking straight up.
    const Float4 f = perez(s, 1.0f, thetaS);
    s.zenith = Float4{xz / f.x, yz / f.y, Yz / f.z, 0};
}

Rgb preethamColor(const State& s, float cosTheta, float gamma) {
    const Float4 f = perez(s, cosTheta, gamma);
    const float x = s.zenith.x * f.x, y = s.zenith.y * f.y, Y = s.zenith.z * f.z;
    // From chromaticity and luminance to XYZ: X = x Y / y and Z = (1 - x - y) Y / y, so x = y =
    // 1/3 gives X = Y = Z.
    return toLinearSrgb(XYZ{x * Y / y, Y, (1.0f - x - y) * Y / y, 0});
}

Rgb hosekColor(const State& s, float cosTheta, float gamma) {
    return toLinearSrgb(XYZ{s.hosek.radiance(cosTheta, gamma, 0), s.hosek.radiance(cosTheta, gamma, 1),
                            s.hosek.radiance(cosTheta, gamma, 2), 0});
}

// The horizon handling of preetham and hosek around model(cos theta, gamma).
template <class ModelColor>
Rgb blendedOverHorizon(const State& s, const Dir& d, ModelColor&& model) {
    const float h = dot(d, s.up);
    const float gamma = std::acos(heldCosine(dot(d, s.sun)));
    if (h >= kLift) {
        // Share of the sky: 1 at h = blur, one half at the horizon, 0 at h = -blur. With blur 0.2,
        // h = 0.1 gives 0.75 and h = -0.1 gives 0.25. The test for blur 0 avoids dividing by it.
        // Only the model is scaled by the multiplier, as s.ground already contains it.
        const float w = s.blur > 0.0f ? std::fmin(1.0f, (h / s.blur + 1.0f) * 0.5f) : 1.0f;
        return model(h, gamma) * (w * s.multiplier) + s.ground * (1.0f - w);
    }
    // With blur 0 this sends h = 0 and everything below to the ground, leaving just the thin strip
    // between 0 and kLift for the code that follows.
    if (h <= -s.blur) return s.ground;
    // The double cross product is the part of d perpendicular to up. Adding a small rise to it
    // keeps the azimuth while giving the model a positive height; gamma still belongs to the
    // original direction, so the glow around the sun is not shifted. A straight-down direction has
    // returned above, since blur is at most 1.
    const Dir horizontal = cross(s.up, cross(d, s.up));
    const Dir lifted = normaliseByDivision(horizontal + s.up * kLift);
    const float w = s.blur > 0.0f ? std::fmin(1.0f, (h / s.blur + 1.0f) * 0.5f) : 1.0f;
    return model(dot(lifted, s.up), gamma) * (w * s.multiplier) + s.ground * (1.0f - w);
}

Rgb rawafakeColor(const State& s, const Dir& d) {
    const float h = dot(d, s.up);
    if (h <= -s.blur) return s.ground;
    const float c = heldCosine(dot(d, s.sun));
    const float glow = std::exp(-2.27f * std::acos(c));
    // The first term falls off exponentially with the angle to the sun; the second is a broad
    // cosine-squared lobe limited to the sun's half of the sky. Looking at the sun with the
    // default glows gives 5 * 1 + 0.2 = 5.2.
    const float m = 5.0f * s.sunGlow * glow + s.sunSideGlow * std::fmax(0.0f, c) * std::fmax(0.0f, c);
    // The horizon colour holds up to h = 0.29, then blends linearly to the zenith colour at h = 1,
    // as 0.71 * 1.4084506 = 1; h = 0.645 is halfway.
    const float g = std::fmax(0.0f, (h - 0.29f) * 1.4084506f);
    const float w = s.blur > 0.0f ? std::fmin(1.0f, (h / s.blur + 1.0f) * 0.5f) : 1.0f;
    const Rgb gradient = s.horizonColor * (1.0f - g) + s.zenithColor * g;
    const Rgb tint = Rgb{1, 1, 1, 0} + s.sunColor * m;
    return tint * gradient * (12.0f * s.multiplier * w) + s.ground * (1.0f - w);
}

// The PRG sky, or the ground beyond its horizon, at one direction of zenith angle theta.
XYZ prgValue(const State& s, float theta, const Dir& d) {
    // Only the sky takes the multiplier here. Beyond the horizon the ground is returned bare or,
    // with s.through set, dimmed by the atmosphere along the ray with the atmosphere's own
    // radiance added in front.
    if (theta < s.prgHorizon) return s.prg.evalRadiance(theta, d) * s.multiplier;
    const XYZ ground = toXyz(s.ground);
    if (!s.through) return ground;
    return ground * s.prg.evalTransmittance(theta, FLT_MAX) + s.prg.evalRadiance(theta, d) * s.multiplier;
}

// The PRG horizon's smoothing band: a quartic through five values around the horizon angle H
// replaces the step from sky to ground there. value(alpha, direction) gives a node's value.
template <class Value>
XYZ smoothedAcrossPrgHorizon(const State& s, float theta, const Dir& d, Value&& value) {
    // With blur 0 the offsets c and delta stay 0, nodes 1 to 3 coincide at H and the band test
    // below cannot succeed, so the weights with their zero denominators are never computed. At
    // blur 1, c is 0.0175 and delta about pi/4.
    const float x = powApprox(splat(s.blur), splat(0.7f)).x;
    float c = 0, delta = 0;
    if (x >= 0.001f) {
        // From x = 0.001 on, c is positive and delta exceeds it by at least 0.01, which keeps the
        // five angles strictly increasing and the weights finite.
        c = std::fmin(1.943f * x - 0.001933f, 0.0175f);
        delta = std::fmax((kHalfPi - std::acos(heldCosine(x))) * 0.5f, c + 0.01f);
    }
    const float H = s.prgHorizon;
    const float alpha[5] = {H - delta - 0.01f, H - delta, H - c, H + delta, H + delta + 0.002f};
    // Only the span from node 1 to node 3 is replaced; nodes 0 and 4 lie outside and shape the
    // curve. At node 1 or node 3 that node's weight is 1 and the others are 0, so the band joins
    // the unsmoothed values without a step.
    if (!(theta > alpha[1] && theta < alpha[3])) return value(theta, d);
    const Dir p = normaliseByDivision(d - s.up * dot(d, s.up));
    XYZ sum;
    for (int k = 0; k < 5; ++k) {
        float weight = 1;
        // Lagrange weights: they sum to 1, but single ones can be negative, so the blend can leave
        // the range of its five values.
        for (int j = 0; j < 5; ++j)
            if (j != k) weight *= (theta - alpha[j]) / (alpha[k] - alpha[j]);
        // Adding cot(alpha) of up to the unit horizontal direction gives a vector whose zenith
        // angle is alpha at d's azimuth; for alpha = 45 degrees both parts have length 1.
        const Dir dk = normaliseByDivision(p + s.up * (std::cos(alpha[k]) / std::sin(alpha[k])));
        sum = sum + value(alpha[k], dk) * weight;
    }
    return sum;
}

Rgb prgColor(const State& s, const Dir& d) {
    const float theta = std::acos(heldCosine(dot(d, s.up)));
    const XYZ v =
        smoothedAcrossPrgHorizon(s, theta, d, [&](float a, const Dir& v) { return prgValue(s, a, v); });
    // Negative channels can come from the gamut conversion and from the quartic's overshoot; both
    // are cut off here, after the conversion.
    return atLeastZero(toLinearSrgb(v));
}

Rgb evalSky(const State& s, const Dir& d) {
    switch (s.model) {
        case 0:
            return blendedOverHorizon(
                s, d, [&](float cosTheta, float gamma) { return preethamColor(s, cosTheta, gamma); });
        case 1:
            return rawafakeColor(s, d);
        case 2:
            return atLeastZero(blendedOverHorizon(
                s, d, [&](float cosTheta, float gamma) { return hosekColor(s, cosTheta, gamma); }));
        case 3:
            return prgColor(s, d);
        default:
            Detail::throwStopException("Tintwork/maps/SkyMap", 615);
    }
}

// "groundColor" as the Hosek-Wilkie and PRG skies' XYZ albedo, through the working space.
void groundAlbedo(const Rgb& g, float (&albedo)[3]) {
    const ColorSpaceTransform& space = ColorSpaceTransform::current();
    // The steps have to keep this order: into the working space, scaled by its white there, then
    // to XYZ with that space's own matrix.
    const Rgb working = applyRows(space.fromSrgb, g);
    const Rgb scaled{working.x * space.whiteScale.x, working.y * space.whiteScale.y,
                     working.z * space.whiteScale.z, 0};
    const Rgb xyz = applyRows(space.toXyz, scaled);
    albedo[0] = xyz.x;
    albedo[1] = xyz.y;
    albedo[2] = xyz.z;
}

const HosekXyzData* hosekDatasets() {
    // Read at each preparation, so a scope affects the preparations that start while it lives and
    // not a state that is already prepared.
    if (const SkyMap::ScopedHosekDatasetsForTests* scope = s_hosekScope.load(std::memory_order_acquire))
        return scope->datasets();
    return hosekXyzData();
}

}  // namespace

// m_data is declared before m_previous, so the datasets are loaded before the exchange makes this
// scope visible. Scopes form a stack through m_previous and must end in reverse order, or the
// store in the destructor would bring back a scope that is gone.
SkyMap::ScopedHosekDatasetsForTests::ScopedHosekDatasetsForTests(const std::string& folder)
    : m_data(loadHosekXyzData(folder)), m_previous(s_hosekScope.exchange(this)) {}

SkyMap::ScopedHosekDatasetsForTests::~ScopedHosekDatasetsForTests() { s_hosekScope.store(m_previous); }

SkyMap::SkyMap() : m_state(std::make_unique<PreparedState>()) {}
SkyMap::~SkyMap() = default;

KESTRIX_ENTITY_CLASS(SkyMap, s_skyMapClass)

void SkyMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    PreparedState& s = *m_state;
    // Starts from the defaults so that nothing of an earlier model survives, for example a
    // sunColor from a lit rawafake sky when the new flux is zero.
    s = PreparedState{};
    // 1. The effective model: a model without its data gives way to the next one.
    s.blur = readProperty<float>(data, u"horizonBlur");
    s.multiplier = readProperty<float>(data, u"multiplier");
    s.model = int32_t(readProperty<Model>(data, u"mode"));
    // The order of the tests makes the fallbacks chain: prg without its file becomes hosek, and
    // only then is the hosek data looked up, so lacking both ends at preetham. When case 2 below
    // is reached, hosekData is not null.
    if (s.model == int32_t(Model::Prg) && !isPrgSkyAvailable()) s.model = int32_t(Model::Hosek);
    const HosekXyzData* hosekData = s.model == int32_t(Model::Hosek) ? hosekDatasets() : nullptr;
    if (s.model == int32_t(Model::Hosek) && !hosekData) s.model = int32_t(Model::Preetham);
    // 2.-4. The frame and the sun.
    s.up = readProperty<Dir>(data, u"dirUp");
    s.givenSun = readProperty<Dir>(data, u"sun_dirTo");
    s.sun = sunOnOrAboveHorizon(s.givenSun, s.up);
    // Limited to pi/2 because the hosek setup takes pi/2 - thetaS as the sun's elevation, which
    // must not turn negative by rounding.
    const float thetaS = std::fmin(kHalfPi, std::acos(heldCosine(dot(s.sun, s.up))));
    const float turbidity = readProperty<float>(data, u"turbidity");
    const Rgb groundColor = readProperty<Rgb>(data, u"groundColor");
    const Rgb flux = readProperty<Rgb>(data, u"sun_totalFlux");
    // 5. The model's own values.
    switch (s.model) {
        case 0:
            preparePreetham(s, turbidity, thetaS);
            break;
        case 1: {
            s.sunGlow = readProperty<float>(data, u"rawafake_sunGlow");
            s.sunSideGlow = readProperty<float>(data, u"rawafake_sunSideGlow");
            s.horizonColor = readProperty<Rgb>(data, u"rawafake_horizon");
            s.zenithColor = readProperty<Rgb>(data, u"rawafake_zenith");
            // Normalised to mean 1; a flux whose channels cancel has no colour to normalise.
            const float sum = flux.x + flux.y + flux.z;
            // A flux of (4, 2, 0) has the sum 6 and is scaled by 0.5 to (2, 1, 0), so brightness
            // drops out and only the hue tints the glow. Otherwise sunColor stays zero and the
            // glow vanishes.
            if ((flux.x > 0.0f || flux.y > 0.0f || flux.z > 0.0f) && sum > 0.0f)
                s.sunColor = flux * (3.0f / sum);
            break;
        }
        case 2: {
            float albedo[3];
            groundAlbedo(groundColor, albedo);
            s.hosek.initXyz(*hosekData, turbidity, albedo, kHalfPi - thetaS);
            break;
        }
        case 3: {
            float albedo[3];
            groundAlbedo(groundColor, albedo);
            s.prg.setup(albedo, s.givenSun, s.up, turbidity, readProperty<float>(data, u"prg_altitude"));
            s.prgHorizon = s.prg.horizonAngle();
            s.through = readProperty<bool>(data, u"skyAffectGround");
            break;
        }
        default:
            Detail::throwStopException("Tintwork/maps/SkyMap", 707);
    }
    // 6. The ground: lit by the sky and the sun, or the plain albedo.
    if (!readProperty<bool>(data, u"skyAffectGround")) {
        // A fixed brightness instead of computed lighting; blur is still in place here because it
        // is only cleared further down.
        s.ground = groundColor * (20.0f * s.multiplier);
        return;
    }
    const float blur = s.blur;
    // s.ground is still zero at this point, and a blur would mix that black into the low sky
    // directions and darken the sum. The value is put back once the ground is known.
    s.blur = 0;
    const HorizonFrame f = horizonFrame(s.up);
    Rgb sum;
    for (int i = 0; i < kGroundRings; ++i) {
        // Rings of equal area on the unit disc, lifted to the hemisphere, give directions whose
        // density is proportional to the cosine with up, so a plain mean equals the irradiance
        // over pi. The lowest ring has height sqrt(0.5 / 44), about 0.107, well above kLift.
        const float u = (float(i) + 0.5f) / float(kGroundRings);
        const float radius = std::sqrt(u), height = std::sqrt(1.0f - u);
        for (int j = 0; j < kGroundSectors; ++j) {
            const float phi = (float(j) + 0.5f) * (2.0f * kPi / float(kGroundSectors));
            const Dir d = f.a * (radius * std::cos(phi)) + f.b * (radius * std::sin(phi)) + s.up * height;
            sum = sum + evalSky(s, d);
        }
    }
    const float sunHeight = dot(s.sun, s.up);
    // Radiance of a matt surface: albedo times the mean sky radiance plus the sun's flux times its
    // cosine over pi. s.sun is on or above the horizon, so the sun's term does not subtract light;
    // a sun on the horizon adds about nothing.
    s.ground = groundColor * (sum * (1.0f / float(kGroundRings * kGroundSectors)) + flux * (sunHeight / kPi));
    s.blur = blur;
}

Rgb SkyMap::eval(const Dir& direction) const { return evalSky(*m_state, direction); }

XYZ SkyMap::evalRadiance(float zenithAngle, const Dir& direction) const {
    const PreparedState& s = *m_state;
    if (s.model != int32_t(Model::Prg)) return XYZ{};
    // Uses the radiance on both sides of the horizon and leaves out the ground colour and the
    // multiplier, unlike prgColor.
    return smoothedAcrossPrgHorizon(s, zenithAngle, direction,
                                    [&](float a, const Dir& v) { return s.prg.evalRadiance(a, v); });
}

XYZ SkyMap::evalTransmittance(float zenithAngle, float distance) const {
    const PreparedState& s = *m_state;
    if (s.model != int32_t(Model::Prg)) return XYZ{1, 1, 1, 0};
    return s.prg.evalTransmittance(zenithAngle, distance);
}

XYZ SkyMap::getMaximumTransmittance() { return XYZ{1.0058254f, 1.0f, 1.015046f, 0}; }

bool SkyMap::isPrgSkyAvailable() { return findPrgSkyModelDataFile().hasValue(); }

SkyMap::Model SkyMap::effectiveModel() const { return Model(m_state->model); }
Rgb SkyMap::groundColor() const { return m_state->ground; }
Dir SkyMap::shadingSunDirection() const { return m_state->sun; }

RgbAlpha SkyMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    Rgb c;
    if (context.isMaterialPreview()) {
        // The swatch's disc shows the upper hemisphere about +z, its corners the lower one.
        const Pos uvw = context.getUvw(0);
        // Clamping keeps coordinates outside [0, 1] on the swatch's edge.
        const float x = std::fmin(std::fmax(2.0f * uvw.x - 1.0f, -1.0f), 1.0f);
        const float y = std::fmin(std::fmax(2.0f * uvw.y - 1.0f, -1.0f), 1.0f);
        const float phi = std::atan2(y, x);
        const float r2 = x * x + y * y;
        float r = std::sqrt(r2);
        // Folds the corners back inside the unit radius: r = 1.414 becomes 0.586 and z about
        // -0.81. At r = 1 both sides give z = 0, so the two hemispheres meet without a gap.
        if (r2 > 1.0f) r = 2.0f - r;
        float z = std::sqrt(std::fmax(0.0f, 1.0f - r * r));
        if (r2 > 1.0f) z = -z;
        c = eval(Dir{r * std::cos(phi), r * std::sin(phi), z, 0}) * 0.2f;
    } else {
        c = eval(context.getRay().direction);
    }
    return RgbAlpha{c.x, c.y, c.z, 1};
}

MonoAlpha SkyMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const RgbAlpha c = evalColorImpl(context, cache);
    // The plain mean of the three channels, not a weighted luminance.
    return MonoAlpha{(c.x + c.y + c.z) / 3.0f, 1};
}

Dir SkyMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

}  // namespace Verrin
