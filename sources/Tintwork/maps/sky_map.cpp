#include "sources/Tintwork/maps/sky_map.h"

#include <cmath>

#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/seeded_random.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin {

namespace Brevik {

namespace {
const GenericEnumItem s_colorModeItems[] = {
    {0, StringView(u"constantWhite")}, {1, StringView(u"realistic")}, {2, StringView(u"realisticTextured")}};

// Attached empty: the member is never shown among the parameters.
void hide(DataObjects::PropertyDefinition& property) {
    setRuntimeUserData(property.getMutableUserData(), StringView(MetadataKey::kUiVisibleIf), UiVisibleIf{});
}

bool declareClampedFloat(DataObjects::Property<float>& m, StringView name, float defaultValue, float minimum,
                         float maximum) {
    if (!registerFloatProperty(m, name)) return false;
    setPropertyDefault(m, defaultValue);
    addClampValidator(*m.property, minimum, maximum);
    return true;
}

void declareFlag(DataObjects::Property<bool>& m, StringView name, bool defaultValue) {
    if (registerBoolProperty(m, name)) setPropertyDefault(m, defaultValue);
}
}  // namespace

EnumItems getEnumItems(Sun::ColorMode) { return EnumItems(s_colorModeItems); }

Sun::Sun() {
    registerEnumProperty(colorMode, u"colorMode", ColorMode::Realistic);
    if (registerProperty(dirToSun, u"dirToSun")) {
        setPropertyDefault(dirToSun, Dir{0, 0, 1, 0});
        hide(*dirToSun.property);
    }
    if (registerProperty(dirUp, u"dirUp")) {
        setPropertyDefault(dirUp, Dir{0, 0, 1, 0});
        hide(*dirUp.property);
    }
    if (registerRgbProperty(colorMultiplier, u"colorMultiplier"))
        setPropertyDefault(colorMultiplier, Rgb{1, 1, 1, 0});
    declareClampedFloat(sizeMultiplier, u"sizeMultiplier", 1.0f, 0.1f, 64.0f);
    declareFlag(visibleDirect, u"visibleDirect", true);
    declareFlag(visibleReflect, u"visibleReflect", true);
    declareFlag(visibleRefract, u"visibleRefract", true);
    declareFlag(generatesCaustics, u"generatesCaustics", true);
    declareClampedFloat(turbidity, u"turbidity", 1.89f, 1.37f, 10.0f);
    declareClampedFloat(altitude, u"altitude", 0.0f, 0.0f, 15000.0f);
    if (registerExcludedNodesProperty(excluded, u"excluded")) hide(*excluded.property);
    declareFlag(legacyColor, u"legacyColor", false);
}

}  // namespace Brevik

