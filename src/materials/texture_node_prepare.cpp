#include "src/materials/texture_node_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/materials/material_util.h"
#include "src/materials/node_layouts.h"
#include "src/materials/procedural_random.h"
#include "src/materials/shading_graph.h"
#include "src/materials/tile_pattern.h"

namespace nebx {

namespace {

using Values = material_util::NodeParams;

using material_util::F;
using material_util::I;

// Flags of what a node reads of the hit.
constexpr uint32_t kReadsFaceMaterialId = 0x1000000;
constexpr uint32_t kReadsObject = 0x2000000;
constexpr uint32_t kReadsMeshElement = 0x4000000;

}  // namespace

float evaluateBezierCurve(const float* points, const int32_t* types, float x, float minx, float maxx,
                          int32_t n) {
    if (n <= 0) return 0.0f;
    if (x < minx + 1e-6f) return points[1];
    if (x > maxx - 1e-6f) return points[6 * (n - 1) + 1];
    int32_t i = 1;
    while (i < n - 1 && x > points[6 * i]) ++i;
    const float* a = points + 6 * (i - 1);
    const float* b = points + 6 * i;
    const float p0[2] = {a[0], a[1]}, p3[2] = {b[0], b[1]};
    float p1[2] = {p0[0], p0[1]}, p2[2] = {p3[0], p3[1]};
    if (types[i - 1] != 0) p1[0] += a[4], p1[1] += a[5];
    if (types[i] != 0) p2[0] += b[2], p2[1] += b[3];
    float c1[2], c2[2], c3[2];
    for (int k = 0; k < 2; ++k) {
        c1[k] = 3.0f * (p1[k] - p0[k]);
        c2[k] = 3.0f * (p2[k] - p1[k]) - c1[k];
        c3[k] = p3[k] - p0[k] - c1[k] - c2[k];
    }
    float lo = 0.0f, hi = 1.0f, y = p0[1];
    do {
        const float t = (hi + lo) * 0.5f;
        const float X = ((c3[0] * t + c2[0]) * t + c1[0]) * t + p0[0];
        y = ((c3[1] * t + c2[1]) * t + c1[1]) * t + p0[1];
        if (x > X)
            lo = t;
        else
            hi = t;
    } while (hi - lo >= 1e-6f);
    return y;
}

void prepareBezierCurve(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexBezierCurve", values);
    ShadingNodeParam& points = p["points"];
    ShadingNodeParam& types = p["types"];
    const int32_t n = points.count / 6;
    const float* v = points.floats();
    float minx = 0.0f, maxx = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        minx = i == 0 ? v[0] : std::min(minx, v[6 * i]);
        maxx = i == 0 ? v[0] : std::max(maxx, v[6 * i]);
    }
    const float d = maxx - minx;
    int32_t c = d < 1e-9f ? 0 : 3 * I(p["num_bezier_points"]);
    if (d > 1.0f) c = int32_t(std::min(d, 50.0f) * float(c));
    // Points without a type each count as plain.
    std::vector<int32_t> kinds(static_cast<size_t>(std::max(n, 0)), 0);
    for (int32_t i = 0; i < n && i < types.count; ++i) kinds[size_t(i)] = types.ints()[i];
    if (c > 0) {
        std::vector<float> samples(static_cast<size_t>(c));
        for (int32_t i = 0; i < c; ++i) {
            const float x = c > 1 ? float(i) / float(c - 1) * d + minx : minx;
            samples[size_t(i)] = evaluateBezierCurve(v, kinds.data(), x, minx, maxx, n);
        }
        p["precomputed"].assignElements(samples.data(), c);
    }
    F(p["minx"]) = minx;
    F(p["maxx"]) = maxx;
    I(p["numPoints"]) = n;
}

