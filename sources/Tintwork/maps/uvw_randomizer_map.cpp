/*
 * Turns a shading point's hash into a repeatable offset, turn and scale, and evaluates the input
 * through a shade context that applies them. prepareForRendering copies the properties into
 * Prepared, which the evaluation entry points dereference, so it has to run before them. They
 * share Impl::eval, which samples the point's own cell and, near a border, the cells around it,
 * changing the context's hash and cellOffset between samples. The context redraws its values in
 * each call, so UVW, footprint and bump frame agree as long as the hash stays the same.
 */
#include "sources/Tintwork/maps/uvw_randomizer_map.h"

#include <algorithm>
#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<UvwRandomizerMap> s_uvwRandomizerMapClass;

// The middle cell is left out because eval samples it first with weight 1. The factor 1/9 in its
// mean counts these eight and that one.
constexpr Vector2 kNeighbourOffsets[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                          {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

void declareParam(DataObjects::Property<UvwRandomizerMap::RandomizedParam>& m, StringView name, float value) {
    // Equal ends and step 0 make the draw independent of the hash, so a new map leaves the UVW
    // unchanged.
    if (registerProperty(m, name)) setPropertyDefault(m, UvwRandomizerMap::RandomizedParam{value, value, 0});
}

// Floor, not truncation, keeps negative coordinates in the same upward ramp: -0.25 gives 0.75.
float frac(float t) { return t - std::floor(t); }

// The turn's sine and cosine from the library's four-lane form, as every sample computes them.
std::pair<float, float> sinCos(float t) {
    const auto [s, c] = sincos(Float4{t, t, t, t});
    return {s.x, c.x};
}

}  // namespace

KESTRIX_ENTITY_CLASS(UvwRandomizerMap, s_uvwRandomizerMapClass)

UvwRandomizerMap::Data::Data() {
    registerProperty(input, u"input", ColorOrMap{});
    registerGroupProperty(randomization, u"randomization");
    declareParam(offset_u, u"offset_u", 0);
    declareParam(offset_v, u"offset_v", 0);
    declareParam(rotation_w, u"rotation_w", 0);
    declareParam(scale_u, u"scale_u", 1);
    declareParam(scale_v, u"scale_v", 1);
    // The predicate reads the data it is handed when it is called, so it can name scale_lock
    // before that property is registered below.
    if (scale_v.property)
        setUiEnabledIfUserData(scale_v.property->getMutableUserData(),
                               UiEnabledIf{[](const GenericDataObject& data) {
                                   return !readProperty<bool>(data, u"scale_lock");
                               }});
    registerProperty(scale_lock, u"scale_lock", false);
    if (registerClampedFloatProperty(tiling_count, u"tiling_count", 1, 1, 10000))
        setRuntimeUserData(tiling_count.property->getMutableUserData(), StringView(MetadataKey::kUiFlags),
                           UiFlags{1});
    registerProperty(tiling_stochastic, u"tiling_stochastic", false);
    registerClampedFloatProperty(tiling_blending, u"tiling_blending", 0.25f, 0, 1);
    registerProperty(tiling_highQualityBlending, u"tiling_highQualityBlending", true);
    registerProperty(tiling_mapChannel, u"tiling_mapChannel", 0);
    registerProperty(tiling_tileSize, u"tiling_tileSize", Vector2{1, 1});
}

// Both halves of h are mixed with the parameter's own constant, so one point gets unrelated values
// for offset, turn and scale. A stepped range counts its grid points, both ends included: 0 to 1
// by 0.25 has 4 cells, so c % 5 picks one of 0, 0.25, 0.5, 0.75 and 1. The grid climbs from "from"
// even when "to" is lower: 1 to 0 by 0.5 gives 1, 1.5 or 2.
float UvwRandomizerMap::Drawn::draw(uint64_t h) const noexcept {
    const uint32_t c = jenkinsMix(uint32_t(h), uint32_t(h >> 32), hash);
    if (step == 0) {
        const float r = unitFromBits(c);
        return (1 - r) * from + r * to;
    }
    const float magnitude = std::fabs(step);
    const float cells = std::fabs(to - from) / magnitude;
    // NaN and anything past the int32 range hold to the ends instead of wrapping.
    const uint32_t m = !(cells >= 0) ? 1u : cells >= 2147483646.0f ? 2147483647u : uint32_t(cells) + 1u;
    return from + float(c % m) * magnitude;
}

// The casts to unsigned make negative indices wrap in a defined way: -1 + 0x1337 is 0x1336.
uint32_t UvwRandomizerMap::Prepared::cellHash(int32_t i, int32_t j) const noexcept {
    return jenkinsMix(uint32_t(i) + 0x1337u, uint32_t(j) + 0xDEADu, seedHash);
}

uint32_t UvwRandomizerMap::seedHash(int32_t seed) noexcept {
    return seed == 0 ? 0 : jenkinsMix(uint32_t(seed), 0xDECAFu, 0x9E3779B9u);
}

// ---- RandomizedUvwShadeContext

RandomizedUvwShadeContext::~RandomizedUvwShadeContext() = default;

Pos RandomizedUvwShadeContext::getUvw(int channel) const {
    const UvwRandomizerMap::Prepared& p = *prepared;
    const Pos w = wrapped().getUvw(channel);
    float x = w.x / p.tileSize.x, y = w.y / p.tileSize.y;
    if (p.tilingCount > 1) {
        // Each cell gets local coordinates from 0 to 1, and subtracting cellOffset expresses the
        // same point in a neighbour's frame: local x 0.05 seen from the cell at -1 is 1.05. With a
        // count of 1 the coordinates stay global and cellOffset has no effect.
        x = frac(p.tilingCount * x) - cellOffset.x;
        y = frac(p.tilingCount * y) - cellOffset.y;
    }
    // The 0.5 taken off here and added back after the turn makes the cell's centre the pivot.
    // Scaling comes last and works from the corner at 0, not from the centre.
    const float x1 = x + p.value(UvwRandomizerMap::OffsetU, hash) - 0.5f;
    const float y1 = y + p.value(UvwRandomizerMap::OffsetV, hash) - 0.5f;
    const auto [s, c] = sinCos(p.value(UvwRandomizerMap::Rotation, hash));
    const float x2 = c * x1 + s * y1 + 0.5f, y2 = -s * x1 + c * y1 + 0.5f;
    return Pos{p.value(UvwRandomizerMap::ScaleU, hash) * x2 * p.tileSize.x,
               p.value(UvwRandomizerMap::ScaleV, hash) * y2 * p.tileSize.y, w.z, w.w};
}

// Tiling and scale both widen the footprint: 0.1 at count 2 and scale 3 becomes 0.6. The turn is
// not applied to it.
Dir RandomizedUvwShadeContext::getDUvw(int channel) const {
    const UvwRandomizerMap::Prepared& p = *prepared;
    const Dir d = wrapped().getDUvw(channel);
    return Dir{d.x * (p.tilingCount * p.value(UvwRandomizerMap::ScaleU, hash)),
               d.y * (p.tilingCount * p.value(UvwRandomizerMap::ScaleV, hash)), d.z, d.w};
}

// The x and y columns are the tangents, turned together, with the scales crossed: the u column
// takes the v scale and the reverse. For an identity frame, a quarter turn, count 2 and scales 3
// and 5, rows[1].x is 2 * 5 = 10 and rows[0].y is -2 * 3 = -6.
Matrix33 RandomizedUvwShadeContext::getBumpBase(int channel) const {
    const UvwRandomizerMap::Prepared& p = *prepared;
    Matrix33 m = wrapped().getBumpBase(channel);
    const auto [s, c] = sinCos(p.value(UvwRandomizerMap::Rotation, hash));
    const float su = p.value(UvwRandomizerMap::ScaleU, hash), sv = p.value(UvwRandomizerMap::ScaleV, hash);
    for (Dir& row : m.rows) {
        const float a = row.x * p.tilingCount, b = row.y * p.tilingCount;
        row.x = (c * a + s * b) * sv;
        row.y = (-s * a + c * b) * su;
    }
    return m;
}

// ---- Evaluation: one sample type for the three kinds, a colour's four lanes, a mono value and
// its alpha in x and y, or a bump's three.

struct UvwRandomizerMap::Impl {
    using Kind = MapCache::Kind;

    static Float4 clampAlpha(Kind kind, Float4 s) {
        if (kind == MapCache::Color) s.w = std::clamp(s.w, 0.0f, 1.0f);
        if (kind == MapCache::Mono) s.y = std::clamp(s.y, 0.0f, 1.0f);
        return s;
    }

    static Float4 eval(const Prepared& p, Kind kind, const IShadeContext& context, MapCache* cache) {
        const Optional<uint64_t> h = p.randomization.getHash(context);
        // Without a hash nothing is randomised or tiled: the input gets the caller's own context
        // and cache.
        if (!h) return clampAlpha(kind, p.input.evalLanes(kind, context, cache));

        RandomizedUvwShadeContext randomized(context, p, *h);
        // The cells follow mapChannel, whereas the context transforms whichever channel the input
        // asks for.
        const Pos uvw = p.stochastic || p.blending > 0 ? context.getUvw(p.mapChannel) : Pos{};
        const float cu = uvw.x / p.tileSize.x * p.tilingCount, cv = uvw.y / p.tileSize.y * p.tilingCount;
        const auto cellHashAt = [&](float u, float v) {
            // The object's hash stays in the mix, so the same cell moves differently on another
            // object. Coordinates that are NaN or outside the int32 range all share the integer
            // minimum as index, where a plain cast would be undefined.
            return *h ^ p.cellHash(saturatingFloatToInt(u), saturatingFloatToInt(v));
        };
        if (p.stochastic) randomized.hash = cellHashAt(cu, cv);
        // Each sample needs its own empty cache, because a shared one could return a result
        // computed at another sample's UVW.
        MapCache centreCache;
        const Float4 s0 = p.input.evalLanes(kind, randomized, &centreCache);
        if (!(p.blending > 0)) return clampAlpha(kind, s0);

        const float fx = cu - std::floor(cu), fy = cv - std::floor(cv);
        float distance[8];
        bool nearNeighbour = false;
        for (int i = 0; i < 8; ++i) {
            // Measures how far the point lies outside the neighbour's unit square, in units of the
            // blending width. With fx 0.05, the cell at -1 and blending 0.25, px is 1.05, dx 0.05
            // and the distance 0.2.
            const float px = fx - kNeighbourOffsets[i].x, py = fy - kNeighbourOffsets[i].y;
            const float dx = px - std::clamp(px, 0.0f, 1.0f), dy = py - std::clamp(py, 0.0f, 1.0f);
            distance[i] = std::sqrt(dx * dx + dy * dy) / p.blending;
            // Written as a negation so that a NaN distance also counts as near.
            nearNeighbour |= !(distance[i] >= 1);
        }
        if (!nearNeighbour) return clampAlpha(kind, s0);

        // The centre's weight of 1 keeps both sums at 1 or more, so the divisions below never meet
        // zero.
        float sumW = 1, sumW2 = 1;
        Float4 sumWS = s0, sumS = s0;
        for (int i = 0; i < 8; ++i) {
            // With 0 as the first argument, std::max turns a NaN distance into weight 0, which
            // keeps the sums of weights finite.
            const float w = std::max(0.0f, 1 - distance[i]);
            // High quality needs even the zero-weight neighbours, for the plain mean of nine.
            // Otherwise they are skipped, so a point near a single border costs two samples
            // instead of nine.
            if (!p.highQualityBlending && !(w > 0)) continue;
            const Vector2 o = kNeighbourOffsets[i];
            if (p.stochastic) randomized.hash = cellHashAt(cu + o.x, cv + o.y);
            randomized.cellOffset = o;
            MapCache neighbourCache;
            const Float4 s = p.input.evalLanes(kind, randomized, &neighbourCache);
            sumWS = sumWS + s * w;
            sumW += w;
            sumS = sumS + s;
            sumW2 += w * w;
        }
        const Float4 avg = sumWS * (1 / sumW);
        if (!p.highQualityBlending) return clampAlpha(kind, avg);

        const Float4 mean = sumS * (1.0f / 9.0f);
        // Averaging flattens contrast, and k, which is at least 1, stretches the blend away from
        // the mean to restore it. Weights 1 and 0.8 give k = 1.8 / sqrt(1.64), about 1.406, so an
        // average of 0.4944 over a mean of 0.05 becomes 0.6747. Equal samples come out unchanged.
        const float k = sumW / std::sqrt(sumW2);
        Float4 result = (avg - mean) * k + mean;
        // Colour channels and the mono value keep a non-negative average non-negative; alpha
        // and bump are not floored.
        const int floored = kind == MapCache::Color ? 3 : kind == MapCache::Mono ? 1 : 0;
        float* lanes = &result.x;
        const float* averages = &avg.x;
        // The stretch can push a small positive average below zero, for instance 0.0056 to
        // -0.1747, which becomes 0 here. A lane whose average is already negative keeps its value.
        for (int i = 0; i < floored; ++i)
            if (averages[i] >= 0) lanes[i] = std::max(0.0f, lanes[i]);
        return clampAlpha(kind, result);
    }
};

UvwRandomizerMap::UvwRandomizerMap() = default;
UvwRandomizerMap::~UvwRandomizerMap() = default;

RgbAlpha UvwRandomizerMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<RgbAlpha>(Impl::eval(*m_prepared, MapCache::Color, context, cache));
}
MonoAlpha UvwRandomizerMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<MonoAlpha>(Impl::eval(*m_prepared, MapCache::Mono, context, cache));
}
Dir UvwRandomizerMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    return MapCache::fromValue<Dir>(Impl::eval(*m_prepared, MapCache::Bump, context, cache));
}

