// The live link in the headless application on the real hub: a thread that plays the server's
// part activates the receiver and feeds the render sample as change buffers, the idle tick
// reloads the live-link scene, and the frames show it and each later edit.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/app/testdata/real_core_app_test.h"
#include "src/live_link/live_link2_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
// clang-format on

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "src/app/offline_job_controller.h"
#include "src/app/task_info.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/app/testdata/loopback_ports.h"

namespace kestrix {
namespace {

using TsUtils::ChangeBufferWriter;
using TsUtils::ZelkValue;

class LiveLinkApp : public testing::RealCoreAppTest {
protected:
    void TearDown() override {
        host.reset();
        if (hostPlugins) {
            hostPlugins->deleteAllPlugins();
            TsUtils::deletePluginManager(hostPlugins);
        }
        RealCoreAppTest::TearDown();
    }
    void startWithHost(const char* sample = "render_sample.tsscene") {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        live = core().liveLink();
        ASSERT_NE(live, nullptr);
        hostPlugins = TsUtils::newLocalPluginManager(live->mirror().getZelkScene()->pluginManager());
        host = std::make_unique<TsUtils::ZelkScene>(*hostPlugins);
        TsUtils::ErrorCode err;
        ASSERT_FALSE(host->parse(err, (std::string(KESTRIX_SAMPLES_PATH) + "/" + sample).c_str(), nullptr));
    }
    // The test host program on the second protocol, connected to the program's own servers with
    // the scene (the render sample, or one with its cube), which the idle tick has loaded; cube is
    // the index of its cube.
    void startHostProgram(kxos::ChildProcess& program, int32_t& cube,
                          const std::string& scene = KESTRIX_SAMPLES_PATH "/render_sample.tsscene") {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        live = core().liveLink();
        ASSERT_NE(live, nullptr);
        const int port = testing::freeLoopbackPair();
        ASSERT_NE(port, 0);
        live->startLiveLinkServers(port);
        ASSERT_TRUE(program.start(
            KESTRIX_LIVELINK_HOST_PATH,
            {"livelink_host", "--plugins", PLUGSHELLS_MODULE, "--port", std::to_string(port + 1), scene}));
        ASSERT_EQ(program.readLine(), "connected");
        ASSERT_EQ(program.readLine(), "job accepted");
        for (int i = 0; i < 500 && !core().scene()->liveLinkActive(); ++i) {
            ticks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(core().scene()->liveLinkActive());
        const nebx::SceneObjectTree& tree = core().scene()->objectTree();
        for (int32_t i = 0; i < tree.count() && cube < 0; ++i)
            if (!tree.isDeleted(i) &&
                std::string(tree.objectName(i).c_str()).find("cube") != std::string::npos)
                cube = i;
        ASSERT_GE(cube, 0);
    }
    void activateAndSendScene() {
        serve([](nebx::TamiroZelkDistributedRenderer& r) {
            static_cast<TsUtils::DistributedRendererSetActiveInterface*>(
                r.newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID))
                ->activate();
        });
        ChangeBufferWriter w;
        w.writeScene(*host);
        send(w);
        ticks(1);
    }
    // The host's plugin made again under its id, with every parameter it has, as a host that
    // undoes a deletion sends it.
    void remake(ChangeBufferWriter& w, const char* name) {
        TsUtils::ZelkPlugin* p = host->findPlugin(name);
        TsUtils::PluginDesc* desc = p->getPluginDesc();
        w.newPlugin(desc ? desc->getTypeID() : 0, p->getPluginID(), p->getPluginName());
        struct Params : TsUtils::EnumParamsCallback {
            std::vector<TsUtils::ZelkValueParam*> all;
            int process(TsUtils::ZelkPluginParameter* param) override {
                if (auto* v = dynamic_cast<TsUtils::ZelkValueParam*>(param)) all.push_back(v);
                return 1;
            }
        } params;
        p->parameterList()->enumParams(params);
        for (TsUtils::ZelkValueParam* v : params.all)
            w.setParameter(p->getPluginID(), v->name(), v->valueAt(0.0));
    }
    // The scene's live lights of the name.
    std::vector<const nebx::LightEx*> liveLights(const char* name) {
        std::vector<const nebx::LightEx*> found;
        for (const nebx::LightEx* l : core().scene()->lightObjects())
            if (!l->removed && std::string(l->name.c_str()) == name) found.push_back(l);
        return found;
    }
    void hostTakesTheMovedCubeAway(const std::string& edit);
    // The object selected and moved by `by` through the transform panel: one undo step.
    void moveInThePanel(int32_t object, const std::array<float, 3>& by) {
        TsUtils::Table<int32_t> one;
        one.add(object);
        core().scene()->selectObjects(one, nebx::kSelectReplace, nullptr, nullptr);
        app->editing().refreshTransformPanel(0);
        const ManipulatorValues& m = app->editing().manipulator();
        app->editing().beginManipulatorEdit();
        float t[3], r[3], s[3], p[3];
        for (int k = 0; k < 3; ++k) {
            t[k] = m.position.v[k] + by[size_t(k)];
            r[k] = m.rotation.v[k] * 57.29578f;
            s[k] = m.scale.v[k];
            p[k] = m.pivot.v[k];
        }
        app->editing().applyPanelTransform(t, r, s, p);
        app->editing().commitManipulatorEdit(false);
    }
    // Ticks and frames until done() holds (some 3 s at most); whether it does.
    bool framesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            ticks(1);
            app->frameLoop().renderFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Frames until the receiver has applied the host's changes up to index; whether it has.
    bool applied(int64_t index) {
        return framesUntil([&] { return live->receiver().appliedEndIndex() >= index; });
    }
    // The test host program on the pair scene written into dir (writePairScene).
    void startPairHost(kxos::ChildProcess& program, const QTemporaryDir& dir, bool pairVisible);
    // The host's edit numbered edit deletes the pair, which takes its group and its members out
    // of the tree; then the host quits.
    void expectPairDeletedAndHostQuits(kxos::ChildProcess& program, int64_t edit);
    // The host program asked to quit ends well; what it wrote.
    static kxos::ChildResult expectHostQuits(kxos::ChildProcess& host) {
        host.writeInput("quit\n");
        kxos::ChildResult end = host.finish(20000);
        EXPECT_EQ(end.exitCode, 0) << end.err;
        return end;
    }
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    // On a thread of its own, as the server's.
    void serve(const std::function<void(nebx::TamiroZelkDistributedRenderer&)>& f) {
        std::thread server([&] { f(live->receiver()); });
        server.join();
    }
    void send(ChangeBufferWriter& w) {
        const std::string b = w.take(++endIndex);
        serve([&](nebx::TamiroZelkDistributedRenderer& r) {
            r.applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
        });
    }
    QImage render(const char* name) {
        app->onResolutionChange(160, 90, false, 0, 0, nullptr);
        for (int i = 0; i < 2; ++i) app->frameLoop().renderFrame();  // the batch, if any
        core().resetAccumulation(true, false);
        for (int i = 0; i < 8; ++i) app->frameLoop().renderFrame();
        const QImage image = testing::finalImage(*app);
        testing::keepImage(image, "KESTRIX_TEST_FRAMES_DIR", QString("") + name + ".png");
        return image;
    }
    static QColor centre(const QImage& image) {
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    static bool reddish(const QColor& c) { return c.red() > 2 * c.green() && c.red() > 2 * c.blue(); }
    static bool bluish(const QColor& c) { return c.blue() > 2 * c.red() && c.blue() > 2 * c.green(); }
    uint64_t hostId(const char* name) { return host->findPlugin(name)->getPluginID(); }

    nebx::LiveLinkServers* live = nullptr;
    TsUtils::LocalPluginManager* hostPlugins = nullptr;
    std::unique_ptr<TsUtils::ZelkScene> host;
    int64_t endIndex = 0;
};

TEST_F(LiveLinkApp, TheIdleTickLoadsTheHostsSceneAndTheFramesFollowItsEdits) {
    ASSERT_NO_FATAL_FAILURE(startWithHost());
    activateAndSendScene();
    ChangeBufferWriter w;
    ASSERT_TRUE(core().scene()->liveLinkActive());
    EXPECT_FALSE(live->receiver().activationPending());
    const QImage sample = render("after-app-1-sample");
    EXPECT_TRUE(reddish(centre(sample))) << centre(sample).name().toStdString();
    const QColor ground = sample.pixelColor(2, sample.height() - 2);
    EXPECT_LT(std::abs(ground.red() - ground.blue()), 40) << ground.name().toStdString();

    w.setParameter(hostId("red_brdf"), "color", ZelkValue::fromColor({0.1f, 0.1f, 0.8f}));
    w.changeComplete();
    send(w);
    ticks(1);
    const QImage blue = render("after-app-2-blue");
    EXPECT_TRUE(bluish(centre(blue))) << centre(blue).name().toStdString();

    const double offset[3] = {1.5, 0, 1};
    w.setParameter(hostId("cube@node"), "transform",
                   ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
    w.changeComplete();
    send(w);
    const QImage moved = render("after-app-3-moved");
    EXPECT_FALSE(bluish(centre(moved))) << centre(moved).name().toStdString();
    EXPECT_TRUE(bluish(moved.pixelColor(moved.width() - 8, moved.height() / 2)));

    w.deletePlugin(hostId("cube@node"));
    w.changeComplete();
    send(w);
    const QImage deleted = render("after-app-4-deleted");
    EXPECT_FALSE(bluish(deleted.pixelColor(deleted.width() - 8, deleted.height() / 2)));
    EXPECT_FALSE(bluish(centre(deleted)));

    serve([](nebx::TamiroZelkDistributedRenderer& r) { r.deactivate(); });
    ticks(1);
    EXPECT_EQ(live->mirror().getZelkScene()->findPlugin("ground@node"), nullptr);
}

// A light the host deletes and makes again takes the deleted light's slot: it was made without
// a record, so that each later edit of it made another light beside it (a moved mesh light
// stood in both places, a recoloured one showed both colours at once).
TEST_F(LiveLinkApp, ALightDeletedAndMadeAgainIsEditedInPlace) {
    ASSERT_NO_FATAL_FAILURE(startWithHost("lights_sample.tsscene"));
    ASSERT_NO_FATAL_FAILURE(activateAndSendScene());
    ASSERT_TRUE(core().scene()->liveLinkActive());
    render("after-app-lights-1-sample");
    const int32_t lights = core().scene()->lights().liveLightCount();
    ASSERT_EQ(liveLights("mesh_light").size(), 1u);

    ChangeBufferWriter w;
    w.deletePlugin(hostId("mesh_light"));
    w.changeComplete();
    send(w);
    render("after-app-lights-2-deleted");
    EXPECT_EQ(core().scene()->lights().liveLightCount(), lights - 1);
    EXPECT_TRUE(liveLights("mesh_light").empty());

    remake(w, "mesh_light");
    w.changeComplete();
    send(w);
    render("after-app-lights-3-made-again");
    EXPECT_EQ(core().scene()->lights().liveLightCount(), lights);

    const double offset[3] = {2, -1, 2};
    w.setParameter(hostId("mesh_light"), "transform",
                   ZelkValue::fromTransform(TsUtils::Matrix::identity(), offset));
    w.changeComplete();
    send(w);
    w.setParameter(hostId("mesh_light"), "color", ZelkValue::fromColor({1, 0.2f, 0.1f}));
    w.changeComplete();
    send(w);
    render("after-app-lights-4-moved-and-recoloured");
    EXPECT_EQ(core().scene()->lights().liveLightCount(), lights);
    const std::vector<const nebx::LightEx*> moved = liveLights("mesh_light");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FLOAT_EQ(moved[0]->transform[9], 2.0f);
    EXPECT_FLOAT_EQ(moved[0]->transform[10], -1.0f);
    EXPECT_FLOAT_EQ(moved[0]->transform[11], 2.0f);

    serve([](nebx::TamiroZelkDistributedRenderer& r) { r.deactivate(); });
    ticks(1);
}

// The test host on the second protocol, connected to the program's own servers, hears of the
// cube moved in the viewport: one ObjectManipulation with its name and new position.
TEST_F(LiveLinkApp, AHostOnTheSecondProtocolHearsOfTheViewportsMove) {
    kxos::ChildProcess host;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(host, cube));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    tree.selection.insert(uint32_t(cube));
    const float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2.5f, -1, 1};
    core().scene()->applyObjectTransform(nullptr, world);
    EXPECT_EQ(host.readLine(), "moved " + std::string(tree.objectName(cube).c_str()) + " 2.5 -1 1");
    const kxos::ChildResult end = expectHostQuits(host);
    // No other move reached it.
    EXPECT_EQ(end.out, "");
    // The servers go with the core: the host's session may still be ending.
}

// A queued render while the host keeps editing the scene (an animation playing in it, a
// simulation): the task renders the scene as it was when its turn came, takes all its samples
// of it and ends; the host's edits wait for it and show in the viewport after it. Each edit
// restarted the image, and a host that never paused kept the task from ever ending.
TEST_F(LiveLinkApp, AQueuedRenderEndsWhileTheHostKeepsEditingAndItsEditsShowAfterIt) {
    ASSERT_NO_FATAL_FAILURE(startWithHost());
    activateAndSendScene();
    render("after-app-queue-1-sample");
    QTemporaryDir outputDir;
    ASSERT_TRUE(outputDir.isValid());
    const QString output = outputDir.filePath("queued.png");
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->outputFile = TsUtils::CharString(output.toUtf8().constData());
    job->samples = 16;
    job->initiatedFrom = kInitiatedFromRenderQueue;
    app->enqueueTask(job);
    ChangeBufferWriter w;
    // The samples of the image before the tick that saved it, which takes one more.
    int samplesBeforeTheLast = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ticks(1);
        ended = i > 0 && !app->offlineJobs().currentOfflineJob().isRunning();
        if (ended) break;
        samplesBeforeTheLast = core().sampleCount();
        // From the task's first sample on, an edit before every frame: the cube turns blue,
        // a little bluer every other time.
        const float blue = i % 2 ? 0.8f : 0.7f;
        w.setParameter(hostId("red_brdf"), "color", ZelkValue::fromColor({0.1f, 0.1f, blue}));
        w.changeComplete();
        send(w);
    }
    ASSERT_TRUE(ended) << "the task under the host's edits, at sample " << core().sampleCount();
    EXPECT_EQ(samplesBeforeTheLast + 1, 16) << "the samples the image was saved with";
    const QImage saved(output);
    ASSERT_FALSE(saved.isNull());
    testing::keepImage(saved, "KESTRIX_TEST_FRAMES_DIR", "after-app-queue-2-saved.png");
    EXPECT_TRUE(reddish(centre(saved)))
        << "the scene when the task's turn came: " << centre(saved).name().toStdString();
    const QImage after = render("after-app-queue-3-after");
    EXPECT_TRUE(bluish(centre(after)))
        << "the host's edits after the task: " << centre(after).name().toStdString();
    serve([](nebx::TamiroZelkDistributedRenderer& r) { r.deactivate(); });
    ticks(1);
}

// Holds the first message the second server received before the server hands it on, until
// released (or some 20 s at most), so that a test can act while a host's edit is on its way.
class MessageGate {
public:
    static void hold(void* user) {
        MessageGate& g = *static_cast<MessageGate*>(user);
        std::unique_lock<std::mutex> lock(g.m_lock);
        if (g.m_held) return;
        g.m_held = true;
        g.m_changed.notify_all();
        g.m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return g.m_released; });
    }
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held; });
    }
    void release() {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false, m_released = false;
};