// The gradients' noise: its bounds in order, the frequency of its size and the smoothing of
// its band.
void prepareGradientNoise(const Values& p, const char* lowName, const char* highName) {
    float& low = F(p[lowName]);
    float& high = F(p[highName]);
    if (low > high) std::swap(low, high);
    const float size = F(p["noise_size"]);
    F(p["noise_size_final"]) = size == 0.0f ? 0.0f : 20.0f / size;
    F(p["noise_smooth_final"]) = (high - low) * 0.5f * F(p["noise_smooth"]);
}

void prepareGradient(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexGradient", values);
    prepareGradientNoise(p, "noise_low", "noise_high");
}

void prepareMulti(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Values p("TexMulti", values);
    ShadingNodeParam& ids = p["ids_list"];
    ShadingNodeParam& textures = p["textures_list"];
    const int32_t m = std::max(0, std::min(ids.count, textures.count));
    std::vector<int32_t> order(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) order[size_t(i)] = i;
    const int32_t* id = ids.ints();
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return float(id[a]) < float(id[b]); });
    std::vector<int32_t> sortedIds;
    std::vector<ShadingTexElement> sortedTextures;
    for (int32_t i : order) sortedIds.push_back(id[i]), sortedTextures.push_back(textures.elements()[i]);
    ids.assignElements(sortedIds.data(), m);
    textures.assignElements(sortedTextures.data(), m);
    int32_t& mode = I(p["mode"]);
    int32_t& random = I(p["random_mode"]);
    if (mode >= 2 && mode <= 11) {
        random = 1 << (mode - 2);
        mode = 12;
    }
    uint32_t f = 0;
    if (mode == 0 || (random & 32)) f |= kReadsFaceMaterialId;
    if (mode == 1 || (random & 0x25D)) f |= kReadsObject;
    if (random & 128) f |= kReadsMeshElement;
    if (flags) *flags |= f;
}

void prepareMultiX(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Values p("TexMultiX", values);
    ShadingNodeParam& probs = p["probs_list"];
    const int32_t m = std::min(p["textures_list"].count, probs.count);
    std::vector<int32_t> table;
    for (int32_t j = 0; j < m; ++j)
        for (int32_t k = 0; k < probs.ints()[j]; ++k) table.push_back(j);
    p["texProbList"].assignElements(table.data(), int32_t(table.size()));
    const int32_t by = I(p["rnd_by"]);
    if (flags) *flags |= by == 0 ? kReadsFaceMaterialId : by == 1 ? kReadsObject : 0u;
    F(p["occ_gamma_mod"]) = 1.0f - F(p["occ_gamma"]) / 100.0f;
    F(p["occ_hue_mod"]) = F(p["occ_hue"]) / 100.0f;
    F(p["occ_sat_mod"]) = F(p["occ_sat"]) / 100.0f;
}

void prepareForestColor(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Values p("TexForestColor", values);
    ShadingNodeParam& maps = p["maps_list"];
    ShadingNodeParam& probs = p["probabilities_list"];
    const int32_t n = maps.count;
    if (n > 0 && n == probs.count) {
        std::vector<float> cdf(static_cast<size_t>(n));
        std::vector<int32_t> g(static_cast<size_t>(n));
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            sum += probs.floats()[i];
            cdf[size_t(i)] = float(sum);
        }
        for (int32_t i = 0; i < n; ++i)
            cdf[size_t(i)] = sum == 0.0 ? 1.0f / float(n) * float(i + 1) : cdf[size_t(i)] / float(sum);
        int32_t k = 0;
        for (int32_t i = 0; i < n; ++i) {
            while (k < n - 1 && float(i) / float(n) > cdf[size_t(k)]) ++k;
            g[size_t(i)] = k;
        }
        p["cdf"].assignElements(cdf.data(), n);
        p["g"].assignElements(g.data(), n);
    }
    float& lo = F(p["tint_min"]);
    float& hi = F(p["tint_max"]);
    if (lo > hi) std::swap(lo, hi);
    uint32_t f = 0x8000000;
    if (I(p["map_id_mode"]) == 1 || (I(p["tint_override"]) != 0 && F(p["tint_variation"]) > 0.0f))
        f |= 0x10000000;
    if (flags) *flags |= f;
}

