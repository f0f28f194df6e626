#include "platform/zelk/zelk_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/tsscene_parser.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/progress_callback.h"

using namespace TsUtils;

namespace {

std::filesystem::path scratchFile(const char* name, const std::string& text) {
    std::filesystem::path dir = kxos::scratchPath("zelk_scene_test");
    std::filesystem::create_directories(dir);
    std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// A plugin type as a plug-in library describes it.
class TestDesc : public ZelkPluginDesc {
public:
    TestDesc(const char* name, uint64_t id, ZelkParameterListDesc* params, uint64_t extra = 0)
        : m_name(name), m_id(id), m_extra(extra) {
        m_paramListDesc = params;
    }
    uint64_t getTypeID() override { return m_id; }
    const char* getTypeName() override { return m_name; }
    bool hasInterface(uint64_t id) override {
        return id == kZelkPluginInterfaceID || (m_extra && id == m_extra);
    }
    const char* descriptionText() override { return ""; }
    Plugin* createPlugin(uint64_t) override { return new ZelkPlugin(this); }
    int destroyPlugin(Plugin* p) override {
        delete p;
        return 1;
    }

private:
    const char* m_name;
    uint64_t m_id;
    uint64_t m_extra;
};

// A small set of types, as a plug-in library would register them.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        nodeParams.addParamTransform("transform", 1, identityTransform(), -1, nullptr, nullptr);
        nodeParams.addParamPlugin("geometry", 0, -1, nullptr, nullptr);
        nodeParams.addParamPlugin("material", 0, -1, nullptr, nullptr);
        nodeParams.addParamInt("visible", 1, -1, nullptr, nullptr);
        nodeParams.setParamAliases("visible", "shown");
        meshParams.addParamVector("vertices", Vector{}, 0, nullptr, nullptr);
        meshParams.addParamInt("faces", 0, 0, nullptr, nullptr);
        pm = newDefaultPluginManager();
        pm->addSystemPluginDesc(&nodeDesc, nullptr);
        pm->addSystemPluginDesc(&meshDesc, nullptr);
        pm->addSystemPluginDesc(&mtlDesc, nullptr);
        local = newLocalPluginManager(pm);
    }
    void TearDown() override {
        local->deleteAllPlugins();
        deletePluginManager(local);
        pm->removeAllSystemPluginDescs(nullptr);
        deletePluginManager(pm);
    }

    ZelkParameterListDesc nodeParams;
    ZelkParameterListDesc meshParams;
    ZelkParameterListDesc mtlParams;
    TestDesc nodeDesc{"Node", 1001, &nodeParams, kNodeInterfaceID};
    TestDesc meshDesc{"GeomStaticMesh", 1002, &meshParams};
    TestDesc mtlDesc{"MtlSingleBRDF", 1003, &mtlParams, kMaterialInterfaceID};
    DefaultPluginManager* pm = nullptr;
    LocalPluginManager* local = nullptr;
};

struct Collect : EnumPluginCallback {
    std::vector<Plugin*> seen;
    int stopAfter = -1;
    int visit(Plugin* p) override {
        seen.push_back(p);
        return stopAfter < 0 || static_cast<int>(seen.size()) < stopAfter;
    }
};

const char* kScene = R"(Node box@node {
  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 10));
  geometry=box_mesh;
  material=red_mtl::out;
  shown=0;
  extra="kept";
}
GeomStaticMesh box_mesh {
  vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  faces=ListInt(0, 1, 2);
}
MtlSingleBRDF red_mtl { }
TexSomethingNew tex { color=Color(1, 0, 0); }
)";

}  // namespace

