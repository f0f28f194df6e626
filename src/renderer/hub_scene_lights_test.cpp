// The light sample through the real hub and core: every light of the file in the scene's
// light table as its conversion leaves it (the spot with its profile), the sky's sun as the
// environment sun, and the mesh light's quad rendering in its emission colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Data/records/lights.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "src/materials/material_manager.h"
#include "src/materials/shading_graph.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/renderer/hub_material_manager.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/animated_meshes.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_manager.h"

using namespace nebx;

namespace {

constexpr const char* kLightsSample = "../../samples/lights_sample.tsscene";

// The light of that name the scene still has, or null.
LightEx* lightNamed(Scene& scene, const char* name) {
    for (LightEx* l : scene.lightObjects())
        if (!l->removed && std::strcmp(l->name.c_str(), name) == 0) return l;
    return nullptr;
}

class HubSceneLightsTest : public nebx::testing::KernelCoreTest {
protected:
    HubSceneLightsTest() : nebx::testing::KernelCoreTest(64, 48) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(kLightsSample, -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    }
    LightEx* light(const char* name) const { return lightNamed(*core->scene(), name); }
    static const Property* prop(const LightEx& l, const char* name) {
        return l.properties().findProperty(name);
    }
};

TEST_F(HubSceneLightsTest, EveryLightOfTheSampleIsInTheLightTableAsConverted) {
    Scene& scene = *core->scene();
    EXPECT_EQ(scene.stats().lights, 5);
    EXPECT_EQ(scene.stats().skippedLights, 0);
    const struct {
        const char* name;
        int32_t kind;
        float position[3];
        float colour[3];
        float intensity;
    } expected[] = {
        {"rect_light", 7, {0, 0, 3}, {1, 0.9f, 0.8f}, 30},
        // (2, 1, 0.5) in radiant units: brought to 1 with the intensity doubled.
        {"sphere_light", 8, {3, 2, 1.5f}, {1, 0.5f, 0.25f}, 10},
        // The colour over its mean, times the filter; the power the file gives.
        {"ies_spot", 6, {-3, 1, 3}, {1, 0.5f, 0.25f}, 12000},
        // The file's intensity multiplier: the evening sun of the sample.
        {"sun", 10, {-50, -50, 70.71068f}, {1, 0.95f, 0.9f}, 0.005f},
        {"mesh_light", 11, {-2, 1, 1}, {0.2f, 0.6f, 1}, 1},
    };
    for (const auto& e : expected) {
        const LightEx* l = light(e.name);
        ASSERT_NE(l, nullptr) << e.name;
        EXPECT_EQ(l->kind(), e.kind) << e.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(l->transform[9 + k], e.position[k], 1e-4f) << e.name << " " << k;
            EXPECT_NEAR(prop(*l, "color")->getFloats()[k], e.colour[k], 1e-5f) << e.name << " " << k;
        }
        // Relative for the dim sun, whose 0.005 a tolerance of 1e-4 would hardly pin.
        EXPECT_NEAR(prop(*l, "intensity")->getFloat(), e.intensity, std::min(1e-4f, 1e-3f * e.intensity))
            << e.name;
    }
    // The rectangle and sphere sizes. After the load's GPU light update the area lights'
    // instances (the mesh light's quad too) take the rays a visible light meets and name
    // their light records.
    EXPECT_FLOAT_EQ(prop(*light("rect_light"), "u_size")->getFloat(), 0.5f);
    EXPECT_FLOAT_EQ(prop(*light("sphere_light"), "radius")->getFloat(), 0.3f);
    for (const char* area : {"rect_light", "sphere_light", "mesh_light"}) {
        const LightEx& l = *light(area);
        const TLASInstance* instance = scene.tlas()->findInstance(l.instanceId);
        ASSERT_NE(instance, nullptr) << area;
        EXPECT_EQ(instance->instanceMask & 0x7F, 0x37u) << area;
        ASSERT_GE(l.gpuLightIndex, 0) << area;
        EXPECT_NE(instance->materialWord & kLightWordBit, 0u) << area;
        EXPECT_EQ(instance->materialWord & 0xFFFFFFu, uint32_t(l.gpuLightIndex)) << area;
    }
    EXPECT_EQ(scene.gpuLights().totalCount, 5);
    EXPECT_EQ(scene.gpuLights().distantCount, 1) << "the sun";
    EXPECT_EQ(scene.gpuLights().triangleCount, 2) << "the quad";
    // The profile beside the file is read: its peak of 2400 cd and a power of its own; the
    // intensity stays the power the file gives (mode 2).
    const LightEx& spot = *light("ies_spot");
    const std::string iesFile = prop(spot, "ies_file")->value().string().c_str();
    EXPECT_NE(iesFile.find("samples/lights_sample_spot.ies"), std::string::npos) << iesFile;
    EXPECT_TRUE(spot.iesProfile.valid());
    EXPECT_EQ(prop(spot, "ies_intensity_mode")->getInt(), 2);
    EXPECT_NEAR(prop(spot, "ies_max_intensity")->getFloat(), 2400.0f, 0.5f);
    EXPECT_GT(prop(spot, "ies_integrated_power")->getFloat(), 0.0f);
    // The sun stands 45 degrees high; it is the sky's sun.
    const LightEx& sun = *light("sun");
    EXPECT_NEAR(prop(sun, "altitude")->getFloat(), 45.0f, 0.01f);
    EXPECT_FLOAT_EQ(prop(sun, "turbidity")->getFloat(), 2.5f);
    EXPECT_EQ(scene.lights().envSun(), &sun);
    EXPECT_EQ(scene.lights().environment().mode, 2);
}