void prepareCellular(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexCellular", values);
    const float roughness = F(p["fractal_roughness"]);
    F(p["scale_step"]) = (1.0f - roughness) * 2.0f + roughness;
    const double lambda = std::max(0.05, double(F(p["density"])));
    float table[11];
    double sum = 0.0, factorial = 1.0;
    for (int k = 0; k < 10; ++k) {
        if (k > 0) factorial *= k;
        sum += 1.0 / ((1.0 / std::pow(lambda, k)) * std::exp(lambda) * factorial);
        table[k] = float(sum);
    }
    table[10] = 1.0f;
    p["probabilities"].assignElements(table, 11);
    const float size = F(p["size"]), spread = F(p["spread"]);
    F(p["size_rcp"]) = size > 1e-9f ? 1.0f / size : 1e9f;
    F(p["spread_rcp"]) = spread > 0.0f ? 1.0f / spread : 10.0f;
}

namespace {

// Hue in degrees of an RGB colour; 0 for a grey.
float hueOf(const float* c) {
    const float r = c[0], g = c[1], b = c[2];
    const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    if (mx == mn) return 0.0f;
    const float d = mx - mn;
    float numerator, base;
    if (r == mx)
        numerator = g - b, base = 0.0f;
    else if (g == mx)
        numerator = b - r, base = 2.0f;
    else
        numerator = r - g, base = 4.0f;
    float h = std::fabs(numerator) < d * 1000000.0f ? numerator / d + base : 0.0f;
    h *= 60.0f;
    if (h < 0.0f)
        h += 360.0f;
    else if (h >= 360.0f)
        h -= 360.0f;
    return h;
}

float exposureBase(float b, float perLight, int32_t mode) {
    switch (mode) {
        case 0:
            return b;
        case 1:
            return std::isfinite(b) ? std::pow(2.0f, b) : -1.0f;
        case 2:
            if (!std::isfinite(perLight) || !std::isfinite(b) || perLight < 0.0f ||
                (perLight == 0.0f && b <= 0.0f))
                return -1.0f;
            return std::pow(perLight, b);
        default:
            return 0.0f;
    }
}

float reciprocalOrZero(float v) { return v == 0.0f ? 0.0f : 1.0f / v; }

}  // namespace

void prepareColorCorrection(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("ColorCorrection", values);
    F(p["hue_tint_value"]) = hueOf(p["hue_tint"].v.f);
    p["have_hsl_correction"].v.b =
        (F(p["hue_shift"]) != 0.0f || F(p["saturation"]) != 0.0f || F(p["tint_strength"]) != 0.0f) ? 1 : 0;
    const int32_t mode = I(p["adv_exposure_mode"]);
    const float perLight = F(p["adv_printer_lights_per"]);
    F(p["precomputed_base"]) = exposureBase(F(p["adv_brightness"]), perLight, mode);
    F(p["inv_gamma"]) = reciprocalOrZero(F(p["adv_contrast"]));
    F(p["inv_pivot"]) = reciprocalOrZero(F(p["adv_base"]));
    for (int i = 0; i < 3; ++i) {
        p["precomputed_base_rgb"].v.f[i] = exposureBase(p["adv_rgb_brightness"].v.f[i], perLight, mode);
        p["inv_gamma_rgb"].v.f[i] = reciprocalOrZero(p["adv_rgb_contrast"].v.f[i]);
        p["inv_pivot_rgb"].v.f[i] = reciprocalOrZero(p["adv_rgb_base"].v.f[i]);
    }
}

