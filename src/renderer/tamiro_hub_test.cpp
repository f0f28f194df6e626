#include "src/renderer/tamiro_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/softgpu/adapter.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/render_output/tsimg_bitmap_kind.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/import/import_state.h"
#include "src/lights/photometric_file_manager.h"
#include "src/materials/texture_input_fallback.h"
#include "src/renderer/hub_device_passes.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/hub_startup.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scatter_property_descriptions.h"
#include "sources/ScatterCore/scatter_core.h"
#include "src/textures/texture_manager.h"

using namespace nebx;
using nebx::testing::HubTest;

namespace {

TEST_F(HubTest, EmptyDeviceListThrowsTheTypedErrorAndUnloadsTheDriverInterface) {
    try {
        TamiroHub h(&descriptions, deviceList, queue);
        FAIL() << "no exception";
    } catch (const HubConstructionError& e) {
        EXPECT_STREQ(e.what(), "TamiroHub requires non-empty device list");
        EXPECT_EQ(e.result(), 0);
    }
    EXPECT_EQ(lineOf("Created ThreadManager"), -1);
}

TEST_F(HubTest, NullDeviceEntryEndsConstructionWithAPointerErrorAndFreesWhatWasBuilt) {
    openAdapters({adapter("First")});
    deviceList.add(softgpu::Ref<softgpu::Device>());
    try {
        TamiroHub h(&descriptions, deviceList, queue);
        FAIL() << "no exception";
    } catch (const HubConstructionError& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.result()), 0x80004003u);
        EXPECT_NE(std::string(e.what()).find("TamiroHub could not be built"), std::string::npos);
    }
    // TearDown checks that every object the partial hub made is gone.
}

TEST_F(HubTest, StartUpReportsAFailedHubInsteadOfThrowing) {
    struct Case {
        const char* name;
        bool nullEntry;
        bool ok;
        uint32_t result;
        const char* failure;
    } cases[] = {
        {"NoDevices", false, false, 0, "TamiroHub requires non-empty device list"},
        {"NullDevice", true, false, 0x80004003u, "TamiroHub could not be built"},
        {"OneDevice", false, true, 0, ""},
    };
    openAdapters({adapter("A")});
    const TsUtils::Table<softgpu::Ref<softgpu::Device>> one = std::move(deviceList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsUtils::Table<softgpu::Ref<softgpu::Device>> list{100};
        if (c.ok || c.nullEntry) list.add(one[0]);
        if (c.nullEntry) list.add(softgpu::Ref<softgpu::Device>());
        HubStartup started;
        EXPECT_EQ(startRenderer(&descriptions, list, queue, 320, 200, false, started), c.ok);
        EXPECT_EQ(static_cast<uint32_t>(started.result), c.result);
        EXPECT_EQ(std::string(started.failure.c_str()).find(c.failure), 0u) << started.failure.c_str();
        EXPECT_EQ(started.hub != nullptr, c.ok);
        EXPECT_EQ(started.core != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(log.count(c.failure), 1);
        }
        delete started.core;
        delete started.hub;
        log.clear();
    }
}

