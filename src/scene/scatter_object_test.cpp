#include "src/scene/scatter_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sources/ScatterCore/scatter_core.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scatter_regeneration.h"
#include "src/scene/scene.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_objects_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace scatter_object_test {

using nebx::BLASWrapper;
using nebx::Graph;
using nebx::MorvekScatterEx;
using nebx::MovableObject;
using nebx::ObjectCreationParams;
using nebx::Property;
using nebx::Scene;
using nebx::SceneListNode;
using nebx::TLASInstance;
using nebx::Transform;
using nebx::Variant;

// The application's answer to whether a slow update may wait (a mouse button held).
struct DeferringServices : nebx::SceneServices {
    bool proceduralUpdateMayWait(Scene&) override {
        ++asked;
        return buttonHeld;
    }
    bool buttonHeld = false;
    int asked = 0;
};

// A performance counter in milliseconds that moves on by a fixed step at every query.
int64_t g_counter = 0;
int64_t g_step = 0;
bool queryFrequency(int64_t* f) {
    *f = 1000;
    return true;
}
bool queryCounter(int64_t* c) {
    *c = g_counter;
    g_counter += g_step;
    return true;
}

struct LogEntry {
    int level;
    std::string text;
};

class ScatterSceneTest : public nebx::testing::SceneHubTest {
protected:
    static void SetUpTestSuite() { Verrin::Scatter::startup(); }
    static void TearDownTestSuite() { Verrin::Scatter::shutdown(); }

    void SetUp() override {
        SceneHubTest::SetUp();
        Scene::createMorvekScatterPropertyDescs(descriptions);
        scene = std::make_unique<Scene>(hub, services);
        nebx::internals(*scene).tlas() =
            new nebx::TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
        ground = mesh("ground", 10, 0);
        model = mesh("model", 0.1f, 50);
        previousLog =
            kestrix::setLogHandler({[](int level, const char* text, void* user) {
                                        static_cast<std::vector<LogEntry>*>(user)->push_back({level, text});
                                    },
                                    &log});
    }
    void TearDown() override {
        kestrix::setLogHandler(previousLog);
        TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
        nebx::setScatterCoreFactoryForTesting(nullptr);
        scene.reset();
        nebx::forgetScatterPropertyGroup(&descriptions);
        SceneHubTest::TearDown();
    }

    nebx::TLASWrapper& tlas() { return *scene->tlas(); }
    nebx::SceneObjectTree& tree() { return scene->objectTree(); }