// A live-link sequence's next frame, continued while the host's edit sent before the continue
// has reached the server but not yet the receiver (the edit and the continue come over two
// connections): the frame waits for the edit and shows it. It began without it and, taking
// edits only before its first sample, showed the old colour.
TEST_F(LiveLinkApp, ASequenceFrameShowsTheHostsEditThatReachedTheServerBeforeItsContinue) {
    kxos::ChildProcess hostProgram;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(hostProgram, cube));
    QTemporaryDir outputDir;
    ASSERT_TRUE(outputDir.isValid());
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->outputFile = TsUtils::CharString(outputDir.filePath("f.png").toUtf8().constData());
    job->width = 160;
    job->height = 90;
    job->samples = 4;
    job->startFrame = 0;
    job->endFrame = 1;
    job->continuous = false;
    job->initiatedFrom = kInitiatedFromLiveLink;
    app->enqueueTask(job);
    const OfflineRenderTaskInfo& running = app->offlineJobs().currentOfflineJob();
    ASSERT_TRUE(framesUntil([&] { return running.state == kOfflineAwaitingUpdate; }));

    MessageGate gate;
    live->secondServer().setMessageHook(MessageGate::hold, &gate);
    ASSERT_TRUE(hostProgram.writeInput("color red_brdf color 0.1 0.1 0.8\n"));
    EXPECT_EQ(hostProgram.readLine(), "applied 2");
    const bool held = gate.waitHeld();
    EXPECT_TRUE(held) << "the edit never reached the server";
    app->enqueueTask(std::make_shared<OfflineContinueTaskInfo>());
    // Frames enough for the next frame's samples, had it begun.
    for (int i = 0; i < 10; ++i) {
        ticks(1);
        app->frameLoop().renderFrame();
    }
    gate.release();
    EXPECT_TRUE(framesUntil([&] { return !running.isRunning(); }));
    live->secondServer().setMessageHook(nullptr, nullptr);
    const QString second = outputDir.filePath("f.00001.png");
    for (int i = 0; i < 500 && !QFile::exists(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const QImage first(outputDir.filePath("f.00000.png")), next(second);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(next.isNull());
    testing::keepImage(next, "KESTRIX_TEST_FRAMES_DIR", "after-app-sequence-frame-1.png");
    EXPECT_TRUE(reddish(centre(first))) << centre(first).name().toStdString();
    EXPECT_TRUE(bluish(centre(next)))
        << "the frame after the host's edit: " << centre(next).name().toStdString();
    hostProgram.writeInput("quit\n");
    const kxos::ChildResult end = hostProgram.finish(20000);
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

// The user's move undone after the host moved the cube on: the object tree follows the host's
// move, so the undo takes back the user's own move from where the host put the cube and tells
// the host so; the host's move stays. Once the host has deleted the cube, undo and redo of the
// step bring nothing back.
TEST_F(LiveLinkApp, UndoTakesBackTheUsersOwnMoveAndKeepsTheHosts) {
    kxos::ChildProcess host;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(host, cube));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    const nebx::Transform start = tree.worldTransform(cube);
    moveInThePanel(cube, {0, 0.5f, 0});
    ASSERT_EQ(host.readLine().rfind("moved cube@node", 0), 0u);
    ASSERT_NEAR(tree.worldTransform(cube).offs.y, start.offs.y + 0.5f, 1e-4f);

    host.writeInput("move cube@node 1.5 0 1\n");
    EXPECT_EQ(host.readLine(), "applied 2");
    // Until the host's move is applied (its acknowledgement follows).
    framesUntil([&] { return std::fabs(tree.worldTransform(cube).offs.x - 1.5f) < 1e-4f; });
    const nebx::Transform moved = tree.worldTransform(cube);
    EXPECT_NEAR(moved.offs.x, 1.5f, 1e-4f) << "the tree follows the host";
    EXPECT_NEAR(moved.offs.y, 0.0f, 1e-4f);
    EXPECT_NEAR(moved.offs.z, 1.0f, 1e-4f);

    app->editing().onEditUndo();
    const nebx::Transform undone = tree.worldTransform(cube);
    EXPECT_NEAR(undone.offs.x, 1.5f, 1e-4f) << "the host's move stays";
    EXPECT_NEAR(undone.offs.y, -0.5f, 1e-4f) << "the user's own move is taken back";
    EXPECT_NEAR(undone.offs.z, 1.0f, 1e-4f);
    EXPECT_EQ(host.readLine(), "moved cube@node 1.5 -0.5 1");
    app->editing().onEditRedo();
    EXPECT_EQ(host.readLine(), "moved cube@node 1.5 0 1");

    host.writeInput("delete cube@node\n");
    EXPECT_EQ(host.readLine(), "applied 3");
    const QImage deleted = render("after-app-undo-host-deleted");
    const auto redPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += reddish(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(redPixels(deleted), 0);
    app->editing().onEditUndo();
    EXPECT_EQ(redPixels(render("after-app-undo-host-deleted-undone")), 0);
    app->editing().onEditRedo();
    EXPECT_EQ(redPixels(render("after-app-undo-host-deleted-redone")), 0);

    expectHostQuits(host);
}

// The host takes away the cube the user moved (the edit deletes or hides it), then adds a node
// that takes the cube's instance id: the cube's object leaves the tree with it, so the user's
// undo and redo move nothing and tell the host of nothing, and picking the new cube finds its
// own object (the cube's object kept the id: the undo put the new cube where the old one stood
// and told the host of the old one).
void LiveLinkApp::hostTakesTheMovedCubeAway(const std::string& edit) {
    kxos::ChildProcess host;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(host, cube));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    nebx::TLASWrapper& tlas = *core().scene()->tlas();
    const int32_t instance = tree.instanceOf(cube);
    ASSERT_GE(instance, 0);
    moveInThePanel(cube, {0, 0.5f, 0});
    ASSERT_EQ(host.readLine(), "moved cube@node 0 0.5 1");

    host.writeInput(edit + "\n");
    EXPECT_EQ(host.readLine(), "applied 2");
    ASSERT_TRUE(framesUntil([&] { return tlas.findInstance(instance) == nullptr; }));
    EXPECT_TRUE(tree.isDeleted(cube)) << "the object of the node taken away";
    EXPECT_EQ(tree.selection.count(), 0u);

    // A green cube on the scene's cube mesh, appended: it takes the freed instance id.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("second_cube.tsscene");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(
        "BRDFDiffuse green_brdf {\n  color=Color(0.1, 0.8, 0.1);\n}\n\n"
        "MtlSingleBRDF green_mtl {\n  brdf=green_brdf;\n}\n\n"
        "Node second_cube@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
        "Vector(0, 0, 1)), Vector(2.6, 1, 1));\n  geometry=cube_mesh;\n  material=green_mtl;\n}\n");
    out.close();
    host.writeInput("append " + file.toStdString() + "\n");
    EXPECT_EQ(host.readLine(), "applied 3");
    int32_t second = -1;
    ASSERT_TRUE(framesUntil([&] {
        for (int32_t i = 0; i < tree.count() && second < 0; ++i)
            if (!tree.isDeleted(i) && std::string(tree.objectName(i).c_str()).find("second_cube") == 0)
                second = i;
        return second >= 0;
    }));
    ASSERT_EQ(tree.instanceOf(second), instance) << "the new node takes the deleted one's instance id";
    EXPECT_EQ(tree.instanceMap.find(instance), second) << "what picking the new cube selects";

    // The new cube stays where the host put it through the user's undo and redo.
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        if (undo)
            app->editing().onEditUndo();
        else
            app->editing().onEditRedo();
        const nebx::TLASInstance* placed = tlas.findInstance(instance);
        ASSERT_NE(placed, nullptr);
        EXPECT_NEAR(placed->transform.offs.x, 2.6f, 1e-4f);
        EXPECT_NEAR(placed->transform.offs.y, 1.0f, 1e-4f);
        EXPECT_NEAR(placed->transform.offs.z, 1.0f, 1e-4f);
        EXPECT_NEAR(tree.worldTransform(second).offs.y, 1.0f, 1e-4f);
    }
    render(("after-app-undo-host-reused-id-" + edit.substr(0, edit.find(' '))).c_str());

    const kxos::ChildResult end = expectHostQuits(host);
    EXPECT_EQ(end.out, "") << "no move of the node taken away reaches the host";
}

