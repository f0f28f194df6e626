/*
 * Computes an occlusion share between 0 and 1 for a shading point and uses it to blend two inputs,
 * each a constant or a map. prepareForRendering copies the parameters into an Impl record, which
 * the evaluations then only read. evaluate picks the source of the share (a preview gradient, a
 * fixed value or traced rays) and skips the blend when one input alone decides the result.
 * tracedOcclusion shoots the random rays, and the colour and mono entry points wrap evaluate in
 * the MapCache.
 */
#include "sources/Tintwork/maps/ao_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/traced_lobe.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"

namespace Verrin {

namespace {

const EntityRegistration<AoMap> s_aoMapClass;

// The numbers must equal the enumerators of AoMap::NormalMode, since the item table and the enum
// are tied together only by value.
const GenericEnumItem s_normalModeItems[] = {
    {0, StringView(u"Outside")}, {1, StringView(u"Inside")}, {2, StringView(u"Both")}};
const GenericEnumItem s_excludeModeItems[] = {
    {0, StringView(u"List")}, {1, StringView(u"Same")}, {2, StringView(u"Other")}};

// A sampling frame around the axis Z.
struct Frame {
    Dir X, Y, Z;
    // Turns local coordinates into a direction, with z measured along the axis.
    Dir operator()(float x, float y, float z) const { return X * x + Y * y + Z * z; }
};
// Z must have unit length, as it is used unchanged. The helper h switches to the x axis when Z is
// nearly parallel to the z axis, where the cross product would shrink towards zero. For Z = (0, 0,
// 1), h is (1, 0, 0), which gives Y = (0, 1, 0) and X = (1, 0, 0).
Frame frameAround(const Dir& Z) {
    const Dir h = std::fabs(Z.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    return Frame{normalise(cross(cross(Z, h), Z)), normalise(cross(Z, h)), Z};
}

// occ is the weight of a, so 0.25 gives a quarter of a and three quarters of b; alpha is blended
// in the same way.
RgbAlpha blend(float occ, const RgbAlpha& a, const RgbAlpha& b) {
    const float k = 1 - occ;
    return RgbAlpha{occ * a.x + k * b.x, occ * a.y + k * b.y, occ * a.z + k * b.z, occ * a.w + k * b.w};
}
MonoAlpha blend(float occ, const MonoAlpha& a, const MonoAlpha& b) {
    const float k = 1 - occ;
    return MonoAlpha{occ * a.mono + k * b.mono, occ * a.alpha + k * b.alpha};
}

}  // namespace

EnumItems getEnumItems(AoMap::NormalMode) { return EnumItems(s_normalModeItems); }
EnumItems getEnumItems(AoMap::ExcludeMode) { return EnumItems(s_excludeModeItems); }

// prepareForRendering reads these properties back by name, so a name changed here must change
// there too.
AoMap::Data::Data() {
    registerColorOrMapProperty(colorOccluded, u"colorOccluded", Rgb{0, 0, 0, 0});
    registerColorOrMapProperty(colorUnoccluded, u"colorUnoccluded", Rgb{1, 1, 1, 0});
    registerClampedIntProperty(maxSamplesCount, u"maxSamplesCount", 12, 4, 999);
    registerClampedFloatProperty(rayDirectionality, u"rayDirectionality", 0.0f, 0.0f, 1.0f);
    registerClampedFloatProperty(colorSpread, u"colorSpread", 0.0f, -1.0f, 1.0f);
    registerEnumProperty(normalMode, u"normalMode", NormalMode::Outside);
    registerProperty(offset, u"offset", Dir{0, 0, 0, 0});
    registerTracedReach(distanceMultiplier, distanceMap);
    registerEnumProperty(excludeMode, u"excludeMode", ExcludeMode::List);
    registerExcludedNodesProperty(excludeList, u"excludeList");
}

AoMap::AoMap() = default;
AoMap::~AoMap() = default;

KESTRIX_ENTITY_CLASS(AoMap, s_aoMapClass)

void AoMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    // The record is filled in a local and moved into m_impl at the end, so an exception from a
    // read or an evaluator leaves the member as it was.
    auto impl = std::make_unique<Impl>();
    impl->excludeMode = int32_t(readProperty<ExcludeMode>(data, u"excludeMode"));
    impl->excludeNodes = readProperty<ExcludedNodes>(data, u"excludeList");
    impl->occluded = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorOccluded"));
    impl->unoccluded = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"colorUnoccluded"));
    impl->distance = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"distanceMap"));
    impl->distanceMultiplier = readProperty<float>(data, u"distanceMultiplier");
    impl->sampleCount = readProperty<int32_t>(data, u"maxSamplesCount");
    impl->lobeExponent = lobeExponentOf(readProperty<float>(data, u"rayDirectionality"));
    impl->power = spreadPowerOf(readProperty<float>(data, u"colorSpread"));
    impl->offset = readProperty<Dir>(data, u"offset");
    impl->normalMode = int32_t(readProperty<NormalMode>(data, u"normalMode"));
    m_impl = std::move(impl);
}

