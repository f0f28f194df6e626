/*
 * Writes small scene files to disk, parses them, runs the fog loader on their environment settings
 * and compares the renderer options it leaves with worked values. The fixture gives each test its
 * own options, reset to defaults, while loads within a test build on each other, which is how
 * repeated, added and full loads are told apart. Most tests load without a graph target and so see
 * an untextured fog. The last one passes a target and also checks which graphs the manager holds
 * after each load.
 */
#include "src/lights/environment_fog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph_fixture_test.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/scene/scene_fog_textures.h"

namespace nebx {
namespace {

using testing::GraphLogCapture;
using testing::ParsedFile;

// The opening words of the loader's step warning. They must follow its wording: a test that
// expects no such line would pass with outdated words.
const char* const kClamped = "Environment fog max steps clamped down";

class EnvironmentFogTest : public ::testing::Test {
protected:
    // The options are built from the manager, so the manager has to stay declared before them:
    // members are initialised in the order of declaration.
    EnvironmentFogTest() : options(manager) { options.list->resetToDefaults(); }

    // A scene file of the environment settings "env" and the given volume plugins.
    std::unique_ptr<ParsedFile> parse(const std::string& volumes, const std::string& plugins) {
        // Every call overwrites the same file. Files parsed earlier stay usable, because their
        // plugins were read when they were constructed; one test loads its first file again after
        // writing a second.
        const std::string path = ::testing::TempDir() + "fog.tsscene";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the parser opens the file.
        std::ofstream(path) << "SettingsEnvironment env {\n  environment_volume=List(" << volumes << ");\n}\n"
                            << plugins;
        auto file = std::make_unique<ParsedFile>(path);
        // An EXPECT, since gtest's fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_FALSE(file->error) << file->error.toString().c_str();
        return file;
    }
    void load(ParsedFile& file, float metersScale = 1.0f, bool force = true) {
        loadEnvironmentFog(file.plugin("env"), metersScale, force, options);
    }
    // Finds the option by its name in the list, while the loader writes through the members of the
    // options, so the tests also cover that both reach the same property.
    Property* option(const char* name) { return options.list->findProperty(name); }
    float number(const char* name) { return option(name)->getFloat(); }

    PropertyDescriptionsManager manager;
    RendererOptions options;
};

TEST_F(EnvironmentFogTest, AFogBecomesTheScatteringFogInMetres) {
    auto file = parse("fog", R"(EnvironmentFog fog {
  color=Color(0.1, 0.2, 0.3);
  emission=Color(0.01, 0.02, 0.03);
  distance=50;
  transparency=Color(0.5, 0.6, 0.7);
  use_height=1;
  height=20;
  affect_gi=0;
  scatter_gi=1;
  step_size=1.5;
  max_steps=64;
  cutoff_threshold=0.01;
  color_mult=0.5;
  emission_mult=0.25;
})");
    GraphLogCapture log;
    load(*file, 0.01f);
    EXPECT_TRUE(option("scatter_fog_enable")->getBool());
    const float* c = option("scatter_fog_color")->getFloats();
    EXPECT_FLOAT_EQ(c[2], 0.3f);
    EXPECT_FLOAT_EQ(option("scatter_fog_emission")->getFloats()[1], 0.02f);
    EXPECT_FLOAT_EQ(option("scatter_fog_transparency")->getFloats()[0], 0.5f);
    // 50 units * 0.01 = 0.5 m; the file sets no density, and the expected value relies on its
    // default being 1.
    EXPECT_FLOAT_EQ(number("scatter_fog_distance_meters"), 0.5f);
    EXPECT_FLOAT_EQ(number("scatter_fog_height_meters"), 0.2f);
    EXPECT_FALSE(option("scatter_fog_affect_sec_rays")->getBool());
    EXPECT_TRUE(option("scatter_fog_scatter_gi")->getBool());
    EXPECT_EQ(option("scatter_fog_raymarch_max_steps")->getInt(), 64) << "64 steps are kept";
    // 1.5 * 0.01 = 0.015 m: with 64 steps, below the limit of 100, only the units change the size.
    EXPECT_FLOAT_EQ(number("scatter_fog_raymarch_step_size_meters"), 0.015f) << "and the size scaled";
    EXPECT_FLOAT_EQ(number("scatter_fog_raymarch_cutoff"), 0.01f);
    EXPECT_FLOAT_EQ(number("scatter_fog_color_tex_mult"), 0.5f);
    EXPECT_FLOAT_EQ(number("scatter_fog_emission_tex_mult"), 0.25f);
    EXPECT_EQ(option("scatter_fog_tex_mode")->getInt(), 0);
    EXPECT_TRUE(option("scatter_fog_tex_enable_ground_fog")->getBool());
    EXPECT_TRUE(log.matching(kClamped).empty());
}

TEST_F(EnvironmentFogTest, StepsBeyondAHundredAreFoldedIntoLongerOnesOnceWithAWarning) {
    auto file = parse("fog", "EnvironmentFog fog {\n  max_steps=400;\n  step_size=0.5;\n}\n");
    GraphLogCapture log;
    load(*file);
    EXPECT_EQ(option("scatter_fog_raymarch_max_steps")->getInt(), 100);
    // 400 steps of 0.5 m cover 200 m, and so do the 100 steps kept, at 400 / 100 * 0.5 = 2 m each.
    EXPECT_FLOAT_EQ(number("scatter_fog_raymarch_step_size_meters"), 2.0f);
    auto lines = log.matching(kClamped);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].second.find("from 400 to 100"), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[0].second.find("from 0.500 to 2.000"), std::string::npos) << lines[0].second;

    // The same fog again finds its steps in place: nothing is written or reported.
    load(*file);
    // The forced load resets only the enable switch, so the loader compares 100 and 2.0 with equal
    // values and skips both writes and warning. The capture still holds the first line, hence one
    // and not none.
    EXPECT_EQ(log.matching(kClamped).size(), 1u);
}

