// Scenes read with the plugin types of the plug-in library: values take their declared
// types, aliases resolve, and what does not fit keeps its default with a warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/constant_texture.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugshells_types_test.h"
#include "platform/zelk/tsscene_parser.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"

using namespace TsUtils;

namespace {

class PlugshellsScene : public TsUtils::testing::PlugshellsTypesTest {
protected:
    // The value the scene gave the plugin.
    static ZelkValueParam& valueOf(ZelkPlugin* plugin, const char* name) {
        return *static_cast<ZelkValueParam*>(plugin->getParameter(name));
    }

    ErrorCode parseText(ZelkScene& scene, const std::string& text) {
        std::filesystem::path p = kxos::scratchPath("plugshells_scene.tsscene");
        std::ofstream(p, std::ios::binary) << text;
        ErrorCode out;
        return scene.parse(out, p.c_str(), nullptr);
    }

    bool warned(const ZelkScene& scene, const char* text) {
        for (const std::string& w : scene.warnings())
            if (w.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(PlugshellsScene, TheSamplesReadWithoutWarningsAndWithTheirDeclaredTypes) {
    for (const char* file : {"cube.tsscene", "cube_animated.tsscene"}) {
        SCOPED_TRACE(file);
        ZelkScene scene(*local);
        ErrorCode out;
        std::string path = std::string(KESTRIX_SAMPLES_DIR) + "/" + file;
        ASSERT_FALSE(scene.parse(out, path.c_str(), nullptr)) << out.toString().c_str();
        for (const std::string& w : scene.warnings()) ADD_FAILURE() << w;
        ZelkPlugin* units = scene.findPlugin("settingsUnitsInfo");
        ASSERT_NE(units, nullptr);
        EXPECT_EQ(valueOf(units, "meters_scale").value().kind(), ZelkValue::Kind::Float);
        EXPECT_EQ(valueOf(units, "scene_upDir").value(), ZelkValue::fromVector({0, 0, 1}));
        ZelkPlugin* mesh = scene.findPlugin("cube_mesh");
        EXPECT_EQ(mesh->getParameter("faces")->getIntList(0).count(), 36);
        EXPECT_EQ(mesh->getParameter("vertices")->getVectorList(0).count(), 8);
        ZelkPlugin* node = scene.findPlugin("cube@node");
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->newInterface(kNodeInterfaceID), nullptr);
        ZelkPluginParameter* geometry = node->getParameter("geometry");
        EXPECT_EQ(geometry->getPlugin(0, 0, nullptr), mesh);
        EXPECT_EQ(node->getParameter("transform")->getTransform(0, 12.0).offset[2], 1.0);
        EXPECT_NE(scene.findPlugin("red_mtl")->newInterface(kMaterialInterfaceID), nullptr);
    }
}

TEST_F(PlugshellsScene, ValuesAreFittedToTheirDeclarations) {
    ZelkScene scene(*local);
    ErrorCode e = parseText(scene, R"(SettingsUnitsInfo u {
  meters_scale=1;              // int for a float
  rgb_color_space=2.0;         // double for an int
  scene_upDir="up";            // a string for a vector: keeps its default
}
BRDFDiffuse d {
  color=AColor(1, 0.5, 0.25, 0.5);   // colour with alpha for a colour
  color_tex=Color(0.1, 0.2, 0.3);    // a constant for a colour texture
  roughness=0.25;                    // a constant for a float texture
  use_irradiance_map=0;
}
BRDFZelkMtl z {
  diffuse="red";                     // a string for a colour texture: keeps its default
  reflect_glossiness=Color(1, 1, 1); // a colour for a float texture: keeps its default
}
GeomStaticMesh m {
  faces=List(0, 1, 2);
  vertices=ListVector(Vector(0, 0, 0));
  edge_creases_sharpness=ListInt(1, 2);
}
Node n { visible=interpolate((0, 1), (5, 0)); geometry=m; }
Instancer2 i { instances=5; use_time_instancing=0; }   // a number for a list: keeps its default
Instancer2 j { instances=List(0); }
)");
    ASSERT_FALSE(e) << e.toString().c_str();
    ZelkPlugin* u = scene.findPlugin("u");
    EXPECT_EQ(valueOf(u, "meters_scale").value(), ZelkValue::fromFloat(1.0f));
    EXPECT_EQ(valueOf(u, "rgb_color_space").value(), ZelkValue::fromInt(2));
    // Not set: absent by index, and by name the declaration's default.
    ZelkParameterListDesc* unitsDecl = static_cast<ZelkPluginDesc*>(u->getPluginDesc())->parameterListDesc();
    EXPECT_EQ(u->parameterList()->getParam(unitsDecl->findParamDefIndex("scene_upDir")), nullptr);
    EXPECT_EQ(valueOf(u, "scene_upDir").value(), unitsDecl->findParamDef("scene_upDir")->defaultValue());
    EXPECT_TRUE(warned(scene,
                       "parameter 'scene_upDir' of SettingsUnitsInfo 'u' keeps its default: a string where "
                       "it takes a vector"));
    // A texture parameter names what it takes by its words, not by the type's number.
    EXPECT_TRUE(warned(scene,
                       "parameter 'diffuse' of BRDFZelkMtl 'z' keeps its default: a string where it takes a "
                       "colour or a texture"));
    EXPECT_TRUE(warned(scene,
                       "parameter 'reflect_glossiness' of BRDFZelkMtl 'z' keeps its default: a colour where "
                       "it takes a float or a texture"));
    EXPECT_TRUE(warned(scene,
                       "parameter 'instances' of Instancer2 'i' keeps its default: an int where it takes a "
                       "list"));
    ZelkPlugin* i = scene.findPlugin("i");
    ASSERT_NE(i, nullptr);
    ZelkParameterListDesc* instancerDecl =
        static_cast<ZelkPluginDesc*>(i->getPluginDesc())->parameterListDesc();
    EXPECT_EQ(i->parameterList()->getParam(instancerDecl->findParamDefIndex("instances")), nullptr);
    EXPECT_EQ(valueOf(i, "use_time_instancing").value(), ZelkValue::fromInt(0));
    EXPECT_EQ(valueOf(scene.findPlugin("j"), "instances").value().kind(), ZelkValue::Kind::List);
    ZelkPlugin* d = scene.findPlugin("d");
    EXPECT_EQ(valueOf(d, "color").value(), ZelkValue::fromColor({1, 0.5f, 0.25f}));
    EXPECT_EQ(valueOf(d, "color_tex").value(), ZelkValue::fromAColor({0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(valueOf(d, "roughness").value(), ZelkValue::fromFloat(0.25f));
    EXPECT_EQ(valueOf(d, "use_irradiance_map").value(), ZelkValue::fromBool(false));
    EXPECT_EQ(d->getParameter("color_tex")->getType(0, 0), static_cast<int>(ZelkParameterType::Texture));
    ZelkPlugin* m = scene.findPlugin("m");
    EXPECT_EQ(valueOf(m, "faces").value().kind(), ZelkValue::Kind::IntArray);
    EXPECT_EQ(valueOf(m, "edge_creases_sharpness").value().kind(), ZelkValue::Kind::FloatArray);
    ZelkValueParam& visible = valueOf(scene.findPlugin("n"), "visible");
    ASSERT_EQ(visible.keyCount(), 2);
    EXPECT_EQ(visible.keyValue(1), ZelkValue::fromBool(false));
}

TEST_F(PlugshellsScene, TextureConstantsConnectToConstantObjectsThatAreNoPlugins) {
    ZelkScene scene(*local);
    ErrorCode e = parseText(scene, R"(BRDFDiffuse d {
  color_tex=AColor(0.5, 0.5, 0.5, 1);
  roughness=interpolate((0, 0.25), (10, 0.75));
  transparency_tex=t;
}
BRDFDiffuse t { }
)");
    ASSERT_FALSE(e) << e.toString().c_str();
    ZelkPlugin* d = scene.findPlugin("d");
    const char* output = "x";
    ZelkPluginParameter* colorTex = d->getParameter("color_tex");
    PluginBase* constant = colorTex->getPlugin(0, 0.0, &output);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(constant->newInterface(kZelkPluginInterfaceID), nullptr);
    auto* c = static_cast<ZelkConstantTexture::Constant*>(constant->newInterface(kTextureInterfaceID));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value(), ZelkValue::fromAColor({0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(c->getPlugin(), constant);
    // Repeatable at one element and time.
    EXPECT_EQ(colorTex->getPlugin(0, 0.0, nullptr), constant);
    // Keyed constants read at the time.
    ZelkPluginParameter* roughness = d->getParameter("roughness");
    PluginBase* r5 = roughness->getPlugin(0, 5.0, nullptr);
    ASSERT_NE(r5, nullptr);
    EXPECT_NE(r5->newInterface(kTextureFloatInterfaceID), nullptr);
    EXPECT_EQ(
        static_cast<ZelkConstantTexture::Constant*>(r5->newInterface(kTextureFloatInterfaceID))->value(),
        ZelkValue::fromFloat(0.5f));
    PluginBase* r0 = roughness->getPlugin(0, 0.0, nullptr);
    EXPECT_NE(r0, r5);
    EXPECT_NE(r5->newInterface(kTextureFloatInterfaceID), nullptr);  // the earlier one lives on
    // A reference connects to the plugin itself.
    EXPECT_EQ(d->getParameter("transparency_tex")->getPlugin(0, 0.0, nullptr), scene.findPlugin("t"));
    // Out of range, or a parameter that is not a texture: nothing.
    EXPECT_EQ(colorTex->getPlugin(1, 0.0, nullptr), nullptr);
    EXPECT_EQ(d->getParameter("color")->getPlugin(0, 0.0, nullptr), nullptr);

    auto* animated =
        static_cast<ZelkAnimatedParamInterface*>(roughness->newInterface(kAnimatedParamInterfaceID));
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->getInterfaceID(), kAnimatedParamInterfaceID);
    EXPECT_EQ(animated->keyCount(), 2);
    EXPECT_EQ(animated->keyTime(1), 10.0);
    EXPECT_EQ(colorTex->newInterface(kAnimatedParamInterfaceID), nullptr);
}

// A host's scene keeps the files it names beside it: a relative path that holds there (or that
// stands for several files through a tag) is joined to the scene's folder; paths that do not
// hold there, absolute paths and parameters that name no file stay as they are.
TEST_F(PlugshellsScene, FilesNamedBesideTheSceneAreJoinedToItsFolder) {
    const std::filesystem::path folder = kxos::scratchPath("anchored_scene");
    std::filesystem::create_directories(folder / "textures");
    std::ofstream(folder / "textures" / "sky.hdr", std::ios::binary) << "x";
    std::ofstream(folder / "spot.ies", std::ios::binary) << "x";
    const std::string path = (folder / "scene.tsscene").string();
    std::ofstream(path, std::ios::binary) << "BitmapBuffer here { file=\"textures/sky.hdr\"; }\n"
                                             "BitmapBuffer tiles { file=\"textures/t.<UDIM>.png\"; }\n"
                                             "BitmapBuffer missing { file=\"textures/none.png\"; }\n"
                                             "BitmapBuffer absolute { file=\"/elsewhere/sky.hdr\"; }\n"
                                             "BitmapBuffer drive { file=\"C:\\\\tex\\\\sky.hdr\"; }\n"
                                             "LightIES spot { ies_file=\"spot.ies\"; }\n";
    ZelkScene scene(*local);
    ErrorCode err;
    ASSERT_FALSE(scene.parse(err, path.c_str(), nullptr).isError()) << err.toString().c_str();
    EXPECT_EQ(anchorRelativeFiles(scene, folder.c_str()), 3);
    const std::string base = folder.string() + "/";
    struct Row {
        const char* plugin;
        const char* param;
        std::string expected;
    } rows[] = {
        {"here", "file", base + "textures/sky.hdr"}, {"tiles", "file", base + "textures/t.<UDIM>.png"},
        {"missing", "file", "textures/none.png"},    {"absolute", "file", "/elsewhere/sky.hdr"},
        {"drive", "file", "C:\\tex\\sky.hdr"},       {"spot", "ies_file", base + "spot.ies"},
    };
    for (const Row& row : rows) {
        ZelkPlugin* plugin = scene.findPlugin(row.plugin);
        ASSERT_NE(plugin, nullptr) << row.plugin;
        const ZelkValue value = valueOf(plugin, row.param).valueAt(0.0);
        ASSERT_EQ(value.kind(), ZelkValue::Kind::String) << row.plugin;
        EXPECT_EQ(std::string(value.string()), row.expected) << row.plugin;
    }
    // Without a folder nothing changes.
    EXPECT_EQ(anchorRelativeFiles(scene, ""), 0);
}