namespace {

// The sky map's group registers first; this is the second of its delayed registrations.
const DataObjects::GroupRegistration<Brevik::Sun> s_sunGroup;

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kConstantWhite = 2000000.0f;
constexpr unsigned kSampleSeed = 0x1234567;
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

float sizeNormalisation(float size) {
    return SkyMap::kSunCapArea / (1.0f - std::cos(size * SkyMap::kSunRadius));
}

Rgb tinted(const Rgb& c, const Rgb& multiplier, float k) {
    return Rgb{c.x * multiplier.x * k, c.y * multiplier.y * k, c.z * multiplier.z * k, 0};
}

// 5 sum s(lambda) (x-bar, y-bar, z-bar) over the wavelength list, added to sum.
void addXyz(const float (&spectrum)[kWavelengthCount], XYZ& sum) {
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

Rgb toLinearSrgb(const XYZ& c) {
    const auto row = [&](const float(&m)[3]) { return m[0] * c.x + m[1] * c.y + m[2] * c.z; };
    return Rgb{row(kXyzToLinearSrgb[0]), row(kXyzToLinearSrgb[1]), row(kXyzToLinearSrgb[2]), 0};
}

Dir normalised(const Dir& d) {
    const float length = std::sqrt(dot(d, d));
    return Dir{d.x / length, d.y / length, d.z / length, 0};
}

// The sun direction moved onto the horizon of up along its azimuth when it lies below it; the
// frame's first axis when nothing of it is left.
Dir sunOnOrAboveHorizon(const Dir& sun, const Dir& up) {
    const Dir e = std::fabs(up.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    const Dir a = normalised(cross(up, e));
    const Dir b = normalised(cross(a, up));
    float x = dot(sun, a), y = dot(sun, b), z = dot(sun, up);
    if (z < 0.0f) z = 0.0f;
    if (x == 0.0f && y == 0.0f && z == 0.0f) x = 1.0f;
    return normalised(a * x + b * y + up * z);
}

// The PRG sun unless it is refused or its data is missing; then the spectral Hosek-Wilkie sun
// at the sun's elevation.
using SunModel = Variant<PrgSunModel, HosekSkyModelState>;

SunModel chooseSunModel(const Brevik::Sun& sun) {
    const float turbidity = *sun.turbidity.get();
    if (!*sun.legacyColor.get() && SkyMap::isPrgSunAvailable()) {
        PrgSunModel prg;
        prg.setup(turbidity, *sun.altitude.get());
        return prg;
    }
    HosekSkyModelState hosek;
    const float zenith = std::acos(heldCosine(dot(*sun.dirUp.get(), *sun.dirToSun.get()), 0.0f));
    hosek.initSpectral(kHalfPi - std::fmin(kHalfPi, zenith), turbidity, 0.0f);
    return hosek;
}

// The mean over n samples that spread the sample's zenith angle over the scaled disc's
// diameter, the Hosek-Wilkie ones with limb darkening over the unscaled disc.
Rgb spectralAverage(const Brevik::Sun& sun, int n) {
    const SunModel model = chooseSunModel(sun);
    const float c = dot(*sun.dirUp.get(), *sun.dirToSun.get());
    const float size = *sun.sizeMultiplier.get();
    Xorshift128Rng random;
    random.init(kSampleSeed);
    XYZ sum;
    float spectrum[kWavelengthCount];
    if (const HosekSkyModelState* hosek = model.getIf<HosekSkyModelState>()) {
        const float sunZenith = std::acos(heldCosine(c, 0.01f));
        for (int i = 0; i < n; ++i) {
            const float u1 = random.nextFloat();
            const float u2 = random.nextFloat();
            const float rho = std::sqrt(u1) * SkyMap::kSunRadius;
            const float theta =
                std::fmin(kPi, std::fabs((2.0f * u2 - 1.0f) * SkyMap::kSunRadius * size + sunZenith));
            hosek->solarRadiance(std::fmin(theta, kHalfPi), rho, s_wavelengths.nm, spectrum,
                                 kWavelengthCount);
            addXyz(spectrum, sum);
        }
    } else if (const PrgSunModel* prg = model.getIf<PrgSunModel>()) {
        const float sunZenith = std::acos(heldCosine(c));
        for (int i = 0; i < n; ++i) {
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
    return tinted(luminance, multiplier, sizeNormalisation(*sun.sizeMultiplier.get()));
}

Rgb SkyMap::getTotalSunFlux(const Brevik::Sun& sun, int32_t sampleCount) {
    return getAverageSunLuminance(sun, sampleCount) * getSunSolidAngleArea(*sun.sizeMultiplier.get());
}

bool SkyMap::isPrgSunAvailable() { return findPrgSunModelDataFile().hasValue(); }

// ---- SunSampler

struct alignas(16) SkyMap::SunSampler::State {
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
    s.sunDirection =
        s.model.is<PrgSunModel>() ? *s.sun.dirToSun.get() : sunOnOrAboveHorizon(*s.sun.dirToSun.get(), s.up);
    s.multiplier = *s.sun.colorMultiplier.get();
    s.size = *s.sun.sizeMultiplier.get();
    s.k = sizeNormalisation(s.size);
}

SkyMap::SunSampler::~SunSampler() = default;

Rgb SkyMap::SunSampler::sample(const Dir& d) const {
    const State& s = *m_state;
    const float gamma = std::acos(heldCosine(dot(d, s.sunDirection)));
    // Written so that a direction that is not a number misses too.
    if (!(gamma / s.size <= kSunRadius)) return Rgb{};
    const float theta = std::acos(heldCosine(dot(d, s.up)));
    float spectrum[kWavelengthCount];
    if (const HosekSkyModelState* hosek = s.model.getIf<HosekSkyModelState>())
        hosek->solarRadiance(std::fmin(theta, kHalfPi), gamma / s.size, s_wavelengths.nm, spectrum,
                             kWavelengthCount);
    else if (const PrgSunModel* prg = s.model.getIf<PrgSunModel>())
        prg->evalTransmittance(theta, s_wavelengths.nm, spectrum, kWavelengthCount);
    else
        return Rgb{};
    XYZ xyz;
    addXyz(spectrum, xyz);
    return tinted(toLinearSrgb(xyz), s.multiplier, s.k);
}

}  // namespace Verrin
