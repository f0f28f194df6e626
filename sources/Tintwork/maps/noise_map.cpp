/*
 * Blends two colours or maps by a weight taken from three-dimensional gradient noise.
 * prepareForRendering copies the properties into members and prepares the UV mapper, and must come
 * before any evaluation. Each evaluation then asks blendWeight for its weight, which maps the
 * point to UVW, sums octaves of improvedNoise in computeNoise and stretches the result between the
 * thresholds. Colour, mono and bump therefore follow the same pattern at a given point.
 */
#include "sources/Tintwork/maps/noise_map.h"

#include <array>
#include <cmath>

#include "platform/math/improved_noise_permutation.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/float_to_int.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const GenericEnumItem s_typeItems[] = {{0, StringView(u"REGULAR")}, {1, StringView(u"FRACTAL")}};

const EntityRegistration<NoiseMap> s_noiseMapClass;

// The reference permutation of improved noise, stored twice in a row so that the hash chain
// P[P[P[z] + y] + x] never wraps.
constexpr std::array<int32_t, 512> doubled(const uint8_t (&p)[256]) {
    std::array<int32_t, 512> d{};
    for (std::size_t i = 0; i < 512; ++i) d[i] = p[i % 256];
    return d;
}
// The largest index in the chain is 255 + 255 + 1 = 511: a table value, a cell and the step to the
// far corner.
constexpr std::array<int32_t, 512> kPermutation = doubled(kxmath::kImprovedNoisePermutation);

// The twelve cube-edge gradients.
constexpr float kGradients[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                     {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                     {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// The floor's cell, except that a whole coordinate of 0 or below falls into the cell below with
// fraction 1. Huge and NaN coordinates take the saturated conversion's cell, not an undefined one.
struct Lattice {
    int32_t cell;  // 0 to 255
    float fraction;
};
// 2.25 gives cell 2 and fraction 0.25; -0.25 gives cell 255 and fraction 0.75; 0 gives cell 255
// and fraction 1, the same lattice point as fraction 0 of cell 0. The step down is done in
// unsigned arithmetic, where wrapping is defined, and the mask makes the pattern repeat every 256
// cells.
Lattice latticeOf(float x) {
    const bool below = !(x > 0);
    const float whole = std::trunc(x) - (below ? 1.0f : 0.0f);
    const uint32_t cell = uint32_t(saturatingFloatToInt(x)) - (below ? 1u : 0u);
    return Lattice{int32_t(cell & 255u), x - whole};
}

// The curve is flat at 0 and 1, so neighbouring cells join without a crease; 0.5 maps to 0.5. NaN
// fails both comparisons and passes through, to be caught in blendWeight.
float fade(float t) {
    const float s = t * t * t * (t * (t * 6 - 15) + 10);
    return s < 0 ? 0.0f : s > 1 ? 1.0f : s;
}

// The dot product of the corner's gradient and the offset from that corner. Hash 14 selects entry
// 2, (1, -1, 0), and gives x - y.
float corner(int32_t hash, float x, float y, float z) {
    const float* g = kGradients[hash % 12];
    return g[0] * x + g[1] * y + g[2] * z;
}

// Octaves beyond the "levels" clamp are never summed.
constexpr int32_t kMaxOctaves = 20;

}  // namespace

EnumItems getEnumItems(NoiseMap::Type) { return EnumItems(s_typeItems); }

KESTRIX_ENTITY_CLASS(NoiseMap, s_noiseMapClass)

NoiseMap::Data::Data() {
    registerEntityProperty(uvMapper, u"uvMapper");
    registerColorOrMapProperty(color1, u"color1", Rgb{0, 0, 0, 0});
    registerColorOrMapProperty(color2, u"color2", Rgb{1, 1, 1, 0});
    registerEnumProperty(type, u"type", Type::Regular);
    if (registerFloatProperty(size, u"size")) {
        setPropertyDefault(size, 0.1f);
        // The minimum keeps computeNoise from dividing by zero.
        size.property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(0.001f));
    }
    registerClampedFloatProperty(levels, u"levels", 6.0f, 1.0f, 20.0f,
                                 UiEnabledIf{[](const GenericDataObject& data) {
                                     // The condition concerns the user interface only;
                                     // prepareForRendering itself ignores the stored levels for
                                     // regular noise.
                                     return readProperty<Type>(data, u"type") == Type::Fractal;
                                 }});
    registerClampedFloatProperty(minThreshold, u"minThreshold", 0.0f, 0.0f, 1.0f, UiEnabledIf{});
    registerClampedFloatProperty(maxThreshold, u"maxThreshold", 1.0f, 0.0f, 1.0f, UiEnabledIf{});
}

NoiseMap::NoiseMap() {
    for (ColorOrMap::Evaluator* e : {&m_color1, &m_color2}) {
        // Marks both evaluators as unprepared until prepareForRendering replaces them.
        e->color = RgbAlpha{kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat, kUnpreparedFloat};
        e->mono = MonoAlpha{kUnpreparedFloat, kUnpreparedFloat};
    }
    // With no data object there is nothing to write the default mapper to.
    if (!getData()) return;
    const EntityHolder<UvMapper> mapper =
        Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    writeProperty(*getData(), u"uvMapper", mapper);
    writeProperty(*mapper->getData(), u"mode", UvMapper::Mode::Local);
}

NoiseMap::~NoiseMap() = default;

void NoiseMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_color1 = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"color1"));
    m_color2 = ColorOrMap::Evaluator(readProperty<ColorOrMap>(data, u"color2"));
    m_mapper = readProperty<EntityHolder<UvMapper>>(data, u"uvMapper");
    // computeNoise uses the mapper unchecked, so an empty property gets a new one here.
    if (!m_mapper) m_mapper = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    // Regular noise is the one-octave case of the same loop, with no fractional part left over.
    m_levels =
        readProperty<Type>(data, u"type") == Type::Fractal ? readProperty<float>(data, u"levels") : 1.0f;
    m_size = readProperty<float>(data, u"size");
    m_minThreshold = readProperty<float>(data, u"minThreshold");
    m_maxThreshold = readProperty<float>(data, u"maxThreshold");
    // Once per mapper, however many maps share it.
    m_mapper->prepare();
}

