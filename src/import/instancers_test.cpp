#include "src/import/instancers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/import/node_conversion.h"
#include "src/import/tsscene_loader.h"
#include "src/import/zelk_plugin_map.h"
#include "src/lights/light_import.h"
#include "src/materials/animated_param.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

// One BLAS per geometry plugin, made on first use.
using TsUtils::Vector;

std::map<std::string, BLASWrapper*>* g_blases = nullptr;

void loadTestGeometry(Scene& scene, TsUtils::ZelkPlugin* geometry, double, TssceneLoad& load,
                      NodeGeometry& out) {
    const std::string name = geometry && geometry->getPluginName() ? geometry->getPluginName() : "";
    BLASWrapper*& blas = (*g_blases)[name];
    if (!blas) {
        blas = scene.tlas()->addBLAS(name.c_str(), nullptr);
        load.ctx.blases.add(blas);
    }
    out.blas = blas;
}

struct PlacedLight {
    std::string plugin, name;
    Transform transform;
    int32_t objectIndex;
};
std::vector<PlacedLight>* g_lights = nullptr;

bool recordLight(Scene&, TsUtils::ZelkPlugin* light, TssceneLoad&, const LightInstancingParent* parent) {
    if (parent)
        g_lights->push_back(
            {light->getPluginName(), parent->name.c_str(), parent->transform, parent->objectIndex});
    return parent != nullptr;
}

using testing::at;

const char* kZero = "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(0, 0, 0))";

// Instancer plugins of a parsed text converted through the driver's node and instancer steps.
class InstancerTest : public ::testing::Test {
protected:
    InstancerTest() : scene(makeHub(), services) {
        internals(scene).tlas() =
            new TLASWrapper(scene.devices(), "Main TLAS", nullptr, scene.movingInstances());
        g_blases = &blases;
        g_lights = &lights;
        setNodeGeometryLoader(loadTestGeometry);
        converters.loadLight = recordLight;
    }
    ~InstancerTest() override {
        setNodeGeometryLoader(nullptr);
        g_blases = nullptr;
        g_lights = nullptr;
    }
    SceneHub& makeHub() {
        hub.pluginManager = testing::pluginTypes();
        return hub;
    }
    void convert(const std::string& text) {
        file = std::make_unique<testing::ScratchFile>("instancers.tsscene", text);
        parsed = std::make_unique<testing::ParsedFile>(file->path());
        ASSERT_TRUE(parsed->error.isOk());
        map.fillFromPlugman(parsed->plugins());
        ctx = std::make_unique<Scene::LoadTempData>(kLoadGeometry);
        ctx->setAsset(scene.getOrCreateLoadedAsset(file->path().c_str()), "");
        ctx->progress = [](void* user, const char* text, int current, int total) {
            static_cast<InstancerTest*>(user)->progress.push_back({text, current, total});
        };
        ctx->progressUser = this;
        load = std::make_unique<TssceneLoad>(*ctx, converters);
        loadNodes(scene, map, *load);
        loadInstancers(scene, map, *load);
    }
    int32_t instanceCount() const { return scene.tlas()->instanceGroups.count(); }
    int32_t objectNamed(const char* name) const {
        for (int32_t i = 0; i < scene.objectTree().count(); ++i)
            if (std::string(scene.objectTree().objectName(i).c_str()) == name) return i;
        return -1;
    }
    // The offsets of the placed instances, in the order they were placed.
    std::vector<Vector> offsets() const {
        std::vector<Vector> out;
        for (const PendingInstance& p : load->pendingInstances) out.push_back(p.transform.offs);
        return out;
    }

    struct Progress {
        std::string text;
        int current, total;
    };
    SceneHub hub;
    SceneImportRecords services;
    Scene scene;
    TssceneConverters converters;
    std::map<std::string, BLASWrapper*> blases;
    std::vector<PlacedLight> lights;
    std::unique_ptr<testing::ScratchFile> file;
    std::unique_ptr<testing::ParsedFile> parsed;
    ZelkPluginMap map;
    std::unique_ptr<Scene::LoadTempData> ctx;
    std::unique_ptr<TssceneLoad> load;
    std::vector<Progress> progress;
};

const char* kBox =
    "GeomStaticMesh box_mesh {}\n"
    "Node box@node { geometry=box_mesh; visible=0; }\n";

TEST_F(InstancerTest, AnInstancer2OfANodePlacesEveryRecordAfterTheNodeTransform) {
    testing::ImportLogCapture log;
    convert(std::string(kBox) + "Instancer2 grid { use_time_instancing=0; instances=List(0, List(0, " +
            at(1, 0, 0) + ", " + kZero + ", box@node), List(1, " + at(0, 2, 0) + ", " + kZero +
            ", box@node)); }\n" + "Node grid@node { geometry=grid; transform=" + at(0, 0, 5) + "; }\n");
    ASSERT_EQ(instanceCount(), 2);
    EXPECT_EQ(scene.tlas()->getBLASInstanceCount(blases["box_mesh"]), 2);
    const std::vector<Vector> o = offsets();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0], (Vector{1, 0, 5}));
    EXPECT_EQ(o[1], (Vector{0, 2, 5}));
    // No missing-geometry warning for the instancer's own node, and the invisible source
    // node is placed only by the instancer.
    EXPECT_EQ(log.count("is missing its geometry"), 0);
    // Objects: the instancer's group, with one child per instance named after its number.
    const int32_t group = objectNamed("grid");
    ASSERT_GE(group, 0);
    EXPECT_EQ(scene.objectTree().objects[objectNamed("0_0")].parent, group);
    EXPECT_EQ(scene.objectTree().objects[objectNamed("1_0")].parent, group);
}