TEST_F(EnvironmentFogTest, TheFirstEnabledFogIsUsedAndTheOthersReported) {
    auto file = parse("off, box, first, second", R"(EnvironmentFog off {
  enabled=0;
  distance=1;
}
BRDFDiffuse box {
}
EnvironmentFog first {
  distance=2;
}
EnvironmentFog second {
  distance=3;
})");
    GraphLogCapture log;
    load(*file);
    EXPECT_FLOAT_EQ(number("scatter_fog_distance_meters"), 2.0f);
    EXPECT_EQ(log.matching("Ignoring unsupported volume plug-in : box (type BRDFDiffuse) !").size(), 1u);
    // The disabled fog is passed over before the count and the box is never counted, which leaves
    // two.
    EXPECT_EQ(
        log.matching("Found 2 enabled environment fogs, but only one is supported. Using first !").size(),
        1u);
}

TEST_F(EnvironmentFogTest, AFogWithoutHeightFillsAHundredKilometresWhateverTheUnits) {
    auto file = parse("fog", "EnvironmentFog fog {\n  use_height=0;\n  height=3;\n}\n");
    // The endless height is already in metres and must not be multiplied by the scale; the file's
    // height of 3 is ignored.
    for (float scale : {1.0f, 0.01f, 1000.0f}) {
        load(*file, scale);
        EXPECT_FLOAT_EQ(number("scatter_fog_height_meters"), 100000.0f) << scale;
    }
}

TEST_F(EnvironmentFogTest, AFullLoadWithoutAnEnabledFogSwitchesTheFogOff) {
    auto file = parse("fog", "EnvironmentFog fog {\n  enabled=0;\n}\n");
    option("scatter_fog_enable")->setValue(Variant(true));
    // Without force, the loader returns on finding no enabled fog before it touches an option.
    load(*file, 1.0f, false);
    EXPECT_TRUE(option("scatter_fog_enable")->getBool()) << "an added file leaves the fog";
    load(*file, 1.0f, true);
    EXPECT_FALSE(option("scatter_fog_enable")->getBool());
    option("scatter_fog_enable")->setValue(Variant(true));
    // The switch-off has to come before the loader's early return for null settings.
    loadEnvironmentFog(nullptr, 1.0f, true, options);
    EXPECT_FALSE(option("scatter_fog_enable")->getBool()) << "no environment settings";
}

