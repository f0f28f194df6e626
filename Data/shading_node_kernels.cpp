#include "Data/shading_node_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Data/path_tracer_hit_views.h"
#include "Data/per_dispatch.h"
#include "Data/records/registers.h"
#include "platform/math/improved_noise_permutation.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"
#include "platform/softgpu/texel_format.h"

namespace nebx::kernels {

using softgpu::float4;
using softgpu::RayContext;

const uint8_t kNodeOutputWidths[kNodeTypeCount] = {
    0, 4, 4, 1, 0, 1, 4, 0, 4, 0, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 1,
    1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 4, 1, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 4, 1, 4,
    4, 1, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4, 0, 4, 0, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4,
};

namespace {

float intensity(const float4& c) { return (c.x + c.y + c.z) / 3.0f; }

// One node record at one evaluation: typed reads of its words, its texture inputs (a linked
// node's result slot or the inline constant), and its result.
class NodeRecord {
public:
    NodeRecord(GraphEvaluation& e, uint32_t at, uint32_t slotBase) : m_e(e), m_base(slotBase) {
        m_w = e.words + at;
        m_size = at < e.wordCount ? std::min(m_w[kNodeWordSize], e.wordCount - at) : 0;
    }

    uint32_t type() const { return u(kNodeWordType); }
    uint32_t outputId() const { return u(kNodeWordOutputId); }
    uint32_t u(int o) const { return uint32_t(o) < m_size ? m_w[o] : 0u; }
    int32_t i(int o) const { return int32_t(u(o)); }
    float f(int o) const { return std::bit_cast<float>(u(o)); }
    Vec3 v3(int o) const { return {f(o), f(o + 1), f(o + 2)}; }
    float4 v4(int o) const { return {f(o), f(o + 1), f(o + 2), f(o + 3)}; }
    bool flag(int word, uint32_t bit) const { return (u(word) & bit) != 0; }

    // A texture input of `width` words (1, 3 or 4); a linked slot that is unset makes the
    // node's result unset too.
    float4 texture(int o, int connectedWord, uint32_t connectedBit, int width) {
        return input(o, flag(connectedWord, connectedBit), width);
    }
    // Element k of the texture list at word o (count, data word, mask word), 4 words an
    // element; an element past the count reads as unset.
    float4 listColor(int o, int32_t k) {
        if (k < 0 || k >= i(o)) {
            m_ok = false;
            return {};
        }
        const int data = i(o + 1) + 4 * k, mask = i(o + 2) + k / 32;
        return input(data, ((u(mask) >> (k % 32)) & 1u) != 0, 4);
    }
    float4 color(int o, int cw, uint32_t cb) { return texture(o, cw, cb, 4); }
    float scalar(int o, int cw, uint32_t cb) { return texture(o, cw, cb, 1).x; }

    uint32_t width() const {
        const uint32_t t = type();
        const uint32_t w = t < kNodeTypeCount ? kNodeOutputWidths[t] : 0u;
        return w ? w : std::min<uint32_t>(u(kNodeWordOutputWidth), 4u);
    }
    // Writes the result (the first `width` components), or leaves it unset when an input
    // was unset.
    void write(const float4& v) {
        const uint32_t slot = m_base + u(kNodeWordSlot), n = width();
        const float c[4] = {v.x, v.y, v.z, v.w};
        for (uint32_t k = 0; k < n; ++k) {
            if (slot + k >= kGraphResultSlots) break;
            m_e.results[slot + k] = c[k];
            m_e.setValid(slot + k, m_ok);
        }
    }
    void unset() {
        m_ok = false;
        write({});
    }
    bool ok() const { return m_ok; }
    GraphEvaluation& evaluation() const { return m_e; }
    uint32_t slotBase() const { return m_base; }

private:
    // An input's words at o: a linked slot's result when connected, else the inline constant.
    float4 input(int o, bool connected, int width) {
        if (!connected) {
            if (width == 1) return {f(o), f(o), f(o), 1.0f};
            return {f(o), f(o + 1), f(o + 2), width == 4 ? f(o + 3) : 1.0f};
        }
        const uint32_t slot = m_base + u(o);
        float4 r{0, 0, 0, 1};
        float* dst[4] = {&r.x, &r.y, &r.z, &r.w};
        for (int k = 0; k < width; ++k) {
            if (!m_e.isValid(slot + uint32_t(k))) {
                m_ok = false;
                return {};
            }
            *dst[k] = m_e.results[slot + uint32_t(k)];
        }
        if (width == 1) r = {r.x, r.x, r.x, 1.0f};
        return r;
    }

