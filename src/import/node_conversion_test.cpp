#include "src/import/node_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/zelk/zelk_plugin.h"
#include "src/import/geometry_plugins.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/scene_import_services.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/animated_param.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/live_sync.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using TsUtils::Vector;

using testing::nodeScene;

// The test's geometry step: one BLAS per geometry plugin name, the geometry transform of the
// test, "broken_mesh" refused with a message and "quiet_mesh" skipped without one.
struct FakeGeometry {
    std::map<std::string, BLASWrapper*> blases;
    Transform transform;
    int calls = 0;
};
FakeGeometry* g_geometry = nullptr;

void loadFakeGeometry(Scene& scene, TsUtils::ZelkPlugin* geometry, double, TssceneLoad& load,
                      NodeGeometry& out) {
    ++g_geometry->calls;
    const std::string name = geometry && geometry->getPluginName() ? geometry->getPluginName() : "";
    if (name == "broken_mesh") {
        out.error = TsUtils::makeError("test", 1, "bad mesh");
        return;
    }
    if (name == "quiet_mesh") {
        out.error = TsUtils::makeError("test", kGeometryAbsent, "not for this renderer");
        return;
    }
    BLASWrapper*& blas = g_geometry->blases[name];
    if (!blas) {
        blas = scene.tlas()->addBLAS(name.c_str(), nullptr);
        load.ctx.blases.add(blas);
    }
    out.blas = blas;
    out.transform = g_geometry->transform;
}

// The scene's services of the tests: the import's (its animation evaluated when the time is
// set), with the default sampler unless the import's is asked for.
struct SamplerChoice : SceneImportServices {
    bool importSampler = false;
    double sampleAnimation(AnimatedParamList& params, const FrameSettings& settings, ProgressFn progress,
                           void* user) override {
        return importSampler ? loadAnimationFrames(params, settings, progress, user)
                             : SceneServices::sampleAnimation(params, settings, progress, user);
    }
};

// Nodes converted from a parsed file into a scene without devices.
class NodeConversionTest : public ::testing::Test {
protected:
    NodeConversionTest() : scene(makeHub(), sceneServices) {
        internals(scene).tlas() =
            new TLASWrapper(scene.devices(), "Main TLAS", nullptr, scene.movingInstances());
        g_geometry = &geometry;
        setNodeGeometryLoader(loadFakeGeometry);
    }
    ~NodeConversionTest() override {
        setNodeGeometryLoader(nullptr);
        g_geometry = nullptr;
    }
    SceneHub& makeHub() {
        hub.pluginManager = testing::pluginTypes();
        return hub;
    }
    void parse(const std::string& path) {
        parsed = std::make_unique<testing::ParsedFile>(path);
        ASSERT_TRUE(parsed->error.isOk()) << path;
        map.fillFromPlugman(parsed->plugins());
    }
    void parseText(const std::string& text) {
        file.reset();  // the old file has the same path
        file = std::make_unique<testing::ScratchFile>("nodes.tsscene", text);
        parse(file->path());
    }
    TssceneLoad& newLoad(int32_t flags = kLoadGeometry,
                         const TssceneConverters& converters = TssceneConverters()) {
        ctx = std::make_unique<Scene::LoadTempData>(flags);
        ctx->setAsset(scene.getOrCreateLoadedAsset("nodes.tsscene"), "");
        ctx->progress = [](void* user, const char* text, int current, int total) {
            auto* self = static_cast<NodeConversionTest*>(user);
            self->progress.push_back(text);
            self->lastCurrent = current;
            self->lastTotal = total;
        };
        ctx->progressUser = this;
        load = std::make_unique<TssceneLoad>(*ctx, converters);
        return *load;
    }
    void convert(int32_t flags = kLoadGeometry) { loadNodes(scene, map, newLoad(flags)); }
    // Empties the scene for the next case: its structures go, and with them the test's BLASes.
    void clearScene() {
        scene.tlas()->clear();
        geometry.blases.clear();
        scene.objectTree().clear();
    }
    int32_t objectNamed(const char* name) const {
        for (int32_t i = 0; i < scene.objectTree().count(); ++i)
            if (std::string(scene.objectTree().objectName(i).c_str()) == name) return i;
        return -1;
    }
    int32_t instanceCount() const { return scene.tlas()->instanceGroups.count(); }
    const TLASInstance* instanceOf(const char* objectName) const {
        const int32_t o = objectNamed(objectName);
        return o < 0 ? nullptr : scene.tlas()->findInstance(scene.objectTree().objects[o].instanceId);
    }

    SceneHub hub;
    SamplerChoice sceneServices;
    Scene scene;
    FakeGeometry geometry;
    std::unique_ptr<testing::ScratchFile> file;
    std::unique_ptr<testing::ParsedFile> parsed;
    ZelkPluginMap map;
    std::unique_ptr<Scene::LoadTempData> ctx;
    std::unique_ptr<TssceneLoad> load;
    std::vector<std::string> progress;
    int lastCurrent = 0, lastTotal = 0;
};

TEST_F(NodeConversionTest, ASceneWithoutNodesCreatesNothingAndStillLogs) {
    testing::ImportLogCapture log;
    parseText("GeomStaticMesh m {}");
    convert();
    EXPECT_EQ(log.count("Loading nodes..."), 1);
    EXPECT_EQ(log.count("Node plugins found: 0"), 1);
    EXPECT_EQ(log.count("Nodes loaded in "), 1);
    EXPECT_EQ(scene.objectTree().count(), 0);
    EXPECT_EQ(instanceCount(), 0);
    EXPECT_TRUE(progress.empty());
}

