// Interchange files written by the tests (glTF, OBJ, PLY, FBX) opened through the scene's own
// loading entry on a software device: units and up axis, node records and merging, the
// material plugins handed to the material conversion, cameras, repeated loads and failures.
#include "src/import/interchange_import.h"

#include <assimp/material.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Data/records/camera.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_base.h"
#include "src/gpu/test_devices_test.h"
#include "src/import/device_scene_fixture_test.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/interchange_fixture_test.h"
#include "src/import/interchange_helper.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_load_shares.h"
#include "src/scene/scene_objects.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using testing::GltfNode;
using testing::GltfScene;
using testing::ScratchFile;

// What the material conversion was handed: each plugin's name and colours; ids count down
// from -1 (imported materials have negative ids).
struct RecordedMaterial {
    std::string name, type;
    std::string diffuseFile;   // the bitmap file of a diffuse texture, "" for a colour
    std::string emissionFile;  // the bitmap file of the self-illumination's texture, "" for none
    std::string uvwType;       // the diffuse texture's UVW generator, "" for none
    TsUtils::Transform uvwTransform;
    int cropU = 0, cropV = 0;  // the generator's crop (nothing outside the texture's square)
    TsUtils::AColor diffuse, reflect, refract;
    float refractIor = 0;
    float glossiness = -1, metalness = -1;  // -1: not set
    float coatAmount = -1, coatGlossiness = -1, coatIor = -1;
    int useRoughness = 0;
    std::string opacityOutput;  // the output of the texture on the opacity, "" for none
    // The diffuse and self-illumination textures' colour multipliers, -1 for none.
    TsUtils::AColor diffuseMult{-1, -1, -1, -1}, emissionMult{-1, -1, -1, -1};
    std::string bumpFile;                  // the bitmap file of the bump map, "" for none
    int bumpType = -1, bumpTransfer = -1;  // the map's type and its bitmap's transfer function
    float bumpAmount = -1;
};
struct RecordingMaterials : TssceneMaterialConverter {
    int32_t convertMaterial(Scene&, TsUtils::ZelkPlugin* plugin, TssceneLoad&) override {
        if (beforeConversion) beforeConversion();
        RecordedMaterial r;
        r.name = plugin->getPluginName() ? plugin->getPluginName() : "";
        auto color = [&](const char* name) {
            TsUtils::ZelkPluginParameter* p = plugin->getParameter(name);
            return p ? p->getAColor(0, 0) : TsUtils::AColor{-1, -1, -1, -1};
        };
        r.diffuse = color("diffuse");
        auto number = [&](const char* name, float otherwise) {
            TsUtils::ZelkPluginParameter* p = plugin->getParameter(name);
            return p ? p->getFloat(0, 0) : otherwise;
        };
        // The plugin a parameter of from links to (null for none), and the output it names.
        auto linked = [](TsUtils::ZelkPlugin* from, const char* name,
                         const char** output = nullptr) -> TsUtils::ZelkPlugin* {
            TsUtils::ZelkPluginParameter* p = from ? from->getParameter(name) : nullptr;
            return p ? dynamic_cast<TsUtils::ZelkPlugin*>(p->getPlugin(0, 0, output)) : nullptr;
        };
        // A texture: TexBitmap -> BitmapBuffer -> file.
        auto textureFile = [&](const char* name) -> std::string {
            if (TsUtils::ZelkPlugin* buffer = linked(linked(plugin, name), "bitmap"))
                if (TsUtils::ZelkPluginParameter* f = buffer->getParameter("file"))
                    return f->getString(0, 0) ? f->getString(0, 0) : "";
            return "";
        };
        r.diffuseFile = textureFile("diffuse");
        r.emissionFile = textureFile("self_illumination");
        if (TsUtils::ZelkPlugin* uvw = linked(linked(plugin, "diffuse"), "uvwgen")) {
            r.uvwType = TsUtils::getPluginTypeName(uvw) ? TsUtils::getPluginTypeName(uvw) : "";
            if (TsUtils::ZelkPluginParameter* t = uvw->getParameter("uvw_transform"))
                r.uvwTransform = t->getTransform(0, 0);
            if (TsUtils::ZelkPluginParameter* c = uvw->getParameter("crop_u")) r.cropU = c->getInt(0, 0);
            if (TsUtils::ZelkPluginParameter* c = uvw->getParameter("crop_v")) r.cropV = c->getInt(0, 0);
        }
        auto colorMult = [&](const char* name) {
            TsUtils::ZelkPlugin* texture = linked(plugin, name);
            TsUtils::ZelkPluginParameter* p = texture ? texture->getParameter("color_mult") : nullptr;
            return p ? p->getAColor(0, 0) : TsUtils::AColor{-1, -1, -1, -1};
        };
        r.diffuseMult = colorMult("diffuse");
        r.emissionMult = colorMult("self_illumination");
        r.bumpFile = textureFile("bump_map");
        if (TsUtils::ZelkPlugin* buffer = linked(linked(plugin, "bump_map"), "bitmap"))
            if (TsUtils::ZelkPluginParameter* p = buffer->getParameter("transfer_function"))
                r.bumpTransfer = p->getInt(0, 0);
        if (TsUtils::ZelkPluginParameter* p = plugin->getParameter("bump_type")) r.bumpType = p->getInt(0, 0);
        r.bumpAmount = number("bump_amount", -1);
        r.reflect = color("reflect");
        r.refract = color("refract");
        r.refractIor = number("refract_ior", 0);
        r.glossiness = number("reflect_glossiness", -1);
        r.metalness = number("metalness", -1);
        r.coatAmount = number("coat_amount", -1);
        r.coatGlossiness = number("coat_glossiness", -1);
        r.coatIor = number("coat_ior", -1);
        if (TsUtils::ZelkPluginParameter* p = plugin->getParameter("option_use_roughness"))
            r.useRoughness = p->getInt(0, 0);
        const char* opacityOutput = nullptr;
        if (linked(plugin, "opacity", &opacityOutput))
            r.opacityOutput = opacityOutput ? opacityOutput : "(texture)";
        recorded.push_back(r);
        return -int32_t(recorded.size());
    }
    std::vector<RecordedMaterial> recorded;
    // Called as each material comes to be converted, after the first mesh that takes it.
    std::function<void()> beforeConversion;
};

struct InterchangeServices : SceneImportServices {
    InterchangeServices() { converters.materials = &recording; }
    bool reportLoadProgress(Scene&, const char* text, int at, int) override {
        progress.push_back(text ? text : "");
        figures.push_back(at);
        return stopAt && stopAt(progress.back());
    }
    // Answers a report with the user's request to stop when it says so.
    std::function<bool(const std::string&)> stopAt;
    RecordingMaterials recording;
    std::vector<std::string> progress;  // the texts the loads reported, in order
    std::vector<int> figures;           // with the whole load's figure at each
};

class InterchangeImportTest : public testing::DeviceSceneTest<InterchangeServices> {
protected:
    // A small PNG of that name in the folder of the scratch files (none for an empty name),
    // removed when it goes.
    class BesideFile {
    public:
        explicit BesideFile(const std::string& name) {
            if (name.empty()) return;
            m_path = kxos::scratchPath(name);
            const std::vector<uint8_t> png = testing::tinyPng();
            std::ofstream(m_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
        ~BesideFile() {
            if (!m_path.empty()) std::remove(m_path.c_str());
        }
        BesideFile(const BesideFile&) = delete;
        BesideFile& operator=(const BesideFile&) = delete;

    private:
        std::string m_path;
    };

    TsUtils::ErrorCode load(const std::string& path, int32_t flags, const char* name = "") {
        SceneLoadOptions options;
        options.name = name;
        TsUtils::ErrorCode err;
        result = SceneLoadResult{};
        return scene->loadScene(err, path.c_str(), flags, false, options, result);
    }
    InterchangeAsset* assetOf(const std::string& path) {
        LoadedAssetRef asset = scene->assets().find(path.c_str());
        return asset ? interchangeAssetOf(*asset) : nullptr;
    }
    std::vector<std::string> objectNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < scene->objectTree().count(); ++i)
            names.push_back(scene->objectTree().objectName(i).c_str());
        return names;
    }
    // Loads as a new scene an OBJ triangle with texture coordinates whose one material, from
    // the MTL file beside it, has that diffuse map; both files are named after base.
    // A map that names a file is written beside them by its file name unless mapExists is false.
    void loadTexturedTriangle(const std::string& base, const std::string& material, const std::string& map,
                              bool mapExists = true) {
        const bool embedded = !map.empty() && map[0] == '*';
        const BesideFile image(mapExists && !embedded ? map.substr(map.find_last_of("/\\") + 1) : "");
        ScratchFile mtl(base + ".mtl", "newmtl " + material + "\nKd 1 1 1\nmap_Kd " + map + "\n");
        ScratchFile obj(base + ".obj", "mtllib " + mtl.fileName() +
                                           "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                           "usemtl " +
                                           material + "\nf 1/1 2/2 3/3\n");
        ASSERT_TRUE(load(obj.path(), kLoadNewScene).isOk());
        ASSERT_FALSE(services.recording.recorded.empty());
    }
    // Loads the box on its floor written as a glTF file of that name: the box's material is
    // recorded first, then the grey floor's.
    void loadBoxOnFloor(const GltfScene& s, const char* name) {
        ScratchFile file(name, testing::writeGltf(s));
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
        ASSERT_EQ(services.recording.recorded.size(), 2u);
    }
    // Loads the file with the log cleared first, so that the log holds this load's lines only.
    TsUtils::ErrorCode loadAlone(const ScratchFile& file, int32_t flags) {
        log.clear();
        return load(file.path(), flags);
    }
    // The log's one warning holding fragment, which must read expected; none for an empty one.
    void expectOneWarning(const char* fragment, const std::string& expected) {
        const auto lines = log.matching(fragment);
        ASSERT_EQ(lines.size(), expected.empty() ? 0u : 1u);
        if (lines.empty()) return;
        EXPECT_EQ(lines[0].second, expected);
        EXPECT_EQ(lines[0].first, kestrix::kLogWarning);
    }

    SceneLoadResult result;
};

// A scene of one mesh of one material, in a root node of that name.
GltfScene oneMeshScene(const testing::GltfMesh& mesh, const testing::GltfMaterial& material,
                       const char* node) {
    GltfScene s;
    s.meshes = {mesh};
    s.materials = {material};
    GltfNode n;
    n.name = node;
    n.meshes = {0};
    s.nodes = {n};
    s.roots = {0};
    return s;
}

constexpr float kTol = 1e-5f;

// ---- Units and up axis

TEST(InterchangeUnits, TheExtensionDecidesSourceUpAxisAndScale) {
    struct Case {
        const char* path;
        InterchangeMetadata meta;
        bool newScene;
        int32_t source;
        bool upAxisY;
        float scale;
    } cases[] = {
        {"/a/b.GLTF", {}, true, kSourceGltf, true, 1.0f},
        {"/a/b.glb", {}, false, kSourceGltf, true, 1.0f},
        {"/a/b.ply", {}, true, kSourceOther, true, 1.0f},
        {"/a/b.dae", {}, true, kSourceOther, true, 1.0f},
        {"/a/b.obj", {}, true, kSourceOther, true, 0.01f},
        {"/a/b.obj", {}, false, kSourceOther, true, 0.5f},  // an append keeps the scene's scale
        {"/a/b.fbx", {true, 1, true, 2.54f}, true, kSourceOther, true, 0.0254f},
        {"/a/b.fbx", {true, 2, false, 1.0f}, true, kSourceOther, false, 0.01f},
        {"/a/b.fbx", {}, true, kSourceOther, false, 0.01f},
        {"/a/b.pk3", {}, true, kSourcePk3, false, 1.0f},
        {"/a/b.stl", {}, true, kSourceOther, false, 1.0f},
    };
    for (const Case& c : cases) {
        const InterchangeUnits u = interchangeUnits(c.path, c.meta, c.newScene, 0.5f);
        EXPECT_EQ(u.source, c.source) << c.path;
        EXPECT_EQ(u.upAxisY, c.upAxisY) << c.path;
        EXPECT_NEAR(u.scale, c.scale, 1e-7f) << c.path;
    }
}

