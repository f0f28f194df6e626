// Lights and environments of tsscene files loaded through the scene's own loading entry with
// the light and environment converters installed, on a software device.
#include "src/import/tsscene_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "src/gpu/test_devices_test.h"
#include "src/import/device_scene_fixture_test.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/lights/light_preparation.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

// The sample test looks for the complement of this number, ~4 or -5, in the material word of the
// placed quad.
constexpr int32_t kLightMeshMaterial = 4;

// The light-mesh plugins get one built-in material; the rest keep the request keeper's answer.
struct LightMeshMaterials : TssceneMaterialConverter {
    int32_t convertLightMeshMaterial(Scene&, TsUtils::ZelkPlugin*, TssceneLoad&) override {
        ++lightMeshes;
        return kLightMeshMaterial;
    }
    // Counts the calls, so a test can tell that a mesh light asked for its material exactly once.
    int lightMeshes = 0;
};

// The import's services with the light converters installed, as the hub installs them.
struct LightImportServices : SceneImportServices {
    LightImportServices() {
        converters.loadLight = loadTssceneLight;
        converters.loadEnvironment = loadTssceneEnvironment;
        // The table keeps a pointer into this same object, so the services must stay where they
        // are while a load can use them.
        converters.materials = &materials;
    }
    void createDefaultSun(Scene& scene, bool upAxisY, bool enabled) override {
        // The qualified name is needed: a plain createDefaultSun would find this member and call
        // itself without end.
        nebx::createDefaultSun(scene, upAxisY, enabled);
    }
    LightMeshMaterials materials;
};

class TssceneLightsTest : public testing::DeviceSceneTest<LightImportServices> {
protected:
    void SetUp() override {
        testing::lightRegistry();
        DeviceSceneTest::SetUp();
    }
    TsUtils::ErrorCode load(const std::string& path, bool defaultSun = false) {
        SceneLoadOptions options;
        options.createDefaultSun = defaultSun ? 1 : 0;
        TsUtils::ErrorCode err;
        SceneLoadResult result;
        // Each load of these tests uses kLoadNewScene, the mode for which loadTssceneEnvironment
        // sets its force flag.
        return scene->loadScene(err, path.c_str(), kLoadNewScene, false, options, result);
    }
    TsUtils::ErrorCode loadText(const std::string& text, bool defaultSun = false) {
        // An assignment alone would build the new file before destroying the old one, so the old
        // one is let go first.
        file.reset();  // the old file has the same path
        file = std::make_unique<testing::ScratchFile>("lights.tsscene", text);
        return load(file->path(), defaultSun);
    }
    // Gives the first light of that name, or null. Removed lights can still be in the list, so
    // they are passed over by their flag.
    LightEx* light(const char* name) const {
        for (LightEx* l : scene->lightObjects())
            if (!l->removed && std::strcmp(l->name.c_str(), name) == 0) return l;
        return nullptr;
    }

    std::unique_ptr<testing::ScratchFile> file;
};

// The light must have a property of this name, since the lookup's result is used unchecked.
float floatAt(const LightEx& l, const char* name) { return l.properties().findProperty(name)->getFloat(); }

TEST_F(TssceneLightsTest, TheLightSampleLoadsEveryLight) {
    ASSERT_TRUE(load(std::string(KESTRIX_SAMPLES_DIR) + "/lights_sample.tsscene").isOk());
    EXPECT_EQ(log.count("Light plugins found: 5 ."), 1);
    EXPECT_EQ(log.count("Loading light "), 5);
    EXPECT_EQ(log.count("Loaded 'lights_sample' | 2 nodes, 5 lights"), 1);
    EXPECT_EQ(log.count("skipped"), 0);
    EXPECT_EQ(scene->stats().lights, 5);
    EXPECT_EQ(scene->stats().skippedLights, 0);
    // The last column tells whether the light has an instance in the scene: the rectangle, sphere
    // and mesh lights do, while the IES spot and the sun keep a negative instanceId.
    const struct {
        const char* name;
        int32_t kind;
        bool instance;
    } expected[] = {{"rect_light", 7, true},
                    {"sphere_light", 8, true},
                    {"ies_spot", 6, false},
                    {"sun", 10, false},
                    {"mesh_light", 11, true}};
    for (const auto& e : expected) {
        LightEx* l = light(e.name);
        ASSERT_NE(l, nullptr) << e.name;
        EXPECT_EQ(l->kind(), e.kind) << e.name;
        EXPECT_EQ(l->instanceId >= 0, e.instance) << e.name;
    }
    // The mesh light's quad is an instance of its own mesh at its place, with its emissive
    // material, and counts as a light, not a node.
    EXPECT_EQ(services.materials.lightMeshes, 1);
    const TLASInstance* quad = scene->tlas()->findInstance(light("mesh_light")->instanceId);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->materialWord, builtInMaterialWord(~kLightMeshMaterial));
    EXPECT_FLOAT_EQ(quad->transform.offs.x, -2.0f);
    EXPECT_FLOAT_EQ(quad->transform.offs.y, 1.0f);
    EXPECT_FLOAT_EQ(quad->transform.offs.z, 1.0f);
    BLASWrapper* mesh = scene->tlas()->getInstanceBLAS(light("mesh_light")->instanceId);
    ASSERT_NE(mesh, nullptr);
    // The offsets are brought up to date before one is read, so the check below sees the mesh
    // light that was just loaded.
    scene->tlas()->updateLightGeometryOffsets();
    EXPECT_GE(scene->tlas()->lightGeometryOffset(mesh), 0);
    // The sky of the environment has the file's sun.
    EXPECT_EQ(scene->lights().environment().mode, 2);
    // Compares pointers: the environment refers to the very light in the scene's list, not to an
    // equal one.
    EXPECT_EQ(scene->lights().envSun(), light("sun"));
    EXPECT_FLOAT_EQ(floatAt(*light("sun"), "turbidity"), 2.5f);
}

