#include "src/lights/light_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Data/path_tracer_lights.h"
#include "Data/records/frame_constants.h"
#include "Data/records/lights.h"
#include "Data/records/per_frame.h"
#include "platform/softgpu/bindings.h"

namespace nebx {
namespace {

using Vec = std::array<float, 3>;

// Fills one point light (no bounds) per position, light index = slot.
void fillPoints(LightTreeBuilder& tree, const std::vector<Vec>& positions) {
    tree.reset(static_cast<int32_t>(positions.size()));
    for (int32_t i = 0; i < tree.elementCount(); ++i) {
        LightTreeElement& e = tree.element(i);
        for (int a = 0; a < 3; ++a) e.position[a] = positions[size_t(i)][size_t(a)];
        e.lightIndex = i;
    }
}

int32_t nodeDepth(const LightTreeBuilder& tree, int32_t node) {
    int32_t d = 0;
    while (tree.nodes()[node].parent >= 0) {
        node = tree.nodes()[node].parent;
        ++d;
    }
    return d;
}

// The shape every build must have: children in pairs after their parent, counts that add
// up, one leaf per light pointing back at its node, depth marks by depth.
void expectWellFormed(const LightTreeBuilder& tree) {
    const auto& nodes = tree.nodes();
    ASSERT_EQ(nodes.count(), tree.validCount() > 0 ? 2 * tree.validCount() - 1 : 0);
    int32_t leaves = 0, deepest = 0;
    for (int32_t k = 0; k < nodes.count(); ++k) {
        const LightTreeNode& n = nodes[k];
        int32_t d = nodeDepth(tree, k);
        deepest = std::max(deepest, d);
        if (n.firstChild < 0) {
            ++leaves;
            ASSERT_EQ(n.count, 1);
            ASSERT_GE(n.element, 0);
            EXPECT_EQ(tree.element(n.element).leafNode, k);
            continue;
        }
        ASSERT_GT(n.firstChild, k);
        ASSERT_LT(n.firstChild + 1, nodes.count());
        EXPECT_EQ(nodes[n.firstChild].parent, k);
        EXPECT_EQ(nodes[n.firstChild + 1].parent, k);
        EXPECT_EQ(n.count, nodes[n.firstChild].count + nodes[n.firstChild + 1].count);
        EXPECT_EQ(n.element, d <= 3 ? -2 : -1) << "node " << k << " at depth " << d;
    }
    EXPECT_EQ(leaves, tree.validCount());
    EXPECT_EQ(tree.depth(), deepest);
    if (nodes.count() > 0) {
        EXPECT_EQ(nodes[0].parent, -1);
        EXPECT_EQ(nodes[0].count, tree.validCount());
    }
}

TEST(LightTreeBuilder, OneLightIsOneLeaf) {
    LightTreeBuilder tree;
    fillPoints(tree, {{1.0f, 2.0f, 3.0f}});
    tree.build();
    EXPECT_TRUE(tree.built());
    EXPECT_EQ(tree.validCount(), 1);
    EXPECT_EQ(tree.depth(), 0);
    ASSERT_EQ(tree.nodes().count(), 1);
    const LightTreeNode& root = tree.nodes()[0];
    EXPECT_EQ(root.element, 0);
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.firstChild, -1);
    EXPECT_EQ(root.parent, -1);
    EXPECT_EQ(root.centre[0], 1.0f);
    EXPECT_EQ(root.centre[1], 2.0f);
    EXPECT_EQ(root.centre[2], 3.0f);
    EXPECT_EQ(root.diagonal2, 0.0f);
    EXPECT_EQ(tree.element(0).leafNode, 0);
    // A light without bounds gets a point box at its position.
    EXPECT_EQ(tree.element(0).boundsMin[1], 2.0f);
    EXPECT_EQ(tree.element(0).boundsMax[1], 2.0f);
}

TEST(LightTreeBuilder, NoLightsGiveNoNodes) {
    LightTreeBuilder tree;
    tree.reset(3);
    tree.build();
    EXPECT_TRUE(tree.built());
    EXPECT_EQ(tree.validCount(), 0);
    EXPECT_EQ(tree.nodes().count(), 0);
    tree.reset(0);
    tree.build();
    EXPECT_EQ(tree.nodes().count(), 0);
}

// Lights at one position: every split takes one light to the left and leaves the rest on
// the right, so the tree is as deep as there are lights; thousands of them must not
// exhaust the call stack.
TEST(LightTreeBuilder, CoincidentLightsSplitOneOff) {
    for (int32_t n : {2, 3, 17, 4000}) {
        SCOPED_TRACE(n);
        LightTreeBuilder tree;
        fillPoints(tree, std::vector<Vec>(size_t(n), Vec{0.5f, -1.0f, 2.0f}));
        tree.build();
        expectWellFormed(tree);
        EXPECT_EQ(tree.depth(), n - 1);
        int32_t k = 0;
        for (int32_t below = n; below > 1; --below) {
            const LightTreeNode& node = tree.nodes()[k];
            ASSERT_EQ(node.count, below);
            ASSERT_EQ(tree.nodes()[node.firstChild].count, 1);
            ASSERT_EQ(tree.nodes()[node.firstChild + 1].count, below - 1);
            k = node.firstChild + 1;
        }
    }
}

// Evenly spaced lights split in halves; inner nodes down to depth 3 carry -2, deeper -1.
TEST(LightTreeBuilder, DepthMarksOfInnerNodes) {
    struct Case {
        int32_t lights, depth, unmarkedInner;
    } cases[] = {{2, 1, 0}, {16, 4, 0}, {32, 5, 16}, {64, 6, 16 + 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lights);
        std::vector<Vec> line;
        for (int32_t i = 0; i < c.lights; ++i) line.push_back({0.0f, 0.0f, float(i)});
        LightTreeBuilder tree;
        fillPoints(tree, line);
        tree.build();
        expectWellFormed(tree);
        EXPECT_EQ(tree.depth(), c.depth);
        int32_t unmarked = 0;
        for (const LightTreeNode& n : tree.nodes()) unmarked += n.element == -1;
        EXPECT_EQ(unmarked, c.unmarkedInner);
    }
}

TEST(LightTreeBuilder, SplitsAtTheMiddleOfTheWidestAxis) {
    struct Case {
        std::vector<Vec> positions;
        std::vector<int32_t> firstChildElements;  // leaves under node 1, in any order
    } cases[] = {
        // x is the widest; the light at 1 lies below the middle 1.5.
        {{{3, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}}, {1, 2}},
        // y wins over x only when strictly wider: equal extents split on x.
        {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 2}},
        // z wider than both.
        {{{0, 0, 5}, {1, 1, 0}, {0, 0, 4}}, {1}},
        // A light exactly at the middle goes right.
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0}},
    };
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        SCOPED_TRACE(ci);
        LightTreeBuilder tree;
        fillPoints(tree, cases[ci].positions);
        tree.build();
        expectWellFormed(tree);
        std::vector<int32_t> left;
        std::vector<int32_t> todo{tree.nodes()[0].firstChild};
        while (!todo.empty()) {
            const LightTreeNode& n = tree.nodes()[todo.back()];
            todo.pop_back();
            if (n.firstChild < 0)
                left.push_back(n.element);
            else
                todo.insert(todo.end(), {n.firstChild, n.firstChild + 1});
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, cases[ci].firstChildElements);
    }
}

