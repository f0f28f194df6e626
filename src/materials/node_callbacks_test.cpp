// The preparation callbacks and pass-through tests of the node types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/materials/graph_upload.h"
#include "src/materials/procedural_random.h"
#include "src/materials/shading_graph.h"

namespace nebx {
namespace {

class Callbacks : public ::testing::Test {
protected:
    Callbacks() : manager(nullptr, noDevices), graph(&manager, nullptr) {}

    ShadingNode* make(const char* type, const char* output = "", int32_t resultType = kValueAColorTexture) {
        ShadingNode* n = graph.createNodeByName(type);
        EXPECT_NE(n, nullptr) << type;
        if (n) n->selectOutput(output, resultType);
        return n;
    }
    static ShadingNodeParam& at(ShadingNode* n, const char* name) {
        ShadingNodeParam* p = n->findParam(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    static void setTm(ShadingNode* n, const char* name, std::vector<float> v) {
        std::memcpy(at(n, name).matrix(), v.data(), v.size() * sizeof(float));
    }
    uint32_t prepare(ShadingNode* n) {
        uint32_t flags = 0;
        n->type->prepare(&graph, n, n->params, n->outputId, &flags);
        return flags;
    }
    bool passes(ShadingNode* n, int32_t* index = nullptr) {
        int32_t i = -1;
        const bool r = n->type->isPassThrough(&graph, n, n->params, n->outputId, &i);
        if (index) *index = i;
        return r;
    }
    void constant(ShadingNode* n, const char* name, float v) { at(n, name).link = graph.addFloatConstant(v); }

    TsUtils::Table<Device*> noDevices;
    ShadingGraphManager manager;
    ShadingGraph graph;
};

std::vector<float> floats(const ShadingNodeParam& p, int n) {
    return std::vector<float>(p.matrix(), p.matrix() + n);
}

TEST_F(Callbacks, UvwChannel) {
    struct Case {
        const char* name;
        std::vector<float> uvw;
        float coverageZ;
        bool fastMode, fastTransform;
        std::vector<float> mult;
        std::vector<float> inv;
        float minUVScale;
    };
    const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 1, true, true, {1, 1, 0}, identity, 1},
        {"scale u 2 v 4", {2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}, 1, true, true, {2, 4, 0}, identity, 2},
        {"all zero",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         1,
         true,
         false,
         {0, 0, 0},
         std::vector<float>(9, 0.0f),
         0},
        {"coverage z half", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 0.5f, false, true, {1, 1, 0}, identity, 1},
    };
    for (const Case& c : cases) {
        ShadingNode* n = make("UVWGenChannel");
        EXPECT_FALSE(at(n, "is_UVWGenPlanarWorld").v.b);
        setTm(n, "uvw_transform", c.uvw);
        at(n, "wrap_u").v.i = 1;
        at(n, "wrap_v").v.i = 1;
        at(n, "wrap_mode").v.i = 1;
        float* coverage = at(n, "coverage").v.f;
        coverage[0] = coverage[1] = 1, coverage[2] = c.coverageZ;
        EXPECT_EQ(prepare(n), 0u);
        EXPECT_EQ(bool(at(n, "fast_mode").v.b), c.fastMode) << c.name;
        EXPECT_EQ(bool(at(n, "fast_uvw_transform").v.b), c.fastTransform) << c.name;
        EXPECT_EQ(std::vector<float>(at(n, "fast_uvw_mult").v.f, at(n, "fast_uvw_mult").v.f + 3), c.mult)
            << c.name;
        EXPECT_EQ(floats(at(n, "invMatrix"), 9), c.inv) << c.name;
        EXPECT_FLOAT_EQ(at(n, "minUVScale").v.f[0], c.minUVScale) << c.name;
    }
}

TEST_F(Callbacks, UvwRandomizerSteps) {
    ShadingNode* n = make("UVWGenRandomizer");
    at(n, "variance_rot_steps").v.f[0] = 4;
    at(n, "variance_u_step_size_inv").v.f[0] = 7;
    prepare(n);
    EXPECT_FLOAT_EQ(at(n, "variance_rot_step_size").v.f[0], 90);
    EXPECT_FLOAT_EQ(at(n, "variance_rot_step_size_inv").v.f[0], 1.0f / 90);
    EXPECT_EQ(at(n, "variance_u_step_size").v.f[0], 0);
    EXPECT_EQ(at(n, "variance_u_step_size_inv").v.f[0], 7);  // kept
    struct Case {
        int32_t mode;
        uint32_t flags;
    };
    for (Case c : {Case{2, 0}, Case{256, 0}, Case{1 | 128, 0x1000000 | 0x4000000}, Case{16, 0x2000000}}) {
        at(n, "mode").v.i = c.mode;
        EXPECT_EQ(prepare(n), c.flags) << c.mode;
    }
}

TEST_F(Callbacks, TriPlanar) {
    struct Case {
        int32_t mode;
        uint32_t flags;
    };
    ShadingGraph x(&manager, &graph), y(&manager, &graph);
    for (Case c : {Case{5, 0x2000000}, Case{8, 0}, Case{0, 0x1000000}, Case{6, 0x4000000}}) {
        ShadingNode* n = make("TexTriPlanar");
        at(n, "random_mode").v.i = c.mode;
        at(n, "texture_mode").v.i = 1;
        at(n, "texture_x").subGraph = &x;
        at(n, "texture_y").subGraph = &y;
        EXPECT_EQ(prepare(n), c.flags) << c.mode;
        EXPECT_EQ(at(n, "texture_y").subGraph, &y);
        EXPECT_EQ(at(n, "texture_z").subGraph, &x);
        EXPECT_TRUE(at(n, "texture_z").isSet);
        // Without a reference transform the inverse is the identity.
        EXPECT_EQ(floats(at(n, "node_ref_transform_inv"), 12),
                  (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
        EXPECT_FLOAT_EQ(at(n, "nodeRefTmInv_minUVScale").v.f[0], 1);
    }
}

TEST_F(Callbacks, MayaPlace2dTexture) {
    ShadingNode* n = make("UVWGenMayaPlace2dTexture");
    at(n, "repeat_u").v.f[0] = -2;
    at(n, "repeat_v").v.f[0] = 1;
    prepare(n);
    EXPECT_EQ(floats(at(n, "invMatrix"), 9), (std::vector<float>{-1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(at(n, "no_textures").v.b);
    at(n, "repeat_u").v.f[0] = 0;  // sgn(0) = +1
    prepare(n);
    EXPECT_EQ(floats(at(n, "invMatrix"), 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(Callbacks, BezierCurvePassThrough) {
    struct Case {
        const char* name;
        std::vector<float> points;
        bool animated;
        bool through;
    };
    const std::vector<float> two = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    const std::vector<float> three = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    const Case cases[] = {
        {"two straight points", two, false, true},
        {"three points", three, false, false},
        {"animated", two, true, false},
        {"fewer than six values", {0, 0, 1}, false, true},
    };
    for (const Case& c : cases) {
        ShadingNode* n = make("TexBezierCurve", "", kValueFloatTexture);
        at(n, "points").assignElements(c.points.data(), int32_t(c.points.size()));
        at(n, "points").isAnimated = c.animated;
        const int32_t types[3] = {0, 0, 0};
        at(n, "types").assignElements(types, 3);
        at(n, "use_end_tangents").v.b = 1;
        int32_t index = -1;
        EXPECT_EQ(passes(n, &index), c.through) << c.name;
        if (c.through) {
            EXPECT_EQ(index, n->findParamIndex("input_float"));
        }
    }
}

TEST_F(Callbacks, FloatPassThroughs) {
    struct Case {
        const char* type;
        const char* param;
        float value;
        bool through;
    };
    const Case cases[] = {
        {"TexFloatMask", "mask", 1e-10f, true},
        {"TexFloatMask", "mask", 2e-10f, false},
    };
    for (const Case& c : cases) {
        ShadingNode* n = make(c.type, "", kValueFloatTexture);
        constant(n, c.param, c.value);
        EXPECT_EQ(passes(n), c.through) << c.type << " " << c.value;
    }
    for (float gamma : {0.0f, 1.0f, 2.0f}) {
        ShadingNode* n = make("TexFloatCorrect", "", kValueFloatTexture);
        constant(n, "gain", 1);
        constant(n, "offset", 0);
        constant(n, "gamma", gamma);
        EXPECT_EQ(passes(n), gamma != 2.0f) << gamma;
    }
}

TEST_F(Callbacks, CommonTextureBypass) {
    ShadingNode* color = make("CommonTexture", "color");
    ShadingNode* transparency = make("CommonTexture", "out_transparency");
    int32_t index = -1;
    EXPECT_TRUE(passes(color, &index));
    EXPECT_EQ(index, color->findParamIndex("input__"));
    EXPECT_FALSE(passes(transparency));
    // onCreate's four constants, in order.
    EXPECT_EQ(graph.constants.count(), 8);
    prepare(transparency);
    EXPECT_TRUE(at(transparency, "skip_modifications").v.b);
    at(color, "invert").v.b = 1;
    EXPECT_FALSE(passes(color));
    prepare(color);
    EXPECT_FALSE(at(color, "skip_modifications").v.b);
}

TEST_F(Callbacks, MappedTexture) {
    ShadingNode* n = make("MappedTexture");
    EXPECT_TRUE(at(n, "wrap").v.b);
    at(n, "placement_type").v.i = 1;
    at(n, "u").v.f[0] = 5e-7f;
    at(n, "w").v.f[0] = 1;
    at(n, "h").v.f[0] = 1;
    EXPECT_TRUE(passes(n));
    at(n, "u").v.f[0] = 2e-6f;
    EXPECT_FALSE(passes(n));

    at(n, "placement_type").v.i = 2;
    at(n, "jitter").v.f[0] = 0;
    prepare(n);
    EXPECT_EQ(at(n, "jitter_cache").count, 0);

    at(n, "jitter").v.f[0] = 0.5f;
    at(n, "w").v.f[0] = 0.25f;
    at(n, "h").v.f[0] = 0.5f;
    prepare(n);
    ASSERT_EQ(at(n, "jitter_cache").count, 128);
    const std::vector<float> first(at(n, "jitter_cache").floats(), at(n, "jitter_cache").floats() + 128);
    ShadingNode* twin = make("MappedTexture");
    for (const char* name : {"placement_type", "jitter", "w", "h"}) at(twin, name).v = at(n, name).v;
    prepare(twin);
    prepare(n);  // prepared again on its own output: the same values
    EXPECT_EQ(std::vector<float>(at(twin, "jitter_cache").floats(), at(twin, "jitter_cache").floats() + 128),
              first);
    EXPECT_EQ(std::vector<float>(at(n, "jitter_cache").floats(), at(n, "jitter_cache").floats() + 128),
              first);
    bool nonZero = false;
    for (size_t i = 0; i < first.size(); ++i) {
        const float limit = (i % 2 == 0 ? 0.75f : 0.5f) * 0.5f;
        EXPECT_GE(first[i], 0.0f);
        EXPECT_LT(first[i], limit);
        nonZero = nonZero || first[i] != 0.0f;
    }
    EXPECT_TRUE(nonZero);
}

// A texture without a tile setting repeats (-1); a bitmap that does not tile in both
// directions keeps its wrapper, which shows the image once.
TEST_F(Callbacks, AMappedBitmapThatDoesNotTileKeepsItsWrapper) {
    ShadingNode* n = make("MappedTexture");
    EXPECT_EQ(at(n, "tile").v.i, -1);
    EXPECT_TRUE(passes(n));
    for (const int32_t tile : {1, 4}) {
        at(n, "tile").v.i = tile;
        EXPECT_TRUE(passes(n)) << tile;
    }
    for (const int32_t tile : {0, 2, 3}) {
        at(n, "tile").v.i = tile;
        EXPECT_FALSE(passes(n)) << tile;
    }
}

TEST(ProceduralRandomTest, SameSeedSameSequenceInRange) {
    ProceduralRandom a(12345), b(12345), c(-7);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const double x = a.next();
        EXPECT_EQ(x, b.next());
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
        differs = differs || x != c.next();
    }
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace nebx