int32_t AoMap::rayCount(float tm, int32_t sampleCount) noexcept {
    // Tested first because std::min(5.0f, NaN) returns 5, which would give the largest ray count
    // instead of the smallest.
    if (std::isnan(tm)) return 4;
    // With 12 samples, a throughput of 0.5 gives 6 rays, 0.1 gives 1.2 and so the minimum of 4,
    // and 8 is capped at 5 and gives 60.
    const float n = std::min(5.0f, tm) * float(sampleCount);
    if (!std::isfinite(n)) return 4;
    // The largest float below 2^31, so that the conversion is defined.
    const float bounded = std::clamp(n, -2147483520.0f, 2147483520.0f);
    return std::max(int32_t{4}, int32_t(bounded));
}

// Returns one minus the mean visibility of the rays, raised to the spread power. Needs a prepared
// map and a positive d, which evaluate ensures.
float AoMap::tracedOcclusion(const IShadeContext& context, float d) const {
    const Impl& impl = *m_impl;
    TraceQuery query;
    query.origin = context.getPosition(0);
    query.tMin = 0;
    query.tMax = d;
    query.epsilon = 0.05f;
    query.lastWord = 0;
    const Rgb tp = context.getPathThroughput();
    const float tm = tp.x * 0.33333334f + tp.y * 0.33333334f + tp.z * 0.33333334f;
    const int32_t count = rayCount(tm, impl.sampleCount);
    const OpaqueHandle own = context.getHitObject();
    // The host's normals are the surface's own, not turned towards the viewer: on a back face
    // "outside" is still the side the point is seen from, as for the curvature map's first side.
    const bool backFace = context.isBackFace();
    const Dir n1 = context.getNormal(1), n0 = context.getNormal(0);
    const Dir N1 = backFace ? -n1 : n1, N0 = backFace ? -n0 : n0;
    // Both frames are built before the loop because the Both mode chooses a side for each sample.
    const Frame outside = frameAround(N1), inside = frameAround(-N1);

    const auto excluded = [&](const TraceHit& h) {
        switch (impl.excludeMode) {
            case int32_t(ExcludeMode::List):
                // With includeMod false the listed objects are ignored; with it true, everything
                // except the listed objects is ignored.
                return impl.excludeNodes.nodes.contains(h.object) != impl.excludeNodes.includeMod;
            case int32_t(ExcludeMode::Same):
                // Same ignores hits on the shaded object itself, so only other objects occlude;
                // Other does the reverse and leaves only self-occlusion.
                return sameObject(h.object, own);
            case int32_t(ExcludeMode::Other):
                return !sameObject(h.object, own);
            default:
                Detail::throwStopException("sources/Tintwork/maps/AoMap", 139);
        }
    };

    TraceHits hits;
    float sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector2 r = context.generateRandom2();
        float r0 = r.x;
        bool outer = true;
        if (impl.normalMode == int32_t(NormalMode::Inside)) {
            outer = false;
        } else if (impl.normalMode == int32_t(NormalMode::Both)) {
            // One random number picks the side and is then stretched back over the full range:
            // 0.75 goes outside with 0.5, and 0.2 goes inside with 0.4. The cap keeps 1 - r0
            // positive for the power below.
            outer = r0 >= 0.5f;
            r0 = outer ? std::min(2 * (r0 - 0.5f), 0.9999999f) : std::min(2 * r0, 0.9999999f);
        }
        // The lobe is built around normal 1, but the horizon test below uses normal 0, so the two
        // can disagree and rays may need lifting.
        const Dir U = outer ? N0 : -N0;
        const Frame& frame = outer ? outside : inside;
        // A larger exponent pulls rays towards the axis: for r0 = 0.75, exponent 0 gives a cosine
        // of 0.25 and exponent 1 gives 0.5.
        const float cosTheta = std::pow(1 - r0, 1 / (impl.lobeExponent + 1));
        const float sinTheta = std::sqrt(1 - cosTheta * cosTheta);
        const auto [sinPhi, cosPhi] = sincos(Float4{6.2831855f * r.y, 0, 0, 0});
        const Dir w = frame(sinTheta * cosPhi.x, sinTheta * sinPhi.x, cosTheta) + impl.offset;
        // The offset can cancel the lobe direction exactly, and a zero vector cannot be
        // normalised, so the normal stands in for it.
        Dir direction = w.x == 0 && w.y == 0 && w.z == 0 ? U : normalise(w);
        const float k = dot(U, direction);
        // Lifts a ray at or below the horizon to just above it while keeping its heading. The
        // double cross product is the part of the direction perpendicular to U: for U = (0, 0, 1)
        // and (0.6, 0, -0.8) it is (0.6, 0, 0), so the ray becomes (0.99996918, 0, 0.00785386).
        // Almost opposite to U that part nearly vanishes, so U itself is used.
        if (k < impl.horizonSin)
            direction = k > -0.999f
                            ? normalise(cross(U, cross(direction, U))) * impl.horizonCos + U * impl.horizonSin
                            : U;

        // Through transparent hits; past excluded opaque ones by tracing again from them, only
        // forward and at most kMaxRetraces times.
        Rgb visibility{1, 1, 1, 1};
        query.direction = direction;
        // Reset for each sample, because the retraces of the previous one may have moved it
        // forward.
        query.tMin = 0;
        for (int retraces = 0;; ++retraces) {
            context.traceRay(query, hits);
            // Keeps the index inside the entries array whatever count the tracer reports.
            const int32_t n = std::min(hits.count, TraceHits::kCapacity);
            float t = query.tMin;
            bool moved = false;
            for (int32_t j = 0; j < n; ++j) {
                const TraceHit& h = hits.entries[j];
                if (!excluded(h)) {
                    // Counted hits multiply, so a fully opaque one brings the visibility to zero.
                    // An excluded hit that still transmits light matches neither branch and is
                    // passed over.
                    visibility = visibility * h.transmission;
                } else if (h.transmission.x <= 0 && h.transmission.y <= 0 && h.transmission.z <= 0) {
                    t = h.distance;
                    moved = true;
                    break;
                }
            }
            // Ends the sample when no excluded opaque hit stopped the scan, when that hit lies at
            // or beyond d, when it brought no progress, or after 64 retraces. The negated
            // comparisons also end it for a NaN distance.
            if (!moved || !(t < d) || !(t > query.tMin) || retraces >= kMaxRetraces) break;
            query.tMin = t;
        }
        sum += (visibility.x + visibility.y + visibility.z) / 3;
    }
    // With 12 rays and a visibility sum of 9 the share is 0.25, which a power of 2 lowers to
    // 0.0625. rayCount returns at least 4, so the division is never by zero.
    return std::pow(1 - sum / float(count), impl.power);
}

