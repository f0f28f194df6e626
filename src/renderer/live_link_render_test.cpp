// The live link end to end inside one process: a thread that plays the server's part
// activates the receiver and feeds it the render sample as change buffers, the scene is
// reloaded from the mirror as the idle tick does, and each later edit (the cube blue, moved,
// deleted) shows in the frames.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/value.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_scene.h"
#include "src/live_link/live_link_servers.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::live_link_render {

using TsUtils::ChangeBufferWriter;
using TsUtils::ZelkValue;

namespace {

constexpr const char* kSample = "../../samples/render_sample.tsscene";

struct Rgb {
    float r = 0, g = 0, b = 0;
};

class LiveLinkRenderTest : public nebx::testing::KernelCoreTest {
protected:
    LiveLinkRenderTest() : nebx::testing::KernelCoreTest(64, 48) {}

    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(1);
        ASSERT_TRUE(core && core->scene() && core->liveLink());
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        // The host's scene, read as a host would hold it.
        hostPlugins = TsUtils::newLocalPluginManager(internals(core).hub()->pluginManager);
        host = std::make_unique<TsUtils::ZelkScene>(*hostPlugins);
        TsUtils::ErrorCode err;
        ASSERT_FALSE(host->parse(err, kSample, nullptr));
    }
    void TearDown() override {
        host.reset();
        if (hostPlugins) {
            hostPlugins->deleteAllPlugins();
            TsUtils::deletePluginManager(hostPlugins);
        }
        KernelCoreTest::TearDown();
    }

    TamiroZelkDistributedRenderer& receiver() { return core->liveLink()->receiver(); }
    // The buffer arrives on a thread of its own, as from a server.
    void send(ChangeBufferWriter& w) {
        const std::string b = w.take(++endIndex);
        std::thread server([&] { receiver().applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0); });
        server.join();
    }
    // The host's whole scene sent to the activated receiver and loaded, as a session starts.
    void loadHostScene(ChangeBufferWriter& w) {
        setActive(true);
        w.writeScene(*host);
        send(w);
        ASSERT_TRUE(reloadWhenReady());
    }
    // The cube's node moved to the position, as one complete change from the host.
    void moveCube(ChangeBufferWriter& w, const double (&position)[3]) {
        w.setParameter(hostId("cube@node"), "transform",
                       ZelkValue::fromTransform(TsUtils::Matrix::identity(), position));
        w.changeComplete();
        send(w);
    }
    void setActive(bool on) {
        std::thread server([&] {
            auto* active = static_cast<TsUtils::DistributedRendererSetActiveInterface*>(
                receiver().newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID));
            ASSERT_NE(active, nullptr);
            on ? active->activate() : active->deactivate();
        });
        server.join();
    }
    // The idle tick's part: under the lock, a complete new scene is reloaded.
    bool reloadWhenReady() {
        LiveLinkServers& live = *core->liveLink();
        receiver().lock();
        const bool ready = live.state().newSceneReady;
        bool loaded = false;
        if (ready) {
            SceneLoadOptions options;
            options.liveLinkMode = 2;
            loaded = core->loadScene(nullptr, -1, options, nullptr);
        }
        receiver().unlock();
        return ready && loaded;
    }
    void render(int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        ASSERT_EQ(core->scene()->brokenState(), 0);
    }
    Rgb at(int x, int y) {
        const std::vector<float> v = accumulated();
        const size_t i = size_t(4 * (y * coreWidth + x));
        Rgb p{v[i], v[i + 1], v[i + 2]};
        if (v[i + 3] > 0) p.r /= v[i + 3], p.g /= v[i + 3], p.b /= v[i + 3];
        return p;
    }
    Rgb centre() { return at(coreWidth / 2, coreHeight / 2); }
    // The frame as a picture, when a folder for them is given.
    void saveFrame(const char* name) {
        const char* folder = std::getenv("KESTRIX_TEST_FRAMES_DIR");
        if (!folder) return;
        const std::vector<float> v = accumulated();
        const std::string ppm = std::string(folder) + "/" + name + ".ppm";
        FILE* f = std::fopen(ppm.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", coreWidth, coreHeight);
        for (int y = 0; y < coreHeight; ++y)
            for (int x = 0; x < coreWidth; ++x) {
                const size_t i = size_t(4 * (y * coreWidth + x));
                const float n = v[i + 3] > 0 ? v[i + 3] : 1.0f;
                for (int c = 0; c < 3; ++c) {
                    const float s = std::pow(std::min(std::max(v[i + c] / n, 0.0f), 1.0f), 1.0f / 2.2f);
                    std::fputc(int(s * 255.0f + 0.5f), f);
                }
            }
        std::fclose(f);
    }
    uint64_t hostId(const char* name) { return host->findPlugin(name)->getPluginID(); }

    TsUtils::LocalPluginManager* hostPlugins = nullptr;
    std::unique_ptr<TsUtils::ZelkScene> host;
    int64_t endIndex = 0;
};