TEST_F(LiveLinkApp, AHostDeletedObjectLeavesTheTreeAndItsUndoMovesNoOtherNode) {
    hostTakesTheMovedCubeAway("delete cube@node");
}

TEST_F(LiveLinkApp, AHostHiddenObjectLeavesTheTreeAndItsUndoMovesNoOtherNode) {
    hostTakesTheMovedCubeAway("int cube@node visible 0");
}

// The render sample with two hidden nodes, red and green, each placed once by the instancer
// "pair" (hidden itself, or shown), written into dir; the file's path.
std::string writePairScene(const QTemporaryDir& dir, bool pairVisible) {
    const QString file = dir.filePath("pair.tsscene");
    QFile sample(KESTRIX_SAMPLES_PATH "/render_sample.tsscene");
    if (!sample.open(QIODevice::ReadOnly)) return std::string();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return std::string();
    const std::string identity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";
    const std::string still =
        "Transform(Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), Vector(0, 0, 0))";
    const std::string text =
        sample.readAll().toStdString() +
        "\nBRDFDiffuse green_brdf {\n  color=Color(0.1, 0.8, 0.1);\n}\n\n"
        "MtlSingleBRDF green_mtl {\n  brdf=green_brdf;\n}\n\n"
        "Node red_box@node {\n  transform=Transform(" +
        identity +
        ", Vector(0, 0, 0));\n  geometry=cube_mesh;\n  material=red_mtl;\n  visible=0;\n}\n\n"
        "Node green_box@node {\n  transform=Transform(" +
        identity +
        ", Vector(0, 0, 0));\n  geometry=cube_mesh;\n  material=green_mtl;\n  visible=0;\n}\n\n"
        "Instancer pair {\n  use_time_instancing=0;\n  visible=" +
        std::string(pairVisible ? "1" : "0") +
        ";\n  instances=List(0,\n"
        "    List(0, Transform(" +
        identity + ", Vector(-2, 2, 1)), " + still +
        ", red_box@node),\n"
        "    List(1, Transform(" +
        identity + ", Vector(2, 2, 1)), " + still + ", green_box@node));\n}\n";
    out.write(text.c_str());
    out.close();
    return file.toStdString();
}

