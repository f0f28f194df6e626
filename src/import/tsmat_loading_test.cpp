/*
 * Follows material files from their text to plugins, material indices and warnings, on three
 * levels. Small helpers assemble the XML. TsmatPluginsTest gives the text to createTsmatPlugins
 * and inspects the plugins; MtlTsmatTest writes files to a scratch folder and asks for materials
 * through "MtlTsmat" plugins of a scene file; the last test goes through the scene's own asset
 * import. In the latter two a converter that records names and hands out indices stands in for
 * real conversion, so the tests can tell what was converted and how often. Log captures are
 * created before the call whose messages they count.
 */
#include "src/import/tsmat_loading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/import/def_params.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"

namespace nebx {
namespace {

using TsUtils::ZelkPlugin;

// The plugin a parameter connects to, with its output name.
ZelkPlugin* connected(ZelkPlugin* plugin, const char* name, std::string* output = nullptr, int element = 0) {
    // A null plugin or a parameter that is not there gives null, so calls can be chained on
    // lookups that may fail.
    TsUtils::ZelkPluginParameter* p = plugin ? plugin->getParameter(name) : nullptr;
    if (!p) return nullptr;
    const char* out = nullptr;
    ZelkPlugin* target = TsUtils::pluginOfObject(p->getPlugin(element, 0.0, &out));
    // A reference without an output name is reported as "", which also clears what an earlier call
    // left in the string.
    if (output) *output = out ? out : "";
    return target;
}

// One entry of a material file. The url becomes the plugin's name and type its plugin type;
// parameters is inserted as raw XML, so it has to be well formed.
std::string asset(const char* url, const char* type, const std::string& parameters) {
    return std::string(" <Asset url=\"") + url + "\" type=\"material\"><plugin><zelkplugin name=\"" + type +
           "\"><parameters>" + parameters + "</parameters></zelkplugin></plugin></Asset>\n";
}
// extra goes into the opening tag right behind the type and so has to bring its own leading space,
// as in " listType=\"float\"". The value may itself be XML, such as the result of listOf.
std::string param(const char* name, const char* type, const std::string& value, const char* extra = "") {
    return std::string("<parameter name=\"") + name + "\" type=\"" + type + "\"" + extra + "><value>" +
           value + "</value></parameter>";
}
// {"0.25", "2"} gives <list><entry>0.25</entry><entry>2</entry></list>.
std::string listOf(const std::vector<const char*>& items) {
    std::string out = "<list>";
    for (const char* i : items) out += std::string("<entry>") + i + "</entry>";
    return out + "</list>";
}
// The root element carries no version attribute, so these documents are read by the rules for
// older files. Tests of other versions write their own root.
std::string materials(const std::string& assets) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Materials>\n" + assets + "</Materials>\n";
}

// Plugins of material-file text in a private plugin manager.
class TsmatPluginsTest : public ::testing::Test {
protected:
    DefParamOwner owner;  // outlives the plugins
    testing::PrivatePluginScene plugins;
    // Initialised from plugins, so it has to be declared after it.
    TsUtils::ZelkScene* scene = &plugins.scene();
};

// One document covers the kinds of parameters: single and listed references, a listed float, a
// colour and a reference to nothing. "/Mat" refers to "/Mat/brdf" and that to "/Mat/checker", both
// further down, so the connections hold only if the plugins exist before parameters are set.
TEST_F(TsmatPluginsTest, AssetsBecomePluginsWithTheFilesParameters) {
    testing::ImportLogCapture log;
    const std::string text =
        materials(asset("/Mat", "MtlSingleBRDF", param("brdf", "plugin", "/Mat/brdf")) +
                  asset("/Mat/brdf", "BRDFDiffuse",
                        param("color_tex", "acolor texture", "/Mat/checker::out_alpha") +
                            param("color_tex_mult", "list", listOf({"0.25", "2"}), " listType=\"float\"") +
                            param("transparency_tex", "texture", "/Mat/nowhere") +
                            param("color", "color", "<r>0.1</r><g>0.2</g><b>0.8</b>")) +
                  asset("/Mat/checker", "TexChecker", "") +
                  asset("/Multi", "MtlMulti",
                        param("mtls_list", "list", listOf({"/Mat::out", "/Mat"}), " listType=\"plugin\"")) +
                  asset("/Node", "Node", ""));
    ASSERT_TRUE(createTsmatPlugins(owner, text.c_str(), *scene, nullptr).isOk());
    ZelkPlugin* mat = scene->findPlugin("/Mat");
    ZelkPlugin* brdf = scene->findPlugin("/Mat/brdf");
    // Asserted rather than expected, because the lines below dereference these plugins.
    ASSERT_NE(mat, nullptr);
    ASSERT_NE(brdf, nullptr);
    EXPECT_EQ(connected(mat, "brdf"), brdf);
    // A single "name::output" refers to the output; in a list only the plugin is kept.
    std::string output;
    EXPECT_EQ(connected(brdf, "color_tex", &output), scene->findPlugin("/Mat/checker"));
    EXPECT_EQ(output, "out_alpha");
    ZelkPlugin* multi = scene->findPlugin("/Multi");
    // Both entries are kept although they name the same plugin.
    EXPECT_EQ(multi->getParameter("mtls_list")->getCount(0.0), 2);
    // output still holds "out_alpha" from the check above, so the empty string afterwards shows
    // that connected has rewritten it.
    EXPECT_EQ(connected(multi, "mtls_list", &output, 0), mat);
    EXPECT_EQ(output, "");
    // A list of floats is a single float of the first value.
    TsUtils::ZelkPluginParameter* mult = brdf->getParameter("color_tex_mult");
    // The count of -1 marks a single value, so the second number of the list, 2, has left no
    // trace.
    EXPECT_EQ(mult->getCount(0.0), -1);
    EXPECT_FLOAT_EQ(mult->getFloat(0, 0.0), 0.25f);
    // The last of the three components is checked, which a wrong order or a lost component would
    // change.
    const TsUtils::Color c = brdf->getParameter("color")->getColor(0, 0.0);
    EXPECT_FLOAT_EQ(c.b, 0.8f);
    // A reference to no plugin of the file is left out with an error.
    EXPECT_EQ(
        log.count("[TsMat error] Plugin name \"/Mat/nowhere\" was not found in the tsmat plugin map and will "
                  "not be processed."),
        1);
    // A Node with a MtlMulti gets an identity transform and the multi-material.
    ZelkPlugin* node = scene->findPlugin("/Node");
    EXPECT_EQ(connected(node, "material"), multi);
    const TsUtils::Transform t = node->getParameter("transform")->getTransform(0, 0.0);
    // One element on the diagonal, one beside it and one of the offset are enough to tell the
    // identity from a zeroed or a shifted transform.
    EXPECT_FLOAT_EQ(t.matrix.m[0], 1.0f);
    EXPECT_FLOAT_EQ(t.matrix.m[1], 0.0f);
    EXPECT_DOUBLE_EQ(t.offset[2], 0.0);
}

// The source path given is "/lib/materials/wood.tsmat", so "maps/a.png" has to become
// "/lib/materials/maps/a.png", while an absolute path is kept. "scene_name" holds "maps/Wood",
// which looks like a path but is not declared as one and has to stay. The file does not need to
// exist, since its text is passed in.
TEST_F(TsmatPluginsTest, FilePathsAreJoinedToTheFilesFolderAndOtherStringsKeptAsWritten) {
    const std::string text =
        materials(asset("/Map", "BitmapBuffer",
                        param("file", "string", "maps/a.png") + param("undeclared", "string", "x")) +
                  asset("/Abs", "BitmapBuffer", param("file", "string", "/abs/b.png")) +
                  asset("/Mat", "MtlSingleBRDF",
                        param("scene_name", "list", listOf({"maps/Wood", "b"}), " listType=\"string\"")));
    ASSERT_TRUE(createTsmatPlugins(owner, text.c_str(), *scene, "/lib/materials/wood.tsmat").isOk());
    EXPECT_STREQ(scene->findPlugin("/Map")->getParameter("file")->getString(0, 0.0),
                 "/lib/materials/maps/a.png");
    EXPECT_STREQ(scene->findPlugin("/Abs")->getParameter("file")->getString(0, 0.0), "/abs/b.png");
    // The plugin type declares no parameter of this name, so the value was dropped and the plugin
    // has none to return.
    EXPECT_EQ(scene->findPlugin("/Map")->getParameter("undeclared"), nullptr);
    TsUtils::ZelkPluginParameter* names = scene->findPlugin("/Mat")->getParameter("scene_name");
    ASSERT_EQ(names->getCount(0.0), 2);
    EXPECT_STREQ(names->getString(0, 0.0), "maps/Wood");
}

// An older file's value that is no number is named once with the file, the parameter and the
// text, and the parameter keeps its default; it went without a word.
TEST_F(TsmatPluginsTest, AVersion0ValueThatIsNoNumberIsWarnedOfAndKeepsTheDefault) {
    testing::ImportLogCapture log;
    const std::string text = materials(asset("/Bad", "BRDFDiffuse",
                                             param("color", "color", "<r>abc</r><g>0.2</g><b>0.8</b>") +
                                                 param("color_tex_mult", "float", "0.5")) +
                                       asset("/Plain", "BRDFDiffuse", ""));
    ASSERT_TRUE(createTsmatPlugins(owner, text.c_str(), *scene, "/lib/bad.tsmat").isOk());
    EXPECT_EQ(log.count("Tsmat material file '/lib/bad.tsmat': the value 'abc' of parameter 'color' is no "
                        "number; the default is kept"),
              1);
    ZelkPlugin* bad = scene->findPlugin("/Bad");
    ZelkPlugin* plain = scene->findPlugin("/Plain");
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(plain, nullptr);
    const TsUtils::Color got = bad->getParameter("color")->getColor(0, 0.0);
    // The default is read from a plugin of the same type without parameters, so the test does not
    // depend on its numbers.
    const TsUtils::Color fallback = plain->getParameter("color")->getColor(0, 0.0);
    EXPECT_FLOAT_EQ(got.r, fallback.r);
    EXPECT_FLOAT_EQ(got.g, fallback.g);
    EXPECT_FLOAT_EQ(got.b, fallback.b);
    EXPECT_FLOAT_EQ(bad->getParameter("color_tex_mult")->getFloat(0, 0.0), 0.5f);

    // A file whose values all read names nothing.
    testing::ImportLogCapture quiet;
    // Green and blue are missing here rather than unreadable, and a missing component is not worth
    // a warning.
    ASSERT_TRUE(createTsmatPlugins(
                    owner,
                    materials(asset("/Good", "BRDFDiffuse", param("color", "color", "<r>0.1</r>"))).c_str(),
                    *scene, "/lib/good.tsmat")
                    .isOk());
    EXPECT_EQ(quiet.count("Tsmat material file '/lib/good.tsmat'"), 0);
    EXPECT_FLOAT_EQ(scene->findPlugin("/Good")->getParameter("color")->getColor(0, 0.0).r, 0.1f);
}

// A plugin of a type this program does not know is named with its type; the file's other
// plugins are made.
TEST_F(TsmatPluginsTest, APluginOfAnUnknownTypeIsWarnedOfWithItsTypeAndLeftOut) {
    testing::ImportLogCapture log;
    const std::string text =
        materials(asset("/Odd", "MtlNoSuchType", "") + asset("/Plain", "BRDFDiffuse", ""));
    ASSERT_TRUE(createTsmatPlugins(owner, text.c_str(), *scene, "/lib/odd.tsmat").isOk());
    EXPECT_EQ(scene->findPlugin("/Odd"), nullptr);
    EXPECT_NE(scene->findPlugin("/Plain"), nullptr);
    EXPECT_EQ(log.count("Tsmat material file '/lib/odd.tsmat': the plugin '/Odd' is of the type "
                        "'MtlNoSuchType', which is not known; it is left out"),
              1);
    // The message quotes the plugin's name, so the quoted name of the known plugin must not turn
    // up in the log.
    EXPECT_EQ(log.count("'/Plain'"), 0);
}

// The text breaks off inside a tag. The name "/a" is already readable at that point, but plugins
// are made only after the whole document has parsed.
TEST_F(TsmatPluginsTest, AParseErrorIsReturnedAndMakesNoPlugins) {
    EXPECT_TRUE(createTsmatPlugins(owner, "<Materials><Asset url=\"/a\"", *scene, nullptr).isError());
    EXPECT_EQ(scene->findPlugin("/a"), nullptr);
}

// A file of a later format version is refused with its version, rather than read as a file
// without materials; versions 0 and 1 still read.
TEST_F(TsmatPluginsTest, AFileOfAnotherFormatVersionIsAnErrorThatNamesItsVersion) {
    // The body lacks the opening tag, which is put in front with a different version each time.
    const std::string body = asset("/V", "MtlSingleBRDF", "") + "</Materials>\n";
    // " 12" has a leading blank, which has to be skipped in reading the number: the message says
    // 12, as std::atoi does below.
    for (const char* version : {"2", "7", " 12"}) {
        const std::string text = std::string("<Materials version=\"") + version + "\">\n" + body;
        const TsUtils::ErrorCode err = createTsmatPlugins(owner, text.c_str(), *scene, nullptr);
        ASSERT_TRUE(err.isError()) << version;
        EXPECT_EQ(std::string(err.first()->message), "its format version is " +
                                                         std::to_string(std::atoi(version)) +
                                                         ", and only versions 0 and 1 are read");
        EXPECT_EQ(scene->findPlugin("/V"), nullptr) << version;
    }
    // The same body now makes the plugin, so its absence above was due to the version alone.
    EXPECT_TRUE(
        createTsmatPlugins(owner, ("<Materials version=\"0\">\n" + body).c_str(), *scene, nullptr).isOk());
    EXPECT_NE(scene->findPlugin("/V"), nullptr);
}

// Five plugins make up the cases: the material reaches its BRDF, which is no texture and is
// walked; the BRDF reaches a bitmap, which is wrapped, and a projection, which is not; the bitmap
// reaches a checker that lies inside a texture and is left alone.
TEST_F(TsmatPluginsTest, TopLevelTexturesAreWrappedInTriplanarProjections) {
    const std::string text = materials(
        asset("/Mat", "MtlSingleBRDF",
              param("brdf", "plugin", "/Mat/brdf") +
                  param("scene_name", "list", listOf({"Wood", "", "Extra"}), " listType=\"string\"")) +
        asset("/Mat/brdf", "BRDFDiffuse",
              param("color_tex", "texture", "/Mat/bitmap") +
                  param("transparency_tex", "texture", "/Mat/done")) +
        asset("/Mat/bitmap", "TexBitmap", param("color_mult", "texture", "/Mat/inner")) +
        asset("/Mat/inner", "TexChecker", "") + asset("/Mat/done", "TexTriPlanar", ""));
    // The plugins and parameters come from the real reader, so the wrapping sees them as an import
    // would.
    ASSERT_TRUE(createTsmatPlugins(owner, text.c_str(), *scene, nullptr).isOk());
    ZelkPlugin* mat = scene->findPlugin("/Mat");
    EXPECT_EQ(wrapTopLevelTexturesInTexTriPlanar(*scene, owner, mat, 0.5f), 1);
    appendTriplanarToSceneName(mat, owner);

    // The bitmap, reached through the BRDF, is replaced by its projection.
    ZelkPlugin* brdf = scene->findPlugin("/Mat/brdf");
    // The connection is read from the BRDF, since it is the reference that changes; the bitmap
    // itself remains in the scene as the input of the wrapper.
    ZelkPlugin* wrapper = connected(brdf, "color_tex");
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->getPluginName(), "/Mat/bitmap_triplanar");
    EXPECT_STREQ(TsUtils::getPluginTypeName(wrapper), "TexTriPlanar");
    EXPECT_EQ(connected(wrapper, "texture_x"), scene->findPlugin("/Mat/bitmap"));
    EXPECT_FLOAT_EQ(wrapper->getParameter("size")->getFloat(0, 0.0), 0.5f);
    EXPECT_FLOAT_EQ(wrapper->getParameter("blend")->getFloat(0, 0.0), 0.1f);
    EXPECT_EQ(wrapper->getParameter("blend_method")->getInt(0, 0.0), 1);
    // A texture inside a texture, and a projection already, stay as they are.
    EXPECT_EQ(connected(scene->findPlugin("/Mat/bitmap"), "color_mult"), scene->findPlugin("/Mat/inner"));
    EXPECT_EQ(connected(brdf, "transparency_tex"), scene->findPlugin("/Mat/done"));
    // Only the first two non-empty names are marked.
    TsUtils::ZelkPluginParameter* names = mat->getParameter("scene_name");
    ASSERT_EQ(names->getCount(0.0), 3);
    EXPECT_STREQ(names->getString(0, 0.0), "Wood [Triplanar]");
    // An empty entry may come back as null or as an empty string, and both are accepted.
    EXPECT_TRUE(names->getString(1, 0.0) == nullptr || *names->getString(1, 0.0) == 0);
    EXPECT_STREQ(names->getString(2, 0.0), "Extra");
}