// The quad left of the cube: about pixels 15 to 22 across and 20 to 27 down at 64 x 48.
TEST_F(HubSceneLightsTest, TheMeshLightsQuadShowsItsEmission) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    ASSERT_EQ(core->scene()->brokenState(), 0);
    const std::vector<float> v = accumulated();
    const size_t i = size_t(4 * (23 * coreWidth + 18));
    ASSERT_GT(v[i + 3], 0.0f);
    const float r = v[i] / v[i + 3], g = v[i + 1] / v[i + 3], b = v[i + 2] / v[i + 3];
    EXPECT_NEAR(r, 0.2f, 0.05f) << r << " " << g << " " << b;
    EXPECT_NEAR(g, 0.6f, 0.05f);
    EXPECT_NEAR(b, 1.0f, 0.05f);
}

// The light sample with its mesh light showing a texture, and a second mesh light showing
// the same one: both take one material of the hub's manager, which counts them as users,
// while each quad keeps its own emissive material.
class HubSceneLightTexturesTest : public nebx::testing::KernelCoreTest {
protected:
    void TearDown() override {
        if (!path.empty()) std::remove(path.c_str());
        KernelCoreTest::TearDown();
    }
    // Writes the scene text to fileName in the temporary folder and loads it in a new core.
    void loadSceneText(const char* fileName, const std::string& text) {
        path = kxos::scratchPath(fileName);
        std::ofstream(path) << text;
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(path.c_str(), -1, options, nullptr));
    }
    std::string path;
};