TEST_F(SceneFixture, ParseCreatesNamedPluginsWithConsecutiveIdsAndResolvedReferences) {
    auto path = scratchFile("scene.tsscene", kScene);
    ZelkScene scene(*local);
    EXPECT_EQ(scene.parser(), nullptr);
    ErrorCode out;
    ErrorCode r = scene.parse(out, path.c_str(), nullptr, 1, nullptr);
    ASSERT_FALSE(r) << r.toString().c_str();
    ASSERT_NE(scene.parser(), nullptr);
    EXPECT_TRUE(scene.parser()->lastError().message.empty());

    Collect all;
    EXPECT_EQ(scene.enumPlugins(all), 4);
    ASSERT_EQ(all.seen.size(), 4u);
    std::set<uint64_t> ids;
    for (Plugin* p : all.seen) ids.insert(p->getPluginID());
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(*ids.rbegin() - *ids.begin(), 3u);  // consecutive

    ZelkPlugin* node = scene.findPlugin("box@node");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getPluginName(), "box@node");
    EXPECT_STREQ(getPluginTypeName(node), "Node");
    ZelkPluginParameter* geometry = interfaceOfPlugin(node)->getParameter("geometry");
    ASSERT_NE(geometry, nullptr);
    const char* output = "unset";
    PluginBase* mesh = geometry->getPlugin(0, 0.0, &output);
    EXPECT_EQ(pluginOfObject(mesh), scene.findPlugin("box_mesh"));
    EXPECT_EQ(output, nullptr);
    PluginBase* mtl = node->getParameter("material")->getPlugin(0, 0.0, &output);
    EXPECT_EQ(mtl, scene.findPlugin("red_mtl"));
    EXPECT_STREQ(output, "out");
    // The alias reaches the declared parameter.
    ZelkParameterList* params = node->parameterList();
    ASSERT_NE(node->getParameter("visible"), nullptr);
    EXPECT_EQ(node->getParameter("visible"), params->getParam(nodeParams.findParamDefIndex("visible")));
    EXPECT_EQ(node->getParameter("visible")->getInt(0, 0.0), 0);
    // An undeclared parameter is kept by name, without a declaration.
    ZelkPluginParameter* extra = node->getParameter("extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(static_cast<ZelkValueParam*>(extra)->declaration(), nullptr);
    EXPECT_STREQ(extra->getString(0, 0.0), "kept");
    // Declared ones are bound to their declaration, and by index the parameter list has the
    // values the file set, no more.
    EXPECT_EQ(params->getNumParams(), 4);
    EXPECT_EQ(node->getParameter("geometry")->getType(0, 0), static_cast<int>(ZelkParameterType::Plugin));
    for (int i = 0; i < 4; ++i) EXPECT_NE(params->getParam(i), nullptr) << i;
    struct Count : EnumParamsCallback {
        int n = 0;
        int process(ZelkPluginParameter*) override { return ++n; }
    } count;
    EXPECT_EQ(params->enumParams(count), 5);

    Transform t = node->getParameter("transform")->getTransform(0, 0.0);
    EXPECT_EQ(t.offset[2], 10.0);
    EXPECT_EQ(node->getParameter("transform")->getCount(0.0), -1);
    ZelkPluginParameter* faceParam = scene.findPlugin("box_mesh")->getParameter("faces");
    SharedArray<int32_t> faces = faceParam->getIntList(0.0);
    EXPECT_EQ(faces.count(), 3);
    EXPECT_EQ(faces.useCount(), 2);  // shared with the parameter, not copied
    EXPECT_EQ(faces.data(), static_cast<ZelkValueParam*>(faceParam)->value().intArray()->data());

    // The unknown type is kept by name.
    ZelkPlugin* tex = scene.findPlugin("tex");
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(getPluginTypeName(tex), "TexSomethingNew");
    EXPECT_EQ(tex->getParameter("color")->getColor(0, 0.0), (Color{1, 0, 0}));
    EXPECT_EQ(pm->findPluginDesc("TexSomethingNew"), nullptr);
    bool warnedType = false, warnedParam = false;
    for (const std::string& w : scene.warnings()) {
        warnedType = warnedType || w.find("unknown plugin type TexSomethingNew") != std::string::npos;
        warnedParam = warnedParam || w.find("unknown parameter 'extra'") != std::string::npos;
    }
    EXPECT_TRUE(warnedType);
    EXPECT_TRUE(warnedParam);

    Collect two;
    two.stopAfter = 2;
    scene.enumPlugins(two);
    EXPECT_EQ(two.seen.size(), 2u);
}

TEST_F(SceneFixture, PluginsAndTheirInterfacesAreAStaticCastApart) {
    ZelkScene factory(*local);
    ZelkPlugin* node = factory.createPlugin("Node", "n");
    ASSERT_NE(node, nullptr);
    PluginInterface* base = node->newInterface(kZelkPluginInterfaceID);
    ASSERT_EQ(base, interfaceOfPlugin(node));
    EXPECT_EQ(base->getPlugin(), node);
    EXPECT_EQ(pluginFromInterface(static_cast<ZelkPluginInterface*>(base)), node);
    EXPECT_EQ(pluginOfObject(base), node);
    EXPECT_EQ(pluginOfObject(static_cast<PluginBase*>(node)), node);
    EXPECT_EQ(pluginOfObject(static_cast<PluginBase*>(nullptr)), nullptr);
}

