#include "sources/Tintwork/maps/cellular_map.h"

#include <cmath>
#include <limits>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/library_tables.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

constexpr const char* kStopSource = "sources/Tintwork/maps/CellularMap";
constexpr int32_t kShapeLine = 230;

constexpr float kMinimumSize = 0.1f, kMaximumSize = 50.0f, kDefaultSize = 0.3f;
constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const GenericEnumItem s_shapeItems[] = {{0, StringView(u"CIRCULAR")}, {1, StringView(u"CHIPS")}};

const EntityRegistration<CellularMap> s_cellularMapClass;

// Each is visited with both signs: the 26 neighbours.
constexpr int8_t kNeighbours[13][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {0, 1, 1},  {1, 0, 1},
                                       {1, 0, -1}, {0, 1, -1}, {1, 1, 0},  {1, -1, 0}, {1, 1, 1},
                                       {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};

constexpr uint32_t nextRandom(uint32_t s) noexcept { return s * 1664525u + 1013904223u; }

// The hash is a float sum truncated to 64 bits. A NaN sum, or one past the int64 range (huge
// coordinates), converts to INT64_MIN, whose low 32 bits are 0: the seed of cell 0, and the low
// bits that such a float's exact integer value has anyway.
uint32_t cellSeed(float x, float y, float z) noexcept {
    const float h = 541.0f * x + 79.0f * y + 31.0f * z;
    const int64_t truncated = saturatingFloatToInt64(double(h));
    return nextRandom(uint32_t(uint64_t(truncated)));
}

// The Poisson probabilities of mean 3 for 1 to 8 points, each on its own (not summed): the table
// the library builds at load for this map.
int32_t pointCount(float u) noexcept {
    const float* probabilities = Detail::cellularTables().poisson;
    for (int32_t i = 0; i < 8; ++i)
        if (u < probabilities[i]) return i + 1;
    return 9;
}

// Four slots, each point into the first whose distance exceeds it; what it replaces is dropped.
struct Nearest {
    float f[4] = {kInfinity, kInfinity, kInfinity, kInfinity};

    void add(float d) noexcept {
        for (float& slot : f)
            if (d < slot) {
                slot = d;
                return;
            }
    }
};

void visitCell(const float p[3], float x, float y, float z, Nearest& nearest) noexcept {
    uint32_t s = cellSeed(x, y, z);
    const int32_t count = pointCount(float(s) * kTwoToMinus32);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s1 = nextRandom(s), s2 = nextRandom(s1), s3 = nextRandom(s2);
        s = s3;
        const float dx = p[0] - (x + float(s1) * kTwoToMinus32);
        const float dy = p[1] - (y + float(s2) * kTwoToMinus32);
        const float dz = p[2] - (z + float(s3) * kTwoToMinus32);
        nearest.add(dx * dx + dy * dy + dz * dz);
    }
}

// The square distance from the point to the cell one step along the offset.
float distanceToNeighbour(const float frac[3], const int32_t offset[3]) noexcept {
    float d = 0;
    for (int i = 0; i < 3; ++i) {
        if (offset[i] < 0) d += frac[i] * frac[i];
        if (offset[i] > 0) d += (1 - frac[i]) * (1 - frac[i]);
    }
    return d;
}

template <class T>
T blend(const T& a, const T& b, float t) {
    return T{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z,
             (1 - t) * a.w + t * b.w};
}
MonoAlpha blend(const MonoAlpha& a, const MonoAlpha& b, float t) {
    return MonoAlpha{(1 - t) * a.mono + t * b.mono, (1 - t) * a.alpha + t * b.alpha};
}

// Low to mid below 0.5, mid to high from there on (and for a negative or NaN noise); the mid
// input is evaluated first.
template <class Eval>
auto blendByNoise(float x, const Eval& eval) {
    const auto mid = eval(1);
    if (x >= 0 && x < 0.5f) return blend(eval(0), mid, 2 * x);
    return blend(mid, eval(2), 2 * x - 1);
}

}  // namespace

EnumItems getEnumItems(CellularMap::CellShape) { return EnumItems(s_shapeItems); }

namespace Detail {

CellularCell cellularCell(float x, float y, float z) {
    CellularCell cell;
    cell.seed = cellSeed(x, y, z);
    cell.countSample = float(cell.seed) * kTwoToMinus32;
    cell.count = pointCount(cell.countSample);
    uint32_t s = cell.seed;
    for (int32_t i = 0; i < cell.count; ++i) {
        const uint32_t s1 = nextRandom(s), s2 = nextRandom(s1), s3 = nextRandom(s2);
        s = s3;
        cell.points[i] = Pos{x + float(s1) * kTwoToMinus32, y + float(s2) * kTwoToMinus32,
                             z + float(s3) * kTwoToMinus32, 0};
    }
    return cell;
}

float cellularCountProbability(int32_t i) { return cellularTables().poisson[i]; }

}  // namespace Detail