TEST_F(HubSceneLightTexturesTest, MeshLightsThatShowOneTextureShareItsMaterial) {
    ASSERT_TRUE(std::filesystem::exists(kLightsSample));
    std::string scene = kxos::fileContent(kLightsSample);
    const std::string head = "LightMesh mesh_light {\n";
    const size_t at = scene.find(head);
    ASSERT_NE(at, std::string::npos);
    char* image = realpath("../../samples/textures/quadrants.png", nullptr);
    ASSERT_NE(image, nullptr);
    const std::string texture = std::string("BitmapBuffer panel_buffer {\n  file=\"") + image +
                                "\";\n}\nTexBitmap panel_tex {\n  bitmap=panel_buffer;\n}\n";
    std::free(image);
    scene.replace(at, head.size(), texture + head + "  use_tex=1;\n  tex=panel_tex;\n");
    // The second light on a mesh of its own, in lumens, hidden from the camera and from
    // reflections and lit on both sides.
    const size_t mesh = scene.find("GeomStaticMesh light_quad_mesh {");
    ASSERT_NE(mesh, std::string::npos);
    const size_t meshEnd = scene.find("}\n", mesh);
    ASSERT_NE(meshEnd, std::string::npos);
    std::string second = scene.substr(mesh, meshEnd + 2 - mesh);
    second.replace(0, std::strlen("GeomStaticMesh light_quad_mesh"), "GeomStaticMesh light_quad_mesh_b");
    scene += second;
    scene +=
        "LightMesh mesh_light_b {\n"
        "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(2, 1, 1));\n"
        "  geometry=light_quad_mesh_b;\n  use_tex=1;\n  tex=panel_tex;\n  units=1;\n  invisible=1;\n"
        "  affectReflections=0;\n  doubleSided=1;\n}\n";
    coreWidth = 64;
    coreHeight = 48;
    ASSERT_NO_FATAL_FAILURE(loadSceneText("lights_textured.tsscene", scene));
    Scene& s = *core->scene();
    EXPECT_EQ(s.stats().lights, 6);
    LightEx* lights[2] = {lightNamed(s, "mesh_light"), lightNamed(s, "mesh_light_b")};
    ASSERT_NE(lights[0], nullptr);
    ASSERT_NE(lights[1], nullptr);
    const int32_t material = lights[0]->lightTextureMaterial;
    ASSERT_LT(material, 0);
    EXPECT_EQ(lights[1]->lightTextureMaterial, material);
    MaterialManager& manager = *internals(core).hub()->materials->manager;
    const MaterialEx* shown = manager.getMaterial(material);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->fromTexture);
    EXPECT_EQ(shown->users, 2);
    ASSERT_NE(shown->inputGraph, nullptr);
    EXPECT_GE(manager.brdfRecords[~material].emission.resultSlot, 0);
    for (LightEx* l : lights) {
        EXPECT_TRUE(l->properties().findProperty("rect_has_texture")->getBool()) << l->name.c_str();
        EXPECT_TRUE(l->properties().findProperty("use_texture")->getBool()) << l->name.c_str();
        const TLASInstance* quad = s.tlas()->findInstance(l->instanceId);
        ASSERT_NE(quad, nullptr) << l->name.c_str();
        EXPECT_NE(quad->materialWord, builtInMaterialWord(~material)) << l->name.c_str();
        EXPECT_NE(quad->materialWord, builtInMaterialWord(~0x7FFFFFFF)) << l->name.c_str();
    }
    // The units and switches as the conversion reads them; a power unit makes the second
    // mesh an emitter of the second kind, the default unit leaves the first of the first.
    const struct {
        const char* name;
        bool expected[2];
    } switches[] = {{"invisible", {false, true}},
                    {"affectReflections", {true, false}},
                    {"doubleSided", {false, true}},
                    {"noDecay", {false, false}},
                    {"simpleLightPortal", {false, false}}};
    for (const auto& sw : switches)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(lights[i]->properties().findProperty(sw.name)->getBool(), sw.expected[i])
                << sw.name << " " << i;
    EXPECT_EQ(lights[0]->properties().findProperty("quantity")->getInt(), 0);
    EXPECT_EQ(lights[1]->properties().findProperty("quantity")->getInt(), 1);
    for (int i = 0; i < 2; ++i) {
        const BLASWrapper* blas = s.tlas()->getInstanceBLAS(lights[i]->instanceId);
        ASSERT_NE(blas, nullptr) << i;
        EXPECT_EQ(blas->mode, i == 0 ? 1 : 2) << i;
    }
    // A duplicate shows the texture too.
    const int32_t entry = s.objectTree().addObject(nullptr, "mesh_light copy", -1, -1, 0);
    LightEx* copy = lights[0]->duplicate(entry, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lightTextureMaterial, material);
    EXPECT_EQ(shown->users, 3);
    s.removeLight(copy->slot);
    EXPECT_EQ(shown->users, 2);
    // A light that goes gives its use back; the material stays for the other.
    s.removeLight(lights[1]->slot);
    EXPECT_EQ(shown->users, 1);
    EXPECT_EQ(manager.getMaterial(material), shown);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    EXPECT_EQ(s.brokenState(), 0);
}

