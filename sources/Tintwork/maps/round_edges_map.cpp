/*
 * Computes a vector that, added to the shading normal, makes the edges near a shading point look
 * rounded. prepareForRendering copies the properties into an Impl and has to run before an
 * evaluation, because the evaluations dereference m_impl unchecked. Bump, colour and mono then
 * share roundingVector, which evaluates the input maps, chooses rays or the edge cache, and adds
 * the result to the lean of the additional bump. The ray paths send their queries through a
 * Tracer, which applies the exclusion rules and continues past skipped hits.
 */
#include "sources/Tintwork/maps/round_edges_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

const EntityRegistration<RoundEdgesMap> s_roundEdgesMapClass;

const GenericEnumItem s_algorithmItems[] = {{0, StringView(u"raytraced")}, {1, StringView(u"geometry")}};
// The numbers must match the ExcludeMode enumerators, since accepts() switches on the same values
// after they are narrowed to a byte.
const GenericEnumItem s_excludeModeItems[] = {{0, StringView(u"none")},
                                              {1, StringView(u"otherObjects")},
                                              {2, StringView(u"list")},
                                              {3, StringView(u"otherMaterials")}};

UiEnabledIf whenRaytraced() {
    return UiEnabledIf{[](const GenericDataObject& data) {
        return readProperty<RoundEdgesMap::Algorithm>(data, u"algorithm") ==
               RoundEdgesMap::Algorithm::Raytraced;
    }};
}
void enableWhenRaytraced(DataObjects::PropertyDefinition& property) {
    setUiEnabledIfUserData(property.getMutableUserData(), whenRaytraced());
}

Dir along(const Dir& v, float s) { return v * s; }

// Unit tangents at right angles to the normal and to each other. For n = (0, 0, 1), tangentFrame
// gives t2 = (1, 0, 0), so an angle of zero points along +x in both samplers.
struct Frame {
    Dir t1, t2;
};
// A tangent frame about n.
Frame tangentFrame(const Dir& n) {
    // The cross product with z vanishes when n is close to ±z, so x takes its place there.
    // Otherwise normalise would work on a vector of almost no length.
    const Dir up = std::fabs(n.z) > 0.999f ? Dir{1, 0, 0, 0} : Dir{0, 0, 1, 0};
    const Dir t1 = normalise(cross(n, up));
    return {t1, normalise(cross(t1, n))};
}

// What the sample rays of one shading point share.
struct Tracer {
    // The context and the prepared record are held by reference, so a Tracer must not outlive the
    // evaluation that builds it.
    const IShadeContext& context;
    const RoundEdgesMap::Impl& impl;
    OpaqueHandle self;
    const String& material;

    bool accepts(const TraceHit& h) const {
        switch (impl.excludeMode) {
            case 0:
                return true;
            case 1:
                return h.object == self;
            case 2:
                // The shaded object itself is accepted whatever the list holds. For others,
                // includeMod true accepts the listed objects and false accepts the unlisted ones.
                return h.object == self ||
                       impl.excludeList.nodes.contains(h.object) == impl.excludeList.includeMod;
            case 3:
                // A hit without a material name matches only a shading point whose own material
                // name is empty.
                return h.materialName ? *h.materialName == material : material.empty();
            default:
                // Reached at the first hit rather than at prepare, so a bad mode goes unnoticed
                // while rays find nothing.
                Detail::throwStopException("sources/Tintwork/maps/RoundEdgesMap", 251);
        }
    }

    // The first accepted hit along the query, continuing past skipped ones; null for none.
    // A continuation that does not advance past the current start, or more of them than the
    // cap, ends the sample: a host that keeps answering the same distance cannot hang it.
    const TraceHit* trace(TraceQuery query, TraceHits& hits) const {
        context.traceRay(query, hits);
        for (int continued = 0;; ++continued) {
            if (hits.count <= 0) return nullptr;
            // The pointer returned below refers into the caller's hits, so it is good only until
            // the next trace into the same buffer.
            const TraceHit& h = hits.entries[0];
            if (accepts(h)) return &h;
            const float t = h.distance;
            // The comparisons are negated so that a distance that is not a number also ends the
            // sample. With the cap at 64, one sample makes at most 65 traceRay calls.
            if (!(t > 0) || !(t < query.tMax) || !(t > query.tMin) ||
                continued >= RoundEdgesMap::kMaxContinuations)
                return nullptr;
            // The origin stays put and only the start moves, so tMax still measures from the
            // original origin and continuing cannot lengthen the search.
            query.tMin = t;
            context.traceRay(query, hits);
        }
    }
};