TEST_F(NodeConversionTest, TheSampleHierarchyBuildsInstancesObjectsAndGroups) {
    testing::ImportLogCapture log;
    parse(nodeScene("hierarchy.tsscene"));
    convert();
    EXPECT_EQ(log.count("Node plugins found: 7"), 1);
    // Three instances, two of them of the one box mesh.
    EXPECT_EQ(instanceCount(), 3);
    EXPECT_EQ(scene.stats().nodes, 3);
    ASSERT_EQ(geometry.blases.count("box_mesh"), 1u);
    EXPECT_EQ(scene.tlas()->getBLASInstanceCount(geometry.blases["box_mesh"]), 2);
    EXPECT_EQ(load->pendingInstances.count(), 3);
    // The object tree: Group/Sub/BoxA, Group/BoxB and the top-level node named after its plugin.
    const int32_t group = objectNamed("Group"), sub = objectNamed("Sub");
    ASSERT_GE(group, 0);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(scene.objectTree().objects[group].parent, -1);
    EXPECT_EQ(scene.objectTree().objects[sub].parent, group);
    EXPECT_EQ(scene.objectTree().objects[objectNamed("BoxA")].parent, sub);
    EXPECT_EQ(scene.objectTree().objects[objectNamed("BoxB")].parent, group);
    EXPECT_EQ(scene.objectTree().objects[objectNamed("other@node")].parent, -1);
    EXPECT_EQ(objectNamed("hidden@node"), -1);
    EXPECT_EQ(objectNamed("broken@node"), -1);
    EXPECT_EQ(scene.objectTree().count(), 5);  // the group node found its object by path
    // The group node's own transform went onto its object once its children were in; the
    // path object without a node keeps the identity.
    EXPECT_FLOAT_EQ(scene.objectTree().worldRecord(group)[11], 3.0f);
    EXPECT_FLOAT_EQ(scene.objectTree().worldRecord(sub)[11], 0.0f);
    // Instances carry their node's transform and user information.
    const TLASInstance* a = instanceOf("BoxA");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->transform.offs.x, 1.0f);
    EXPECT_EQ(a->objectId, 17);
    EXPECT_EQ(a->handle, 42);
    const TLASInstance* b = instanceOf("BoxB");
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->transform.m.col[0].x, 2.0f);
    EXPECT_FLOAT_EQ(b->transform.offs.y, 5.0f);
    EXPECT_EQ(sceneImportState(scene).objectCentresSet, 1);  // BoxB has a pivot
    // What could not be loaded: one warning, none for the quiet refusal.
    EXPECT_EQ(
        log.count(
            "Node 'broken@node' is missing its geometry or it cannot be loaded, skipping it! (bad mesh)"),
        1);
    EXPECT_EQ(log.count("Node 'quiet@node'"), 0);
    EXPECT_EQ(scene.stats().droppedObjects, 1);
    // Progress after every node (7 < 1000), the last one complete.
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress[0].rfind("Loaded node 1 of 7 | ", 0), 0u);
    EXPECT_EQ(lastCurrent, 7);
    EXPECT_EQ(lastTotal, 7);
}

TEST_F(NodeConversionTest, VisibilityDecidesWhetherANodeIsConverted) {
    const struct {
        const char* visible;  // the parameter's text, or "" for none
        bool animation;
        int instances;
        uint32_t mask;
    } cases[] = {
        {"", false, 1, 127},
        {"visible=1;", false, 1, 127},
        {"visible=0;", false, 0, 0},
        {"visible=0;", true, 0, 0},
        // Animated visibility: the instance exists, hidden or shown as at time 0.
        {"visible=interpolate((0, 0), (10, 1));", true, 1, 0},
        {"visible=interpolate((0, 1), (10, 0));", true, 1, 127},
        // Without animation the value at time 0 decides.
        {"visible=interpolate((0, 0), (10, 1));", false, 0, 0},
    };
    for (const auto& c : cases) {
        clearScene();
        scene.animationState().setAnimationEnabled(c.animation ? 1 : 0);
        parseText(std::string("GeomStaticMesh m {} Node n { geometry=m; ") + c.visible + " }");
        convert();
        EXPECT_EQ(instanceCount(), c.instances) << c.visible << " " << c.animation;
        if (c.instances == 1) {
            const TLASInstance* i = instanceOf("n");
            ASSERT_NE(i, nullptr) << c.visible;
            EXPECT_EQ(i->instanceMask & 0x7F, c.mask) << c.visible << " " << c.animation;
        }
    }
}

// Nodes converted while an instancer's group is open join it; outside one they join nothing.
TEST_F(NodeConversionTest, InstancesMadeInsideAnInstancerGroupJoinIt) {
    parseText("GeomStaticMesh m {} Node a { geometry=m; } Node b { geometry=m; }");
    InstancerGroups& groups = scene.liveSync().instancerGroups();
    groups.current = groups.allocate();
    convert();
    groups.current = -1;
    ASSERT_EQ(instanceCount(), 2);
    const std::vector<InstancerGroupMember>& members = groups.members[0];
    ASSERT_EQ(members.size(), 2u);
    std::vector<int32_t> ids = {members[0].instanceId, members[1].instanceId};
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> want = {scene.objectTree().objects[objectNamed("a")].instanceId,
                                 scene.objectTree().objects[objectNamed("b")].instanceId};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    for (const InstancerGroupMember& m : members) EXPECT_EQ(m.lightIndex, -1);

    clearScene();
    convert();
    EXPECT_EQ(groups.members[0].size(), 2u);  // nothing joined outside the group
}

