// The renderer's checker node against the shading library's checker map: both lay squares half a
// UV unit wide, the node's white where floor(2u) + floor(2v) is even and its black elsewhere, the
// map's color2 and color1 there. The node reads an identity UVW generator, the map its own
// default UV mapper; the node's contrast is 1 and the map's soften 0.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "sources/Tintwork/maps/checker_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "tests/kernels/node_graph_builder_test.h"
#include "tests/tintwork_agreement/map_agreement_test.h"

namespace checker_agreement_test {

using namespace Verrin;
using kestrix::testing::Difference;
using kestrix::testing::expectColorAgrees;
using kestrix::testing::mapColorAt;
using nebx::ShadingNode;
using nebx::kernels::Vec3;
using NodeGraphBuilder = nebx::testing::NodeGraphBuilder;

// The node pulls its colour towards the mean and back again (mid + (c - mid) x 1): a rounding
// or two. Relative above 1.
constexpr float kTolerance = 1e-6f;

const Difference kDifferences[] = {
    {"node contrast other than 1",
     "the node blends its colour with the mean of both by the contrast; the map has no contrast"},
    {"map soften above 0",
     "the map box-filters its board by the soften width; the node's squares always have hard edges"},
};

struct Colours {
    Rgb white, black;  // the node's names; the map's color2 and color1
};
const Colours kColours[] = {
    {{1, 1, 1, 0}, {0, 0, 0, 0}},
    {{0.9f, 0.6f, 0.2f, 0}, {0.1f, 0.3f, 0.7f, 0}},
    // Neither side clamps.
    {{2.5f, -0.5f, 0.75f, 0}, {1e-3f, 100, 0.5f, 0}},
};

// Cell edges a hair either side and on them, cell centres, and coordinates outside [0, 1].
std::vector<float> coordinates() {
    std::vector<float> c;
    for (int k = -2; k <= 4; ++k) {
        const float edge = 0.5f * float(k);
        c.insert(c.end(), {edge - 1e-3f, edge, edge + 1e-3f, edge + 0.25f});
    }
    c.insert(c.end(), {-3.3f, 5.7f, 17.1f});
    return c;
}

ShadingNode* checkerNode(NodeGraphBuilder& g, const Colours& colours, float contrast) {
    ShadingNode* uvw = g.node("UVWGenChannel", "uvw_coords", nebx::kValueVectorTexture);
    ShadingNode* checker = g.node("TexChecker");
    g.link(checker, "uvwgen", uvw);
    g.color(checker, "white_color", colours.white.x, colours.white.y, colours.white.z);
    g.color(checker, "black_color", colours.black.x, colours.black.y, colours.black.z);
    g.scalar(checker, "contrast", contrast);
    return checker;
}

EntityHolder<IMap> checkerMap(const Colours& colours, float soften) {
    EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CheckerMap"));
    writeProperty(*map->getData(), u"color1", ColorOrMap{colours.black, {}, true});
    writeProperty(*map->getData(), u"color2", ColorOrMap{colours.white, {}, true});
    writeProperty(*map->getData(), u"softenFactor", soften);
    return map;
}

bool nodeColor(const Colours& colours, float contrast, float u, float v, Vec3& node, float& alpha) {
    NodeGraphBuilder g;
    ShadingNode* out = checkerNode(g, colours, contrast);
    return g.evaluate(out, node, u, v, &alpha);
}

class CheckerNodeAgreement : public tintwork::testing::LibraryTest {};

TEST_F(CheckerNodeAgreement, TheCheckerNodeIsTheHardCheckerMap) {
    for (const Colours& colours : kColours) {
        SCOPED_TRACE(testing::Message()
                     << "white " << colours.white.x << " " << colours.white.y << " " << colours.white.z
                     << ", black " << colours.black.x << " " << colours.black.y << " " << colours.black.z);
        const EntityHolder<IMap> map = checkerMap(colours, 0);
        for (float u : coordinates())
            for (float v : coordinates()) {
                SCOPED_TRACE(testing::Message() << "at (" << u << ", " << v << ")");
                Vec3 node;
                float nodeAlpha = -1;
                ASSERT_TRUE(nodeColor(colours, 1, u, v, node, nodeAlpha));
                expectColorAgrees(mapColorAt(*map, u, v), node, nodeAlpha, kTolerance);
            }
    }
}

// The listed differences are real: at those settings the two answer differently.
TEST_F(CheckerNodeAgreement, TheListedDifferencesDiffer) {
    EXPECT_EQ(std::size(kDifferences), 2u);
    const Colours bw = kColours[0];
    Vec3 node;
    float alpha = -1;
    // Contrast 0.5 at a white square: the node gives 0.75, the map (which has none) white.
    ASSERT_TRUE(nodeColor(bw, 0.5f, 0.25f, 0.25f, node, alpha));
    EXPECT_NEAR(node.x, 0.75f, 1e-6f);
    EXPECT_EQ(mapColorAt(*checkerMap(bw, 0), 0.25f, 0.25f).x, 1.0f);
    // Soften 0.1 on an edge: the map gives the even mix, the node one of its colours.
    ASSERT_TRUE(nodeColor(bw, 1, 0.5f, 0.25f, node, alpha));
    EXPECT_EQ(node.x, 0.0f);
    EXPECT_NEAR(mapColorAt(*checkerMap(bw, 0.1f), 0.5f, 0.25f).x, 0.5f, 1e-6f);
}

}  // namespace checker_agreement_test
