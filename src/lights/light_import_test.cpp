// Light plugins of parsed scenes into the lights of a scene on the test devices, and the
// environment decided from domes and environment settings.
#include "src/lights/light_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/lights/environment_import.h"
#include "src/lights/environment_options.h"
#include "src/lights/light_import_context.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/lights/light_types.h"
#include "src/materials/texture_requests_fake_test.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/scene/light_object.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/projector_texture.h"

namespace nebx {
namespace {

using TsUtils::ZelkPlugin;

class LightImportTest : public testing::LightSceneTest {
protected:
    void TearDown() override {
        parsed.reset();
        if (!path.empty()) std::remove(path.c_str());
        LightSceneTest::TearDown();
    }
    // Parses the text as a scene file of its own.
    void parse(const std::string& text) {
        parsed.reset();
        path = kxos::scratchPath(std::to_string(getpid()) + "_lights.tsscene");
        std::ofstream(path) << text;
        parsed = std::make_unique<testing::ParsedFile>(path);
        ASSERT_TRUE(parsed->error.isOk()) << text;
    }
    ZelkPlugin* plugin(const char* name) const { return parsed->plugin(name); }
    // The light made from the named plugin, or null when it was not imported.
    LightEx* import(const char* name, int32_t index = -1, const LightInstancingParent* parent = nullptr) {
        ZelkPlugin* p = plugin(name);
        EXPECT_NE(p, nullptr) << name;
        const int32_t count = scene->lightObjects().count();
        if (!loadLights(*scene, index, p, parent, context)) return nullptr;
        return scene->lightObjects()[index >= 0 ? index : count];
    }
    void environment(std::initializer_list<const char*> domes, const char* settings) {
        EnvironmentImportInput input;
        for (const char* d : domes) input.domes.add(plugin(d));
        input.settings = settings ? plugin(settings) : nullptr;
        loadEnvironment(*scene, input, context);
    }