// Material conversions counted by plugin name; each new name gets the next index.
class CountingConverter : public TssceneMaterialConverter {
public:
    int32_t convertMaterial(Scene&, ZelkPlugin* material, TssceneLoad&) override {
        names.push_back(material && material->getPluginName() ? material->getPluginName() : "");
        // The name is added first, so the count already includes it: the first conversion gives
        // 101, the second 102. A call adds its name even if it was seen before, so the size of
        // names is the number of conversions.
        return 100 + int32_t(names.size());
    }
    std::vector<std::string> names;
};

// MtlTsmat plugins of a scene file, converted through the driver.
class MtlTsmatTest : public ::testing::Test {
protected:
    // makeHub runs while the members are being initialised, so that the hub has its plugin types
    // before the scene is built on it. This works because hub is declared before scene.
    MtlTsmatTest() : scene(makeHub(), services) {
        // The process id and the name of the test keep runs at the same time from sharing a
        // folder.
        folder = kxos::scratchPath("tsmat_" + std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        converters.materials = &converter;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when it is read. It holds two materials and a BRDF, which does not count as
        // one.
        std::ofstream(folder + "/two.tsmat")
            << materials(asset("/First", "MtlSingleBRDF", param("brdf", "plugin", "/First/brdf")) +
                         asset("/First/brdf", "BRDFDiffuse", "") + asset("/Second", "MtlSingleBRDF", ""));
    }
    ~MtlTsmatTest() override {
        waitForSceneDeletions();
        std::filesystem::remove_all(folder);
    }
    SceneHub& makeHub() {
        hub.pluginManager = testing::pluginTypes();
        return hub;
    }
    // The material indices of the MtlTsmat plugins of the text, in the given order.
    std::vector<int32_t> convert(const std::string& text, const std::vector<const char*>& names) {
        // The scene file lies next to the material files, so a bare "two.tsmat" in it resolves to
        // the same folder.
        const std::string path = folder + "/scene.tsscene";
        std::ofstream(path) << text;
        parsed = std::make_unique<testing::ParsedFile>(path);
        EXPECT_TRUE(parsed->error.isOk());
        ctx = std::make_unique<Scene::LoadTempData>(kLoadMaterials);
        ctx->setAsset(scene.getOrCreateLoadedAsset(path.c_str()), "");
        load = std::make_unique<TssceneLoad>(*ctx, converters);
        std::vector<int32_t> out;
        for (const char* n : names) out.push_back(loadTsmatMaterialPlugin(scene, parsed->plugin(n), *load));
        return out;
    }

    std::string folder;
    SceneHub hub;
    SceneImportRecords services;
    Scene scene;
    CountingConverter converter;
    TssceneConverters converters;
    std::unique_ptr<testing::ParsedFile> parsed;
    std::unique_ptr<Scene::LoadTempData> ctx;
    // Works on ctx and is declared after it, so it is destroyed first.
    std::unique_ptr<TssceneLoad> load;
};

// Three plugins ask one file for two different materials, "Second" twice. Loading the file for the
// first request converts both of its materials, so the other two requests have to be answered from
// the record without a conversion.
TEST_F(MtlTsmatTest, TheNamedMaterialIsConvertedOncePerFileAndName) {
    const std::vector<int32_t> got = convert(
        "MtlTsmat a { filename=\"two.tsmat\"; mtlname=\"Second\"; }\n"
        "MtlTsmat b { filename=\"two.tsmat\"; mtlname=\"Second\"; }\n"
        "MtlTsmat c { filename=\"two.tsmat\"; mtlname=\"First\"; }\n",
        {"a", "b", "c"});
    ASSERT_EQ(got.size(), 3u);
    // The file's two materials were converted by the first plugin; the others find theirs.
    ASSERT_EQ(converter.names.size(), 2u);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_NE(got[2], got[0]);
    EXPECT_NE(got[2], 0x7FFFFFFF);
    // The order in which the file's materials are converted is left open: "/Second" has index 101
    // if it came first, and 102 otherwise.
    const int32_t second = converter.names[0] == "/Second" ? 101 : 102;
    EXPECT_EQ(got[0], second);
}

TEST_F(MtlTsmatTest, WithoutANameTheFirstMaterialIsTakenAndFailuresAreWarnedWithNullForTheName) {
    testing::ImportLogCapture log;
    const std::vector<int32_t> got = convert(
        "MtlTsmat first { filename=\"two.tsmat\"; }\n"
        "MtlTsmat gone { filename=\"nowhere.tsmat\"; }\n"
        "MtlTsmat unknown { filename=\"two.tsmat\"; mtlname=\"Third\"; }\n",
        {"first", "gone", "unknown"});
    // 101 is the first index the converter hands out, so the first converted material was taken.
    EXPECT_EQ(got[0], 101);
    EXPECT_EQ(got[1], 0x7FFFFFFF);
    EXPECT_EQ(got[2], 0x7FFFFFFF);
    // The message quotes the file as the plugin wrote it, not the resolved path, and has "(null)"
    // because this plugin names no material.
    EXPECT_EQ(log.count("Failed to read Tsmat material '(null)' from file 'nowhere.tsmat' (plugin 'gone')"),
              1);
    EXPECT_EQ(log.count("Failed to read Tsmat material '/Third' from file 'two.tsmat' (plugin 'unknown')"),
              1);
}

// The warning of a material that is not there says why: the file is missing, empty, broken,
// cut short or of another version, or lacks the material.
TEST_F(MtlTsmatTest, AMaterialThatCannotBeReadIsWarnedOfWithTheReason) {
    const std::string good = materials(asset("/First", "MtlSingleBRDF", ""));
    // Opening the stream and closing it again is enough to create an empty file.
    std::ofstream(folder + "/empty.tsmat");
    // The Asset element is not closed before its parent ends.
    std::ofstream(folder + "/broken.tsmat") << "<Materials><Asset url=\"/First\"></Materials>";
    // Half of a good document, so the text stops with elements still open.
    std::ofstream(folder + "/cut.tsmat") << good.substr(0, good.size() / 2);
    std::string later = good;
    // 11 is the length of "<Materials>", so exactly the opening tag is exchanged for one with a
    // version.
    later.replace(later.find("<Materials>"), 11, "<Materials version=\"7\">");
    std::ofstream(folder + "/later.tsmat") << later;
    // The reasons are the start of what the warning says. For the two broken documents they end at
    // the colon, because what follows is the parser's own wording. "two.tsmat" is a good file that
    // simply has no "Third".
    const struct {
        const char *file, *reason;
    } cases[] = {
        {"nowhere.tsmat", "it cannot be opened: No such file or directory"},
        {"empty.tsmat", "the file holds no text"},
        {"broken.tsmat", "it does not read as a material file: "},
        {"cut.tsmat", "it does not read as a material file: "},
        {"later.tsmat",
         "it does not read as a material file: its format version is 7, and only versions 0 "
         "and 1 are read"},
        {"two.tsmat", "no material of that name could be read from the file"},
    };
    for (const auto& c : cases) {
        // A new capture for every case, so the count of 1 belongs to that file alone.
        testing::ImportLogCapture log;
        const std::vector<int32_t> got =
            convert(std::string("MtlTsmat m { filename=\"") + c.file + "\"; mtlname=\"Third\"; }\n", {"m"});
        EXPECT_EQ(got[0], 0x7FFFFFFF) << c.file;
        EXPECT_EQ(log.count(std::string("Failed to read Tsmat material '/Third' from file '") + c.file +
                            "' (plugin 'm'): " + c.reason),
                  1)
            << c.file;
    }
}

// "/Loop" is itself a "MtlTsmat" plugin that points back at its own file. The file gives its full
// path and the scene a bare name, and the two have to resolve to the same text to be recognised.
// Otherwise the file would go on loading itself.
TEST_F(MtlTsmatTest, AMaterialFileThatNamesItselfIsNotLoadedAgain) {
    testing::ImportLogCapture log;
    std::ofstream(folder + "/self.tsmat") << materials(
        asset("/Loop", "MtlTsmat",
              param("filename", "string", folder + "/self.tsmat") + param("mtlname", "string", "Loop")));
    const std::vector<int32_t> got =
        convert("MtlTsmat loop { filename=\"self.tsmat\"; mtlname=\"Loop\"; }\n", {"loop"});
    // The inner request yields no material, so there is nothing to record for "/Loop" and the
    // outer request fails as well.
    EXPECT_EQ(got[0], 0x7FFFFFFF);
    // One message means that the second visit was already refused.
    EXPECT_EQ(log.count("names itself, not loading it again"), 1);
}

TEST_F(MtlTsmatTest, AZeroByteEndsItsChunksContributionAndReadingGoesOnWithTheNextChunk) {
    // The first 4095-byte chunk holds the start of the file, a zero byte and padding that is
    // not read; the rest of the file follows in the next chunk.
    const std::string whole = materials(asset("/Zero", "MtlSingleBRDF", ""));
    // The cut comes right behind the opening tag, at byte 50: 39 for the XML line with its line
    // break and 11 for the tag.
    const size_t cut = whole.find("<Materials>") + 11;
    std::string bytes = whole.substr(0, cut);
    bytes += '\0';
    // Pads the first part to exactly 4095 bytes: 50 of text, the zero and 4044 of filling. One
    // byte more or less and the chunk border would fall inside the padding or the document.
    bytes += std::string(4095 - bytes.size(), 'x');
    bytes += whole.substr(cut);
    // Binary mode, so that the bytes and their count reach the file unchanged.
    std::ofstream(folder + "/zero.tsmat", std::ios::binary) << bytes;
    const std::vector<int32_t> got =
        convert("MtlTsmat z { filename=\"zero.tsmat\"; mtlname=\"Zero\"; }\n", {"z"});
    // The document parses only if the padding was dropped and the second chunk was added, as the
    // asset stands in the second one.
    EXPECT_EQ(got[0], 101);
}

TEST(TsmatAsset, AMaterialFileAssetConvertsItsMaterialsAndAMissingFileIsAnError) {
    const std::string folder = kxos::scratchPath("tsmat_asset_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/asset.tsmat") << materials(asset("/Only", "MtlSingleBRDF", ""));
    CountingConverter converter;
    SceneImportServices services;
    services.converters.materials = &converter;
    SceneHub hub;
    hub.pluginManager = testing::pluginTypes();
    {
        Scene scene(hub, services);
        TsmatAssetDesc desc;
        desc.filePath = (folder + "/asset.tsmat").c_str();
        desc.materialOnly = 1;
        TsmatImportOptions options;
        SceneLoadResult result;
        TsUtils::ErrorCode err;
        EXPECT_TRUE(scene.loadTsmatAsset(err, desc, -1, "Only", nullptr, options, result).isOk());
        // The name passed to the import is "Only", while the plugin keeps the full name from the
        // file.
        EXPECT_EQ(converter.names, std::vector<std::string>{"/Only"});
        desc.filePath = (folder + "/missing.tsmat").c_str();
        // The same description is used again with another path, so the missing file is what makes
        // the difference.
        EXPECT_TRUE(scene.loadTsmatAsset(err, desc, -1, "Only", nullptr, options, result).isError());
        // A file that does not read as a material file is no import either: taken as one, it
        // stood in the scene's assets with nothing in it.
        std::ofstream(folder + "/cut.tsmat") << materials(asset("/Only", "MtlSingleBRDF", "")).substr(0, 60);
        std::ofstream(folder + "/later.tsmat") << "<Materials version=\"7\"></Materials>";
        for (const char* name : {"/cut.tsmat", "/later.tsmat"}) {
            desc.filePath = (folder + name).c_str();
            // Cleared for every round, as is err, so that nothing from an earlier import can
            // decide the checks below.
            converter.names.clear();
            err = TsUtils::ErrorCode();
            EXPECT_TRUE(scene.loadTsmatAsset(err, desc, -1, "Only", nullptr, options, result).isError())
                << name;
            EXPECT_TRUE(converter.names.empty()) << name;
        }

        // A document in memory, longer than one block so that the reading goes over the chain:
        // no file is read, whatever filePath names.
        std::string document =
            materials(asset("/First", "MtlSingleBRDF", "") + asset("/Second", "MtlSingleBRDF", ""));
        // The blanks go between elements, where they do not change what the document says but push
        // the materials far beyond the first 4096 bytes.
        document.insert(document.find("<Asset"), std::string(70000, ' '));
        TsUtils::PMemStream text(4096);
        int32_t written = 0;
        ASSERT_TRUE(text.Open().isOk());
        ASSERT_TRUE(text.Write(document.data(), int32_t(document.size()), written).isOk());
        // The write has to take the whole document, or the import below would be tested on a cut
        // one.
        ASSERT_EQ(written, int32_t(document.size()));
        desc.filePath = "astrel:no-such-file:1";
        desc.text = &text;
        converter.names.clear();
        err = TsUtils::ErrorCode();
        // No material is named this time, and both materials of the document are converted.
        EXPECT_TRUE(scene.loadTsmatAsset(err, desc, -1, nullptr, nullptr, options, result).isOk());
        std::vector<std::string> names = converter.names;
        // Sorted, since the order of conversion is not part of what is tested.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"/First", "/Second"}));
    }
    waitForSceneDeletions();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nebx
