/*
 * Preparation copies the properties into a new record, builds the triangle hierarchy over it and
 * swaps the record in; the evaluations read that record and not the properties. Colour and mono
 * share one template, bump has its own path, and each result goes through the cache under its own
 * kind. Both paths decide in the same order: sceneless preview, environment hit, empty list, then
 * the nearest triangle. For the last step nearestTo supplies the scaled window and the closest
 * triangle, and isInside uses that triangle to choose between the inside input and the window.
 */
#include "sources/Tintwork/maps/distance_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace Verrin {

namespace {

const EntityRegistration<DistanceMap> s_distanceMapClass;

// The values must match the enumerators, since the stored property is the number.
const GenericEnumItem s_insideDetectionItems[] = {{0, StringView(u"fast")}, {1, StringView(u"precise")}};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Not a number becomes 0: std::max returns its first argument when the comparison fails, so the
// order of the arguments matters.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

UiEnabledIf whenInsideColored() {
    return UiEnabledIf{
        [](const GenericDataObject& data) { return readProperty<bool>(data, u"useColorInside"); }};
}

// Both inputs are weighted even at the ends, so an infinite or not-a-number channel spreads into
// the result although its weight is 0.
RgbAlpha blend(const RgbAlpha& a, const RgbAlpha& b, float t) {
    const float s = 1 - t;
    return RgbAlpha{a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t, a.w * s + b.w * t};
}
MonoAlpha blend(const MonoAlpha& a, const MonoAlpha& b, float t) {
    const float s = 1 - t;
    return MonoAlpha{a.mono * s + b.mono * t, a.alpha * s + b.alpha * t};
}

// Limits the colour channels only; alpha passes through as it is.
RgbAlpha clampedFallback(const RgbAlpha& c) {
    return RgbAlpha{clamp01(c.x), clamp01(c.y), clamp01(c.z), c.w};
}
MonoAlpha clampedFallback(const MonoAlpha& m) { return MonoAlpha{clamp01(m.mono), m.alpha}; }

// The shading point, the near and far distances scaled there, and the nearest triangle with its
// squared distance: within those distances, or at any distance when the inside test needs it.
struct Nearest {
    Pos p;
    float nearS, farS;
    float d2;
    int32_t nearest;
};
inline Nearest nearestTo(const DistanceMap::PreparedData& d, const IShadeContext& context, MapCache* cache) {
    const Pos p = singlePrecision(context.getPosition(0));
    const float s = d.scale.evalMono(context, cache).mono;
    const float nearS = d.nearDistance * s, farS = d.farDistance * s;
    // The inside test needs a nearest triangle however far away it is, so the window cannot limit
    // the search then. Otherwise the squared window bounds it, and callers must expect an index of
    // -1.
    const auto [d2, nearest] = d.hasInside
                                   ? d.bvh.getNearestRecord(p, 0, kInfinity, d.triangles)
                                   : d.bvh.getNearestRecord(p, nearS * nearS, farS * farS, d.triangles);
    return Nearest{p, nearS, farS, d2, nearest};
}

}  // namespace

EnumItems getEnumItems(DistanceMap::InsideDetectionMode) { return EnumItems(s_insideDetectionItems); }

DistanceMap::Data::Data() {
    // Metadata and validators are attached only where the registration returns true. The empty
    // rule here has no predicate, which leaves the list enabled at all times.
    if (registerListProperty(distanceFrom, u"distanceFrom"))
        setUiEnabledIfUserData(distanceFrom.property->getMutableUserData(), UiEnabledIf{});
    for (DataObjects::Property<float>* p : {&distanceNear, &distanceFar}) {
        const bool isNear = p == &distanceNear;
        if (!registerFloatProperty(*p, isNear ? u"distanceNear" : u"distanceFar")) continue;
        setPropertyDefault(*p, isNear ? 0.0f : 1.0f);
        p->property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(0.0f));
        setQuantityUserData(p->property->getMutableUserData(), StringView(MetadataKey::kQuantity),
                            Quantity(LengthUnit::Kind::None));
    }
    registerColorOrMapProperty(distanceScale, u"distanceScale", Rgb{1, 1, 1, 0});
    registerColorOrMapProperty(colorNear, u"colorNear", Rgb{1, 1, 1, 0});
    registerColorOrMapProperty(colorFar, u"colorFar", Rgb{0, 0, 0, 0});
    registerProperty(useColorInside, u"useColorInside", false);
    if (registerColorOrMapProperty(colorInside, u"colorInside", Rgb{1, 0, 0, 0}))
        setUiEnabledIfUserData(colorInside.property->getMutableUserData(), whenInsideColored());
    if (registerEnumProperty(normalInsideDetection, u"normalInsideDetection", InsideDetectionMode::Precise))
        setUiEnabledIfUserData(normalInsideDetection.property->getMutableUserData(), whenInsideColored());
}