// Red enough to be the cube, blue enough to be the blue cube.
bool reddish(const Rgb& p) { return p.r > 2 * p.g && p.r > 2 * p.b; }
bool bluish(const Rgb& p) { return p.b > 2 * p.r && p.b > 2 * p.g; }

}  // namespace

TEST_F(LiveLinkRenderTest, TheHostsSceneAndEachEditShowInTheFrames) {
    ASSERT_NO_FATAL_FAILURE(render(2));
    saveFrame("before-1-no-host");
    ChangeBufferWriter w;
    ASSERT_NO_FATAL_FAILURE(loadHostScene(w));
    EXPECT_FALSE(receiver().activationPending());
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb sample = centre();
    EXPECT_TRUE(reddish(sample)) << sample.r << " " << sample.g << " " << sample.b;
    // The ground below the cube is grey.
    const Rgb ground = at(2, coreHeight - 2);
    EXPECT_NEAR(ground.r, ground.g, 0.1f + 0.2f * ground.g);
    saveFrame("after-1-sample");

    // Picking the cube names the host's plugin of its node.
    PickResult pick{};
    core->pick(coreWidth / 2, coreHeight / 2, pick, true);
    ASSERT_FALSE(pick.nothingHit);
    EXPECT_EQ(pick.objectHandle, receiver().mirror().findPlugin("cube@node"));

    // Blue.
    w.setParameter(hostId("red_brdf"), "color", ZelkValue::fromColor({0.1f, 0.1f, 0.8f}));
    w.changeComplete();
    send(w);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb blue = centre();
    EXPECT_TRUE(bluish(blue)) << blue.r << " " << blue.g << " " << blue.b;
    saveFrame("after-2-blue");

    // Moved to the side: the centre shows what lies behind, the cube's side the cube.
    const double offset[3] = {1.5, 0, 1};
    moveCube(w, offset);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb moved = centre();
    EXPECT_FALSE(bluish(moved)) << moved.r << " " << moved.g << " " << moved.b;
    EXPECT_TRUE(bluish(at(coreWidth - 4, coreHeight / 2)));
    saveFrame("after-3-moved");

    // Back, then deleted.
    const double home[3] = {0, 0, 1};
    moveCube(w, home);
    ASSERT_NO_FATAL_FAILURE(render(4));
    EXPECT_TRUE(bluish(centre()));
    const int32_t records = receiver().liveRecordCount();
    w.deletePlugin(hostId("cube@node"));
    w.changeComplete();
    send(w);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb deleted = centre();
    EXPECT_FALSE(bluish(deleted)) << deleted.r << " " << deleted.g << " " << deleted.b;
    EXPECT_LT(receiver().liveRecordCount(), records);
    saveFrame("after-4-deleted");

    // Gone: the mirror is cleared.
    setActive(false);
    EXPECT_EQ(receiver().mirror().findPlugin("ground@node"), nullptr);
}

// The highlight bit lies outside every ray kind's mask: an instance hidden (no ray-kind bit)
// but highlighted is not hit, and the highlight alone leaves a visible one as it was.
TEST_F(LiveLinkRenderTest, AHiddenHighlightedInstanceIsNotHit) {
    ChangeBufferWriter w;
    ASSERT_NO_FATAL_FAILURE(loadHostScene(w));
    const LiveLinkRecord* cube = receiver().findRecord(hostId("cube@node"));
    ASSERT_TRUE(cube && cube->kind == LiveLinkRecord::kNodeInstance);
    TLASWrapper& tlas = *core->scene()->tlas();
    const uint32_t mask = tlas.findInstance(cube->index)->instanceMask;
    ASSERT_EQ(mask & kLiveLinkHighlightBit, 0u);
    tlas.updateInstanceMask(cube->index, kLiveLinkHighlightBit, 0);
    core->resetAccumulation(true, false);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb hidden = centre();
    EXPECT_FALSE(reddish(hidden)) << hidden.r << " " << hidden.g << " " << hidden.b;
    tlas.updateInstanceMask(cube->index, mask | kLiveLinkHighlightBit, 0);
    core->resetAccumulation(true, false);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb shown = centre();
    EXPECT_TRUE(reddish(shown)) << shown.r << " " << shown.g << " " << shown.b;
}

// Bad buffers among good ones: each is ignored, the record count is back at its baseline
// and the frames go on.
TEST_F(LiveLinkRenderTest, BadBuffersLeaveTheRecordsAndTheFramesAlone) {
    ChangeBufferWriter w;
    ASSERT_NO_FATAL_FAILURE(loadHostScene(w));
    ASSERT_NO_FATAL_FAILURE(render(2));
    const int32_t baseline = receiver().liveRecordCount();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "live_link_render_test";
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "scene.fifo").string();
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.string(), (dir / "missing.tsscene").string()}) {
        w.appendFile(path.c_str());
        w.changeComplete();
        send(w);
        ASSERT_NO_FATAL_FAILURE(render(1));
    }
    const std::string bad[] = {std::string("ZELK", 4),
                               std::string("ZELK\x01\0\0\0", 8) + std::string(8, '\0'),
                               std::string("ZELK\xff\xff\xff\xff", 8) + std::string(40, '\x7f')};
    for (const std::string& b : bad) {
        std::thread server([&] { receiver().applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0); });
        server.join();
        ASSERT_NO_FATAL_FAILURE(render(1));
    }
    EXPECT_EQ(receiver().liveRecordCount(), baseline);
    EXPECT_TRUE(reddish(centre()));
    std::filesystem::remove(fifo);
}

