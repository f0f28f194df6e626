// The renderer's mix node against the shading library's mix map in its "mix" mode: both move
// from one colour to another by a mix amount, optionally through a smooth step between two
// bounds. The node's color1 is the map's bottom layer and color2 its top layer; the node's
// mix_map is the map's mix amount. RGB is compared: the map keeps the bottom layer's alpha.
// Settings at which the two mean different things are listed in kDifferences with the reason
// and are not compared.
#include <gtest/gtest.h>

#include <iterator>

#include "sources/Tintwork/maps/mix_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "tests/kernels/node_graph_builder_test.h"
#include "tests/tintwork_agreement/map_agreement_test.h"

namespace mix_agreement_test {

using namespace Verrin;
using kestrix::testing::Difference;
using kestrix::testing::expectColorAgrees;
using kestrix::testing::mapColorAt;
using nebx::ShadingNode;
using nebx::kernels::Vec3;
using tintwork::testing::TestShadeContext;
using NodeGraphBuilder = nebx::testing::NodeGraphBuilder;

// Both sides compute in single precision; the node interpolates as a + (b - a) m, the map as
// (1 - m) a + m b, a few units in the last place apart. Relative above 1.
constexpr float kTolerance = 2e-6f;

const Difference kDifferences[] = {
    {"alpha", "the node interpolates alpha like the colour; the map's alpha is the bottom layer's"},
    {"a curve whose upper bound is below its lower bound",
     "the node steps at its upper bound, the map at its bottom saturation position"},
    {"the map's multipliers, contrasts, gamma space and other modes",
     "the node has no counterpart of them; only the map's plain \"mix\" is the node's function"},
};

struct Colors {
    float bottom[3], top[3];
};
const Colors kColors[] = {
    {{0, 0, 0}, {1, 1, 1}},
    {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.5f}},
    {{2.5f, -0.5f, 0.75f}, {0.25f, 1.5f, -1}},
};
// Amounts outside [0, 1] too: both clamp them.
const float kAmounts[] = {-0.3f, 0, 0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.7f, 0.95f, 1, 1.4f};

struct Curve {
    bool on;
    float upper, lower;
};
// Equal bounds are a step on both sides.
const Curve kCurves[] = {{false, 0.7f, 0.3f}, {true, 0.7f, 0.3f}, {true, 0.9f, 0.1f}, {true, 0.5f, 0.5f}};

class MixAgreement : public tintwork::testing::LibraryTest {
protected:
    // The mix map: "mix" mode, the amount a constant colour.
    static EntityHolder<IMap> mixMap(const Colors& c, const Rgb& amount, const Curve& curve) {
        EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.MixMap"));
        GenericDataObject& data = *map->getData();
        writeProperty(data, u"mode", MixMap::Mode::Mix);
        writeProperty(data, u"bottomMap",
                      ColorOrMap{Rgb{c.bottom[0], c.bottom[1], c.bottom[2], 0}, {}, true});
        writeProperty(data, u"topMap", ColorOrMap{Rgb{c.top[0], c.top[1], c.top[2], 0}, {}, true});
        writeProperty(data, u"mixMap", ColorOrMap{amount, {}, true});
        writeProperty(data, u"mixingCurve_enable", curve.on);
        writeProperty(data, u"mixingCurve_topSaturationPosition", curve.upper);
        writeProperty(data, u"mixingCurve_bottomSaturationPosition", curve.lower);
        return map;
    }
    // The node, its amount from mix_amount, or from a linked constant colour when mapped is set.
    static ShadingNode* mixNode(NodeGraphBuilder& g, const Colors& c, const Rgb& amount, bool mapped,
                                const Curve& curve) {
        ShadingNode* mix = g.node("TexMix");
        g.color(mix, "color1", c.bottom[0], c.bottom[1], c.bottom[2], 0.25f);
        g.color(mix, "color2", c.top[0], c.top[1], c.top[2], 1);
        if (mapped) {
            g.link(mix, "mix_map", g.constantColor(amount.x, amount.y, amount.z, 1));
        } else {
            g.scalar(mix, "mix_amount", amount.x);
        }
        g.integer(mix, "use_curve", curve.on ? 1 : 0);
        g.scalar(mix, "transition_upper", curve.upper);
        g.scalar(mix, "transition_lower", curve.lower);
        return mix;
    }
    static Vec3 nodeColor(const Colors& c, const Rgb& amount, bool mapped, const Curve& curve) {
        NodeGraphBuilder g;
        Vec3 node;
        EXPECT_TRUE(g.evaluate(mixNode(g, c, amount, mapped, curve), node, 0.25f, 0.75f));
        return node;
    }
    static void expectAgreement(const Colors& c, const Rgb& amount, bool mapped, const Curve& curve) {
        const Vec3 node = nodeColor(c, amount, mapped, curve);
        expectColorAgrees(mapColorAt(*mixMap(c, amount, curve), 0.25f, 0.75f), node, kTolerance);
    }
};