// The objects of the pair's members by the member's name: index, the instance's place and material.
struct PairMember {
    int32_t object = -1;
    float x = 0;
    uint32_t material = 0;
};
std::map<std::string, PairMember> pairMembers(nebx::SceneObjectTree& tree, nebx::TLASWrapper& tlas) {
    std::map<std::string, PairMember> found;
    for (int32_t i = 0; i < tree.count(); ++i) {
        const std::string name = tree.objectName(i).c_str();
        if (tree.isDeleted(i) || (name != "0_0" && name != "1_0")) continue;
        const nebx::TLASInstance* placed = tlas.findInstance(tree.instanceOf(i));
        found[name] = {i, placed ? placed->transform.offs.x : NAN, placed ? placed->materialWord : 0u};
    }
    return found;
}

// The live groups of the tree named name, and the members the one its path finds holds.
std::pair<int, int> pairGroups(nebx::SceneObjectTree& tree, const char* name = "pair") {
    int groups = 0;
    for (int32_t i = 0; i < tree.count(); ++i)
        if (!tree.isDeleted(i) && std::string(tree.objectName(i).c_str()) == name) ++groups;
    const int32_t group = tree.findByPath(name);
    TsUtils::Table<int32_t> children;
    if (group >= 0) tree.childIndices(group, children);
    return {groups, group >= 0 ? int(children.count()) : -1};
}

