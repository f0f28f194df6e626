// The light tree: a binary bounding-volume hierarchy over the scene's lights that the
// ray-tracing kernels walk to pick a light.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/light_tree.h"
#include "sdkutils/base/table.h"

namespace softgpu {
class Bindings;
}

namespace nebx {

struct HLSLLightData;

// One light slot. The GPU-light update fills position, light index, intensity and, for lights
// with a shape, the bounds; a light without bounds gets a point box at its position.
struct LightTreeElement {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float intensity = 0.0f;   // towards its brightest direction, for the walk to favour bright lights
    int32_t lightIndex = -1;  // -1: a free slot, not in the tree
    int32_t leafNode = -1;    // set by the build
    float boundsMin[3] = {1e20f, 1e20f, 1e20f};
    float boundsMax[3] = {-1e20f, -1e20f, -1e20f};
    // The way it emits: about this unit axis, within the angle of this cosine (-1: all round).
    float axis[3] = {0.0f, 0.0f, -1.0f};
    float cosEmission = -1.0f;
};
static_assert(sizeof(LightTreeElement) == 64);

// The orientation bound of some lights: their emission axes lie within spread (the cone's
// half-angle, in radians) of the unit axis, and each emits within the angle of cosEmission
// of its own axis (-1: all round).
struct LightCone {
    float axis[3] = {0.0f, 0.0f, -1.0f};
    float spread = 0.0f;
    float cosEmission = -1.0f;
};

struct LightTreeNode {
    // A leaf's element index; inner nodes: -2 down to depth 3, -1 below.
    int32_t element = -1;
    int32_t count = 0;        // elements below the node
    int32_t firstChild = -1;  // the second child follows it; -1 for a leaf
    int32_t parent = -1;      // -1 for the root
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float diagonal2 = 0.0f;                    // squared length of the bounds' diagonal
    float intensity = 0.0f;                    // the sum of the elements' intensities below the node
    float halfExtent[3] = {0.0f, 0.0f, 0.0f};  // of the bounds, round centre
    LightCone cone;                            // of the elements below
};
static_assert(sizeof(LightTreeNode) == 68);

// The smallest cone that holds the axes of both and emits as wide as the wider.
LightCone mergeLightCones(const LightCone& a, const LightCone& b);

class LightTreeBuilder {
public:
    // Sets the element count and empties every slot (position, intensity, light index, bounds and
    // leaf node), so that nothing of an earlier build leaks into the next one.
    void reset(int32_t elementCount);
    // Builds the tree over the elements that have a light index.
    void build();

    int32_t elementCount() const { return m_elements.count(); }
    LightTreeElement& element(int32_t i) { return m_elements[i]; }
    const LightTreeElement& element(int32_t i) const { return m_elements[i]; }
    // Node 0 is the root; children are appended in pairs.
    const TsUtils::Table<LightTreeNode>& nodes() const { return m_nodes; }
    bool built() const { return m_built; }
    int32_t validCount() const { return m_validCount; }
    // The largest depth the last build reached (the root is at 0).
    int32_t depth() const { return m_depth; }
    // The nodes as the kernels read them, in node order. The tree leaves the distant lights
    // out: a leaf's GPU light index is its element's light index past them.
    void writeGpuNodes(int32_t distantLightCount, TsUtils::Table<HLSLLightTreeNode>& out) const;

private:
    TsUtils::Table<LightTreeElement> m_elements;
    TsUtils::Table<LightTreeNode> m_nodes;
    bool m_built = false;
    int32_t m_validCount = 0;
    int32_t m_depth = 0;
};

// Binds GPU nodes and light records as root descriptors where the kernels' light set reads them
// (the records in s_lights, the nodes beside them), for a walk over a tree without a scene.
void bindLightTreeTables(softgpu::Bindings& bindings, const HLSLLightTreeNode* nodes, size_t nodeCount,
                         const HLSLLightData* records, size_t recordCount);

}  // namespace nebx