    // An object with an instance of a unit square (z = 0) scaled by s and moved along x.
    int32_t mesh(const char* name, float s, float x, uint32_t materialWord = nebx::sceneMaterialWord(0)) {
        BLASWrapper* blas = tlas().addBLAS(name, nullptr);
        blas->addGeomDesc(nebx::testing::unitSquare(name), 0);
        float world[12] = {s, 0, 0, 0, s, 0, 0, 0, s, x, 0, 0};
        const Transform t = nebx::fromWorld(world);
        const int32_t instance = tlas().addInstance(blas, &t, materialWord, nullptr);
        return tree().addObject(world, name, -1, instance, 0);
    }
    // A new scatter object with count instances (no collision avoidance).
    MorvekScatterEx& scatter(int32_t count = 20) {
        MovableObject* m = scene->createObject(2, "Scatter", ObjectCreationParams{});
        EXPECT_NE(m, nullptr);
        auto& s = static_cast<MorvekScatterEx&>(*m);
        prop(s, "surfaceScattering.randomScattering.instanceCount").setValue(Variant(count));
        return s;
    }
    Property& prop(MorvekScatterEx& s, const char* key) {
        Property* p = s.properties().findProperty(key);
        if (!p) throw std::runtime_error(std::string("no property ") + key);
        return *p;
    }
    void link(int32_t from, const MorvekScatterEx& to, const char* slot, uint8_t type = 0) {
        scene->graph().connect({{Graph::kMovable, from}, nullptr}, {{Graph::kMovable, to.id()}, slot}, type);
    }
    // A scatter object over the ground with the model.
    MorvekScatterEx& linked(int32_t count = 20) {
        MorvekScatterEx& s = scatter(count);
        link(ground, s, "targets");
        link(model, s, "models");
        return s;
    }
    static std::vector<int32_t> generated(const MorvekScatterEx& s) {
        std::vector<int32_t> ids;
        for (const SceneListNode* n = s.generatedInstances(); n; n = n->next) ids.push_back(n->first);
        return ids;
    }
    // The x offsets of the generated instances.
    std::vector<float> placements(const MorvekScatterEx& s) {
        std::vector<float> x;
        for (int32_t id : generated(s)) x.push_back(tlas().findInstance(id)->transform.offs.x);
        return x;
    }
    bool dirty(const MorvekScatterEx& s) const {
        return scene->scatterToRegenerate().find(uint32_t(s.id())) != scene->scatterToRegenerate().capacity();
    }
    // Every TLAS instance id, sorted.
    std::vector<int32_t> instances() {
        std::vector<int32_t> ids;
        for (auto e : tlas().instanceGroups) ids.push_back(int32_t(e.key));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The TLAS holds exactly the two meshes' instances and those the scatter objects list.
    void expectInStep(std::initializer_list<const MorvekScatterEx*> objects) {
        std::vector<int32_t> want = {tree().objects[ground].instanceId, tree().objects[model].instanceId};
        for (const MorvekScatterEx* s : objects)
            for (int32_t id : generated(*s)) want.push_back(id);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(instances(), want);
        int32_t listed = 0;
        for (const MorvekScatterEx* s : objects) listed += int32_t(generated(*s).size());
        EXPECT_EQ(scene->nodePool().count(), listed);
    }
    void injectTimer(int64_t stepMs) {
        g_counter = 0;
        g_step = stepMs;
        TsUtils::setPerformanceCounterForTesting(queryFrequency, queryCounter);
    }

    DeferringServices services;
    nebx::PropertyDescriptionsManager descriptions;
    int32_t ground = -1, model = -1;
    std::vector<LogEntry> log;
    kestrix::LogHandler previousLog;
};

TEST_F(ScatterSceneTest, ANewObjectIsDirtyAndTheNextUpdateGeneratesItsInstances) {
    MorvekScatterEx& s = linked();
    EXPECT_TRUE(dirty(s));
    EXPECT_EQ(s.movableKind(), 2);
    EXPECT_TRUE(s.graphObserverRegistered());
    EXPECT_EQ(s.properties().count(), nebx::kScatterPropertyCount);
    EXPECT_EQ(scene->edits().getScatter(s.id()), &s);
    tlas().structureChanged = false;
    EXPECT_TRUE(scene->updateProceduralObjects());
    EXPECT_FALSE(dirty(s));
    EXPECT_TRUE(tlas().structureChanged);
    const std::vector<int32_t> ids = generated(s);
    EXPECT_EQ(ids.size(), 20u);
    expectInStep({&s});
    const TLASInstance* source = tlas().findInstance(tree().objects[model].instanceId);
    for (int32_t id : ids) {
        const TLASInstance* r = tlas().findInstance(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(tlas().getInstanceBLAS(id), tlas().getInstanceBLAS(tree().objects[model].instanceId));
        EXPECT_EQ(r->materialWord, source->materialWord | nebx::kMaterialForceNonOpaque);
        // On the ground (x, y in [0, 10], z = 0), with the model's scale and not its place.
        const float* o = &r->transform.offs.x;
        EXPECT_GE(o[0], -1e-4f);
        EXPECT_LE(o[0], 10.0001f);
        EXPECT_GE(o[1], -1e-4f);
        EXPECT_LE(o[1], 10.0001f);
        EXPECT_NEAR(o[2], 0, 1e-4f);
        const TsUtils::Vector& x = r->transform.m.col[0];
        EXPECT_NEAR(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), 0.1f, 1e-4f);
    }
    // Nothing changed since: nothing to do, nothing logged.
    log.clear();
    EXPECT_FALSE(scene->updateProceduralObjects());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(generated(s), ids);
}

TEST_F(ScatterSceneTest, ValueChangesMarkDirtyFlagChangesDoNot) {
    MorvekScatterEx& s = linked();
    scene->updateProceduralObjects();
    Property& ignored = prop(s, "common.collisionDetection.strictness");
    ignored.setFlags(ignored.flags() ^ 1u);
    EXPECT_FALSE(dirty(s));
    EXPECT_FALSE(scene->updateProceduralObjects());
    ignored.setValue(ignored.value());
    EXPECT_TRUE(dirty(s));
    prop(s, "surfaceScattering.randomScattering.instanceCount").setValue(Variant(int32_t(7)));
    EXPECT_TRUE(scene->updateProceduralObjects());
    EXPECT_EQ(generated(s).size(), 7u);
    expectInStep({&s});
}

TEST_F(ScatterSceneTest, LinkChangesMarkDirtyAndTheTlasFollows) {
    MorvekScatterEx& s = scatter(12);
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());  // no targets, no models
    link(ground, s, "targets");
    EXPECT_TRUE(dirty(s));
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());
    link(model, s, "models");
    scene->updateProceduralObjects();
    EXPECT_EQ(generated(s).size(), 12u);
    expectInStep({&s});
    scene->graph().disconnect({{Graph::kMovable, model}, nullptr}, {{Graph::kMovable, s.id()}, "models"}, 0);
    EXPECT_TRUE(dirty(s));
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());
    expectInStep({&s});
}

TEST_F(ScatterSceneTest, ADisabledObjectHasNoInstances) {
    MorvekScatterEx& s = linked();
    scene->updateProceduralObjects();
    ASSERT_FALSE(generated(s).empty());
    ASSERT_NE(s.cachedEnabled, nullptr);
    s.cachedEnabled->setValue(Variant(false));
    EXPECT_TRUE(scene->updateProceduralObjects());
    EXPECT_TRUE(generated(s).empty());
    expectInStep({&s});
    s.cachedEnabled->setValue(Variant(true));
    scene->updateProceduralObjects();
    EXPECT_EQ(generated(s).size(), 20u);
}

