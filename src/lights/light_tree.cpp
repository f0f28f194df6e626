#include "src/lights/light_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// A list of element indices still to be split into a node.
struct Pending {
    int32_t begin;
    int32_t count;
    int32_t node;
    int32_t parent;
    int32_t depth;
};

}  // namespace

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
    }
}

}  // namespace nebx