TEST(LightTreeBuilder, ShapedLightsUseTheirBoundsCentre) {
    LightTreeBuilder tree;
    tree.reset(2);
    LightTreeElement& rect = tree.element(0);
    rect.lightIndex = 7;
    rect.position[0] = 100.0f;  // replaced by the centre of the bounds
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 0};
    std::copy(lo, lo + 3, rect.boundsMin);
    std::copy(hi, hi + 3, rect.boundsMax);
    LightTreeElement& point = tree.element(1);
    point.lightIndex = 8;
    point.position[0] = 5.0f;
    tree.build();
    expectWellFormed(tree);
    EXPECT_EQ(tree.element(0).position[0], 1.0f);
    EXPECT_EQ(tree.element(0).position[1], 2.0f);
    const LightTreeNode& rectLeaf = tree.nodes()[tree.element(0).leafNode];
    EXPECT_EQ(rectLeaf.diagonal2, 20.0f);
    EXPECT_EQ(rectLeaf.centre[1], 2.0f);
    // The root covers the union of the bounds: x 0..5, y 0..4.
    const LightTreeNode& root = tree.nodes()[0];
    EXPECT_EQ(root.centre[0], 2.5f);
    EXPECT_EQ(root.centre[1], 2.0f);
    EXPECT_EQ(root.diagonal2, 41.0f);
}