// The limit ("Max. instances") caps what is placed, and the user is told once while it holds: a
// count asked for as it stands, a density when it fills the limit.
TEST_F(ScatterSceneTest, AnObjectStoppedAtItsInstanceLimitSaysSoOnceWhileItHolds) {
    injectTimer(0);
    MorvekScatterEx& s = linked();
    prop(s, "common.instanceCountLimit").setValue(Variant(int32_t(5)));
    const auto warnings = [&] {
        std::vector<std::string> texts;
        for (const LogEntry& e : log)
            if (e.level == kestrix::kLogWarning && e.text.find("Max. instances") != std::string::npos)
                texts.push_back(e.text);
        return texts;
    };
    // A density's count is its area's, rounded down: some, fewer than the limit.
    constexpr size_t kSome = ~size_t(0);
    constexpr const char* kCount = "surfaceScattering.randomScattering.instanceCount";
    const std::string name = tree().objectName(s.id()).c_str();
    const std::string asked = "Scatter object \"" + name +
                              "\" asks for 6 instances, more than its \"Max. instances\" (5): at most 5 are "
                              "placed\n";
    const std::string filled =
        "Scatter object \"" + name + "\" reached its \"Max. instances\" (5): no more are placed\n";
    const struct {
        const char* what;
        const char* key;
        Variant value;
        size_t placed;
        std::vector<std::string> said;
    } steps[] = {
        {"at the limit", kCount, Variant(int32_t(5)), 5, {}},
        {"above it", kCount, Variant(int32_t(6)), 5, {asked}},
        {"still above it", "common.seed", Variant(int32_t(7)), 5, {}},
        {"below it", kCount, Variant(int32_t(4)), 4, {}},
        {"above it again", kCount, Variant(int32_t(6)), 5, {asked}},
        {"below it once more", kCount, Variant(int32_t(4)), 4, {}},
        // So many per 10 m square, over the ground of 100 m2.
        {"by a density below it", "surfaceScattering.randomScattering.useDensity", Variant(true), kSome, {}},
        {"by a density above it", kCount, Variant(int32_t(6)), 5, {filled}},
        {"by a density below it again", kCount, Variant(int32_t(4)), kSome, {}},
        // Boxes 100 times the model's: the first copy keeps every other away.
        {"with a wide spacing", "common.collisionDetection.strictness", Variant(100.0f), kSome, {}},
        {"kept apart", "common.collisionDetection.avoidCollisions", Variant(true), 1, {}},
        {"by a density above it, kept apart", kCount, Variant(int32_t(6)), 1, {filled}},
    };
    int64_t told = 0;
    for (const auto& step : steps) {
        log.clear();
        prop(s, step.key).setValue(step.value);
        EXPECT_TRUE(scene->updateProceduralObjects()) << step.what;
        if (step.placed == kSome) {
            EXPECT_GT(generated(s).size(), 0u) << step.what;
            EXPECT_LT(generated(s).size(), 5u) << step.what;
        } else {
            EXPECT_EQ(generated(s).size(), step.placed) << step.what;
        }
        EXPECT_EQ(warnings(), step.said) << step.what;
        // A job's summary counts each time among the objects changed.
        told += int64_t(step.said.size());
        EXPECT_EQ(scene->stats().changedObjects, told) << step.what;
    }
    EXPECT_EQ(scene->stats().droppedObjects, 0);
}

// Models whose material kind has bit 0 or 3 (3 and 5: no material) or that are locked give none.
TEST_F(ScatterSceneTest, ModelsWithoutAMaterialOrLockedGiveNoInstances) {
    const struct {
        uint32_t word;
        size_t count;
    } cases[] = {
        {nebx::sceneMaterialWord(0), 20},
        {0x03000000u, 0},
        {0x05000000u, 0},
        {nebx::sceneMaterialWord(0) | nebx::kMaterialLocked, 0},
        {0x02000001u, 20},
    };
    for (const auto& c : cases) {
        const int32_t other = mesh("other", 0.1f, 60, c.word);
        MorvekScatterEx& s = scatter();
        link(ground, s, "targets");
        link(other, s, "models");
        scene->updateProceduralObjects();
        EXPECT_EQ(generated(s).size(), c.count) << std::hex << c.word;
        for (int32_t id : generated(s))
            EXPECT_EQ(tlas().findInstance(id)->materialWord, c.word | nebx::kMaterialForceNonOpaque);
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(s.id(), true, out);
        scene->deleteObjects(other, true, out);
        expectInStep({});
    }
}

TEST_F(ScatterSceneTest, ALightLinkedAsAModelIsSkipped) {
    MorvekScatterEx& s = linked();
    scene->createObject(1, "lamp", ObjectCreationParams{});
    const int32_t lamp = tree().count() - 1;
    tree().objects[lamp].instanceId = tree().objects[model].instanceId;  // even with an instance
    scene->graph().disconnect({{Graph::kMovable, model}, nullptr}, {{Graph::kMovable, s.id()}, "models"}, 0);
    link(lamp, s, "models");
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());
    tree().objects[lamp].instanceId = -1;
}

