/*
 * Colours a surface by how it bends around the shaded point, mixing a base colour with one for
 * convex and one for concave places. The properties are read once at preparation into evaluators
 * and numbers that each later evaluation uses. An evaluation sends a lobe of rays at the point
 * from either side of the surface, keeps hits on the same object, and adds up how far their
 * normals turn away from the normal at the point. The difference between the convex and the
 * concave sum then gives the weight of one of the two colours.
 */
#include "sources/Tintwork/maps/curvature_map.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/traced_lobe.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

const EntityRegistration<CurvatureMap> s_curvatureMapClass;

// The host answers no back-face flag per hit: a hit is on the back when its geometric normal
// points along the ray.
bool isBackFaceHit(const TraceHit& hit, const Dir& direction) {
    // A ray that grazes the surface, with a dot product of exactly 0, counts as a front hit.
    return dot(hit.geometricNormal, direction) > 0;
}

}  // namespace

CurvatureMap::Data::Data() {
    registerColorOrMapProperty(base, u"base", Rgb{0, 0, 0, 0});
    registerColorOrMapProperty(convex, u"convex", Rgb{1, 0, 0, 0});
    registerColorOrMapProperty(concave, u"concave", Rgb{0, 1, 0, 0});
    // The count applies to each of the two sides, so the default of 16 means 32 samples per
    // evaluation, and a sample may trace several times.
    registerClampedIntProperty(maxSamplesCount, u"maxSamplesCount", 16, 10, 100);
    registerClampedFloatProperty(rayDirectionality, u"rayDirectionality", 0.6f, 0.0f, 1.0f);
    registerTracedReach(distanceMultiplier, distanceMap);
    registerClampedFloatProperty(colorSpread, u"colorSpread", 0.0f, -1.0f, 1.0f);
}

CurvatureMap::CurvatureMap() = default;
CurvatureMap::~CurvatureMap() = default;

KESTRIX_ENTITY_CLASS(CurvatureMap, s_curvatureMapClass)

void CurvatureMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    // The method is const, yet it fills m_impl, which later evaluations only read; a property
    // changed afterwards has no effect until the next preparation.
    Impl& impl = m_impl;
    impl.base = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"base"));
    impl.convex = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"convex"));
    impl.concave = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"concave"));
    impl.distanceMap = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"distanceMap"));
    impl.sampleCount = readProperty<int32_t>(data, u"maxSamplesCount");
    impl.lobeExponent = lobeExponentOf(readProperty<float>(data, u"rayDirectionality"));
    impl.distanceMultiplier = readProperty<float>(data, u"distanceMultiplier");
    impl.power = spreadPowerOf(readProperty<float>(data, u"colorSpread"));
}