TEST_F(NodeConversionTest, InstanceTransformsComposeInDoublePrecision) {
    const char* identity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";
    const struct {
        const char* nodeTransform;
        Transform geometry;
        Transform loadTransform;
        Transform expected;
    } cases[] = {
        // No transforms at all.
        {"", {}, {}, {}},
        // The node's offset far away, brought back by the load transform, keeps its fraction.
        {"Vector(100000000.25, -7, 0)",
         {},
         {TsUtils::Matrix::identity(), Vector{-100000000.0f, 0, 0}},
         {TsUtils::Matrix::identity(), Vector{0.25f, -7, 0}}},
        // The geometry transform goes first: T(G(p)) with G a scale by 2 and a move by (0, 0, 1).
        {"Vector(10, 0, 0)",
         {{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{0, 0, 1}},
         {},
         {{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{10, 0, 1}}},
        // The load transform goes last: a mirror in x of the placed node.
        {"Vector(3, 4, 5)",
         {},
         {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Vector{0, 0, 0}},
         {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Vector{-3, 4, 5}}},
    };
    for (const auto& c : cases) {
        clearScene();
        geometry.transform = c.geometry;
        std::string node = "GeomStaticMesh m {} Node n { geometry=m; ";
        if (*c.nodeTransform)
            node += std::string("transform=Transform(") + identity + ", " + c.nodeTransform + ");";
        parseText(node + " }");
        TssceneLoad& l = newLoad();
        l.rootTransform = c.loadTransform;
        loadNodes(scene, map, l);
        const TLASInstance* i = instanceOf("n");
        ASSERT_NE(i, nullptr) << c.nodeTransform;
        EXPECT_EQ(i->transform, c.expected) << c.nodeTransform;
        ASSERT_EQ(load->pendingInstances.count(), 1);
        EXPECT_EQ(load->pendingInstances[0].transform, c.expected) << c.nodeTransform;
    }
}

// A transform that is not finite, the node's own or the placed one, would give an instance
// the structure build drops: the node is skipped with a warning naming it and the element, and
// the load counts it as dropped.
TEST_F(NodeConversionTest, ANodeWithATransformThatIsNotFiniteIsSkippedWithAWarning) {
    const struct {
        const char* transform;
        const char* warning;
        int geometryCalls;
    } cases[] = {
        // A NaN as the offset's z (the hex form's last double).
        {"TransformHex(\"0000803F0000000000000000000000000000803F0000000000000000000000000000803F"
         "00000000000000000000000000000000000000000000F87F\")",
         "Node 'n' has a transform that is not finite (element 11 is nan), skipping it!", 0},
        // Minus infinity as the second column's y.
        {"TransformHex(\"0000803F000000000000000000000000000080FF0000000000000000000000000000803F"
         "000000000000000000000000000000000000000000000000\")",
         "Node 'n' has a transform that is not finite (element 4 is -inf), skipping it!", 0},
        // A double-precision offset beyond the single-precision range of the placed instance.
        {"Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1e39, 0, 0))",
         "Node 'n' has a transform that is not finite (element 9 is inf), skipping it!", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        testing::ImportLogCapture log;
        clearScene();
        geometry.calls = 0;
        parseText(std::string("GeomStaticMesh m {} Node n { geometry=m; transform=") + c.transform +
                  "; } Node kept { geometry=m; }");
        convert();
        EXPECT_EQ(log.count(c.warning), 1);
        EXPECT_EQ(log.count("'n'"), 1);
        EXPECT_EQ(instanceOf("n"), nullptr);
        EXPECT_EQ(objectNamed("n"), -1);
        EXPECT_NE(instanceOf("kept"), nullptr);
        EXPECT_EQ(scene.stats().nodes, 1);
        EXPECT_EQ(load->pendingInstances.count(), 1);
        EXPECT_EQ(geometry.calls, c.geometryCalls + 1);
        EXPECT_EQ(scene.stats().droppedObjects, 1);
        scene.stats().reset();
    }
}

// A matrix without an inverse (a zero scale on an axis, or one whose inverse overflows a
// float) leaves the instance out of the structure build: the node is named in a warning and
// counted as dropped, but kept, so that a new scale shows it again. A mirror or a small scale
// is no such matrix.
TEST_F(NodeConversionTest, ANodeScaledToNothingIsNamedInAWarningAndKept) {
    const char* const kWarning =
        "Node 'n' has a transform that scales it to nothing (its matrix has no inverse), it is not drawn!";
    const struct {
        const char* matrix;
        bool singular;
    } cases[] = {
        {"Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0))", true},
        {"Matrix(Vector(2, 0, 0), Vector(0, 3, 0), Vector(0, 0, 0))", true},
        {"Matrix(Vector(1, 1, 0), Vector(2, 2, 0), Vector(0, 0, 1))", true},
        {"Matrix(Vector(1e-39, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))", true},
        {"Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))", false},
        {"Matrix(Vector(1e-6, 0, 0), Vector(0, 1e-6, 0), Vector(0, 0, 1e-6))", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrix);
        testing::ImportLogCapture log;
        clearScene();
        parseText(std::string("GeomStaticMesh m {} Node n { geometry=m; transform=Transform(") + c.matrix +
                  ", Vector(5, 0, 0)); } Node kept { geometry=m; }");
        convert();
        EXPECT_EQ(log.count(kWarning), c.singular ? 1 : 0);
        EXPECT_NE(instanceOf("n"), nullptr);
        EXPECT_GE(objectNamed("n"), 0);
        EXPECT_NE(instanceOf("kept"), nullptr);
        EXPECT_EQ(scene.stats().droppedObjects, c.singular ? 1 : 0);
        scene.stats().reset();
    }
}

// A node whose keys scale it up from nothing is drawn once they do: while the animation is on,
// its start is not warned of nor counted as dropped; off, it stays as it starts.
TEST_F(NodeConversionTest, ANodeThatItsKeysScaleUpFromNothingIsWarnedOfOnlyWithoutTheAnimation) {
    const char* const text =
        "GeomStaticMesh m {} "
        "Node n { geometry=m; transform=interpolate((0, Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), "
        "Vector(0, 0, 0)), Vector(0, 0, 0))), (10, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(0, 0, 0)))); }";
    for (const bool animation : {false, true}) {
        SCOPED_TRACE(animation);
        testing::ImportLogCapture log;
        clearScene();
        scene.animationState().setAnimationEnabled(animation ? 1 : 0);
        parseText(text);
        convert();
        EXPECT_NE(instanceOf("n"), nullptr);
        EXPECT_EQ(log.count("Node 'n' has a transform that scales it to nothing"), animation ? 0 : 1);
        EXPECT_EQ(scene.stats().droppedObjects, animation ? 0 : 1);
        scene.stats().reset();
    }
    scene.animationState().setAnimationEnabled(0);
}

TEST_F(NodeConversionTest, MovingInstancesAreCountedWhileAnimationIsOn) {
    const char* text =
        "GeomStaticMesh m {} "
        "Node moving { geometry=m; transform=interpolate((0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, "
        "0), "
        "Vector(0, 0, 1)), Vector(0, 0, 0))), (10, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(5, 0, 0)))); } "
        "Node still { geometry=m; }";
    const struct {
        bool animation;
        int32_t counted;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        clearScene();
        sceneImportState(scene).animatedNodeInstances = 0;
        scene.animationState().setAnimationEnabled(c.animation ? 1 : 0);
        parseText(text);
        convert();
        EXPECT_EQ(instanceCount(), 2);
        EXPECT_EQ(sceneImportState(scene).animatedNodeInstances, c.counted) << c.animation;
        // The instance is placed as at time 0.
        EXPECT_FLOAT_EQ(instanceOf("moving")->transform.offs.x, 0.0f);
    }
}

TEST_F(NodeConversionTest, ScenePathsPlaceNodesUnderTheLoadsPrefix) {
    const struct {
        const char* sceneName;  // the ListString items
        const char* prefix;     // the load's group object, "" for none
        const char* name;
        const char* parentPath;  // "" for a top-level object
    } cases[] = {
        {"\"Box\", \"scene/Group/Sub/Box\"", "", "Box", "Group/Sub"},
        {"\"Box\", \"scene/Group/Sub/Box\"", "Imported", "Box", "Imported/Group/Sub"},
        {"\"\", \"scene/Box\"", "", "n", ""},
        {"\"\", \"scene/Box\"", "Imported", "n", "Imported"},
        {"\"Box\", \"other/Group/Box\"", "", "Box", ""},
        {"\"Box\"", "Imported", "Box", "Imported"},
    };
    for (const auto& c : cases) {
        clearScene();
        parseText(std::string("GeomStaticMesh m {} Node n { geometry=m; scene_name=ListString(") +
                  c.sceneName + "); }");
        TssceneLoad& l = newLoad();
        if (*c.prefix) {
            l.ctx.rootObject = scene.objectTree().addObject(nullptr, c.prefix, -1, -1, 0);
            l.rootPath = c.prefix;
        }
        loadNodes(scene, map, l);
        NodeConversion paths(scene, l);
        const int32_t object = objectNamed(c.name);
        ASSERT_GE(object, 0) << c.sceneName;
        const int32_t parent = scene.objectTree().objects[object].parent;
        EXPECT_EQ(parent < 0 ? std::string() : paths.objectPath(parent), c.parentPath)
            << c.sceneName << " " << c.prefix;
    }
}

TEST_F(NodeConversionTest, GroupTransformsTakeTheLoadTransformOnlyWhenItIsNotTheIdentity) {
    const char* text =
        "GeomStaticMesh m {} "
        "Node g { scene_name=ListString(\"G\", \"scene/G\"); "
        "transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1, 2, 3)); } "
        "Node c { geometry=m; scene_name=ListString(\"C\", \"scene/G/C\"); }";
    const struct {
        Transform loadTransform;
        float expectedOffset[3];
    } cases[] = {
        {{}, {1, 2, 3}},
        {{TsUtils::Matrix::identity(), Vector{10, 0, 0}}, {11, 2, 3}},
        {{{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{0, 0, 0}}, {2, 4, 6}},
    };
    for (const auto& c : cases) {
        clearScene();
        parseText(text);
        TssceneLoad& l = newLoad();
        l.rootTransform = c.loadTransform;
        loadNodes(scene, map, l);
        const int32_t g = objectNamed("G");
        ASSERT_GE(g, 0);
        ASSERT_EQ(scene.objectTree().count(), 2);  // the group node is the path object of its child
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(scene.objectTree().worldRecord(g)[9 + k], c.expectedOffset[k]);
        EXPECT_EQ(scene.objectTree().objects[objectNamed("C")].parent, g);
    }
}

TEST_F(NodeConversionTest, WithoutTheHierarchyModeNoObjectsAreMade) {
    scene.setHierarchyMode(0);
    parse(nodeScene("hierarchy.tsscene"));
    convert();
    EXPECT_EQ(instanceCount(), 3);
    EXPECT_EQ(scene.objectTree().count(), 0);
}

TEST_F(NodeConversionTest, ANodeConvertedAgainUpdatesItsObject) {
    parseText("GeomStaticMesh m {} Node n { geometry=m; scene_name=ListString(\"Box\", \"scene/G/Box\"); }");
    TssceneLoad& l = newLoad();
    NodeConversion conversion(scene, l);
    TsUtils::ZelkPlugin* node = parsed->plugin("n");
    conversion.loadNode(node);
    ASSERT_EQ(scene.objectTree().count(), 2);
    const int32_t first = scene.objectTree().objects[1].instanceId;
    conversion.loadNode(node);
    EXPECT_EQ(scene.objectTree().count(), 2);
    EXPECT_NE(scene.objectTree().objects[1].instanceId, first);
    EXPECT_EQ(instanceCount(), 2);
}

TEST_F(NodeConversionTest, MaterialsAreConvertedOnlyWhenTheLoadAsksForThem) {
    const char* text =
        "BRDFDiffuse b {} MtlSingleBRDF red {} GeomStaticMesh m {} Node n { geometry=m; material=red; }";
    const struct {
        int32_t flags;
        int requests;
    } cases[] = {{kLoadGeometry, 0}, {kLoadGeometry | kLoadMaterials, 1}, {kLoadNewScene, 1}};
    for (const auto& c : cases) {
        clearScene();
        parseText(text);
        convert(c.flags);
        ASSERT_EQ(load->materialRequests.count(), c.requests) << c.flags;
        if (c.requests) {
            EXPECT_STREQ(load->materialRequests[0].c_str(), "red");
        }
        // The default material conversion gives no material.
        const TLASInstance* i = instanceOf("n");
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(resolvedMaterialIndex(i->materialWord), 0x7FFFFFFF);
    }
}

TEST_F(NodeConversionTest, ProgressIsReportedAboutAThousandTimes) {
    scene.setHierarchyMode(0);
    std::string text;
    for (int i = 0; i < 2500; ++i) text += "Node n" + std::to_string(i) + " {}\n";
    parseText(text);
    convert();
    // Every second node (2500 / 1000 = 2) and the last.
    EXPECT_EQ(progress.size(), 1251u);
    EXPECT_EQ(progress.front().rfind("Loaded node 1 of 2500 | ", 0), 0u);
    EXPECT_EQ(progress.back().rfind("Loaded node 2500 of 2500 | ", 0), 0u);
}

TEST_F(NodeConversionTest, ATssceneLoadConvertsItsNodesAndCameras) {
    testing::ImportLogCapture log;
    EXPECT_EQ(TssceneConverters().loadNodes, &loadNodes);
    const std::string path = nodeScene("hierarchy.tsscene");
    TssceneLoad& l = newLoad(kLoadNewScene);
    l.ctx.setAsset(scene.getOrCreateLoadedAsset(path.c_str()), "");
    ASSERT_TRUE(parseTssceneFile(scene, l, path.c_str(), false, nullptr, nullptr).isOk());
    waitForSceneDeletions();
    EXPECT_EQ(log.count("Node plugins found: 7"), 1);
    EXPECT_EQ(instanceCount(), 3);
    EXPECT_EQ(log.count("Loaded 'hierarchy' | 3 nodes, 0 lights"), 1);
}

// ---- Animation -------------------------------------------------------------------------------

// The animated sample through the whole tsscene load, then the scene's animation time set by
// frame (24 frames per second).
class NodeAnimationTest : public NodeConversionTest {
protected:
    void loadAnimated(const char* file = "animated.tsscene", bool liveLink = false) {
        const std::string path = nodeScene(file);
        // A geometry scaled by 2 and moved by (0, 0, 1).
        geometry.transform = {{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{0, 0, 1}};
        sceneServices.importSampler = true;
        TssceneLoad& l = newLoad(kLoadNewScene);
        l.ctx.setAsset(scene.getOrCreateLoadedAsset(path.c_str()), "");
        if (liveLink) l.ctx.asset->notLiveLink = 0;
        ASSERT_TRUE(parseTssceneFile(scene, l, path.c_str(), false, nullptr, nullptr).isOk());
        waitForSceneDeletions();
    }
    void setFrame(double frame) {
        scene.tlas()->pending.clear();
        scene.setAnimationTime(frame / 24.0, 0);
    }
    SceneObjectTree::WorldRecord world(const char* name) const {
        return scene.objectTree().worldRecord(objectNamed(name));
    }
};

TEST_F(NodeAnimationTest, AKeyedTransformMovesTheInstanceAndItsObjectByFrame) {
    loadAnimated();
    ASSERT_TRUE(scene.animationEnabled());
    ASSERT_NE(scene.animationState().animation(), nullptr);
    const struct {
        double frame;
        float x;
    } cases[] = {{5, 5}, {0, 0}, {2.5, 2.5}, {10, 10}, {30, 10}, {-4, 0}};
    for (const auto& c : cases) {
        setFrame(c.frame);
        const TLASInstance* mover = instanceOf("Mover");
        ASSERT_NE(mover, nullptr);
        // T after G: the geometry's scale and offset stay under the animated placement.
        const Transform expected{{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{c.x, 0, 1}};
        EXPECT_EQ(mover->transform, expected) << c.frame;
        EXPECT_FLOAT_EQ(world("Mover")[9], c.x) << c.frame;
        EXPECT_FLOAT_EQ(world("Mover")[0], 2.0f) << c.frame;
    }
    // A changed transform is pending for the next update of the top-level structure (beside
    // the mask of the node that shows up at frame 5).
    scene.tlas()->structureChanged = scene.tlas()->blasSetChanged = false;  // as after a build
    setFrame(5);
    ASSERT_EQ(scene.tlas()->pending.count(), 2);
    EXPECT_EQ(scene.tlas()->pending[uint32_t(scene.objectTree().objects[objectNamed("Mover")].instanceId)],
              kChangeTransform);
    EXPECT_EQ(scene.tlas()->pending[uint32_t(scene.objectTree().objects[objectNamed("Blink")].instanceId)],
              kChangeMask);
    EXPECT_EQ(scene.tlas()->state(), 1);
    EXPECT_EQ(scene.animationState().animationChanged(), 1);
    // The same frame again changes nothing.
    setFrame(5);
    EXPECT_EQ(scene.tlas()->pending.count(), 0);
}

// The mask picks sequences by kind: nodes are 0x4, so a camera-only or lights-only update
// leaves them where they are.
TEST_F(NodeAnimationTest, TheEvaluationMaskSelectsWhichSequencesMove) {
    loadAnimated();
    const struct {
        int32_t mask;
        float x;
    } cases[] = {{0x1, 0}, {0x2, 0}, {0x8, 0}, {0x4, 5}, {255, 5}};
    for (const auto& c : cases) {
        scene.setAnimationTime(0.0, 0);
        scene.setAnimationTime(5 / 24.0, 0, nullptr, nullptr, c.mask);
        EXPECT_FLOAT_EQ(world("Mover")[9], c.x) << c.mask;
    }
}

// A keyed instancer moves its instances like keyed nodes: by its record's keys (placed by its
// node, each key's record at the key's time by its velocity, followed by instance id when
// records die or change order) or by the keys of the node that places it; a still one stays,
// and only the objects' part of the mask moves them. What is not followed is warned of once.
TEST_F(NodeAnimationTest, AKeyedInstancerMovesItsInstancesByFrame) {
    testing::ImportLogCapture log;
    loadAnimated("instancers.tsscene");
    const auto at = [&](const char* path) {
        const int32_t o = scene.objectTree().findByPath(path);
        const TLASInstance* i =
            o < 0 ? nullptr : scene.tlas()->findInstance(scene.objectTree().objects[o].instanceId);
        return i ? i->transform.offs : Vector{-1e9f, -1e9f, -1e9f};
    };
    // Where the instances stand at frames 0, 5 and 10 (the last key, held after it).
    struct Placements {
        Vector records, placed, still, moving, keyedNode, dying[3];
    };
    const Placements atFrame0{{1, 100, 1}, {0, 5, 1},   {0, -5, 1},
                              {1, 200, 1}, {1, 200, 1}, {{1, 300, 1}, {2, 300, 1}, {3, 300, 1}}};
    const Placements atFrame5{{6, 100, 1}, {0, 5, 11},  {0, -5, 1},
                              {6, 200, 1}, {6, 200, 1}, {{6, 300, 1}, {2, 300, 1}, {8, 300, 1}}};
    const Placements atFrame10{{11, 100, 1}, {0, 5, 21},   {0, -5, 1},
                               {11, 200, 1}, {11, 200, 1}, {{11, 300, 1}, {2, 300, 1}, {13, 300, 1}}};
    const struct {
        double frame;
        int32_t mask;
        const Placements& want;
    } cases[] = {
        {0, 255, atFrame0}, {5, 255, atFrame5}, {10, 255, atFrame10}, {20, 255, atFrame10},
        {0, 255, atFrame0}, {5, 0x8, atFrame0},  // a mask without the objects' bit moves nothing
        {5, 0x4, atFrame5},
    };
    for (const auto& c : cases) {
        scene.setAnimationTime(c.frame / 24.0, 0, nullptr, nullptr, c.mask);
        EXPECT_EQ(at("keyed_records/0_0"), c.want.records) << c.frame << " " << c.mask;
        EXPECT_EQ(at("placed_records/0_0"), c.want.placed) << c.frame << " " << c.mask;
        EXPECT_EQ(at("still_records/0_0"), c.want.still) << c.frame << " " << c.mask;
        const Vector moving = at("moving_records/0_0"), keyedNode = at("moving_records/0_1");
        // Moved by velocities: float sums.
        for (const auto& [got, want] :
             {std::pair{moving, c.want.moving}, std::pair{keyedNode, c.want.keyedNode}}) {
            EXPECT_NEAR(got.x, want.x, 1e-4f) << c.frame << " " << c.mask;
            EXPECT_NEAR(got.y, want.y, 1e-4f) << c.frame << " " << c.mask;
            EXPECT_NEAR(got.z, want.z, 1e-4f) << c.frame << " " << c.mask;
        }
        EXPECT_EQ(at("dying_records/0_0"), c.want.dying[0]) << c.frame << " " << c.mask;
        EXPECT_EQ(at("dying_records/1_0"), c.want.dying[1]) << c.frame << " " << c.mask;
        EXPECT_EQ(at("dying_records/2_0"), c.want.dying[2]) << c.frame << " " << c.mask;
    }
    EXPECT_EQ(log.count("Instancer 'dying_records' has records that come and go over its keys"), 1);
    EXPECT_EQ(log.count("has records that come and go"), 1);
    EXPECT_EQ(log.count("Node 'keyed_box@node' is animated and placed by 'moving_records'"), 1);
    EXPECT_EQ(log.count("Instancer 'both_records' and its node 'both@node' are both animated"), 1);
    EXPECT_EQ(log.count("Instancer 'both_records' is animated: its lights and nested instancers"), 1);
    EXPECT_EQ(log.count("Instancer 'outer_records' is placed by the animated node 'outer@node'"), 1);
    EXPECT_EQ(log.count("lights and nested instancers are placed as at frame 0"), 2);
}

// What a live link sends is not read per key: its keyed records stand as at frame 0, and the
// job says so.
TEST_F(NodeAnimationTest, ALiveLinksKeyedInstancerIsWarnedOfAsStandingStill) {
    testing::ImportLogCapture log;
    loadAnimated("instancers.tsscene", true);
    EXPECT_EQ(log.count("Instancer 'keyed_records' has animated instances: they are placed as at frame 0"),
              1);
    EXPECT_EQ(log.count("Instancer 'dying_records' has animated instances"), 1);
    scene.setAnimationTime(10 / 24.0, 0);
    const int32_t o = scene.objectTree().findByPath("keyed_records/0_0");
    ASSERT_GE(o, 0);
    const TLASInstance* i = scene.tlas()->findInstance(scene.objectTree().objects[o].instanceId);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->transform.offs, (Vector{1, 100, 1}));
}

TEST_F(NodeAnimationTest, AGroupsKeyedTransformMovesItsObjectAndTheChildsObject) {
    loadAnimated();
    const TLASInstance* child = instanceOf("Child");
    ASSERT_NE(child, nullptr);
    const Transform placed = child->transform;
    setFrame(5);
    EXPECT_FLOAT_EQ(world("Group")[11], 10.0f);
    EXPECT_FLOAT_EQ(world("Child")[9], 1.0f);
    EXPECT_FLOAT_EQ(world("Child")[11], 11.0f);
    // A group has no instance of its own; its children's instances are not its destination.
    EXPECT_EQ(instanceOf("Child")->transform, placed);
    setFrame(0);
    EXPECT_FLOAT_EQ(world("Group")[11], 0.0f);
    EXPECT_FLOAT_EQ(world("Child")[11], 1.0f);
}

TEST_F(NodeAnimationTest, KeyedVisibilityHidesAndShowsTheInstanceByFrame) {
    loadAnimated();
    const struct {
        double frame;
        uint32_t bits;
    } cases[] = {{0, 0}, {4.9, 0}, {5, 0x7F}, {10, 0x7F}, {1, 0}};
    for (const auto& c : cases) {
        setFrame(c.frame);
        const TLASInstance* blink = instanceOf("Blink");
        ASSERT_NE(blink, nullptr);
        EXPECT_EQ(blink->instanceMask & 0x7F, c.bits) << c.frame;
    }
}

TEST_F(NodeAnimationTest, AStillNodeGetsItsPivotMappedByTheGeometryTransform) {
    loadAnimated();
    const float* pivot = scene.objectTree().objects[objectNamed("Pivoted")].pivot;
    EXPECT_FLOAT_EQ(pivot[0], 2.0f);
    EXPECT_FLOAT_EQ(pivot[1], 4.0f);
    EXPECT_FLOAT_EQ(pivot[2], 7.0f);
    // Nodes without "pivot_offset" have none.
    EXPECT_FLOAT_EQ(scene.objectTree().objects[objectNamed("Mover")].pivot[2], 0.0f);
    // Only the moving nodes are linked: the mover, the group and the blinking node.
    EXPECT_EQ(scene.animationState().animation()->sequenceCount(), 3);
    EXPECT_EQ(scene.animationState().animDestinations()->byInstance.size(), 2u);
    EXPECT_EQ(scene.animationState().animDestinations()->animatedTransforms, 1);
}

TEST_F(NodeAnimationTest, ANewMainSceneDropsTheAnimationOfTheSceneBefore) {
    loadAnimated();
    ASSERT_NE(scene.animationState().animation(), nullptr);
    scene.clear(0);
    EXPECT_EQ(scene.animationState().animation(), nullptr);
    EXPECT_EQ(scene.animationState().animDestinations(), nullptr);
    EXPECT_EQ(scene.animationState().animatedGeometry(), nullptr);
    // The cleared scene's instances are gone: setting a time applies nothing.
    EXPECT_FALSE(evaluateSceneAnimation(scene, 5 / 24.0));
    geometry.blases.clear();  // went with the scene's structures
    loadAnimated();
    ASSERT_NE(scene.animationState().animation(), nullptr);
    EXPECT_EQ(scene.animationState().animation()->sequenceCount(), 3);
}

TEST_F(NodeConversionTest, PivotsGoOntoTheObjectsInTheGeometrysSpace) {
    geometry.transform = {{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, Vector{0, 0, 1}};
    parseText(
        "GeomStaticMesh m {} "
        "Node c { geometry=m; scene_name=ListString(\"C\", \"scene/G/C\"); pivot_offset=Vector(1, 2, 3); } "
        "Node g { scene_name=ListString(\"G\", \"scene/G\"); pivot_offset=Vector(4, 5, 6); } "
        "Node plain { geometry=m; }");
    convert();
    const struct {
        const char* object;
        float pivot[3];
    } cases[] = {
        {"C", {2, 4, 7}},  // G * v + offset(G)
        {"G", {4, 5, 6}},  // a group has no geometry: its own value
        {"plain", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const int32_t o = objectNamed(c.object);
        ASSERT_GE(o, 0) << c.object;
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(scene.objectTree().objects[o].pivot[k], c.pivot[k]) << c.object;
    }
}

TEST_F(NodeConversionTest, WithoutAnimationNothingIsLinked) {
    const char* text =
        "GeomStaticMesh m {} "
        "Node n { geometry=m; transform=interpolate((0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(0, 0, 0))), (10, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(5, 0, 0)))); }";
    const struct {
        bool sceneAnimation;
        bool fileAnimated;
        bool linked;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        clearScene();
        scene.animationState().releaseSequences();
        scene.animationState().setAnimationEnabled(c.sceneAnimation ? 1 : 0);
        parseText(text);
        TssceneLoad& l = newLoad();
        l.frameSettings.animated = c.fileAnimated ? 1 : 0;
        loadNodes(scene, map, l);
        EXPECT_EQ(scene.animationState().animation() != nullptr &&
                      scene.animationState().animation()->sequenceCount() == 1,
                  c.linked)
            << c.sceneAnimation << c.fileAnimated;
        EXPECT_EQ(l.ctx.animatedParams != nullptr && l.ctx.animatedParams->liveCount() == 1, c.linked);
    }
}

// The frame the geometry step was asked for.
double g_lastGeometryTime = -1;
void loadTimedGeometry(Scene& scene, TsUtils::ZelkPlugin* geometry, double time, TssceneLoad& load,
                       NodeGeometry& out) {
    g_lastGeometryTime = time;
    loadFakeGeometry(scene, geometry, time, load, out);
    out.animated = true;
}

TEST_F(NodeConversionTest, ALoadThatRepeatsItsFramesSamplesTheGeometryAtTheRemappedFrame) {
    setNodeGeometryLoader(loadTimedGeometry);
    const struct {
        uint8_t remap;
        int32_t type;
        double time;
        double expected;
    } cases[] = {
        {0, 0, 6, 6},                // no remap: the load's time
        {1, 0, 6, 2},                // a loop over frames 0..3
        {1, 0, 3, 3}, {1, 1, 6, 3},  // played once, held at the last frame
        {1, 2, 5, 1},                // ping-pong: 0 1 2 3 2 1
    };
    for (const auto& c : cases) {
        clearScene();
        scene.animationState().setAnimatedGeometry(nullptr);
        parseText("GeomStaticMesh m {} Node n { geometry=m; }");
        TssceneLoad& l = newLoad();
        l.ctx.time = c.time;
        l.frameSettings.animationOverride = c.remap;
        l.frameSettings.animationType = c.type;
        l.frameSettings.start = 0;
        l.frameSettings.length = 4;
        loadNodes(scene, map, l);
        EXPECT_DOUBLE_EQ(g_lastGeometryTime, c.expected) << int(c.remap) << " " << c.type << " " << c.time;
        // The instance's geometry varies with time: it is registered with the load's settings.
        ASSERT_NE(scene.animationState().animatedGeometry(), nullptr);
        ASSERT_EQ(scene.animationState().animatedGeometry()->entries.size(), 1u);
        const AnimatedGeometryEntry& e = scene.animationState().animatedGeometry()->entries.begin()->second;
        EXPECT_EQ(e.instanceId, scene.objectTree().objects[objectNamed("n")].instanceId);
        EXPECT_EQ(e.geometry, parsed->plugin("m"));
        EXPECT_EQ(e.remap, c.remap);
        EXPECT_EQ(e.animationType, c.type);
        EXPECT_EQ(e.length, 4);
    }
}

// The test's light-material conversion: built-in index 5 for "lit", none for the others.
int g_lightMeshCalls = 0;
int32_t testLightMeshMaterial(Scene&, TsUtils::ZelkPlugin* light, TssceneLoad&) {
    ++g_lightMeshCalls;
    return std::string(light->getPluginName()) == "lit" ? 5 : 0x7FFFFFFF;
}
struct TestLightMeshConverter : TssceneMaterialConverter {
    int32_t convertLightMeshMaterial(Scene& scene, TsUtils::ZelkPlugin* light, TssceneLoad& load) override {
        return testLightMeshMaterial(scene, light, load);
    }
};

TEST_F(NodeConversionTest, MeshLightsGetTheirLightMaterial) {
    EXPECT_EQ(TssceneConverters().materials->convertLightMeshMaterial(scene, nullptr, newLoad()), 0x7FFFFFFF);
    TestLightMeshConverter lightMeshes;
    TssceneConverters converters;
    converters.materials = &lightMeshes;
    parseText(
        "GeomStaticMesh m {} "
        "LightMesh lit { geometry=m; } LightMesh dark { geometry=m; } Node n { geometry=m; }");
    TssceneLoad& l = newLoad(kLoadNewScene, converters);
    NodeConversion conversion(scene, l);
    const int32_t lit = conversion.createNodeInstance(parsed->plugin("lit"), "lit", -1, Transform::identity(),
                                                      nullptr, nullptr);
    const int32_t dark = conversion.createNodeInstance(parsed->plugin("dark"), "dark", -1,
                                                       Transform::identity(), nullptr, nullptr);
    const int32_t node =
        conversion.createNodeInstance(parsed->plugin("n"), "n", -1, Transform::identity(), nullptr, nullptr);
    EXPECT_EQ(g_lightMeshCalls, 2);  // not for the plain node
    ASSERT_GE(lit, 0);
    // The built-in material's id is the complement of its index.
    EXPECT_EQ(resolvedMaterialIndex(scene.tlas()->findInstance(lit)->materialWord), ~5);
    EXPECT_EQ(resolvedMaterialIndex(scene.tlas()->findInstance(dark)->materialWord), 0x7FFFFFFF);
    EXPECT_EQ(resolvedMaterialIndex(scene.tlas()->findInstance(node)->materialWord), 0x7FFFFFFF);
}

TEST(NodeSceneNamesTest, NameAndPathFromTheSceneNameList) {
    const struct {
        const char* param;
        const char* name;
        const char* path;
    } cases[] = {
        {"", "node", ""},
        {"scene_name=ListString(\"Box\");", "Box", ""},
        {"scene_name=ListString(\"Box\", \"scene/G/Box\");", "Box", "scene/G/Box"},
        {"scene_name=ListString(\"\", \"scene/Box\");", "node", "scene/Box"},
        {"scene_name=ListString();", "node", ""},
    };
    for (const auto& c : cases) {
        testing::ScratchFile f("names.tsscene", std::string("Node node { ") + c.param + " }");
        testing::ParsedFile p(f.path());
        ASSERT_TRUE(p.error.isOk()) << c.param;
        TsUtils::CharString name, path;
        getNodeSceneNames(p.plugin("node"), &name, &path);
        EXPECT_STREQ(name.c_str(), c.name) << c.param;
        EXPECT_STREQ(path.c_str(), c.path) << c.param;
    }
}

TEST(ComposeTransformsTest, OffsetsStayInDoublePrecision) {
    TsUtils::Transform a, b;
    a.offset[0] = -1e12;
    b.offset[0] = 1e12 + 0.5;
    a.matrix.m[4] = 3;  // y scaled by 3
    b.offset[1] = 2;
    const TsUtils::Transform r = composeTransforms(a, b);
    EXPECT_DOUBLE_EQ(r.offset[0], 0.5);
    EXPECT_DOUBLE_EQ(r.offset[1], 6.0);
    EXPECT_FLOAT_EQ(r.matrix.m[4], 3.0f);
}

}  // namespace
}  // namespace nebx