TEST(LightTreeBuilder, FreeSlotsStayOutOfTheTree) {
    LightTreeBuilder tree;
    fillPoints(tree, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    tree.build();
    ASSERT_GE(tree.element(1).leafNode, 0);
    // A later build where slots 1 and 3 are free: no stale leaf of the first tree stays.
    tree.reset(4);
    tree.element(0).lightIndex = 0;
    tree.element(2).lightIndex = 2;
    tree.element(2).position[0] = 2.0f;
    tree.build();
    expectWellFormed(tree);
    EXPECT_EQ(tree.validCount(), 2);
    EXPECT_EQ(tree.element(1).leafNode, -1);
    EXPECT_EQ(tree.element(3).leafNode, -1);
    EXPECT_GE(tree.element(2).leafNode, 0);
}

// A point light's box from one build must not pin it to its old position in the next.
TEST(LightTreeBuilder, MovedPointLightIsBuiltAtItsNewPosition) {
    LightTreeBuilder tree;
    fillPoints(tree, {{1, 2, 3}, {-4, 0, 0}});
    tree.build();
    fillPoints(tree, {{5, 6, 7}, {-4, 0, 0}});
    tree.build();
    expectWellFormed(tree);
    const LightTreeElement& moved = tree.element(0);
    EXPECT_EQ(moved.position[0], 5.0f);
    EXPECT_EQ(moved.position[2], 7.0f);
    EXPECT_EQ(moved.boundsMin[1], 6.0f);
    EXPECT_EQ(moved.boundsMax[1], 6.0f);
    const LightTreeNode& leaf = tree.nodes()[moved.leafNode];
    EXPECT_EQ(leaf.centre[0], 5.0f);
    EXPECT_EQ(leaf.centre[1], 6.0f);
    EXPECT_EQ(leaf.centre[2], 7.0f);
    EXPECT_EQ(tree.nodes()[0].centre[0], 0.5f);  // root over x -4..5
}

TEST(LightTreeBuilder, ScatteredLightsBuildAWellFormedTree) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 20.0f - 10.0f;
    };
    std::vector<Vec> positions;
    for (int i = 0; i < 300; ++i) positions.push_back({next(), next(), next()});
    positions.push_back(positions[10]);  // a coincident pair among them
    LightTreeBuilder tree;
    fillPoints(tree, positions);
    tree.element(50).lightIndex = -1;
    tree.build();
    EXPECT_EQ(tree.validCount(), 300);
    expectWellFormed(tree);
    EXPECT_EQ(tree.element(50).leafNode, -1);
}

// Each node carries the intensity of the lights below it, for the walk to favour bright
// lights; an intensity that is no number or below zero counts as none.
TEST(LightTreeBuilder, NodesSumTheIntensityOfTheirLights) {
    LightTreeBuilder tree;
    fillPoints(tree, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 0.0f}});
    const float intensities[] = {2.0f, 0.5f, std::nanf(""), -3.0f};
    for (int32_t i = 0; i < 4; ++i) tree.element(i).intensity = intensities[i];
    tree.build();
    ASSERT_NO_FATAL_FAILURE(expectWellFormed(tree));
    for (int32_t k = 0; k < tree.nodes().count(); ++k) {
        const LightTreeNode& n = tree.nodes()[k];
        if (n.firstChild < 0) continue;
        EXPECT_EQ(n.intensity,
                  tree.nodes()[n.firstChild].intensity + tree.nodes()[n.firstChild + 1].intensity)
            << k;
    }
    EXPECT_EQ(tree.nodes()[0].intensity, 2.5f);
    EXPECT_EQ(tree.nodes()[tree.element(0).leafNode].intensity, 2.0f);
    EXPECT_EQ(tree.nodes()[tree.element(2).leafNode].intensity, 0.0f);
    EXPECT_EQ(tree.nodes()[tree.element(3).leafNode].intensity, 0.0f);
}