// A group (as an instancer's is), a light or another scatter object linked into a slot gives
// nothing to place or scatter on: a warning names it and the slot, once while it stays linked,
// and a job counts the object among those changed. A deleted object is left out quietly.
TEST_F(ScatterSceneTest, ALinkedObjectWithoutAMeshIsNamedOnceWhileItStaysLinked) {
    MorvekScatterEx& s = linked();
    const float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const int32_t group = tree().addObject(world, "grid_instancer", -1, -1, 0);
    scene->createObject(1, "lamp", ObjectCreationParams{});
    const int32_t lamp = tree().count() - 1;
    MorvekScatterEx& other = scatter();
    const std::string name = tree().objectName(s.id()).c_str();
    const auto said = [&](const char* role, int32_t object) {
        return "Scatter object \"" + name + "\" leaves out its " + role + " \"" +
               tree().objectName(object).c_str() + "\": it has no mesh of its own\n";
    };
    const auto warnings = [&] {
        std::vector<std::string> texts;
        for (const LogEntry& e : log)
            if (e.level == kestrix::kLogWarning) texts.push_back(e.text);
        return texts;
    };
    scene->updateProceduralObjects();
    ASSERT_EQ(generated(s).size(), 20u);
    const struct {
        const char* slot;
        const char* role;
        int32_t object;
    } cases[] = {
        {"models", "model", group},         {"models", "model", lamp},
        {"models", "model", other.id()},    {"targets", "target", group},
        {"area_inc", "include area", lamp}, {"area_exc", "exclude area", other.id()},
    };
    int64_t changed = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.slot) + " " + tree().objectName(c.object).c_str();
        log.clear();
        link(c.object, s, c.slot);
        EXPECT_TRUE(scene->updateProceduralObjects()) << what;
        EXPECT_EQ(warnings(), std::vector<std::string>{said(c.role, c.object)}) << what;
        EXPECT_EQ(scene->stats().changedObjects, ++changed) << what;
        // The usable links still work around it.
        EXPECT_EQ(generated(s).size(), 20u) << what;
        // Another change while it stays linked: not again.
        log.clear();
        prop(s, "common.seed").setValue(Variant(int32_t(3 + changed)));
        scene->updateProceduralObjects();
        EXPECT_TRUE(warnings().empty()) << what;
        scene->graph().disconnect({{Graph::kMovable, c.object}, nullptr}, {{Graph::kMovable, s.id()}, c.slot},
                                  0);
        scene->updateProceduralObjects();
    }
    // Linked again after it was taken out: said again.
    log.clear();
    link(group, s, "models");
    scene->updateProceduralObjects();
    EXPECT_EQ(warnings(), std::vector<std::string>{said("model", group)});

    log.clear();
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(model, true, out);
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());
    EXPECT_TRUE(warnings().empty());
}

// The UV distribution finds its points in a target's texture coordinates: a ground without them
// gives nothing, which a warning names once while it holds; a random one places as before.
TEST_F(ScatterSceneTest, ATargetWithoutTextureCoordinatesIsNamedWhenPlacingByUv) {
    MorvekScatterEx& s = linked();
    const std::string said = "Scatter object \"" + std::string(tree().objectName(s.id()).c_str()) +
                             "\" leaves out its target \"ground\": its mesh has no texture coordinates to "
                             "place by UV\n";
    const auto warnings = [&] {
        std::vector<std::string> texts;
        for (const LogEntry& e : log)
            if (e.level == kestrix::kLogWarning) texts.push_back(e.text);
        return texts;
    };
    const int32_t uv = int32_t(Verrin::Scatter::SurfaceMode::Uv);
    const int32_t random = int32_t(Verrin::Scatter::SurfaceMode::Random);
    const int32_t volume = int32_t(Verrin::Scatter::ScatteringSelection::ThreeD);
    const int32_t surface = int32_t(Verrin::Scatter::ScatteringSelection::TwoD);
    const struct {
        const char* what;
        const char* key;
        int32_t value;
        bool told;
        size_t placed;
    } steps[] = {
        {"random", "surfaceScattering.mode", random, false, 20},
        {"by UV", "surfaceScattering.mode", uv, true, 0},
        {"by UV with another seed", "common.seed", 5, false, 0},
        {"in a volume", "common.scatteringSelection", volume, false, 0},
        {"by UV again", "common.scatteringSelection", surface, true, 0},
        {"random again", "surfaceScattering.mode", random, false, 20},
    };
    for (const auto& step : steps) {
        log.clear();
        prop(s, step.key).setValue(Variant(step.value));
        scene->updateProceduralObjects();
        EXPECT_EQ(warnings(), step.told ? std::vector<std::string>{said} : std::vector<std::string>{})
            << step.what;
        EXPECT_EQ(generated(s).size(), step.placed) << step.what;
    }
}