TEST_F(TssceneLightsTest, AnimatedLightParametersFollowTheSceneTime) {
    // Both keyed values run linearly over frames 0 to 10, so at frame 2.5 the x position is 2.5
    // and the intensity is 1 + 2.5 = 3.5. The second light has no keys and serves as the control.
    ASSERT_TRUE(loadText("SettingsOutput output { frames_per_second=24; frames=List(List(0, 10)); }\n"
                         "LightOmni mover {\n"
                         "  transform=interpolate(\n"
                         "    (0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
                         "Vector(0, 0, 0))),\n"
                         "    (10, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
                         "Vector(10, 0, 0))));\n"
                         "  intensity=interpolate((0, 1), (10, 11));\n"
                         "}\n"
                         "LightOmni still { intensity=3; }\n")
                    .isOk());
    LightEx* mover = light("mover");
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->links, nullptr);
    const struct {
        double frame;
        // The frames go back and forth, 5, 0, 10, 2.5, so a value that only followed time forwards
        // would be caught.
        float x, intensity;
    } cases[] = {{5, 5, 6}, {0, 0, 1}, {10, 10, 11}, {2.5, 2.5, 3.5}};
    for (const auto& c : cases) {
        // Takes the flag left by the load or the previous step, so that the 1 expected below comes
        // from this time change.
        scene->lights().takeLightsDirty();
        // The scene time is in seconds: at 24 frames per second, frame 5 is about 0.208.
        scene->setAnimationTime(c.frame / 24.0, 0);
        // The translation follows the nine matrix values, so index 9 is x.
        EXPECT_NEAR(mover->transform[9], c.x, 1e-4f) << c.frame;
        EXPECT_NEAR(floatAt(*mover, "intensity"), c.intensity, 1e-4f) << c.frame;
        EXPECT_EQ(scene->lights().lightsDirty(), 1) << c.frame;
        EXPECT_FLOAT_EQ(floatAt(*light("still"), "intensity"), 3.0f);
    }
    // A light without keys links nothing.
    EXPECT_EQ(light("still")->links, nullptr);
}

TEST_F(TssceneLightsTest, AMeshLightWhoseMeshFailsIsReportedAndNotCounted) {
    // The mesh light names no geometry, so its placement fails. The omni light after it shows that
    // the load goes on and still ends without an error.
    ASSERT_TRUE(loadText("LightMesh panel { }\nLightOmni omni { }\n").isOk());
    EXPECT_EQ(log.count("LightMesh 'panel' is missing its geometry or it cannot be loaded, skipping it! ("),
              1);
    EXPECT_EQ(log.count("| 0 nodes, 1 lights"), 1);
    EXPECT_EQ(scene->stats().lights, 1);
    // The failed mesh light must leave no instance group behind in the scene.
    EXPECT_EQ(scene->tlas()->instanceGroups.count(), 0);
}