// A mesh light whose texture is an image sequence: its light-texture material is animated,
// and each time step gives its bitmap the texture of the frame and has the light textures
// baked again.
TEST_F(HubSceneLightTexturesTest, AMeshLightsSequenceTextureFollowsTheAnimationTime) {
    char* first = realpath("../../samples/textures/sequence_0.png", nullptr);
    ASSERT_NE(first, nullptr);
    const std::string file = first;
    std::free(first);
    const std::string text =
        "SettingsUnitsInfo units {\n  frames_scale=24;\n}\n"
        "BitmapBuffer buffer {\n  file=\"" +
        file +
        "\";\n  frame_sequence=1;\n}\n"
        "TexBitmap bitmap {\n  bitmap=buffer;\n}\n"
        "GeomStaticMesh quad {\n"
        "  vertices=ListVector(Vector(-1, 0, -1), Vector(1, 0, -1), Vector(1, 0, 1), "
        "Vector(-1, 0, 1));\n"
        "  faces=ListInt(0, 1, 2, 0, 2, 3);\n  normals=ListVector(Vector(0, -1, 0));\n"
        "  faceNormals=ListInt(0, 0, 0, 0, 0, 0);\n}\n"
        "LightMesh panel {\n  geometry=quad;\n  use_tex=1;\n  tex=bitmap;\n}\n";
    ASSERT_NO_FATAL_FAILURE(loadSceneText("mesh_light_sequence.tsscene", text));
    Scene& s = *core->scene();
    LightEx* panel = lightNamed(s, "panel");
    ASSERT_NE(panel, nullptr);
    const int32_t material = panel->lightTextureMaterial;
    ASSERT_LT(material, 0);
    TsUtils::IntHashSet& animated = s.lights().animatedLightTextureMaterials();
    EXPECT_NE(animated.find(uint32_t(material)), animated.capacity());
    MaterialManager& manager = *internals(core).hub()->materials->manager;
    const MaterialEx* shown = manager.getMaterial(material);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->inputGraph, nullptr);
    const ShadingGraph& graph = *shown->inputGraph;
    TextureManager* textures = internals(core).hub()->textureManager;
    ASSERT_NE(textures, nullptr);
    // The file of the texture the light's bitmap shows.
    const auto shownFile = [&]() -> std::string {
        if (graph.sequenceTextureRefs.count() != 1) return "no texture";
        const int32_t index = graph.sequenceTextureRefs[0].index;
        if (index < 0 || index >= textures->entryCount()) return "no texture";
        const std::string name = textures->entry(index).name.c_str();
        return name.substr(name.rfind('/') + 1);
    };
    EXPECT_EQ(shownFile(), "sequence_0.png");
    for (int32_t frame : {1, 2}) {
        (void)s.lights().takeLightTexturesDirty();
        EXPECT_TRUE(updateAnimatedMeshesAndImageSequences(s, frame / 24.0, nullptr)) << frame;
        EXPECT_EQ(shownFile(), "sequence_" + std::to_string(frame) + ".png");
        EXPECT_TRUE(s.lights().lightTexturesDirty()) << frame;
    }
    // The same frame again changes nothing of the material.
    EXPECT_FALSE(updateAnimatedMeshesAndImageSequences(s, 2 / 24.0, nullptr));
    EXPECT_EQ(shownFile(), "sequence_2.png");
}

// A 3ds Max spot whose projector is an image sequence shows, at each animation time, the
// frame of that time in its file's frame rate.
TEST_F(HubSceneLightTexturesTest, AProjectorSequenceFollowsTheAnimationTime) {
    ASSERT_NO_FATAL_FAILURE(
        loadSceneText("projector_sequence.tsscene",
                      "SettingsUnitsInfo units {\n  frames_scale=10;\n}\n"
                      "BitmapBuffer buffer {\n  file=\"projector_000.png\";\n  frame_sequence=1;\n}\n"
                      "TexBitmap bitmap {\n  bitmap=buffer;\n}\n"
                      "LightSpotMax spot {\n  projector_map=bitmap;\n}\n"));
    Scene& s = *core->scene();
    LightEx* spot = lightNamed(s, "spot");
    ASSERT_NE(spot, nullptr);
    const int32_t first = spot->projectorTexture;
    EXPECT_GE(first, 0);
    EXPECT_EQ(spot->projectorSequence.currentFrame, 0);
    s.setAnimationTime(1.26, 0);
    EXPECT_EQ(spot->projectorSequence.currentFrame, 13);  // floor(10 x 1.26 + 0.5)
    EXPECT_GE(spot->projectorTexture, 0);
    EXPECT_NE(spot->projectorTexture, first);
    s.setAnimationTime(0.0, 0);
    EXPECT_EQ(spot->projectorSequence.currentFrame, 0);
}

}  // namespace
