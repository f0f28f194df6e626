/*
 * Blends a near and a far input by a falloff value taken from the hit. Preparation copies the
 * parameters into members; each query then computes the falloff in two stages, where the direction
 * gives a reference vector, a signed cosine and a distance, and the type turns one of these into a
 * number. Colour, mono and bump share that number, pass it through the mixing curve and
 * interpolate from near at 0 to far at 1. Each input is itself a mix of a constant and a map,
 * weighted by its amount.
 */
#include "sources/Tintwork/maps/internal/max_falloff_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

// The numbers are the values that evalFalloff switches on, so the two must change together.
const GenericEnumItem s_typeItems[] = {{0, StringView(u"towards_away")},
                                       {1, StringView(u"perpendicular_parallel")},
                                       {2, StringView(u"fresnel")},
                                       {3, StringView(u"shadow_light")},
                                       {4, StringView(u"distance_blend")}};
// The order matters within the groups too: evalFalloff derives an axis index by subtracting 1, 4
// or 7 from the value.
const GenericEnumItem s_directionItems[] = {{0, StringView(u"camera_z")}, {1, StringView(u"camera_x")},
                                            {2, StringView(u"camera_y")}, {3, StringView(u"object")},
                                            {4, StringView(u"local_x")},  {5, StringView(u"local_y")},
                                            {6, StringView(u"local_z")},  {7, StringView(u"world_x")},
                                            {8, StringView(u"world_y")},  {9, StringView(u"world_z")}};

// The stop locations of a direction and of a type outside their lists (lines of our choosing).
constexpr const char* kStopSource = "sources/Tintwork/maps/internal/MaxFalloffMap";
constexpr int32_t kBadDirectionLine = 118;
constexpr int32_t kBadTypeLine = 174;

// Component a of the first three.
template <class V>
auto lane(const V& v, int32_t a) {
    // An index other than 0 or 1 answers z, so callers must keep a within 0 to 2.
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

Dir unitAxis(int32_t a) { return Dir{a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f, 0}; }

float lengthOf(const Dir& v) { return std::sqrt(dot(v, v)); }

// The unpolarised reflectance of a dielectric for the cosine t and the relative index eta.
float fresnelReflectance(float t, float eta) {
    const float g2 = t * t + eta * eta - 1.0f;
    // A negative g2 is total reflection, possible only for eta below 1. With g = 0 the formula
    // yields 1: for t = 0.5 and eta = 0.8, a / b = 0.25 / 0.5 and c * c equals d * d, so 0.5 * 2 =
    // 1.
    const float g = g2 >= 0.0f ? std::sqrt(g2) : 0.0f;
    const float a = (g - t) * (g - t);
    const float b = 2.0f * ((g + t) * (g + t));
    const float c = t * (g + t) - 1.0f;
    const float d = t * (g - t) + 1.0f;
    // Head-on with t = 1 and eta = 1.6: g = 1.6, a = 0.36, b = 13.52, c = d = 1.6, which gives
    // about 0.053.
    return (a / b) * (1.0f + (c * c) / (d * d));
}

}  // namespace

EnumItems getEnumItems(MaxFalloffMap::Type) { return EnumItems(s_typeItems); }
EnumItems getEnumItems(MaxFalloffMap::Direction) { return EnumItems(s_directionItems); }

// With both amounts at 1 the near and far maps decide the result and the plain colours have no
// weight; these defaults blend black to white.
MaxFalloffMap::Data::Data() {
    registerProperty(nearMap, u"near_map", ColorOrMap{Rgb{0, 0, 0, 0}, {}, true});
    registerProperty(nearColor, u"near_color", Rgb{0, 0, 0, 0});
    registerProperty(nearAmount, u"near_amount", 1.0f);
    registerProperty(farMap, u"far_map", ColorOrMap{Rgb{1, 1, 1, 0}, {}, true});
    registerProperty(farColor, u"far_color", Rgb{1, 1, 1, 0});
    registerProperty(farAmount, u"far_amount", 1.0f);
    registerEnumProperty(type, u"type", Type::TowardsAway);
    registerEnumProperty(direction, u"direction", Direction::CameraZ);
    registerProperty(objectPosition, u"objectPosition", Pos{});
    registerLengthProperty(nearDistance, u"nearDistance", 0.0f);
    registerLengthProperty(farDistance, u"farDistance", 1.0f);
    registerProperty(extrapolationOn, u"extrapolationOn", false);
    registerProperty(fresnelIorOn, u"fresnel_iorOn", true);
    registerProperty(fresnelIor, u"fresnel_ior", 1.6f);
    registerProperty(mixingCurve, u"mixingCurve", Curve());
}