TraceQuery queryOf(const PrecisePos& origin, const Dir& direction, float tMax) {
    TraceQuery q;
    q.origin = origin;
    q.direction = direction;
    q.tMin = 0;
    q.tMax = tMax;
    q.epsilon = 1e-6f;
    q.lastWord = 0;
    return q;
}

// Single-precision rounding of a double-precision difference.
Dir difference(const PrecisePos& a, const PrecisePos& b) {
    // Subtracting before rounding keeps small offsets that would be lost if two large coordinates
    // were rounded first.
    return Dir{float(a.x - b.x), float(a.y - b.y), float(a.z - b.z), 0};
}

// Starts from the shading normal, then adds the normal of what each ray hits or, on a miss, a
// sideways push towards the ray's target. The rays start a distance r above the point along ns and
// aim at a disk of radius r around it.
Dir evalRaytracedLegacy(const Tracer& tracer, float r) {
    const IShadeContext& c = tracer.context;
    const Dir ns = c.getNormal(1);
    const PrecisePos p = c.getPosition(0);
    const Frame f = tangentFrame(ns);
    constexpr float kQuarterPi = 0.7853982f, kPi = 3.1415927f, kHalfPi = 1.5707964f;
    const int n = tracer.impl.samplesCount;
    Dir acc = ns;
    TraceHits hits;
    for (int i = 0; i < n; ++i) {
        const Vector2 u = c.generateRandom2();
        // Maps the unit square onto the disk by concentric squares, which keeps the samples evenly
        // spread. For u = (0.5, 0.75), a = 0 and b = 0.5, so the second branch gives rho = 0.5 and
        // phi = pi / 2.
        const float a = 2 * u.x - 1, b = 2 * u.y - 1;
        float rho, phi;
        if (a > -b) {
            if (a > b)
                rho = a, phi = kQuarterPi * (b / a);
            else
                rho = b, phi = kQuarterPi * (2 - a / b);
        } else {
            if (a < b)
                rho = -a, phi = kQuarterPi * (b / a) + kPi;
            else
                rho = -b, phi = kQuarterPi * (6 - a / b);
        }
        // For u = (0.5, 0.5) both a and b are 0 and the last branch divides 0 by 0. Without this
        // the result would pass through cos and sin into acc.
        if (b == 0) phi = 0;
        const Dir offset = along(f.t2 * std::cos(phi) + f.t1 * std::sin(phi), r * rho);
        const PrecisePos origin{p.x + double(r) * ns.x, p.y + double(r) * ns.y, p.z + double(r) * ns.z};
        Dir d = difference(p, origin) + offset;
        const TraceHit* hit = nullptr;
        // A zero d has no direction to normalise, so that sample is handled as a miss.
        if (dot(d, d) != 0) hit = tracer.trace(queryOf(origin, normalise(d), 2 * r), hits);
        if (hit)
            acc = acc + hit->normal;
        else if (dot(offset, offset) > 0)  // the disk's centre has no direction to add
            acc = acc + along(normalise(offset), kHalfPi);
        // Can hold only for an even n, after n / 2 + 1 samples: with n = 10 it is tested at i = 5,
        // the sixth. It stops when the sum is still within about 26 degrees of ns.
        if (2 * i == n && dot(normalise(acc), ns) > 0.9f) break;
    }
    return normalise(acc) - ns;
}