// The fog's density scales its extinction: it keeps its transparency over its distance
// divided by the density. A fog of no density is off; one whose density is negative, or
// whose distance is not positive, too, with a warning. A fog loaded before does not stay on
// in their place.
TEST_F(EnvironmentFogTest, TheDensityDividesTheDistanceOverWhichTheTransparencyIsKept) {
    struct Case {
        const char* settings;
        bool on;
        float distance;       // metres
        const char* warning;  // what the warning names, or null
    };
    for (const Case& c :
         {Case{"distance=20;", true, 0.2f, nullptr}, Case{"distance=20;\n  density=4;", true, 0.05f, nullptr},
          Case{"distance=20;\n  density=0.5;", true, 0.4f, nullptr},
          Case{"distance=20;\n  density=0;", false, 0, nullptr},
          Case{"distance=20;\n  density=-2;", false, 0, "density of -2"},
          Case{"distance=0;", false, 0, "distance of 0"},
          Case{"distance=-3;\n  density=2;", false, 0, "distance of -3"}}) {
        // A valid fog goes first, so that an "off" result can only come from the load under test.
        auto before = parse("fog", "EnvironmentFog fog {\n  distance=7;\n}\n");
        load(*before);
        ASSERT_TRUE(option("scatter_fog_enable")->getBool());
        auto file = parse("fog", std::string("EnvironmentFog fog {\n  ") + c.settings + "\n}\n");
        GraphLogCapture log;
        // Not forced, so the rejected fog itself has to switch the option off. With a density of
        // 4, 20 * 0.01 / 4 = 0.05 m.
        load(*file, 0.01f, false);
        EXPECT_EQ(option("scatter_fog_enable")->getBool(), c.on) << c.settings;
        // A rejected fog leaves the distance option at the earlier fog's 7 m, so it is compared
        // only when the fog is on.
        if (c.on) EXPECT_FLOAT_EQ(number("scatter_fog_distance_meters"), c.distance) << c.settings;
        const auto warned = log.matching("which is not a positive number: the fog is left out");
        ASSERT_EQ(warned.size(), c.warning ? 1u : 0u) << c.settings;
        if (c.warning) EXPECT_NE(warned[0].second.find(c.warning), std::string::npos) << warned[0].second;
    }
}

// The fog's texture inputs become its graphs: colour, emission and emission multiplier in
// one, density and transparency in the other, each made only for inputs that are there; the
// options say which the fog has.
TEST_F(EnvironmentFogTest, TextureInputsBecomeTheFogsGraphsAndTheOptionsSayWhichItHas) {
    auto textured = parse("fog", R"(TexChecker checker {
}
EnvironmentFog fog {
  color_tex=checker;
  emission_mult_tex=checker;
})");
    TsUtils::Table<Device*> noDevices(-1);
    ShadingGraphManager graphs(testing::pluginTypes(), noDevices);
    ShadingGraphBuildContext build;
    SceneFogTextures slots;
    const FogGraphTarget target{&graphs, &build, &slots};
    loadEnvironmentFog(textured->plugin("env"), 1.0f, true, options, &target);
    ASSERT_NE(slots.colorGraph, nullptr);
    // No graph is kept for a group without textures, and its slots stay at the -1 that clearing
    // gave them.
    EXPECT_EQ(slots.densityGraph, nullptr) << "neither density nor transparency is textured";
    EXPECT_GE(slots.color, 0);
    EXPECT_EQ(slots.emission, -1);
    EXPECT_GE(slots.emissionMult, 0);
    EXPECT_EQ(slots.density, -1);
    EXPECT_EQ(slots.transparency, -1);
    EXPECT_TRUE(option("scatter_fog_has_color_tex")->getBool());
    // An emission multiplier texture alone does not count as an emission texture.
    EXPECT_FALSE(option("scatter_fog_has_emission_tex")->getBool());
    EXPECT_EQ(option("scatter_fog_tex_mode")->getInt(), 2);
    EXPECT_FALSE(option("scatter_fog_tex_enable_ground_fog")->getBool());
    EXPECT_EQ(graphs.graphs.count(), 1);

    // The same fog again replaces its graph.
    loadEnvironmentFog(textured->plugin("env"), 1.0f, false, options, &target);
    // Even without force, the loader frees the old graphs before building, so the count stays at
    // one.
    EXPECT_EQ(graphs.graphs.count(), 1);
    EXPECT_NE(slots.colorGraph, nullptr);

    // A fog without textures has none and renders untextured.
    auto plain = parse("fog", "EnvironmentFog fog {\n  distance=2;\n}\n");
    loadEnvironmentFog(plain->plugin("env"), 1.0f, false, options, &target);
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(graphs.graphs.count(), 0);
    EXPECT_EQ(option("scatter_fog_tex_mode")->getInt(), 0);
    EXPECT_TRUE(option("scatter_fog_tex_enable_ground_fog")->getBool());
    EXPECT_FALSE(option("scatter_fog_has_color_tex")->getBool());

    // A full load of a file without an enabled fog drops the graphs of the content before.
    loadEnvironmentFog(textured->plugin("env"), 1.0f, false, options, &target);
    ASSERT_EQ(graphs.graphs.count(), 1);
    auto off = parse("fog", "EnvironmentFog fog {\n  enabled=0;\n}\n");
    // Force matters here: with no enabled fog the loader returns before its texture step, so only
    // the forced clearing at its start frees the graph.
    loadEnvironmentFog(off->plugin("env"), 1.0f, true, options, &target);
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(graphs.graphs.count(), 0);
}

}  // namespace
}  // namespace nebx
