/*
 * Runs the parameter getters on plugins parsed from params.tsscene and compares the results
 * exactly. Each test looks up a plugin by its scene name, turns a parameter name into a
 * declaration index and passes that index to a getter. Between them the tests cover a getter's
 * three stages: the plugin's own value, then the declared default, then the fallback of the type.
 * Expected numbers come from the scene and the plug-in library's declarations, so a change to
 * either can fail a test.
 */
#include "src/plugin_params/plugin_param_access.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/zelk/plugin_parameter.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"

namespace nebx {
namespace {

using TsUtils::AColor;
using TsUtils::Color;
using TsUtils::Matrix;
using TsUtils::Vector;

// GoogleTest builds a new fixture for each test, so the scene is parsed again each time and no
// test sees another's plugins.
class PluginParamAccessTest : public ::testing::Test {
protected:
    PluginParamAccessTest() : file(std::string(KESTRIX_PARAM_SCENES) + "/params.tsscene") {}
    // A fatal failure here keeps the test body from running, so a parse error is reported once
    // with its text.
    void SetUp() override { ASSERT_TRUE(file.error.isOk()) << file.error.toString().c_str(); }
    // A missing plugin is recorded as a failure but still returned as null; the getters accept
    // null, so the test runs on without a crash.
    ZelkPlugin* p(const char* name) {
        ZelkPlugin* plugin = file.plugin(name);
        EXPECT_NE(plugin, nullptr) << name;
        return plugin;
    }
    // A name the type does not declare gives -1, which the getters turn into a fallback, so a
    // mistyped name shows up only as an unexpected value.
    static int32_t at(ZelkPlugin* plugin, const char* name) { return findPluginParamIndex(plugin, name); }
    testing::ParsedFile file;
};

TEST_F(PluginParamAccessTest, IndexMinusOneGivesEveryFallback) {
    ZelkPlugin* d = p("diffuse_set");
    EXPECT_EQ(at(d, "no_such_parameter"), -1);
    EXPECT_FALSE(isPluginParamValid(d, -1));
    EXPECT_EQ(getPluginParamInt(d, -1), 0);
    EXPECT_EQ(getPluginParamFloat(d, -1), 0.0f);
    EXPECT_EQ(getPluginParamDouble(d, -1), 0.0);
    EXPECT_EQ(getPluginParamColor(d, -1), (Color{0, 0, 0}));
    EXPECT_EQ(getPluginParamAColor(d, -1), (AColor{0, 0, 0, 1}));
    EXPECT_EQ(getPluginParamVector(d, -1), (Vector{0, 0, 0}));
    EXPECT_EQ(getPluginParamMatrix(d, -1), Matrix::identity());
    // The getter hands back a default-constructed Transform here, so this also pins that one to
    // the identity.
    EXPECT_EQ(getPluginParamTransform(d, -1), Transform::identity());
    EXPECT_STREQ(getPluginParamString(d, -1), "");
    // A null plugin and an index past the declarations are no different.
    EXPECT_EQ(getPluginParamAColor(nullptr, 0), (AColor{0, 0, 0, 1}));
    EXPECT_EQ(getPluginParamInt(d, 100000), 0);
}

TEST_F(PluginParamAccessTest, SetValuesAndDeclaredDefaults) {
    ZelkPlugin* set = p("diffuse_set");
    ZelkPlugin* unset = p("diffuse_default");
    EXPECT_TRUE(isPluginParamValid(set, at(set, "color")));
    EXPECT_FALSE(isPluginParamValid(unset, at(unset, "color")));  // only the default
    EXPECT_EQ(getPluginParamColor(set, at(set, "color")), (Color{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(getPluginParamColor(unset, at(unset, "color")), (Color{0.5f, 0.5f, 0.5f}));
    // A colour read as a colour with alpha gets alpha 1, set or default.
    EXPECT_EQ(getPluginParamAColor(set, at(set, "color")), (AColor{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(getPluginParamAColor(unset, at(unset, "color")), (AColor{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(getPluginParamFloat(unset, at(unset, "color_tex_mult")), 1.0f);
    EXPECT_EQ(getPluginParamInt(unset, at(unset, "use_irradiance_map")), 1);  // bool default
    // An int getter on a float declaration has no default to take.
    EXPECT_EQ(getPluginParamInt(unset, at(unset, "color_tex_mult")), 0);
}

// Validity depends on the connected object: a BRDF does not offer the texture interface, so the
// connection reads as not set and the colour getters go on to the declared white.
TEST_F(PluginParamAccessTest, TextureConnectedToNonTextureTakesItsDefault) {
    ZelkPlugin* linked = p("linked_to_brdf");
    const int32_t mult = at(linked, "color_mult");
    EXPECT_FALSE(isPluginParamValid(linked, mult));
    EXPECT_EQ(getPluginParamColor(linked, mult), (Color{1, 1, 1}));
    EXPECT_EQ(getPluginParamAColor(linked, mult), (AColor{1, 1, 1, 1}));
    // With the BRDF interface as the alternative the connection counts.
    EXPECT_TRUE(isPluginParamValid(linked, mult, true, TsUtils::kBrdfInterfaceID));
    // A constant stands for a constant texture and is read as the value.
    ZelkPlugin* constant = p("constant_mult");
    const int32_t cm = at(constant, "color_mult");
    EXPECT_TRUE(isPluginParamValid(constant, cm));
    // Alpha 0.4 differs from the 1 that a plain colour would get, which shows that the constant's
    // own alpha is kept.
    EXPECT_EQ(getPluginParamAColor(constant, cm), (AColor{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(getPluginParamColor(constant, cm), (Color{0.1f, 0.2f, 0.3f}));
}

TEST_F(PluginParamAccessTest, DoubleDefaultNarrowedForFloat) {
    ZelkPlugin* output = p("output");
    EXPECT_EQ(getPluginParamFloat(output, at(output, "anim_end")), 1.0f);
    EXPECT_EQ(getPluginParamDouble(output, at(output, "anim_end")), 1.0);
    EXPECT_EQ(getPluginParamDouble(output, at(output, "frames_per_second")), 1.0);  // float widened
}

// The value holds one element, so index 1 fails the upper bound and -1 the lower; both give the
// declared (0, 0, 1), not the nearest element.
TEST_F(PluginParamAccessTest, ElementBeyondTheCountGivesTheDefault) {
    ZelkPlugin* units = p("units");
    const int32_t up = at(units, "scene_upDir");
    EXPECT_EQ(getPluginParamVector(units, up, 0), (Vector{1, 0, 0}));
    EXPECT_EQ(getPluginParamVector(units, up, 1), (Vector{0, 0, 1}));
    EXPECT_EQ(getPluginParamVector(units, up, -1), (Vector{0, 0, 1}));
}

TEST_F(PluginParamAccessTest, MatricesAndTransforms) {
    ZelkPlugin* env = p("environment_uvw");
    const Matrix scale{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    // The inner braces are columns: x goes to y and y to -x, a quarter turn about z.
    const Matrix rotation{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    // A matrix read as a transform has a zero offset; a transform read as a matrix loses it.
    const Transform asTransform = getPluginParamTransform(env, at(env, "uvw_matrix"));
    EXPECT_EQ(asTransform.m, scale);
    EXPECT_EQ(asTransform.offs, (Vector{0, 0, 0}));
    EXPECT_EQ(getPluginParamMatrix(env, at(env, "uvw_transform")), rotation);
    // The same holds for the defaults of an unset plugin's declarations.
    ZelkPlugin* units = p("units");
    EXPECT_EQ(getPluginParamMatrix(units, at(units, "meters_scale")), Matrix::identity());
    // With a pre-transform T the result is V x T.
    Transform pre;
    pre.m = scale;
    pre.offs = Vector{1, 1, 1};
    const Transform v = getPluginParamTransform(env, at(env, "uvw_transform"), &pre);
    // The order shows in the numbers: T takes x to (2, 0, 0), which V turns to (0, 2, 0); the
    // reverse product would give (0, 3, 0).
    EXPECT_EQ(v.m.col[0], (Vector{0, 2, 0}));
    EXPECT_EQ(v.m.col[1], (Vector{-3, 0, 0}));
    EXPECT_EQ(v.m.col[2], (Vector{0, 0, 4}));
    EXPECT_EQ(v.offs, (Vector{9, 21, 31}));  // R(1,1,1) + (10,20,30)
}

TEST_F(PluginParamAccessTest, ListCollectors) {
    ZelkPlugin* node = p("listed");
    TsUtils::Table<ZelkPlugin*> lights(-1);
    collectPluginListParam(lights, pluginParamValue(node, at(node, "lights")));
    ASSERT_EQ(lights.count(), 2);
    EXPECT_EQ(lights[0], p("diffuse_set"));
    // The entry stays as null, so positions in the table match those in the list.
    EXPECT_EQ(lights[1], nullptr);  // not a plugin
    TsUtils::Table<TsUtils::CharString> names(-1);
    collectPluginStringListParam(names, pluginParamValue(node, at(node, "scene_name")));
    ASSERT_EQ(names.count(), 2);
    EXPECT_STREQ(names[0].c_str(), "A");
    EXPECT_STREQ(names[1].c_str(), "B");
    collectPluginListParam(lights, nullptr);  // nothing to add
    EXPECT_EQ(lights.count(), 2);

    // Starts non-null so that the check below proves the getter cleared it; this connection names
    // no output.
    const char* output = "unchanged";
    // The lookup by name makes no texture interface check, so it returns the BRDF that the colour
    // getters pass over.
    EXPECT_EQ(getPluginParamPluginByName(p("linked_to_brdf"), "color_mult", &output), p("diffuse_set"));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(getPluginParamPluginByName(p("constant_mult"), "color_mult"), nullptr);
    EXPECT_EQ(getPluginParamPluginByName(node, "no_such"), nullptr);
    EXPECT_EQ(getPluginParamPluginByName(nullptr, "color_mult"), nullptr);
}

}  // namespace
}  // namespace nebx