void UvwRandomizerMap::prepareForRendering() const {
    // Created on the first call and refilled in place afterwards. The member is mutable because
    // this method is const.
    if (!m_prepared) m_prepared = std::make_unique<Prepared>();
    Prepared& p = *m_prepared;
    const GenericDataObject& data = *getData();
    p.input = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"input"));
    // The order must match the Param enum, since value() indexes params by it.
    const char16_t* names[5] = {u"offset_u", u"offset_v", u"rotation_w", u"scale_u", u"scale_v"};
    for (int i = 0; i < 5; ++i) {
        const RandomizedParam r = readProperty<RandomizedParam>(data, names[i]);
        p.params[i].from = r.from, p.params[i].to = r.to, p.params[i].step = r.step;
    }
    p.scaleLock = readProperty<bool>(data, u"scale_lock");
    p.blending = readProperty<float>(data, u"tiling_blending");
    p.highQualityBlending = readProperty<bool>(data, u"tiling_highQualityBlending");
    p.tilingCount = readProperty<float>(data, u"tiling_count");
    p.stochastic = readProperty<bool>(data, u"tiling_stochastic");
    p.mapChannel = readProperty<int32_t>(data, u"tiling_mapChannel");
    p.tileSize = readProperty<Vector2>(data, u"tiling_tileSize");
    p.randomization = Randomization::getEvaluator(nestedDataObject(data, u"randomization"));
    // Has to follow the line above, which supplies the seed.
    p.seedHash = seedHash(p.randomization.seed);
}

}  // namespace Verrin