// Each member made again is the object picking its instance finds, with the place and the
// material it had before.
void expectMembersAsBefore(nebx::SceneObjectTree& tree, const std::map<std::string, PairMember>& members,
                           const std::map<std::string, PairMember>& before) {
    for (const auto& [name, member] : members) {
        SCOPED_TRACE(name);
        const int32_t instance = tree.instanceOf(member.object);
        EXPECT_EQ(tree.instanceMap.find(instance), member.object) << "what picking the member selects";
        EXPECT_NEAR(member.x, before.at(name).x, 1e-4f) << "the member's place";
        EXPECT_NEAR(tree.worldTransform(member.object).offs.x, before.at(name).x, 1e-4f);
        EXPECT_EQ(member.material, before.at(name).material) << "the member's material";
    }
}

void LiveLinkApp::startPairHost(kxos::ChildProcess& program, const QTemporaryDir& dir, bool pairVisible) {
    ASSERT_TRUE(dir.isValid());
    const std::string file = writePairScene(dir, pairVisible);
    ASSERT_FALSE(file.empty());
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(program, cube, file));
}

void LiveLinkApp::expectPairDeletedAndHostQuits(kxos::ChildProcess& program, int64_t edit) {
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    program.writeInput("delete pair\n");
    ASSERT_EQ(program.readLine(), "applied " + std::to_string(edit));
    ASSERT_TRUE(applied(edit));
    EXPECT_TRUE(pairMembers(tree, *core().scene()->tlas()).empty());
    EXPECT_EQ(tree.findByPath("pair"), -1);
    EXPECT_EQ(pairGroups(tree).first, 0);

    expectHostQuits(program);
}