TEST(InterchangeUnits, AnAppendTurnsTheFilesUpAxisIntoTheScenesAndScalesByTheRatio) {
    auto apply = [](const Transform& t, TsUtils::Vector v) { return TsUtils::mul(t.m, v); };
    // A Z-up file into a Y-up scene: (x, y, z) -> (x, z, -y), at twice the scene's unit.
    const Transform zIntoY = interchangeAppendTransform(false, false, 0.02f, 0.01f);
    const TsUtils::Vector a = apply(zIntoY, {1, 2, 3});
    EXPECT_NEAR(a.x, 2, kTol);
    EXPECT_NEAR(a.y, 6, kTol);
    EXPECT_NEAR(a.z, -4, kTol);
    // A Y-up file into a Z-up scene: (x, y, z) -> (x, -z, y).
    const TsUtils::Vector b = apply(interchangeAppendTransform(true, true, 1, 1), {1, 2, 3});
    EXPECT_NEAR(b.x, 1, kTol);
    EXPECT_NEAR(b.y, -3, kTol);
    EXPECT_NEAR(b.z, 2, kTol);
    // Same up axis: only the scale.
    EXPECT_EQ(interchangeAppendTransform(true, false, 1, 1), Transform::identity());
}

// ---- Whole files

TEST_F(InterchangeImportTest, AGltfSceneGivesRecordsMaterialsAndItsCamera) {
    ScratchFile file("box.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    // The library adds a default material of its own.
    EXPECT_EQ(
        log.count(
            "has 4 node(s), 2 mesh(es), 3 material(s), 0 embedded texture(s), 1 camera(s) and 0 light(s)."),
        1);
    EXPECT_EQ(log.count("has 2 mesh(es) after merge."), 1);
    // The library's root "ROOT" takes the file name; the camera node has no record.
    const std::string fileName = file.fileName();
    EXPECT_EQ(objectNames(), (std::vector<std::string>{fileName, "box", "floor"}));
    EXPECT_EQ(scene->objectTree().objects[1].parent, 0);
    EXPECT_GE(scene->objectTree().objects[1].instanceId, 0);
    EXPECT_EQ(scene->objectTree().objects[0].instanceId, -1);

    // glTF: Y-up, metres; a white reflection whatever the file says.
    const CameraState& c = *scene->activeCameraState();
    EXPECT_EQ(c.upAxisZ, 0);
    EXPECT_FLOAT_EQ(c.sceneScale, 1.0f);
    ASSERT_EQ(services.recording.recorded.size(), 2u);
    const RecordedMaterial& red = services.recording.recorded[0];
    EXPECT_EQ(red.name, "red");
    EXPECT_NEAR(red.diffuse.r, 0.8f, kTol);
    EXPECT_NEAR(red.diffuse.g, 0.05f, kTol);
    EXPECT_EQ(red.reflect, (TsUtils::AColor{1, 1, 1, 1}));
    EXPECT_EQ(red.refract, (TsUtils::AColor{0, 0, 0, 1}));
    EXPECT_NEAR(red.refractIor, 1.0f, kTol);  // physically based: 1.0

    // The file's camera at (0, 1.5, 4), looking down at (0, 0.5, 0).
    EXPECT_EQ(scene->cameras().count(), 1);
    EXPECT_STREQ(c.name.c_str(), "view");
    EXPECT_NEAR(c.frame[3][0], 0, kTol);
    EXPECT_NEAR(c.frame[3][1], 1.5f, kTol);
    EXPECT_NEAR(c.frame[3][2], 4, kTol);
    const float len = std::sqrt(1.0f + 16.0f);
    EXPECT_NEAR(-c.frame[2][1], -1 / len, 1e-4f);  // the camera looks along -Z
    EXPECT_NEAR(-c.frame[2][2], -4 / len, 1e-4f);
    EXPECT_NEAR(c.frame[0][0], 1, 1e-4f);
    EXPECT_GT(c.fov, 30.0f);
    EXPECT_LT(c.fov, 40.0f);
    EXPECT_EQ(c.explicitFov, 1);
    EXPECT_TRUE(std::isfinite(c.imageDistance));
    // The box's bounds reached the load's.
    EXPECT_NEAR(result.bounds[4], 1.0f, kTol);
    EXPECT_NEAR(result.bounds[0], -3.0f, kTol);
}

// Names that are not UTF-8 (an older exporter's Latin-1) reach the scene's tree and camera list
// read as Latin-1, the file's own name too: the lists and the changes file hold UTF-8.
TEST_F(InterchangeImportTest, GltfNamesThatAreNotUtf8ReachTheSceneAsUtf8) {
    GltfScene named = testing::boxOnPlaneScene();
    named.nodes[0].name = "Bo\xEEte";
    named.nodes[2].name = "Vue \xE9";
    ScratchFile gltf("sc\xE8ne.gltf", testing::writeGltf(named));
    ASSERT_TRUE(load(gltf.path(), kLoadNewScene).isOk());
    const std::string fileName = interchangeUtf8Name(gltf.fileName().c_str());
    EXPECT_EQ(fileName.substr(fileName.size() - 11), "sc\xC3\xA8ne.gltf");
    EXPECT_EQ(objectNames(), (std::vector<std::string>{fileName, "Bo\xC3\xAEte", "floor"}));
    EXPECT_STREQ(scene->activeCameraState()->name.c_str(), "Vue \xC3\xA9");
}

TEST_F(InterchangeImportTest, ObjObjectNamesThatAreNotUtf8ReachTheSceneAsUtf8) {
    ScratchFile obj("bo\xEEtes.obj",
                    "o Bo\xEEte\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                    "o Caf\xC3\xA9\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n");
    ASSERT_TRUE(load(obj.path(), kLoadNewScene).isOk());
    const std::string fileName = interchangeUtf8Name(obj.fileName().c_str());
    EXPECT_EQ(fileName.substr(fileName.size() - 11), "bo\xC3\xAEtes.obj");
    EXPECT_EQ(objectNames(), (std::vector<std::string>{fileName, "Bo\xC3\xAEte", "Caf\xC3\xA9"}));
}

TEST_F(InterchangeImportTest, AGltfMaterialKeepsItsRoughnessAndMetalness) {
    GltfScene s = testing::boxOnPlaneScene();
    s.materials[0].metallic = 1;
    s.materials[0].roughness = 0.25f;
    ASSERT_NO_FATAL_FAILURE(loadBoxOnFloor(s, "metal.gltf"));
    const RecordedMaterial& metal = services.recording.recorded[0];
    EXPECT_EQ(metal.useRoughness, 1);
    EXPECT_NEAR(metal.glossiness, 0.25f, kTol);  // a roughness, by the switch above
    EXPECT_NEAR(metal.metalness, 1, kTol);
    // The grey floor: fully rough, no metal.
    const RecordedMaterial& floor = services.recording.recorded[1];
    EXPECT_EQ(floor.useRoughness, 1);
    EXPECT_NEAR(floor.glossiness, 1, kTol);
    EXPECT_NEAR(floor.metalness, 0, kTol);
}

TEST_F(InterchangeImportTest, AGltfClearCoatBecomesTheMaterialsCoatAndASheenIsNamed) {
    GltfScene s = testing::boxOnPlaneScene();
    // A lacquered box: a coat at 0.8 of roughness 0.1 over the red, and a sheen on top.
    s.materials[0].extra =
        ",\"extensions\":{\"KHR_materials_clearcoat\":{\"clearcoatFactor\":0.8,"
        "\"clearcoatRoughnessFactor\":0.1},\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,1,1]}}";
    ScratchFile gltf("lacquer.gltf", [&] {
        std::string text = testing::writeGltf(s);
        text.insert(1, "\"extensionsUsed\":[\"KHR_materials_clearcoat\",\"KHR_materials_sheen\"],");
        return text;
    }());
    ASSERT_TRUE(loadAlone(gltf, kLoadNewScene).isOk());
    ASSERT_EQ(services.recording.recorded.size(), 2u);
    const RecordedMaterial& lacquer = services.recording.recorded[0];
    EXPECT_NEAR(lacquer.coatAmount, 0.8f, kTol);
    EXPECT_EQ(lacquer.useRoughness, 1);
    EXPECT_NEAR(lacquer.coatGlossiness, 0.1f, kTol);  // a roughness, by the material's switch
    EXPECT_NEAR(lacquer.coatIor, 1.5f, kTol);
    expectOneWarning("material 'red'", "Warning: material 'red' of '" + gltf.fileName() +
                                           "' has a sheen, which the import does not take.");
    // The floor has no coat.
    EXPECT_EQ(services.recording.recorded[1].coatAmount, 0);
    expectOneWarning("material 'grey'", "");
}

TEST_F(InterchangeImportTest, AGltfMetallicRoughnessTextureKeepsItsFactorsFromMakingRoughMetal) {
    // The exporter's factors of 1 scale the texture that holds the real values: alone they
    // would make every such surface fully rough metal.
    GltfScene s = testing::boxOnPlaneScene();
    s.images = {testing::tinyPng()};
    s.materials[0].metallic = 1;
    s.materials[0].roughness = 1;
    s.materials[0].metallicRoughnessTexture = 0;
    ASSERT_NO_FATAL_FAILURE(loadBoxOnFloor(s, "packed.gltf"));
    const RecordedMaterial& textured = services.recording.recorded[0];
    EXPECT_NEAR(textured.metalness, 0, kTol);  // the plain reflection of an untextured file
    EXPECT_EQ(textured.useRoughness, 0);
    // The floor without such a texture keeps its factors.
    const RecordedMaterial& floor = services.recording.recorded[1];
    EXPECT_NEAR(floor.glossiness, 1, kTol);
    EXPECT_NEAR(floor.metalness, 0, kTol);
}

TEST_F(InterchangeImportTest, AGltfAlphaModeDecidesWhetherTheBaseColoursAlphaCounts) {
    // An opaque material ignores its alpha; a blended one lets light through by it, and a
    // masked or blended one with a base colour texture takes the texture's alpha as opacity.
    GltfScene s = testing::boxOnPlaneScene();
    s.images = {testing::tinyPng()};
    s.materials = {{"opaque"}, {"blend"}, {"mask"}, {"plain"}};
    s.materials[0].alphaMode = "OPAQUE";
    s.materials[0].alpha = 0.25f;
    s.materials[1].alphaMode = "BLEND";
    s.materials[1].alpha = 0.25f;
    s.materials[1].baseColorTexture = 0;
    s.materials[2].alphaMode = "MASK";
    s.materials[2].alpha = 0.25f;
    s.materials[2].baseColorTexture = 0;
    s.materials[3].baseColorTexture = 0;  // opaque by default
    s.meshes = {testing::gltfTexturedPlane(0, 1), testing::gltfTexturedPlane(1, 1),
                testing::gltfTexturedPlane(2, 1), testing::gltfTexturedPlane(3, 1)};
    s.nodes.resize(4);
    for (int i = 0; i < 4; ++i) {
        s.nodes[size_t(i)] = GltfNode{};
        s.nodes[size_t(i)].name = "plane" + std::to_string(i);
        s.nodes[size_t(i)].meshes = {i};
        s.nodes[size_t(i)].translation[0] = 3.0f * float(i);
    }
    s.roots = {0, 1, 2, 3};
    s.cameraYFov.clear();
    ScratchFile file("alpha.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    std::map<std::string, RecordedMaterial> byName;
    for (const RecordedMaterial& r : services.recording.recorded) byName[r.name] = r;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["opaque"].refract, (TsUtils::AColor{0, 0, 0, 1}));
    EXPECT_EQ(byName["opaque"].opacityOutput, "");
    EXPECT_NEAR(byName["blend"].refract.r, 0.75f, kTol);
    EXPECT_EQ(byName["blend"].opacityOutput, "out_alpha");
    EXPECT_EQ(byName["mask"].opacityOutput, "out_alpha");
    EXPECT_EQ(byName["mask"].refract, (TsUtils::AColor{0, 0, 0, 1}));  // a cut, not glass
    EXPECT_EQ(byName["plain"].opacityOutput, "");
    for (const char* name : {"blend", "mask", "plain"})
        EXPECT_FALSE(byName[name].diffuseFile.empty()) << name;
}

TEST_F(InterchangeImportTest, ANormalMapBindsAsATangentSpaceMapReadLinearlyAtItsScale) {
    // glTF's normal texture, with its scale.
    GltfScene s = oneMeshScene(testing::gltfTexturedPlane(0, 1), {"bumpy", {1, 1, 1}}, "n");
    s.images = {testing::tinyPng()};
    s.materials[0].extra = ",\"normalTexture\":{\"index\":0,\"scale\":0.5}";
    ScratchFile gltf("normals.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(gltf.path(), kLoadNewScene).isOk());
    ASSERT_EQ(services.recording.recorded.size(), 1u);
    const RecordedMaterial& bumpy = services.recording.recorded[0];
    EXPECT_NE(bumpy.bumpFile.find("kestrix_embedded_"), std::string::npos) << bumpy.bumpFile;
    EXPECT_EQ(bumpy.bumpType, 1);      // in tangent space
    EXPECT_EQ(bumpy.bumpTransfer, 0);  // data, not a picture
    EXPECT_NEAR(bumpy.bumpAmount, 0.5f, kTol);

    // An MTL file's normal map ("norm"), at full strength.
    services.recording.recorded.clear();
    const BesideFile image("tiles_normals.png");
    ScratchFile mtl("normals.mtl", "newmtl tiles\nKd 1 1 1\nnorm tiles_normals.png\n");
    ScratchFile obj("normals.obj", "mtllib " + mtl.fileName() +
                                       "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl tiles\n"
                                       "f 1/1 2/2 3/3\n");
    ASSERT_TRUE(load(obj.path(), kLoadNewScene).isOk());
    ASSERT_FALSE(services.recording.recorded.empty());
    const RecordedMaterial& tiles = services.recording.recorded.back();
    EXPECT_EQ(tiles.bumpFile, "tiles_normals.png");
    EXPECT_EQ(tiles.bumpType, 1);
    EXPECT_NEAR(tiles.bumpAmount, 1, kTol);
}

TEST_F(InterchangeImportTest, AGltfBaseColourAndEmissiveFactorsScaleTheirTextures) {
    GltfScene s = oneMeshScene(testing::gltfTexturedPlane(0, 1), {"tinted", {1, 0.5f, 0.25f}}, "n");
    s.images = {testing::tinyPng()};
    s.materials[0].baseColorTexture = 0;
    s.materials[0].extra = ",\"emissiveTexture\":{\"index\":0},\"emissiveFactor\":[0.5,0.5,0]";
    ScratchFile gltf("tinted.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(gltf.path(), kLoadNewScene).isOk());
    ASSERT_EQ(services.recording.recorded.size(), 1u);
    const RecordedMaterial& tinted = services.recording.recorded[0];
    EXPECT_FALSE(tinted.diffuseFile.empty());
    EXPECT_NEAR(tinted.diffuseMult.r, 1, kTol);
    EXPECT_NEAR(tinted.diffuseMult.g, 0.5f, kTol);
    EXPECT_NEAR(tinted.diffuseMult.b, 0.25f, kTol);
    EXPECT_FALSE(tinted.emissionFile.empty());
    EXPECT_NEAR(tinted.emissionMult.r, 0.5f, kTol);
    EXPECT_NEAR(tinted.emissionMult.b, 0, kTol);
}

TEST_F(InterchangeImportTest, AnMtlPhongExponentGivesItsHighlightARoughness) {
    // Ns is Phong's exponent: 0 a reflection spread over the hemisphere, higher ever sharper.
    const struct {
        const char* ns;  // the MTL line, "" for none
        float roughness;
    } kCases[] = {{"", 1}, {"Ns 0\n", 1}, {"Ns 30\n", 0.5f}, {"Ns 1000\n", 0.2113f}};
    for (const auto& c : kCases) {
        services.recording.recorded.clear();
        ScratchFile mtl("phong.mtl", std::string("newmtl phong\nKd 0.5 0.5 0.5\nKs 0.5 0.5 0.5\n") + c.ns);
        ScratchFile obj("phong.obj",
                        "mtllib " + mtl.fileName() + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl phong\nf 1 2 3\n");
        ASSERT_TRUE(load(obj.path(), kLoadNewScene).isOk()) << c.ns;
        ASSERT_FALSE(services.recording.recorded.empty());
        const RecordedMaterial& m = services.recording.recorded.back();
        EXPECT_EQ(m.useRoughness, 1) << c.ns;
        EXPECT_NEAR(m.glossiness, c.roughness, 1e-3f) << c.ns;
        EXPECT_NEAR(m.reflect.r, 0.5f, kTol) << c.ns;
    }
}

TEST_F(InterchangeImportTest, WhatAMaterialHoldsThatTheImportDoesNotTakeIsNamedInAWarning) {
    GltfScene s = oneMeshScene(testing::gltfTexturedPlane(0, 1), {"worn", {1, 1, 1}}, "n");
    s.materials.push_back({"plain", {1, 1, 1}});
    s.images = {testing::tinyPng()};
    s.materials[0].baseColorTexture = 0;
    s.materials[0].metallicRoughnessTexture = 0;
    s.materials[0].extra = ",\"occlusionTexture\":{\"index\":1,\"texCoord\":1}";
    ScratchFile gltf("worn.gltf", [&] {
        // A second texture of the image whose sampler clamps.
        std::string text = testing::writeGltf(s);
        const std::string textures = "\"textures\":[{\"source\":0}";
        const size_t at = text.find(textures);
        EXPECT_NE(at, std::string::npos);
        text.insert(at + textures.size(), ",{\"source\":0,\"sampler\":0}");
        text.insert(at, "\"samplers\":[{\"wrapS\":33071,\"wrapT\":33071}],");
        return text;
    }());
    ASSERT_TRUE(loadAlone(gltf, kLoadNewScene).isOk());
    const std::string name = gltf.fileName();
    expectOneWarning(
        "material 'worn'",
        "Warning: material 'worn' of '" + name +
            "' has an occlusion map, a metallic-roughness texture, a texture of coordinate set 1 "
            "and a texture clamped at its edges (it repeats), which the import does not take.");
    expectOneWarning("material 'plain'", "");

    // An MTL file's bump map of heights and its opacity map.
    const BesideFile heights("wall_heights.png"), mask("wall_mask.png");
    ScratchFile mtl("wall.mtl",
                    "newmtl wall\nKd 1 1 1\nmap_Bump -bm 0.5 wall_heights.png\nmap_d wall_mask.png\n");
    ScratchFile obj("wall.obj", "mtllib " + mtl.fileName() +
                                    "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl wall\n"
                                    "f 1/1 2/2 3/3\n");
    ASSERT_TRUE(loadAlone(obj, kLoadNewScene).isOk());
    expectOneWarning("material 'wall'", "Warning: material 'wall' of '" + obj.fileName() +
                                            "' has a bump map of heights and an opacity map, which the "
                                            "import does not take.");
}

// A textured mesh without texture coordinates reads its textures at one point: the warning
// names the mesh and the material, which a mesh with its coordinates, or one of an untextured
// material, does not hear of.
TEST_F(InterchangeImportTest, ATexturedMeshWithoutTextureCoordinatesIsNamedInAWarning) {
    const BesideFile image("scan_colour.png");
    ScratchFile mtl("scan.mtl",
                    "newmtl scan\nKd 1 1 1\nmap_Kd scan_colour.png\nnewmtl bare\nKd 0.5 0.5 0.5\n");
    const struct {
        const char *material, *uvs, *corners;
        bool warned;
    } cases[] = {
        {"scan", "", "f 1 2 3\n", true},
        {"scan", "vt 0 0\nvt 1 0\nvt 0 1\n", "f 1/1 2/2 3/3\n", false},
        {"bare", "", "f 1 2 3\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.material) + (*c.uvs ? " with coordinates" : " without coordinates"));
        ScratchFile obj("tile.obj", "mtllib " + mtl.fileName() + "\no tile\nv 0 0 0\nv 1 0 0\nv 0 1 0\n" +
                                        c.uvs + "usemtl " + c.material + "\n" + c.corners);
        ASSERT_TRUE(loadAlone(obj, kLoadNewScene).isOk());
        expectOneWarning("has no texture coordinates",
                         c.warned ? "Warning: mesh 'tile' of '" + obj.fileName() +
                                        "' has no texture coordinates: the textures of its material 'scan' "
                                        "show one colour all over it."
                                  : "");
    }
}

TEST_F(InterchangeImportTest, TheFilesLightsAreNamedAsNotImported) {
    GltfScene s = testing::boxOnPlaneScene();
    s.pointLights = {100};
    GltfNode lamp;
    lamp.name = "lamp";
    lamp.light = 0;
    lamp.translation[1] = 3;
    s.nodes.push_back(lamp);
    s.roots.push_back(3);
    ScratchFile file("lamp.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    const std::string fileName = file.fileName();
    EXPECT_EQ(log.count("1 camera(s) and 1 light(s)."), 1);
    EXPECT_EQ(log.count("Warning: the 1 light(s) of '" + fileName + "' are not imported."), 1);
    // A file without lights says nothing of them.
    ScratchFile plain("plain.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(plain.path(), kLoadNewScene).isOk());
    EXPECT_EQ(log.count("are not imported."), 1);
}

TEST_F(InterchangeImportTest, MeshesOfOneNodeMergeUnlessShared) {
    // Node a: two meshes of one material used nowhere else -> one BLAS named after the
    // material. Node b and c share mesh 2 with node d (three uses): one BLAS, three records.
    GltfScene s;
    s.meshes = {testing::gltfBox(0), testing::gltfPlane(0, 1), testing::gltfBox(1)};
    s.materials = {{"paint", {1, 0, 0}}, {"other", {0, 1, 0}}};
    GltfNode a, b, c, d;
    a.name = "a";
    a.meshes = {0, 1};
    b.name = "b";
    b.meshes = {2};
    c.name = "c";
    c.meshes = {2};
    c.translation[0] = 3;
    d.name = "d";
    d.meshes = {2};
    d.translation[0] = 6;
    s.nodes = {a, b, c, d};
    s.roots = {0, 1, 2, 3};
    ScratchFile file("merge.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    InterchangeAsset* asset = assetOf(file.path());
    ASSERT_NE(asset, nullptr);
    std::vector<std::string> names;
    for (const InterchangeNodeRecord& r : asset->records) names.push_back(r.name.c_str());
    const std::string fileName = file.fileName();
    EXPECT_EQ(names, (std::vector<std::string>{fileName, "a", "paint", "b", "c", "d"}));
    const auto& r = asset->records;
    EXPECT_EQ(r[1].blas, nullptr);  // the group of node a
    EXPECT_EQ(r[2].parent, 1);
    ASSERT_NE(r[2].blas, nullptr);
    EXPECT_STREQ(r[2].blas->name.c_str(), "paint");
    EXPECT_EQ(r[2].blas->geometryCount(), 1u);
    ASSERT_NE(r[3].blas, nullptr);
    EXPECT_EQ(r[3].blas, r[4].blas);
    EXPECT_EQ(r[4].blas, r[5].blas);
    EXPECT_NEAR(r[5].world[9], 6.0f, kTol);
    EXPECT_EQ(log.count("has 2 mesh(es) after merge."), 1);
    // Materials of one name are converted once, and the records carry their ids.
    EXPECT_EQ(services.recording.recorded.size(), 2u);
    EXPECT_EQ(r[2].material, -1);
    EXPECT_EQ(r[3].material, -2);
}

TEST_F(InterchangeImportTest, TheSameFileAppendedTwiceIsReadOnceAndItsTopObjectNumbered) {
    ScratchFile file("twice.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    const int32_t objects = scene->objectTree().count();
    ASSERT_TRUE(loadAlone(file, kLoadGeometry).isOk());
    EXPECT_EQ(log.count("node(s)"), 0);  // not read again
    ASSERT_EQ(scene->objectTree().count(), 2 * objects);
    const std::string fileName = file.fileName();
    EXPECT_EQ(objectNames()[size_t(objects)], fileName + " (2)");
    EXPECT_EQ(result.objectIndex, objects);
    EXPECT_EQ(assetOf(file.path())->useCount, 2);
    // Both objects share the structures of the first load.
    const SceneObjectTree& tree = scene->objectTree();
    EXPECT_EQ(scene->tlas()->getInstanceBLAS(tree.objects[1].instanceId),
              scene->tlas()->getInstanceBLAS(tree.objects[size_t(objects) + 1].instanceId));
    // A load that names its object keeps the name.
    ASSERT_TRUE(load(file.path(), kLoadGeometry, "named").isOk());
    EXPECT_EQ(objectNames()[size_t(2 * objects)], "named");
}

TEST_F(InterchangeImportTest, AnObjFileIsYUpInCentimetresWithTheMtlColoursAndOpacity) {
    ScratchFile mtl("glass.mtl", "newmtl glass\nKd 0.2 0.4 0.6\nKs 0.1 0.1 0.1\nd 0.25\nNi 1.33\n");
    const std::string mtlName = mtl.fileName();
    ScratchFile obj(
        "glass.obj",
        "mtllib " + mtlName + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl glass\nf 1 2 3\nf 2 4 3\n");
    ASSERT_TRUE(load(obj.path(), kLoadNewScene).isOk());
    const CameraState& c = *scene->activeCameraState();
    EXPECT_FLOAT_EQ(c.sceneScale, 0.01f);
    EXPECT_EQ(c.upAxisZ, 0);
    ASSERT_GE(services.recording.recorded.size(), 1u);
    const RecordedMaterial& m = services.recording.recorded.back();
    EXPECT_EQ(m.name, "glass");
    EXPECT_NEAR(m.diffuse.b, 0.6f, kTol);
    EXPECT_NEAR(m.reflect.r, 0.1f, kTol);
    EXPECT_NEAR(m.refract.r, 0.75f, kTol);
    EXPECT_NEAR(m.refractIor, 1.33f, kTol);
    // Without a camera in the file: one default camera of 75 degrees.
    EXPECT_EQ(scene->cameras().count(), 1);
    EXPECT_FLOAT_EQ(c.fov, 75.0f);
}

// The camera's frame in the scene: each corner of the box lies in front of it and inside the
// view of its horizontal field and a 16:9 image's vertical one.
void expectBoxInView(const CameraState& c, const float lo[3], const float hi[3]) {
    const float tanH = std::tan(0.5f * c.fov * 3.1415927f / 180.0f), tanV = tanH * 9.0f / 16.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                            (corner & 4) ? hi[2] : lo[2]};
        float d[3], local[3];
        for (int k = 0; k < 3; ++k) d[k] = p[k] - c.frame[3][k];
        for (int a = 0; a < 3; ++a)
            local[a] = d[0] * c.frame[a][0] + d[1] * c.frame[a][1] + d[2] * c.frame[a][2];
        const float depth = -local[2];  // the view runs along -Z
        EXPECT_GT(depth, 0) << corner;
        EXPECT_LT(std::fabs(local[0]), depth * tanH) << corner;
        EXPECT_LT(std::fabs(local[1]), depth * tanV) << corner;
    }
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && c.frame[3][k] >= lo[k] && c.frame[3][k] <= hi[k];
    EXPECT_FALSE(inside) << "the camera stands inside the model";
}

TEST_F(InterchangeImportTest, AModelWithoutACameraIsFramedFromOutsideByTheDefaultCamera) {
    // A box 40 units wide standing on y = 0 around (100, 0, 30): the fixed place (0, 5, -5)
    // would see nothing of it, and a model around the origin that big would swallow it.
    struct Case {
        float size;
        float at[3];
    } cases[] = {{40, {100, 0, 30}}, {40, {0, 0, 0}}, {0.01f, {0, 2, 0}}};
    for (const Case& k : cases) {
        testing::GltfMesh box = testing::gltfBox(0);
        for (float& v : box.positions) v *= k.size;
        GltfScene s = oneMeshScene(box, {"paint", {0.8f, 0.8f, 0.8f}}, "box");
        for (int i = 0; i < 3; ++i) s.nodes[0].translation[i] = k.at[i];
        ScratchFile file("framed.gltf", testing::writeGltf(s));
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
        ASSERT_EQ(scene->cameras().count(), 1);
        const CameraState& c = *scene->activeCameraState();
        const float lo[3] = {k.at[0] - k.size / 2, k.at[1], k.at[2] - k.size / 2};
        const float hi[3] = {k.at[0] + k.size / 2, k.at[1] + k.size, k.at[2] + k.size / 2};
        SCOPED_TRACE(k.size);
        expectBoxInView(c, lo, hi);
        // Seen from above the model and before its front (+Z), the side a glTF asset faces.
        EXPECT_GT(c.frame[3][1], hi[1]);
        EXPECT_GT(c.frame[3][2], hi[2]);
        EXPECT_FLOAT_EQ(c.fov, 75.0f);
    }
}

TEST_F(InterchangeImportTest, TheDefaultCameraLooksAtTheFrontOfAModelInItsFilesOwnFrame) {
    // A box 2 units wide standing on the ground: a Y-up file (OBJ) stands it on y = 0 with its
    // front at +Z, a Z-up one (OFF) on z = 0 with its front at -Y. The scene keeps the file's
    // frame; the camera stands above the top and before the front, so it sees both.
    std::string obj;
    for (int c = 0; c < 8; ++c)
        obj += "v " + std::to_string(2 + 2 * (c & 1)) + " " + std::to_string(2 * (c >> 2 & 1)) + " " +
               std::to_string(-1 + 2 * (c >> 1 & 1)) + "\n";
    obj += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    const struct {
        const char* name;
        std::string content;
        int32_t upAxisZ;
        float lo[3], hi[3];
        int up, front;    // the up axis and the axis the front faces
        float frontSide;  // +1: the front faces up that axis, -1 down it
    } cases[] = {
        {"box.obj", obj, 0, {2, 0, -1}, {4, 2, 1}, 1, 2, 1},
        {"box.off",
         "OFF\n8 6 0\n2 3 0\n4 3 0\n4 5 0\n2 5 0\n2 3 2\n4 3 2\n4 5 2\n2 5 2\n"
         "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n",
         1,
         {2, 3, 0},
         {4, 5, 2},
         2,
         1,
         -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
        const CameraState& c = *scene->activeCameraState();
        EXPECT_EQ(c.upAxisZ, k.upAxisZ);
        expectBoxInView(c, k.lo, k.hi);
        EXPECT_GT(c.frame[3][k.up], k.hi[k.up]) << "above the top";
        const float beyondFront =
            k.frontSide > 0 ? c.frame[3][k.front] - k.hi[k.front] : k.lo[k.front] - c.frame[3][k.front];
        EXPECT_GT(beyondFront, 0) << "before the front";
    }
}

TEST_F(InterchangeImportTest, AGltfCameraKeepsItsVerticalFieldOfViewAtItsAspectRatio) {
    // glTF gives the vertical angle; the camera's field of view is horizontal, at the file's
    // aspect ratio or, without one, at 16:9.
    const struct {
        float yfov, aspect, shape;
    } cases[] = {{0.6f, 1, 1}, {1.0f, 1.5f, 1.5f}, {0.4f, 2.39f, 2.39f}, {0.5f, 0, 16.0f / 9.0f}};
    for (const auto& k : cases) {
        GltfScene s = testing::boxOnPlaneScene();
        s.cameraYFov = {k.yfov};
        s.cameraAspect = {k.aspect};
        ScratchFile file("lens.gltf", testing::writeGltf(s));
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
        const CameraState& c = *scene->activeCameraState();
        const float expected = 2.0f * std::atan(std::tan(0.5f * k.yfov) * k.shape) * 180.0f / 3.1415927f;
        EXPECT_NEAR(c.fov, expected, 0.01f) << k.yfov << " at " << k.aspect;
    }
}

TEST_F(InterchangeImportTest, AnOrthographicCameraOfTheFileStaysOrthographicAtItsWidth) {
    GltfScene s = testing::boxOnPlaneScene();
    s.cameraYFov.clear();
    s.cameraXMag = {2};  // half the width
    ScratchFile file("top.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    const CameraState& c = *scene->activeCameraState();
    EXPECT_EQ(c.lensFlags & kCameraTypeMask, kCameraOrthographic);
    EXPECT_NEAR(c.orthographicWidth, 4, 1e-5f);
    // A perspective camera stays one.
    ScratchFile perspective("box.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(perspective.path(), kLoadNewScene).isOk());
    EXPECT_EQ(scene->activeCameraState()->lensFlags & kCameraTypeMask, kCameraPerspective);
}

TEST_F(InterchangeImportTest, AFilesCameraStandsWhereItsNodeAndItsOwnPlacementPutIt) {
    // glTF: the camera of the box scene hung under a rig turned 90 degrees about Y and moved by
    // (2, 0, 0); the reader repeats the camera node's translation as the camera's position,
    // which must not count twice. The camera at (0, 1.5, 4) in the rig is at (6, 1.5, 0).
    GltfScene s = testing::boxOnPlaneScene();
    GltfNode rig;
    rig.name = "rig";
    rig.translation[0] = 2;
    rig.rotation[1] = std::sin(3.1415927f / 4);
    rig.rotation[3] = std::cos(3.1415927f / 4);
    rig.children = {3};
    s.nodes = {s.nodes[0], s.nodes[1], rig, s.nodes[2]};
    s.roots = {0, 1, 2};
    ScratchFile gltf("rig.gltf", testing::writeGltf(s));
    // NFF: the camera itself stands at (0, 3, 10) and looks at the origin; its node is the
    // identity.
    ScratchFile nff("view.nff",
                    "v\nfrom 0 3 10\nat 0 0 0\nup 0 1 0\nangle 60\nhither 1\nresolution 64 64\n"
                    "f 1 0 0 0 0\ns 0 0 0 1\n");
    const float len = std::sqrt(17.0f), nlen = std::sqrt(109.0f);
    struct Case {
        const ScratchFile& file;
        float position[3];
        float view[3];  // unit direction the camera looks along
        float up[3];    // roughly up: its dot product with the camera's up is positive
    } cases[] = {
        {gltf, {6, 1.5f, 0}, {-4 / len, -1 / len, 0}, {0, 1, 0}},
        {nff, {0, 3, 10}, {0, -3 / nlen, -10 / nlen}, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.path());
        ASSERT_TRUE(load(k.file.path(), kLoadNewScene).isOk());
        const CameraState& c = *scene->activeCameraState();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.frame[3][i], k.position[i], 1e-4f) << i;
            EXPECT_NEAR(-c.frame[2][i], k.view[i], 1e-4f) << i;
        }
        // A right-handed orthonormal frame with the file's up on the up side.
        float upDot = 0, xy = 0, xx = 0, yy = 0, zz = 0;
        for (int i = 0; i < 3; ++i) {
            upDot += c.frame[1][i] * k.up[i];
            xy += c.frame[0][i] * c.frame[1][i];
            xx += c.frame[0][i] * c.frame[0][i];
            yy += c.frame[1][i] * c.frame[1][i];
            zz += c.frame[2][i] * c.frame[2][i];
        }
        EXPECT_GT(upDot, 0.5f);
        EXPECT_NEAR(xy, 0, 1e-5f);
        EXPECT_NEAR(xx, 1, 1e-5f);
        EXPECT_NEAR(yy, 1, 1e-5f);
        EXPECT_NEAR(zz, 1, 1e-5f);
        const float z[3] = {c.frame[0][1] * c.frame[1][2] - c.frame[0][2] * c.frame[1][1],
                            c.frame[0][2] * c.frame[1][0] - c.frame[0][0] * c.frame[1][2],
                            c.frame[0][0] * c.frame[1][1] - c.frame[0][1] * c.frame[1][0]};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], c.frame[2][i], 1e-4f) << i;
    }
}

TEST_F(InterchangeImportTest, TexturesBindFilesAndEmbeddedImagesByNumber) {
    // An OBJ's diffuse map is a file beside it.
    ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("tex", "wood", "wood.png"));
    EXPECT_EQ(services.recording.recorded.back().diffuseFile, "wood.png");

    // A glTF image in a data URI is the file's embedded texture "*0": written once to the
    // scratch folder and read from there.
    const std::vector<uint8_t> png = testing::tinyPng();
    services.recording.recorded.clear();
    GltfScene s = oneMeshScene(testing::gltfPlane(0, 1), {"textured", {1, 1, 1}}, "n");
    s.materials[0].baseColorTexture = 0;
    s.images = {png};
    ScratchFile gltf("embedded.gltf", testing::writeGltf(s));
    ASSERT_TRUE(load(gltf.path(), kLoadNewScene).isOk());
    ASSERT_EQ(services.recording.recorded.size(), 1u);
    const std::string bound = services.recording.recorded[0].diffuseFile;
    ASSERT_NE(bound.find("kestrix_embedded_"), std::string::npos) << bound;
    EXPECT_EQ(kxos::fileContent(bound), std::string(png.begin(), png.end()));
    // It lies in the user's private folder and goes with the scene.
    struct stat folder;
    ASSERT_EQ(::stat(bound.substr(0, bound.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 077, 0u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    ASSERT_NE(assetOf(gltf.path()), nullptr);
    EXPECT_EQ(assetOf(gltf.path())->embeddedFiles, std::vector<std::string>{bound});
    scene.reset();
    waitForSceneDeletions();
    EXPECT_NE(::access(bound.c_str(), F_OK), 0) << bound;
    scene = std::make_unique<Scene>(hub, services);

    // A texture numbered past the file's embedded textures binds nothing.
    ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("missing", "none", "*5"));
    EXPECT_EQ(services.recording.recorded.back().name, "none");
    EXPECT_EQ(services.recording.recorded.back().diffuseFile, "");
}

TEST_F(InterchangeImportTest, ATextureThatIsNotFoundLeavesTheMaterialItsColourAndIsNamed) {
    // The map named by the MTL file is neither beside it nor anywhere the scene's paths look:
    // bound, it would read as black; the material keeps its diffuse colour. So does a set of
    // UV tiles of which no tile is found.
    for (const std::string map :
         {"wood.png", "maps/wood.png", "C:\\textures\\wood.png", "wood.<UDIM>.png", "maps/wood.<UDIM>.png"}) {
        services.recording.recorded.clear();
        ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("lost", "wood", map, false));
        const RecordedMaterial& m = services.recording.recorded.back();
        EXPECT_EQ(m.diffuseFile, "") << map;
        EXPECT_EQ(m.diffuse, (TsUtils::AColor{1, 1, 1, 1})) << map;
        EXPECT_EQ(log.count("Warning: texture '" + map + "' of material 'wood' in '"), 1) << map;
        EXPECT_EQ(log.count("lost.obj' is not found: the material shows its colour without it."), 1) << map;
        log.clear();
    }
    // Found by its file name beside the model, a Windows path binds.
    services.recording.recorded.clear();
    ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("found", "wood", "C:\\textures\\wood.png"));
    EXPECT_EQ(services.recording.recorded.back().diffuseFile, "C:\\textures\\wood.png");
    // A set of tiles binds when one of its tiles is beside the model (the bitmap finds the
    // others); a name of frames is no one file to find: the bitmap expands it, so it binds.
    const BesideFile tile("wood.1002.png");
    for (const std::string map :
         {"wood.<UDIM>.png", "C:\\textures\\wood.<UDIM>.png", "wood.<frameNum>.png"}) {
        services.recording.recorded.clear();
        log.clear();
        ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("tiles", "wood", map, false));
        EXPECT_EQ(services.recording.recorded.back().diffuseFile, map);
        EXPECT_EQ(log.count("is not found"), 0) << map;
    }
}

TEST_F(InterchangeImportTest, ATexturesUVTransformReachesItsUVWGenerator) {
    // glTF's texture transform (offset 0.25, 0.5 and scale 2, 3) as the library reports it in
    // its own V-up coordinates: scale (2, 3), offset (0.25, 1 - 3 - 0.5).
    GltfScene s = oneMeshScene(testing::gltfPlane(0, 1), {"placed", {1, 1, 1}}, "n");
    s.materials[0].baseColorTexture = 0;
    s.images = {testing::tinyPng()};
    std::string text = testing::writeGltf(s);
    const std::string plain = "\"baseColorTexture\":{\"index\":0}";
    ASSERT_NE(text.find(plain), std::string::npos);
    text.replace(text.find(plain), plain.size(),
                 "\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":"
                 "{\"offset\":[0.25,0.5],\"scale\":[2,3]}}}");
    text.insert(1, "\"extensionsUsed\":[\"KHR_texture_transform\"],");
    ScratchFile file("placed.gltf", text);
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    ASSERT_EQ(services.recording.recorded.size(), 1u);
    const RecordedMaterial& m = services.recording.recorded[0];
    ASSERT_EQ(m.uvwType, "UVWGenChannel");
    const TsUtils::Transform& t = m.uvwTransform;
    EXPECT_NEAR(t.matrix.m[0], 2, kTol);
    EXPECT_NEAR(t.matrix.m[4], 3, kTol);
    EXPECT_NEAR(t.offset[0], 0.25, kTol);
    EXPECT_NEAR(t.offset[1], -2.5, kTol);

    EXPECT_EQ(m.cropU, 0);

    // Without a transform the texture keeps the mesh's own coordinates.
    services.recording.recorded.clear();
    ASSERT_NO_FATAL_FAILURE(loadTexturedTriangle("plain", "wood", "wood.png"));
    EXPECT_EQ(services.recording.recorded.back().diffuseFile, "wood.png");
}

// A 3DS file of one triangle whose material's texture map is tiled as a decal (tiling flag
// 0x10) with U and V scales 2 and 3 and offsets 0.25 and 0.5.
std::string decalTriangle3ds() {
    auto chunk = [](uint16_t id, const std::string& body) {
        std::string c(6, '\0');
        const uint32_t size = uint32_t(body.size() + 6);
        std::memcpy(&c[0], &id, 2);
        std::memcpy(&c[2], &size, 4);
        return c + body;
    };
    auto bytes = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    auto text = [](const char* t) { return std::string(t, std::strlen(t) + 1); };
    const std::string map = chunk(0xA300, text("wood.png")) + chunk(0xA351, bytes(uint16_t(0x10))) +
                            chunk(0xA354, bytes(2.0f)) + chunk(0xA356, bytes(3.0f)) +
                            chunk(0xA358, bytes(0.25f)) + chunk(0xA35A, bytes(0.5f));
    const std::string material =
        chunk(0xAFFF, chunk(0xA000, text("wood")) + chunk(0xA020, chunk(0x0011, std::string(3, char(200)))) +
                          chunk(0xA200, chunk(0x0030, bytes(uint16_t(100))) + map));
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t face[4] = {0, 1, 2, 0}, faceMaterial[2] = {1, 0};
    const std::string mesh =
        chunk(0x4110, bytes(uint16_t(3)) + bytes(vertices)) + chunk(0x4140, bytes(uint16_t(3)) + bytes(uvs)) +
        chunk(0x4120, bytes(uint16_t(1)) + bytes(face) + chunk(0x4130, text("wood") + bytes(faceMaterial)));
    const std::string editor = chunk(0x3D3D, chunk(0x3D3E, bytes(uint32_t(3))) + material +
                                                 chunk(0x4000, text("tri") + chunk(0x4100, mesh)));
    return chunk(0x4D4D, chunk(0x0002, bytes(uint32_t(3))) + editor);
}

TEST_F(InterchangeImportTest, ADecalTextureIsCroppedToItsSquareAndKeepsItsTiling) {
    const BesideFile image("wood.png");
    ScratchFile file("decal.3ds", decalTriangle3ds());
    ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
    ASSERT_FALSE(services.recording.recorded.empty());
    const RecordedMaterial& m = services.recording.recorded.back();
    EXPECT_EQ(m.name, "wood");
    EXPECT_EQ(m.diffuseFile, "wood.png");
    ASSERT_EQ(m.uvwType, "UVWGenChannel");
    EXPECT_EQ(m.cropU, 1);
    EXPECT_EQ(m.cropV, 1);
    // The library reports the 3DS offsets with U turned: (-0.25, 0.5).
    EXPECT_NEAR(m.uvwTransform.matrix.m[0], 2, kTol);
    EXPECT_NEAR(m.uvwTransform.matrix.m[4], 3, kTol);
    EXPECT_NEAR(m.uvwTransform.offset[0], -0.25, kTol);
    EXPECT_NEAR(m.uvwTransform.offset[1], 0.5, kTol);
}

TEST(InterchangeTextureOptions, TheLibrarysTransformMapModeAndFlagsAreRead) {
    struct Case {
        bool transform;
        int mapMode;  // -1: none given
        int flags;    // -1: none given
        bool invert, useAlpha, decal;
    } cases[] = {
        {false, -1, -1, false, false, false},
        {true, aiTextureMapMode_Wrap, 0, false, false, false},
        {false, aiTextureMapMode_Decal, aiTextureFlags_Invert, true, false, true},
        {true, aiTextureMapMode_Clamp, aiTextureFlags_UseAlpha, false, true, false},
        {false, -1, aiTextureFlags_Invert | aiTextureFlags_UseAlpha, true, true, false},
        {false, -1, aiTextureFlags_IgnoreAlpha, false, false, false},
    };
    for (const Case& k : cases) {
        aiMaterial m;
        const aiString file("t.png");
        m.AddProperty(&file, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
        if (k.transform) {
            aiUVTransform uv;
            uv.mTranslation = aiVector2D(0.5f, -1);
            uv.mScaling = aiVector2D(4, 0.5f);
            uv.mRotation = 0.3f;
            m.AddProperty(&uv, 1, AI_MATKEY_UVTRANSFORM(aiTextureType_DIFFUSE, 0));
        }
        if (k.mapMode >= 0) m.AddProperty(&k.mapMode, 1, AI_MATKEY_MAPPINGMODE_U(aiTextureType_DIFFUSE, 0));
        if (k.flags >= 0) m.AddProperty(&k.flags, 1, AI_MATKEY_TEXFLAGS(aiTextureType_DIFFUSE, 0));
        const InterchangeTextureOptions o = interchangeTextureOptions(m, aiTextureType_DIFFUSE);
        SCOPED_TRACE(::testing::Message() << k.transform << " " << k.mapMode << " " << k.flags);
        EXPECT_EQ(o.hasTransform, k.transform);
        EXPECT_FLOAT_EQ(o.scale[0], k.transform ? 4.0f : 1.0f);
        EXPECT_FLOAT_EQ(o.scale[1], k.transform ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(o.offset[0], k.transform ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(o.offset[1], k.transform ? -1.0f : 0.0f);
        EXPECT_EQ(o.invert, k.invert);
        EXPECT_EQ(o.useAlpha, k.useAlpha);
        EXPECT_EQ(o.decal, k.decal);
        // Another type's texture has none of it.
        const InterchangeTextureOptions other = interchangeTextureOptions(m, aiTextureType_EMISSIVE);
        EXPECT_FALSE(other.hasTransform || other.invert || other.useAlpha || other.decal);
    }
}

// An ASCII FBX file of one triangle under its mesh node "tri"; what the callers give goes after
// the header (settings), into the geometry (layers), into the node (properties), after the node
// (objects) and after the node's connections.
std::string fbxTriangle(const std::string& settings, const std::string& layers, const std::string& properties,
                        const std::string& objects, const std::string& connections) {
    return R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
)" + settings +
           R"(Objects:  {
	Geometry: 1000, "Geometry::tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		GeometryVersion: 124
)" + layers +
           R"(	}
	Model: 2000, "Model::tri", "Mesh" {
		Version: 232
)" + properties +
           R"(	}
)" + objects +
           R"(}
Connections:  {
	C: "OO",2000,0
	C: "OO",1000,2000
)" + connections +
           "}\n";
}

// Y-up (UpAxis 1) in inches (UnitScaleFactor 2.54), the mesh under a chain of the library's
// pivot helper nodes (translation, rotation offset, pre-rotation).
std::string pivotFbx() {
    return fbxTriangle(R"(GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",1
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",2
		P: "FrontAxisSign", "int", "Integer", "",1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",2.54
	}
}
)",
                       "",
                       R"(		Properties70:  {
			P: "RotationOffset", "Vector3D", "Vector", "",1,0,0
			P: "PreRotation", "Vector3D", "Vector", "",90,0,0
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,5
		}
)",
                       "", "");
}

// The triangle's one material "glow" with a texture "emit.png" on the FBX material property
// given.
std::string fbxTextureOn(const std::string& property) {
    return fbxTriangle("",
                       R"(		LayerElementMaterial: 0 {
			Version: 101
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: *1 {
				a: 0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementMaterial"
				TypedIndex: 0
			}
		}
)",
                       "",
                       R"(	Material: 3000, "Material::glow", "" {
		Version: 102
	}
	Texture: 4000, "Texture::emit", "" {
		Type: "TextureVideoClip"
		FileName: "emit.png"
		RelativeFilename: "emit.png"
	}
)",
                       "\tC: \"OO\",3000,2000\n\tC: \"OP\",4000,3000, \"" + property + "\"\n");
}