// An instancer's record scaled to nothing (a particle not yet born, or gone) is meant so: its
// instance is kept, and neither warned of under the name of the node it places nor counted as
// dropped, for either kind of instancer.
TEST_F(InstancerTest, ARecordScaledToNothingIsKeptWithoutAWarning) {
    testing::ImportLogCapture log;
    const std::string nothing =
        "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(1, 0, 0))";
    const std::string records = "{ use_time_instancing=0; instances=List(0, List(0, " + nothing + ", " +
                                kZero + ", box@node), List(1, " + at(0, 2, 0) + ", " + kZero +
                                ", box@node)); }\n";
    convert(std::string(kBox) + "Instancer grid " + records + "Instancer2 grid2 " + records +
            "Node grid2@node { geometry=grid2; }\n");
    EXPECT_EQ(scene.tlas()->getBLASInstanceCount(blases["box_mesh"]), 4);
    EXPECT_EQ(log.count("scales it to nothing"), 0);
    EXPECT_EQ(scene.stats().droppedObjects, 0);
}

TEST_F(InstancerTest, VisibilityTimeInstancingAndVelocityShapeTheRecords) {
    // t0 = 2: W = T - 2 D; time instancing puts two unused elements before the visibility.
    const std::string D =
        "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(1, 0, 0))";
    convert(std::string(kBox) +
            "Instancer mover { use_visibility=1; use_time_instancing=1; instances=List(2.0, List(0, " +
            at(10, 0, 0) + ", " + D + ", 1, 0.5, 1, box@node), List(1, " + at(20, 0, 0) + ", " + D +
            ", 1, 0.5, 0, box@node), List(2, " + at(30, 0, 0) + ", " + D + ", 1, 0.5, 1, box@node)); }\n" +
            "Instancer hidden { visible=0; instances=List(0, List(0, " + at(0, 0, 0) + ", " + kZero +
            ", 1, 0.5, 1, box@node)); }\n");
    const std::vector<Vector> o = offsets();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0], (Vector{8, 0, 0}));
    EXPECT_EQ(o[1], (Vector{28, 0, 0}));
    // The invisible record still takes its number.
    EXPECT_GE(objectNamed("0_0"), 0);
    EXPECT_EQ(objectNamed("1_0"), -1);
    EXPECT_GE(objectNamed("2_0"), 0);
    // An invisible instancer makes no object either.
    EXPECT_EQ(objectNamed("hidden"), -1);
    // Progress once, at the last instance.
    std::vector<Progress> instances;
    for (const Progress& p : progress)
        if (p.text.find("Loaded instance ") == 0) instances.push_back(p);
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].text.substr(0, 45), "Loaded instance 3 of 3 from instancer 1 of 2 ");
    EXPECT_EQ(instances[0].current, 3);
    EXPECT_EQ(instances[0].total, 6);  // the invisible instancer counts among the two
}

TEST_F(InstancerTest, AdditionalParametersGiveObjectIdsAndMaterialsAndTheNodesEndAtAnEmptyElement) {
    convert(std::string(kBox) +
            "MtlSingleBRDF other_mtl {}\n"
            "LightOmni lamp {}\n"
            "Instancer extra { use_time_instancing=0; use_additional_params=1; instances=List(0, List(7, " +
            at(1, 0, 0) + ", " + kZero + ", 34, 42, other_mtl, box@node, lamp), List(8, " + at(2, 0, 0) +
            ", " + kZero + ", 0, box@node, 0, box@node)); }\n");
    // Record 1: object id 42 and a material override, then a node and a light; record 2 ends
    // at its empty second element.
    ASSERT_EQ(instanceCount(), 2);
    const TLASInstance* first =
        scene.tlas()->findInstance(scene.objectTree().objects[objectNamed("0_0")].instanceId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectId, 42);
    EXPECT_EQ(first->instanceValue, 7);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].plugin, "lamp");
    EXPECT_EQ(lights[0].name, "0_1");
    EXPECT_EQ(lights[0].transform.offs, (Vector{1, 0, 0}));
    EXPECT_EQ(lights[0].objectIndex, objectNamed("extra"));
}