DistanceMap::DistanceMap() = default;
DistanceMap::~DistanceMap() = default;

KESTRIX_ENTITY_CLASS(DistanceMap, s_distanceMapClass)

void DistanceMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    auto next = std::make_unique<PreparedData>();
    PreparedData& p = *next;
    p.triangles = readListProperty<TriangleGeometry>(data, u"distanceFrom");
    p.nearInput = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorNear"));
    p.farInput = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorFar"));
    p.hasInside = readProperty<bool>(data, u"useColorInside");
    if (p.hasInside) p.insideInput = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorInside"));
    p.nearDistance = readProperty<float>(data, u"distanceNear");
    // A far distance below the near one is raised to it: near 2 and far 1 give 2 and 2. The window
    // is then empty and the evaluation switches hard instead of dividing by a negative width.
    p.farDistance = std::max(p.nearDistance, readProperty<float>(data, u"distanceFar"));
    p.scale = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"distanceScale"));
    // Compared with Fast, so a stored number outside the enumeration selects the precise test.
    p.fastInside =
        readProperty<InsideDetectionMode>(data, u"normalInsideDetection") == InsideDetectionMode::Fast;
    if (!p.triangles.empty()) {
        // On the calling worker's scheduler when there is one; its wait runs the build's tasks
        // itself, so a preparation inside a task cannot starve for workers.
        p.bvh.build(p.triangles, 1);
    } else {
        const EntityHolder<IMap> unsupported =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.UnsupportedMap"));
        writeProperty(*unsupported->getData(), u"text", String(u"Distance: no objects"));
        p.fallback = ColorOrMap::Evaluator(ColorOrMap{Rgb{0, 0, 0, 0}, unsupported, true});
    }
    // Last, once the record is complete: if a step above throws, the previous record stays in
    // place.
    m_prepared = std::move(next);
}

bool DistanceMap::rayCrosses(const TriangleGeometry& triangle, const Pos& origin,
                             const Dir& direction) noexcept {
    // Solves origin + t * direction = point + u * e1 + w * e2, where u is -b2, w is b1 and t is r
    // * dot(q, m). For the triangle (0, 0, 1) with edges +x and +y and a ray from (0.2, 0.2, 0)
    // along +z, r is -1, b2 is -0.2, b1 is 0.2 and t is 1: a crossing.
    const Dir &e1 = triangle.dir1, &e2 = triangle.dir2;
    const Dir m = cross(e2, e1);
    const float r = 1 / dot(m, direction);
    const Dir q = triangle.point - origin;
    const Dir v = cross(q, direction);
    const float b2 = r * dot(v, e2), b1 = r * dot(v, e1);
    // Not a number (a ray in the triangle's plane, a degenerate triangle) crosses nothing.
    return b2 <= 1e-6f && b1 >= -1e-6f && b2 + 1 - b1 >= -1e-6f && r * dot(q, m) > 0;
}

