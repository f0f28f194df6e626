/*
 * Turns a surface position into a grey value from an escape-time fractal. The constructor of Data
 * registers the parameters with ranges and defaults, and prepareForRendering copies them, clamped
 * again, into m_prepared. Evaluation then reads only that snapshot: the UV mapper gives a
 * coordinate pair, computeValue picks the formula for the stored type, and the formula hands its
 * step function to the shared escapeTime loop. The result is the fraction of the iteration budget
 * survived, between 0 and 1, which the colour and mono evaluations wrap with an alpha.
 */
#include "sources/Tintwork/maps/fractal_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

constexpr const char* kStopSource = "sources/Tintwork/maps/FractalMap";
constexpr int32_t kTypeLine = 152;

struct FloatRange {
    float minimum, maximum, fallback;  // fallback: for a NaN
};
// The fallbacks repeat the defaults registered in Data, so a NaN renders like an untouched
// parameter; change both together. The lower end of kRRange must stay above zero because
// mandelrect divides by r.
constexpr FloatRange kPowerRange{0, 64, 2}, kSRange{-99, 99, 2}, kRRange{0.001f, 1, 0.5f},
    kFRange{0.1f, 10, 1};
// The minimum of 1 keeps the final division in escapeTime defined.
constexpr int32_t kMinimumIterations = 1, kMaximumIterations = 999;
constexpr float kJuliaBound = 2;

const GenericEnumItem s_typeItems[] = {
    {0, StringView(u"mandelbrot")}, {1, StringView(u"mandelrect")}, {2, StringView(u"julia")}};

const EntityRegistration<FractalMap> s_fractalMapClass;

// The lambda captures the wanted type by value and reads the current type from the data object
// when called, so the answer follows later changes of the property.
UiEnabledIf enabledForType(FractalMap::Type type) {
    return UiEnabledIf{[type](const GenericDataObject& data) {
        return readProperty<FractalMap::Type>(data, u"type") == type;
    }};
}

// The validators keep stored values in range; data that bypassed them is held to the same
// ranges at preparation, so that no step divides by zero.
float heldTo(float v, const FloatRange& range) {
    // NaN needs its own test because comparisons with it are false, which would let it slip
    // through an ordinary clamp.
    return std::isnan(v) ? range.fallback : Detail::clampedToRange(v, range.minimum, range.maximum);
}

struct Complex {
    float x, y;
    // Squared length, which saves a square root; bounds given to escapeTime are therefore squared
    // too, so 4 means a radius of 2.
    float norm() const noexcept { return x * x + y * y; }
};

// Steps while the orbit stays below the bound, at most `iterations` of them; the share of the
// budget that stayed inside.
template <class Step>
float escapeTime(Complex z, float bound, float iterations, const Step& step) {
    float n = 0;
    // The starting point itself is not tested, only the results of steps. With c = (1, 0) and a
    // budget of 100, the Mandelbrot orbit goes 1, then 2; the second step reaches the bound, n
    // stays 1 and the result is 0.01.
    do {
        z = step(z);
        if (z.norm() >= bound) break;
        n += 1;
    } while (n < iterations);
    return n / iterations;
}

Complex square(Complex z, Complex c) noexcept {
    return Complex{z.x * z.x - z.y * z.y + c.x, 2 * z.x * z.y + c.y};
}

// Reflects a coordinate at the nearer of the limits 1 and -1: 1.5 becomes 0.5 and -1.25 becomes
// -0.75. It reflects once, so 4 becomes -2 and remains outside.
float fold(float a) noexcept {
    if (a > 1) return 2 - a;
    if (!(a >= -1)) return -2 - a;
    return a;
}

float mandelbrot(const FractalMap::Prepared& p, float u, float v) {
    const Complex c{4 * u - 2, 4 * v - 2};
    // Points in the two largest interior regions never escape and would use the whole budget, so
    // they get its result, 1, at once. Both closed-form tests hold only for power two. At c = (0,
    // 0), a is -0.25 and q is 0.0625, so the left side is negative and the first test succeeds.
    if (p.powerIsTwo) {
        const float a = c.x - 0.25f;
        const float q = a * a + c.y * c.y;
        if (q * (q + a) < 0.25f * c.y * c.y) return 1;              // main cardioid
        if ((c.x + 1) * (c.x + 1) + c.y * c.y < 0.0625f) return 1;  // period-2 bulb
        return escapeTime(Complex{0, 0}, 4, p.iterations, [c](Complex z) { return square(z, c); });
    }
    const float power = p.power;
    // General powers go through polar form: the length is raised to the power and the angle
    // multiplied by it.
    return escapeTime(Complex{0, 0}, 4, p.iterations, [c, power](Complex z) {
        const float theta = std::atan2(z.y, z.x);
        const float rho = std::pow(std::sqrt(z.x * z.x + z.y * z.y), power);
        const float angle = power * theta;
        // The same angle fills all four lanes, and only x is read back.
        const auto [sines, cosines] = sincos(Float4{angle, angle, angle, angle});
        return Complex{rho * cosines.x + c.x, rho * sines.x + c.y};
    });
}

float mandelrect(const FractalMap::Prepared& p, float u, float v) {
    const Complex c{8 * u - 4, 8 * v - 4};
    const float s = p.s, r = p.r, f = p.f, r2 = r * r;
    // The orbit starts at c rather than at the origin. Each step folds both coordinates, scales by
    // f, rescales by distance from the origin, then applies s and adds c.
    return escapeTime(c, 1000, p.iterations, [=](Complex z) {
        z = Complex{f * fold(z.x), f * fold(z.y)};
        const float m = z.norm();
        // Testing against r2 first keeps the division by m away from zero, since m is at least r2
        // in the next branch. There a point of length 0.8 has m = 0.64 and moves out to length
        // 1.25.
        if (m < r2)
            z = Complex{z.x / r, z.y / r};
        else if (m < 1)
            z = Complex{z.x / m, z.y / m};
        return Complex{s * z.x + c.x, s * z.y + c.y};
    });
}