TEST_F(ScatterSceneTest, CloningCopiesLinksValuesAndGivesASeedOfItsOwn) {
    MorvekScatterEx& s = linked(9);
    link(model, s, "area_exc", 1);  // a loaded link: copied only with the flag
    link(ground, s, "area_inc");
    prop(s, "common.seed").setValue(Variant(int32_t(31337)));
    // The copy's seed is drawn from the range its description gives.
    const PropertyDescription& seedRange = prop(s, "common.seed").description();
    ASSERT_EQ(seedRange.minValue.type(), VariantType::Int);
    ASSERT_EQ(seedRange.maxValue.type(), VariantType::Int);
    scene->updateProceduralObjects();
    const auto inbound = [&](const MorvekScatterEx& o, const char* slot) {
        std::vector<std::pair<int32_t, int32_t>> sources;
        Graph::ConnectionIterator it(scene->graph(), {{Graph::kMovable, o.id()}, slot}, true, false);
        while (const Graph::ConnectionRecord* r = it.next())
            sources.push_back({r->key.source.node.id, r->key.type});
        return sources;
    };
    for (int32_t flag : {0, 1}) {
        int32_t index = -1;
        scene->addObjectNode(index, "copy", ObjectCreationParams{});
        auto* copy = static_cast<MorvekScatterEx*>(s.clone(index, 123, flag));
        ASSERT_NE(copy, nullptr);
        tree().objects[index].movable = copy;
        EXPECT_EQ(copy->id(), index);
        EXPECT_TRUE(dirty(*copy));
        EXPECT_EQ(inbound(*copy, "targets"), inbound(s, "targets"));
        EXPECT_EQ(inbound(*copy, "models"), inbound(s, "models"));
        EXPECT_EQ(inbound(*copy, "area_inc"), inbound(s, "area_inc"));
        EXPECT_EQ(inbound(*copy, "area_exc").size(), flag ? 1u : 0u);
        EXPECT_EQ(prop(*copy, "surfaceScattering.randomScattering.instanceCount").getInt(), 9);
        const int32_t seed = prop(*copy, "common.seed").getInt();
        EXPECT_GE(seed, 0);
        EXPECT_LT(seed, 32000);
        EXPECT_TRUE(generated(*copy).empty());
        scene->updateProceduralObjects();
        EXPECT_FALSE(generated(*copy).empty());
        expectInStep({&s, copy});
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(index, true, out);
        expectInStep({&s});
    }
}

// A copy's seed is one its object can hold: a scene-changes file keeps it, where a seed past the
// range (rand() % 32000 gave up to 31999) was read back as the default and the reopened copy
// scattered another layout than the window had shown.
TEST_F(ScatterSceneTest, ACopysSeedLiesInTheSeedsRangeSoThatASavedCopyKeepsIt) {
    MorvekScatterEx& s = scatter();
    const nebx::PropertyDescription& d = prop(s, "common.seed").description();
    ASSERT_EQ(d.minValue.asInt(), 1);
    ASSERT_EQ(d.maxValue.asInt(), 31337);
    int32_t index = -1;
    scene->addObjectNode(index, "copy", ObjectCreationParams{});
    std::srand(7);
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int i = 0; i < 3000; ++i) {
        std::unique_ptr<MovableObject> copy(s.clone(index, 0, 0));
        const int32_t seed = prop(static_cast<MorvekScatterEx&>(*copy), "common.seed").getInt();
        lowest = std::min(lowest, seed);
        highest = std::max(highest, seed);
    }
    EXPECT_GE(lowest, 1);
    EXPECT_LE(highest, 31337);
    // Spread over the range, not one value.
    EXPECT_GT(highest - lowest, 20000);
}

TEST_F(ScatterSceneTest, DuplicatingTheSelectionClonesScatterObjects) {
    MorvekScatterEx& s = linked(5);
    scene->updateProceduralObjects();
    scene->selectObjects(nebx::testing::ids({s.id()}), nebx::kSelectReplace, nullptr, nullptr);
    TsUtils::Table<int32_t> out;
    scene->duplicateSelection(out);
    ASSERT_EQ(out.count(), 1);
    MorvekScatterEx* copy = scene->edits().getScatter(out[0]);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &s);
    EXPECT_TRUE(dirty(*copy));
    scene->updateProceduralObjects();
    EXPECT_EQ(generated(*copy).size(), 5u);
    expectInStep({&s, copy});
}

TEST_F(ScatterSceneTest, DeletingRemovesExactlyItsInstances) {
    MorvekScatterEx& a = linked(6);
    MorvekScatterEx& b = linked(8);
    scene->updateProceduralObjects();
    expectInStep({&a, &b});
    const std::vector<int32_t> kept = generated(b);
    tlas().structureChanged = false;
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(a.id(), true, out);
    EXPECT_TRUE(tlas().structureChanged);
    EXPECT_EQ(generated(b), kept);
    expectInStep({&b});
    EXPECT_FALSE(scene->updateProceduralObjects());
}

TEST_F(ScatterSceneTest, DeletingALinkedObjectRegeneratesWithoutIt) {
    MorvekScatterEx& s = linked();
    scene->updateProceduralObjects();
    ASSERT_FALSE(generated(s).empty());
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(ground, true, out);
    EXPECT_TRUE(dirty(s));
    scene->updateProceduralObjects();
    EXPECT_TRUE(generated(s).empty());
    EXPECT_EQ(instances(), (std::vector<int32_t>{tree().objects[model].instanceId}));
}