bool DistanceMap::isInside(const Pos& p, int32_t nearest) const {
    const PreparedData& d = *m_prepared;
    if (!d.hasInside || nearest < 0 || nearest >= d.triangles.size()) return false;
    const TriangleGeometry& t = d.triangles[nearest];
    const Dir &e1 = t.dir1, &e2 = t.dir2;
    // Inside means behind the face that cross(e1, e2) points out of, so the winding of the
    // triangles matters here. For a normal of +z, a corner at (-10, -10, 0) and p at (0, 0, -0.5),
    // the dot product is about 0.035, above the threshold.
    if (d.fastInside) return dot(normalise(cross(e1, e2)), normalise(t.point - p)) > 0.001f;

    const float e12 = dot(e1, e2);
    // The left side is the squared length of cross(e1, e2). Below 1e-12 the triangle is a point or
    // a segment, and +z replaces a normal that could not be normalised.
    const Dir n =
        dot(e1, e1) * dot(e2, e2) - e12 * e12 >= 1e-12f ? normalise(cross(e1, e2)) : Dir{0, 0, 1, 0};
    // The helper axis must not be parallel to n, or the cross products below would vanish.
    const Dir h = std::fabs(n.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    const Dir t1 = normalise(cross(n, h));
    const Dir t2 = normalise(cross(cross(n, h), n));
    int votes = 0;
    for (const Dir& direction : {t2, t1, n}) {
        auto records = d.bvh.getIntersectingRecords(BvhRay{p, direction, 0, kInfinity});
        int32_t crossings = 0;
        uint32_t entry = 0;
        while (records.nextRecord(entry))
            if (rayCrosses(d.triangles[int32_t(entry & ~Bvh<Pos>::kLeaf)], p, direction)) ++crossings;
        // An odd number of crossings means that this ray leaves a closed surface. Two votes of
        // three decide, because a ray through an edge shared by two triangles may count both and
        // flip its parity.
        votes += crossings & 1;
    }
    return votes >= 2;
}

template <class Result>
Result DistanceMap::evaluate(const IShadeContext& context, MapCache* cache) const {
    const auto eval = [&](const ColorOrMap::Evaluator& e) { return e.eval<Result>(context, cache); };
    const PreparedData& d = *m_prepared;
    if (context.isScenelessPreview()) {
        const Pos uvw = context.getUvw(0);
        const float du = uvw.x - 0.5f, dv = uvw.y - 0.5f;
        // Not a number shows the near input.
        const float r = std::min(1.0f, std::max(0.0f, std::sqrt(du * du + dv * dv + uvw.z * uvw.z)));
        // Evaluated into a variable first: the order in which function arguments are evaluated is
        // unspecified, and the near input has to come before the far one.
        const Result nearResult = eval(d.nearInput);
        return blend(nearResult, eval(d.farInput), r);
    }
    if (context.getHitKind() == HitKind::Environment) return eval(d.farInput);
    if (d.triangles.empty()) return clampedFallback(eval(d.fallback));

    const auto [p, nearS, farS, d2, nearest] = nearestTo(d, context, cache);
    if (isInside(p, nearest)) return eval(d.insideInput);
    // An empty window would divide by zero below, and a scale that is not a number has no window;
    // both go to the hard switch.
    if (nearS != farS && !std::isnan(nearS) && !std::isnan(farS)) {
        // With a window of 1 to 3 and a distance of 2, t is 0.5. A distance that is not a number
        // becomes farS, because std::min keeps its first argument then.
        const float t = (std::max(nearS, std::min(farS, std::sqrt(d2))) - nearS) / (farS - nearS);
        const Result nearResult = eval(d.nearInput);
        return blend(nearResult, eval(d.farInput), t);
    }
    // A scale of 0 shows the far input even on the triangle itself, where the distance is not
    // greater than farS.
    const bool far = nearest == -1 || d2 > farS * farS || farS == 0 || std::isnan(farS);
    return eval(far ? d.farInput : d.nearInput);
}

RgbAlpha DistanceMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<RgbAlpha>(cache, this, MapCache::Color,
                                            [&] { return evaluate<RgbAlpha>(context, cache); });
}

MonoAlpha DistanceMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<MonoAlpha>(cache, this, MapCache::Mono,
                                             [&] { return evaluate<MonoAlpha>(context, cache); });
}

Dir DistanceMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<Dir>(cache, this, MapCache::Bump, [&] { return bumpAt(context, cache); });
}

Dir DistanceMap::bumpAt(const IShadeContext& context, MapCache* cache) const {
    const PreparedData& d = *m_prepared;
    Dir result{};
    if (context.isScenelessPreview()) {
    } else if (context.getHitKind() == HitKind::Environment) {
        result = d.farInput.evalBump(context, cache);
    } else if (d.triangles.empty()) {
        result = d.fallback.evalBump(context, cache);
    } else {
        const auto [p, nearS, farS, d2, nearest] = nearestTo(d, context, cache);
        // Strict bounds on both sides: the gradient exists only within the window, and a distance
        // above 0 means that q differs from p, so the direction below can be normalised.
        if (nearS * nearS < d2 && d2 < farS * farS && nearest != -1 && !isInside(p, nearest)) {
            const float mN = d.nearInput.evalMono(context, cache).mono;
            const float mF = d.farInput.evalMono(context, cache).mono;
            const Pos q = closestPointOnTriangle(d.triangles[nearest], p);
            const float sign = mF > mN ? 1.0f : -1.0f;
            // Points towards the brighter input: to the triangle when far is brighter, away from
            // it otherwise.
            const Dir g = normalise((q - p) * sign);
            const Dir n = context.getNormal(1);
            // For a normal of +x, g = +z, near 1 and far 0 this is (-1, 0, 1); equal inputs give
            // no tilt.
            const Dir b = (g - n) * std::fabs(mN - mF);
            result = Dir{b.x, b.y, b.z, 0};
        }
    }
    return result;
}

}  // namespace Verrin