// A BRDF the host deletes leaves its material's nodes the default material, as the file
// without it renders (they kept the freed slot, and showed what took it next); a material made
// after shows on the node given it alone, and the BRDF made again is the nodes' again, the
// later material keeping its own.
TEST_F(LiveLinkRenderTest, ADeletedBrdfLeavesItsNodesTheDefaultMaterialUntilItIsBack) {
    ChangeBufferWriter w;
    ASSERT_NO_FATAL_FAILURE(loadHostScene(w));
    ASSERT_NO_FATAL_FAILURE(render(8));
    ASSERT_TRUE(reddish(centre()));
    const LiveLinkRecord* cube = receiver().findRecord(hostId("cube@node"));
    ASSERT_TRUE(cube && cube->kind == LiveLinkRecord::kNodeInstance);
    const int32_t instance = cube->index;
    TLASWrapper& tlas = *core->scene()->tlas();
    const auto wordOf = [&](int32_t id) { return tlas.findInstance(id)->materialWord & 0x07FFFFFFu; };
    const uint32_t none = materialReference(INVALID_MATERIAL) & 0x07FFFFFFu;

    const uint64_t brdf = hostId("red_brdf");
    w.deletePlugin(brdf);
    w.changeComplete();
    send(w);
    ASSERT_NO_FATAL_FAILURE(render(8));
    EXPECT_EQ(wordOf(instance), none);
    const Rgb grey = centre();
    EXPECT_FALSE(reddish(grey)) << grey.r << " " << grey.g << " " << grey.b;
    EXPECT_NEAR(grey.r, grey.g, 0.1f + 0.2f * grey.g);
    saveFrame("brdf-1-deleted");

    // The ground's material swapped for a green one made now: it takes a slot, the freed one
    // when it is first free, and shows on the ground alone.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "live_link_render_test";
    std::filesystem::create_directories(dir);
    const std::string green = (dir / "green.tsscene").string();
    std::ofstream(green) << "BRDFDiffuse green_brdf {\n  color=Color(0.1, 0.8, 0.1);\n}\n"
                            "MtlSingleBRDF green_mtl {\n  brdf=green_brdf;\n}\n";
    TsUtils::ErrorCode err;
    ASSERT_FALSE(host->parse(err, green.c_str(), nullptr));
    TsUtils::ZelkPlugin* greenBrdf = host->findPlugin("green_brdf");
    TsUtils::ZelkPlugin* greenMtl = host->findPlugin("green_mtl");
    ASSERT_TRUE(greenBrdf && greenMtl);
    for (TsUtils::ZelkPlugin* made : {greenBrdf, greenMtl})
        w.newPlugin(made->getPluginDesc()->getTypeID(), made->getPluginID(), made->getPluginName());
    w.setParameter(greenBrdf->getPluginID(), "color", ZelkValue::fromColor({0.1f, 0.8f, 0.1f}));
    w.setParameter(greenMtl->getPluginID(), "brdf", ZelkValue::fromPlugin(greenBrdf));
    w.setParameter(hostId("ground@node"), "material", ZelkValue::fromPlugin(greenMtl));
    w.changeComplete();
    send(w);
    ASSERT_NO_FATAL_FAILURE(render(8));
    const auto greenish = [](const Rgb& p) { return p.g > 2 * p.r && p.g > 2 * p.b; };
    const Rgb ground = at(2, coreHeight - 2);
    EXPECT_TRUE(greenish(ground)) << ground.r << " " << ground.g << " " << ground.b;
    EXPECT_EQ(wordOf(instance), none);
    // Grey, in the green light the ground throws back.
    const Rgb still = centre();
    EXPECT_FALSE(greenish(still)) << still.r << " " << still.g << " " << still.b;
    saveFrame("brdf-2-green-ground");

    // The BRDF made again, as the host's undo does.
    TsUtils::ZelkPlugin* old = host->findPlugin("red_brdf");
    w.newPlugin(old->getPluginDesc()->getTypeID(), brdf, "red_brdf");
    w.setParameter(brdf, "color", ZelkValue::fromColor({0.8f, 0.1f, 0.1f}));
    w.changeComplete();
    send(w);
    ASSERT_NO_FATAL_FAILURE(render(8));
    EXPECT_NE(wordOf(instance), none);
    const Rgb back = centre();
    EXPECT_TRUE(reddish(back)) << back.r << " " << back.g << " " << back.b;
    const Rgb groundAfter = at(2, coreHeight - 2);
    EXPECT_TRUE(greenish(groundAfter)) << groundAfter.r << " " << groundAfter.g << " " << groundAfter.b;
    saveFrame("brdf-3-back");
}

}  // namespace nebx::live_link_render