namespace {
const EntityRegistration<MaxFalloffMap> s_falloffClass;
}  // namespace

MaxFalloffMap::MaxFalloffMap() = default;
MaxFalloffMap::~MaxFalloffMap() = default;

KESTRIX_ENTITY_CLASS(MaxFalloffMap, s_falloffClass)

void MaxFalloffMap::prepareForRendering() const {
    // The typed copy shares the entity's storage, so the members below read the entity's current
    // values.
    const Data data = dataOf<Data>(*this);
    m_curve = *data.mixingCurve.get();
    m_objectPosition = *data.objectPosition.get();
    m_type = static_cast<int32_t>(*data.type.get());
    m_direction = static_cast<int32_t>(*data.direction.get());
    m_nearDistance = *data.nearDistance.get();
    m_farDistance = *data.farDistance.get();
    m_iorOn = *data.fresnelIorOn.get();
    m_ior = *data.fresnelIor.get();
    m_extrapolation = *data.extrapolationOn.get();
    // An evaluator drops a map that folds to a constant and keeps the constant instead;
    // evalBumpImpl relies on this when it tests for a map.
    m_near = Input{ColorOrMap::Evaluator(*data.nearMap.get()), *data.nearColor.get(), *data.nearAmount.get()};
    m_far = Input{ColorOrMap::Evaluator(*data.farMap.get()), *data.farColor.get(), *data.farAmount.get()};
}

float MaxFalloffMap::evalFalloff(const IShadeContext& context) const {
    // Anything but a surface hit counts as falloff 0, which still goes through the curve. An
    // invalid type or direction isn't noticed for such hits.
    if (context.getHitKind() != HitKind::Surface) return 0.0f;
    // Reference vector c, signed cosine d and distance b of the direction.
    Dir c;
    float d = 0, b = 0;
    const Dir n = context.getNormal(1);
    const PrecisePos pw = context.getPosition(0);
    switch (m_direction) {
        case 0: {
            c = context.getRay().direction;
            // The ray runs towards the surface, so the sign is flipped to make d positive where
            // the normal faces the viewer.
            d = -dot(n, c);
            const PrecisePos eye = context.getCameraPosition();
            b = lengthOf(Dir{float(pw.x - eye.x), float(pw.y - eye.y), float(pw.z - eye.z), 0});
            break;
        }
        case 1:
        case 2: {
            // Directions 1 and 2 use rows 0 and 1, the camera's x and y axes.
            const Float4 row = context.getWorldToCameraTransform().rows[m_direction - 1];
            c = Dir{row.x, row.y, row.z, 0};
            d = -dot(n, c);
            // This is the signed camera-space coordinate, not a length, summed in double because
            // world positions are double.
            b = float(double(row.x) * pw.x + double(row.y) * pw.y + double(row.z) * pw.z + double(row.w));
            break;
        }
        case 3: {
            // The vector runs from the hit to the object, so d is positive where the normal faces
            // it and needs no sign flip.
            const Dir v = m_objectPosition - singlePrecision(pw);
            b = lengthOf(v);
            c = v * (1.0f / b);
            d = dot(n, c);
            break;
        }
        case 4:
        case 5:
        case 6: {
            const int32_t a = m_direction - 4;
            const AffineTm tm = context.getWorldToObjectTransform();
            c = Dir{lane(tm.rows[0], a), lane(tm.rows[1], a), lane(tm.rows[2], a), 0};
            // The w of 0 leaves out the translation: d is the normal's component along the chosen
            // local axis.
            d = dot(tm.rows[a], Float4{n.x, n.y, n.z, 0});
            b = float(lane(context.getPosition(1), a));
            break;
        }
        case 7:
        case 8:
        case 9: {
            const int32_t a = m_direction - 7;
            c = unitAxis(a);
            d = lane(n, a);
            // As with the camera and local axes, the distance is a signed coordinate and may be
            // negative.
            b = float(lane(pw, a));
            break;
        }
        default:
            Detail::throwStopException(kStopSource, kBadDirectionLine);
    }
    switch (m_type) {
        case 0:
            // Maps d = 1 to 0 and d = -1 to 1, so a surface facing the reference takes the near
            // input.
            return 0.5f - 0.5f * d;
        case 1:
            // The sign is dropped: front and back both give 0, and an edge-on surface gives 1.
            return 1.0f - std::fabs(d);
        case 2: {
            const Dir normal = context.getNormal(1);
            // For a unit normal, h is the normal scaled by 2 * dot(c, normal), so once normalised
            // it always lies on c's side and the cosine passed on is not negative.
            const Dir r = c - normal * (2.0f * dot(c, normal));
            Dir h = c - r;
            const float length = lengthOf(h);
            // At grazing angles h vanishes and can't be normalised; the zero vector gives cosine
            // 0, and thus reflectance 1 for an index above 1.
            h = length >= 1e-6f ? Dir{h.x / length, h.y / length, h.z / length, h.w / length} : Dir{};
            return fresnelReflectance(dot(c, h), m_iorOn ? m_ior : context.getIor());
        }
        case 3:
            // Passed on unscaled, so surfaces turned away send negative values into the curve.
            return d;
        case 4: {
            const float nearD = m_nearDistance, farD = m_farDistance;
            // Without extrapolation the ends are held: 1 up to the near distance, 0 past the far
            // one. The negated comparison also sends a NaN distance b to 1.
            if (!m_extrapolation) {
                if (!(b > nearD)) return 1.0f;
                if (b > farD) return 0.0f;
            }
            if (!(farD < nearD || farD > nearD)) return 10000.0f;  // equal, or a NaN distance
            // Falls linearly from 1 at near to 0 at far. With near 0 and far 1, b = 0.25 gives
            // 0.75; with extrapolation b = 2 gives -1.
            return (farD - b) / (farD - nearD);
        }
        default:
            Detail::throwStopException(kStopSource, kBadTypeLine);
    }
}