void prepareSmoke(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexSmoke", values);
    int32_t& iterations = I(p["iterations"]);
    iterations = std::min(iterations, 19);
    if (F(p["size"]) == 0.0f) F(p["size"]) = 1.0f;
    const int32_t n = std::max(1, iterations);
    std::vector<float> vel(static_cast<size_t>(3 * n), 0.0f);
    ProceduralRandom random(1);
    for (int32_t i = 0; i < iterations; ++i) {
        const float a = float(random.next()), b = float(random.next()), c = float(random.next());
        vel[size_t(3 * i)] = 2.0f * c - 1.0f;
        vel[size_t(3 * i + 1)] = 2.0f * b - 1.0f;
        vel[size_t(3 * i + 2)] = 2.0f * a - 1.0f;
    }
    p["vel"].assignElements(vel.data(), n);
}

void prepareRock(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexRock", values);
    F(p["grain_size_mod"]) = std::max(1e-9f, F(p["grain_size"])) * 2.0f;
    float a = F(p["mix_ratio"]);
    if (a <= 0.3f)
        a = a / 0.3f * 0.4f;
    else if (a >= 0.7f)
        a = (a - 0.7f) * 0.4f / 0.3f + 0.6f;
    F(p["threshold"]) = a < 0.5f ? 2.0f * a * 0.55f : 2.0f * (a - 0.5f) * 0.45f + 0.55f;
}

void prepareNoise(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexNoise", values);
    F(p["amplitude_ratio_final"]) = F(p["amplitude_ratio"]) / F(p["persistence"]);
    F(p["frequency_mult_final"]) = F(p["frequency_mult"]) * F(p["frequency1"]);
    F(p["amplitude_mult_final"]) = F(p["amplitude_mult"]) * F(p["amplitude1"]);
}

template <const char* Type, int Replacement>
void prepareNonZeroSize(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p(Type, values);
    if (F(p["size"]) == 0.0f) F(p["size"]) = Replacement == 0 ? 0.0001f : 1.0f;
}
template void prepareNonZeroSize<kTexSpeckleName, 1>(ShadingGraph*, ShadingNode*, ShadingNodeParam*, int32_t,
                                                     uint32_t*);
template void prepareNonZeroSize<kTexMarbleMaxName, 1>(ShadingGraph*, ShadingNode*, ShadingNodeParam*,
                                                       int32_t, uint32_t*);
template void prepareNonZeroSize<kTexStuccoName, 0>(ShadingGraph*, ShadingNode*, ShadingNodeParam*, int32_t,
                                                    uint32_t*);

void prepareEdges(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Values p("TexEdges", values);
    if (flags) *flags |= p["show_hidden_edges"].v.b ? 0x20000000u : 0x60000000u;
}

}  // namespace nebx