TEST_F(MixAgreement, TheMixNodeIsTheMixMapsMixWithAndWithoutItsCurve) {
    for (const Colors& c : kColors)
        for (const Curve& curve : kCurves)
            for (const float a : kAmounts) {
                SCOPED_TRACE(testing::Message()
                             << "bottom " << c.bottom[0] << " top " << c.top[0] << " curve " << curve.on
                             << " " << curve.upper << "/" << curve.lower << " amount " << a);
                expectAgreement(c, Rgb{a, a, a, 0}, false, curve);
            }
}

// A mix amount from a map: the node's intensity and the map's mono value, both the mean of the
// three channels.
TEST_F(MixAgreement, AMappedAmountIsTheMeanOfItsColourOnBothSides) {
    const Rgb amounts[] = {{0.2f, 0.5f, 0.8f, 0}, {0.9f, 0.0f, 0.3f, 0}, {1.2f, 0.6f, 0.9f, 0}};
    for (const Colors& c : kColors)
        for (const Curve& curve : kCurves)
            for (const Rgb& amount : amounts) {
                SCOPED_TRACE(testing::Message() << "bottom " << c.bottom[0] << " curve " << curve.on << " "
                                                << curve.upper << " amount " << amount.x << " " << amount.y);
                expectAgreement(c, amount, true, curve);
            }
}

// The listed differences are real: at those settings the two answer differently.
TEST_F(MixAgreement, TheListedDifferencesDiffer) {
    EXPECT_EQ(std::size(kDifferences), 3u);
    const Colors blackToWhite{{0, 0, 0}, {1, 1, 1}};
    // Alpha: the node's lies between its inputs' (0.25 and 1), the map's is the bottom's, 1.
    {
        NodeGraphBuilder g;
        Vec3 node;
        float alpha = -1;
        ASSERT_TRUE(g.evaluate(mixNode(g, blackToWhite, Rgb{0.5f, 0.5f, 0.5f, 0}, false, kCurves[0]), node, 0,
                               0, &alpha));
        EXPECT_NEAR(alpha, 0.625f, 1e-6f);
        const RgbAlpha m = mixMap(blackToWhite, Rgb{0.5f, 0.5f, 0.5f, 0}, kCurves[0])
                               ->evalColor(TestShadeContext(), nullptr);
        EXPECT_EQ(m.w, 1.0f);
    }
    // Upper bound 0.4 below lower bound 0.6: at 0.5 the node is past its step, the map not.
    {
        const Curve inverted{true, 0.4f, 0.6f};
        const Rgb half{0.5f, 0.5f, 0.5f, 0};
        EXPECT_EQ(nodeColor(blackToWhite, half, false, inverted).x, 1.0f);
        EXPECT_EQ(mixMap(blackToWhite, half, inverted)->evalColor(TestShadeContext(), nullptr).x, 0.0f);
    }
}

}  // namespace mix_agreement_test