namespace {

// A NaN amount counts as 0: the constant alone.
bool skips(float amount) { return !(amount < 0.0f || amount > 0.0f); }

}  // namespace

RgbAlpha MaxFalloffMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    // Computed before the inputs, so a bad type or direction stops before any input map is
    // evaluated.
    const float falloff = evalFalloff(context);
    const auto input = [&](const Input& in) {
        // With a zero amount the map isn't evaluated at all. Other amounts aren't clamped, so one
        // above 1 gives the constant a negative weight.
        if (skips(in.amount)) return in.color;
        const RgbAlpha e = in.evaluator.evalColor(context, cache);
        const float keep = 1.0f - in.amount;
        return Rgb{keep * in.color.x + in.amount * e.x, keep * in.color.y + in.amount * e.y,
                   keep * in.color.z + in.amount * e.z, 0};
    };
    const Rgb nearC = input(m_near);
    const Rgb farC = input(m_far);
    // Both inputs are evaluated whatever v is, and v itself is not limited to 0 to 1 here.
    const float v = m_curve(falloff);
    return RgbAlpha{nearC.x + v * (farC.x - nearC.x), nearC.y + v * (farC.y - nearC.y),
                    nearC.z + v * (farC.z - nearC.z), 1.0f};
}

MonoAlpha MaxFalloffMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const float falloff = evalFalloff(context);
    const auto input = [&](const Input& in) {
        // The constant is reduced to mono first and mixed with the map's own mono answer, not with
        // the mono of its colour.
        const float constant = monoOf(in.color);
        if (skips(in.amount)) return constant;
        return (1.0f - in.amount) * constant + in.amount * in.evaluator.evalMono(context, cache).mono;
    };
    const float nearM = input(m_near);
    const float farM = input(m_far);
    const float v = m_curve(falloff);
    return MonoAlpha{nearM + v * (farM - nearM), 1.0f};
}

Dir MaxFalloffMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const float falloff = evalFalloff(context);
    const auto input = [&](const Input& in) {
        if (skips(in.amount)) return Dir{};
        // A constant has no slope, so an input without a map adds no bump, and the amount just
        // scales the map's bump.
        return in.evaluator.map ? in.evaluator.map->evalBump(context, cache) * in.amount : Dir{};
    };
    const Dir nearB = input(m_near);
    const Dir farB = input(m_far);
    const float v = m_curve(falloff);
    // Only the inputs' bumps are blended; the change of the falloff across the surface adds none
    // of its own.
    return nearB + (farB - nearB) * v;
}

}  // namespace Verrin
