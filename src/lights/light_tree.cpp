#include "src/lights/light_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Data/records/lights.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"

namespace nebx {

namespace {

constexpr int32_t kMarkedInnerDepth = 3;  // inner nodes down to this depth carry -2

struct Box {
    float min[3] = {1e20f, 1e20f, 1e20f};
    float max[3] = {-1e20f, -1e20f, -1e20f};

    void grow(const float* p) { grow(p, p); }
    void grow(const float* lo, const float* hi) {
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], lo[a]);
            max[a] = std::max(max[a], hi[a]);
        }
    }
    float centre(int a) const { return 0.5f * (min[a] + max[a]); }
};

void setHalfExtents(const float* lo, const float* hi, LightTreeNode& node) {
    for (int a = 0; a < 3; ++a) node.halfExtent[a] = std::max(0.0f, 0.5f * (hi[a] - lo[a]));
}

float squaredDiagonal(const float* lo, const float* hi) {
    float s = 0.0f;
    for (int a = 0; a < 3; ++a) s += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    return s;
}

// An intensity the walk can weigh with: none for what is no number or below zero.
float heldIntensity(float i) { return std::isfinite(i) && i > 0.0f ? i : 0.0f; }

bool invalidBounds(const LightTreeElement& e) {
    return e.boundsMin[0] > e.boundsMax[0] || e.boundsMin[1] > e.boundsMax[1] ||
           e.boundsMin[2] > e.boundsMax[2];
}

// By the sine and the cosine: the cosine alone loses small angles, which decide the spread.
double angleBetween(const double* a, const double* b) {
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    return std::atan2(std::sqrt(x * x + y * y + z * z), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

void normalise(double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int a = 0; a < 3; ++a) v[a] /= l;
}

// An element's cone: its own axis, no spread. A light whose axis is no direction emits all round.
LightCone elementCone(const LightTreeElement& e) {
    LightCone c;
    double axis[3] = {e.axis[0], e.axis[1], e.axis[2]};
    const double l2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (!(l2 > 1e-12) || !std::isfinite(l2) || !(e.cosEmission > -1.0f)) return c;
    normalise(axis);
    for (int a = 0; a < 3; ++a) c.axis[a] = float(axis[a]);
    c.cosEmission = std::min(e.cosEmission, 1.0f);
    return c;
}

// A list of element indices still to be split into a node.
struct Pending {
    int32_t begin;
    int32_t count;
    int32_t node;
    int32_t parent;
    int32_t depth;
};

// The cone as the kernels read it: the axis made unit in floats, the spread grown by that
// rounding, and a cone that cannot cut (it emits all round, or its spread and emission cover
// the sphere) says so.
void writeGpuCone(const LightCone& c, HLSLLightTreeNode& g) {
    constexpr double kPi = 3.14159265358979323846;
    double exact[3] = {c.axis[0], c.axis[1], c.axis[2]};
    const double l2 = exact[0] * exact[0] + exact[1] * exact[1] + exact[2] * exact[2];
    const bool direction = l2 > 1e-12 && std::isfinite(l2);
    if (direction) normalise(exact);
    for (int a = 0; a < 3; ++a) g.axis[a] = direction ? float(exact[a]) : (a == 2 ? 1.0f : 0.0f);
    double read[3] = {g.axis[0], g.axis[1], g.axis[2]};
    normalise(read);
    const double spread = double(c.spread) + (direction ? angleBetween(exact, read) : kPi) + 1e-6;
    const double emission = std::acos(std::clamp(double(c.cosEmission), -1.0, 1.0));
    g.cosEmission = c.cosEmission;
    if (!(c.cosEmission > -1.0f) || !(spread + emission < kPi)) {
        g.cosEmission = -1.0f;
        g.cosSpread = -1.0f;
        g.sinSpread = 0.0f;
        return;
    }
    g.cosSpread = float(std::cos(spread));
    g.sinSpread = float(std::sin(spread));
}

}  // namespace