// Looks for nearby faces with rays that run almost along the surface, sorts their normals into
// four bins, and leans ns towards each bin according to its nearest hit. Base rays deeper than 1
// whose mean throughput is at most 0.06 get no rounding, in legacy mode too.
Dir evalRaytraced(const IShadeContext& c, const RoundEdgesMap::Impl& impl, float r) {
    if (c.getRayDepth() > 1 &&
        dot(c.getPathThroughput(), Rgb{0.33333334f, 0.33333334f, 0.33333334f, 0}) <= 0.06f &&
        c.getRayType() == RayType::Base)
        return Dir{};
    const Tracer tracer{c, impl, c.getHitObject(), c.getMaterialName()};
    if (impl.legacyMode) return evalRaytracedLegacy(tracer, r);
    const Dir ns = c.getNormal(1), ng = c.getNormal(0);
    const PrecisePos p = c.getPosition(0);
    const float R = r * 1.4142135f;
    const Frame f = tangentFrame(ng);
    // C is zero where the shading and geometric normals agree, as on flat shading, and c2 then
    // switches off the smooth-surface test below.
    const Dir C = cross(ns, ng);
    const float c2 = dot(C, C);
    // One bin per tangent axis and side of the surface. The two upper bins must come first,
    // because the final loop tells the sides apart by index. nearest starts at R, which stands for
    // a weight of zero.
    struct Bin {
        Dir axis;
        bool upper;
        Dir sum;
        float nearest;
    } bins[4] = {{f.t2, true, {}, R}, {f.t1, true, {}, R}, {f.t2, false, {}, R}, {f.t1, false, {}, R}};
    TraceHits hits;
    for (int i = 0; i < impl.samplesCount; ++i) {
        const Vector2 u = c.generateRandom2();
        const float phi = 6.2831855f * u.x, h = 1 - 2 * u.y;
        // z stays within ±0.1, so the rays hug the tangent plane, and rho makes d a unit vector.
        // For u = (0, 0.5), phi and z are 0 and d is exactly t2.
        const float z = 0.1f * h, rho = std::sqrt(1 - 0.01f * h * h);
        const float lx = rho * std::cos(phi), ly = rho * std::sin(phi);
        const Dir d = f.t2 * lx + f.t1 * ly + ng * z;
        const TraceHit* hit = tracer.trace(queryOf(p, d, R), hits);
        if (!hit) continue;
        const bool upper = z >= 0;
        // Normals found by rays that go below the surface are reversed, so both sides can be
        // summed as leans of ns.
        const float sigma = upper ? 1.0f : -1.0f;
        const Dir a = hit->normal * sigma, g = hit->geometricNormal * sigma;
        // A face parallel to this one, facing either way, forms no edge with it.
        if (std::fabs(dot(ng, g)) > 0.999999f) continue;
        const Dir ag = cross(a, g);
        // On the same object, with interpolated normals at both ends, k measures the bend between
        // the two faces and x1 and x2 its share along each end's own deviation. A face whose
        // normal is already close to ns is dropped when that share is large. The 1e-6 limits keep
        // both divisors away from zero.
        if (hit->object == tracer.self && c2 > 1e-6f && dot(ag, ag) > 1e-6f) {
            const Dir k = cross(g, ng);
            const float x1 = std::fabs(dot(k, C)) / c2, x2 = std::fabs(dot(k, ag)) / dot(ag, ag);
            if (std::max(x1, x2) >= 0.5f * dot(k, k) && dot(a, ns) > 0.75f) continue;
        }
        float best = -5;
        int chosen = -1;
        for (int j = 0; j < 4; ++j) {
            // The comparison is strict, so the first of two equally aligned bins wins, and -5 lies
            // below any real alignment.
            const float alignment = std::fabs(dot(bins[j].axis, g));
            if (alignment > best && bins[j].upper == upper) chosen = j, best = alignment;
        }
        // A geometric normal that is not a number aligns with no axis: it has no bin.
        if (chosen < 0) continue;
        const float dist = length3(difference(hit->position, p));
        // The weight falls with the square of the distance: 1 at the point, 0.25 at half of R, 0
        // at R.
        const float q = 1 - dist / R, w = std::max(q * q, 0.0f);
        bins[chosen].sum = bins[chosen].sum + a * w;
        bins[chosen].nearest = std::min(bins[chosen].nearest, dist);
    }
    Dir S{};
    float W = 0;
    for (int j = 0; j < 4; ++j) {
        const float l = length3(bins[j].sum);
        // An empty bin, or one whose normals cancel, has no direction to normalise.
        if (l == 0) continue;
        const Dir v = bins[j].sum * (1 / l);
        // The sum supplies only the direction and the nearest hit the strength, so more samples on
        // one face do not strengthen its lean.
        const float q = 1 - bins[j].nearest / R, w = std::max(q * q, 0.0f);
        // Relies on W being complete before the lower bins are reached. If the upper weights total
        // 0.4, a lower bin of 0.5 adds 0.1 and one of 0.3 adds nothing.
        if (j < 2) {
            S = S + v * w;
            W += w;
        } else {
            // The lower side adds only what its weight exceeds the upper side's total.
            S = S + v * std::max(0.0f, w - W);
        }
    }
    // With r = 0.01, both normals (0, 0, 1) and one hit 0.005 away with normal (-1, 0, 0), w is
    // about 0.418 and the result about (-0.386, 0, -0.077).
    return normalise(ns + S) - ns;
}