// An instancer the host edits is made again in place: its members are made again, and may take
// their instance ids in another order. The tree holds the instancer's group once, and each
// member's object is the one picking its instance finds, with that member's place and material.
TEST_F(LiveLinkApp, AnInstancerTheHostEditsIsMadeAgainOnceInTheTree) {
    QTemporaryDir dir;
    kxos::ChildProcess host;
    ASSERT_NO_FATAL_FAILURE(startPairHost(host, dir, false));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    nebx::TLASWrapper& tlas = *core().scene()->tlas();
    // The host makes the hidden instancer anew, as after its user's delete and undo (an
    // instancer the link makes is one its edits make again), then shows it.
    host.writeInput("delete pair\n");
    ASSERT_EQ(host.readLine(), "applied 2");
    ASSERT_TRUE(applied(2));
    host.writeInput("recreate pair\n");
    ASSERT_EQ(host.readLine(), "applied 3");
    ASSERT_TRUE(applied(3));
    host.writeInput("int pair visible 1\n");
    ASSERT_EQ(host.readLine(), "applied 4");

    const auto members = [&] { return pairMembers(tree, tlas); };
    ASSERT_TRUE(framesUntil([&] { return members().size() == 2; }));
    const std::map<std::string, PairMember> before = members();
    EXPECT_NEAR(before.at("0_0").x, -2.0f, 1e-4f);
    EXPECT_NEAR(before.at("1_0").x, 2.0f, 1e-4f);
    EXPECT_NE(before.at("0_0").material, before.at("1_0").material);

    // An edit of the instancer, which changes nothing of what it places.
    host.writeInput("int pair visible 1\n");
    ASSERT_EQ(host.readLine(), "applied 5");
    ASSERT_TRUE(framesUntil([&] { return tree.isDeleted(before.at("0_0").object); }));
    ASSERT_TRUE(framesUntil([&] { return members().size() == 2; }));
    expectMembersAsBefore(tree, members(), before);
    EXPECT_EQ(pairGroups(tree).first, 1) << "the instancer's group in the tree";
    EXPECT_EQ(pairGroups(tree).second, 2) << "the group found by its path holds the members";
    render("after-app-instancer-made-again");

    ASSERT_NO_FATAL_FAILURE(expectPairDeletedAndHostQuits(host, 6));
}