// Adds the samples of one side to the two sums. The rays start at the given origin, spread around
// the direction, and count only hits on the shaded object whose back-face state equals side. Both
// sides are added to the same sums, so the caller must not clear them in between.
void CurvatureMap::gatherSamples(const Pos& origin, const Dir& direction, float distance, bool side,
                                 const IShadeContext& context, SampleSum& convexSum,
                                 SampleSum& concaveSum) const {
    const Impl& impl = m_impl;
    const Dir& D = direction;
    // A direction almost parallel to z would make the cross product with z nearly zero, so x is
    // used instead.
    const Dir axis = std::fabs(D.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    const Dir U = normalise(cross(D, axis));
    const Dir V = normalise(cross(cross(D, axis), D));
    // The shading and hit normals of this library's hosts are the surfaces' own, not turned
    // towards the viewer or the ray: compared as they are, the bend is measured against the
    // surface's own orientation from whichever side the samples come.
    const Dir R = context.getNormal(1);
    const PrecisePos P = context.getPosition(0);

    TraceQuery query;
    query.origin = PrecisePos{origin.x, origin.y, origin.z};
    query.tMax = 5 * distance;
    query.epsilon = 0.05f;
    query.lastWord = 0;
    const float reach = 5 * distance;
    TraceHits hits;
    for (int32_t i = 0; i < impl.sampleCount; ++i) {
        const Vector2 r = context.generateRandom2();
        // Draws a cosine-power lobe; a higher exponent keeps the rays closer to D. With exponent 0
        // and r.x = 0.5 the cosine is 0.5, or 60 degrees; with exponent 1 it is 0.707, or 45
        // degrees.
        const float cosTheta = std::pow(1 - r.x, 1 / (impl.lobeExponent + 1));
        const float sinTheta = std::sqrt(1 - cosTheta * cosTheta);
        const auto [sinPhi, cosPhi] = sincos(Float4{6.2831855f * r.y, 0, 0, 0});
        const Dir ray = V * (sinTheta * cosPhi.x) + U * (sinTheta * sinPhi.x) + D * cosTheta;
        const OpaqueHandle own = context.getHitObject();
        query.direction = ray;
        // The query is shared by all samples, so the start that an earlier sample may have moved
        // forward must be reset.
        query.tMin = 0;

        // The first hit on the own object from the wanted side. Hits passed over move the start
        // on; a trace is repeated only when the start moved forward, and at most kMaxRetraces
        // times.
        const TraceHit* found = nullptr;
        for (int retraces = 0;; ++retraces) {
            context.traceRay(query, hits);
            const int32_t count = std::min(hits.count, TraceHits::kCapacity);
            if (count <= 0) break;
            float t = query.tMin;
            for (int32_t k = 0; k < count && !found; ++k) {
                const TraceHit& h = hits.entries[k];
                if (sameObject(h.object, own) && isBackFaceHit(h, ray) == side)
                    found = &h;
                else
                    t = h.distance;
            }
            // Stops when a hit was found, the start did not advance, the reach is used up or the
            // retries are spent. Written with negations, the tests also stop on a distance that is
            // not a number.
            if (found || !(t > query.tMin) || !(t < reach) || retraces >= kMaxRetraces) break;
            query.tMin = t;
        }
        // A ray without a usable hit is left out of both counts, so it does not thin the average.
        if (!found) continue;

        const Dir E{float(found->position.x - P.x), float(found->position.y - P.y),
                    float(found->position.z - P.z), 0};
        // The ray's length is measured from its origin, which lies off the surface, so a hit can
        // still be too far from P: a sideways ray of 5 distances ends about 5.1 away. Dropping it
        // keeps the weight below from turning negative.
        if (dot(E, E) > 25 * distance * distance) continue;
        const Dir T = normalise(E - R * dot(E, R));
        const Dir M = normalise(found->normal);
        // The hit normal is compared with the direction to the hit along the surface: leaning away
        // from the point means convex, as on a sphere seen from outside, and leaning towards it
        // means concave.
        const float k = dot(M, T);
        SampleSum* sum = k > 1e-6f ? &convexSum : k < -1e-6f ? &concaveSum : nullptr;
        if (!sum) {
            // A flat hit adds nothing to the totals but counts for both sides, which lowers either
            // average.
            ++convexSum.count;
            ++concaveSum.count;
            continue;
        }
        ++sum->count;
        // The distance between the tips of the two unit normals: 0 when parallel, 1.414 at 90
        // degrees, 2 when opposite. The clamp keeps rounding just beyond 1 from making acos return
        // not a number.
        const float chord = 2 * std::sin(std::acos(std::clamp(dot(M, R), -1.0f, 1.0f)) / 2);
        // The weight falls linearly from 1 at the point to 0 at the reach, so a hit halfway counts
        // half.
        sum->total += chord * (1 - length3(E) / reach);
    }
}

template <class Result>
Result CurvatureMap::evaluate(const IShadeContext& context, MapCache* cache) const {
    const auto eval = [&](const ColorOrMap::Evaluator& e) { return e.eval<Result>(context, cache); };
    const Impl& impl = m_impl;
    const Result b = eval(impl.base);
    // Tracing is skipped for base rays at depth 2 or more whose throughput is about 0.05 or less;
    // they get the base colour alone.
    const bool bright = context.getRayDepth() < 2 || maxComponent(context.getPathThroughput()) > 0.050001f ||
                        context.getRayType() != RayType::Base;
    if (context.getHitKind() != HitKind::Surface || !bright) return b;
    const float d = impl.distanceMap.evalMono(context, cache).mono * impl.distanceMultiplier;
    // Not a number counts as no distance.
    if (!(d > 0)) return b;
    const Pos P = singlePrecision(context.getPosition(0));
    // The first side's samples start on the side the point is seen from.
    const Dir n = context.getNormal(1);
    const bool f = context.isBackFace();
    const Dir N = f ? -n : n;

    SampleSum convexSum, concaveSum;
    // The first rays run against N and the second along it, so they meet the same surface from
    // opposite sides and need opposite back-face states.
    gatherSamples(P + N * d, -N, d, f, context, convexSum, concaveSum);
    gatherSamples(P + (-N) * d, N, d, !f, context, convexSum, concaveSum);

    const float T1 = convexSum.total, T2 = concaveSum.total;
    // The excess is averaged over the convex hits, with at least 1 as divisor in case there were
    // none. Totals of 6 and 2 with 8 convex hits give 4 / 8 = 0.5 before the power is applied.
    const float u = std::pow(std::min(1.0f, std::max(0.0f, T1 - T2) / std::max(float(convexSum.count), 1.0f)),
                             impl.power);
    const float v = std::pow(
        std::min(1.0f, std::max(0.0f, T2 - T1) / std::max(float(concaveSum.count), 1.0f)), impl.power);
    // A colour whose weight is 0 is not evaluated, which saves running its map.
    const Result cx = u > 0 ? eval(impl.convex) : Result{};
    const Result cc = v > 0 ? eval(impl.concave) : Result{};
    Result out = b;
    const float w = 1 - u - v;
    if constexpr (std::is_same_v<Result, RgbAlpha>) {
        out.x = w * b.x + u * cx.x + v * cc.x;
        out.y = w * b.y + u * cx.y + v * cc.y;
        out.z = w * b.z + u * cx.z + v * cc.z;
    } else {
        out.mono = w * b.mono + u * cx.mono + v * cc.mono;
    }
    return out;
}

RgbAlpha CurvatureMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<RgbAlpha>(cache, this, MapCache::Color, [&] {
        RgbAlpha result = evaluate<RgbAlpha>(context, cache);
        // Alpha is set to 1 whatever the base colour's map returned.
        result.w = 1;
        return result;
    });
}

MonoAlpha CurvatureMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<MonoAlpha>(cache, this, MapCache::Mono, [&] {
        MonoAlpha result = evaluate<MonoAlpha>(context, cache);
        result.alpha = 1;
        return result;
    });
}

Dir CurvatureMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

}  // namespace Verrin