// The geometry path: the cache's object-space normal in world space, or rays where it has none.
Dir evalGeometry(const IShadeContext& c, const RoundEdgesMap::Impl& impl, float r) {
    const AffineTm tm = c.getObjectToWorldTransform();
    float L[3][3];
    float meanScale = 0;
    for (int i = 0; i < 3; ++i) {
        L[i][0] = tm.rows[i].x, L[i][1] = tm.rows[i].y, L[i][2] = tm.rows[i].z;
        meanScale += std::sqrt(L[i][0] * L[i][0] + L[i][1] * L[i][1] + L[i][2] * L[i][2]) / 3;
    }
    // The cache works in object space, so the radius is divided by the mean length of the matrix
    // rows. Scales of 2, 1 and 1 average 4/3, which turns 0.1 into 0.075.
    const GeometryEdgeCache::Answer answer = impl.edgeCache.find(c, r / meanScale);
    if (!answer.found) return evalRaytraced(c, impl, r);
    const Dir n = c.isBackFace() ? answer.normal * -1.0f : answer.normal;
    // The inverse transpose is the cofactor matrix over the determinant.
    float cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds the alternating signs of the cofactors into the
            // order of the products.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = L[i1][j1] * L[i2][j2] - L[i1][j2] * L[i2][j1];
        }
    // The length is normalised away below, but the sign of det matters: without the division a
    // mirroring transform would turn the normal round.
    const float det = L[0][0] * cof[0][0] + L[0][1] * cof[0][1] + L[0][2] * cof[0][2];
    Dir t;
    t.x = (cof[0][0] * n.x + cof[0][1] * n.y + cof[0][2] * n.z) / det;
    t.y = (cof[1][0] * n.x + cof[1][1] * n.y + cof[1][2] * n.z) / det;
    t.z = (cof[2][0] * n.x + cof[2][1] * n.y + cof[2][2] * n.z) / det;
    t.w = 0;
    const Dir ns = c.getNormal(1);
    const float l = length3(t);
    return l >= 1e-6f ? t * (1 / l) - ns : ns;
}

// The rounding vector D that all three outputs derive from.
Dir roundingVector(const IShadeContext& c, const RoundEdgesMap::Impl& impl, MapCache* cache) {
    if (c.getHitKind() != HitKind::Surface) return Dir{};
    // The input maps are evaluated before any sampling, so their own use of the context comes
    // ahead of the rounding's random draws.
    const Dir A = impl.additionalBump.evalBump(c, cache) * impl.additionalBumpStrength;
    Dir E{};
    float r = impl.radius;
    if (r > 0) r = impl.radius * impl.radiusMultiplier.evalMono(c, cache).mono;
    // Tested again because the multiplier can bring the radius to zero or below, and no edge
    // search is made then.
    if (r > 0) E = impl.raytraced ? evalRaytraced(c, impl, r) : evalGeometry(c, impl, r);
    const Dir ns = c.getNormal(1);
    const Dir B = ns + A;
    // An additional bump that cancels the normal exactly leaves the normal as it is.
    const Dir bent = dot(B, B) > 0 ? normalise(B) : ns;
    // Both leans are measured from the same ns and then added, so the edge search does not see the
    // additional bump.
    return bent - ns + E;
}

}  // namespace

EnumItems getEnumItems(RoundEdgesMap::Algorithm) { return EnumItems(s_algorithmItems); }
EnumItems getEnumItems(RoundEdgesMap::ExcludeMode) { return EnumItems(s_excludeModeItems); }