// An instancer of the host's first full scene is made as one the host adds later: its group
// stands in the tree with its members, an edit that hides it takes them away and one that shows
// it makes them again in the one group, and its deletion takes the group out of the tree.
TEST_F(LiveLinkApp, AnInstancerOfTheFirstFullSceneFollowsTheHostsEdits) {
    QTemporaryDir dir;
    kxos::ChildProcess host;
    ASSERT_NO_FATAL_FAILURE(startPairHost(host, dir, true));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    nebx::TLASWrapper& tlas = *core().scene()->tlas();
    const auto members = [&] { return pairMembers(tree, tlas); };
    ASSERT_TRUE(framesUntil([&] { return members().size() == 2; }));
    EXPECT_EQ(pairGroups(tree), std::make_pair(1, 2)) << "the instancer's group and its members";
    const std::map<std::string, PairMember> loaded = members();

    host.writeInput("int pair visible 0\n");
    ASSERT_EQ(host.readLine(), "applied 2");
    ASSERT_TRUE(applied(2));
    EXPECT_TRUE(framesUntil([&] { return members().empty(); })) << "the hidden instancer's members";
    for (const auto& [name, member] : loaded)
        EXPECT_EQ(tlas.findInstance(tree.instanceOf(member.object)), nullptr) << name;

    host.writeInput("int pair visible 1\n");
    ASSERT_EQ(host.readLine(), "applied 3");
    ASSERT_TRUE(applied(3));
    ASSERT_TRUE(framesUntil([&] { return members().size() == 2; }));
    EXPECT_EQ(pairGroups(tree), std::make_pair(1, 2)) << "shown again, in one group";
    expectMembersAsBefore(tree, members(), loaded);
    render("after-app-first-scene-instancer-shown-again");

    ASSERT_NO_FATAL_FAILURE(expectPairDeletedAndHostQuits(host, 4));
}