LightCone mergeLightCones(const LightCone& first, const LightCone& second) {
    constexpr double kPi = 3.14159265358979323846;
    const bool swap = second.spread > first.spread;
    const LightCone& a = swap ? second : first;  // the wider
    const LightCone& b = swap ? first : second;
    LightCone out;
    out.cosEmission = std::min(a.cosEmission, b.cosEmission);
    double aa[3] = {a.axis[0], a.axis[1], a.axis[2]}, ba[3] = {b.axis[0], b.axis[1], b.axis[2]};
    normalise(aa);
    normalise(ba);
    const double between = angleBetween(aa, ba);
    double axis[3] = {aa[0], aa[1], aa[2]};
    double spread = a.spread;
    if (std::min(between + b.spread, kPi) > a.spread) {
        spread = 0.5 * (a.spread + between + b.spread);
        if (spread < kPi) {
            // Turn a's axis towards b's by what the spread grew on a's side.
            const double turn = spread - a.spread, c = std::cos(between);
            double perp[3] = {ba[0] - aa[0] * c, ba[1] - aa[1] * c, ba[2] - aa[2] * c};
            if (perp[0] * perp[0] + perp[1] * perp[1] + perp[2] * perp[2] < 1e-20) {
                // Opposite axes: any way round.
                const int least = std::fabs(aa[0]) < std::fabs(aa[1])
                                      ? (std::fabs(aa[0]) < std::fabs(aa[2]) ? 0 : 2)
                                      : (std::fabs(aa[1]) < std::fabs(aa[2]) ? 1 : 2);
                double e[3] = {0, 0, 0};
                e[least] = 1;
                const double k = aa[least];
                for (int i = 0; i < 3; ++i) perp[i] = e[i] - aa[i] * k;
            }
            normalise(perp);
            for (int i = 0; i < 3; ++i) axis[i] = aa[i] * std::cos(turn) + perp[i] * std::sin(turn);
            normalise(axis);
            // The turned axis holds both cones whatever the rounding.
            spread = std::max({spread, angleBetween(axis, aa) + a.spread, angleBetween(axis, ba) + b.spread});
        }
        spread = std::min(spread, kPi);
    }
    for (int i = 0; i < 3; ++i) out.axis[i] = float(axis[i]);
    // Rounded up to a float.
    out.spread = float(spread);
    if (double(out.spread) < spread) out.spread = std::nextafter(out.spread, 4.0f);
    return out;
}

void LightTreeBuilder::reset(int32_t elementCount) {
    m_built = false;
    m_elements.setCount(std::max(elementCount, 0));
    m_nodes.clear();
    // Bounds and leaf nodes are emptied too: a point light's box from an earlier build
    // would otherwise hold it at its old position.
    for (LightTreeElement& e : m_elements) e = LightTreeElement();
}