    LightImportContext context;
    std::unique_ptr<testing::ParsedFile> parsed;
    std::string path;
};

// A spot light whose projector is the first image of a sequence.
const char* const kSequenceProjector =
    "BitmapBuffer buffer { file=\"projector_000.png\"; frame_sequence=1; }\n"
    "TexBitmap bitmap { bitmap=buffer; }\n"
    "LightSpotMax spot { projector_map=bitmap; }\n";

const float* colourOf(const LightEx& l) { return l.prop(kLightColor)->getFloats(); }
float floatAt(const LightEx& l, int32_t slot) { return l.prop(slot)->getFloat(); }
int32_t intAt(const LightEx& l, int32_t slot) { return l.prop(slot)->getInt(); }
bool boolAt(const LightEx& l, int32_t slot) { return l.prop(slot)->getBool(); }

// The sources of the animated textures: each at 24 frames a second; notes which source number
// was asked for.
struct SourceLookup {
    int32_t asked = -1;
    static ProjectorSource source(Scene&, int32_t number, void* user) {
        static_cast<SourceLookup*>(user)->asked = number;
        return ProjectorSource{24.0, nullptr};
    }
};

void expectColour(const float* c, float r, float g, float b, const std::string& what) {
    EXPECT_NEAR(c[0], r, 1e-5f) << what;
    EXPECT_NEAR(c[1], g, 1e-5f) << what;
    EXPECT_NEAR(c[2], b, 1e-5f) << what;
}

// ---- Lights ---------------------------------------------------------------------------------

TEST_F(LightImportTest, PortalModeDecidesWhetherARectangleIsImported) {
    parse(
        "LightRectangle portal1 { lightPortal=1; }\n"
        "LightRectangle portal2 { lightPortal=2; }\n"
        "LightSphere ball { }\n");
    EXPECT_EQ(import("portal1"), nullptr);
    EXPECT_EQ(log.count("Skipping unsupported non-simple portal light portal1 !"), 1);
    EXPECT_EQ(scene->lightObjects().count(), 0);
    LightEx* portal = import("portal2");
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->kind(), 7);
    EXPECT_TRUE(boolAt(*portal, kLightSimpleLightPortal));
    LightEx* ball = import("ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->kind(), 8);
    EXPECT_FALSE(boolAt(*ball, kLightSimpleLightPortal));
}

TEST_F(LightImportTest, TheSunTakesItsFilterColourAndMultiplier) {
    parse("SunLight sun { filter_color=Color(0.5, 0.25, 1); intensity_multiplier=3; }\n");
    LightEx* sun = import("sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->kind(), 10);
    expectColour(colourOf(*sun), 0.5f, 0.25f, 1, "sun");
    EXPECT_FLOAT_EQ(floatAt(*sun, kLightIntensity), 3.0f);
    EXPECT_EQ(intAt(*sun, kLightQuantity), 0);
    EXPECT_FALSE(boolAt(*sun, kLightUseGlobalLightLevel));
    // Its date and time are today's, marked as set.
    EXPECT_NE(sun->prop(kLightDate)->flags() & Property::PropModified, 0u);
    EXPECT_NE(sun->prop(kLightTime)->flags() & Property::PropModified, 0u);
}

TEST_F(LightImportTest, AColourAboveOneIsNormalisedIntoTheIntensityOfRadiantUnits) {
    struct Case {
        int32_t units;
        float intensity;
    };
    for (const Case c : {Case{0, 6.0f}, Case{1, 3.0f}}) {
        parse("LightSphere ball { color=AColor(2, 1, 0.5, 1); intensity=3; units=" + std::to_string(c.units) +
              "; }\n");
        LightEx* ball = import("ball");
        ASSERT_NE(ball, nullptr);
        expectColour(colourOf(*ball), 1, 0.5f, 0.25f, "units " + std::to_string(c.units));
        EXPECT_FLOAT_EQ(floatAt(*ball, kLightIntensity), c.intensity) << c.units;
    }
}

// A profile file that is not there counts as failed: the light imports with no maximum and
// no power.
TEST_F(LightImportTest, IesLightsTakeTheirIntensityModeAndShapeFromThePlugin) {
    parse(
        "LightIES plain { ies_file=\"spot.ies\"; power=0; intensity=7; }\n"
        "LightIES given { ies_file=\"spot.ies\"; power=1000; override_prescribed_power=1; }\n"
        "LightIES shaped { ies_light_shape=-1; ies_light_width=0; ies_light_length=0; ies_light_height=0; "
        "ies_light_diameter=0; }\n"
        "LightIES fixed { ies_light_shape=2; ies_light_width=0.5; }\n");
    LightEx* plain = import("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind(), 6);
    EXPECT_EQ(plain->prop(kLightIesFile)->value().string(), "spot.ies");
    EXPECT_FLOAT_EQ(floatAt(*plain, kLightIntensity), 0.0f);
    EXPECT_EQ(intAt(*plain, kLightIesIntensityMode), 0);
    EXPECT_FLOAT_EQ(floatAt(*plain, kLightIesMaxIntensity), 0.0f);
    EXPECT_EQ(intAt(*plain, kLightQuantity), 0);

    LightEx* given = import("given");
    ASSERT_NE(given, nullptr);
    EXPECT_FLOAT_EQ(floatAt(*given, kLightIntensity), 1000.0f);
    EXPECT_EQ(intAt(*given, kLightIesIntensityMode), 2);

    LightEx* shaped = import("shaped");
    ASSERT_NE(shaped, nullptr);
    EXPECT_FALSE(boolAt(*shaped, kLightIesOverrideFileShape));
    EXPECT_EQ(intAt(*shaped, kLightIesLightShape), 1);
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(floatAt(*shaped, kLightIesLightWidth + i), 0.1f) << i;

    LightEx* fixed = import("fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(boolAt(*fixed, kLightIesOverrideFileShape));
    EXPECT_EQ(intAt(*fixed, kLightIesLightShape), 2);
    EXPECT_FLOAT_EQ(floatAt(*fixed, kLightIesLightWidth), 0.5f);
}

// A profile that loads gives the light its power when the file gives none, and its peak for
// the rescale of a given power.
TEST_F(LightImportTest, AReadProfileGivesItsPowerAndItsPeak) {
    const std::string profile = path + ".ies";
    std::ofstream(profile) << "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n"
                              "800 400 0\n";
    parse("LightIES own { ies_file=\"" + profile +
          "\"; power=0; }\n"
          "LightIES rescaled { ies_file=\"" +
          profile + "\"; power=100; rescale_max_intensty=1; new_max_intensity=200; }\n");
    LightEx* own = import("own");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->iesProfile.valid());
    EXPECT_NEAR(floatAt(*own, kLightIesMaxIntensity), 800.0f, 0.01f);
    const float power = floatAt(*own, kLightIesIntegratedPower);
    EXPECT_GT(power, 0.0f);
    EXPECT_FLOAT_EQ(floatAt(*own, kLightIntensity), power);
    EXPECT_EQ(intAt(*own, kLightIesIntensityMode), 0);
    LightEx* rescaled = import("rescaled");
    ASSERT_NE(rescaled, nullptr);
    EXPECT_NEAR(floatAt(*rescaled, kLightIntensity), 200.0f / 800.0f * 100.0f, 1e-3f);
    EXPECT_EQ(intAt(*rescaled, kLightIesIntensityMode), 1);
    // Imported again, the light keeps the same profile entry.
    const int32_t entry = own->iesProfile.index();
    ASSERT_EQ(import("own", own->slot), own);
    EXPECT_EQ(own->iesProfile.index(), entry);
    std::remove(profile.c_str());
}

TEST_F(LightImportTest, TheIesColourFilterKeepsTheHueAndABlackColourStaysBlack) {
    struct Case {
        const char* colour;
        float r, g, b;
    };
    for (const Case c : {Case{"AColor(0.5, 0.5, 0.5, 1)", 0.5f, 0.5f, 2},
                         Case{"AColor(2, 1, 0, 1)", 1, 0.5f, 0}, Case{"AColor(0, 0, 0, 1)", 0, 0, 0}}) {
        parse(std::string("LightIES spot { color=") + c.colour + "; filter_color=Color(0.5, 0.5, 2); }\n");
        LightEx* spot = import("spot");
        ASSERT_NE(spot, nullptr);
        const float* v = colourOf(*spot);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(v[k])) << c.colour;
        // The colour over its mean, times the filter; a light whose intensity comes from its
        // profile keeps a colour above 1.
        expectColour(v, c.r, c.g, c.b, c.colour);
    }
}

TEST_F(LightImportTest, TextureResolutionOfRectangleLights) {
    struct Case {
        const char* params;
        int32_t resolution;
    };
    for (const Case c :
         {Case{"is_disc=1; tex_resolution=64;", 512}, Case{"is_disc=0; tex_resolution=64;", 64},
          Case{"tex_resolution=100000;", 8192}, Case{"tex_resolution=-5;", 1}}) {
        parse(std::string("LightRectangle rect { ") + c.params + " }\n");
        LightEx* rect = import("rect");
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(intAt(*rect, kLightTexResolution), c.resolution) << c.params;
    }
}

TEST_F(LightImportTest, SphereSegmentsFromTheFileStayWithinTheirLimits) {
    struct Case {
        int32_t asked, built;
        int warnings;
    };
    for (const Case c : {Case{24, 24, 0}, Case{1000000, kMaxSphereSegments, 1}, Case{0, 3, 0}}) {
        log.clear();
        parse("LightSphere ball { sphere_segments=" + std::to_string(c.asked) + "; }\n");
        EXPECT_EQ(sphereLightSegments(plugin("ball")), c.built) << c.asked;
        EXPECT_EQ(log.count("Sphere light 'ball' asks for"), c.warnings) << c.asked;
        EXPECT_NE(import("ball"), nullptr);
    }
}

// A value beyond a float reads as infinite: the light keeps a finite one (1e30, as the
// renderer holds colours and light texels) and the log names the light and the parameter.
TEST_F(LightImportTest, ALightValueBeyondAFloatIsHeldFiniteWithAWarning) {
    struct Case {
        const char* text;
        const char* warning;  // empty: none
        float intensity, red, green;
    };
    const Case cases[] = {
        {"LightSphere l { intensity=1e39; units=0; }", "Light 'l': intensity inf is not a finite", 1e30f, 1,
         1},
        {"LightSphere l { intensity=-1e39; units=0; }", "Light 'l': intensity -inf is not a finite", -1e30f,
         1, 1},
        // The colour held at 1e30 is then brought to 1, its factor into the intensity.
        {"LightRectangle l { color=AColor(1e39, 1, 1, 1); intensity=2; units=0; }",
         "Light 'l': color (inf, 1, 1) is not a finite colour", 2e30f, 1, 1e-30f},
        {"SunLight l { intensity_multiplier=1e39; }", "Light 'l': intensity_multiplier inf", 1e30f, 1, 1},
        {"LightSphere l { intensity=30; units=0; }", "", 30, 1, 1},
    };
    for (const Case& c : cases) {
        log.clear();
        parse(std::string(c.text) + "\n");
        const LightEx* l = import("l");
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_NEAR(floatAt(*l, kLightIntensity), c.intensity, std::fabs(c.intensity) * 1e-5f) << c.text;
        EXPECT_NEAR(colourOf(*l)[0], c.red, 1e-5f) << c.text;
        EXPECT_NEAR(colourOf(*l)[1], c.green, 1e-5f) << c.text;
        if (*c.warning)
            EXPECT_EQ(log.count(c.warning), 1) << c.text;
        else
            EXPECT_EQ(log.count("is not a finite"), 0) << c.text;
    }
}

// A size or an angle below the smallest the light editor takes is that smallest value, told
// with the light, the parameter and the value used; a negative penumbra, which the editor
// takes, stays as it is. So are a sun's haze, gases and size, a sky's own sun's too, and each
// of these above the largest it takes is that largest value.
TEST_F(LightImportTest, ALightSizeOrAngleBelowItsSmallestIsTheSmallestWithAWarning) {
    struct Case {
        const char* text;
        int32_t slot;
        float value;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {"LightSphere l { radius=-0.3; }", kLightRadius, 0,
         "Light 'l': radius -0.3 is below the smallest it takes, using 0."},
        {"LightSphere l { radius=0.3; }", kLightRadius, 0.3f, ""},
        {"LightSpot l { coneAngle=-0.5; }", kLightConeAngle, 0,
         "Light 'l': coneAngle -0.5 is below the smallest it takes, using 0."},
        {"LightSpot l { coneAngle=0.5; penumbraAngle=-0.2; }", kLightPenumbraAngle, -0.2f, ""},
        {"LightSpot l { coneAngle=0.5; penumbraAngle=-4; }", kLightPenumbraAngle, -3.14159265f,
         "Light 'l': penumbraAngle -4 is below the smallest it takes, using -3.14159."},
        // A negative amount of a gas made the air brighten the sun.
        {"SunLight l { ozone=-1; }", kLightOzone, 0,
         "Light 'l': ozone -1 is below the smallest it takes, using 0."},
        {"SunLight l { water_vapour=-2; }", kLightWaterVapour, 0,
         "Light 'l': water_vapour -2 is below the smallest it takes, using 0."},
        {"SunLight l { turbidity=1; }", kLightTurbidity, 2,
         "Light 'l': turbidity 1 is below the smallest it takes, using 2."},
        {"SunLight l { size_multiplier=-5; }", kLightSizeMultiplier, 0,
         "Light 'l': size_multiplier -5 is below the smallest it takes, using 0."},
        {"SunLight l { ozone=0.3; water_vapour=0; turbidity=2; size_multiplier=0; }", kLightOzone, 0.3f, ""},
        // The sky takes a turbidity above 20 as 20.
        {"SunLight l { turbidity=25; }", kLightTurbidity, 20,
         "Light 'l': turbidity 25 is above the largest it takes, using 20."},
        {"SunLight l { ozone=1.5; }", kLightOzone, 1,
         "Light 'l': ozone 1.5 is above the largest it takes, using 1."},
        {"SunLight l { size_multiplier=2000; }", kLightSizeMultiplier, 1000,
         "Light 'l': size_multiplier 2000 is above the largest it takes, using 1000."},
        {"LightSpot l { coneAngle=4; }", kLightConeAngle, 3.14159265f,
         "Light 'l': coneAngle 4 is above the largest it takes, using 3.14159."},
        {"SunLight l { ozone=1; turbidity=20; size_multiplier=1000; }", kLightTurbidity, 20, ""},
        // A sky's own sun is held and told as a sun light is.
        {"TexSky l { turbidity=25; }", kLightTurbidity, 20,
         "Light 'l': turbidity 25 is above the largest it takes, using 20."},
        {"TexSky l { turbidity=1.5; }", kLightTurbidity, 2,
         "Light 'l': turbidity 1.5 is below the smallest it takes, using 2."},
        {"TexSky l { ozone=-1; }", kLightOzone, 0,
         "Light 'l': ozone -1 is below the smallest it takes, using 0."},
        {"TexSky l { turbidity=20; ozone=1; water_vapour=0; }", kLightTurbidity, 20, ""},
    };
    for (const Case& c : cases) {
        log.clear();
        const bool sky = std::strncmp(c.text, "TexSky", 6) == 0;
        parse(std::string(c.text) + (sky ? "\nSettingsEnvironment settings { gi_tex=l; }\n" : "\n"));
        if (sky) environment({}, "settings");
        const LightEx* l = sky ? scene->lights().envSun() : import("l");
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_NEAR(floatAt(*l, c.slot), c.value, 1e-5f) << c.text;
        if (*c.warning)
            EXPECT_EQ(log.count(c.warning), 1) << c.text;
        else
            EXPECT_EQ(log.count("is below the smallest") + log.count("is above the largest"), 0) << c.text;
    }
}

// A point's or spot's shadow radius from the file gives it soft shadows of that radius; one of
// 0, or none, leaves them sharp (see the GPU records).
TEST_F(LightImportTest, APointsOrSpotsShadowRadiusComesFromTheFile) {
    const struct {
        const char* text;
        float radius;
    } cases[] = {
        {"LightOmni l { shadowRadius=0.25; }", 0.25f},
        {"LightSpot l { shadowRadius=0.5; }", 0.5f},
        {"LightOmni l { }", 0.0f},
    };
    for (const auto& c : cases) {
        parse(std::string(c.text) + "\n");
        const LightEx* l = import("l");
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_FLOAT_EQ(floatAt(*l, kLightShadowRadius), c.radius) << c.text;
        EXPECT_TRUE(boolAt(*l, kLightSoftShadows)) << c.text;
    }
}

// A map on a light's colour or intensity, which the lights do not sample, is named in a
// warning; the light keeps its plain colour.
TEST_F(LightImportTest, AMapOnALightsColourOrIntensityIsNamedInAWarning) {
    struct Case {
        const char* light;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {"LightSphere l { color=AColor(0.2, 0.4, 0.6, 1); color_tex=map; }",
         "Light 'l': its color_tex map is not applied; it renders with its plain colour."},
        {"LightRectangle l { color=AColor(0.2, 0.4, 0.6, 1); intensity_tex=map; }",
         "Light 'l': its intensity_tex map is not applied; it renders with its plain intensity."},
        {"LightOmni l { color=AColor(0.2, 0.4, 0.6, 1); }", ""},
    };
    for (const Case& c : cases) {
        log.clear();
        parse(std::string("TexChecker map { }\n") + c.light + "\n");
        const LightEx* l = import("l");
        ASSERT_NE(l, nullptr) << c.light;
        expectColour(colourOf(*l), 0.2f, 0.4f, 0.6f, c.light);
        if (*c.warning)
            EXPECT_EQ(log.count(c.warning), 1) << c.light;
        else
            EXPECT_EQ(log.count("map is not applied"), 0) << c.light;
    }
}

TEST_F(LightImportTest, AnInstancerChildIsEnabledAndPlacedUnderItsParent) {
    parse(
        "LightOmni child { enabled=0; transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(1, 0, 0)); }\n");
    // Import x parent x plugin: the parent turns by 90 degrees about z and moves by 2 in y,
    // the import scales by 2.
    context.importTransform.m = TsUtils::Matrix{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    LightInstancingParent parent;
    parent.name = "item";
    parent.transform.m = TsUtils::Matrix{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    parent.transform.offs = TsUtils::Vector{0, 2, 0};
    LightEx* child = import("child", -1, &parent);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(boolAt(*child, kLightEnabled));
    EXPECT_NEAR(child->transform[9], 0.0f, 1e-6f);
    EXPECT_NEAR(child->transform[10], 6.0f, 1e-6f);
    EXPECT_NEAR(child->transform[11], 0.0f, 1e-6f);
    EXPECT_NEAR(child->transform[1], 2.0f, 1e-6f);  // x turned onto y, scaled
    // The same plugin at the top keeps its own "enabled".
    LightEx* top = import("child");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(boolAt(*top, kLightEnabled));
}

TEST_F(LightImportTest, ReimportKeepsTheAreaInstanceAndDropsItWhenNoLongerAnArea) {
    parse("LightRectangle rect { }\nLightSphere ball { }\nLightOmni omni { }\n");
    LightEx* light = import("rect");
    ASSERT_NE(light, nullptr);
    const int32_t index = light->slot, id = light->instanceId;
    ASSERT_GE(id, 0);
    const TLASInstance* instance = scene->tlas()->findInstance(id);
    ASSERT_NE(instance, nullptr);
    // Hidden from rays, with the light reference word, until the GPU lights place it.
    EXPECT_EQ(instance->instanceMask & 0x7F, 0u);
    EXPECT_EQ(instance->materialWord, kInitialLightReference);
    ASSERT_EQ(import("ball", index), light);
    EXPECT_EQ(light->instanceId, id);
    EXPECT_EQ(light->kind(), 8);
    ASSERT_EQ(import("omni", index), light);
    EXPECT_EQ(light->instanceId, -1);
    EXPECT_EQ(scene->tlas()->findInstance(id), nullptr);
    // A point light grows the load's bounds by its position.
    float bounds[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    context.bounds = bounds;
    ASSERT_EQ(import("omni", index), light);
    EXPECT_FLOAT_EQ(bounds[0], 0.0f);
    EXPECT_FLOAT_EQ(bounds[3], 0.0f);
    // An index that names no light imports nothing.
    EXPECT_EQ(import("omni", 99), nullptr);
}

TEST_F(LightImportTest, AMeshLightWithoutItsMeshIsLeftOut) {
    parse("LightMesh panel { lightPortal=1; }\n");
    EXPECT_EQ(import("panel"), nullptr);
    EXPECT_EQ(log.count("LightMesh 'panel' is missing its geometry or it cannot be loaded, skipping it! "),
              1);
    EXPECT_EQ(log.count("non-simple portal"), 0);
    // The light keeps what was converted so far.
    ASSERT_EQ(scene->lightObjects().count(), 1);
    EXPECT_EQ(scene->lightObjects()[0]->kind(), 11);
    EXPECT_EQ(scene->lightObjects()[0]->instanceId, -1);
}

// The mesh of a mesh light as the import's node conversion would place it: one instance of
// one mesh, given again to the light's instance on a re-import.
struct MeshPlacement : LightImportContext {
    int32_t placeMeshLight(ZelkPlugin*, int32_t existing, int32_t& objectIndex, BLASWrapper*& mesh,
                           TsUtils::CharString&) override {
        ++calls;
        objectIndex = -1;
        mesh = blas;
        if (existing >= 0) return existing;
        return tlas->addInstance(blas, nullptr, 0, nullptr);
    }
    TLASWrapper* tlas = nullptr;
    BLASWrapper* blas = nullptr;
    int calls = 0;
};

TEST_F(LightImportTest, AMeshLightTakesItsAreaParametersAndMarksItsMeshByUnit) {
    parse(
        "TexAColor constant { texture=AColor(0.3, 0.2, 0.1, 1); }\n"
        "BitmapBuffer buffer { file=\"glow.png\"; }\n"
        "TexBitmap bitmap { bitmap=buffer; }\n"
        "LightMesh panel { units=1; invisible=1; affectDiffuse=0; affectReflections=0; lightPortal=1; "
        "use_tex=1; tex=constant; }\n"
        "LightMesh textured { units=0; use_tex=1; tex=bitmap; }\n");
    MeshPlacement placement;
    placement.tlas = scene->tlas();
    placement.blas = scene->tlas()->addBLAS("quad", nullptr);
    ASSERT_TRUE(loadLights(*scene, -1, plugin("panel"), nullptr, placement));
    LightEx* panel = scene->lightObjects()[0];
    EXPECT_EQ(panel->kind(), 11);
    EXPECT_EQ(intAt(*panel, kLightQuantity), 1);
    EXPECT_TRUE(boolAt(*panel, kLightInvisible));
    EXPECT_FALSE(boolAt(*panel, kLightAffectDiffuse));
    EXPECT_FALSE(panel->properties().findProperty("affectReflections")->getBool());
    EXPECT_FALSE(boolAt(*panel, kLightSimpleLightPortal));
    // A constant texture is the light's colour.
    expectColour(colourOf(*panel), 0.3f, 0.2f, 0.1f, "constant texture");
    EXPECT_FALSE(boolAt(*panel, kLightUseTexture));
    // A power unit makes the mesh an emitter of the second kind.
    EXPECT_EQ(placement.blas->mode, 2);
    const int32_t id = panel->instanceId;
    ASSERT_GE(id, 0);

    // Imported again from the other plugin: the same instance; a radiant unit, and a texture
    // no material could be made for stays asked for without a light texture.
    ASSERT_TRUE(loadLights(*scene, 0, plugin("textured"), nullptr, placement));
    EXPECT_EQ(panel->instanceId, id);
    EXPECT_EQ(placement.blas->mode, 1);
    EXPECT_TRUE(boolAt(*panel, kLightUseTexture));
    EXPECT_FALSE(boolAt(*panel, kLightRectHasTexture));
    EXPECT_EQ(panel->lightTextureMaterial, 0x7FFFFFFF);
    EXPECT_EQ(placement.calls, 2);
}

TEST_F(LightImportTest, AnUnknownLightTypeKeepsTheCommonParameters) {
    parse("LightAmbient ambient { intensity=4; }\n");
    LightEx* ambient = import("ambient");
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(log.count("Found unsupported light with type LightAmbient (ambient) !"), 1);
    EXPECT_FLOAT_EQ(floatAt(*ambient, kLightIntensity), 4.0f);
}

// ---- Projector maps ---------------------------------------------------------------------------

TEST_F(LightImportTest, AProjectorChainMultipliesTheIntensityAndTakesTheGamma) {
    parse(
        "BitmapBuffer buffer { file=\"projector.png\"; }\n"
        "TexBitmap bitmap { bitmap=buffer; color_mult=AColor(1, 0.5, 0.25, 1); }\n"
        "TexMaxGamma gamma { input=bitmap; multiplier=2; color_space=2; }\n"
        "LightOmniMax omni { projector_map=gamma; intensity=1; }\n");
    LightEx* omni = import("omni");
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->kind(), 3);
    EXPECT_NEAR(floatAt(*omni, kLightIntensity), 4.9538f, 1e-3f);
    EXPECT_EQ(intAt(*omni, kLightProjectorTexGamma), 1);
    EXPECT_TRUE(boolAt(*omni, kLightUseTexture));
    EXPECT_EQ(omni->prop(kLightProjectorTexFilepath)->value().string(), "projector.png");
    expectColour(colourOf(*omni), 1, 0.5f, 0.25f, "colour multiplier");
}

TEST_F(LightImportTest, TheProjectorFileIsAskedOfTheTextureManagerAndHeldByTheLight) {
    parse(
        "BitmapBuffer buffer { file=\"projector.png\"; }\n"
        "TexBitmap bitmap { bitmap=buffer; }\n"
        "TexMaxGamma gamma { input=bitmap; color_space=2; }\n"
        "LightSpotMax spot { projector_map=gamma; }\n"
        "LightSpotMax plain { }\n");
    testing::RecordingTextures textures;
    textures.indices["projector.png"] = 3;
    context.textures = &textures;
    LightEx* spot = import("spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(textures.requests.size(), 1u);
    EXPECT_EQ(textures.requests[0].path, "projector.png");
    EXPECT_EQ(textures.requests[0].settings.colorSpace, 2);
    EXPECT_EQ(spot->projectorTexture, 3);
    EXPECT_EQ(textures.pins[3], 1);
    // Imported again, the light asks again before it gives its old reference back.
    ASSERT_EQ(import("spot", spot->slot), spot);
    EXPECT_EQ(textures.requests.size(), 2u);
    EXPECT_EQ(textures.pins[3], 1);
    EXPECT_EQ(textures.released[3], 1);
    // Without a projector the light holds nothing.
    ASSERT_EQ(import("plain", spot->slot), spot);
    EXPECT_EQ(spot->projectorTexture, -1);
    EXPECT_EQ(textures.pins[3], 0);
}

TEST_F(LightImportTest, ADuplicateHoldsTheProjectorTextureOfItsOwn) {
    parse(kSequenceProjector);
    testing::RecordingTextures textures;
    textures.indices["projector_000.png"] = 5;
    context.textures = &textures;
    LightEx* spot = import("spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(spot->projectorTexture, 5);
    TsUtils::PtrHashSet& animated = scene->lights().animatedProjectorLights();
    ASSERT_NE(animated.find(spot), animated.capacity());

    const int32_t entry = scene->objectTree().addObject(nullptr, "spot copy", -1, -1, 0);
    LightEx* copy = spot->duplicate(entry, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->projectorTexture, 5);
    EXPECT_EQ(textures.added[5], 1);
    EXPECT_EQ(textures.pins[5], 2);
    EXPECT_NE(animated.find(copy), animated.capacity());
    // The light it came from goes; the copy keeps the texture pinned.
    scene->removeLight(spot->slot);
    EXPECT_EQ(textures.released[5], 1);
    EXPECT_EQ(textures.pins[5], 1);
    EXPECT_EQ(copy->projectorTexture, 5);
    scene->removeLight(copy->slot);
    EXPECT_EQ(textures.released[5], 2);
    EXPECT_EQ(textures.pins[5], 0);
    EXPECT_EQ(animated.count(), 0u);
}

// At each animation step an image-sequence projector shows the frame of the time in its
// file's frame rate, rounded to the nearest frame.
TEST_F(LightImportTest, AnAnimatedProjectorFollowsTheAnimationTime) {
    parse(kSequenceProjector);
    testing::RecordingTextures textures;
    textures.indices["projector_000.png"] = 5;
    textures.indices["projector_012.png"] = 6;
    textures.indices["projector_013.png"] = 7;
    context.textures = &textures;
    context.sourceNumber = 4;
    LightEx* spot = import("spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(spot->projectorTexture, 5);
    SourceLookup lookup;
    const struct {
        double seconds;
        int32_t frame, texture;
    } cases[] = {{0.52, 12, 6}, {0.521, 13, 7}, {0.0, 0, 5}};
    for (const auto& c : cases) {
        (void)scene->lights().takeLightsDirty();
        EXPECT_EQ(refreshAnimatedProjectors(*scene, c.seconds, &textures, SourceLookup::source, &lookup,
                                            projectorTextureOf),
                  1);
        EXPECT_EQ(lookup.asked, 4);
        EXPECT_EQ(spot->projectorSequence.currentFrame, c.frame) << c.seconds;
        EXPECT_EQ(spot->projectorTexture, c.texture) << c.seconds;
        EXPECT_TRUE(scene->lights().lightsDirty());
    }
    // Only the light in view of the frame holds a texture of the sequence.
    EXPECT_EQ(textures.pins[5], 1);
    EXPECT_EQ(textures.pins[6], 0);
    EXPECT_EQ(textures.pins[7], 0);
    // Without animated projectors nothing changes.
    scene->removeLight(spot->slot);
    (void)scene->lights().takeLightsDirty();
    EXPECT_EQ(
        refreshAnimatedProjectors(*scene, 1.0, &textures, SourceLookup::source, &lookup, projectorTextureOf),
        0);
    EXPECT_FALSE(scene->lights().lightsDirty());

    // Animated light-texture materials are baked again at each step; none, nothing.
    (void)scene->lights().takeLightTexturesDirty();
    EXPECT_FALSE(refreshAnimatedLightTextures(*scene));
    EXPECT_FALSE(scene->lights().lightTexturesDirty());
    scene->lights().animatedLightTextureMaterials().insert(uint32_t(~3));
    EXPECT_TRUE(refreshAnimatedLightTextures(*scene));
    EXPECT_TRUE(scene->lights().lightTexturesDirty());
}

TEST_F(LightImportTest, AProjectorChainThatComesBackEndsWithoutATexture) {
    struct Case {
        const char* text;
        const char* type;
    };
    const Case cases[] = {
        {"TexMaxGamma a { input=b; multiplier=2; }\nTexMaxGamma b { input=a; multiplier=2; }\n"
         "LightOmniMax omni { projector_map=a; }\n",
         "TexMaxGamma"},
        {"TexOutput loop { texmap=loop; }\nLightSpotMax omni { projector_map=loop; }\n", "TexOutput"},
    };
    for (const Case& c : cases) {
        log.clear();
        parse(c.text);
        LightEx* omni = import("omni");
        ASSERT_NE(omni, nullptr) << c.text;
        EXPECT_EQ(
            log.count(std::string("Unsupported texture with type '") + c.type + "' used as a light texture!"),
            1)
            << c.text;
        EXPECT_FALSE(boolAt(*omni, kLightUseTexture));
        EXPECT_EQ(omni->prop(kLightProjectorTexFilepath)->value().string(), "");
        EXPECT_FLOAT_EQ(floatAt(*omni, kLightIntensity), 1.0f);
    }
}

// ---- Environment ------------------------------------------------------------------------------

TEST_F(LightImportTest, TheFirstEnabledDomeIsTheEnvironment) {
    parse(
        "LightDome d1 { color=AColor(2, 1, 0.5, 1); intensity=3; }\n"
        "LightDome off { enabled=0; }\n"
        "LightDome d2 { intensity=1; }\n");
    environment({"off", "d1", "d2"}, nullptr);
    EXPECT_EQ(log.count("2 enabled dome lights found in the scene. Using 'd1' as environment."), 1);
    const SceneEnvironment& env = scene->lights().environment();
    EXPECT_EQ(env.imported, 1);
    EXPECT_EQ(env.mode, 1);
    expectColour(env.color, 1, 0.5f, 0.25f, "dome");
    EXPECT_FLOAT_EQ(env.intensity, 6.0f);
    EXPECT_EQ(scene->lights().envHasSun(), 0);
    // Domes are the environment, never lights.
    EXPECT_EQ(import("d1"), nullptr);
}

TEST_F(LightImportTest, NothingIsDecidedWithoutDomeSettingsOrForce) {
    parse("LightDome off { enabled=0; }\n");
    environment({"off"}, nullptr);
    EXPECT_EQ(scene->lights().environment().imported, 0);
}

TEST_F(LightImportTest, TheSkyTakesTheNamedSunOrTheSkySunItMadeBefore) {
    parse(
        "SunLight sun { intensity_multiplier=2; }\n"
        "TexSky sky { sun=sun; turbidity=4; }\n"
        "TexSky lone { turbidity=5; }\n"
        "SettingsEnvironment named { gi_tex=sky; }\n"
        "SettingsEnvironment own { gi_tex=lone; }\n");
    LightEx* sun = import("sun");
    ASSERT_NE(sun, nullptr);
    environment({}, "named");
    EXPECT_EQ(scene->lights().environment().mode, 2);
    EXPECT_EQ(scene->lights().envSun(), sun);
    EXPECT_EQ(scene->lights().envUseTexture(), 2);

    // A sky without a sun of the scene makes its own, and finds it again the next time.
    environment({}, "own");
    LightEx* made = scene->lights().envSun();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, sun);
    EXPECT_EQ(made->skySun, 1);
    EXPECT_EQ(made->kind(), 10);
    EXPECT_EQ(made->name, "lone");
    EXPECT_FALSE(boolAt(*made, kLightEnabled));
    // The sky's parameters stay in the sun's properties.
    EXPECT_FLOAT_EQ(made->properties().findProperty("turbidity")->getFloat(), 5.0f);
    const int32_t count = scene->lightObjects().count();
    environment({}, "own");
    EXPECT_EQ(scene->lights().envSun(), made);
    EXPECT_EQ(scene->lightObjects().count(), count);
}

TEST_F(LightImportTest, ABitmapEnvironmentOfAMaxSceneIsFlipped) {
    struct Case {
        int32_t host;
        float offset;
        bool flip;
        float rotation;
    };
    for (const Case c :
         {Case{1, 0.25f, true, 0.75f}, Case{1, 0.0f, true, 0.5f}, Case{2, 0.25f, false, 0.75f}}) {
        parse(
            "UVWGenEnvironment uvw { uvw_transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
            "Vector(0, 0, 1)), Vector(" +
            std::to_string(c.offset) +
            ", 0, 0)); }\n"
            "BitmapBuffer buffer { file=\"sky.exr\"; }\n"
            "TexBitmap bitmap { bitmap=buffer; uvwgen=uvw; }\n"
            "SettingsEnvironment settings { gi_tex=bitmap; gi_tex_mult=2; }\n");
        context.hostKind = c.host;
        environment({}, "settings");
        const SceneEnvironment& env = scene->lights().environment();
        const std::string what = std::to_string(c.host) + " " + std::to_string(c.offset);
        EXPECT_EQ(env.mode, 1) << what;
        EXPECT_EQ(env.imagePath, "sky.exr") << what;
        EXPECT_EQ(env.flipHorizontal, c.flip ? 1 : 0) << what;
        EXPECT_NEAR(env.rotation, c.rotation, 1e-5f) << what;
        EXPECT_FLOAT_EQ(env.intensity, 2.0f) << what;
    }
}

// The environment bitmap's transfer function goes with its image: linear by default and for a
// gamma of 1, the gamma's inverse as the power of "Gamma corrected", sRGB and automatic as named.
TEST_F(LightImportTest, AnEnvironmentBitmapKeepsItsTransferFunction) {
    const struct {
        const char* settings;
        int32_t transfer;
        float power;
    } cases[] = {
        {"", 0, 1.0f},
        {"transfer_function=0;", 0, 1.0f},
        {"transfer_function=1; gamma=1;", 0, 1.0f},
        {"transfer_function=1; gamma=0.5;", 1, 2.0f},
        {"transfer_function=2;", 2, 1.0f},
        {"color_space=2;", 2, 1.0f},
        {"transfer_function=3;", 3, 1.0f},
    };
    for (const auto& c : cases) {
        parse(std::string("BitmapBuffer buffer { file=\"sky.png\"; ") + c.settings +
              " }\n"
              "TexBitmap bitmap { bitmap=buffer; }\n"
              "SettingsEnvironment settings { gi_tex=bitmap; }\n");
        environment({}, "settings");
        const SceneEnvironment& env = scene->lights().environment();
        EXPECT_EQ(env.imagePath, "sky.png") << c.settings;
        EXPECT_EQ(env.imageTransfer, c.transfer) << c.settings;
        EXPECT_FLOAT_EQ(env.imagePower, c.power) << c.settings;
    }
}

// An environment bitmap that is an image sequence shows the load's frame, and each animation
// step moves its image path to the frame of the time in its file's frame rate.
TEST_F(LightImportTest, AnEnvironmentImageSequenceFollowsTheAnimationTime) {
    parse(
        "BitmapBuffer buffer { file=\"sky_000.exr\"; frame_sequence=1; }\n"
        "TexBitmap bitmap { bitmap=buffer; }\n"
        "BitmapBuffer still_buffer { file=\"still_000.exr\"; }\n"
        "TexBitmap still { bitmap=still_buffer; }\n"
        "SettingsEnvironment settings { gi_tex=bitmap; }\n"
        "SettingsEnvironment still_settings { gi_tex=still; }\n");
    context.currentFrame = 5;
    context.sourceNumber = 3;
    environment({}, "settings");
    SceneEnvironment& env = scene->lights().environment();
    EXPECT_EQ(env.imagePath, "sky_005.exr");
    EXPECT_EQ(env.sequenceFile, "sky_000.exr");
    SourceLookup lookup;
    const struct {
        double seconds;
        bool changed;
        const char* path;
    } cases[] = {{0.52, true, "sky_012.exr"},
                 {0.521, true, "sky_013.exr"},
                 {0.53, false, "sky_013.exr"},
                 {0.0, true, "sky_000.exr"}};
    for (const auto& c : cases) {
        env.imagePathChanged = 0;
        EXPECT_EQ(refreshAnimatedEnvironment(*scene, c.seconds, SourceLookup::source, &lookup), c.changed)
            << c.seconds;
        EXPECT_EQ(lookup.asked, 3);
        EXPECT_EQ(env.imagePath, c.path) << c.seconds;
        EXPECT_EQ(env.imagePathChanged, c.changed ? 1 : 0) << c.seconds;
    }
    // A live-link host sends its own frames: the sequence shows the load's frame only.
    context.liveLink = true;
    environment({}, "settings");
    EXPECT_EQ(env.imagePath, "sky_005.exr");
    EXPECT_EQ(env.sequenceFile, "");
    context.liveLink = false;
    // A still image keeps its path whatever the time.
    environment({}, "still_settings");
    EXPECT_EQ(env.imagePath, "still_000.exr");
    EXPECT_EQ(env.sequenceFile, "");
    EXPECT_FALSE(refreshAnimatedEnvironment(*scene, 1.0, SourceLookup::source, &lookup));
    EXPECT_EQ(env.imagePath, "still_000.exr");
    EXPECT_EQ(env.imagePathChanged, 0);
}

TEST_F(LightImportTest, ATextureChainThatComesBackEndsTheEnvironmentWithoutATexture) {
    parse(
        "TexRGBTintMax a { texture=b; }\nTexRGBTintMax b { texture=a; }\n"
        "SettingsEnvironment settings { gi_tex=a; }\n");
    environment({}, "settings");
    EXPECT_EQ(log.count("Unsupported texture with type 'TexRGBTintMax' used as an environment texture!"), 1);
    EXPECT_EQ(scene->lights().environment().mode, 1);
    EXPECT_EQ(scene->lights().environment().imagePath, "");
}

// A colour operation on the dome's texture: its first colour times a plain multiplier is the
// bitmap at that intensity, as the operation's node gives it; an output the environment does
// not compute, or a mapped multiplier, shows the bitmap with a warning naming the operation.
TEST_F(LightImportTest, AColourOperationOnTheDomesTextureScalesItOrIsNamed) {
    const struct {
        const char* operation;  // its lines besides color_a
        const char* output;
        float intensity;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"mult_a=2;", "", 6, nullptr},
        {"mult_a=2;", "::result_a", 6, nullptr},
        {"mult_a=2; color_b=AColor(1, 0, 0, 1);", "::product", 3,
         "Environment texture 'operation' (TexAColorOp) gives its output 'product', which the environment "
         "does not compute: it shows the operation's first colour instead."},
        {"mult_a=ramp;", "", 3,
         "Environment texture 'operation' (TexAColorOp) scales its first colour by a map, which the "
         "environment does not apply: it shows the first colour unscaled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + c.output);
        log.clear();
        parse(std::string("BitmapBuffer buffer { file=\"sky.png\"; }\nTexBitmap bitmap { bitmap=buffer; }\n"
                          "TexChecker ramp { }\nTexAColorOp operation { color_a=bitmap; ") +
              c.operation + " }\nLightDome dome { use_dome_tex=1; dome_tex=operation" + c.output +
              "; intensity=3; }\n");
        environment({"dome"}, nullptr);
        const SceneEnvironment& env = scene->lights().environment();
        EXPECT_EQ(env.imagePath, "sky.png");
        EXPECT_FLOAT_EQ(env.intensity, c.intensity);
        EXPECT_EQ(log.count("Environment texture"), c.warning ? 1 : 0);
        if (c.warning) EXPECT_EQ(log.count(c.warning), 1);
    }
}

TEST_F(LightImportTest, TheModeIsNeverZeroAndTheLightLevelIsSplit) {
    parse(
        "TexBitmap nobuffer { }\n"
        "SettingsEnvironment settings { gi_tex=nobuffer; global_light_level=Color(4, 2, -1); }\n");
    environment({}, "settings");
    const SceneEnvironment& env = scene->lights().environment();
    EXPECT_EQ(env.mode, 1);
    EXPECT_FLOAT_EQ(env.lightLevel, 4.0f);
    EXPECT_FLOAT_EQ(env.lightLevelColor[0], 1.0f);
    EXPECT_FLOAT_EQ(env.lightLevelColor[1], 0.5f);
    EXPECT_FLOAT_EQ(env.lightLevelColor[2], 0.0f);
}

// The settings' background colour is what the camera sees and their lighting colour what lights
// the scene: a background apart only where the two differ.
TEST_F(LightImportTest, TheSettingsBackgroundIsSeenApartFromTheLightingColour) {
    struct Case {
        const char* settings;
        int32_t mode;
        float colour[3];
        float intensity;
    };
    const Case cases[] = {
        {"bg_color=Color(0.1, 0.2, 0.9); gi_color=Color(0.8, 0.8, 0.8);", 1, {0.1f, 0.2f, 0.9f}, 1},
        {"bg_color=Color(0.8, 0.8, 0.8); gi_color=Color(0.8, 0.8, 0.8);", 0, {}, 1},
        // Above 1 the largest component goes into the intensity, as for the lighting.
        {"bg_color=Color(4, 2, 1); bg_tex_mult=0.5; gi_color=Color(1, 1, 1);", 1, {1, 0.5f, 0.25f}, 2},
        // Without the background switch the camera sees the lighting environment.
        {"use_bg=0; bg_color=Color(0.1, 0.2, 0.9); gi_color=Color(0.8, 0.8, 0.8);", 0, {}, 1},
        // A lighting texture without a background texture: the background colour.
        {"gi_tex=bitmap; bg_color=Color(0, 0, 0.5);", 1, {0, 0, 0.5f}, 1},
        // One texture for both: the environment as it is.
        {"gi_tex=bitmap; bg_tex=bitmap;", 0, {}, 1},
    };
    for (const Case& c : cases) {
        parse(
            std::string("BitmapBuffer buffer { file=\"sky.exr\"; }\nTexBitmap bitmap { bitmap=buffer; }\n") +
            "SettingsEnvironment settings { " + c.settings + " }\n");
        environment({}, "settings");
        const SceneEnvironment& env = scene->lights().environment();
        EXPECT_EQ(env.backgroundMode, c.mode) << c.settings;
        if (c.mode == 1) {
            expectColour(env.backgroundColor, c.colour[0], c.colour[1], c.colour[2], c.settings);
            EXPECT_FLOAT_EQ(env.backgroundIntensity, c.intensity) << c.settings;
        }
        PropertyDescriptionsManager manager;
        RendererOptions options(manager);
        options.bg_mode->setValue(Variant(int32_t(2)));
        applyEnvironmentOptions(env, false, options);
        EXPECT_EQ(options.bg_mode->getInt(), c.mode) << c.settings;
        if (c.mode == 1) {
            expectColour(options.bg_color->getFloats(), c.colour[0], c.colour[1], c.colour[2], c.settings);
            EXPECT_FLOAT_EQ(options.bg_intensity->getFloat(), c.intensity) << c.settings;
        }
    }
    // The lighting keeps its own colour.
    parse("SettingsEnvironment settings { bg_color=Color(0.1, 0.2, 0.9); gi_color=Color(0.8, 0.7, 0.6); }\n");
    environment({}, "settings");
    expectColour(scene->lights().environment().color, 0.8f, 0.7f, 0.6f, "lighting");
    // A background texture of its own is not shown apart, and the user is told.
    parse(
        "BitmapBuffer a { file=\"a.exr\"; }\nTexBitmap ta { bitmap=a; }\n"
        "BitmapBuffer b { file=\"b.exr\"; }\nTexBitmap tb { bitmap=b; }\n"
        "SettingsEnvironment settings { gi_tex=ta; bg_tex=tb; }\n");
    environment({}, "settings");
    EXPECT_EQ(scene->lights().environment().backgroundMode, 0);
    EXPECT_EQ(log.count("The environment's background texture 'tb' is not the texture that lights the scene"),
              1);
}

TEST_F(LightImportTest, TheDecidedEnvironmentGoesIntoTheRendererOptions) {
    parse(
        "SunLight sun { clouds_on=1; clouds_density=0.75; }\n"
        "TexSky sky { sun=sun; }\n"
        "SettingsEnvironment settings { gi_tex=sky; }\n");
    ASSERT_NE(import("sun"), nullptr);
    environment({}, "settings");
    PropertyDescriptionsManager manager;
    RendererOptions options(manager);
    applyEnvironmentOptions(scene->lights().environment(), scene->lights().envHasSun() != 0, options);
    EXPECT_EQ(options.env_use_texture->getInt(), 2);
    EXPECT_TRUE(options.env_has_sun->getBool());
    EXPECT_TRUE(options.env_cloud_enable->getBool());
    EXPECT_FLOAT_EQ(options.env_cloud_density->getFloat(), 0.75f);
    // What the file leaves out comes from the plugin's own defaults.
    EXPECT_FLOAT_EQ(options.env_cloud_variety->getFloat(), 0.3f);
    // An environment no load decided leaves the options alone.
    SceneEnvironment none;
    none.mode = 1;
    applyEnvironmentOptions(none, false, options);
    EXPECT_EQ(options.env_use_texture->getInt(), 2);
}

}  // namespace
}  // namespace nebx