RoundEdgesMap::Data::Data() {
    // prepareForRendering reads the values back by these names, so a name must be changed in both
    // places.
    registerEnumProperty(algorithm, u"algorithm", Algorithm::Raytraced);
    if (registerFloatProperty(radius, u"radius")) {
        setPropertyDefault(radius, 0.01f);
        // Keeps the radius above zero: setting 0 stores 1e-6.
        radius.property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(1e-6f));
        setQuantityUserData(radius.property->getMutableUserData(), StringView(MetadataKey::kQuantity),
                            Quantity(LengthUnit::Kind::None));
    }
    if (registerColorOrMapProperty(radiusMultiplier, u"radiusMultiplier", Rgb{1, 1, 1, 0}))
        setUiColorOrMapModeUserData(radiusMultiplier.property->getMutableUserData(),
                                    StringView(MetadataKey::kUiColorOrMapFlags), UiColorOrMapMode::MapOnly);
    registerProperty(overallBumpMultiplier, u"overallBumpMultiplier", 1.0f);
    if (registerEnumProperty(excludeMode, u"excludeMode", ExcludeMode::None))
        enableWhenRaytraced(*excludeMode.property);
    if (registerExcludedNodesProperty(excludeList, u"excludeList"))
        enableWhenRaytraced(*excludeList.property);
    registerColorOrMapProperty(additionalBump, u"additionalBump", Rgb{0, 0, 0, 0});
    // Negative strengths are allowed and reverse the additional bump.
    registerClampedFloatProperty(additionalBumpStrength, u"additionalBumpStrength", 1.0f, -999.0f, 999.0f);
    if (registerIntProperty(raytracedSamplesCount, u"raytraced_samplesCount")) {
        setPropertyDefault(raytracedSamplesCount, int32_t{10});
        raytracedSamplesCount.property->addValidator(
            makeSharedPtr<ClampValueToRangeValidator<int32_t>>(1, 99));
        enableWhenRaytraced(*raytracedSamplesCount.property);
    }
    if (registerBoolProperty(raytracedLegacyMode, u"raytraced_legacyMode")) {
        setPropertyDefault(raytracedLegacyMode, false);
        enableWhenRaytraced(*raytracedLegacyMode.property);
    }
}

RoundEdgesMap::RoundEdgesMap() = default;
RoundEdgesMap::~RoundEdgesMap() = default;

KESTRIX_ENTITY_CLASS(RoundEdgesMap, s_roundEdgesMapClass)

void RoundEdgesMap::prepareForRendering() const {
    // The record is refreshed in place and without a lock, so no evaluation may be running
    // meanwhile.
    if (!m_impl) m_impl = std::make_unique<Impl>();
    const GenericDataObject& data = *getData();
    Impl& impl = *m_impl;
    impl.additionalBump = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"additionalBump"));
    impl.additionalBumpStrength = readProperty<float>(data, u"additionalBumpStrength");
    impl.radius = readProperty<float>(data, u"radius");
    impl.radiusMultiplier = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"radiusMultiplier"));
    impl.overallBumpMultiplier = readProperty<float>(data, u"overallBumpMultiplier");
    impl.excludeMode = uint8_t(readProperty<ExcludeMode>(data, u"excludeMode"));
    impl.excludeList = readProperty<ExcludedNodes>(data, u"excludeList");
    impl.raytraced = readProperty<Algorithm>(data, u"algorithm") == Algorithm::Raytraced;
    impl.samplesCount = readProperty<int32_t>(data, u"raytraced_samplesCount");
    impl.legacyMode = readProperty<bool>(data, u"raytraced_legacyMode");
}

Dir RoundEdgesMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return roundingVector(context, *m_impl, cache) * m_impl->overallBumpMultiplier;
}

RgbAlpha RoundEdgesMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    // The length is taken before overallBumpMultiplier, which scales the bump alone, and it is not
    // clamped to 1.
    const float l = length3(roundingVector(context, *m_impl, cache));
    return RgbAlpha{l, l, l, 1};
}

MonoAlpha RoundEdgesMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MonoAlpha{length3(roundingVector(context, *m_impl, cache)), 1};
}

}  // namespace Verrin