void LightTreeBuilder::build() {
    m_validCount = 0;
    m_depth = 0;
    m_nodes.clear();
    std::vector<int32_t> indices;
    indices.reserve(static_cast<size_t>(m_elements.count()));
    for (int32_t i = 0; i < m_elements.count(); ++i) {
        LightTreeElement& e = m_elements[i];
        if (e.lightIndex < 0) continue;
        indices.push_back(i);
        if (invalidBounds(e)) {
            for (int a = 0; a < 3; ++a) {
                e.boundsMin[a] = std::min(e.boundsMin[a], e.position[a]);
                e.boundsMax[a] = std::max(e.boundsMax[a], e.position[a]);
            }
        } else {
            for (int a = 0; a < 3; ++a) e.position[a] = 0.5f * (e.boundsMin[a] + e.boundsMax[a]);
        }
    }
    m_validCount = static_cast<int32_t>(indices.size());
    if (indices.empty() || !m_nodes.setCount(1)) {
        m_built = true;
        return;
    }

    // Depth first, the left child before the right, as a recursion would number them; an
    // explicit stack keeps deep trees (coincident lights split one at a time) off the call stack.
    std::vector<Pending> stack{{0, m_validCount, 0, -1, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        int32_t* list = indices.data() + p.begin;
        m_depth = std::max(m_depth, p.depth);
        LightTreeNode& node = m_nodes[p.node];
        node.parent = p.parent;
        node.element = -1;
        if (p.count == 1) {
            LightTreeElement& e = m_elements[list[0]];
            node.element = list[0];
            node.count = 1;
            node.firstChild = -1;
            std::copy(e.position, e.position + 3, node.centre);
            node.diagonal2 = squaredDiagonal(e.boundsMin, e.boundsMax);
            setHalfExtents(e.boundsMin, e.boundsMax, node);
            node.intensity = heldIntensity(e.intensity);
            node.cone = elementCone(e);
            e.leafNode = p.node;
            continue;
        }

        Box centroids, bounds;
        double intensity = 0.0;
        for (int32_t i = 0; i < p.count; ++i) {
            const LightTreeElement& e = m_elements[list[i]];
            centroids.grow(e.position);
            bounds.grow(e.boundsMin, e.boundsMax);
            intensity += heldIntensity(e.intensity);
        }
        node.count = p.count;
        node.intensity = heldIntensity(float(std::min(intensity, 1e30)));
        if (p.depth <= kMarkedInnerDepth) node.element = -2;
        for (int a = 0; a < 3; ++a) node.centre[a] = bounds.centre(a);
        node.diagonal2 = squaredDiagonal(bounds.min, bounds.max);
        setHalfExtents(bounds.min, bounds.max, node);

        int axis = 0;
        float extent = centroids.max[0] - centroids.min[0];
        for (int a = 1; a < 3; ++a)
            if (centroids.max[a] - centroids.min[a] > extent) {
                extent = centroids.max[a] - centroids.min[a];
                axis = a;
            }
        const float split = centroids.centre(axis);

        int32_t left = 0, right = p.count - 1;
        while (left <= right) {
            if (m_elements[list[left]].position[axis] < split)
                ++left;
            else if (m_elements[list[right]].position[axis] >= split)
                --right;
            else
                std::swap(list[left++], list[right--]);
        }
        int32_t m = std::clamp(left, 1, p.count - 1);

        const int32_t child = m_nodes.count();
        if (!m_nodes.setCount(child + 2)) break;
        m_nodes[p.node].firstChild = child;  // the table may have moved
        stack.push_back({p.begin + m, p.count - m, child + 1, p.node, p.depth + 1});
        stack.push_back({p.begin, m, child, p.node, p.depth + 1});
    }
    // The cones bottom-up: children follow their parent in the table.
    for (int32_t k = m_nodes.count() - 1; k >= 0; --k) {
        LightTreeNode& node = m_nodes[k];
        if (node.firstChild >= 0 && node.firstChild + 1 < m_nodes.count())
            node.cone = mergeLightCones(m_nodes[node.firstChild].cone, m_nodes[node.firstChild + 1].cone);
    }
    m_built = true;
}

void LightTreeBuilder::writeGpuNodes(int32_t distantLightCount,
                                     TsUtils::Table<HLSLLightTreeNode>& out) const {
    out.setCount(m_nodes.count());
    for (int32_t i = 0; i < m_nodes.count(); ++i) {
        const LightTreeNode& n = m_nodes[i];
        HLSLLightTreeNode& g = out[i];
        g.childOrLight =
            n.firstChild >= 0 ? ~n.firstChild : distantLightCount + m_elements[n.element].lightIndex;
        g.parent = n.parent;
        for (int a = 0; a < 3; ++a) g.centre[a] = n.centre[a];
        g.diagonal2 = n.diagonal2;
        g.intensity = n.intensity;
        g.extents = packLightTreeExtents(n.halfExtent, n.diagonal2);
        g.radius = 0.5f * std::sqrt(n.diagonal2);
        g.reserved = 0;
        writeGpuCone(n.cone, g);
    }
}

void bindLightTreeTables(softgpu::Bindings& bindings, const HLSLLightTreeNode* nodes, size_t nodeCount,
                         const HLSLLightData* records, size_t recordCount) {
    auto root = [&bindings](uint32_t reg, const void* data, size_t bytes) {
        softgpu::BindingSlot slot{};
        slot.cls = softgpu::RegisterClass::Srv;
        slot.source = softgpu::BindingSlot::RootDescriptor;
        slot.baseRegister = reg;
        slot.count = 1;
        slot.address = reinterpret_cast<uint64_t>(data);
        slot.size = bytes;
        bindings.add(slot);
    };
    root(kRegLights.index, records, recordCount * sizeof(HLSLLightData));
    root(kRegLightTree.index, nodes, nodeCount * sizeof(HLSLLightTreeNode));
}

}  // namespace nebx