CellularMap::Data::Data() {
    registerEnumProperty(shape, u"shape", CellShape::Circular);
    registerColorOrMapProperty(highColor, u"highColor", Rgb{1, 1, 1, 0});
    registerColorOrMapProperty(midColor, u"midColor", Rgb{0.5f, 0.5f, 0.5f, 0});
    registerColorOrMapProperty(lowColor, u"lowColor", Rgb{0, 0, 0, 0});
    registerEntityProperty(uvMapper, u"uvMapper");
    registerClampedFloatProperty(size, u"size", kDefaultSize, kMinimumSize, kMaximumSize);
}

CellularMap::CellularMap() {
    const EntityHolder<UvMapper> mapper =
        Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    writeProperty(*mapper->getData(), u"mode", UvMapper::Mode::Local);
    writeProperty(*getData(), u"uvMapper", mapper);
}
CellularMap::~CellularMap() = default;

KESTRIX_ENTITY_CLASS(CellularMap, s_cellularMapClass)

void CellularMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    m_mapper = *data.uvMapper.get();
    // An emptied holder gets a mapper at the defaults, whose mode is "uvw", not "local".
    if (!m_mapper) m_mapper = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    m_high = ColorOrMap::Evaluator(*data.highColor.get());
    m_mid = ColorOrMap::Evaluator(*data.midColor.get());
    m_low = ColorOrMap::Evaluator(*data.lowColor.get());
    // The validator keeps the size in range; stored data that bypassed it is held to the same
    // range here, so the inverse is always finite.
    const float size = *data.size.get();
    m_inverseSize =
        1.0f / (std::isnan(size) ? kDefaultSize : Detail::clampedToRange(size, kMinimumSize, kMaximumSize));
    switch (*data.shape.get()) {
        case CellShape::Circular:
            m_weights[0] = 1, m_weights[1] = 0, m_weights[2] = 0, m_weights[3] = 0;
            break;
        case CellShape::Chips:
            m_weights[0] = -1, m_weights[1] = 1, m_weights[2] = 0, m_weights[3] = 0;
            break;
        default:
            Detail::throwStopException(kStopSource, kShapeLine);
    }
    // Once per mapper, however many maps share it.
    m_mapper->prepare();
}

float CellularMap::computeNoise(const IShadeContext& context, MapCache*) const {
    if (!isPrepared()) callPrepareForRendering();
    const Pos uvw = m_mapper->computeUvw(context);
    float p[3] = {uvw.x * m_inverseSize, uvw.y * m_inverseSize, uvw.z * m_inverseSize};
    float cell[3], frac[3];
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p[i])) p[i] = 0;
        cell[i] = std::floor(p[i]);
        frac[i] = p[i] - cell[i];
    }

    Nearest nearest;
    visitCell(p, cell[0], cell[1], cell[2], nearest);
    for (const int8_t(&m)[3] : kNeighbours)
        for (const int32_t sign : {1, -1}) {
            const int32_t offset[3] = {sign * m[0], sign * m[1], sign * m[2]};
            if (!(distanceToNeighbour(frac, offset) < nearest.f[3])) continue;
            visitCell(p, cell[0] + float(offset[0]), cell[1] + float(offset[1]), cell[2] + float(offset[2]),
                      nearest);
        }

    // A slot that no point reached stays infinite; its weight of 0 leaves it out rather than
    // turning the sum into 0 x infinity.
    float result = 0;
    for (int i = 0; i < 4; ++i)
        if (m_weights[i] != 0) result += m_weights[i] * std::sqrt(nearest.f[i]);
    return result;
}

RgbAlpha CellularMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const ColorOrMap::Evaluator* inputs[3] = {&m_low, &m_mid, &m_high};
    return blendByNoise(computeNoise(context, cache),
                        [&](int i) { return inputs[i]->evalColor(context, cache); });
}

MonoAlpha CellularMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const ColorOrMap::Evaluator* inputs[3] = {&m_low, &m_mid, &m_high};
    return blendByNoise(computeNoise(context, cache),
                        [&](int i) { return inputs[i]->evalMono(context, cache); });
}

Dir CellularMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const ColorOrMap::Evaluator* inputs[3] = {&m_low, &m_mid, &m_high};
    return blendByNoise(computeNoise(context, cache),
                        [&](int i) { return inputs[i]->evalBump(context, cache); });
}

}  // namespace Verrin