TEST_F(InstancerTest, NestedInstancer2ExpandsRecursivelyAndANodeThatPlacesItselfIsRefused) {
    testing::ImportLogCapture log;
    convert(std::string(kBox) + "Instancer2 inner { use_time_instancing=0; instances=List(0, List(0, " +
            at(1, 0, 0) + ", " + kZero + ", box@node)); }\n" +
            "Node inner@node { geometry=inner; visible=0; }\n" +
            "Instancer outer { use_time_instancing=0; instances=List(0, List(0, " + at(0, 0, 3) + ", " +
            kZero + ", inner@node), List(1, " + at(0, 0, 6) + ", " + kZero + ", inner@node)); }\n" +
            "Instancer2 loop { use_time_instancing=0; instances=List(0, List(0, " + at(0, 0, 0) + ", " +
            kZero + ", loop@node)); }\n" + "Node loop@node { geometry=loop; }\n");
    const std::vector<Vector> o = offsets();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0], (Vector{1, 0, 3}));
    EXPECT_EQ(o[1], (Vector{1, 0, 6}));
    EXPECT_EQ(log.count("Instancer 'loop' is nested inside itself or too deeply, skipping it!"), 1);
}

TEST_F(InstancerTest, RecordsWithoutATransformAreSkippedWithAWarning) {
    testing::ImportLogCapture log;
    convert(std::string(kBox) +
            "Instancer broken { use_time_instancing=0; instances=List(0, 5, List(1), List(2, " + at(4, 0, 0) +
            ", " + kZero + ", box@node)); }\n");
    ASSERT_EQ(offsets().size(), 1u);
    EXPECT_EQ(offsets()[0], (Vector{4, 0, 0}));
    EXPECT_EQ(log.count("Instancer 'broken': 2 instance record(s) without a transform skipped."), 1);
}

TEST_F(InstancerTest, InstancersThatMultiplyBeyondTheLimitPlaceNoMoreAndSayWhy) {
    testing::ImportLogCapture log;
    sceneImportState(scene).instanceLimit = 50;
    // 10 records of 10 records each: 100 boxes wanted, 50 allowed.
    std::string inner = "Instancer2 inner { use_time_instancing=0; instances=List(0";
    std::string outer = "Instancer outer { use_time_instancing=0; instances=List(0";
    for (int i = 0; i < 10; ++i) {
        inner += ", List(" + std::to_string(i) + ", " + at(i, 0, 0) + ", " + kZero + ", box@node)";
        outer += ", List(" + std::to_string(i) + ", " + at(0, i, 0) + ", " + kZero + ", inner@node)";
    }
    convert(std::string(kBox) + inner + "); }\nNode inner@node { geometry=inner; visible=0; }\n" + outer +
            "); }\nInstancer big { use_time_instancing=0; instances=List(0" +
            [] {
                std::string r;
                for (int i = 0; i < 51; ++i) r += ", List(0, " + at(0, 0, 0) + ", " + kZero + ", box@node)";
                return r;
            }() +
            "); }\n");
    EXPECT_LE(instanceCount(), 50);
    EXPECT_GE(instanceCount(), 40);
    EXPECT_EQ(log.count("Instancer 'outer' expands into more than 50 instances, the rest is skipped!"), 1);
    EXPECT_EQ(log.count("Instancer 'big' has 51 instances, more than 50, skipping it!"), 1);
}

TEST(InstancerProgress, CountsOfMillionsAcrossHundredsOfInstancersStayInRange) {
    struct Case {
        int64_t n, index, m, count;
        int32_t current, total;
    };
    const Case cases[] = {{3, 0, 2, 1, 3, 3},
                          {10, 4, 0, 5, 41, 50},
                          // 5 M instances in each of 500 instancers: 2.5e9 does not fit an int.
                          {5000000, 499, 4999999, 500, 1250000000, 1250000000}};
    for (const Case& c : cases) {
        int32_t current = 0, total = 0;
        instancerProgress(c.n, c.index, c.m, c.count, current, total);
        EXPECT_EQ(current, c.current) << c.n;
        EXPECT_EQ(total, c.total) << c.n;
        EXPECT_LE(current, total);
    }
}

TEST(InstanceAtTimeZero, TheVelocityTakesTheTransformBackToTimeZero) {
    TsUtils::Transform T, D;
    T.offset[0] = 1e9 + 0.5;
    D.offset[0] = 0.25;
    for (float& v : D.matrix.m) v = 0.0f;
    D.matrix.m[0] = 0.5f;
    const TsUtils::Transform W = instanceAtTimeZero(T, D, 2.0);
    EXPECT_FLOAT_EQ(W.matrix.m[0], 0.0f);
    EXPECT_FLOAT_EQ(W.matrix.m[4], 1.0f);
    EXPECT_DOUBLE_EQ(W.offset[0], 1e9);  // kept in double precision
    const TsUtils::Transform same = instanceAtTimeZero(T, D, 0.0);
    EXPECT_DOUBLE_EQ(same.offset[0], T.offset[0]);
    // A key's record, given at its list's time 2, at the key's time 6 and at its own time.
    const TsUtils::Transform later = instanceAtTime(T, D, 2.0, 6.0);
    EXPECT_FLOAT_EQ(later.matrix.m[0], 3.0f);
    EXPECT_DOUBLE_EQ(later.offset[0], 1e9 + 1.5);
    EXPECT_DOUBLE_EQ(instanceAtTime(T, D, 6.0, 6.0).offset[0], T.offset[0]);
}

}  // namespace
}  // namespace nebx