TEST_F(SceneFixture, FactoryRefusesUnknownTypesAndTakenNamesAndNeverReusesIds) {
    ZelkScene factory(*local);
    EXPECT_EQ(factory.parser(), nullptr);
    EXPECT_EQ(factory.createPlugin("NoSuchType", "a"), nullptr);
    ZelkPlugin* a = factory.createPlugin("Node", "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(factory.createPlugin("Node", "a"), nullptr);
    uint64_t first = a->getPluginID();
    ZelkPlugin* b = factory.createPlugin("Node", "b");
    EXPECT_EQ(b->getPluginID(), first + 1);
    EXPECT_EQ(local->findPlugin(first + 1), b);
    local->deletePlugin(b);
    ZelkPlugin* c = factory.createPlugin("GeomStaticMesh", "c");
    EXPECT_EQ(c->getPluginID(), first + 2);
}

TEST_F(SceneFixture, AFailedParseCreatesNothingAndTellsFileAndLine) {
    auto path = scratchFile("broken.tsscene", "Node a { }\nNode b {\n  transform Vector(1, 2, 3);\n}\n");
    ZelkScene scene(*local);
    ErrorCode out;
    ErrorCode r = scene.parse(out, path.c_str(), nullptr, 1, nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(out);
    Collect all;
    EXPECT_EQ(scene.enumPlugins(all), 0);
    const TsSceneParseError& e = scene.parser()->lastError();
    EXPECT_EQ(e.line, 3);
    EXPECT_STREQ(e.file.c_str(), path.c_str());
    EXPECT_STREQ(e.message.c_str(), "expected '=' after parameter name 'transform'");
    std::string text = r.toString().c_str();
    EXPECT_NE(text.find("broken.tsscene:3: expected '='"), std::string::npos) << text;
}

TEST_F(SceneFixture, ParseReportsProgressThroughTheCallback) {
    struct Progress : ProgressCallback {
        int total = 0;
        std::vector<int> steps;
        int setTotal(int t) override {
            total = t;
            return ProgressCallback::setTotal(t);
        }
        void setProgress(int c) override { steps.push_back(c); }
        int getProgress() override { return steps.empty() ? 0 : steps.back(); }
        int checkAbort() override { return 0; }
        int needsMessagePump() override { return 0; }
        void pumpMessages() override {}
        void vmessage(int, const char*, va_list) override {}
    } progress;
    auto path = scratchFile("progress.tsscene", kScene);
    ZelkScene scene(*local);
    ErrorCode out;
    ASSERT_FALSE(scene.parse(out, path.c_str(), &progress, 1, nullptr));
    EXPECT_EQ(progress.total, static_cast<int>(std::strlen(kScene)));
    ASSERT_FALSE(progress.steps.empty());
    EXPECT_EQ(progress.steps.back(), progress.total);
}

TEST_F(SceneFixture, NestedLoadsParseWhileTheOuterSceneLives) {
    auto outerPath = scratchFile("outer.tsscene", kScene);
    auto innerPath = scratchFile("inner.tsscene", "Node box@node { visible=1; }\n");
    ZelkScene outer(*local);
    ErrorCode out;
    ASSERT_FALSE(outer.parse(out, outerPath.c_str(), nullptr));
    LocalPluginManager* innerPm = newLocalPluginManager(pm);
    {
        ZelkScene inner(*innerPm);
        ASSERT_FALSE(inner.parse(out, innerPath.c_str(), nullptr));
        EXPECT_NE(inner.findPlugin("box@node"), outer.findPlugin("box@node"));
    }
    innerPm->deleteAllPlugins();
    deletePluginManager(innerPm);
    EXPECT_NE(outer.findPlugin("box@node")->getParameter("geometry"), nullptr);
}

TEST_F(SceneFixture, UnknownTypePluginsOutliveTheirScene) {
    auto path = scratchFile("unknown.tsscene", "Weird w { x=1; }\n");
    {
        ZelkScene scene(*local);
        ErrorCode out;
        ASSERT_FALSE(scene.parse(out, path.c_str(), nullptr));
    }
    // The scene is gone; its plugins are still the manager's, with their type name.
    Collect all;
    ASSERT_EQ(local->enumPlugins(&all), 1);
    EXPECT_STREQ(getPluginTypeName(all.seen[0]), "Weird");
    local->deleteAllPlugins();
}

// ---- The mirror's operations: what a change buffer does to a scene

TEST_F(SceneFixture, PluginsAreMadeFoundRenumberedAndDeletedById) {
    ZelkScene scene(*local);
    ZelkPlugin* node = scene.createPlugin(uint64_t(1001), "n", 77);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getPluginID(), 77u);
    EXPECT_EQ(scene.findPlugin(uint64_t(77)), node);
    EXPECT_EQ(scene.findPlugin("n"), node);
    // Taken names and ids and unknown type ids are refused.
    EXPECT_EQ(scene.createPlugin(uint64_t(1002), "n", 78), nullptr);
    EXPECT_EQ(scene.createPlugin(uint64_t(1002), "m", 77), nullptr);
    EXPECT_EQ(scene.createPlugin(uint64_t(9999), "m", 78), nullptr);
    // By names: the plugin's name first, the type second; id 0 lets the manager number it.
    ZelkPlugin* mesh = scene.createPluginByNames("m", "GeomStaticMesh", 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->getPluginDesc()->getTypeName(), "GeomStaticMesh");
    EXPECT_STREQ(mesh->getPluginName(), "m");
    EXPECT_GT(mesh->getPluginID(), 77u);

    EXPECT_FALSE(scene.setPluginId(77, mesh->getPluginID()));
    EXPECT_FALSE(scene.setPluginId(5, 6));
    EXPECT_TRUE(scene.setPluginId(77, 500));
    EXPECT_EQ(scene.findPlugin(uint64_t(77)), nullptr);
    EXPECT_EQ(scene.findPlugin(uint64_t(500)), node);

    EXPECT_TRUE(scene.deletePlugin(500, true));
    EXPECT_FALSE(scene.deletePlugin(500, true));
    EXPECT_EQ(scene.findPlugin("n"), nullptr);
    // The name is free again.
    EXPECT_NE(scene.createPluginByNames("n", "Node", 501), nullptr);
    scene.clear();
    Collect all;
    scene.enumPlugins(all);
    EXPECT_TRUE(all.seen.empty());
    EXPECT_EQ(scene.findPlugin("m"), nullptr);
}

TEST_F(SceneFixture, IndirectValueChangesDecodeFitAndRefuseShortBytes) {
    ZelkScene scene(*local);
    ZelkPlugin* node = scene.createPlugin(uint64_t(1001), "n", 10);
    ZelkPlugin* mesh = scene.createPlugin(uint64_t(1002), "m", 11);
    ASSERT_TRUE(node && mesh);
    const int32_t hidden = 0;
    EXPECT_TRUE(scene.indirectParamValueChange(10, "visible", &hidden, 4, ZelkParameterType::Int));
    EXPECT_EQ(node->getParameter("visible")->getInt(0, 0), 0);
    // Later values go into the same object: many edits leave one behind.
    TsUtils::ZelkPluginParameter* first = node->getParameter("visible");
    const int32_t again = 1;
    EXPECT_TRUE(scene.indirectParamValueChange(10, "visible", &again, 4, ZelkParameterType::Int));
    EXPECT_EQ(node->getParameter("visible"), first);
    EXPECT_EQ(first->getInt(0, 0), 1);
    EXPECT_TRUE(scene.indirectParamValueChange(10, "visible", &hidden, 4, ZelkParameterType::Int));
    // Short or long bytes, an unknown plugin and no name change nothing.
    const int32_t shown[2] = {1, 1};
    EXPECT_FALSE(scene.indirectParamValueChange(10, "visible", shown, 3, ZelkParameterType::Int));
    EXPECT_FALSE(scene.indirectParamValueChange(10, "visible", shown, 8, ZelkParameterType::Int));
    EXPECT_FALSE(scene.indirectParamValueChange(12, "visible", shown, 4, ZelkParameterType::Int));
    EXPECT_FALSE(scene.indirectParamValueChange(10, "", shown, 4, ZelkParameterType::Int));
    EXPECT_EQ(node->getParameter("visible")->getInt(0, 0), 0);
    // A transform: nine matrix floats, then the translation.
    float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    EXPECT_TRUE(scene.indirectParamValueChange(10, "transform", t, sizeof t, ZelkParameterType::Transform));
    const Transform got = node->getParameter("transform")->getTransform(0, 0);
    EXPECT_DOUBLE_EQ(got.offset[0], 4.0);
    EXPECT_DOUBLE_EQ(got.offset[2], 6.0);
    // A plugin reference by id.
    unsigned char ref[12] = {};
    const uint64_t meshId = 11;
    std::memcpy(ref, &meshId, 8);
    EXPECT_TRUE(scene.indirectParamValueChange(10, "geometry", ref, sizeof ref, ZelkParameterType::Plugin));
    EXPECT_EQ(node->getParameter("geometry")->getPlugin(0, 0, nullptr), mesh);
}

TEST_F(SceneFixture, AppendReadsRegularFilesOnlyAndNeverBlocks) {
    ZelkScene scene(*local);
    ASSERT_NE(scene.createPluginByNames("box@node", "Node", 0), nullptr);
    auto path = scratchFile("append.tsscene", kScene);
    ErrorCode out;
    EXPECT_FALSE(scene.appendSceneFile(out, path.c_str(), 0, 1, 0));
    // The taken name was skipped, the rest joined.
    EXPECT_NE(scene.findPlugin("box_mesh"), nullptr);
    const std::filesystem::path dir = path.parent_path();
    const std::filesystem::path fifo = dir / "append.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir / "no-such.tsscene").string();
    for (const std::string& bad : {fifo.string(), dir.string(), missing, std::string("/dev/zero")}) {
        ErrorCode e;
        EXPECT_TRUE(scene.appendSceneFile(e, bad.c_str(), 0, 1, 0)) << bad;
        EXPECT_TRUE(e) << bad;
    }
    std::filesystem::remove(fifo);
}