TEST_F(HubTest, OneDeviceLogsTheStagesInOrderAndUsesThePresentationQueue) {
    openAdapters({adapter("Kestrix Software GPU")});
    buildHub();
    EXPECT_TRUE(TsUtils::tsImgBitmapsRegistered());  // before any tsimg texture loads
    const int threads = lineOf("Created ThreadManager for ");
    const int plugins = lineOf("Zelk plugins");
    const int units = lineOf("Detected 64 SMs for device 'Kestrix Software GPU'.");
    const int pipelines = lineOf("Creating raytracing pipeline state(s) took ");
    const int textures = lineOf("new TextureManager time : ");
    ASSERT_GE(threads, 0);
    ASSERT_GE(textures, 0);
    EXPECT_LT(pipelines, textures);
    ASSERT_GE(plugins, 0);
    ASSERT_GE(units, 0);
    ASSERT_GE(pipelines, 0);
    EXPECT_LT(threads, plugins);
    EXPECT_LT(plugins, units);
    EXPECT_LT(units, pipelines);

    HubResources& r = *hub->resources;
    ASSERT_EQ(r.devices.count(), 1);
    Device& d = *r.devices[0];
    EXPECT_STREQ(d.name.c_str(), "Kestrix Software GPU");
    EXPECT_EQ(d.shaderUnitCount, 64u);
    EXPECT_EQ(d.nodeMask, 1u);
    EXPECT_EQ(d.directWrapper->queue.get(), queue.get());
    EXPECT_NE(d.copyWrapper->queue.get(), queue.get());
    ASSERT_EQ(r.pipelines->entries.count(), 1);
    EXPECT_TRUE(r.pipelines->entries[0].stateObject);
    EXPECT_EQ(r.pipelines->entries[0].shared, 0);
    HubDevicePasses& p = *r.devicePasses[0];
    EXPECT_TRUE(p.sceneGlobal && p.geometryLocal && p.meshLightGlobal && p.subdivision);
    for (int i = 0; i < kHubComputePassCount; ++i) EXPECT_TRUE(p.passes[i].pipelineState) << "pass " << i;
    EXPECT_EQ(p.passes[kPassMeshLights].rootSignature.get(), p.meshLightGlobal.get());
    EXPECT_EQ(p.passes[kPassSubdivision].rootSignature.get(), p.subdivision.get());
    EXPECT_EQ(p.passes[0].rootSignature.get(), p.sceneGlobal.get());
    EXPECT_TRUE(p.mips.pipelineState);
    EXPECT_TRUE(d.primeTable.buffer.resource());
    EXPECT_TRUE(r.shadingGraphManager && r.stringTable && r.materials && r.threadManager && r.pluginManager);
    EXPECT_TRUE(r.textureManager && r.photometricFileManager);
    EXPECT_EQ(r.photometricFileManager->textures, r.textureManager);
    EXPECT_EQ(r.sceneHub->photometricFiles, r.photometricFileManager);  // the scenes' lights load through it
    EXPECT_GT(textureInputFallbackCount(), 0);
    EXPECT_TRUE(descriptions.groupDescriptions(descriptions.getGroupHandle("RendererOptions")));
    EXPECT_TRUE(descriptions.groupDescriptions(descriptions.getGroupHandle("PostProcessOptions")));
}

// Lights take their properties from the hub's registry, and a released hub leaves no light
// pointing at a registry that may go away.
TEST_F(HubTest, LightsTakeTheHubsLightGroupUntilTheHubGoes) {
    openAdapters({adapter("Kestrix Software GPU")});
    buildHub();
    EXPECT_EQ(lightPropertyManager(), &descriptions);
    {
        LightEx light;
        EXPECT_NE(light.prop(0), nullptr);
    }
    releaseHub();
    EXPECT_NE(lightPropertyManager(), &descriptions);
}