TEST_F(InterchangeImportTest, AnFbxEmissionMapBindsFromThePlainAndThePbrMaterials) {
    // The plain material's emissive map, and the emission maps of Maya's Stingray and 3ds Max's
    // Physical PBR materials, which the library reads as a type of their own.
    const BesideFile image("emit.png");
    for (const char* property :
         {"EmissiveColor", "Maya|TEX_emissive_map", "3dsMax|Parameters|emission_map"}) {
        SCOPED_TRACE(property);
        services.recording.recorded.clear();
        ScratchFile fbx("glow.fbx", fbxTextureOn(property));
        ASSERT_TRUE(load(fbx.path(), kLoadNewScene).isOk());
        ASSERT_EQ(services.recording.recorded.size(), 1u);
        EXPECT_EQ(services.recording.recorded[0].name, "glow");
        EXPECT_EQ(services.recording.recorded[0].emissionFile, "emit.png");
        EXPECT_EQ(services.recording.recorded[0].diffuseFile, "");
    }
}

TEST_F(InterchangeImportTest, AnFbxFileTakesItsUnitsAndCollapsesPivotChains) {
    ScratchFile fbx("pivots.fbx", pivotFbx());
    ASSERT_TRUE(load(fbx.path(), kLoadNewScene).isOk());
    const CameraState& c = *scene->activeCameraState();
    EXPECT_EQ(c.upAxisZ, 0);
    EXPECT_NEAR(c.sceneScale, 0.0254f, 1e-7f);
    // The file's root and the mesh node; the helpers leave no record but their transforms.
    const std::string fileName = fbx.fileName();
    EXPECT_EQ(objectNames(), (std::vector<std::string>{fileName, "tri"}));
    const auto w = scene->objectTree().worldRecord(1);
    EXPECT_NEAR(w[9], 1, kTol);
    EXPECT_NEAR(w[10], 0, kTol);
    EXPECT_NEAR(w[11], 5, kTol);
    // The pre-rotation of 90 degrees about X turns Y into Z.
    EXPECT_NEAR(w[5], 1, 1e-5f);
    EXPECT_GE(scene->objectTree().objects[1].instanceId, 0);
}