// A nested scene of the host's first full scene is made as one the host adds later: its group
// stands in the tree with the file's nodes, an edit that disables it takes them away and one
// that enables it makes them again in the one group, and its deletion takes the group away.
TEST_F(LiveLinkApp, ANestedSceneOfTheFirstFullSceneFollowsTheHostsEdits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("nesting.tsscene");
    QFile sample(KESTRIX_SAMPLES_PATH "/render_sample.tsscene");
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(sample.readAll());
    out.write("\nZelkScene nest {\n  filepath=\"" KESTRIX_SAMPLES_PATH
              "/render_sample.tsscene\";\n  add_lights=0;\n}\n");
    out.close();
    kxos::ChildProcess host;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(host, cube, file.toStdString()));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    ASSERT_TRUE(framesUntil([&] { return pairGroups(tree, "nest").second > 0; }));
    const std::pair<int, int> loaded = pairGroups(tree, "nest");
    EXPECT_EQ(loaded.first, 1) << "the nested scene's group";

    host.writeInput("int nest disable 1\n");
    ASSERT_EQ(host.readLine(), "applied 2");
    ASSERT_TRUE(applied(2));
    EXPECT_TRUE(framesUntil([&] { return pairGroups(tree, "nest").second <= 0; }))
        << "the disabled nested scene's nodes";

    host.writeInput("int nest disable 0\n");
    ASSERT_EQ(host.readLine(), "applied 3");
    ASSERT_TRUE(applied(3));
    ASSERT_TRUE(framesUntil([&] { return pairGroups(tree, "nest").second > 0; }));
    EXPECT_EQ(pairGroups(tree, "nest"), loaded) << "enabled again, in one group";

    host.writeInput("delete nest\n");
    ASSERT_EQ(host.readLine(), "applied 4");
    ASSERT_TRUE(applied(4));
    EXPECT_EQ(tree.findByPath("nest"), -1);
    EXPECT_EQ(pairGroups(tree, "nest").first, 0);

    expectHostQuits(host);
}

// A move typed into the transform panel, its undo and its redo each tell the host where the
// cube now stands, not by how much it moved: the host's cube stays where the viewport's is.
TEST_F(LiveLinkApp, AHostHearsWhereAnUndoneAndRedoneMoveLeavesTheCube) {
    kxos::ChildProcess host;
    int32_t cube = -1;
    ASSERT_NO_FATAL_FAILURE(startHostProgram(host, cube));
    nebx::SceneObjectTree& tree = core().scene()->objectTree();
    const std::string name = tree.objectName(cube).c_str();
    const auto movedTo = [&](float x, float y, float z) {
        char text[160];
        std::snprintf(text, sizeof text, " %g %g %g", double(x), double(y), double(z));
        return "moved " + name + text;
    };
    const nebx::Transform start = tree.worldTransform(cube);

    moveInThePanel(cube, {1.5f, 0, 0});
    const nebx::Transform moved = tree.worldTransform(cube);
    ASSERT_NEAR(moved.offs.x, start.offs.x + 1.5f, 1e-4f);
    EXPECT_EQ(host.readLine(), movedTo(moved.offs.x, moved.offs.y, moved.offs.z));

    app->editing().onEditUndo();
    const nebx::Transform undone = tree.worldTransform(cube);
    EXPECT_NEAR(undone.offs.x, start.offs.x, 1e-4f);
    EXPECT_EQ(host.readLine(), movedTo(undone.offs.x, undone.offs.y, undone.offs.z));

    app->editing().onEditRedo();
    const nebx::Transform redone = tree.worldTransform(cube);
    EXPECT_NEAR(redone.offs.x, start.offs.x + 1.5f, 1e-4f);
    EXPECT_EQ(host.readLine(), movedTo(redone.offs.x, redone.offs.y, redone.offs.z));

    const kxos::ChildResult end = expectHostQuits(host);
    EXPECT_EQ(end.out, "");
}

}  // namespace
}  // namespace kestrix
