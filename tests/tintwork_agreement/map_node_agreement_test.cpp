// Where a map of the shading library and a node of the renderer's shading graphs compute the same
// function, both are evaluated at a table of settings and shading points and must agree within
// kTolerance. Settings at which the two mean different things are listed in kDifferences with
// the reason and are not compared.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "tests/kernels/node_graph_builder_test.h"
#include "tests/tintwork_agreement/map_agreement_test.h"

namespace {

using namespace Verrin;
using kestrix::testing::expectColorAgrees;
using kestrix::testing::mapColorAt;
using nebx::ShadingNode;
using nebx::kernels::Vec3;
using tintwork::testing::TestShadeContext;
using NodeGraphBuilder = nebx::testing::NodeGraphBuilder;

// Both sides compute in single precision with the same operations; the kernels may contract.
// Relative above 1.
constexpr float kTolerance = 1e-6f;

struct Difference {
    const char* pair;
    const char* setting;
    const char* reason;
};
const Difference kDifferences[] = {
    {"TexColorConstant / ConstantColorMap", "alpha outside [0, 1]",
     "the map's alpha is clamped to [0, 1] when it is set; the node passes its alpha as given"},
    {"TexColorConstant / ConstantColorMap", "a colour or alpha fed by another node",
     "the node's colour and alpha are texture inputs; the map holds constants only"},
    {"TexInvert / ColorMathMap", "invert_alpha on",
     "the node can invert alpha; the colour-math map's invert leaves alpha as it is"},
    {"TexInvert / ColorMathMap", "an input alpha outside [0, 1]",
     "the map keeps alpha within [0, 1] (clamp on or off); the node passes it through"},
    {"TexInvert / ColorMathMap", "multipliers, addend, clamp or alpha from colour set",
     "the node has no counterpart of them; only the map's plain invert is the node's function"},
};

// The shading points: only the UVW reaches the nodes compared here.
struct Point {
    float u, v;
};
const Point kPoints[] = {{0, 0}, {0.25f, 0.75f}, {0.9f, 0.1f}, {3.5f, -2}};

struct Setting {
    Rgb color;
    float alpha;
};
// Colours beyond [0, 1] are compared too: neither side clamps them.
const Setting kSettings[] = {
    {{0, 0, 0, 0}, 1},          {{0.2f, 0.4f, 0.6f, 0}, 0.5f},
    {{1, 1, 1, 0}, 0},          {{2.5f, -0.5f, 0.75f, 0}, 0.25f},
    {{1e-3f, 100, 0.5f, 0}, 1},
};

class MapNodeAgreement : public tintwork::testing::LibraryTest {
protected:
    static EntityHolder<IMap> constantMap(const Setting& s) {
        EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.ConstantColorMap"));
        tintwork::testing::storeParameter(*map, u"color", s.color);
        writeProperty(*map->getData(), u"alpha", s.alpha);
        return map;
    }
    static ShadingNode* constantNode(NodeGraphBuilder& g, const Setting& s) {
        return g.constantColor(s.color.x, s.color.y, s.color.z, s.alpha);
    }

    // Compares the map's colour and alpha with the node's at every point.
    static void expectAgreement(const IMap& map,
                                const std::function<ShadingNode*(NodeGraphBuilder&)>& build) {
        for (const Point& point : kPoints) {
            SCOPED_TRACE(testing::Message() << "at (" << point.u << ", " << point.v << ")");
            NodeGraphBuilder g;
            ShadingNode* out = build(g);
            Vec3 node;
            float nodeAlpha = -1;
            ASSERT_TRUE(g.evaluate(out, node, point.u, point.v, &nodeAlpha));
            expectColorAgrees(mapColorAt(map, point.u, point.v), node, nodeAlpha, kTolerance);
        }
    }
};

TEST_F(MapNodeAgreement, TheColourConstantNodeIsTheConstantColourMap) {
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(testing::Message()
                     << s.color.x << " " << s.color.y << " " << s.color.z << " alpha " << s.alpha);
        const EntityHolder<IMap> map = constantMap(s);
        expectAgreement(*map, [&](NodeGraphBuilder& g) { return constantNode(g, s); });
    }
}

TEST_F(MapNodeAgreement, TheInvertNodeIsTheColourMathMapsInvert) {
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(testing::Message()
                     << s.color.x << " " << s.color.y << " " << s.color.z << " alpha " << s.alpha);
        const EntityHolder<IMap> map =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.ColorMathMap"));
        writeProperty(*map->getData(), u"input", ColorOrMap{Rgb{}, constantMap(s), true});
        writeProperty(*map->getData(), u"invert", true);
        expectAgreement(*map, [&](NodeGraphBuilder& g) {
            ShadingNode* invert = g.node("TexInvert");
            g.link(invert, "texture", constantNode(g, s));
            g.integer(invert, "invert_alpha", 0);
            return invert;
        });
    }
}

// The listed differences are real: at those settings the two answer differently.
TEST_F(MapNodeAgreement, TheListedDifferencesDiffer) {
    EXPECT_EQ(std::size(kDifferences), 5u);
    const Setting overAlpha{{0.2f, 0.4f, 0.6f, 0}, 1.5f};
    NodeGraphBuilder g;
    Vec3 node;
    float nodeAlpha = -1;
    ASSERT_TRUE(g.evaluate(constantNode(g, overAlpha), node, 0, 0, &nodeAlpha));
    EXPECT_EQ(nodeAlpha, 1.5f);
    EXPECT_EQ(constantMap(overAlpha)->evalColor(TestShadeContext(), nullptr).w, 1.0f);

    const Setting half{{0.2f, 0.4f, 0.6f, 0}, 0.25f};
    NodeGraphBuilder h;
    ShadingNode* invert = h.node("TexInvert");
    h.link(invert, "texture", constantNode(h, half));
    h.integer(invert, "invert_alpha", 1);
    ASSERT_TRUE(h.evaluate(invert, node, 0, 0, &nodeAlpha));
    EXPECT_EQ(nodeAlpha, 0.75f);
    const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.ColorMathMap"));
    writeProperty(*map->getData(), u"input", ColorOrMap{Rgb{}, constantMap(half), true});
    writeProperty(*map->getData(), u"invert", true);
    EXPECT_EQ(map->evalColor(TestShadeContext(), nullptr).w, 0.25f);
}

}  // namespace