// The order of the cases matters: previews and points that are not on a surface are settled before
// the distance map is evaluated or any ray is traced.
template <class Result>
Result AoMap::evaluate(const IShadeContext& context, MapCache* cache) const {
    const auto eval = [&](const ColorOrMap::Evaluator& e) { return e.eval<Result>(context, cache); };
    const Impl& impl = *m_impl;
    float occ;
    if (context.isMaterialPreview()) {
        // A frame-like gradient on preview swatches.
        const Pos uvw = context.getUvw(0);
        const float edge = std::max(std::fabs(2 * uvw.x - 1), std::fabs(2 * uvw.y - 1));
        // The centre of the swatch has edge 0 and its border edge 1; at u = 0.9, v = 0.5 the edge
        // is 0.8. The clamp covers coordinates outside the unit square.
        occ = std::clamp(std::pow(edge, impl.power), 0.0f, 1.0f);
    } else if (context.getHitKind() != HitKind::Surface) {
        return eval(impl.unoccluded);
    } else if (context.getRayDepth() > 1 && maxComponent(context.getPathThroughput()) <= 0.06f &&
               context.getRayType() == RayType::Base) {
        // Deep base rays that carry little throughput take a fixed half blend instead of the cost
        // of tracing.
        occ = 0.5f;
    } else {
        const float d = impl.distance.evalMono(context, cache).mono * impl.distanceMultiplier;
        // Written as a negation so that a NaN distance also ends here, along with zero and
        // negative ones.
        if (!(d > 0)) return eval(impl.unoccluded);
        occ = tracedOcclusion(context, d);
    }
    // NaN fails this comparison too and falls back to the unoccluded input. At either end of the
    // range only one input is evaluated.
    if (!(occ >= 1e-6f)) return eval(impl.unoccluded);
    if (occ > 0.999999f) return eval(impl.occluded);
    const Result occluded = eval(impl.occluded);
    const Result unoccluded = eval(impl.unoccluded);
    return blend(occ, occluded, unoccluded);
}

// The rays are random, so the cache also makes repeated colour requests at one point agree while
// it has room. Mono has a key of its own and traces its own rays. Inputs evaluated inside the
// callback store their results before this map does, so they take free slots first.
RgbAlpha AoMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<RgbAlpha>(cache, this, MapCache::Color,
                                            [&] { return evaluate<RgbAlpha>(context, cache); });
}

MonoAlpha AoMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::evaluateOnce<MonoAlpha>(cache, this, MapCache::Mono,
                                             [&] { return evaluate<MonoAlpha>(context, cache); });
}

Dir AoMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

}  // namespace Verrin