TEST_F(InterchangeImportTest, APlyFileLoadsAsOneMeshInMetres) {
    ScratchFile ply(
        "tri.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_TRUE(load(ply.path(), kLoadNewScene).isOk());
    EXPECT_FLOAT_EQ(scene->activeCameraState()->sceneScale, 1.0f);
    EXPECT_EQ(scene->activeCameraState()->upAxisZ, 0);
    ASSERT_EQ(scene->objectTree().count(), 1);
    EXPECT_GE(scene->objectTree().objects[0].instanceId, 0);
}

// A mesh without a material renders in one mid grey without a reflection whatever its format:
// the library makes up a white material, white in its specular colour too, for a PLY or an STL,
// which rendered as white as the pale sky. A binary STL's header colour stays, white too.
TEST_F(InterchangeImportTest, AMeshWithoutAMaterialIsTheSameGreyInEveryFormat) {
    // A binary STL whose header gives the colour (red, green, blue, alpha bytes), one facet.
    const auto binaryStl = [](const char* rgba) {
        std::string stl = "COLOR=" + std::string(rgba, 4);
        stl.resize(80, ' ');
        const uint32_t count = 1;
        const float facet[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
        stl.append(reinterpret_cast<const char*>(&count), 4).append(reinterpret_cast<const char*>(facet), 48);
        return stl.append(2, '\0');
    };
    const struct {
        const char* name;
        std::string content;
        float diffuse[3];
        bool madeUp;  // no material of the file's own: the grey, without a reflection
    } cases[] = {
        {"plain.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         {0.6f, 0.6f, 0.6f},
         true},
        {"plain.stl",
         "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
         "  endloop\n endfacet\nendsolid t\n",
         {0.6f, 0.6f, 0.6f},
         true},
        {"plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0.6f, 0.6f, 0.6f}, true},
        {"plain.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", {0.6f, 0.6f, 0.6f}, true},
        {"red.stl", binaryStl("\xff\x00\x00\xff"), {1, 0, 0}, false},
        {"white.stl", binaryStl("\xff\xff\xff\xff"), {1, 1, 1}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        services.recording.recorded.clear();
        ASSERT_TRUE(load(file.path(), kLoadNewScene).isOk());
        ASSERT_EQ(services.recording.recorded.size(), 1u);
        const RecordedMaterial& m = services.recording.recorded[0];
        EXPECT_NEAR(m.diffuse.r, k.diffuse[0], kTol);
        EXPECT_NEAR(m.diffuse.g, k.diffuse[1], kTol);
        EXPECT_NEAR(m.diffuse.b, k.diffuse[2], kTol);
        if (k.madeUp) EXPECT_NEAR(m.reflect.g, 0, kTol) << "no reflection of a made-up material";
    }
}

TEST_F(InterchangeImportTest, AnStlWithZeroNormalsLoadsWithAWarningNotAnError) {
    // Exporters often write "facet normal 0 0 0": the library drops such normals and goes on.
    ScratchFile stl("flat.stl",
                    "solid flat\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                    "   vertex 0 1 0\n  endloop\n endfacet\nendsolid flat\n");
    ASSERT_TRUE(load(stl.path(), kLoadNewScene).isOk());
    // The file's root and its mesh.
    ASSERT_EQ(scene->objectTree().count(), 2);
    EXPECT_GE(scene->objectTree().objects[1].instanceId, 0);
    const auto lines = log.matching("Asset Import: FindInvalidDataProcess fails on mesh normals");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kestrix::kLogWarning);
    EXPECT_EQ(log.matching("Asset Import: ").size(), 1u);  // nothing else from the library
}

TEST_F(InterchangeImportTest, AFileTheLibraryCannotReadFailsAndLeavesTheSceneAsItWas) {
    ScratchFile good("good.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(good.path(), kLoadNewScene).isOk());
    const int32_t objects = scene->objectTree().count(), cameras = scene->cameras().count();
    ScratchFile bad("bad.gltf", "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[");
    const TsUtils::ErrorCode err = load(bad.path(), kLoadGeometry);
    ASSERT_TRUE(err.isError());
    EXPECT_STREQ(err.first()->location, "nebx::AssImpHelper::importScene");
    EXPECT_EQ(std::string(err.first()->message), "Failed to load " + bad.path() + " !");
    EXPECT_EQ(scene->objectTree().count(), objects);
    EXPECT_EQ(scene->cameras().count(), cameras);
    EXPECT_GE(log.count("Asset Import: "), 1);
}

TEST_F(InterchangeImportTest, AFileOfPointsOrLinesOnlyFailsRatherThanOpeningAnEmptyScene) {
    ScratchFile good("good.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(good.path(), kLoadNewScene).isOk());
    const int32_t objects = scene->objectTree().count(), cameras = scene->cameras().count();
    ScratchFile lines("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n");
    ScratchFile points("points.ply",
                       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n");
    // A scan's cloud in binary, and a header counting no faces.
    ScratchFile binary("cloud.ply",
                       "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                       "property float y\nproperty float z\nend_header\n" +
                           std::string(36, '\0'));
    ScratchFile noFaces("nofaces.ply",
                        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property float z\nelement face 0\nproperty list uchar int vertex_indices\n"
                        "end_header\n0 0 0\n1 0 0\n0 1 0\n");
    for (const ScratchFile* file : {&lines, &points, &binary, &noFaces}) {
        SCOPED_TRACE(file->path());
        const TsUtils::ErrorCode err = load(file->path(), kLoadGeometry);
        ASSERT_TRUE(err.isError());
        EXPECT_EQ(std::string(err.first()->message), "Failed to load " + file->path() + " !");
        EXPECT_EQ(scene->objectTree().count(), objects);
        EXPECT_EQ(scene->cameras().count(), cameras);
    }
    // Lines the library reads, and they leave nothing; a PLY of points says so by its header.
    const std::string linesName = lines.fileName();
    EXPECT_EQ(log.count("Asset Import: '" + linesName +
                        "' has no triangles to render: its 1 mesh(es) hold only points or lines."),
              1);
    for (const ScratchFile* file : {&points, &binary, &noFaces})
        EXPECT_EQ(log.count("Asset Import: '" + file->fileName() +
                            "' has no triangles to render: its header counts vertices and no faces."),
                  1)
            << file->path();
    // Lines beside a triangle: the triangle loads.
    ScratchFile mixed("mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nf 1 2 3\n");
    ASSERT_TRUE(load(mixed.path(), kLoadNewScene).isOk());
    int32_t instances = 0;
    for (int32_t i = 0; i < scene->objectTree().count(); ++i)
        instances += scene->objectTree().objects[size_t(i)].instanceId >= 0;
    EXPECT_EQ(instances, 1);
}

TEST_F(InterchangeImportTest, AnOffHeaderCountingMoreThanTheFileHoldsFailsBeforeTheLibraryReadsIt) {
    ScratchFile huge("huge.off", "OFF\n353535235358 6 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    const TsUtils::ErrorCode err = load(huge.path(), kLoadNewScene);
    ASSERT_TRUE(err.isError());
    EXPECT_EQ(std::string(err.first()->message), "Failed to load " + huge.path() + " !");
    EXPECT_EQ(log.count("Asset Import: OFF header counts 353535235358 vertices and 6 faces exceed"), 1);
    // A sound file of the format still loads.
    ScratchFile fine("fine.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_TRUE(load(fine.path(), kLoadNewScene).isOk());
    EXPECT_EQ(scene->objectTree().count(), 1);
}

// A face naming a vertex past the file's count: the library logs the index and keeps the face,
// so the file loads, named in a warning as read in part, as a PLY cut short is.
TEST_F(InterchangeImportTest, AnOffFaceIndexPastItsVerticesIsWarnedOfAsReadInPart) {
    const struct {
        const char* name;
        const char* content;
        const char* warning;  // "" for a whole file
    } cases[] = {
        {"past.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 7 2\n",
         "1 of its 2 faces name a vertex past its 4 vertices"},
        {"negative.off", "OFF\n# a comment\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 -1 2\n",
         "1 of its 2 faces name a vertex past its 3 vertices"},
        {"whole.off", "OFF 4 2 0\n0 0 0\n1 0 0 # corner\n0 1 0\n1 1 0\n3 0 1 2\n4 0 1 3 2\n", ""},
        // Counts on lines of their own, which the library reads as the counts check does.
        {"split_counts.off", "OFF\n4\n2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 7 2\n",
         "1 of its 2 faces name a vertex past its 4 vertices"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        ASSERT_TRUE(loadAlone(file, kLoadNewScene).isOk());
        EXPECT_GE(scene->objectTree().count(), 1);
        expectOneWarning(
            "is read in part",
            *k.warning ? "Asset Import: '" + file.fileName() + "' is read in part: " + k.warning + "." : "");
    }
}

// A vertex that is not a finite point (a scan's bad point) had the library delete its whole
// mesh: now only the faces that use it are left out, each mesh that lost some named in a
// warning, and the mesh keeps the bounds of its kept faces. A file left without a face fails as
// one with nothing to render, and the scene stays as it was.
TEST_F(InterchangeImportTest, AVertexThatIsNotAFinitePointLeavesOutOnlyTheFacesThatUseIt) {
    // A unit square of two triangles, and a third triangle through the bad vertex.
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const struct {
        const char* name;
        std::string content;
        const char* lost;  // as the warning says it
    } cases[] = {
        {"nan.ply",
         "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0\n0 1 0\nnan 0.5 0\n3 0 1 2\n3 0 2 3\n3 1 4 2\n",
         "1 of the 3 faces of mesh 1"},
        {"nan.obj", square + "v nan 0.5 0\nf 1 2 3\nf 1 3 4\nf 2 5 3\n",
         "1 of the 3 faces of mesh 'defaultobject'"},
        {"inf.off", "OFF\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 inf 0\n3 0 1 2\n3 0 2 3\n3 1 4 2\n",
         "1 of the 3 faces of mesh 1"},
        // An object that loses every face is left out beside the one that keeps its faces.
        {"lost_object.obj",
         "o square\n" + square + "f 1 2 3\nf 1 3 4\no bad\nv 0 -inf 0\nv 2 0 0\nv 2 2 0\nf 5 6 7\n",
         "1 of the 1 faces of mesh 'bad'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        const std::string name = file.fileName();
        ASSERT_TRUE(loadAlone(file, kLoadNewScene).isOk());
        std::vector<BLASWrapper*> meshes;
        for (int32_t i = 0; i < scene->objectTree().count(); ++i)
            if (const int32_t id = scene->objectTree().objects[size_t(i)].instanceId; id >= 0)
                meshes.push_back(scene->tlas()->getInstanceBLAS(id));
        ASSERT_EQ(meshes.size(), 1u);
        ASSERT_NE(meshes[0], nullptr);
        ASSERT_EQ(meshes[0]->geometryCount(), 1u);
        EXPECT_EQ(meshes[0]->geometry(0)->triangleCount, 2);
        const BLASBounds bounds = meshes[0]->computeBounds();
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(bounds.min[a], 0, kTol) << a;
            EXPECT_NEAR(bounds.max[a], a < 2 ? 1 : 0, kTol) << a;
        }
        expectOneWarning("not a finite point",
                         "Asset Import: '" + name + "' is read in part: " + k.lost +
                             " use a vertex that is not a finite point and are left out.");
        EXPECT_EQ(log.count("Asset Import: "), 1) << "nothing from the library";
    }

    // A glTF file goes the same way: the first corner of the box's first side is used by two
    // of its twelve triangles.
    GltfScene s = oneMeshScene(testing::gltfBox(0), {"paint", {0.8f, 0.8f, 0.8f}}, "box");
    s.meshes[0].positions[1] = std::nanf("");
    ScratchFile gltf("nan.gltf", testing::writeGltf(s));
    ASSERT_TRUE(loadAlone(gltf, kLoadNewScene).isOk());
    EXPECT_EQ(log.count("' is read in part: 2 of the 12 faces of mesh "), 1);
    EXPECT_EQ(log.count("Asset Import: "), 1);
    int32_t triangles = 0;
    for (int32_t i = 0; i < scene->objectTree().count(); ++i)
        if (const int32_t id = scene->objectTree().objects[size_t(i)].instanceId; id >= 0)
            triangles += scene->tlas()->getInstanceBLAS(id)->geometry(0)->triangleCount;
    EXPECT_EQ(triangles, 10);

    const int32_t objects = scene->objectTree().count(), cameras = scene->cameras().count();
    ScratchFile lost("all_lost.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 inf\nf 1 2 3\nf 2 4 3\n");
    const std::string name = lost.fileName();
    const TsUtils::ErrorCode err = loadAlone(lost, kLoadGeometry);
    ASSERT_TRUE(err.isError());
    EXPECT_EQ(std::string(err.first()->message), "Failed to load " + lost.path() + " !");
    const auto lines = log.matching("Asset Import: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second,
              "Asset Import: '" + name +
                  "' has no triangles to render: each of its faces uses a vertex that is not "
                  "a finite point.");
    EXPECT_EQ(lines[0].first, kestrix::kLogError);
    EXPECT_EQ(scene->objectTree().count(), objects);
    EXPECT_EQ(scene->cameras().count(), cameras);
}

// A mesh whose triangles all have three equal corners or corners on a line imported without a
// word and rendered as nothing: it still loads, named once in a warning. One face with an area
// is enough to show.
TEST_F(InterchangeImportTest, AMeshWithoutAFaceWithAnAreaIsNamedInAWarning) {
    const struct {
        const char* name;
        std::string content;
        const char* mesh;  // the mesh the warning names, "" for none
    } cases[] = {
        {"flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\nf 4 4 4\nf 1 1 2\n", "defaultobject"},
        // On a line only to within the rounding of the coordinates.
        {"rounded.obj", "v 0.1 0.1 0.1\nv 0.3 0.3 0.3\nv 0.7 0.7 0.7\nf 1 2 3\nf 3 1 2\n", "defaultobject"},
        {"flat.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n0 1 0\n0 3 0\n3 0 1 2\n",
         "mesh1"},
        {"one_face.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\n", ""},
        {"two_objects.obj",
         "o square\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no line\nv 0 0 1\nv 0 0 2\nv 0 0 3\nf 4 5 6\n",
         "line"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        ASSERT_TRUE(loadAlone(file, kLoadNewScene).isOk());
        expectOneWarning("has no face with an area",
                         *k.mesh ? std::string("Warning: mesh '") + k.mesh + "' of '" + file.fileName() +
                                       "' has no face with an area; it renders nothing."
                                 : "");
    }
}

TEST_F(InterchangeImportTest, APlyHeaderCountingMoreThanTheFileHoldsFailsBeforeTheLibraryReadsIt) {
    // A binary header asking for two million vertices of a file of a few hundred bytes had the
    // library allocate for them all; a large enough count took all the memory there was.
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment made by hand\nelement vertex ";
    const std::string properties =
        "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n";
    std::string triangle(36, '\0');
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(triangle.data(), corners, sizeof corners);
    const int32_t face[3] = {0, 1, 2};
    triangle += '\3' + std::string(reinterpret_cast<const char*>(face), sizeof face);
    // A header longer than one read of the file (exporters write long comments).
    std::string longHeader = "ply\nformat binary_little_endian 1.0\n";
    while (longHeader.size() < 100000) longHeader += "comment " + std::string(72, 'x') + "\n";
    longHeader += "element vertex ";
    const std::string ascii = "ply\r\nformat ascii 1.0\r\nelement vertex ";
    const std::string asciiProperties =
        "\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\nelement face 1\r\n"
        "property list uchar int vertex_indices\r\nend_header\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2";
    const struct {
        const char* name;
        std::string content;
        const char* problem;  // "" for a file that loads
    } cases[] = {
        {"huge_binary.ply", header + "2000000" + properties + triangle,
         "Asset Import: PLY header counts 2000000 vertex, 1 face exceed what"},
        {"huge_ascii.ply", ascii + "999999999999" + asciiProperties,
         "Asset Import: PLY header counts 999999999999 vertex, 1 face exceed what"},
        {"negative.ply", ascii + "-3" + asciiProperties,
         "Asset Import: PLY header counts -3 vertex, 1 face exceed what"},
        {"huge_long_header.ply", longHeader + "2000000" + properties + triangle,
         "Asset Import: PLY header counts 2000000 vertex, 1 face exceed what"},
        // Sound files of the format still load, the last value without a line end.
        {"fine_binary.ply", header + "3" + properties + triangle, ""},
        {"fine_ascii.ply", ascii + "3" + asciiProperties, ""},
        {"fine_long_header.ply", longHeader + "3" + properties + triangle, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        const int before = log.count(k.problem);
        const TsUtils::ErrorCode err = load(file.path(), kLoadNewScene);
        if (*k.problem) {
            ASSERT_TRUE(err.isError());
            EXPECT_EQ(std::string(err.first()->message), "Failed to load " + file.path() + " !");
            EXPECT_EQ(log.count(k.problem), before + 1);
        } else {
            EXPECT_TRUE(err.isOk());
        }
    }
}

// An ASCII PLY cut in its records: the library keeps what it read without a word. A file cut
// short is named in a warning; one of which nothing could be read fails as an unreadable file.
TEST_F(InterchangeImportTest, ATruncatedAsciiPlyIsWarnedOfAndFailsWhenNothingWasRead) {
    const std::string header =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face ";
    const std::string body =
        "\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    const struct {
        const char* name;
        std::string content;
        const char* shortfall;  // "" for a whole file
        bool loads;
    } cases[] = {
        {"cut_quad.ply", header + "1" + body + "4 0 1", "0 of 1 face", false},
        {"cut_second_face.ply", header + "2" + body + "3 0 1 2\n3 0 2", "1 of 2 face", true},
        {"whole_quad.ply", header + "1" + body + "4 0 1 2 3\n", "", true},
        {"whole_quad_no_end.ply", header + "1" + body + "4 0 1 2 3", "", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        const std::string name = file.fileName();
        const TsUtils::ErrorCode err = loadAlone(file, kLoadNewScene);
        const std::string warning =
            "Asset Import: '" + name + "' is cut short: its records end after " + k.shortfall + ".";
        EXPECT_EQ(log.count(warning), *k.shortfall ? 1 : 0);
        EXPECT_EQ(log.count("is cut short"), *k.shortfall ? 1 : 0);
        if (k.loads) {
            EXPECT_TRUE(err.isOk());
            EXPECT_EQ(scene->objectTree().count(), 1);
        } else {
            ASSERT_TRUE(err.isError());
            EXPECT_EQ(std::string(err.first()->message), "Failed to load " + file.path() + " !");
            EXPECT_EQ(log.count("Asset Import: nothing could be read from '" + name +
                                "': it ends before its first whole face."),
                      1);
        }
    }
}

// A file the library reads no mesh of comes back as an incomplete scene without a word of the
// library's: it fails as a file of which nothing could be read, named as a cut PLY is, and the
// scene stays as it was.
TEST_F(InterchangeImportTest, AFileOfWhichNoMeshWasReadFailsNamingTheFile) {
    ScratchFile good("good.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(good.path(), kLoadNewScene).isOk());
    const int32_t objects = scene->objectTree().count(), cameras = scene->cameras().count();
    const std::string gltf = "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"no_nodes.gltf", gltf + "{}],\"scene\":0}"},
        {"empty_node.gltf", gltf + "{\"nodes\":[0]}],\"nodes\":[{\"name\":\"n\"}]}"},
        {"camera_alone.gltf", gltf + "{\"nodes\":[0]}],\"nodes\":[{\"camera\":0}],\"cameras\":[{\"type\":"
                                     "\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1}}]}"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchFile file(k.name, k.content);
        const std::string name = file.fileName();
        const TsUtils::ErrorCode err = loadAlone(file, kLoadGeometry);
        ASSERT_TRUE(err.isError());
        EXPECT_EQ(std::string(err.first()->message), "Failed to load " + file.path() + " !");
        EXPECT_EQ(log.count("Asset Import: nothing could be read from '" + name + "': it holds no mesh."), 1);
        EXPECT_EQ(scene->objectTree().count(), objects);
        EXPECT_EQ(scene->cameras().count(), cameras);
    }
}

// The bits a child test process ended with, each a finding; -1, with a failure, when it did not
// end by itself (a signal, its alarm on a hang).
int findingsOf(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the child could not be waited for";
        return -1;
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
        return -1;
    }
    return WEXITSTATUS(status);
}

// A file too large for the memory there is fails naming the file and why, not with the
// library's bare exception text, and the scene stays as it was. The load runs in a child whose
// address space may grow by 16 MB, less than the million triangles of the file need.
TEST_F(InterchangeImportTest, AFileTooLargeForTheMemoryFailsSayingSo) {
    ScratchFile good("good.gltf", testing::boxOnPlaneGltf());
    ASSERT_TRUE(load(good.path(), kLoadNewScene).isOk());
    const int32_t objects = scene->objectTree().count();
    std::string triangles;
    for (int i = 0; i < 1000000; ++i) triangles += "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n";
    ScratchFile big("big.obj", triangles);
    triangles = std::string();
    const std::string name = big.fileName();
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
    enum : int { kLoaded = 1, kNoLine = 2, kBareText = 4, kSceneChanged = 8 };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        const TsUtils::ErrorCode err = loadAlone(big, kLoadGeometry);
        int why = err.isOk() ? kLoaded : 0;
        if (log.count("Asset Import: nothing could be read from '" + name +
                      "': there is not enough memory for it.") != 1)
            why |= kNoLine;
        if (log.count("Asset Import: std::bad_alloc") != 0) why |= kBareText;
        if (scene->objectTree().count() != objects) why |= kSceneChanged;
        _exit(why);
    }
    const int why = findingsOf(child);
    ASSERT_GE(why, 0);
    EXPECT_FALSE(why & kLoaded) << "loaded";
    EXPECT_FALSE(why & kNoLine) << "no line naming the file and the memory";
    EXPECT_FALSE(why & kBareText) << "the library's bare exception text logged";
    EXPECT_FALSE(why & kSceneChanged) << "the scene's objects changed";
}

// Limits the address space to what the process holds now, its free heap taken up, and room
// bytes more: what it allocates from here on needs room of its own, as the free heap would
// otherwise take it whatever the limit.
void leaveRoom(rlim_t room) {
    auto addressSpace = [] {
        char text[64] = {};
        const int fd = open("/proc/self/statm", O_RDONLY);
        if (fd >= 0) {
            (void)!read(fd, text, sizeof text - 1);
            close(fd);
        }
        return rlim_t(std::strtoull(text, nullptr, 10)) * rlim_t(sysconf(_SC_PAGESIZE));
    };
    rlimit now{addressSpace(), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &now);
    for (size_t size = size_t(1) << 20; size >= 16; size /= 2)
        while (std::malloc(size)) {
        }
    now.rlim_cur = addressSpace() + room;
    setrlimit(RLIMIT_AS, &now);
}

// A file whose memory runs out after some of its meshes were made (into an open scene, or as a
// new scene) fails as a load that fails at once: the meshes made go, the materials of the file
// go, and the load reports that it failed. The child's memory runs out once the first mesh is
// made: 1 MB more is far less than the 23 meshes after it need.
TEST_F(InterchangeImportTest, AFileWhoseMemoryRunsOutAmidItsMeshesLeavesNoneOfThem) {
    ScratchFile good("good.gltf", testing::boxOnPlaneGltf());
    constexpr int kMeshes = 24;
    std::string text;
    for (int m = 0; m < kMeshes; ++m) {
        text += "o part" + std::to_string(m) + "\n";
        for (int t = 0; t < 4000; ++t)
            text += "v 0 0 " + std::to_string(m) + "\nv 1 0 " + std::to_string(m) + "\nv 0 1 " +
                    std::to_string(m) + "\nf -3 -2 -1\n";
    }
    ScratchFile parts("parts.obj", text);
    text = std::string();
    enum : int {
        kLoaded = 1,
        kNoMemoryLine = 2,
        kNoFailedReport = 4,
        kMeshesLeft = 8,
        kSceneChanged = 16,
        kNotInTheMiddle = 32,
        kMaterialsLeft = 64
    };
    for (const int32_t flags : {int32_t(kLoadGeometry), int32_t(kLoadNewScene)}) {
        SCOPED_TRACE(flags == kLoadNewScene ? "as a new scene" : "into the open scene");
        ASSERT_TRUE(load(good.path(), kLoadNewScene).isOk());
        const int32_t objects = scene->objectTree().count();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(60);
            // The structures there are once the first mesh is made, that one included, and the
            // file's asset.
            int32_t structures = -1, asset = -1;
            services.recording.beforeConversion = [&] {
                if (structures >= 0) return;
                structures = int32_t(scene->tlas()->groups.count());
                asset = scene->assets().find(parts.path().c_str())->assetId;
                leaveRoom(rlim_t(1) << 20);
            };
            services.recording.recorded.clear();
            services.progress.clear();
            materials.edits.clear();
            const TsUtils::ErrorCode err = loadAlone(parts, flags);
            int why = err.isOk() ? kLoaded : 0;
            if (log.count("Asset Import: nothing could be read from '" + parts.fileName() +
                          "': there is not enough memory for it.") != 1)
                why |= kNoMemoryLine;
            if (services.progress.empty() ||
                services.progress.back() !=
                    "Failed to load " + parts.path() + " ! Check Debug Log for more info.")
                why |= kNoFailedReport;
            if (structures < 0 || int32_t(scene->tlas()->groups.count()) != structures - 1)
                why |= kMeshesLeft;
            if (flags != kLoadNewScene && scene->objectTree().count() != objects) why |= kSceneChanged;
            if (structures < 0) why |= kNotInTheMiddle;
            const std::pair<char, int32_t> dropped{'a', asset};
            if (std::find(materials.edits.begin(), materials.edits.end(), dropped) == materials.edits.end())
                why |= kMaterialsLeft;
            _exit(why);
        }
        const int why = findingsOf(child);
        ASSERT_GE(why, 0);
        EXPECT_FALSE(why & kLoaded) << "loaded";
        EXPECT_FALSE(why & kNoMemoryLine) << "no line naming the file and the memory";
        EXPECT_FALSE(why & kNoFailedReport) << "the load did not report that it failed";
        EXPECT_FALSE(why & kMeshesLeft) << "the meshes made before the memory ran out stayed";
        EXPECT_FALSE(why & kSceneChanged) << "the scene's objects changed";
        EXPECT_FALSE(why & kNotInTheMiddle) << "the memory did not run out after the first mesh";
        EXPECT_FALSE(why & kMaterialsLeft) << "the file's materials stayed";
    }
}

// A mesh whose buffers the device cannot hold is no bad mesh: the load fails naming it and the
// memory, rather than leaving it out with a warning and loading an empty scene.
TEST_F(InterchangeImportTest, AMeshTheDeviceCannotHoldFailsTheLoadSayingSo) {
    ScratchFile obj("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const testing::FullUploadMemory full(*slots[0].adapter, *devices[0]);
    log.take();
    EXPECT_TRUE(load(obj.path(), kLoadNewScene).isError());
    EXPECT_EQ(
        log.count("of '" + obj.fileName() + "' does not fit in memory: there is not enough memory for it."),
        1);
    EXPECT_EQ(log.count("was rejected"), 0);
}

// The OBJ text of a grid of n by n squares (two triangles each) with texture coordinates.
std::string objGrid(int n) {
    std::string text;
    text.reserve(size_t(n + 1) * size_t(n + 1) * 40 + size_t(n) * size_t(n) * 60);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + std::to_string(i) + ".0001 " + std::to_string(j) + ".0001 0.00001\nvt 0.5 0.5\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::string a = std::to_string(j * (n + 1) + i + 1),
                              b = std::to_string(j * (n + 1) + i + 2),
                              c = std::to_string((j + 1) * (n + 1) + i + 1),
                              d = std::to_string((j + 1) * (n + 1) + i + 2);
            text += "f " + a + "/" + a + " " + b + "/" + b + " " + d + "/" + d + "\nf " + a + "/" + a + " " +
                    d + "/" + d + " " + c + "/" + c + "\n";
        }
    return text;
}

// A stop asked while a large file is read ends the read there, not after the whole file and its
// post-processing: the load ends as stopped, without an error, keeps nothing of the file, and
// the next load of it reads it whole.
TEST_F(InterchangeImportTest, AStopAskedWhileAnObjFileIsReadEndsTheReadThere) {
    // Some 30 MB of a grid, so that the reader reports its progress several times on the way.
    const int n = 700;
    ScratchFile obj("stopped_grid.obj", objGrid(n));
    const auto readReports = [&] {
        return std::count_if(services.progress.begin(), services.progress.end(),
                             [](const std::string& r) { return r.rfind("Reading scene", 0) == 0; });
    };
    const auto triangles = [&] {
        int32_t count = 0;
        for (int32_t i = 0; i < scene->objectTree().count(); ++i)
            if (const int32_t id = scene->objectTree().objects[size_t(i)].instanceId; id >= 0)
                count += scene->tlas()->getInstanceBLAS(id)->geometry(0)->triangleCount;
        return count;
    };
    services.progress.clear();
    ASSERT_TRUE(loadAlone(obj, kLoadNewScene).isOk());
    EXPECT_EQ(triangles(), 2 * n * n);
    const auto wholeRead = readReports();
    ASSERT_GT(wholeRead, 3) << "the reader reports too seldom for the test";

    // The user stops the load as the reader tells of its first records.
    services.stopAt = [](const std::string& report) { return report.rfind("Reading scene", 0) == 0; };
    services.progress.clear();
    const TsUtils::ErrorCode err = loadAlone(obj, kLoadNewScene);
    EXPECT_EQ(err.getCode(), 3) << err.toString().c_str();
    // The library's reports as the read begins, then the reader's first, which ends it.
    EXPECT_LE(readReports(), 3) << "of " << wholeRead;
    for (const std::string& report : services.progress) {
        EXPECT_EQ(report.rfind("Post processing", 0), std::string::npos) << report;
        EXPECT_EQ(report.rfind("Failed to load", 0), std::string::npos) << report;
    }
    EXPECT_EQ(log.count("The scene load stopped on request while reading " + obj.path() + "."), 1);
    for (const auto& line : log.entries()) EXPECT_NE(line.first, kestrix::kLogError) << line.second;
    EXPECT_EQ(triangles(), 0);

    services.stopAt = nullptr;
    services.progress.clear();
    ASSERT_TRUE(loadAlone(obj, kLoadNewScene).isOk());
    EXPECT_EQ(triangles(), 2 * n * n);
    EXPECT_EQ(readReports(), wholeRead);
}

// The bar of an OBJ file's load, from its real reports: it never goes back, the read (most of
// such a load's time) takes it to some half of the whole, and the load's later steps carry it
// on to the whole. (How the bytes move it within the read is the shares' own test.)
TEST_F(InterchangeImportTest, AnObjLoadsBarMovesThroughTheReadAndOnToTheWhole) {
    // Some 10 MB of a grid.
    ScratchFile obj("bar_grid.obj", objGrid(400));
    services.progress.clear();
    services.figures.clear();
    ASSERT_TRUE(loadAlone(obj, kLoadNewScene).isOk());
    TsUtils::ErrorCode err;
    scene->finalizeBatchLoading(err, false);
    ASSERT_TRUE(err.isOk()) << err.toString().c_str();
    // The renderer tells the scene ready once its first frame can start.
    const int ready = scene->loadShares().tell("Scene ready.", 1, 1);

    const std::vector<int>& figures = services.figures;
    ASSERT_EQ(figures.size(), services.progress.size());
    ASSERT_FALSE(figures.empty());
    for (size_t i = 1; i < figures.size(); ++i) EXPECT_GE(figures[i], figures[i - 1]) << services.progress[i];
    EXPECT_EQ(ready, kLoadSharesWhole);
    EXPECT_EQ(figures.front(), 0) << services.progress.front();
    // Where the read ends.
    int readEnd = -1;
    for (size_t i = 0; i < figures.size(); ++i)
        if (services.progress[i].rfind("Reading scene", 0) == 0) readEnd = figures[i];
    EXPECT_GE(readEnd, kLoadSharesWhole * 2 / 5);
    EXPECT_LE(readEnd, kLoadSharesWhole * 3 / 5);
    // The steps after the read move the bar on and end short of the whole, which the renderer's
    // word gives.
    EXPECT_GT(figures.back(), readEnd);
    EXPECT_LT(figures.back(), kLoadSharesWhole);
}

// A name that is UTF-8 stays as it is; any other is read as Latin-1, so that what the lists show
// and the changes file saves is UTF-8 its reader takes.
TEST(InterchangeNames, ANameThatIsNotUtf8IsReadAsLatin1) {
    const struct {
        const char *name, *expected;
    } cases[] = {
        {"Red Paint", "Red Paint"},
        {"", ""},
        {"Rouge \xC3\xA9", "Rouge \xC3\xA9"},                                // UTF-8 already
        {"\xE2\x82\xAC \xF0\x9F\x8E\xA8", "\xE2\x82\xAC \xF0\x9F\x8E\xA8"},  // three and four bytes
        {"Rouge \xE9", "Rouge \xC3\xA9"},                                    // Latin-1
        {"Stahl \xC3\xA9 \xE9", "Stahl \xC3\x83\xC2\xA9 \xC3\xA9"},          // mixed: every byte as Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                    // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                        // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},            // above U+10FFFF
        {"cut \xE2\x82", "cut \xC3\xA2\xC2\x82"},                            // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(interchangeUtf8Name(c.name), c.expected) << c.name;
    EXPECT_EQ(interchangeUtf8Name(nullptr), "");
}

TEST(InterchangeNormals, EachVertexTurnsOnceTowardItsFaces) {
    // Vertex 0 is shared by three triangles facing +Z; its normal points -Z and must end +Z
    // whatever the order of the triangles (turning once per triangle would flip it back).
    const std::vector<TsUtils::Vector> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const std::vector<int32_t>& indices :
         {std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}, std::vector<int32_t>{0, 3, 4, 0, 1, 2, 0, 2, 3}}) {
        std::vector<TsUtils::Vector> normals(5, TsUtils::Vector{0, 0, -1});
        normals[1] = {0, 0, 1};
        orientInterchangeNormals(normals, positions, indices);
        for (const TsUtils::Vector& n : normals) EXPECT_FLOAT_EQ(n.z, 1.0f);
    }
}

}  // namespace
}  // namespace nebx