namespace nebx {

namespace {

uint8_t& boolByte(ShadingNodeParam& p) { return p.v.b; }

// The constant of the value shared by the unset elements of one preparation: the one an
// element already reads from an earlier preparation, else a new one.
int32_t sharedConstant(ShadingGraph* graph, int32_t& shared, int32_t existing, const float value[4]) {
    if (shared != kUnlinked || !graph) return shared;
    const float* c = graph->constantValue(existing);
    if (c && std::memcmp(c, value, 4 * sizeof(float)) == 0)
        shared = existing;
    else
        shared = graph->addAColorConstant(value);
    return shared;
}

// The key of a position element: the constant it reads; a node-linked one marks the
// positions as textured.
float positionKey(const ShadingGraph* graph, const ShadingTexElement& e, bool& textured) {
    if (e.link >= 0 && e.link != kUnlinked) {
        textured = true;
        return 0.0f;
    }
    const float* c = graph ? graph->constantValue(e.link) : nullptr;
    return c ? c[0] : 0.0f;
}

// Puts the smallest remaining key in each place; a later key wins only when it is clearly
// smaller, so near ties keep their order.
void selectionOrder(std::vector<float>& keys, std::vector<int32_t>& order) {
    const size_t m = keys.size();
    for (size_t p = 0; p < m; ++p) {
        size_t best = p;
        for (size_t q = p + 1; q < m; ++q)
            if (keys[q] < keys[best] - 1e-6f) best = q;
        std::swap(keys[p], keys[best]);
        std::swap(order[p], order[best]);
    }
}

template <typename T>
std::vector<T> picked(const T* from, const std::vector<int32_t>& order) {
    std::vector<T> out;
    out.reserve(order.size());
    for (int32_t i : order) out.push_back(from[i]);
    return out;
}

// Sorts (position, value, type) triples of one ramp; false when a position is textured.
void sortCurve(const ShadingGraph* graph, ShadingNodeParam& positions, ShadingNodeParam& values,
               ShadingNodeParam* types, bool sort, bool& textured) {
    int32_t m = std::min(positions.count, values.count);
    if (types) m = std::min(m, types->count);
    std::vector<float> keys(static_cast<size_t>(std::max(m, 0)));
    std::vector<int32_t> order(keys.size());
    for (int32_t i = 0; i < m; ++i) {
        keys[size_t(i)] = positionKey(graph, positions.elements()[i], textured);
        order[size_t(i)] = i;
    }
    if (sort && !textured && m > 0) selectionOrder(keys, order);
    const std::vector<ShadingTexElement> p = picked(positions.elements(), order);
    const std::vector<ShadingTexElement> v = picked(values.elements(), order);
    positions.assignElements(p.data(), m);
    values.assignElements(v.data(), m);
    if (types) {
        const std::vector<int32_t> t = picked(types->ints(), order);
        types->assignElements(t.data(), m);
    }
}

}  // namespace

void prepareFalloff(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexFalloff", values);
    float v[3] = {p["explicit_dir"].v.f[0], p["explicit_dir"].v.f[1], p["explicit_dir"].v.f[2]};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float largest = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
    if (len * 1e18f > largest)
        for (float& c : v) c /= len;
    for (int i = 0; i < 3; ++i) p["explicit_dir_norm"].v.f[i] = v[i];
}

void prepareGradRamp(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexGradRamp", values);
    prepareGradientNoise(p, "noise_treshold_low", "noise_treshold_high");

    ShadingNodeParam& positions = p["positions"];
    ShadingNodeParam& colors = p["colors"];
    ShadingNodeParam& interpolation = p["interpolation"];
    const int32_t m = std::max(0, std::min(positions.count, colors.count));
    std::vector<float> keys(static_cast<size_t>(m));
    std::vector<int32_t> order(static_cast<size_t>(m)), modes(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        keys[size_t(i)] = positions.floats()[i];
        order[size_t(i)] = i;
        modes[size_t(i)] = interpolation.count == 0  ? 1
                           : interpolation.count < m ? interpolation.ints()[0]
                                                     : interpolation.ints()[i];
    }
    // Ascending by position; ties keep their order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
    const std::vector<float> sortedKeys = picked(keys.data(), order);
    const std::vector<ShadingTexElement> sortedColors = picked(colors.elements(), order);
    const std::vector<int32_t> sortedModes = picked(modes.data(), order);
    positions.assignElements(sortedKeys.data(), m);
    colors.assignElements(sortedColors.data(), m);
    interpolation.assignElements(sortedModes.data(), m);
}

void prepareRamp(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexRamp", values);
    bool textured = false;
    sortCurve(graph, p["positions"], p["colors"], nullptr, I(p["type"]) != 7, textured);
    boolByte(p["has_textured_positions"]) = textured;
    F(p["noise_amount_mod"]) = F(p["noise_amount"]) * 2.0f;
    F(p["hue_noise_amount_mod"]) = F(p["hue_noise_amount"]) * 2.0f * 360.0f;
    F(p["saturation_noise_amount_mod"]) = F(p["saturation_noise_amount"]) * 2.0f;
    F(p["value_noise_amount_mod"]) = F(p["value_noise_amount"]) * 2.0f;
    F(p["noise_frequency_mod"]) = F(p["noise_frequency"]) * 15.0f;
    F(p["hue_noise_frequency_mod"]) = F(p["hue_noise_frequency"]) * 15.0f;
    F(p["saturation_noise_frequency_mod"]) = F(p["saturation_noise_frequency"]) * 15.0f;
    F(p["value_noise_frequency_mod"]) = F(p["value_noise_frequency"]) * 15.0f;
    boolByte(p["do_hsv_noise"]) = F(p["hue_noise_amount_mod"]) != 0.0f ||
                                  F(p["saturation_noise_amount_mod"]) != 0.0f ||
                                  F(p["value_noise_amount_mod"]) != 0.0f;
}

void prepareRemap(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexRemap", values);
    static const char* const kCurves[8][3] = {
        {"float_positions", "float_values", "float_types"},
        {"color_positions", "color_colors", "color_types"},
        {"red_positions", "red_values", "red_types"},
        {"green_positions", "green_values", "green_types"},
        {"blue_positions", "blue_values", "blue_types"},
        {"hue_positions", "hue_values", "hue_types"},
        {"saturation_positions", "saturation_values", "saturation_types"},
        {"value_positions", "value_values", "value_types"},
    };
    bool textured = false;
    for (const auto& curve : kCurves)
        sortCurve(graph, p[curve[0]], p[curve[1]], &p[curve[2]], true, textured);
    boolByte(p["has_textured_positions"]) = textured;
}

void prepareLayeredMax(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexLayeredMax", values);
    ShadingNodeParam& textures = p["textures"];
    ShadingNodeParam& masks = p["masks"];
    ShadingNodeParam& modes = p["blend_modes"];
    ShadingNodeParam& opacities = p["opacities"];
    const int32_t n = textures.count;
    int32_t g = 0, f = 0;
    for (int32_t k = 0; k < n; ++k)
        if (textures.elements()[k].isSet) {
            ++g;
            if (k < masks.count) ++f;
        }
    bool unchanged = g == n && masks.count == f && modes.count >= n && opacities.count >= n;
    for (int32_t k = 0; unchanged && k < masks.count; ++k) unchanged = masks.elements()[k].isSet != 0;
    for (int32_t k = 0; unchanged && k < n; ++k)
        unchanged = opacities.floats()[k] >= 0.0f && opacities.floats()[k] <= 1.0f;
    if (unchanged) return;
    std::vector<ShadingTexElement> keptTextures, keptMasks;
    std::vector<int32_t> keptModes;
    std::vector<float> keptOpacities;
    int32_t white = kUnlinked;
    for (int32_t k = 0; k < n; ++k) {
        if (!textures.elements()[k].isSet) continue;
        keptTextures.push_back(textures.elements()[k]);
        if (k < masks.count) {
            ShadingTexElement mask = masks.elements()[k];
            if (!mask.isSet) {
                static const float kWhite[4] = {1, 1, 1, 1};
                mask.link = sharedConstant(graph, white, mask.link, kWhite);
                mask.subGraph = nullptr;
            }
            keptMasks.push_back(mask);
        }
        keptModes.push_back(k < modes.count ? modes.ints()[k] : 1);
        float o = 1.0f;
        if (k < opacities.count) {
            o = opacities.floats()[k];
            o = std::isnan(o) ? 0.0f : std::clamp(o, 0.0f, 1.0f);
        }
        keptOpacities.push_back(o);
    }
    textures.assignElements(keptTextures.data(), g);
    masks.assignElements(keptMasks.data(), f);
    modes.assignElements(keptModes.data(), g);
    opacities.assignElements(keptOpacities.data(), g);
}

void prepareLayered(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexLayered", values);
    ShadingNodeParam& textures = p["textures"];
    ShadingNodeParam& modes = p["blend_modes"];
    const int32_t n = textures.count;
    bool unset = false;
    for (int32_t k = 0; k < n; ++k) unset = unset || !textures.elements()[k].isSet;
    if (!unset && !(n > 0 && modes.count < n)) return;
    std::vector<ShadingTexElement> kept;
    std::vector<int32_t> keptModes;
    for (int32_t k = 0; k < n; ++k) {
        if (!textures.elements()[k].isSet) continue;
        kept.push_back(textures.elements()[k]);
        keptModes.push_back(k < modes.count ? modes.ints()[k] : 1);
    }
    textures.assignElements(kept.data(), int32_t(kept.size()));
    modes.assignElements(keptModes.data(), int32_t(keptModes.size()));
}

void prepareTiles(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexTiles", values);
    const float H = F(p["horizontal_count"]), V = F(p["vertical_count"]);
    const float rowChange = F(p["row_change"]), columnChange = F(p["column_change"]);
    const int32_t U = std::min(700, int32_t(H / (rowChange > 1e-6f ? rowChange : 1.0f) + F(p["line_shift"])));
    const int32_t W = std::min(700, int32_t(V / (columnChange > 1e-6f ? columnChange : 1.0f)));
    const int32_t holes = I(p["holes"]);
    const float randomShift = F(p["random_shift"]);
    const bool shiftOn = std::fabs(randomShift) > 1e-6f;
    std::vector<int32_t> bitmap;
    std::vector<float> shifts;
    if (holes > 0 || shiftOn) {
        const int64_t cells = int64_t(W + 1) * int64_t(U + 1);
        if (holes > 0 && cells > 0) bitmap.assign(size_t((cells + 31) / 32), 0);
        if (shiftOn && W >= 0) shifts.assign(size_t(W + 1), 0.0f);
        ProceduralRandom random(I(p["random_seed"]));
        for (int32_t j = 0; j <= W; ++j) {
            for (int32_t k = 0; k <= U; ++k) {
                const double r = random.next();
                if ((k > 0 || j == 0) && holes > 0 && float(holes) > float(r) * 100.0f) {
                    const int64_t bit = int64_t(j) * U + k;
                    if (bit >= 0 && size_t(bit / 32) < bitmap.size())
                        bitmap[size_t(bit / 32)] |= int32_t(uint32_t(1) << (bit % 32));
                }
            }
            const double r = random.next();
            if (shiftOn) shifts[size_t(j)] = float(r) * randomShift;
        }
    }
    I(p["max_uindex"]) = U;
    I(p["max_vindex"]) = W;
    p["holesBitmap"].assignElements(bitmap.data(), int32_t(bitmap.size()));
    p["randomLineShifts"].assignElements(shifts.data(), int32_t(shifts.size()));

    auto rows = [&](bool modify, int32_t per, float change) {
        boolByte(p["row_modify"]) = modify;
        if (modify) I(p["per_row"]) = per, F(p["row_change"]) = change;
    };
    auto columns = [&](bool modify, int32_t per, float change) {
        boolByte(p["column_modify"]) = modify;
        if (modify) I(p["per_column"]) = per, F(p["column_change"]) = change;
    };
    switch (I(p["pattern_type"])) {
        case 1:
            rows(false, 0, 0), columns(false, 0, 0), F(p["line_shift"]) = 0.0f;
            break;
        case 2:
            rows(true, 2, 0.5f), columns(true, 2, 1.0f);
            break;
        case 3:
            F(p["line_shift"]) = 0.0f, rows(true, 2, 0.5f), columns(true, 1, 1.0f);
            break;
        case 4:
            rows(false, 0, 0), columns(false, 0, 0), F(p["line_shift"]) = 0.25f;
            break;
        case 5:
            rows(false, 0, 0), columns(false, 0, 0), F(p["line_shift"]) = 0.5f;
            break;
        case 6:
            F(p["line_shift"]) = 0.0f, rows(true, 2, 0.5f), columns(true, 1, 0.5f);
            break;
        case 7:
            F(p["line_shift"]) = 0.5f, rows(true, 2, 0.5f), columns(true, 1, 0.5f);
            break;
        default:
            break;
    }
    F(p["horizontal_gap_final"]) = F(p["horizontal_gap"]) * 0.01f;
    F(p["vertical_gap_final"]) = F(p["vertical_gap"]) * 0.01f;
    F(p["edge_roughness_final"]) = F(p["edge_roughness"]) * 0.001f;
    F(p["numwide"]) = 1.0f / (1.0f / (H + F(p["horizontal_gap_final"])));
}

void preparePlusMinusAverage(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t,
                             uint32_t*) {
    Values p("TexPlusMinusAverage", values);
    int32_t zero = kUnlinked;
    for (const char* name : {"input2D", "input3D"}) {
        ShadingNodeParam& list = p[name];
        for (int32_t k = 0; k < list.count; ++k) {
            ShadingTexElement& e = list.elements()[k];
            if (e.isSet) continue;
            static const float kNone[4] = {0, 0, 0, 0};
            e.link = sharedConstant(graph, zero, e.link, kNone);
        }
    }
}

void prepareBerconTile(ShadingGraph*, ShadingNode* node, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexBerconTile", values);
    F(p["tileHeightVar"]) = std::min(0.5f, F(p["tile_height2"]) / 200.0f);
    F(p["tileWidthVar"]) = std::min(0.5f, F(p["tile_width2"]) / 200.0f);
    F(p["edgeHeightVar"]) = std::min(1.0f, F(p["edge_height2"]) / 100.0f);
    F(p["edgeWidthVar"]) = std::min(1.0f, F(p["edge_width2"]) / 100.0f);
    F(p["randRotRad"]) = F(p["rand_rot"]) * 0.017453292f;
    const int32_t style = I(p["tile_style"]);
    if (style == 1) {
        F(p["tileMaxHeight"]) = F(p["tile_width"]) * 0.5f;
        F(p["tileMaxWidth"]) = F(p["tile_width"]);
    } else {
        F(p["tileMaxWidth"]) = (2.0f * F(p["tileWidthVar"]) + 1.0f) * F(p["tile_width"]);
        F(p["tileMaxHeight"]) = (2.0f * F(p["tileHeightVar"]) + 1.0f) * F(p["tile_height"]);
    }
    TilePattern pattern;
    if (style == 0)
        pattern.load(node ? node->pattern.c_str() : "");
    else if (style >= 2)
        pattern.setPreset(style - 2);

    const int32_t r = int32_t(pattern.rows.size()), h = int32_t(pattern.heights.size());
    std::vector<float> offsets{0.0f}, totals{pattern.total}, tiles(pattern.heights);
    std::vector<int32_t> indices{0, h - 1};
    for (const TilePattern::Row& row : pattern.rows) {
        offsets.push_back(row.offset);
        totals.push_back(row.widthSum);
        const int32_t first = int32_t(tiles.size());
        tiles.insert(tiles.end(), row.widths.begin(), row.widths.end());
        indices.push_back(first);
        indices.push_back(int32_t(tiles.size()) - 1);
    }
    p["rows_offset"].assignElements(offsets.data(), r + 1);
    p["rows_totalWidth"].assignElements(totals.data(), r + 1);
    p["rows_tiles"].assignElements(tiles.data(), int32_t(tiles.size()));
    p["rows_firstAndLastTileIdx"].assignElements(indices.data(), 2 * r + 2);

    I(p["pat_herring_dir"]) = 37740;
    static const int32_t kHerringIds[16] = {1, 1, 1, 0, 0, 2, 1, 4, 3, 2, 3, 3, 3, 2, 2, 4};
    static const float kHerringXy[32] = {1, 0.5f, 1,    0.5f, 2.5f, 1,    3.5f, 0,    0,    1.5f, 1.5f,
                                         2, 2.5f, 1,    4,    1.5f, 0.5f, 3,    1.5f, 2,    3,    2.5f,
                                         3, 2.5f, 0.5f, 3,    2,    3.5f, 2,    3.5f, 3.5f, 4};
    p["pat_herring_id"].assignElements(kHerringIds, 16);
    p["pat_herring_xy"].assignElements(kHerringXy, 32);
}

}  // namespace nebx