TEST_F(ScatterSceneTest, AfterTheGraphIsGoneTheObjectLeavesItAlone) {
    MorvekScatterEx& s = linked();
    scene->updateProceduralObjects();
    scene->graph().clear();
    EXPECT_FALSE(s.graphObserverRegistered());
    // An observer the graph still held would be told of this link.
    scene->graph().connect({{Graph::kMovable, ground}, nullptr}, {{Graph::kMovable, s.id()}, "targets"}, 0);
    EXPECT_FALSE(dirty(s));
    TsUtils::Table<int32_t> out;
    scene->deleteObjects(s.id(), true, out);
    expectInStep({});
}

TEST_F(ScatterSceneTest, MovingALinkedObjectRegeneratesEveryObjectLinkedToIt) {
    MorvekScatterEx& a = linked();
    MorvekScatterEx& b = linked();
    MorvekScatterEx& other = scatter();
    const int32_t lone = mesh("lone", 1, 20);
    link(lone, other, "targets");
    scene->updateProceduralObjects();
    const std::vector<int32_t> before = generated(other);
    float world[12] = {10, 0, 0, 0, 10, 0, 0, 0, 10, 100, 0, 0};
    const TsUtils::Table<int32_t> moved = nebx::testing::ids({ground});
    scene->setObjectTransform(&moved, world);
    EXPECT_TRUE(scene->updateProceduralObjects());
    for (MorvekScatterEx* s : {&a, &b}) {
        ASSERT_EQ(generated(*s).size(), 20u);
        for (int32_t id : generated(*s)) EXPECT_GE(tlas().findInstance(id)->transform.offs.x, 99.99f);
    }
    EXPECT_EQ(generated(other), before);
    EXPECT_TRUE(scene->edits().changedObjects().count() == 0);
    // An object that nothing links to regenerates nothing.
    const int32_t alone = mesh("alone", 1, 30);
    const TsUtils::Table<int32_t> movedAlone = nebx::testing::ids({alone});
    scene->setObjectTransform(&movedAlone, world);
    EXPECT_FALSE(scene->updateProceduralObjects());
}