float NoiseMap::improvedNoise(float x, float y, float z) noexcept {
    const Lattice lx = latticeOf(x), ly = latticeOf(y), lz = latticeOf(z);
    const float fx = lx.fraction, fy = ly.fraction, fz = lz.fraction;
    const int32_t* p = kPermutation.data();
    // Adjacent cells reach the same hash for a corner they share, which makes the noise continuous
    // across cell borders.
    const auto hash = [&](int i, int j, int k) { return p[p[p[lz.cell + k] + ly.cell + j] + lx.cell + i]; };
    const auto n = [&](int i, int j, int k) {
        // Offsets are measured from each corner, so at a lattice point the only corner with any
        // weight contributes 0 and the noise is 0.
        return corner(hash(i, j, k), fx - float(i), fy - float(j), fz - float(k));
    };
    const float u = fade(fx), v = fade(fy), w = fade(fz);
    const auto lerpX = [u](float a, float b) { return a * (1 - u) + b * u; };
    // Blends along x, then y, on the face at the lower z; the next line does the face above, and w
    // joins the two.
    const float near = (1 - v) * lerpX(n(0, 0, 0), n(1, 0, 0)) + v * lerpX(n(0, 1, 0), n(1, 1, 0));
    const float far = (1 - v) * lerpX(n(0, 0, 1), n(1, 0, 1)) + v * lerpX(n(0, 1, 1), n(1, 1, 1));
    return (1 - w) * near + w * far;
}

float NoiseMap::computeNoise(const IShadeContext& context, MapCache*) const {
    const Pos uvw = m_mapper->computeUvw(context);
    float qx = uvw.x / m_size, qy = uvw.y / m_size, qz = uvw.z / m_size;
    float sum = 0, amplitude = 1;
    int32_t octaves = 0;
    // Each octave doubles the frequency and halves the amplitude. Levels of 2.5 run the loop three
    // times, with amplitudes 1, 0.5 and 0.25.
    if (m_levels > 0) do {
            sum += amplitude * improvedNoise(qx, qy, qz);
            qx *= 2, qy *= 2, qz *= 2;
            ++octaves;
            amplitude *= 0.5f;
        } while (float(octaves) < m_levels && octaves < kMaxOctaves);
    const float r = m_levels - std::floor(m_levels);
    // The coordinates and amplitude have already moved on to the next octave, so for levels of 2.5
    // this adds a fourth one, weighted 0.5 * 0.125.
    if (r > 0) sum += improvedNoise(qx, qy, qz) * r * amplitude;
    // Moves noise centred on 0 to be centred on 0.5. Several octaves can exceed [0, 1], which
    // blendWeight clamps.
    return (sum + 1) * 0.5f;
}

float NoiseMap::blendWeight(const IShadeContext& context) const {
    // Thresholds 0.4 and 0.6 turn a noise of 0.55 into 0.15 / 0.2 = 0.75. Equal thresholds make a
    // near step instead of a division by zero, and with the minimum above the maximum the weight
    // still rises from the minimum.
    const float t = (computeNoise(context, nullptr) - m_minThreshold) /
                    std::fmax(1e-6f, std::fabs(m_maxThreshold - m_minThreshold));
    // A NaN noise (a NaN coordinate) takes color1.
    return t > 0 ? (t < 1 ? t : 1.0f) : 0.0f;
}

RgbAlpha NoiseMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const float t = blendWeight(context);
    // Both inputs are evaluated even when the weight is 0 or 1. Alpha is blended like the colour.
    const RgbAlpha a = m_color1.evalColor(context, cache);
    const RgbAlpha b = m_color2.evalColor(context, cache);
    return RgbAlpha{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z,
                    (1 - t) * a.w + t * b.w};
}

MonoAlpha NoiseMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const float t = blendWeight(context);
    // Blends the inputs' own mono values and alphas rather than deriving them from the colour.
    const MonoAlpha a = m_color1.evalMono(context, cache);
    const MonoAlpha b = m_color2.evalMono(context, cache);
    return MonoAlpha{(1 - t) * a.mono + t * b.mono, (1 - t) * a.alpha + t * b.alpha};
}

Dir NoiseMap::evalBumpImpl(const IShadeContext& context, MapCache* cache) const {
    const float t = blendWeight(context);
    const Dir a = m_color1.evalBump(context, cache);
    const Dir b = m_color2.evalBump(context, cache);
    // Mixes the inputs' bumps only; the change of the weight across the surface adds none of its
    // own.
    return a * (1 - t) + b * t;
}

}  // namespace Verrin