// The kernels' nodes: inner nodes name their first child complemented, leaves their light
// past the distant ones; a free slot between lights shifts no index.
TEST(LightTreeBuilder, GpuNodesFollowTheBuiltNodes) {
    LightTreeBuilder tree;
    fillPoints(tree, {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {9.0f, 1.0f, 0.0f}, {9.0f, 5.0f, 2.0f}});
    tree.element(1).lightIndex = -1;
    tree.element(3).lightIndex = 7;
    tree.build();
    TsUtils::Table<HLSLLightTreeNode> gpu;
    tree.writeGpuNodes(3, gpu);
    ASSERT_EQ(gpu.count(), tree.nodes().count());
    ASSERT_EQ(gpu.count(), 5);
    std::vector<int32_t> lights;
    for (int32_t k = 0; k < gpu.count(); ++k) {
        const LightTreeNode& n = tree.nodes()[k];
        const HLSLLightTreeNode& g = gpu[k];
        if (n.firstChild >= 0) {
            EXPECT_EQ(g.childOrLight, ~n.firstChild);
        } else {
            EXPECT_EQ(g.childOrLight, 3 + tree.element(n.element).lightIndex);
            lights.push_back(g.childOrLight);
        }
        EXPECT_EQ(g.parent, n.parent);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(g.centre[a], n.centre[a]);
        EXPECT_EQ(g.diagonal2, n.diagonal2);
        EXPECT_EQ(g.intensity, n.intensity);
        // What the walk would otherwise work at every visit: the sphere's radius and a unit axis.
        EXPECT_EQ(g.radius, 0.5f * std::sqrt(n.diagonal2));
        EXPECT_NEAR(std::hypot(g.axis[0], g.axis[1], g.axis[2]), 1.0f, 1e-6f);
    }
    std::sort(lights.begin(), lights.end());
    EXPECT_EQ(lights, (std::vector<int32_t>{3, 5, 10}));
    LightTreeBuilder empty;
    empty.reset(0);
    empty.build();
    empty.writeGpuNodes(3, gpu);
    EXPECT_EQ(gpu.count(), 0);
}

// The kernels weigh a node by the distance to its box: each GPU node's extents word gives the
// half-extents of its lights' bounds, never less and at most a 1023rd of the half-diagonal
// more; a point's box is the point, and a light at the float range's end spans its sphere.
TEST(LightTreeBuilder, GpuNodesHoldTheBoxesOfTheirLights) {
    LightTreeBuilder tree;
    fillPoints(tree, {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 3.0f}, {9.0f, 1.0f, 3.0f}, {0.0f, 0.0f, 0.0f}});
    // A flat 3 x 1 m area light 3 m up.
    const float lo[3] = {-1.5f, 0.5f, 3.0f}, hi[3] = {1.5f, 1.5f, 3.0f};
    std::copy(lo, lo + 3, tree.element(0).boundsMin);
    std::copy(hi, hi + 3, tree.element(0).boundsMax);
    tree.build();
    ASSERT_NO_FATAL_FAILURE(expectWellFormed(tree));
    TsUtils::Table<HLSLLightTreeNode> gpu;
    tree.writeGpuNodes(0, gpu);
    ASSERT_EQ(gpu.count(), tree.nodes().count());
    const LightTreeNode& root = tree.nodes()[0];
    EXPECT_FLOAT_EQ(root.halfExtent[0], 5.25f);
    EXPECT_FLOAT_EQ(root.halfExtent[1], 0.75f);
    EXPECT_FLOAT_EQ(root.halfExtent[2], 1.5f);
    const LightTreeNode& area = tree.nodes()[tree.element(0).leafNode];
    EXPECT_FLOAT_EQ(area.halfExtent[0], 1.5f);
    EXPECT_FLOAT_EQ(area.halfExtent[2], 0.0f);
    for (int32_t k = 0; k < gpu.count(); ++k) {
        const LightTreeNode& n = tree.nodes()[k];
        float half[3];
        lightTreeHalfExtents(gpu[k], half);
        const float step = 0.5f * std::sqrt(n.diagonal2) / 1023.0f;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(half[a], n.halfExtent[a] * (1 - 1e-6f)) << k << " " << a;
            EXPECT_LE(half[a], n.halfExtent[a] + step * 1.001f) << k << " " << a;
        }
    }
    float half[3];
    lightTreeHalfExtents(gpu[tree.element(1).leafNode], half);
    EXPECT_EQ(half[0] + half[1] + half[2], 0.0f) << "a point";

    const float far[3] = {1e20f, 1e20f, 1e20f}, nothing[3] = {0.0f, 0.0f, 0.0f};
    HLSLLightTreeNode g{};
    const float wide = 2e20f;
    g.diagonal2 = 3 * wide * wide;  // past the float range
    g.extents = packLightTreeExtents(far, g.diagonal2);
    lightTreeHalfExtents(g, half);
    for (float h : half) EXPECT_TRUE(std::isinf(h)) << "the sphere's";
    g.diagonal2 = 0.0f;
    g.extents = packLightTreeExtents(nothing, 0.0f);
    lightTreeHalfExtents(g, half);
    for (float h : half) EXPECT_EQ(h, 0.0f);
}