// A Y-up scene (a glTF's): the ground lies in XZ and up is +Y. The copies stand along +Y with
// its normal or with world up, and "World" slopes are measured from +Y; a core that took +Z as
// up laid every copy on its side and found flat ground 90 degrees steep.
TEST_F(ScatterSceneTest, InAYUpSceneCopiesStandAlongYAndSlopesAreMeasuredFromIt) {
    nebx::internals(*scene).upAxisFlags()[0] = 1;
    float lying[12] = {10, 0, 0, 0, 0, -10, 0, 10, 0, 0, 0, 0};
    const TsUtils::Table<int32_t> moved = nebx::testing::ids({ground});
    scene->setObjectTransform(&moved, lying);
    scene->updateProceduralObjects();
    const struct {
        const char* what;
        float alignment;
        int32_t slopeMode;  // -1: no slope limit
    } cases[] = {
        {"along the normal", 0.0f, -1},
        {"along world up", 1.0f, -1},
        {"world slopes below 30 degrees", 1.0f, int32_t(Verrin::Scatter::UpVectorMode::World)},
        {"local slopes below 30 degrees", 0.0f, int32_t(Verrin::Scatter::UpVectorMode::Local)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MorvekScatterEx& s = linked();
        prop(s, "transforms.rotation.normalAlignment").setValue(Variant(c.alignment));
        if (c.slopeMode >= 0) {
            prop(s, "surfaceScattering.slopeLimitation.upMode").setValue(Variant(c.slopeMode));
            prop(s, "surfaceScattering.slopeLimitation.upToNormalAngleTo").setValue(Variant(0.5f));
        }
        scene->updateProceduralObjects();
        ASSERT_EQ(generated(s).size(), 20u);
        for (int32_t id : generated(s)) {
            const Transform& t = tlas().findInstance(id)->transform;
            // The model's own +Y (0.1 long) stays along world +Y, turned about it only.
            EXPECT_NEAR(t.m.col[1].x, 0, 1e-5f);
            EXPECT_NEAR(t.m.col[1].y, 0.1f, 1e-5f);
            EXPECT_NEAR(t.m.col[1].z, 0, 1e-5f);
            EXPECT_NEAR(t.m.col[0].y, 0, 1e-5f);
            EXPECT_NEAR(t.offs.y, 0, 1e-4f);
            EXPECT_TRUE(t.offs.x >= -1e-4f && t.offs.x <= 10.0001f) << t.offs.x;
            EXPECT_TRUE(t.offs.z >= -10.0001f && t.offs.z <= 1e-4f) << t.offs.z;
        }
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(s.id(), true, out);
    }
}

// In a Y-up scene an area's projection axis is still the scene's own: an exclude square over the
// half x < 5 of the ground, 1 above it, clears that half seen along Y and nothing seen along Z.
TEST_F(ScatterSceneTest, InAYUpSceneAnAreaIsProjectedAlongTheSceneAxisChosen) {
    nebx::internals(*scene).upAxisFlags()[0] = 1;
    float lying[12] = {10, 0, 0, 0, 0, -10, 0, 10, 0, 0, 0, 0};
    float above[12] = {5, 0, 0, 0, 0, -10, 0, 5, 0, 0, 1, 0};
    const int32_t area = mesh("area", 1, 0);
    for (const auto& [object, world] : {std::pair{ground, lying}, std::pair{area, above}}) {
        const TsUtils::Table<int32_t> moved = nebx::testing::ids({object});
        scene->setObjectTransform(&moved, world);
    }
    scene->updateProceduralObjects();
    for (const int32_t axis : {1, 2}) {
        SCOPED_TRACE(axis == 1 ? "along Y" : "along Z");
        MorvekScatterEx& s = linked();
        link(area, s, "area_exc");
        prop(s, "areaIncExc.projection").setValue(Variant(axis));
        scene->updateProceduralObjects();
        int32_t underTheArea = 0;
        for (int32_t id : generated(s)) underTheArea += tlas().findInstance(id)->transform.offs.x < 5;
        if (axis == 1) {
            EXPECT_GT(generated(s).size(), 0u);
            EXPECT_EQ(underTheArea, 0);
        } else {
            EXPECT_EQ(generated(s).size(), 20u);
            EXPECT_GT(underTheArea, 0);
        }
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(s.id(), true, out);
    }
}

// Saved scene graphs number the slot names by the graph's table: the scatter slots keep theirs
// once a scatter object has been made, whatever objects come and go after.
TEST_F(ScatterSceneTest, TheScatterSlotNamesKeepTheirNumbers) {
    std::vector<int32_t> numbers;
    {
        MorvekScatterEx& s = linked();
        for (const char* name : nebx::kScatterSlotNames)
            numbers.push_back(scene->graph().makeSlotRef({{Graph::kMovable, s.id()}, name}).nameIndex());
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(s.id(), true, out);
    }
    scene->graph().clear();
    for (size_t i = 0; i < 4; ++i) {
        const int32_t index = numbers[i];
        EXPECT_GT(scene->graph().slotNames().refCount(index), 0) << nebx::kScatterSlotNames[i];
        EXPECT_EQ(scene->graph().makeSlotRef({{Graph::kMovable, 0}, nebx::kScatterSlotNames[i]}).nameIndex(),
                  index);
    }
}

TEST_F(ScatterSceneTest, TransformsSurviveTheRoundTripThroughRows) {
    float world[12] = {0.5f, 2, -3, 4, -5, 6, 7, 8.5f, -9, 10, 11, -12};
    const Transform t = nebx::fromWorld(world);
    const Verrin::AffineTm tm = nebx::affineFromTransform(t);
    EXPECT_EQ(tm.rows[0].x, 0.5f);  // x axis image, x
    EXPECT_EQ(tm.rows[1].x, 2.0f);  // x axis image, y
    EXPECT_EQ(tm.rows[0].y, 4.0f);  // y axis image, x
    EXPECT_EQ(tm.rows[2].w, -12.0f);
    EXPECT_EQ(nebx::transformFromAffine(tm), t);
}

TEST_F(ScatterSceneTest, AHeldButtonDefersOnlyAfterASlowUpdate) {
    MorvekScatterEx& s = linked();
    services.buttonHeld = true;
    injectTimer(40);
    EXPECT_TRUE(scene->updateProceduralObjects());  // not slow before: no waiting
    EXPECT_TRUE(scene->proceduralUpdateWasSlow());
    const std::vector<float> first = placements(s);
    prop(s, "common.seed").setValue(Variant(int32_t(5)));
    const TsUtils::Table<int32_t> moved = nebx::testing::ids({model});
    float world[12] = {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 70, 0, 0};
    scene->setObjectTransform(&moved, world);
    EXPECT_FALSE(scene->updateProceduralObjects());
    EXPECT_TRUE(dirty(s));
    EXPECT_EQ(scene->edits().changedObjects().count(), 1u);
    EXPECT_EQ(placements(s), first);
    services.buttonHeld = false;
    EXPECT_TRUE(scene->updateProceduralObjects());
    EXPECT_FALSE(dirty(s));
    EXPECT_EQ(scene->edits().changedObjects().count(), 0u);
    EXPECT_NE(placements(s), first);
    expectInStep({&s});
}

TEST_F(ScatterSceneTest, SlowUpdatesAreLoggedByTheirDuration) {
    const struct {
        int64_t ms;
        bool slow;
        int level;  // 0: nothing logged
    } cases[] = {{29, false, 0},
                 {30, true, kestrix::kLogInfo},
                 {1000, true, kestrix::kLogInfo},
                 {1001, true, kestrix::kLogWarning},
                 {0, false, 0}};
    MorvekScatterEx& s = linked(3);
    for (const auto& c : cases) {
        prop(s, "common.seed").setValue(Variant(int32_t(c.ms + 1)));
        log.clear();
        injectTimer(c.ms);
        EXPECT_TRUE(scene->updateProceduralObjects());
        EXPECT_EQ(scene->proceduralUpdateWasSlow(), c.slow) << c.ms;
        if (c.level == 0) {
            EXPECT_TRUE(log.empty()) << c.ms;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.ms;
            EXPECT_EQ(log[0].level, c.level);
            EXPECT_EQ(log[0].text, "Procedural objects updated in " + std::to_string(c.ms) + " ms.\n");
        }
    }
}

// Stop exceptions of the core: no configuration the scene hands over provokes one any more, so a
// real core is wrapped and fails for the object with 20 instances, in its generation or when an
// instance is read after some were added.
enum class Failure { Generate, Access };
Failure g_failure = Failure::Generate;

class FailingCore final : public Verrin::Scatter::IScatterCore {
public:
    void generate(Verrin::Scatter::InputData&& input, const Verrin::Scatter::KeepGoingFunction& k) override {
        real.generate(std::move(input), k);
        if (g_failure == Failure::Generate && real.getInstanceCount() == 20)
            throw Verrin::Exception(u"Stopped in ScatterCore/ScatterCore line 599");
    }
    void clear() override { real.clear(); }
    Verrin::Optional<int32_t> getRestPoseTime() const override { return real.getRestPoseTime(); }
    int32_t getModelCount() const override { return real.getModelCount(); }
    const Verrin::Scatter::ModelData* getModel(int32_t index) const override { return real.getModel(index); }
    int32_t getInstanceCount() const override { return real.getInstanceCount(); }
    int32_t getPlacedCount() const override { return real.getPlacedCount(); }
    Verrin::Scatter::ScatterInstance getInstance(
        int32_t index, const Verrin::Scatter::TransformsCachedConfig& c) const override {
        if (g_failure == Failure::Access && real.getInstanceCount() == 20 && index == 2)
            throw std::runtime_error("no such instance");
        return real.getInstance(index, c);
    }
    int32_t getInstanceModelIndex(int32_t index) const override { return real.getInstanceModelIndex(index); }
    void setInstanceOverride(uint64_t id, const Verrin::AffineTm* t) override {
        real.setInstanceOverride(id, t);
    }
    void clearInstanceOverrides() override { real.clearInstanceOverrides(); }

    Verrin::Scatter::ScatterCore real;
};
Verrin::SharedPtr<Verrin::Scatter::IScatterCore> failingCore() {
    return Verrin::makeSharedPtr<FailingCore>();
}

// The failing object is logged at error level and left without instances; the others and the
// frame go on, and the set is emptied, so the object is not retried until it changes.
TEST_F(ScatterSceneTest, AnExceptionOfTheCoreLeavesOnlyThatObjectEmpty) {
    // A clock that stands still: a slow update on a loaded machine would add its own record.
    injectTimer(0);
    for (Failure failure : {Failure::Generate, Failure::Access}) {
        MorvekScatterEx& bad = linked(20);
        MorvekScatterEx& good = linked(4);
        scene->updateProceduralObjects();
        ASSERT_EQ(generated(bad).size(), 20u);
        g_failure = failure;
        nebx::setScatterCoreFactoryForTesting(failingCore);
        prop(bad, "common.seed").setValue(Variant(int32_t(2)));
        prop(good, "common.seed").setValue(Variant(int32_t(3)));
        log.clear();
        uint8_t lightingChanged = 0;
        scene->updateDynamic(lightingChanged);
        EXPECT_EQ(lightingChanged, 1);
        EXPECT_TRUE(generated(bad).empty());
        EXPECT_EQ(generated(good).size(), 4u);
        EXPECT_EQ(scene->scatterToRegenerate().count(), 0u);
        expectInStep({&bad, &good});
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, kestrix::kLogError);
        // A job's summary counts it among the objects dropped.
        EXPECT_EQ(scene->stats().droppedObjects, failure == Failure::Generate ? 1 : 2);
        EXPECT_NE(log[0].text.find(failure == Failure::Generate ? "line 599" : "no such instance"),
                  std::string::npos)
            << log[0].text;
        log.clear();
        EXPECT_FALSE(scene->updateProceduralObjects());
        EXPECT_TRUE(log.empty());
        nebx::setScatterCoreFactoryForTesting(nullptr);
        prop(bad, "common.seed").setValue(Variant(int32_t(4)));
        scene->updateProceduralObjects();
        EXPECT_EQ(generated(bad).size(), 20u);
        TsUtils::Table<int32_t> out;
        scene->deleteObjects(bad.id(), true, out);
        scene->deleteObjects(good.id(), true, out);
    }
}

// Values from outside that are not among an enumeration's items take its default.
TEST_F(ScatterSceneTest, AnUnknownEnumerationValueFromOutsideTakesTheDefault) {
    // A clock that stands still, so that the only record there could be is the value's.
    injectTimer(0);
    MorvekScatterEx& s = linked();
    prop(s, "common.scatteringSelection").setValue(Variant(int32_t(12345)));
    log.clear();
    EXPECT_TRUE(scene->updateProceduralObjects());
    EXPECT_EQ(generated(s).size(), 20u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScatterSceneTest, ASceneWithoutServicesOfItsOwnNeverWaits) {
    nebx::SceneServices plain;
    EXPECT_FALSE(plain.proceduralUpdateMayWait(*scene));
    EXPECT_EQ(scene->proceduralSlowThresholdMs(), 30);
    EXPECT_FALSE(scene->proceduralUpdateWasSlow());
    // Both sets empty: nothing asked, nothing done.
    services.asked = 0;
    EXPECT_FALSE(scene->updateProceduralObjects());
    EXPECT_EQ(services.asked, 0);
}

}  // namespace scatter_object_test