// Here the coordinates choose the starting point and c is the same across the whole image, the
// reverse of mandelbrot.
float julia(const FractalMap::Prepared& p, float u, float v) {
    const Complex c{p.juliaConstant.x, p.juliaConstant.y};
    return escapeTime(Complex{4 * u - 2, 4 * v - 2}, 4, p.iterations,
                      [c](Complex z) { return square(z, c); });
}

}  // namespace

EnumItems getEnumItems(FractalMap::Type) { return EnumItems(s_typeItems); }

FractalMap::Data::Data() {
    registerEntityProperty(uvMapper, u"uvMapper");
    registerEnumProperty(type, u"type", Type::Mandelbrot);
    // Default and validator are attached only when registration returns true.
    if (registerIntProperty(iterations, u"iterations")) {
        setPropertyDefault(iterations, int32_t{100});
        iterations.property->addValidator(
            makeSharedPtr<ClampValueToRangeValidator<int32_t>>(kMinimumIterations, kMaximumIterations));
    }
    registerClampedFloatProperty(mandelbrot_power, u"mandelbrot_power", 2.0f, kPowerRange.minimum,
                                 kPowerRange.maximum, enabledForType(Type::Mandelbrot));
    registerClampedFloatProperty(mandelrect_s, u"mandelrect_s", 2.0f, kSRange.minimum, kSRange.maximum,
                                 enabledForType(Type::Mandelrect));
    registerClampedFloatProperty(mandelrect_r, u"mandelrect_r", 0.5f, kRRange.minimum, kRRange.maximum,
                                 enabledForType(Type::Mandelrect));
    registerClampedFloatProperty(mandelrect_f, u"mandelrect_f", 1.0f, kFRange.minimum, kFRange.maximum,
                                 enabledForType(Type::Mandelrect));
    if (registerVector2Property(julia_constant, u"julia_constant")) {
        setPropertyDefault(julia_constant, Vector2{-0.74543f, -0.11301f});
        julia_constant.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<Vector2>>(
            Vector2{-kJuliaBound, -kJuliaBound}, Vector2{kJuliaBound, kJuliaBound}));
        setUiEnabledIfUserData(julia_constant.property->getMutableUserData(), enabledForType(Type::Julia));
    }
}

KESTRIX_ENTITY_CLASS(FractalMap, s_fractalMapClass)

void FractalMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    Prepared p;
    p.uvMapper = *data.uvMapper.get();
    // An unset mapper is replaced by a default one, so evaluation can dereference the pointer
    // without a null test.
    if (!p.uvMapper) p.uvMapper = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    p.type = *data.type.get();
    p.iterations =
        float(Detail::clampedToRange(*data.iterations.get(), kMinimumIterations, kMaximumIterations));
    p.power = heldTo(*data.mandelbrot_power.get(), kPowerRange);
    // Powers within 0.001 of two take the cheaper squaring path and its early interior tests.
    p.powerIsTwo = std::fabs(2 - p.power) < 0.001f;
    p.f = heldTo(*data.mandelrect_f.get(), kFRange);
    p.s = heldTo(*data.mandelrect_s.get(), kSRange);
    p.r = heldTo(*data.mandelrect_r.get(), kRRange);
    const Vector2 j = *data.julia_constant.get();
    p.juliaConstant =
        Vector2{heldTo(j.x, {-kJuliaBound, kJuliaBound, 0}), heldTo(j.y, {-kJuliaBound, kJuliaBound, 0})};
    m_prepared = std::move(p);
    // Once per mapper, however many maps share it.
    m_prepared.uvMapper->prepare();
}

float FractalMap::computeValue(float u, float v) const {
    if (!isPrepared()) callPrepareForRendering();
    switch (m_prepared.type) {
        case Type::Mandelbrot:
            return mandelbrot(m_prepared, u, v);
        case Type::Mandelrect:
            return mandelrect(m_prepared, u, v);
        case Type::Julia:
            return julia(m_prepared, u, v);
        default:
            // The type is not clamped during preparation, so a stored value outside the three
            // cases ends up here.
            Detail::throwStopException(kStopSource, kTypeLine);
    }
}

const FractalMap::Prepared& FractalMap::prepared() const {
    if (!isPrepared()) callPrepareForRendering();
    return m_prepared;
}

// Needs preparation to have run already, because the mapper is dereferenced before computeValue
// makes its own check.
Optional<float> FractalMap::valueAt(const IShadeContext& context) const {
    const UvMapper& mapper = *m_prepared.uvMapper;
    const Pos uvw = mapper.computeUvw(context);
    const Optional<float> u = UvMapper::wrapCoordinate(uvw.x, mapper.prepared().wrapU);
    const Optional<float> v = UvMapper::wrapCoordinate(uvw.y, mapper.prepared().wrapV);
    // Wrapping is decided separately for each axis, and one coordinate without a value is enough
    // to leave the point without a result.
    if (!u || !v) return nullOptional;
    return computeValue(*u, *v);
}

RgbAlpha FractalMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    const Optional<float> v = valueAt(context);
    // Alpha 0 marks a point outside the mapped area, distinct from an opaque black fractal value
    // of 0.
    if (!v) return RgbAlpha{0, 0, 0, 0};
    return RgbAlpha{*v, *v, *v, 1};
}

MonoAlpha FractalMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    const Optional<float> v = valueAt(context);
    if (!v) return MonoAlpha{0, 0};
    return MonoAlpha{*v, 1};
}

Dir FractalMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

}  // namespace Verrin