// ---- Orientation cones

double angleOf(const float* a, const float* b) {
    const double x = double(a[1]) * b[2] - double(a[2]) * b[1], y = double(a[2]) * b[0] - double(a[0]) * b[2],
                 z = double(a[0]) * b[1] - double(a[1]) * b[0];
    return std::atan2(std::sqrt(x * x + y * y + z * z),
                      double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

// Every node's cone, as built and as the kernels read it, holds the axes of the lights below and
// emits at least as wide as each of them.
void expectConesHoldTheirLights(const LightTreeBuilder& tree) {
    TsUtils::Table<HLSLLightTreeNode> gpu;
    tree.writeGpuNodes(0, gpu);
    ASSERT_EQ(gpu.count(), tree.nodes().count());
    std::vector<std::vector<int32_t>> below(size_t(tree.nodes().count()));
    for (int32_t k = tree.nodes().count() - 1; k >= 0; --k) {
        const LightTreeNode& n = tree.nodes()[k];
        if (n.firstChild < 0) {
            below[size_t(k)] = {n.element};
            continue;
        }
        for (int32_t c : {n.firstChild, n.firstChild + 1})
            below[size_t(k)].insert(below[size_t(k)].end(), below[size_t(c)].begin(), below[size_t(c)].end());
    }
    for (int32_t k = 0; k < tree.nodes().count(); ++k) {
        const LightCone& cone = tree.nodes()[k].cone;
        const HLSLLightTreeNode& g = gpu[k];
        const float* read = g.axis;
        // By its sine too: a float's cosine of a small angle is 1.
        const double gpuSpread = std::atan2(double(g.sinSpread), double(g.cosSpread));
        for (int32_t e : below[size_t(k)]) {
            const LightTreeElement& l = tree.element(e);
            EXPECT_LE(cone.cosEmission, l.cosEmission) << "node " << k << " light " << e;
            EXPECT_LE(g.cosEmission, l.cosEmission) << "node " << k << " light " << e;
            if (l.cosEmission <= -1.0f) continue;
            EXPECT_LE(angleOf(cone.axis, l.axis), cone.spread + 1e-5) << "node " << k << " light " << e;
            if (g.cosEmission > -1.0f)
                EXPECT_LE(angleOf(read, l.axis), gpuSpread + 1e-6) << "node " << k << " light " << e;
        }
    }
}

TEST(LightTreeBuilder, ConesBoundTheWayTheLightsEmit) {
    const float down[3] = {0, 0, -1}, up[3] = {0, 0, 1}, tilted[3] = {0.6f, 0, -0.8f};
    const float spot = std::cos(0.5f);
    struct Light {
        const float* axis;
        float cosEmission;
    };
    struct Case {
        const char* name;
        std::vector<Light> lights;
        float spread;       // the root's, radians
        float cosEmission;  // the root's
        bool cuts;          // the kernels' root cone can cut
        const float* axis;  // the root's, when it has one to check
    };
    const Case cases[] = {
        {"spots facing down",
         {{down, spot}, {down, spot}, {down, spot}, {down, spot}},
         0.0f,
         spot,
         true,
         down},
        {"spots facing up and down",
         {{down, spot}, {up, spot}, {down, spot}, {up, spot}},
         1.5707963f,
         spot,
         true,
         nullptr},
        {"an omni among spots",
         {{down, spot}, {down, -1.0f}, {down, spot}, {down, spot}},
         0.0f,
         -1.0f,
         false,
         nullptr},
        {"one-sided rectangles",
         {{down, 0.0f}, {tilted, 0.0f}, {down, 0.0f}},
         0.5f * std::acos(0.8f),
         0.0f,
         true,
         nullptr},
        {"two-sided rectangles", {{down, -1.0f}, {up, -1.0f}}, 0.0f, -1.0f, false, nullptr},
        {"rectangles facing apart", {{down, 0.0f}, {up, 0.0f}}, 1.5707963f, 0.0f, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightTreeBuilder tree;
        std::vector<Vec> at;
        for (size_t i = 0; i < c.lights.size(); ++i) at.push_back({float(i), float(i % 2), 3.0f});
        fillPoints(tree, at);
        for (int32_t i = 0; i < tree.elementCount(); ++i) {
            std::copy(c.lights[size_t(i)].axis, c.lights[size_t(i)].axis + 3, tree.element(i).axis);
            tree.element(i).cosEmission = c.lights[size_t(i)].cosEmission;
        }
        tree.build();
        ASSERT_NO_FATAL_FAILURE(expectWellFormed(tree));
        ASSERT_NO_FATAL_FAILURE(expectConesHoldTheirLights(tree));
        const LightCone& root = tree.nodes()[0].cone;
        EXPECT_FLOAT_EQ(root.cosEmission, c.cosEmission);
        if (c.cosEmission > -1.0f) EXPECT_NEAR(root.spread, c.spread, 1e-4f);
        if (c.axis) EXPECT_NEAR(angleOf(root.axis, c.axis), 0.0, 1e-5);
        TsUtils::Table<HLSLLightTreeNode> gpu;
        tree.writeGpuNodes(0, gpu);
        EXPECT_EQ(gpu[0].cosEmission > -1.0f, c.cuts);
    }
}

// Uniforms in [0, 1) and unit directions, the same sequence for the same seed.
struct Draws {
    uint32_t h;
    float uniform() {
        h = h * 1664525u + 1013904223u;
        return float(h >> 8) / float(1u << 24);
    }
    void direction(float* d) {
        const float z = 2 * uniform() - 1, r = std::sqrt(std::max(0.0f, 1 - z * z)),
                    phi = 6.2831853f * uniform();
        d[0] = r * std::cos(phi), d[1] = r * std::sin(phi), d[2] = z;
    }
};

// A group of n lights in a 4 m cube round the origin, a third of them with an area light's box,
// their axes scattered round one axis by as much as the draw's wobble: omnis, one-sided panels
// and spots of every width.
void buildRandomGroup(Draws& draw, int32_t n, LightTreeBuilder& tree) {
    tree.reset(n);
    float mainAxis[3];
    draw.direction(mainAxis);
    const float wobble = draw.uniform() * 1.5f;
    for (int32_t i = 0; i < n; ++i) {
        LightTreeElement& e = tree.element(i);
        e.lightIndex = i;
        for (int a = 0; a < 3; ++a) e.position[a] = 4 * draw.uniform() - 2;
        if (draw.uniform() < 0.3f) {  // an area light's box
            for (int a = 0; a < 3; ++a) {
                e.boundsMin[a] = e.position[a] - 0.5f * draw.uniform();
                e.boundsMax[a] = e.position[a] + 0.5f * draw.uniform();
            }
        }
        float jitter[3];
        draw.direction(jitter);
        float l = 0;
        for (int a = 0; a < 3; ++a) e.axis[a] = mainAxis[a] + wobble * jitter[a], l += e.axis[a] * e.axis[a];
        for (int a = 0; a < 3; ++a) e.axis[a] /= std::sqrt(l);
        const float kind = draw.uniform();
        e.cosEmission = kind < 0.1f ? -1.0f : kind < 0.4f ? 0.0f : std::cos(0.1f + 1.4f * draw.uniform());
    }
    tree.build();
}

// The kernels' bound on what a node's lights give a point for the way they face and the side of
// the point's surface they lie on, at random points round random groups of lights: never below
// the cosine of any light's angle to the point (for lights that emit by the cosine) and of the
// point's normal to the light, and never zero where a light reaches the point's side.
TEST(LightTreeBuilder, OrientationBoundNeverCutsALightThatReachesThePoint) {
    Draws draw{2027};
    auto uniform = [&draw] { return draw.uniform(); };
    auto direction = [&draw](float* d) { draw.direction(d); };
    int checked = 0, cut = 0;
    for (int group = 0; group < 40; ++group) {
        const int n = 2 + int(uniform() * 14);
        LightTreeBuilder tree;
        buildRandomGroup(draw, n, tree);
        TsUtils::Table<HLSLLightTreeNode> gpu;
        tree.writeGpuNodes(0, gpu);
        for (int trial = 0; trial < 200; ++trial) {
            float p[3], normal[3];
            direction(p);
            const float reach = 0.2f + 10 * uniform();
            for (float& x : p) x *= reach;
            direction(normal);
            for (int32_t k = 0; k < gpu.count(); ++k) {
                const HLSLLightTreeNode& g = gpu[k];
                const float bound = lightTreeOrientationFactor(g, p, normal);
                const float facing = lightTreeOrientationFactor(g, p, std::array<float, 3>{}.data());
                EXPECT_LE(bound, facing + 1e-6f);
                // The lights below node k: the leaves whose parent chain passes it.
                for (int32_t e = 0; e < n; ++e) {
                    int32_t up = tree.element(e).leafNode;
                    while (up >= 0 && up != k) up = tree.nodes()[up].parent;
                    if (up != k) continue;
                    const LightTreeElement& l = tree.element(e);
                    // A point of the light's box towards p.
                    float q[3], toP[3];
                    for (int a = 0; a < 3; ++a)
                        q[a] = l.boundsMin[a] + uniform() * (l.boundsMax[a] - l.boundsMin[a]);
                    for (int a = 0; a < 3; ++a) toP[a] = p[a] - q[a];
                    const double emit = std::cos(angleOf(l.axis, toP));
                    float toQ[3] = {-toP[0], -toP[1], -toP[2]};
                    const double receive = std::cos(angleOf(normal, toQ));
                    const bool emits = l.cosEmission <= -1.0f || emit > double(l.cosEmission) + 1e-4;
                    ++checked;
                    if (!emits || receive <= 1e-4) continue;
                    EXPECT_GT(bound, 0.0f) << "group " << group << " node " << k << " light " << e;
                    if (g.cosEmission >= 0.0f)
                        EXPECT_GE(facing, emit - 1e-4) << "node " << k << " light " << e;
                    EXPECT_GE(bound, (g.cosEmission >= 0.0f ? emit : 1.0) * receive - 1e-4);
                }
                cut += bound == 0.0f;
            }
        }
    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(cut, 1000) << "the bound cuts somewhere";
}

// The kernels' orientation factor is the bound it describes, worked in angles in doubles: the
// axis' angle to the way from the box's centre to p, less the spread and the box's angular radius,
// cut past the emission angle, and the normal's angle to the way to the box less that radius. Over
// nodes of every kind (spots, one-sided panels, cones that cannot cut, boxes from a point to wide)
// seen from far and from just outside their sphere, with and without a side.
TEST(LightTreeBuilder, OrientationFactorIsTheBoundInAngles) {
    Draws draw{61};
    auto uniform = [&draw] { return draw.uniform(); };
    auto direction = [&draw](float* d) { draw.direction(d); };
    int compared = 0, cut = 0, partial = 0;
    for (int k = 0; k < 20000; ++k) {
        HLSLLightTreeNode g{};
        for (float& c : g.centre) c = 20 * uniform() - 10;
        g.diagonal2 = k % 5 == 0 ? 0.0f : std::pow(4 * uniform(), 2.0f);
        direction(g.axis);
        const double spread = k % 7 == 0 ? 0.0 : 1.2 * uniform();
        g.cosSpread = float(std::cos(spread));
        g.sinSpread = float(std::sin(spread));
        const float kind = uniform();
        g.cosEmission = kind < 0.15f ? -1.0f : kind < 0.5f ? 0.0f : std::cos(0.05f + 1.4f * uniform());
        float p[3], normal[3] = {0, 0, 0};
        direction(p);
        g.radius = 0.5f * std::sqrt(g.diagonal2);
        const double r = g.radius;
        const double reach = k % 3 == 0 ? r * (1.001 + 0.2 * uniform()) + 1e-3 : r + 0.1 + 30 * uniform();
        for (int a = 0; a < 3; ++a) p[a] = g.centre[a] + float(reach) * p[a];
        if (k % 4 != 0) direction(normal);
        float w[3], toBox[3];
        const float* read = g.axis;
        for (int a = 0; a < 3; ++a) w[a] = p[a] - g.centre[a], toBox[a] = -w[a];
        double dist = 0;
        for (float x : w) dist += double(x) * x;
        dist = std::sqrt(dist);
        if (!(dist > r * 1.0001)) continue;
        const double U = std::asin(std::min(1.0, r / dist));
        double want = 1;
        bool nearEdge = false;
        if (g.cosEmission > -1.0f) {
            const double least =
                std::cos(std::max(0.0, angleOf(read, w) - std::atan2(g.sinSpread, g.cosSpread) - U));
            nearEdge |= std::fabs(least - g.cosEmission) < 1e-4;
            want = least <= g.cosEmission ? 0.0 : g.cosEmission >= 0.0f ? least : 1.0;
        }
        if (normal[0] != 0 || normal[1] != 0 || normal[2] != 0) {
            const double least = std::cos(std::max(0.0, angleOf(normal, toBox) - U));
            nearEdge |= std::fabs(least) < 1e-4;
            want *= least <= 0 ? 0.0 : least;
        }
        if (nearEdge) continue;
        const float got = lightTreeOrientationFactor(g, p, normal);
        EXPECT_NEAR(got, want, 2e-5 + 1e-4 * want) << "node " << k;
        ++compared;
        cut += want == 0;
        partial += want > 0 && want < 0.99;
    }
    EXPECT_GT(compared, 15000);
    EXPECT_GT(cut, 2000);
    EXPECT_GT(partial, 5000);
}

// ---- The kernels' walk over the GPU nodes

// The tree's GPU nodes and light records bound as the path tracer reads them, and its light set.
struct BoundTree {
    std::vector<HLSLLightTreeNode> nodes;
    std::vector<HLSLLightData> records;
    softgpu::Bindings bindings;

    explicit BoundTree(const LightTreeBuilder& tree) {
        TsUtils::Table<HLSLLightTreeNode> gpu;
        tree.writeGpuNodes(0, gpu);
        nodes.assign(gpu.begin(), gpu.end());
        records.resize(size_t(tree.elementCount()));
        for (int32_t i = 0; i < tree.elementCount(); ++i)
            records[size_t(i)].treeLeaf = tree.element(i).leafNode;
        bindLightTreeTables(bindings, nodes.data(), nodes.size(), records.data(), records.size());
    }
    kernels::GpuLightSet lights() const {
        FrameConstants options{};
        options.enableLights = 1;
        options.enableLightTree = 1;
        options.lightTreeNumSamples = 1;
        HLSLPerFrameData frame{};
        frame.lightCount = int32_t(records.size());
        return kernels::GpuLightSet(bindings, options, frame);
    }
};

// A bounce that finds a light is weighed by the chance walked back from its leaf: over random
// groups of lights of every kind and deep trees of coincident lamps, from points near and far
// with and without a side, that is bit for bit the chance the pick carried down, and the chances
// of all the leaves make one.
TEST(LightTreeWalk, TheWalkBackGivesThePicksChance) {
    Draws draw{4111};
    int picks = 0, sums = 0;
    for (int group = 0; group < 30; ++group) {
        LightTreeBuilder tree;
        const int32_t n = 2 + int32_t(draw.uniform() * 60);
        buildRandomGroup(draw, n, tree);
        if (group % 10 == 9) {  // lamps hung at one point: a walk as deep as the lamps
            for (int32_t i = 0; i < n; ++i) {
                LightTreeElement& e = tree.element(i);
                std::fill(e.position, e.position + 3, 1.0f);
                std::fill(e.boundsMin, e.boundsMin + 3, 1e20f);
                std::fill(e.boundsMax, e.boundsMax + 3, -1e20f);
            }
            tree.build();
        }
        ASSERT_TRUE(tree.built());
        const BoundTree bound(tree);
        const kernels::GpuLightSet lights = bound.lights();
        ASSERT_EQ(lights.treeSamples(), 1u);
        for (int trial = 0; trial < 60; ++trial) {
            float p[3], normal[3] = {0, 0, 0};
            draw.direction(p);
            const float reach = 0.1f + 12 * draw.uniform();
            if (trial % 3 != 0) draw.direction(normal);
            const kernels::Vec3 at{reach * p[0], reach * p[1], reach * p[2]},
                side{normal[0], normal[1], normal[2]};
            double sum = 0;
            for (int32_t i = 0; i < n; ++i) sum += lights.sampleFactor(uint32_t(i), at, side);
            EXPECT_NEAR(sum, 1.0, 1e-5) << "group " << group << " trial " << trial;
            ++sums;
            for (int k = 0; k < 16; ++k) {
                float chance = 0;
                const int32_t light = lights.pickFromTree(at, side, (float(k) + draw.uniform()) / 16, chance);
                ASSERT_GE(light, 0);
                ASSERT_LT(light, n);
                EXPECT_GT(chance, 0.0f);
                EXPECT_EQ(lights.sampleFactor(uint32_t(light), at, side), chance)
                    << "group " << group << " trial " << trial << " light " << light;
                ++picks;
            }
        }
    }
    EXPECT_EQ(sums, 30 * 60);
    EXPECT_EQ(picks, 30 * 60 * 16);
}

}  // namespace
}  // namespace nebx
