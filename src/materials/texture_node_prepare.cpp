#include "src/materials/texture_node_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/materials/node_layouts.h"
#include "src/materials/shading_graph.h"

namespace nebx {

namespace {

// Parameter values by name within a node type's layout.
class Values {
public:
    Values(const char* type, ShadingNodeParam* values) : m_values(values) {
        for (const NodeTypeLayout& layout : nodeTypeLayouts())
            if (std::strcmp(layout.name, type) == 0) m_layout = &layout;
    }
    ShadingNodeParam& operator[](const char* name) const {
        if (m_layout)
            for (int32_t i = 0; i < m_layout->paramCount; ++i)
                if (std::strcmp(m_layout->params[i].name, name) == 0) return m_values[i];
        return s_none;
    }

private:
    ShadingNodeParam* m_values;
    const NodeTypeLayout* m_layout = nullptr;
    static inline ShadingNodeParam s_none;
};

float& F(ShadingNodeParam& p) { return p.v.f[0]; }
int32_t& I(ShadingNodeParam& p) { return p.v.i; }

// Flags of what a node reads of the hit.
constexpr uint32_t kReadsFaceMaterialId = 0x1000000;
constexpr uint32_t kReadsObject = 0x2000000;
constexpr uint32_t kReadsMeshElement = 0x4000000;

}  // namespace

float evaluateBezierCurve(const float* points, const int32_t* types, float x, float minx, float maxx, int32_t n) {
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

void prepareGradient(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Values p("TexGradient", values);
    float& low = F(p["noise_low"]);
    float& high = F(p["noise_high"]);
    if (low > high) std::swap(low, high);
    const float size = F(p["noise_size"]);
    F(p["noise_size_final"]) = size == 0.0f ? 0.0f : 20.0f / size;
    F(p["noise_smooth_final"]) = (high - low) * 0.5f * F(p["noise_smooth"]);
}

void prepareMulti(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Values p("TexMulti", values);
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

}  // namespace nebx