TEST_F(HubTest, TheHubRunsTheScatterCoreAndMakesTheScatterGroupOnce) {
    ASSERT_FALSE(Verrin::Scatter::isStarted());
    openAdapters({adapter("Kestrix Software GPU")});
    buildHub();
    EXPECT_TRUE(Verrin::Scatter::isStarted());
    EXPECT_EQ(scatterPropertyManager(), &descriptions);
    const TsUtils::Table<PropertyDescription*>* group =
        descriptions.groupDescriptions(descriptions.getGroupHandle("Scatter"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->count(), kScatterPropertyCount);
    releaseHub();
    EXPECT_FALSE(Verrin::Scatter::isStarted());
    EXPECT_NE(scatterPropertyManager(), &descriptions);
}

TEST_F(HubTest, MissingPluginsAreAnErrorLineAndConstructionGoesOn) {
    setHubPluginFolderForTesting("/nonexistent-kestrix-folder");
    openAdapters({adapter("A")});
    buildHub();
    EXPECT_EQ(log.count("Error: Failed to load Zelk plugins from /nonexistent-kestrix-folder/plugins/*.*!"),
              1);
    EXPECT_EQ(hub->resources->devices.count(), 1);
}

#ifdef PLUGSHELLS_MODULE
TEST_F(HubTest, PluginsBesideTheExecutableAreLoadedAndCounted) {
    std::string module = PLUGSHELLS_MODULE;
    std::string folder = module.substr(0, module.rfind("/plugins/"));
    setHubPluginFolderForTesting(folder.c_str());
    openAdapters({adapter("A")});
    buildHub();
    const int line = lineOf("Zelk plugins took ");
    ASSERT_GE(line, 0);
    EXPECT_EQ(log.lines()[size_t(line)].rfind("Loading ", 0), 0u);
    EXPECT_EQ(log.count("Failed to load Zelk plugins"), 0);
}
#endif

struct DeviceTableCase {
    const char* name;
    std::vector<uint32_t> nodes;  // node count per adapter
    std::vector<uint32_t> masks;  // node mask per device
    std::vector<int> adapterOf;   // adapter index per device
    std::vector<uint8_t> shared;  // shared flag per pipeline entry
};

class HubDeviceTable : public HubTest, public ::testing::WithParamInterface<DeviceTableCase> {};

TEST_P(HubDeviceTable, DevicesPerNodeAndSharing) {
    const DeviceTableCase& c = GetParam();
    std::vector<softgpu::AdapterConfig> configs;
    for (size_t i = 0; i < c.nodes.size(); ++i)
        configs.push_back(adapter(("Adapter " + std::to_string(i)).c_str(), c.nodes[i]));
    openAdapters(configs);
    buildHub();
    HubResources& r = *hub->resources;
    ASSERT_EQ(r.devices.count(), static_cast<int32_t>(c.masks.size()));
    ASSERT_EQ(r.pipelines->entries.count(), r.devices.count());
    for (int32_t i = 0; i < r.devices.count(); ++i) {
        SCOPED_TRACE(i);
        Device& d = *r.devices[i];
        EXPECT_EQ(d.nodeMask, c.masks[size_t(i)]);
        EXPECT_EQ(d.device.get(), deviceList[c.adapterOf[size_t(i)]].get());
        EXPECT_EQ(d.directWrapper->nodeMask, d.nodeMask);
        EXPECT_EQ(d.copyWrapper->nodeMask, d.nodeMask);
        const RayTracingPipelineEntry& e = r.pipelines->entries[i];
        EXPECT_TRUE(e.stateObject);
        EXPECT_EQ(e.shared, c.shared[size_t(i)]);
        const HubDevicePasses& p = *r.devicePasses[i];
        EXPECT_TRUE(p.sceneGlobal);
        if (i == 0) continue;
        const HubDevicePasses& before = *r.devicePasses[i - 1];
        const RayTracingPipelineEntry& previous = r.pipelines->entries[i - 1];
        if (e.shared) {
            EXPECT_EQ(e.stateObject.get(), previous.stateObject.get());
            EXPECT_EQ(e.desc, previous.desc);
            EXPECT_EQ(p.sceneGlobal.get(), before.sceneGlobal.get());
            EXPECT_EQ(p.geometryLocal.get(), before.geometryLocal.get());
            EXPECT_EQ(p.meshLightGlobal.get(), before.meshLightGlobal.get());
        } else {
            EXPECT_NE(e.stateObject.get(), previous.stateObject.get());
            EXPECT_NE(p.sceneGlobal.get(), before.sceneGlobal.get());
        }
        // Every device has passes of its own, shared root signatures or not.
        EXPECT_NE(p.passes[0].pipelineState.get(), before.passes[0].pipelineState.get());
    }
    // TearDown frees a shared pipeline entry once only and checks nothing is left.
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, HubDeviceTable,
    ::testing::Values(DeviceTableCase{"OneAdapter", {1}, {1}, {0}, {0}},
                      DeviceTableCase{"TwoAdapters", {1, 1}, {1, 1}, {0, 1}, {0, 0}},
                      DeviceTableCase{"FourNodeAdapter", {4}, {1, 2}, {0, 0}, {0, 1}},
                      DeviceTableCase{"FourNodeAdapterThenAnother", {4, 1}, {1, 2, 1}, {0, 0, 1}, {0, 1, 0}},
                      DeviceTableCase{"ThreeAdapters", {1, 1, 1}, {1, 1, 1}, {0, 1, 2}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<DeviceTableCase>& info) { return std::string(info.param.name); });

TEST_F(HubTest, DriverInterfaceFailureDefaultsTheUnitsAndWarns) {
    kxnv::DriverConfig config;
    config.initializeStatus = -5;
    kxnv::setDriverConfig(config);
    openAdapters({adapter("GPU N")});
    buildHub();
    const int defaulted = lineOf("Defaulting to 128 SMs for device 'GPU N'.");
    const int warning = lineOf("Could not initialize NV API : -5 !");
    ASSERT_GE(defaulted, 0);
    ASSERT_GE(warning, 0);
    EXPECT_LT(defaulted, warning);
    EXPECT_EQ(hub->resources->devices[0]->shaderUnitCount, 128u);
}

TEST_F(HubTest, OtherVendorsDefaultWithoutTheDriverWarning) {
    kxnv::DriverConfig config;
    config.initializeStatus = -5;
    kxnv::setDriverConfig(config);
    openAdapters({adapter("Other GPU", 1, 0x8086)});
    buildHub();
    EXPECT_EQ(log.count("Defaulting to 128 SMs for device 'Other GPU'."), 1);
    EXPECT_EQ(log.count("Could not initialize NV API"), 0);
}

TEST_F(HubTest, AmdAdapterCountsComputeUnits) {
    softgpu::AdapterConfig c = adapter("AMD Radeon RX 6800", 1, 0x1002);
    c.deviceId = 0x73BF;
    c.revision = 0xC1;
    openAdapters({c});
    buildHub();
    EXPECT_EQ(log.count("Detected 72 CUs for device 'AMD Radeon RX 6800'."), 1);
    EXPECT_EQ(hub->resources->devices[0]->shaderUnitCount, 72u);
}

struct AmdCase {
    uint32_t deviceId;
    uint32_t revision;
    const wchar_t* name;
    int32_t units;
};

TEST(AmdComputeUnitCount, TableThenDeviceIdThenName) {
    const AmdCase cases[] = {
        {0x73BF, 0xC1, L"AMD Radeon RX 6800", 72},                                     // device and revision
        {0x73BF, 0xC3, L"AMD Radeon RX 6800", 60}, {0x73DF, 0x55, L"AMD Radeon", 40},  // device alone
        {0x73AB, 0x00, L"AMD Radeon", 120},        {0x2FFF, 0x00, L"AMD Radeon", 16},  // old device ids
        {0x3000, 0x00, L"AMD Radeon RX 7900", 96},                                     // by name
        {0x7500, 0x00, L"AMD Radeon RX 6400", 80}, {0x7500, 0x00, L"AMD Radeon Pro W6800", 80},
        {0x7500, 0x00, L"AMD Radeon RX7900", -1},  // the name needs its space
        {0x7500, 0x00, L"AMD Radeon", -1},
    };
    for (const AmdCase& c : cases) {
        softgpu::AdapterDesc desc;
        desc.vendorId = 0x1002;
        desc.deviceId = c.deviceId;
        desc.revision = c.revision;
        desc.description = c.name;
        EXPECT_EQ(amdComputeUnitCount(desc), c.units) << std::hex << c.deviceId << " " << c.revision;
    }
}

TEST_F(HubTest, SameObjectIdentity) {
    openAdapters({adapter("A"), adapter("B")});
    softgpu::Object* a = deviceList[0].get();
    softgpu::Object* b = deviceList[1].get();
    EXPECT_TRUE(isSameComObject(a, a));
    EXPECT_TRUE(isSameComObject(nullptr, nullptr));
    EXPECT_FALSE(isSameComObject(a, nullptr));
    EXPECT_FALSE(isSameComObject(nullptr, a));
    EXPECT_FALSE(isSameComObject(a, b));
}

// A scene whose destructor waits until the test lets it go.
class HeldScene : public TsUtils::ZelkScene {
public:
    HeldScene(TsUtils::PluginManager& pm, std::shared_future<void> release)
        : ZelkScene(pm), m_release(release) {}
    ~HeldScene() override { m_release.wait(); }

private:
    std::shared_future<void> m_release;
};

TEST_F(HubTest, TeardownWaitsForSceneDeletionsInFlight) {
    openAdapters({adapter("A")});
    softgpu::Device* d3d = deviceList[0].get();
    const uint32_t ownRefs = d3d->refCount();
    buildHub();
    HubResources* r = hub->resources;
    std::promise<void> release;
    // A loader's finished scene goes to the newest hub's deletion thread.
    auto* parsed = new ParsedScene;
    parsed->plugins.reset(TsUtils::newLocalPluginManager(r->pluginManager));
    parsed->scene = std::make_unique<HeldScene>(*parsed->plugins, release.get_future().share());
    deleteParsedSceneInBackground(parsed, nullptr);
    EXPECT_EQ(log.count("Deleting scene asynchronously..."), 1);
    EXPECT_EQ(r->pendingSceneDeletions.load(), 1);

    std::atomic<bool> hubGone{false};
    std::thread teardown([&] {
        releaseHub();
        hubGone = true;
    });
    // Once the hub let go of its devices it is past releasing them and must wait.
    while (d3d->refCount() > ownRefs && !hubGone) std::this_thread::yield();
    EXPECT_FALSE(hubGone.load());
    release.set_value();
    teardown.join();
    EXPECT_TRUE(hubGone.load());
    EXPECT_EQ(log.count("Zelk scene deleted in "), 1);
}

}  // namespace

namespace {

TEST(HubTextureManager, RequestsFailAndPinsAreCounted) {
    TsUtils::Table<Device*> none{-1};
    TextureManager textures(none, nullptr);
    // A request without a path names no texture.
    TextureRef ref = textures.requestTexture("", nullptr, TextureColorSettings{1, 1, 1.0f}, nullptr);
    EXPECT_EQ(ref.index, -1);
    EXPECT_FALSE(textures.hasTexture(0));
    TextureRef slots[4];
    for (TextureRef& s : slots) s = textures.createTexture(1, 1, 4, 32, false, nullptr, false, true);
    ASSERT_EQ(slots[3].index, 3);
    textures.addRef({&textures, 3, 0});  // two more, unpinned references
    textures.addRef({&textures, 3, 0});
    EXPECT_EQ(textures.addPins(3, 2), 3);
    textures.releaseTexture(3, true);
    EXPECT_EQ(textures.addPins(3, 0), 2);
    textures.releaseTexture(3, false);
    EXPECT_EQ(textures.addPins(3, 0), 2);
    EXPECT_TRUE(textures.hasTexture(3));
    textures.markPinsChanged();
    EXPECT_EQ(textures.residencyChanged.load(), 1);
    bool restart = true;
    EXPECT_FALSE(textures.uploadTexturesToGPU(true, true, restart));
    EXPECT_FALSE(restart);
    PhotometricFileManager files(nullptr, &textures);
    EXPECT_EQ(files.textures, &textures);
    EXPECT_EQ(files.getEntry(-1).texture.index, -1);
    for (TextureRef& s : slots) releaseTextureRef(s);
}

}  // namespace

namespace {

// Sets NEBX_BENCH_NODE_LINKS for one test and restores what was there.
struct BenchVariable : kxos::ScopedEnv {
    explicit BenchVariable(const char* value) : kxos::ScopedEnv("NEBX_BENCH_NODE_LINKS", value) {}
};

TEST_F(HubTest, NodeLinksAreMeasuredOnlyBetweenNodesOfOneAdapterWhenAsked) {
    struct Case {
        const char* variable;
        std::vector<softgpu::AdapterConfig> adapters;
        int lines;
    };
    const Case cases[] = {
        {"1", {adapter("Linked GPU", 2)}, 1},     {"1", {adapter("GPU 0"), adapter("GPU 1")}, 0},
        {"0", {adapter("Linked GPU", 2)}, 0},     {"fast", {adapter("Linked GPU", 2)}, 0},
        {nullptr, {adapter("Linked GPU", 2)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        BenchVariable variable(c.variable);
        openAdapters(c.adapters);
        log.clear();
        buildHub();
        EXPECT_EQ(log.count("Node link for device"), c.lines);
        if (c.lines == 1) {
            const std::vector<std::string> lines = log.lines();
            const std::string line = lines[size_t(lineOf("Node link for device"))];
            EXPECT_NE(line.find("Node link for device 'Linked GPU' [0->1] "), std::string::npos) << line;
            EXPECT_NE(line.find(" GB/s; [1->0] "), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 5), " GB/s") << line;
        }
        releaseHub();
        deviceList.clear();
        queue.reset();
    }
}

TEST_F(HubTest, NodeLinkWithoutTimestampFrequencyIsSkipped) {
    BenchVariable variable("1");
    softgpu::AdapterConfig linked = adapter("Linked GPU", 2);
    linked.timestampFrequencyResult = softgpu::kErrorUnsupported;
    openAdapters({linked});
    buildHub();
    EXPECT_GE(log.count("nebx::TamiroHub::benchmarkNodeLink"), 1);
    EXPECT_EQ(log.count("Node link for device 'Linked GPU': no timestamp frequency, not measured"), 1);
    EXPECT_EQ(log.count("GB/s"), 0);
}

}  // namespace