// Values no exporter writes load without harm: the lights are there, a black IES colour
// stays black, and the mesh light whose mesh is missing is left out.
TEST_F(TssceneLightsTest, OutlandishValuesLoadWithoutHarm) {
    // 1e39 is beyond the largest float, about 3.4e38, so it cannot be held as a finite float in a
    // colour or a position. The negative radius and segment count and the all-zero matrix, which
    // gives the sun no direction, try other limits.
    ASSERT_TRUE(
        loadText("LightSphere hot { color=AColor(1e39, 1, 1, 1); radius=-5; sphere_segments=-100; }\n"
                 "LightOmni far { transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                 "Vector(0, 0, 1)), Vector(1e39, 0, 0)); }\n"
                 "SunLight flat { transform=Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), "
                 "Vector(0, 0, 0)), Vector(0, 0, 0)); }\n"
                 "LightIES dark { color=AColor(0, 0, 0, 1); ies_file=\"missing.ies\"; }\n"
                 "LightMesh lost { geometry=missing_mesh; transform=Transform(Matrix(Vector(1, 0, 0), "
                 "Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1e39, 0, 0)); }\n"
                 "SettingsEnvironment settings { gi_color=Color(1e39, 0, 0); }\n")
            .isOk());
    // Five light plugins are in the text, and only the one without its mesh is left out.
    EXPECT_EQ(scene->stats().lights, 4);
    for (const char* name : {"hot", "far", "flat", "dark"}) ASSERT_NE(light(name), nullptr) << name;
    const float* dark = light("dark")->properties().findProperty("color")->getFloats();
    // An exact comparison that also fails for NaN, which a division by the brightness of a black
    // colour would give. The missing IES file does not drop the light either.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dark[k], 0.0f);
    // The settings alone give mode 1; the sample above, whose environment has a sky, gives 2.
    EXPECT_EQ(scene->lights().environment().mode, 1);
}

TEST_F(TssceneLightsTest, ANewSceneWithoutASunGetsTheDefaultSun) {
    // The file has neither a sun nor environment settings, so the sun found below can only come
    // from the createDefaultSun option, which reaches the light import through the context.
    ASSERT_TRUE(loadText("LightOmni omni { }\n", true).isOk());
    ASSERT_NE(scene->lights().envSun(), nullptr);
    EXPECT_EQ(scene->lights().envSun()->kind(), 10);
    EXPECT_EQ(scene->lights().envHasSun(), 1);
    EXPECT_EQ(scene->lights().environment().imported, 1);
    EXPECT_EQ(scene->lights().environment().mode, 1);
    // Without the option the scene has no sun.
    ASSERT_TRUE(loadText("LightOmni omni { }\n").isOk());
    // The same scene is loaded a second time, so this also shows that the default sun of the first
    // load is gone.
    EXPECT_EQ(scene->lights().envSun(), nullptr);
    EXPECT_EQ(scene->lights().envHasSun(), 0);
}

TEST_F(TssceneLightsTest, AnInstancerPlacesItsLightsThroughTheLightImport) {
    const char* identity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";
    const char* zero =
        "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(0, 0, 0))";
    // The lamp has its own offset of 0.5 in z, which makes it possible to see whether an instance
    // keeps the lamp's transform or replaces it.
    std::string text = "LightSphere lamp { transform=Transform(" + std::string(identity) +
                       ", Vector(0, 0, 0.5)); intensity=5; radius=0.1; }\nInstancer lamps { instances=List(0";
    for (int i = 0; i < 2; ++i)
        text += ", List(" + std::to_string(i) + ", Transform(" + identity + ", Vector(" +
                std::to_string(4 * i - 2) + ", 3, 1)), " + zero + ", lamp)";
    ASSERT_TRUE(loadText(text + "); }\n").isOk());
    // The plugin itself, and once per instance after the instance's transform.
    EXPECT_EQ(scene->stats().lights, 3);
    int placed = 0, own = 0;
    for (LightEx* l : scene->lightObjects()) {
        if (l->removed) continue;
        const float x = l->transform[9], y = l->transform[10], z = l->transform[11];
        // A light still at (0, 0, 0.5) is the plugin's own one, as both instances move theirs away
        // from x = 0.
        if (std::fabs(x) < 1e-5f && std::fabs(y) < 1e-5f && std::fabs(z - 0.5f) < 1e-5f) {
            ++own;
            continue;
        }
        EXPECT_TRUE(std::fabs(x + 2) < 1e-5f || std::fabs(x - 2) < 1e-5f) << x;
        EXPECT_NEAR(y, 3.0f, 1e-5f);
        // The instance's 1 plus the lamp's own 0.5; a light that ignored the lamp's transform
        // would be at 1.
        EXPECT_NEAR(z, 1.5f, 1e-5f);
        ++placed;
    }
    // The three lights counted above must split into one at the lamp's own place and two placed by
    // the instancer.
    EXPECT_EQ(own, 1);
    EXPECT_EQ(placed, 2);
}

}  // namespace
}  // namespace nebx