    GraphEvaluation& m_e;
    const uint32_t* m_w = nullptr;
    uint32_t m_size = 0;
    uint32_t m_base = 0;
    bool m_ok = true;
};

// ---- Node kernels, one per type the renderer evaluates.

// A coordinate wrapped into 0 to 1: tiled (wrap 1), or mirror-tiled (wrap 2: every other
// tile runs backwards, so that neighbouring tiles meet edge to matching edge).
float wrapCoordinate(float v, int32_t wrap) {
    if (wrap != 2) return v - std::floor(v);
    const float t = v - 2.0f * std::floor(0.5f * v);
    return t > 1.0f ? 2.0f - t : t;
}

// The default channel through the UVW and texture transforms (3x3 row by row, then the
// offset), wrapped or cropped per axis. Output 1 is the coordinates, output 0 their colour.
void evalUVWGenChannel(NodeRecord& r) {
    const ShadingPoint& p = r.evaluation().point;
    Vec3 c(p.uvw);
    // The channel the generator names, as an entry of the BRDF's channel set.
    const int32_t entry = r.i(61);
    if (entry >= 0 && entry < 8 && ((p.channelMask >> entry) & 1)) c = Vec3(p.channels[entry]);
    // A bump graph's u and v copies read one step on (bump_flags__ bits 1 and 2).
    const int32_t bump = r.i(49);
    const float step = r.f(50);
    if ((bump & 1) && std::isfinite(step)) c.x += step;
    if ((bump & 2) && std::isfinite(step)) c.y += step;
    for (int t : {6, 18}) {
        const Vec3 m0 = r.v3(t), m1 = r.v3(t + 3), m2 = r.v3(t + 6), o = r.v3(t + 9);
        c = Vec3{dot(m0, c), dot(m1, c), dot(m2, c)} + o;
    }
    float v[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; ++k) {
        if (r.i(30 + k) != 0) v[k] = wrapCoordinate(v[k], r.i(30 + k));
        if (r.i(33 + k) != 0) v[k] = clamp01(v[k]);
    }
    r.write({v[0], v[1], v[2], 1.0f});
}

// The UVW generator a UVW-select material above the BRDF names for this node's id (its
// plain or normal-map graph), else the node's own generator, else the default channel;
// then the node's transform. The selected graph runs in the node's sub-graph slots.
void evalUVWGenSelect(NodeRecord& r) {
    GraphEvaluation& e = r.evaluation();
    Vec3 c(e.point.uvw);
    uint32_t start = kGraphEndWord;
    bool selected = false;
    const int32_t table = e.point.uvwTables[e.uvwVariant ? 1 : 0];
    if (table >= 0 && e.ctx) {
        const auto words = e.ctx->bindings().structured<int32_t>(kRegMaterialWords.index);
        const int32_t found =
            words.valid() && uint32_t(table) < words.size() ? idTableLookup(words, table, r.i(20), -1) : -1;
        if (found >= 0) start = uint32_t(found), selected = true;
    }
    if (start == kGraphEndWord) start = r.u(19);
    if (start != kGraphEndWord && e.ctx) {
        const uint32_t base = r.slotBase() + r.u(kNodeWordSubGraphBase);
        // A selected generator's graph names its channels as the selection's entries.
        ShadingPoint& point = e.point;
        if (selected) {
            std::swap(point.channelMask, point.selectChannelMask);
            std::swap(point.channels, point.selectChannels);
        }
        ++e.depth;
        const bool ran = evaluateGraph(*e.ctx, e, start, base);
        --e.depth;
        if (selected) {
            std::swap(point.channelMask, point.selectChannelMask);
            std::swap(point.channels, point.selectChannels);
        }
        Vec3 generated;
        if (!ran || !graphResult(e, int32_t(base), false, generated)) {
            r.unset();
            return;
        }
        c = generated;
    }
    // A bump graph's u and v copies read one step on (bump_flags__ bits 1 and 2).
    const int32_t bump = r.i(21);
    if (bump & 1) c.x += kBumpSampleStep;
    if (bump & 2) c.y += kBumpSampleStep;
    const Vec3 m0 = r.v3(7), m1 = r.v3(10), m2 = r.v3(13), o = r.v3(16);
    c = Vec3{dot(m0, c), dot(m1, c), dot(m2, c)} + o;
    r.write({c.x, c.y, c.z, 1.0f});
}

// The hit point in the object's space (the world's where the point has no object) through
// uvw_transform when apply_uvw_tm says it is not the identity. A bump graph's u and v copies
// (bump_flags__ bits 1 and 2) read the point one bump step on along the surface, as a
// channel's copies read their UVs one step on.
void evalUVWGenObject(NodeRecord& r) {
    const ShadingPoint& p = r.evaluation().point;
    Vec3 c(p.objectSpace ? p.objectPosition : p.position);
    const int32_t bump = r.i(17);
    for (int k = 0; k < 2; ++k) {
        if (!(bump & (1 << k))) continue;
        const Vec3 d(p.bumpStep[k]);
        c += p.objectSpace ? transformVector(p.worldToObject, d) : d;
    }
    if (r.i(15)) c = Vec3{dot(r.v3(3), c), dot(r.v3(6), c), dot(r.v3(9), c)} + r.v3(12);
    r.write({c.x, c.y, c.z, 1.0f});
}

// A bitmap through its UVW input; without one, nouvw_color. A texture index without a
// texture leaves the result unset. Filter type -1 reads the nearest texel.
void evalTexBitmap(NodeRecord& r) {
    if (!r.flag(3, 4)) {
        r.write(r.color(4, 3, 1));
        return;
    }
    const float4 uvw = r.texture(8, 3, 4, 3);
    const int32_t id = r.i(12);
    const SceneTextures& t = r.evaluation().textures;
    if (!r.ok() || !t.valid(id)) {
        r.unset();
        return;
    }
    float4 c{};
    const TextureLookUp lookUp = r.evaluation().smoothBitmaps ? TextureLookUp::kSmooth
                                 : r.i(18) == -1              ? TextureLookUp::kNearest
                                                              : TextureLookUp::kLinear;
    t.sample(id, uvw.x, uvw.y, c, lookUp);
    float* ch[3] = {&c.x, &c.y, &c.z};
    int32_t space = r.i(13);
    // The automatic transfer is sRGB for a file of integer-coded colours.
    if (space == 3 && (t.flags(id) & kTextureSrgbFile)) space = 2;
    // The buffer's gamma is the file's encoding (0.4545 for a file made for display), so the
    // decoding power is its inverse, as a texture slot's power is.
    const float invGamma = r.f(14);
    for (float* v : ch) {
        if (space == 1 && invGamma > 0)
            *v = std::pow(std::fmax(*v, 0.0f), invGamma);
        else if (space == 2)
            *v = softgpu::srgbToLinear(*v);
        if (!r.i(17)) *v = std::fmax(*v, 0.0f);
    }
    if (r.i(16)) c.w = 1.0f;
    r.write(c);
}

// color blended with the texture by its alpha times the multiplier, optionally inverted,
// times the result multiplier.
void evalTexCombineColor(NodeRecord& r) {
    const Vec3 base = r.v3(4);
    const float4 t = r.color(7, 3, 1);
    const float m = r.f(11);
    const float keep = 1.0f - clamp01(t.w) * m;
    Vec3 c = base * keep + Vec3{t.x, t.y, t.z} * m;
    if (r.i(12)) c = Vec3{1, 1, 1} - c;
    c *= r.f(13);
    r.write({c.x, c.y, c.z, 1.0f});
}

Vec3 rgbToHsl(const Vec3& c) {
    const float mx = maxComponent(c), mn = std::fmin(c.x, std::fmin(c.y, c.z));
    const float l = 0.5f * (mx + mn), d = mx - mn;
    if (d <= 0) return {0, 0, l};
    const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    float h;
    if (mx == c.x)
        h = (c.y - c.z) / d + (c.y < c.z ? 6.0f : 0.0f);
    else if (mx == c.y)
        h = (c.z - c.x) / d + 2.0f;
    else
        h = (c.x - c.y) / d + 4.0f;
    return {h / 6.0f, s, l};
}
float hueChannel(float p, float q, float t) {
    t -= std::floor(t);
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}
Vec3 hslToRgb(const Vec3& h) {
    if (h.y <= 0) return {h.z, h.z, h.z};
    const float q = h.z < 0.5f ? h.z * (1 + h.y) : h.z + h.y - h.z * h.y, p = 2 * h.z - q;
    return {hueChannel(p, q, h.x + 1.0f / 3), hueChannel(p, q, h.x), hueChannel(p, q, h.x - 1.0f / 3)};
}

// Channel rewiring, hue shift (degrees) and saturation (a relative change), then in the
// standard lightness mode (c - 0.5) x contrast + 0.5 + brightness.
void evalColorCorrection(NodeRecord& r) {
    float4 s = r.flag(3, 1) || r.flag(3, 2) ? r.color(8, 3, 1) : r.v4(4);
    const float src[4] = {s.x, s.y, s.z, s.w};
    float out[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t wire = r.i(12 + k);
        if (wire >= 0 && wire <= 3)
            out[k] = src[wire];
        else if (wire >= 4 && wire <= 7)
            out[k] = 1.0f - src[wire - 4];
        else if (wire == 8)
            out[k] = (src[0] + src[1] + src[2]) / 3.0f;
        else if (wire == 9)
            out[k] = 1.0f;
        else if (wire == 10)
            out[k] = 0.0f;
        else
            out[k] = src[k];
    }
    Vec3 c{out[0], out[1], out[2]};
    const float hueShift = r.f(16), saturation = r.f(17);
    if (hueShift != 0 || saturation != 0) {
        Vec3 h = rgbToHsl(c);
        h.x += hueShift / 360.0f;
        h.x -= std::floor(h.x);
        h.y = clamp01(h.y * (1.0f + saturation));
        c = hslToRgb(h);
    }
    if (r.i(23) == 0) {
        const float contrast = r.f(25), brightness = r.f(24);
        c = (c - Vec3{0.5f, 0.5f, 0.5f}) * contrast + Vec3{0.5f, 0.5f, 0.5f} +
            Vec3{brightness, brightness, brightness};
    }
    r.write({c.x, c.y, c.z, out[3]});
}

// color1 to color2 by the mix map's intensity (or mix_amount without one), through a
// smooth step between the transition bounds when use_curve is set.
void evalTexMix(NodeRecord& r) {
    const float4 a = r.color(4, 3, 2), b = r.color(8, 3, 4);
    float m = r.flag(3, 8) || r.flag(3, 16) ? intensity(r.color(12, 3, 8)) : r.f(16);
    if (r.i(19)) {
        const float lo = r.f(18), hi = r.f(17);
        const float t = hi > lo ? clamp01((m - lo) / (hi - lo)) : (m >= hi ? 1.0f : 0.0f);
        m = t * t * (3.0f - 2.0f * t);
    }
    r.write(softgpu::lerp(a, b, clamp01(m)));
}

void evalTexInvert(NodeRecord& r) {
    const float4 c = r.color(5, 4, 1);
    r.write({1.0f - c.x, 1.0f - c.y, 1.0f - c.z, r.i(9) ? 1.0f - c.w : c.w});
}

// The coordinates of a procedural map from its mapping node; a map without one writes its
// first colour and is done.
bool mappedCoordinates(NodeRecord& r, float4& uvw) {
    if (!r.flag(3, 2)) {
        r.write(r.color(4, 3, 1));
        return false;
    }
    uvw = r.texture(8, 3, 2, 3);
    return true;
}

// Squares of a half unit in U and V: white where floor(2u) + floor(2v) is even, black
// elsewhere, pulled towards their mean by the contrast.
void evalTexChecker(NodeRecord& r) {
    float4 uvw;
    if (!mappedCoordinates(r, uvw)) return;
    const float4 white = r.color(12, 3, 4), black = r.color(16, 3, 8);
    const float contrast = r.scalar(20, 3, 16);
    const int64_t cell = int64_t(std::floor(2.0f * uvw.x)) + int64_t(std::floor(2.0f * uvw.y));
    const float4 mid = (white + black) * 0.5f;
    const float4 c = (cell & 1) == 0 ? white : black;
    r.write(mid + (c - mid) * contrast);
}

// ---- Procedural maps: lattice noise and cellular distances in the mapped coordinates.

int permutation(int64_t i) { return kxmath::kImprovedNoisePermutation[size_t(i & 255)]; }

float noiseFade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float noiseGradient(int h, float x, float y, float z) {
    h &= 15;
    const float a = h < 8 ? x : y;
    const float b = h < 4 ? y : (h == 12 || h == 14) ? x : z;
    return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// Improved Perlin noise: within -1 to 1, 0 at the lattice points; 0 where a coordinate is
// not finite or too large for float steps to reach the next lattice point.
float perlinNoise(float x, float y, float z) {
    constexpr float kLimit = 1e7f;
    if (!(std::fabs(x) < kLimit && std::fabs(y) < kLimit && std::fabs(z) < kLimit)) return 0.0f;
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int64_t X = int64_t(fx), Y = int64_t(fy), Z = int64_t(fz);
    x -= fx, y -= fy, z -= fz;
    const float u = noiseFade(x), v = noiseFade(y), w = noiseFade(z);
    const int A = permutation(X) + int(Y & 255), B = permutation(X + 1) + int(Y & 255);
    const int AA = permutation(A) + int(Z & 255), AB = permutation(A + 1) + int(Z & 255);
    const int BA = permutation(B) + int(Z & 255), BB = permutation(B + 1) + int(Z & 255);
    auto g = [](int h, float a, float b, float c) { return noiseGradient(permutation(h), a, b, c); };
    const float z0 = lerp(lerp(g(AA, x, y, z), g(BA, x - 1, y, z), u),
                          lerp(g(AB, x, y - 1, z), g(BB, x - 1, y - 1, z), u), v);
    const float z1 = lerp(lerp(g(AA + 1, x, y, z - 1), g(BA + 1, x - 1, y, z - 1), u),
                          lerp(g(AB + 1, x, y - 1, z - 1), g(BB + 1, x - 1, y - 1, z - 1), u), v);
    return lerp(z0, z1, w);
}

float smoothUnit(float t) {
    t = clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

// A colour input that the plugin may lack: the input when it is connected or present, else
// the fallback.
float4 optionalColor(NodeRecord& r, int o, uint32_t connectedBit, uint32_t presentBit,
                     const float4& fallback) {
    return r.flag(3, connectedBit) || r.flag(3, presentBit) ? r.color(o, 3, connectedBit) : fallback;
}

// The sum of octaves of noise (each within -1 to 1) from frequency_mult x frequency1 and
// amplitude_mult x amplitude1, each octave frequency_ratio times the frequency of the one
// before and amplitude_ratio / persistence times its amplitude; inflected octaves fold their
// noise (|n| stretched to -1 to 1). Colour from color1 to color2 (or their textures times
// their multipliers) at 0.5 + half that sum plus the threshold, clamped to 0 to 1 with clamp.
void evalTexNoise(NodeRecord& r) {
    float4 p;
    if (!mappedCoordinates(r, p)) return;
    const float4 scale = optionalColor(r, 42, 256, 512, {1, 1, 1, 1});
    const float4 origin = optionalColor(r, 46, 1024, 2048, {0, 0, 0, 0});
    p = {p.x * scale.x + origin.x, p.y * scale.y + origin.y, p.z * scale.z + origin.z, 1.0f};
    // Two dimensions read (u, v) with time as the third; three move through w by time.
    const float time = r.f(40);
    const float pz = r.i(39) == 2 ? time : p.z + time;
    const int32_t type = r.i(18);
    const bool inflected = r.i(21) != 0 || type == 2;
    const int32_t octaves = type == 0 ? 1 : std::clamp(r.i(17), 1, 16);
    const float frequencyRatio = r.f(14), amplitudeRatio = r.f(55);
    float frequency = r.f(56), amplitude = r.f(57), sum = 0.0f;
    for (int32_t k = 0; k < octaves; ++k) {
        float n = perlinNoise(p.x * frequency, p.y * frequency, pz * frequency);
        if (inflected) n = 2.0f * std::fabs(n) - 1.0f;
        sum += amplitude * n;
        frequency *= frequencyRatio;
        amplitude *= amplitudeRatio;
    }
    float v = std::isfinite(sum) ? sum : 0.0f;
    // Marble: veins across u, bent by the noise.
    if (type == 3) v = std::sin(kPi * (p.x * r.f(56) + 2.0f * v));
    float t = 0.5f + 0.5f * v + r.scalar(41, 3, 64);
    if (r.i(38)) t = clamp01(t);
    const float4 c1 =
        r.flag(3, 4) || r.flag(3, 8) ? r.color(28, 3, 4) * r.f(36) : float4{r.f(22), r.f(23), r.f(24), 1};
    const float4 c2 =
        r.flag(3, 16) || r.flag(3, 32) ? r.color(32, 3, 16) * r.f(37) : float4{r.f(25), r.f(26), r.f(27), 1};
    r.write(softgpu::lerp(c1, c2, t));
}

// The nearest and second nearest feature points of cellular noise at p (cell units): each
// lattice cell holds the number of points that the Poisson table of the density gives for
// its hash (one without a table), spread over the cell. The parity is that of the nearest
// point's cell.
struct CellDistances {
    float f1 = 1e30f, f2 = 1e30f;
    int parity = 0;
};

uint32_t cellHash(int64_t x, int64_t y, int64_t z) {
    return pcgHash(uint32_t(x) * 0x8DA6B343u ^
                   pcgHash(uint32_t(y) * 0xD8163841u ^ pcgHash(uint32_t(z) * 0xCB1AB31Fu)));
}

float unitOf(uint32_t& h) {
    h = pcgHash(h);
    return float(h >> 8) * (1.0f / 16777216.0f);
}

CellDistances cellDistances(const NodeRecord& r, float x, float y, float z) {
    CellDistances d;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || std::fabs(x) > 1e9f ||
        std::fabs(y) > 1e9f || std::fabs(z) > 1e9f)
        return d;
    const int32_t tableCount = std::min(r.i(37), 11);
    const int tableAt = r.i(38);
    const int64_t cx = int64_t(std::floor(x)), cy = int64_t(std::floor(y)), cz = int64_t(std::floor(z));
    // How far p is from the faces of its own cell: the search block of `reach` cells around
    // it holds every point nearer than reach plus that.
    const float inside = std::min({x - float(cx), float(cx) + 1 - x, y - float(cy), float(cy) + 1 - y,
                                   z - float(cz), float(cz) + 1 - z});
    auto search = [&](int reach) {
        d = CellDistances();
        for (int64_t i = cx - reach; i <= cx + reach; ++i)
            for (int64_t j = cy - reach; j <= cy + reach; ++j)
                for (int64_t k = cz - reach; k <= cz + reach; ++k) {
                    uint32_t h = cellHash(i, j, k);
                    int points = 1;
                    if (tableCount > 0) {
                        const float u = unitOf(h);
                        points = 0;
                        while (points < tableCount - 1 && u >= r.f(tableAt + points)) ++points;
                    }
                    for (int n = 0; n < points; ++n) {
                        const float px = float(i) + unitOf(h) - x, py = float(j) + unitOf(h) - y,
                                    pz = float(k) + unitOf(h) - z;
                        const float dist = std::sqrt(px * px + py * py + pz * pz);
                        if (dist < d.f1) {
                            d.f2 = d.f1;
                            d.f1 = dist;
                            d.parity = int((i + j + k) & 1);
                        } else if (dist < d.f2) {
                            d.f2 = dist;
                        }
                    }
                }
    };
    // Sparse points (under one a cell on average) are searched two cells out from the start;
    // a second nearest point that may lie outside the block widens the search.
    int reach = tableCount > 0 && r.f(28) < 1.0f ? 2 : 1;
    search(reach);
    while (reach < 3 && !(d.f2 <= float(reach) + inside)) search(++reach);
    return d;
}

// The cellular value of one scale: 0 at a feature point, towards 1 away from it. Dots: the
// distance to the nearest point over the spread; chips: near 1 at the borders between cells
// (their gap under the spread); cells: nearest over second nearest distance, chess cells the
// same turned over in every other cell; plasma: the mean of both distances over the spread.
float cellularValue(const NodeRecord& r, int32_t type, float x, float y, float z) {
    const CellDistances d = cellDistances(r, x, y, z);
    if (!(d.f2 < 1e29f)) return 1.0f;
    const float spreadRcp = r.f(40);
    switch (type) {
        case 0:
            return d.f1 * spreadRcp;
        case 1:
            return 1.0f - clamp01((d.f2 - d.f1) * spreadRcp);
        case 2:
            return d.f2 > 0.0f ? d.f1 / d.f2 : 0.0f;
        case 3: {
            const float t = d.f2 > 0.0f ? d.f1 / d.f2 : 0.0f;
            return d.parity ? 1.0f - t : t;
        }
        default:
            return 0.5f * (d.f1 + d.f2) * spreadRcp;
    }
}

// Cells of `size` in the mapped coordinates. The value, summed over the fractal's
// iterations (each at twice the frequency and 1 / scale_step the weight of the one before,
// the last one weighted by the fraction of the count), goes through the thresholds: centre
// colour up to low, the edge colour at middle, the background from high on. Outputs 1 and 2
// are the nearest and second nearest distance and their gap.
void evalTexCellular(NodeRecord& r) {
    if (!r.flag(5, 2)) {
        r.write(r.color(6, 5, 1));
        return;
    }
    const float4 uvw = r.texture(10, 5, 2, 3);
    const float s = r.f(39);
    const float x = uvw.x * s, y = uvw.y * s, z = uvw.z * s;
    const int32_t type = r.i(29);
    if (r.outputId() != 0) {
        const CellDistances d = cellDistances(r, x, y, z);
        const bool found = d.f2 < 1e29f;
        r.write({found ? d.f1 : 0.0f, found ? d.f2 : 0.0f, found ? d.f2 - d.f1 : 0.0f, 1.0f});
        return;
    }
    float t = cellularValue(r, type, x, y, z);
    if (r.i(33)) {
        const float iterations = std::clamp(r.f(34), 1.0f, 20.0f);
        const float step = r.f(36) > 0.0f ? 1.0f / r.f(36) : 0.5f;
        float sum = t, total = 1.0f, weight = 1.0f, frequency = 1.0f;
        for (int k = 1; float(k) < iterations; ++k) {
            weight *= step;
            frequency *= 2.0f;
            const float w = weight * std::min(1.0f, iterations - float(k));
            // Each iteration's lattice is offset so that its points do not line up with the last.
            sum += w * cellularValue(r, type, x * frequency + 17.3f * float(k),
                                     y * frequency + 31.7f * float(k), z * frequency + 7.1f * float(k));
            total += w;
        }
        t = sum / total;
    }
    const float4 centre = r.color(14, 5, 4), edge = r.color(18, 5, 8), background = r.color(22, 5, 16);
    const float low = r.f(30), middle = r.f(31), high = r.f(32);
    float4 c;
    if (t <= low)
        c = centre;
    else if (t < middle)
        c = softgpu::lerp(centre, edge, middle > low ? (t - low) / (middle - low) : 1.0f);
    else if (t < high)
        c = softgpu::lerp(edge, background, high > middle ? (t - middle) / (high - middle) : 1.0f);
    else
        c = background;
    r.write(c);
}

// Where a gradient ramp type places (u, v) on the ramp; false for the types that need more
// than the mapped coordinates (four corner, lighting, normal).
bool rampPosition(int32_t type, float u, float v, float& t) {
    const float x = u - 0.5f, y = v - 0.5f;
    const float radial = 2.0f * std::sqrt(x * x + y * y);
    const float sweep = std::atan2(y, x) / (2.0f * kPi) + 0.5f;
    switch (type) {
        case 1:  // box
            t = 2.0f * std::max(std::fabs(x), std::fabs(y));
            return true;
        case 2:  // diagonal
            t = 0.5f * (u + v);
            return true;
        case 4:  // linear
            t = u;
            return true;
        case 7:  // pong: the diagonal there and back
            t = 1.0f - std::fabs(u + v - 1.0f);
            return true;
        case 8:  // radial
            t = radial;
            return true;
        case 9:  // spiral
            t = sweep + radial;
            t -= std::floor(t);
            return true;
        case 10:  // sweep
            t = sweep;
            return true;
        default:
            return false;
    }
}

// The ramp's colour at t: its keys sorted by position, each segment interpolated as its
// first key says (none, linear, exponential up or down, smooth, bump, spike).
float4 rampColor(NodeRecord& r, float t) {
    const int32_t n = std::min(r.i(12), r.i(14));
    if (n <= 0) {
        r.unset();
        return {};
    }
    const int positions = r.i(13);
    const int32_t modes = r.i(22);
    const int modesAt = r.i(23);
    if (!(t > r.f(positions))) return r.listColor(14, 0);
    for (int32_t k = 0; k + 1 < n; ++k) {
        const float a = r.f(positions + k), b = r.f(positions + k + 1);
        if (t >= b) continue;
        float s = b > a ? (t - a) / (b - a) : 1.0f;
        switch (k < modes ? r.i(modesAt + k) : 1) {
            case 0:
                s = 0.0f;
                break;
            case 2:
                s = s * s;
                break;
            case 3:
                s = 1.0f - (1.0f - s) * (1.0f - s);
                break;
            case 4:
                s = smoothUnit(s);
                break;
            case 5:
                s = std::sin(0.5f * kPi * s);
                break;
            case 6:
                s = 1.0f - std::cos(0.5f * kPi * s);
                break;
            default:
                break;
        }
        const float4 ca = r.listColor(14, k), cb = r.listColor(14, k + 1);
        return softgpu::lerp(ca, cb, s);
    }
    return r.listColor(14, n - 1);
}

// The noise of the gradient maps, within 0 to 1: regular, fractal over `levels` or
// turbulence, at `frequency` per unit and `phase` in w, then through its thresholds (0 up to
// low, 1 from high on, smoothed towards a smooth step by `smooth`).
float thresholdedNoise(const float4& uvw, float frequency, float phase, int32_t type, float levelCount,
                       float low, float high, float smooth) {
    const float levels = type == 0 ? 1.0f : std::clamp(levelCount, 1.0f, 10.0f);
    float sum = 0.0f, total = 0.0f, weight = 1.0f, scale = frequency;
    for (int k = 0; float(k) < levels; ++k) {
        float n = perlinNoise(uvw.x * scale, uvw.y * scale, uvw.z * scale + phase);
        if (type == 2) n = 2.0f * std::fabs(n) - 1.0f;
        const float w = weight * std::min(1.0f, levels - float(k));
        sum += w * n;
        total += w;
        weight *= 0.5f;
        scale *= 2.0f;
    }
    float n = 0.5f + 0.5f * (total > 0.0f ? sum / total : 0.0f);
    if (high > low) {
        const float linear = clamp01((n - low) / (high - low));
        n = smooth > 0.0f ? lerp(linear, smoothUnit(linear), clamp01(2.0f * smooth / (high - low))) : linear;
    }
    return n;
}

// A gradient ramp over the mapped (u, v): the position by the gradient type (mapped: the
// intensity of texture_map; tartan: the mean of the ramp along u and along v), moved by
// noise_amount times the noise (regular, fractal over noise_levels, or turbulence, at 20 /
// noise_size per unit and noise_phase in w) after its thresholds.
void evalTexGradRamp(NodeRecord& r) {
    float4 uvw;
    if (!mappedCoordinates(r, uvw)) return;
    const float amount = r.f(24);
    const float offset =
        amount != 0.0f
            ? amount * (thresholdedNoise(uvw, r.f(33), r.f(27), r.i(25), r.f(28), r.f(29), r.f(30), r.f(34)) -
                        0.5f)
            : 0.0f;
    const int32_t type = r.i(21);
    float4 c;
    if (type == 11) {  // tartan
        c = (rampColor(r, uvw.x + offset) + rampColor(r, uvw.y + offset)) * 0.5f;
    } else {
        float t = 0.0f;
        if (type == 5) {
            if (!r.flag(3, 4) && !r.flag(3, 8)) {
                r.unset();
                return;
            }
            t = intensity(r.color(17, 3, 4));
        } else if (!rampPosition(type, uvw.x, uvw.y, t)) {
            r.unset();
            return;
        }
        c = rampColor(r, t + offset);
    }
    r.write(c);
}

// A three-colour gradient: color3 at 0, color2 at `middle`, color1 at 1, linear between. The
// position is v (linear, color1 at the top) or twice the distance from the centre of the
// square (radial, color3 in the middle), moved by noise_amount times the thresholded noise.
void evalTexGradient(NodeRecord& r) {
    float4 uvw;
    if (!mappedCoordinates(r, uvw)) return;
    float t = uvw.y;
    if (r.i(25) == 1) {
        const float x = uvw.x - 0.5f, y = uvw.y - 0.5f;
        t = 2.0f * std::sqrt(x * x + y * y);
    }
    const float amount = r.f(26);
    if (amount != 0.0f)
        t += amount *
             (2.0f * thresholdedNoise(uvw, r.f(34), r.f(30), r.i(28), r.f(29), r.f(31), r.f(32), r.f(35)) -
              1.0f);
    t = std::isfinite(t) ? clamp01(t) : 0.0f;
    const float4 c1 = r.color(12, 3, 4), c2 = r.color(16, 3, 8), c3 = r.color(20, 3, 16);
    const float middle = std::clamp(r.f(24), 0.0f, 1.0f);
    float4 c;
    if (t < middle)
        c = softgpu::lerp(c3, c2, t / middle);
    else
        c = middle < 1.0f ? softgpu::lerp(c2, c1, (t - middle) / (1.0f - middle)) : c2;
    r.write(c);
}

// The hash of a tile, within 0 to 1, for its colour and fade variance.
float tileRandom(int64_t column, int64_t row, int32_t seed, uint32_t salt) {
    return float(pcgHash(uint32_t(column) * 0x8DA6B343u ^
                         pcgHash(uint32_t(row) * 0xD8163841u ^ pcgHash(uint32_t(seed) ^ salt)))) *
           (1.0f / 4294967296.0f);
}

// Tiles over the mapped (u, v): horizontal_count tiles across and vertical_count up, with
// mortar of the gap width (a fraction of a tile, half on each side of a joint). Every
// per_column-th column has column_change times the tile height, every per_row-th row
// row_change times the tile width. Every other row is shifted by line_shift tiles; the
// bond presets store their shift as the distance from a half-tile running bond. Rows add
// their random shift; a tile that the holes bitmap marks shows the mortar; colour variance
// scales a tile's colour by up to half that much either way and fade variance fades it
// towards the mortar by up to that fraction.
void evalTexTiles(NodeRecord& r) {
    float4 uvw;
    if (!mappedCoordinates(r, uvw)) return;
    const float4 mortar = optionalColor(r, 13, 4, 8, {0.7f, 0.7f, 0.7f, 1});
    const float4 tiles = optionalColor(r, 17, 16, 32, {0.6f, 0.5f, 0.4f, 1});
    const float across = r.f(21), up = r.f(22);
    if (!(across > 0.0f) || !(up > 0.0f) || !std::isfinite(uvw.x) || !std::isfinite(uvw.y) ||
        std::fabs(uvw.x * across) > 1e7f || std::fabs(uvw.y * up) > 1e7f) {
        r.write(mortar);
        return;
    }
    auto modified = [&](int64_t index, int modifyWord, int perWord, int changeWord) {
        const int32_t per = r.i(perWord);
        const float change = r.f(changeWord);
        return r.i(modifyWord) && per > 0 && change > 1e-6f && (index + 1) % per == 0 ? change : 1.0f;
    };
    const float rows = up / modified(int64_t(std::floor(uvw.x * across)), 35, 36, 37);
    const float y = uvw.y * rows;
    const int64_t row = int64_t(std::floor(y));
    const float perRow = across / modified(row, 32, 33, 34);
    const float lineShift = r.i(12) == 0 ? r.f(30) : 0.5f - r.f(30);
    float shift = (row & 1) ? lineShift : 0.0f;
    const int32_t shifts = r.i(42);
    if (shifts > 0) shift += r.f(r.i(43) + int(((row % shifts) + shifts) % shifts));
    const float x = uvw.x * perRow + shift;
    const int64_t column = int64_t(std::floor(x));
    float fx = x - float(column), fy = y - float(row);
    // Edge roughness (edge_roughness_final, in tiles) moves the point by about that much in
    // noise of eight bumps a tile, so that the mortar's edges wander; which tile the point
    // is in does not change.
    const float rough = r.f(46);
    if (rough > 0.0f && std::isfinite(rough)) {
        constexpr float kBumps = 8.0f;
        fx += rough * perlinNoise(x * kBumps, y * kBumps, 0.5f);
        fy += rough * perlinNoise(x * kBumps, y * kBumps, 10.5f);
    }
    const float gx = 0.5f * r.f(44), gy = 0.5f * r.f(45);
    if (fx < gx || fx > 1.0f - gx || fy < gy || fy > 1.0f - gy) {
        r.write(mortar);
        return;
    }
    const int32_t bitmapWords = r.i(40);
    if (bitmapWords > 0) {
        const int64_t u = r.i(38) + 1, w = r.i(39) + 1;
        if (u > 0 && w > 0) {
            const int64_t k = ((column % u) + u) % u, j = ((row % w) + w) % w;
            const int64_t bit = j * (u - 1) + k;
            if (bit / 32 < bitmapWords && ((r.u(r.i(41) + int(bit / 32)) >> (bit % 32)) & 1u)) {
                r.write(mortar);
                return;
            }
        }
    }
    float4 c = tiles;
    const float variance = r.f(23), fade = r.f(24);
    if (variance != 0.0f) {
        const float m = std::fmax(0.0f, 1.0f + variance * (tileRandom(column, row, r.i(29), 1u) - 0.5f));
        c = {c.x * m, c.y * m, c.z * m, c.w};
    }
    if (fade != 0.0f) c = softgpu::lerp(c, mortar, clamp01(fade * tileRandom(column, row, r.i(29), 2u)));
    r.write(c);
}

// Marble in the mapped coordinates times `ripples`: veins across x, one a unit, bent by
// amplitude times the turbulence (the weighted mean of the octaves depth_min to depth_max,
// each at twice the frequency and `ratio` times the weight of the one before), so that the
// amplitude is in vein spacings whatever the octaves. Within vein_width of a vein's
// middle (a fraction of half the spacing) the vein colour, fading to the filler over
// `diffusion` more; contrast 0.5 keeps that blend, more sharpens it, less flattens it.
void evalTexMarble(NodeRecord& r) {
    float4 uvw;
    if (!mappedCoordinates(r, uvw)) return;
    const float4 filler = r.color(12, 3, 4), vein = r.color(16, 3, 8);
    const float width = r.scalar(20, 3, 16), diffusion = r.scalar(21, 3, 32);
    const float contrast = r.scalar(22, 3, 64), amplitude = r.scalar(23, 3, 128);
    const float ratio = r.scalar(24, 3, 256);
    const float4 ripples = r.color(25, 3, 512);
    const float x = uvw.x * ripples.x, y = uvw.y * ripples.y, z = uvw.z * ripples.z;
    const int first = int(std::clamp(r.scalar(29, 3, 1024), 0.0f, 16.0f));
    const int last = int(std::clamp(r.scalar(30, 3, 2048), 0.0f, 16.0f));
    float turbulence = 0.0f, total = 0.0f, weight = 1.0f, frequency = 1.0f;
    for (int k = 0; k < last; ++k) {
        if (k >= first) {
            turbulence += weight * std::fabs(perlinNoise(x * frequency, y * frequency, z * frequency));
            total += weight;
        }
        weight *= ratio;
        frequency *= 2.0f;
    }
    if (total > 0.0f) turbulence /= total;
    const float phase = x + amplitude * turbulence;
    if (!std::isfinite(phase)) {
        r.write(filler);
        return;
    }
    const float d = 2.0f * std::fabs(phase - std::round(phase));  // 0 in a vein's middle, 1 between veins
    float a = d <= width ? 1.0f : diffusion > 0.0f ? 1.0f - smoothUnit((d - width) / diffusion) : 0.0f;
    a = clamp01(0.5f + (a - 0.5f) * 2.0f * std::fmax(contrast, 0.0f));
    r.write(softgpu::lerp(filler, vein, a));
}

// The unpolarised Fresnel reflectance of a dielectric of index `ior` at cos theta `c`.
float dielectricFresnel(float c, float ior) {
    if (!(ior > 0.0f)) return 0.0f;
    const float s2 = (1.0f - c * c) / (ior * ior);
    if (s2 >= 1.0f) return 1.0f;
    const float t = std::sqrt(1.0f - s2);
    const float rs = (c - ior * t) / (c + ior * t), rp = (ior * c - t) / (ior * c + t);
    return clamp01(0.5f * (rs * rs + rp * rp));
}

// color1 to color2 by the angle between the surface normal (turned to the viewer's side) and
// a direction: towards the viewer (view Z), the explicit one or a world axis. Towards / away
// runs from color1 facing the direction to color2 facing away, perpendicular / parallel from
// color1 facing it to color2 at right angles, Fresnel by the reflectance of fresnel_ior.
// With use_blend_input the blend input gives the amount instead. Output 1 is the amount.
// Directions of the camera's other axes, of the object or of a node, shadow / light and
// distance blend need what the shading point does not carry: the result stays unset.
void evalTexFalloff(NodeRecord& r) {
    const ShadingPoint& p = r.evaluation().point;
    float t = 0.0f;
    if (r.i(26)) {
        t = r.scalar(27, 5, 8);
    } else {
        const Vec3 view(p.view);
        Vec3 n(p.normal);
        const float nl = length(n);
        Vec3 d;
        const int32_t type = r.i(14), direction = r.i(15);
        if (direction == 0)
            d = view;
        else if (direction == 3)
            d = r.v3(28);
        else if (direction >= 7 && direction <= 9)
            d = Vec3{direction == 7 ? 1.0f : 0.0f, direction == 8 ? 1.0f : 0.0f,
                     direction == 9 ? 1.0f : 0.0f};
        const float dl = length(d);
        if (type > 2 || !(nl > 1e-12f) || !(dl > 1e-12f) || !std::isfinite(nl) || !std::isfinite(dl)) {
            r.unset();
            return;
        }
        n = n / nl;
        if (dot(n, view) < 0.0f) n = -n;
        const float c = std::clamp(dot(n, d / dl), -1.0f, 1.0f);
        if (type == 0)
            t = 0.5f * (1.0f - c);
        else if (type == 1)
            t = 1.0f - std::fabs(c);
        else
            t = dielectricFresnel(std::fabs(c), r.f(19));
    }
    if (r.outputId() == 1) {
        r.write({t, 0, 0, 0});
        return;
    }
    r.write(softgpu::lerp(r.color(6, 5, 2), r.color(10, 5, 4), t));
}

// One layer of a layered map blended onto what lies below it by the layer's mode, weighted
// by the layer's alpha; the alpha composes as a layer over the one below.
float4 blendLayer(const float4& below, const float4& layer, int32_t mode) {
    const float a = clamp01(layer.w);
    const Vec3 b{below.x, below.y, below.z}, l{layer.x, layer.y, layer.z};
    const float over = a + below.w * (1.0f - a);
    auto mix = [&](const Vec3& c, float alpha) {
        return float4{lerp(b.x, c.x, a), lerp(b.y, c.y, a), lerp(b.z, c.z, a), alpha};
    };
    auto each = [&](float (*f)(float, float)) { return Vec3{f(b.x, l.x), f(b.y, l.y), f(b.z, l.z)}; };
    switch (mode) {
        case 0:  // none: the layer is off
            return below;
        case 2:  // in: the layer where the layers below are opaque
            return layer * clamp01(below.w);
        case 3:  // out: the layer where they are transparent
            return layer * (1.0f - clamp01(below.w));
        case 4:
            return mix(b + l, over);
        case 5:
            return mix(b - l, over);
        case 6:
            return mix(b * l, over);
        case 7:
            return mix(each([](float x, float y) { return std::fabs(x - y); }), over);
        case 8:
            return mix(each([](float x, float y) { return std::fmax(x, y); }), over);
        case 9:
            return mix(each([](float x, float y) { return std::fmin(x, y); }), over);
        case 10:
        case 11: {  // saturate, desaturate: the saturation below by the layer's intensity
            Vec3 h = rgbToHsl(b);
            const float k = (l.x + l.y + l.z) / 3.0f;
            h.y = clamp01(mode == 10 ? h.y * (1.0f + k) : h.y * (1.0f - k));
            return mix(hslToRgb(h), below.w);
        }
        case 12:  // illuminate: the colour below lit by the layer
            return mix(b + b * l, below.w);
        default:  // over
            return mix(l, over);
    }
}

// Layers in list order, the first one as it is and each later one blended onto the result
// by its blend mode; `alpha` replaces the result's alpha when given.
void evalTexLayered(NodeRecord& r) {
    const int32_t n = r.i(4);
    if (n <= 0) {
        r.unset();
        return;
    }
    const int32_t modes = r.i(7);
    const int modesAt = r.i(8);
    float4 c = r.listColor(4, 0);
    for (int32_t k = 1; k < n; ++k) c = blendLayer(c, r.listColor(4, k), k < modes ? r.i(modesAt + k) : 1);
    if (r.flag(3, 2) || r.flag(3, 4)) c.w = r.scalar(9, 3, 2);
    r.write(c);
}

// The colour of the sub-graph starting at `start` (a texture input evaluated on its own) at
// the evaluation's point as it stands; false when there is none or it leaves its result
// unset. Each call runs in the node's sub-graph slots.
bool subGraphColor(NodeRecord& r, uint32_t start, float4& out) {
    GraphEvaluation& e = r.evaluation();
    if (start == kGraphEndWord || !e.ctx) return false;
    const uint32_t base = r.slotBase() + r.u(kNodeWordSubGraphBase);
    ++e.depth;
    const bool ran = evaluateGraph(*e.ctx, e, start, base);
    --e.depth;
    if (!ran) return false;
    float c[4];
    for (uint32_t k = 0; k < 4; ++k) {
        if (!e.isValid(base + k)) return false;
        c[k] = e.results[base + k];
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

// The weights of the three axis projections by the normal n (need not be unit): the axis
// the normal points most along weighs 1, another axis fades in once its share of the normal
// comes within `blend` (0 to 1) of the largest, linearly (legacy) or along a smooth step
// (improved, no kink where a projection starts); then normalised to a sum of 1.
void triPlanarWeights(const Vec3& n, float blend, bool improved, float w[3]) {
    auto share = [](float c) { return std::isfinite(c) ? std::fabs(c) : 0.0f; };
    const float a[3] = {share(n.x), share(n.y), share(n.z)};
    const float m = std::max({a[0], a[1], a[2]});
    const float b = std::isfinite(blend) ? clamp01(blend) : 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float t = b > 0.0f ? clamp01((a[k] - (1.0f - b) * m) / (b * m)) : (a[k] >= m ? 1.0f : 0.0f);
        if (!(m > 0.0f)) t = k == 2 ? 1.0f : 0.0f;  // no usable normal: the Z projection alone
        w[k] = improved ? smoothUnit(t) : t;
        sum += w[k];
    }
    for (int k = 0; k < 3; ++k) w[k] /= sum;
}

// The random variations of a triplanar map with random elements, from the id its
// random_mode names (face material: the hit's material; object render id, auto and node
// handle: its object id; instance: its instance); particles, user attributes and mesh
// elements give no id and no variation.
struct TriPlanarRandom {
    float offset[2] = {0, 0};    // texture units, added to every projection
    float rotation = 0;          // radians, added to every projection's rotation
    bool swapAxes = false;       // u and v exchanged
    float frame[3] = {0, 0, 0};  // radians about x, y and z of the reference space
};

TriPlanarRandom triPlanarRandom(const NodeRecord& r, const ShadingPoint& point) {
    TriPlanarRandom v;
    if (!r.i(39)) return v;
    uint32_t id;
    switch (r.i(24)) {
        case 0:
            id = point.materialId;
            break;
        case 1:
        case 5:
        case 7:
            id = uint32_t(point.objectId);
            break;
        case 3:
            id = point.instanceId;
            break;
        default:
            return v;
    }
    uint32_t h = pcgHash(id * 0x9E3779B9u + 0x7F4A7C15u);
    auto next = [&h] {
        h = pcgHash(h);
        return float(h >> 8) * (1.0f / 16777216.0f);
    };
    if (r.i(20)) v.offset[0] = next(), v.offset[1] = next();
    if (r.i(21)) v.rotation = 2.0f * kPi * next();
    if (r.i(22)) v.swapAxes = next() >= 0.5f;
    if (r.i(23))
        for (float& a : v.frame) a = 2.0f * kPi * next();
    return v;
}

// p turned by the angles about x, then y, then z.
Vec3 turned(Vec3 p, const float a[3]) {
    float c = std::cos(a[0]), s = std::sin(a[0]);
    p = {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
    c = std::cos(a[1]), s = std::sin(a[1]);
    p = {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
    c = std::cos(a[2]), s = std::sin(a[2]);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// The input texture(s) projected along the three axes of the reference space (the object's
// own, or the space of node_ref_transform), blended by the normal there. The position,
// less frame_offset (scene units), is scaled by `scale` over `size` (size 0: by scale alone)
// into texture units; the X projection reads (y, z), Y (x, z) and Z (x, y), turned on the
// faces looking down an axis so that no face shows the texture mirrored, then rotated by
// that axis' texture_rotation. Each input sees those coordinates as its mapping channel
// (w 0: a projection does not change along its axis). Random elements vary the offset,
// the rotation, the order of u and v and the frame's orientation per id (see
// triPlanarRandom). Output 1 is the intensity.
void evalTexTriPlanar(NodeRecord& r) {
    GraphEvaluation& e = r.evaluation();
    ShadingPoint& point = e.point;
    Vec3 p(point.position), n(point.normal);
    if (r.i(25) == 1) {
        // The reference node's inverse takes the world point into its space; normals go
        // through the transpose of the node's own matrix.
        p = Vec3{dot(r.v3(43), p), dot(r.v3(46), p), dot(r.v3(49), p)} + r.v3(52);
        n = r.v3(26) * n.x + r.v3(29) * n.y + r.v3(32) * n.z;
    } else if (point.objectSpace) {
        p = Vec3(point.objectPosition);
        n = Vec3(point.objectNormal);
    }
    const float size = r.flag(6, 8) || r.flag(6, 16) ? r.scalar(11, 6, 8) : 0.0f;
    const float scale = r.flag(6, 32) || r.flag(6, 64) ? r.scalar(12, 6, 32) : 1.0f;
    const float4 offset = r.texture(14, 6, 128, 3);
    const float k = size > 0.0f ? scale / size : scale;
    if (!r.ok() || !std::isfinite(k)) {
        r.unset();
        return;
    }
    p = (p - Vec3{offset.x, offset.y, offset.z}) * k;
    const TriPlanarRandom random = triPlanarRandom(r, point);
    if (random.frame[0] != 0 || random.frame[1] != 0 || random.frame[2] != 0) {
        p = turned(p, random.frame);
        n = turned(n, random.frame);
    }
    float w[3];
    triPlanarWeights(n, r.f(13), r.i(38) == 1, w);
    const Vec3 rotation = r.v3(40);
    const float sx = n.x < 0.0f ? -1.0f : 1.0f, sy = n.y < 0.0f ? -1.0f : 1.0f,
                sz = n.z < 0.0f ? -1.0f : 1.0f;
    const float uv[3][2] = {{sx * p.y, p.z}, {-sy * p.x, p.z}, {sz * p.x, p.y}};
    const float angles[3] = {rotation.x, rotation.y, rotation.z};
    const ShadingPoint saved = point;
    // Every channel an input names reads the projection.
    point.channelMask = point.selectChannelMask = 0;
    float4 sum{0, 0, 0, 0};
    bool ok = true;
    for (int axis = 0; axis < 3 && ok; ++axis) {
        if (w[axis] <= 0.0f) continue;
        const float c = std::cos(angles[axis] + random.rotation),
                    s = std::sin(angles[axis] + random.rotation);
        const float u = uv[axis][random.swapAxes ? 1 : 0], v = uv[axis][random.swapAxes ? 0 : 1];
        point.uvw[0] = c * u - s * v + random.offset[0], point.uvw[1] = s * u + c * v + random.offset[1];
        point.uvw[2] = 0.0f;
        float4 colour{0, 0, 0, 0};
        ok = subGraphColor(r, r.u(8 + axis), colour);
        sum = sum + colour * w[axis];
    }
    point = saved;
    if (!ok) {
        r.unset();
        return;
    }
    if (r.outputId() == 1) {
        r.write({intensity(sum), 0, 0, 0});
        return;
    }
    r.write(sum);
}

// The modifications every texture plugin shares: alpha from intensity, invert, colour and
// alpha multipliers and offsets.
void evalCommonTexture(NodeRecord& r) {
    float4 c = r.color(6, 5, 1);
    if (!r.i(27)) {
        const int32_t alphaMode = r.i(14);
        if (alphaMode == 1) c.w = intensity(c);
        if (alphaMode == 2) c.w = 1.0f;
        if (r.i(15)) {
            c = {1.0f - c.x, 1.0f - c.y, 1.0f - c.z, r.i(16) ? 1.0f - c.w : c.w};
        }
        const float4 mult = r.color(17, 5, 4), offset = r.color(21, 5, 8);
        c = {c.x * mult.x + offset.x, c.y * mult.y + offset.y, c.z * mult.z + offset.z, c.w};
        c.w = c.w * r.scalar(25, 5, 16) + r.scalar(26, 5, 32);
    }
    switch (r.outputId()) {
        case 2:
            r.write({1.0f - c.w, 1.0f - c.w, 1.0f - c.w, 1.0f});
            break;
        case 3:
            r.write({c.w, 0, 0, 0});
            break;
        case 4:
            r.write({intensity(c), 0, 0, 0});
            break;
        default:
            r.write(c);
            break;
    }
}

// A mapped texture's placement of its generator's coordinates. A crop spreads the part (u, v,
// w, h) of the image over the whole tile, v measured from the image's top, as a texture slot's
// crop does. A place shows the whole image in that part of each tile, moved by the jitter
// towards the jitter table's offsets of the tile (cells of an 8 x 8 grid, row by v) within the
// tile's free room, and repeated there along tile_u and tile_v. A bitmap's tile setting (0
// none, 2 u only, 3 v only) keeps its tiles to the unit square; a texture without the setting
// (-1) repeats them. Where the image is not shown a bitmap reads no coordinates (its zero
// colour); any other texture leaves the result unset. UV noise is not evaluated: the result
// stays unset.
void evalMappedTexture(NodeRecord& r) {
    const int32_t placement = r.i(10), tile = r.i(8);
    if (placement < 0 || placement > 2 || r.i(18) || !r.flag(3, 1)) {
        r.unset();
        return;
    }
    float4 c = r.texture(4, 3, 1, 4);
    const bool repeatU = tile != 0 && tile != 3, repeatV = tile != 0 && tile != 2;
    bool shown = (repeatU || (c.x >= 0.0f && c.x <= 1.0f)) && (repeatV || (c.y >= 0.0f && c.y <= 1.0f));
    const float w = r.f(13), h = r.f(14);
    if (placement == 1) {
        c.x = c.x * w + r.f(11);
        c.y = c.y * h + 1.0f - h - r.f(12);
    } else if (placement == 2) {
        const float cellU = std::floor(c.x), cellV = std::floor(c.y);
        float du = 0.0f, dv = 0.0f;
        if (r.i(24) == 128) {
            const auto cell = [](float f) { return int32_t(f - 8.0f * std::floor(f / 8.0f)); };
            const int32_t k = 2 * (8 * ((cell(cellV) + 4) % 8) + (cell(cellU) + 4) % 8);
            du = r.f(r.i(25) + k), dv = r.f(r.i(25) + k + 1);
        }
        // Jitter 1 puts the image anywhere in the tile's free room, 0 at (u, v).
        const float keep = 1.0f - r.f(15);
        const float left = r.f(11) * keep + du, top = r.f(12) * keep + dv;
        float s = (c.x - cellU - left) / w, t = (c.y - cellV - (1.0f - h - top)) / h;
        if (r.i(16)) s -= std::floor(s);
        if (r.i(17)) t -= std::floor(t);
        shown = shown && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
        c.x = s, c.y = t;
    }
    if (!shown) {
        if (tile < 0) {
            r.unset();
            return;
        }
        c.x = c.y = c.z = std::numeric_limits<float>::quiet_NaN();
    }
    r.write(c);
}

void evalTexColorConstant(NodeRecord& r) {
    const float4 c = r.color(4, 3, 1);
    r.write({c.x, c.y, c.z, r.scalar(8, 3, 2)});
}

void evalTexAColor(NodeRecord& r) { r.write(r.color(4, 3, 2)); }

void evalTexFloatToColor(NodeRecord& r) {
    float f = r.scalar(4, 3, 1);
    if (r.i(5)) f = 1.0f - f;
    r.write({f, f, f, 1.0f});
}

void evalTexColorToFloat(NodeRecord& r) { r.write({intensity(r.color(4, 3, 1)), 0, 0, 0}); }

// Rec. 709 luminance of the input's colour.
void evalTexLuminance(NodeRecord& r) {
    const float4 c = r.color(5, 4, 1);
    r.write({luminance(Vec3{c.x, c.y, c.z}), 0, 0, 0});
}

// The operation of the selected output (1 product ... 23 tan); the default output runs the
// operation of `mode`, counted from product as 0.
void evalTexFloatOp(NodeRecord& r) {
    const float a = r.scalar(5, 4, 1), b = r.scalar(6, 4, 4);
    const int32_t op = r.outputId() != 0 ? int32_t(r.outputId()) : r.i(7) + 1;
    float v = 0;
    switch (op) {
        case 1:
            v = a * b;
            break;
        case 2:
            v = b != 0 ? a / b : 0.0f;
            break;
        case 3:
            v = a + b;
            break;
        case 4:
            v = a - b;
            break;
        case 5:
            v = std::pow(a, b);
            break;
        case 6:
            v = std::sin(a);
            break;
        case 7:
            v = std::cos(a);
            break;
        case 8:
            v = std::asin(std::fmax(-1.0f, std::fmin(1.0f, a)));
            break;
        case 9:
            v = std::acos(std::fmax(-1.0f, std::fmin(1.0f, a)));
            break;
        case 10:
            v = std::atan(a);
            break;
        case 11:
            v = std::atan2(a, b);
            break;
        case 12:
            v = std::fmin(a, b);
            break;
        case 13:
            v = std::fmax(a, b);
            break;
        case 14:
            v = std::fabs(a);
            break;
        case 15:
            v = std::ceil(a);
            break;
        case 16:
            v = std::exp(a);
            break;
        case 17:
            v = std::floor(a);
            break;
        case 18:
            v = a > 0 ? std::log(a) : 0.0f;
            break;
        case 19:
            v = a > 0 ? std::log10(a) : 0.0f;
            break;
        case 20:
            v = a > 0 ? std::sqrt(a) : 0.0f;
            break;
        case 21:
            v = b != 0 ? std::fmod(a, b) : 0.0f;
            break;
        case 22:
            v = 0.5f * (a + b);
            break;
        case 23:
            v = std::tan(a);
            break;
        default:
            break;
    }
    r.write({std::isfinite(v) ? v : 0.0f, 0, 0, 0});
}

void evalTexClamp(NodeRecord& r) {
    const float4 c = r.color(4, 3, 1), lo = r.color(8, 3, 2), hi = r.color(12, 3, 8);
    auto cl = [](float v, float a, float b) { return std::fmin(std::fmax(v, a), b); };
    r.write({cl(c.x, lo.x, hi.x), cl(c.y, lo.y, hi.y), cl(c.z, lo.z, hi.z), cl(c.w, lo.w, hi.w)});
}

// color_a over color_b by the blend amount.
void evalTexBlend(NodeRecord& r) {
    const float4 a = r.color(4, 3, 1), b = r.color(8, 3, 2);
    r.write(softgpu::lerp(b, a, clamp01(r.scalar(12, 3, 4))));
}

// A = color_a x mult_a and B = color_b x mult_b (colour channels), then the selected
// output's operation; the default output is A. The result's alpha is result_alpha when given,
// else A's for A, B's for B and their product for an operation of both; the channel outputs
// are A's.
void evalTexAColorOp(NodeRecord& r) {
    const float4 ca = r.color(6, 5, 1), cb = r.color(10, 5, 2);
    const float ma = r.scalar(14, 5, 4), mb = r.scalar(15, 5, 8);
    const Vec3 a = Vec3{ca.x, ca.y, ca.z} * ma, b = Vec3{cb.x, cb.y, cb.z} * mb;
    const uint32_t op = r.outputId() != 0 ? r.outputId() : 7u;
    auto each = [&](auto f) { return Vec3{f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)}; };
    Vec3 c = a;
    float alpha = ca.w * cb.w;
    switch (op) {
        case 1:
            c = each([](float x, float y) { return x * y; });
            break;
        case 2:
            c = each([](float x, float y) { return y != 0 ? x / y : 0.0f; });
            break;
        case 3:
            c = each([](float x, float y) { return std::fmin(x, y); });
            break;
        case 4:
            c = each([](float x, float y) { return std::fmax(x, y); });
            break;
        case 5:
            c = a + b;
            break;
        case 6:
            c = a - b;
            break;
        case 8:
            c = b;
            alpha = cb.w;
            break;
        case 14:
            c = each([](float x, float y) { return std::pow(x, y); });
            break;
        default:  // result_a and its channels
            alpha = ca.w;
            break;
    }
    if (r.flag(5, 32)) alpha = r.scalar(16, 5, 16);
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    c = {finite(c.x), finite(c.y), finite(c.z)};
    alpha = finite(alpha);
    switch (op) {
        case 9:
            return r.write({c.x, 0, 0, 0});
        case 10:
            return r.write({c.y, 0, 0, 0});
        case 11:
            return r.write({c.z, 0, 0, 0});
        case 12:  // A's own alpha, whatever result_alpha says: the opacity of a map reads it
            return r.write({finite(ca.w), 0, 0, 0});
        case 13:
            return r.write({intensity({c.x, c.y, c.z, 0}), 0, 0, 0});
        default:
            return r.write({c.x, c.y, c.z, alpha});
    }
}

using NodeFunction = void (*)(NodeRecord&);

// The evaluation of each type the node list names; null for the others.
NodeFunction nodeFunction(uint32_t type) {
    switch (type) {
#define NEBX_NODE_FUNCTION(name, index) \
    case kNode##name:                   \
        return eval##name;
        NEBX_EVALUATED_NODE_TYPES(NEBX_NODE_FUNCTION)
#undef NEBX_NODE_FUNCTION
        default:
            return nullptr;
    }
}

void runNode(const NodeCallParams& p) {
    NodeRecord r(*p.evaluation, p.record, p.slotBase);
    if (NodeFunction f = nodeFunction(r.type()))
        f(r);
    else
        r.unset();  // a type without an evaluation: whatever it feeds keeps its constant
}

// A node kernel of its own: its type's evaluation when the record is of that type, else
// the shared one (a record that the pipeline's numbering sent here by mistake).
template <uint32_t Type>
void nodeKernel(RayContext&, void* params) {
    const auto& p = *static_cast<const NodeCallParams*>(params);
    NodeRecord r(*p.evaluation, p.record, p.slotBase);
    if (r.type() == Type)
        nodeFunction(Type)(r);
    else
        runNode(p);
}

void noNode(RayContext&, void*) {}

// Whether the dispatch's callable table holds record `index` (pipelines made without the
// node types have only the fixed callables).
bool hasCallable(const RayContext& ctx, uint32_t index) {
    const softgpu::GpuVirtualAddressRangeAndStride& t = ctx.dispatch().callables;
    const uint64_t offset = uint64_t(index) * t.strideInBytes;
    return t.startAddress && t.strideInBytes && offset < t.sizeInBytes &&
           t.sizeInBytes - offset >= softgpu::kShaderIdentifierSize;
}

// The slot of an input's own texture slot, or -1.
struct InputBinding {
    BRDFInputValue HLSLBRDFData::*input;
    int32_t slot;
    bool scalar;
};
constexpr InputBinding kInputs[] = {
    {&HLSLBRDFData::diffuse, 0, false},          {&HLSLBRDFData::emission, 2, false},
    {&HLSLBRDFData::reflection, 4, false},       {&HLSLBRDFData::reflectionGlossiness, 6, true},
    {&HLSLBRDFData::reflectionIOR, 7, true},     {&HLSLBRDFData::metalness, 8, true},
    {&HLSLBRDFData::coatColor, 9, false},        {&HLSLBRDFData::coatAmount, 10, true},
    {&HLSLBRDFData::coatGlossiness, 11, true},   {&HLSLBRDFData::coatIOR, 12, true},
    {&HLSLBRDFData::refractionColor, 13, false}, {&HLSLBRDFData::refractionGlossiness, 14, true},
    {&HLSLBRDFData::refractionIOR, 15, true},
};

// The writers' flag covers exactly the slots shaded here.
constexpr bool sameSlots() {
    constexpr size_t n = sizeof(kInputs) / sizeof(kInputs[0]);
    if (n != sizeof(kInputTextureSlots) / sizeof(kInputTextureSlots[0])) return false;
    for (size_t i = 0; i < n; ++i)
        if (kInputs[i].slot != kInputTextureSlots[i]) return false;
    return true;
}
static_assert(sameSlots(), "kInputTextureSlots lists the slots of kInputs");

}  // namespace

float smokeDensity(const Vec3& p, float size, int32_t octaves, float exponent) {
    // Offsets of each octave in noise space, so that the lattice points, where every octave is
    // 0, do not line up.
    constexpr float kShift[3] = {17.31f, 5.77f, 11.13f};
    // The spread of the sum of octaves of noise, whose weights square to `power`, stretched so
    // that about a tenth of the points are clear and a tenth dense.
    constexpr float kGain = 1.5f;
    const float frequency = 1.0f / maxf(size, 1e-6f);
    const int32_t count = std::clamp(octaves, 1, 8);
    float sum = 0.0f, power = 0.0f, weight = 1.0f, scale = frequency;
    for (int32_t k = 0; k < count; ++k) {
        const float s = float(k) + 1.0f;
        sum += weight * perlinNoise(p.x * scale + s * kShift[0], p.y * scale + s * kShift[1],
                                    p.z * scale + s * kShift[2]);
        power += weight * weight;
        weight *= 0.5f;
        scale *= 2.0f;
    }
    const float t = clamp01(0.5f + kGain * sum / std::sqrt(power));
    return exponent == 1.0f ? t : std::pow(t, maxf(exponent, 0.0f));
}

namespace {

// The graph node words of a dispatch, looked up once per worker: every shading-graph
// evaluation of a hit asks for them.
struct GraphWords {
    explicit GraphWords(const RayContext& ctx) {
        const softgpu::Descriptor* d =
            ctx.bindings().descriptor(softgpu::RegisterClass::Srv, kRegGraphNodes.index, kSceneRegisterSpace);
        if (!d || !d->address || d->elementCount == 0) return;
        words = reinterpret_cast<const uint32_t*>(d->address);
        count = uint32_t(std::min<uint64_t>(d->elementCount, d->sizeInBytes / 4));
    }
    const uint32_t* words = nullptr;
    uint32_t count = 0;
};

}  // namespace

const uint32_t* boundGraphWords(const RayContext& ctx, uint32_t& count) {
    thread_local PerDispatch<GraphWords> cache;
    const GraphWords& g = cache.get(ctx);
    count = g.count;
    return g.words;
}

namespace {

// The records from start up to the graph's end word, or up to word `end` when that comes first.
bool runRecords(RayContext& ctx, GraphEvaluation& e, uint32_t start, uint32_t slotBase, uint32_t end) {
    if (!e.words || e.depth > kMaxSubGraphDepth) return false;
    e.ctx = &ctx;
    uint32_t at = start;
    for (uint32_t n = 0; n < kMaxGraphRecords; ++n) {
        if (at >= end) return true;
        if (at >= e.wordCount) return false;
        const uint32_t type = e.words[at];
        if (type == kGraphEndWord) return true;
        if (at + 1 >= e.wordCount) return false;
        const uint32_t size = e.words[at + 1];
        if (size == 0 || size > e.wordCount - at) return false;
        if (size >= kNodeRecordHeaderWords) {  // shorter: a header
            ++e.recordsRun;
            NodeCallParams p{&e, at, slotBase};
            const uint32_t callable = kFirstNodeCallable + type;
            if (type >= kNodeTypeCount || !hasCallable(ctx, callable) || !ctx.callShader(callable, &p))
                runNode(p);
        }
        at += size;
    }
    return false;
}

}  // namespace

bool evaluateGraph(RayContext& ctx, GraphEvaluation& e, uint32_t start, uint32_t slotBase) {
    return runRecords(ctx, e, start, slotBase, std::numeric_limits<uint32_t>::max());
}

bool evaluateLeadingOutput(RayContext& ctx, GraphEvaluation& e, uint32_t start) {
    const bool header = e.words && start < e.wordCount && e.wordCount - start > 1 && e.words[start + 1] == 2;
    const uint32_t lead = header ? e.words[start] : 0;
    if (lead <= 2 || lead > e.wordCount - start) return evaluateGraph(ctx, e, start, 0);
    return runRecords(ctx, e, start, 0, start + lead);
}

void evaluateNode(RayContext&, void* params) { runNode(*static_cast<const NodeCallParams*>(params)); }

bool graphResult(const GraphEvaluation& e, int32_t slot, bool scalar, Vec3& out) {
    if (slot < 0) return false;
    const uint32_t s = uint32_t(slot), n = scalar ? 1 : 3;
    for (uint32_t k = 0; k < n; ++k)
        if (!e.isValid(s + k)) return false;
    out = scalar ? Vec3{e.results[s], 0, 0} : Vec3{e.results[s], e.results[s + 1], e.results[s + 2]};
    return true;
}

bool brdfNeedsShading(const HLSLBRDFData& b) { return (b.flags & kBRDFShadedInputs) != 0; }

void shadeBRDFInputs(RayContext& ctx, const HLSLBRDFData& in, HLSLBRDFData& out, const ShadingPoint& point) {
    if (&out != &in) out = in;
    const SceneTextures textures(ctx);
    // The input graph first: an input it gives a result for does not sample its slot, whose
    // bitmap the graph has just sampled itself. Elsewhere the slot's sample stands.
    uint32_t fromGraph = 0;
    static_assert(std::size(kInputs) <= 32);
    if (in.inputGraphOffset >= 0) {
        GraphEvaluation e;
        e.words = boundGraphWords(ctx, e.wordCount);
        e.point = point;
        e.textures = textures;
        if (e.words) {
            evaluateGraph(ctx, e, uint32_t(in.inputGraphOffset), 0);
            for (uint32_t k = 0; k < std::size(kInputs); ++k) {
                const InputBinding& i = kInputs[k];
                BRDFInputValue& dst = out.*i.input;
                Vec3 v;
                if (!graphResult(e, (in.*i.input).resultSlot, i.scalar, v)) continue;
                fromGraph |= 1u << k;
                dst.value[0] = v.x;
                if (!i.scalar) {
                    dst.value[1] = v.y;
                    dst.value[2] = v.z;
                }
            }
        }
    }
    for (uint32_t k = 0; k < std::size(kInputs); ++k) {
        const InputBinding& i = kInputs[k];
        const MaterialTextureSlot& s = in.slots[i.slot];
        if (!slotHasTexture(s) || (fromGraph >> k) & 1u) continue;
        float u, v0;
        point.uv(s.channelEntry, u, v0);
        const Vec3 v = evalTextureSlot(s, textures, u, v0);
        BRDFInputValue& dst = out.*i.input;
        dst.value[0] = v.x;
        if (!i.scalar) {
            dst.value[1] = v.y;
            dst.value[2] = v.z;
        }
    }
}

namespace {

// n tilted by a normal map's colour c. A mirroring transform turns the frame's handedness: the
// direction of increasing v is then t x n.
Vec3 tiltByNormalColor(const HLSLBRDFData& b, const Vec3& c, const Vec3& tangent, const Vec3& n, float mult,
                       bool mirrored) {
    Vec3 t = tangent - n * dot(n, tangent);
    const float tl = length(t);
    if (!(tl > 1e-12f)) return n;
    t = t / tl;
    const Vec3 bt = mirrored ? cross(t, n) : cross(n, t);
    float x = 2.0f * c.x - 1.0f, y = 2.0f * c.y - 1.0f;
    // A map loaded for linear tangent-space use keeps only the unit normal's x and y.
    const float z = (b.flags & kBRDFNormalLinear)    ? std::sqrt(std::max(0.0f, 1.0f - x * x - y * y))
                    : (b.flags & kBRDFNormalBlueToZ) ? 2.0f * c.z - 1.0f
                                                     : c.z;
    if (b.flags & kBRDFNormalFlipRed) x = -x;
    if (b.flags & kBRDFNormalFlipGreen) y = -y;
    if (b.flags & kBRDFNormalSwapRedGreen) std::swap(x, y);
    const float cr = b.normalRotationCos, sr = b.normalRotationSin;
    const float strength = b.normalStrength * mult;
    const float xr = (cr * x - sr * y) * strength, yr = (sr * x + cr * y) * strength;
    const Vec3 m = t * xr + bt * yr + n * z;
    const float ml = length(m);
    return ml > 1e-12f ? m / ml : n;
}

}  // namespace

Vec3 applyNormalMap(const HLSLBRDFData& b, const SceneTextures& textures, float u, float v,
                    const Vec3& tangent, const Vec3& n, float mult, bool mirrored) {
    if (!slotHasTexture(b.slots[kNormalMapSlot])) return n;
    return tiltByNormalColor(b, evalTextureSlot(b.slots[kNormalMapSlot], textures, u, v), tangent, n, mult,
                             mirrored);
}

Vec3 applyNormalMap(RayContext& ctx, const HLSLBRDFData& b, const ShadingPoint& point, const Vec3& tangent,
                    const Vec3& n, float mult, bool mirrored) {
    if (b.normalGraphOffset >= 0) {
        GraphEvaluation e;
        e.words = boundGraphWords(ctx, e.wordCount);
        e.point = point;
        e.textures = SceneTextures(ctx);
        e.uvwVariant = 1;
        Vec3 c;
        if (e.words && evaluateGraph(ctx, e, uint32_t(b.normalGraphOffset), 0) &&
            graphResult(e, b.normalResultSlot, false, c))
            return tiltByNormalColor(b, c, tangent, n, mult, mirrored);
    }
    float u, v;
    point.uv(b.slots[kNormalMapSlot].channelEntry, u, v);
    return applyNormalMap(b, SceneTextures(ctx), u, v, tangent, n, mult, mirrored);
}

namespace {

// A bump value as a height: a float slot's first channel, a colour's mean.
float bumpHeight(const Vec3& c, bool isFloat) { return isFloat ? c.x : (c.x + c.y + c.z) / 3.0f; }

}  // namespace

Vec3 applyBump(RayContext& ctx, const HLSLBRDFData& b, const ShadingPoint& point, const Vec3& dPdu,
               const Vec3& dPdv, const Vec3& n, float mult) {
    const Vec3 cross_uv = cross(dPdu, dPdv);
    const float area = length(cross_uv);
    if (!(area > 1e-20f) || !std::isfinite(area)) return n;
    const bool isFloat = b.bumpIsFloat != 0;
    float h[3];
    bool have = false;
    if (b.bumpGraphOffset >= 0) {
        GraphEvaluation e;
        e.words = boundGraphWords(ctx, e.wordCount);
        e.point = point;
        e.textures = SceneTextures(ctx);
        e.smoothBitmaps = true;
        const Vec3 steps[2] = {dPdu * kBumpSampleStep, dPdv * kBumpSampleStep};
        for (int k = 0; k < 2; ++k)
            e.point.bumpStep[k][0] = steps[k].x, e.point.bumpStep[k][1] = steps[k].y,
            e.point.bumpStep[k][2] = steps[k].z;
        if (e.words && evaluateGraph(ctx, e, uint32_t(b.bumpGraphOffset), 0)) {
            have = true;
            for (int k = 0; k < 3 && have; ++k) {
                Vec3 c;
                have = graphResult(e, b.bumpResultSlots[k], isFloat, c);
                h[k] = bumpHeight(c, isFloat);
            }
        }
        // A graph whose copies read one place (a generator without the step) leaves the
        // slot's texture to answer.
        if (have && h[1] == h[0] && h[2] == h[0] && slotHasTexture(b.slots[kBumpSlot])) have = false;
    }
    if (!have) {
        const MaterialTextureSlot& s = b.slots[kBumpSlot];
        if (!slotHasTexture(s)) return n;
        const SceneTextures textures(ctx);
        float u, v;
        point.uv(s.channelEntry, u, v);
        // The slot's own kind decides: a float slot gives its value in x alone.
        const bool slotFloat = (s.flags & kSlotFloat) != 0;
        h[0] = bumpHeight(evalTextureSlot(s, textures, u, v, true), slotFloat);
        h[1] = bumpHeight(evalTextureSlot(s, textures, u + kBumpSampleStep, v, true), slotFloat);
        h[2] = bumpHeight(evalTextureSlot(s, textures, u, v + kBumpSampleStep, true), slotFloat);
    }
    const float amount = b.bumpAmount * mult;
    const float hu = amount * (h[1] - h[0]) / kBumpSampleStep;
    const float hv = amount * (h[2] - h[0]) / kBumpSampleStep;
    if (!std::isfinite(hu) || !std::isfinite(hv)) return n;
    // The displaced surface P + h n has the tangents dPdu + hu n and dPdv + hv n; their cross
    // product over the undisplaced one's length is the new normal (on n's side, also where
    // the UVs are mirrored).
    const float side = dot(cross_uv, n) < 0 ? -1.0f : 1.0f;
    const Vec3 m = n + (cross(dPdu, n) * hv + cross(n, dPdv) * hu) * (side / area);
    const float ml = length(m);
    return ml > 1e-12f ? m / ml : n;
}

float brdfOpacity(const HLSLBRDFData& b, const SceneTextures& textures, float u, float v) {
    const MaterialTextureSlot& s = b.slots[kOpacitySlot];
    if (s.textureIndex == -2) return 0.0f;
    if (s.textureIndex == -1) return 1.0f;
    MaterialTextureSlot slot = s;
    // Opacity is a grey level even when the slot is written as a colour.
    const Vec3 o = evalTextureSlot(slot, textures, u, v);
    return clamp01((s.flags & kSlotFloat) ? o.x : (o.x + o.y + o.z) / 3.0f);
}

void registerShadingNodeKernels() {
    using softgpu::ShaderKind;
    // A name is taken only when registered under itself: a fallback that already covers
    // it (a test's "call_" -> "call_empty", say) does not count.
    auto once = [](const char* name, softgpu::CallableKernel k) {
        const softgpu::ShaderEntry* e = softgpu::findShader(name);
        if (!e || e->name != name)
            softgpu::registerShader(name, ShaderKind::Callable, reinterpret_cast<softgpu::AnyKernel>(k));
    };
    once("call_empty", noNode);
    once("call_sharedNodeEvaluator", evaluateNode);
    once("call_zelk_UVWGenChannel", nodeKernel<kNodeUVWGenChannel>);
    once("call_zelk_TexBitmap", nodeKernel<kNodeTexBitmap>);
    once("call_zelk_TexCombineColor", nodeKernel<kNodeTexCombineColor>);
    once("call_zelk_ColorCorrection", nodeKernel<kNodeColorCorrection>);
    once("call_zelk_TexMix", nodeKernel<kNodeTexMix>);
    once("call_zelk_TexAColorOp", nodeKernel<kNodeTexAColorOp>);
    once("call_zelk_TexChecker", nodeKernel<kNodeTexChecker>);
    once("call_zelk_TexNoise", nodeKernel<kNodeTexNoise>);
    once("call_zelk_TexCellular", nodeKernel<kNodeTexCellular>);
    once("call_zelk_TexGradRamp", nodeKernel<kNodeTexGradRamp>);
    once("call_zelk_TexGradient", nodeKernel<kNodeTexGradient>);
    once("call_zelk_TexTiles", nodeKernel<kNodeTexTiles>);
    once("call_zelk_TexMarble", nodeKernel<kNodeTexMarble>);
    once("call_zelk_TexLayered", nodeKernel<kNodeTexLayered>);
    once("call_zelk_TexFalloff", nodeKernel<kNodeTexFalloff>);
    once("call_zelk_TexTriPlanar", nodeKernel<kNodeTexTriPlanar>);
    once("call_zelk_UVWGenObject", nodeKernel<kNodeUVWGenObject>);
    once("call_internal_CommonTexture", nodeKernel<kNodeCommonTexture>);
    // Every other node type: the shared evaluator.
    softgpu::addShaderFallback("call_", "call_sharedNodeEvaluator");
}

}  // namespace nebx::kernels
