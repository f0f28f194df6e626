// A scene load in the window, on the real renderer: its steps reach the status bar as they
// run, the bottom-level builds with how many are built, and the window's events run meanwhile
// (user input excluded), by File > Open as by a queued task; File > Open runs no timers inside
// the load. A second core of the hub (the material thumbnails') loads without telling the window.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/app/testdata/real_core_app_test.h"
#include "src/scene/scene.h"
// clang-format on

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/app/app_message_box.h"
#include "src/app/camera_controller.h"
#include "src/app/loaded_scene.h"
#include "src/app/scene_file_controller.h"
#include "src/app/shortcut_table.h"
#include "src/app/task_info.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/proxy/proxy_fixture_test.h"
#include "src/app/testdata/file_text.h"
#include "src/app/testdata/generated_scenes.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"

namespace kestrix {
namespace {

using testing::writeManyMeshes;
using testing::writeTexturedMeshes;

class SceneLoadProgress : public testing::RealCoreAppTest {
protected:
    // A scene of that many meshes, scenes/<name>.tsscene of the home folder.
    std::string meshesScene(const char* name, int meshes) const {
        std::filesystem::create_directories(home.path("scenes"));
        const std::string scene = home.path("scenes") + "/" + name + ".tsscene";
        writeManyMeshes(scene, meshes);
        return scene;
    }
    // The bar's figures in the journal, in order, the hiding left out.
    std::vector<int> barFigures() const {
        std::vector<int> out;
        for (const std::string& e : entries("progress "))
            if (e != "progress hidden") out.push_back(std::stoi(e.substr(9)));
        return out;
    }
    // The bar shows the whole load once: up to 100 %, never back, through a
    // count of the builds that moves it (the steps' own counts are in their texts).
    void expectTheBarRunsOnce(const std::string& trace) const {
        SCOPED_TRACE(trace);
        const std::vector<int> figures = barFigures();
        ASSERT_FALSE(figures.empty());
        EXPECT_EQ(figures.back(), 1000);
        EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << ::testing::PrintToString(figures);
        const auto at = [&](const std::string& status) {
            const auto it = std::find(machine.journal.begin(), machine.journal.end(), status);
            if (it == machine.journal.end() || it + 1 == machine.journal.end()) return -1;
            return (it + 1)->rfind("progress ", 0) == 0 ? std::stoi((it + 1)->substr(9)) : -1;
        };
        const int before = at("status Building acceleration structures 0/252 10000");
        const int after = at("status Building acceleration structures 252/252 10000");
        EXPECT_GT(before, 0);
        EXPECT_GT(after, before);
        EXPECT_LT(after, 1000);
    }

    // The journal's status texts that start with prefix, each change once.
    std::vector<std::string> statuses(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : entries("status " + prefix))
            if (out.empty() || out.back() != e) out.push_back(e);
        return out;
    }
};

TEST_F(SceneLoadProgress, StepsReachTheStatusBarAndTheWindowsEventsRunDuringTheLoad) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    // After a tick, as the window runs: a menu's command comes between two ticks.
    app->onIdleTick();

    enum Road { kMenu, kTask };
    const struct {
        const char* name;
        Road road;
    } rows[] = {{"File > Open", kMenu}, {"a queued load task (command line, command server)", kTask}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine.journal.clear();
        // Posted before the load: the window's events (its paints among them) run at the load's
        // first report, while the state still says loading.
        QObject probe;
        uint32_t flagsWhileLoading = 0;
        QMetaObject::invokeMethod(
            &probe,
            [&] {
                machine.record(app->state() == kStateLoadingScene ? "event while loading" : "event after");
                flagsWhileLoading = machine.viewportFlags;
            },
            Qt::QueuedConnection);
        int timersWhileLoading = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&] { timersWhileLoading += app->state() == kStateLoadingScene; });
        timer.start(0);
        if (row.road == kMenu) {
            ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
        } else {
            app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(scene)));
            app->onIdleTick();
        }
        timer.stop();
        QCoreApplication::processEvents();
        ASSERT_FALSE(app->loadedScene().failed());

        EXPECT_EQ(entries("event "), std::vector<std::string>{"event while loading"});
        // The two light shapes of every new scene and the 250 meshes, built 100 at a time.
        EXPECT_EQ(statuses("Building acceleration structures"),
                  (std::vector<std::string>{"status Building acceleration structures 0/252 10000",
                                            "status Building acceleration structures 100/252 10000",
                                            "status Building acceleration structures 200/252 10000",
                                            "status Building acceleration structures 252/252 10000"}));
        for (const char* step : {"Compacting acceleration structures ...",
                                 "Building top-level acceleration structure ...", "Scene ready."})
            EXPECT_EQ(statuses(step).size(), 1u) << step;
        // The bar shows the whole load, never a step's own count from 0 % again, and the
        // load's end hides it.
        expectTheBarRunsOnce(row.name);
        EXPECT_EQ(entries("progress").back(), "progress hidden");
        // The tag says the scene loads while the window paints, and renders again after.
        EXPECT_EQ(flagsWhileLoading & 64u, 64u);
        EXPECT_EQ(machine.viewportFlags & 64u, 0u);
        // A load outside the idle tick runs no timers: the idle tick's would render inside it.
        if (row.road == kMenu) {
            EXPECT_EQ(timersWhileLoading, 0);
        }
    }
}

// The counts within a step run the window's events at most every 20 ms, but a step's start
// always runs them: the window paints the step's name at once, however soon after the last
// count it comes. The bar's figure goes up to 1000 through the load, so it tells no step apart.
TEST_F(SceneLoadProgress, EveryStepsStartRunsTheWindowsEvents) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    machine.journal.clear();
    // One entry every time the events run: the probe posts itself again for the next time.
    QObject probe;
    bool probing = true;
    std::function<void()> post = [&] {
        QMetaObject::invokeMethod(
            &probe,
            [&] {
                if (!probing) return;
                machine.record("events");
                post();
            },
            Qt::QueuedConnection);
    };
    post();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    probing = false;
    QCoreApplication::processEvents();
    ASSERT_FALSE(app->loadedScene().failed());
    for (const char* step :
         {"Preparing geometry ...", "Building acceleration structures 0/252", "Preparing lights ...",
          "Compacting acceleration structures ...", "Preparing top-level acceleration structure ...",
          "Building top-level acceleration structure ...", "Uploading materials ...",
          "Loading textures ..."}) {
        SCOPED_TRACE(step);
        const std::string status = std::string("status ") + step + " 10000";
        auto it = std::find(machine.journal.begin(), machine.journal.end(), status);
        ASSERT_NE(it, machine.journal.end());
        // Before the next report.
        const auto next = std::find_if(it + 1, machine.journal.end(),
                                       [](const std::string& e) { return e.rfind("status ", 0) == 0; });
        EXPECT_NE(std::find(it + 1, next, "events"), next) << ::testing::PrintToString(
            std::vector<std::string>(it, std::min(next + 1, machine.journal.end())));
    }
}

// An import into the open scene shows its own whole load on the bar the same way.
TEST_F(SceneLoadProgress, AnImportShowsItsWholeLoadOnce) {
    // With the two light shapes of a new scene the open file builds 252 structures, and so
    // does the appended one of 252 meshes.
    const std::string scene = meshesScene("many_meshes", 250);
    const std::string appended = meshesScene("more_meshes", 252);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    machine.journal.clear();
    const float zero[12] = {};
    ASSERT_TRUE(
        app->sceneFiles().appendScene(TsUtils::CharString(appended.c_str()), zero, true, false, nullptr));
    expectTheBarRunsOnce("the import");
}

// The material browser renders its thumbnails with a second core of the same hub: its preview
// scene's loads tell the window nothing and run none of its events.
TEST_F(SceneLoadProgress, ASecondCoresLoadsLeaveTheWindowAlone) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    ASSERT_TRUE(app->hub() && app->hub()->tamiroHub());
    std::unique_ptr<nebx::TamiroCore> preview(app->hub()->tamiroHub()->createCore(64, 64, false));
    ASSERT_TRUE(preview && preview->scene());

    for (const bool whileLoading : {false, true}) {
        SCOPED_TRACE(whileLoading ? "during a scene load" : "after the load");
        machine.journal.clear();
        if (whileLoading) app->setState(kStateLoadingScene);
        bool previewLoading = true;
        QObject probe;
        QMetaObject::invokeMethod(
            &probe, [&] { machine.record(previewLoading ? "event while previewing" : "event after"); },
            Qt::QueuedConnection);
        nebx::SceneLoadOptions options;
        ASSERT_TRUE(preview->loadScene(scene.c_str(), nebx::kLoadNewScene, options, nullptr));
        previewLoading = false;
        if (whileLoading) app->setState(kStateRenderingInteractive);
        QCoreApplication::processEvents();
        EXPECT_EQ(entries("status "), std::vector<std::string>{});
        EXPECT_EQ(entries("progress"), std::vector<std::string>{});
        EXPECT_EQ(entries("event "), std::vector<std::string>{"event after"});
    }
    preview.reset();
    // The window's own loads still report.
    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
}

// A load inside a resting tick (the live link's scene comes in one) runs the timers: the idle
// timer that a posted event or an enqueued task restarts meanwhile fires inside the load, and
// no tick may run there, or it would run the loading task again, render or follow the live link.
TEST_F(SceneLoadProgress, NoIdleTickRunsInsideALoadOfTheTick) {
    const std::string scene = meshesScene("many_meshes", 250);
    AppServices services = realCoreServices(machine);
    services.sceneEditing = nullptr;
    int depth = 0, deepest = 0;
    services.idleTick = [&](TamiroApp& a) {
        deepest = std::max(deepest, ++depth);
        a.frameLoop().runIdleTick();
        --depth;
    };
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    app->onIdleTick();

    app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(scene)));
    // Resting, as the window is before a live-link host sends its first scene.
    app->idleTimer()->start(100);
    QObject probe;
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    deepest = 0;
    machine.journal.clear();
    app->onIdleTick();
    app->idleTimer()->stop();
    ASSERT_FALSE(app->loadedScene().failed());
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
}

// An import into the scene shown reports its steps too, but runs none of the window's events:
// a request they carried (another import, an asset-library package) would build into the scene
// while the import builds it.
TEST_F(SceneLoadProgress, AnImportIntoTheSceneRunsNoEventsWhileItBuilds) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();

    for (const bool inTick : {false, true}) {
        SCOPED_TRACE(inTick ? "a queued append task" : "File > Import, between ticks");
        machine.journal.clear();
        bool appending = true;
        QObject probe;
        QMetaObject::invokeMethod(
            &probe, [&] { machine.record(appending ? "event while importing" : "event after"); },
            Qt::QueuedConnection);
        if (inTick) {
            app->enqueueTask(std::make_shared<AppendSceneTaskInfo>(QString::fromStdString(scene)));
            app->onIdleTick();
        } else {
            const float here[12] = {};
            ASSERT_TRUE(app->sceneFiles().appendScene(TsUtils::CharString(scene.c_str()), here, false, false,
                                                      nullptr));
        }
        appending = false;
        QCoreApplication::processEvents();
        EXPECT_EQ(entries("event "), std::vector<std::string>{"event after"});
        // The import still tells its steps (the second one's meshes are the first one's).
        EXPECT_FALSE(statuses("Building top-level acceleration structure").empty());
        EXPECT_EQ(statuses("Scene ready.").size(), 1u);
    }
}

// The boxes raised, by title.
std::vector<std::string>& boxTitles() {
    static std::vector<std::string> titles;
    return titles;
}
int noteBox(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    boxTitles().push_back(title.toStdString());
    return kButtonOk;
}

// Hands the viewport's keys and clicks to the camera, as the window's viewport does.
class ViewportForward : public QObject {
public:
    explicit ViewportForward(CameraController& camera) : m_camera(camera) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            m_camera.onViewportKeyEvent(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            m_camera.onViewportMouseEvent(static_cast<QMouseEvent*>(event));
        return false;
    }

private:
    CameraController& m_camera;
};

// The keys and clicks that reach the window's widget.
class KeyProbe : public QObject {
public:
    std::vector<int> keys;
    int clicks = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::MouseButtonPress) ++clicks;
        return false;
    }
};

class SceneLoadStopping : public SceneLoadProgress {
protected:
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    // After a few frames, when the releases the scene's end deferred have run.
    uint64_t deviceMemory() {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(core().renderFrame(0, nullptr, nullptr), nebx::kFrameRendered);
        core().updateMemoryInfo(0);
        return core().videoMemoryUsage();
    }
    int32_t objectCount() {
        const nebx::SceneObjectTree& tree = core().scene()->objectTree();
        int32_t objects = 0;
        for (int32_t i = 0; i < tree.count(); ++i) objects += !tree.isDeleted(i);
        return objects;
    }
    // The scene shown has what File > New's has (its sun) and no triangles, and renders.
    void expectAnEmptySceneThatRenders(int32_t emptyObjects) {
        EXPECT_EQ(objectCount(), emptyObjects);
        ASSERT_TRUE(core().scene()->tlas());
        EXPECT_EQ(core().scene()->tlas()->meshFigures(false).uniqueTriangles, 0u);
        EXPECT_EQ(core().renderFrame(0, nullptr, nullptr), nebx::kFrameRendered);
    }
};

// A scene load stops on the user's request at its parse, as it reads a large mesh file (which
// it then does not read whole), between its bottom-level builds, at a later step or while it
// waits for its textures, by Escape in the main window or by the stop
// button beside the bar, opened by File > Open or by a queued load: it ends in the empty scene
// as a failed load does, but without a box, saying so in the status bar and the log, with none
// of the device memory or textures it took left behind; the next load works.
TEST_F(SceneLoadStopping, AStoppedLoadEndsInAnEmptySceneThatRendersAndTheNextLoadWorks) {
    const std::string small = meshesScene("many_meshes", 250);
    // More than a few MiB of text: the parse tells its progress before its end.
    const std::string large = meshesScene("large", 15000);
    // A small file that includes the large one.
    const std::string including = home.path("scenes") + "/including.tsscene";
    std::ofstream(including) << "#include \"large.tsscene\"\n";
    // Textures that take the load's end a while: the stop comes while it waits for them.
    const std::string textured = home.path("scenes") + "/textured.tsscene";
    constexpr int kTextures = 32;
    ASSERT_TRUE(writeTexturedMeshes(home.path("scenes"), kTextures, 1024));
    // A mesh file of about 150 MB, opened directly and placed by a scene's node: the stop comes
    // at the read's first report, once the file is open and before its voxels are read.
    const std::string largeMesh = home.path("scenes") + "/large.tsmesh";
    const int64_t largeMeshBytes = kxproxytest::writeLargeGridFile(largeMesh, 2048, true);
    ASSERT_GT(largeMeshBytes, int64_t(128) << 20);
    const std::string meshNode = home.path("scenes") + "/mesh_node.tsscene";
    std::ofstream(meshNode) << "GeomMeshFile large_mesh {\n  file=\"large.tsmesh\";\n}\nNode large@node {\n  "
                               "geometry=large_mesh;\n}\n";
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    setAppMessageBoxHandler(noteBox);
    QAbstractButton* stopButton = app->mainWindow()->loadStopButton();
    ASSERT_TRUE(stopButton);
    EXPECT_FALSE(stopButton->isVisibleTo(app->mainWindow()->window()));

    // What the empty scene of File > New holds.
    ASSERT_TRUE(app->sceneFiles().onFileNew());
    const int32_t emptyObjects = objectCount();

    enum Road { kMenu, kTask };
    enum Gesture { kEscape, kButton };
    const struct {
        const char* name;
        const std::string* scene;
        const char* at;  // the status at which the user stops the load
        Road road;
        Gesture gesture;
        int told = 1;            // the stop comes when the status is told for the told-th time
        bool largeRead = false;  // reads the large mesh file, which the stop cuts short
    } rows[] = {
        {"the parse, by Escape", &large, "status Parsing scene", kMenu, kEscape},
        {"an included file's parse, by the button", &including, "status Parsing scene", kTask, kButton},
        {"the builds, by the button", &small, "status Building acceleration structures 100/252", kTask,
         kButton},
        {"the top-level build, by Escape", &small, "status Building top-level acceleration structure", kMenu,
         kEscape},
        // Told again at every turn of the wait: the second comes while textures load.
        {"the wait for the textures, by the button", &textured, "status Loading textures", kMenu, kButton, 2},
        {"the textures' step, by Escape", &textured, "status Loading textures", kTask, kEscape},
        {"a node's large mesh file, by Escape", &meshNode, "status Reading mesh file", kMenu, kEscape, 1,
         true},
        {"a large mesh file opened, by the button", &largeMesh, "status Reading mesh file", kTask, kButton, 1,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The device memory of the empty scene this load starts from, its frames' releases done.
        const uint64_t before = deviceMemory();
        machine.journal.clear();
        boxTitles().clear();
        size_t stoppedAt = 0;
        bool buttonShown = false;
        int told = 0;
        machine.echo = [&](const std::string& entry) {
            if (stoppedAt != 0 || entry.rfind(row.at, 0) != 0 || ++told < row.told) return;
            stoppedAt = machine.journal.size();
            buttonShown = stopButton->isVisibleTo(app->mainWindow()->window());
            if (row.gesture == kEscape)
                QTest::keyClick(app->mainWindow()->window(), Qt::Key_Escape);
            else
                QTest::mouseClick(stopButton, Qt::LeftButton);
        };
        const int64_t readBefore = kxproxytest::bytesReadByProcess();
        if (row.road == kMenu) {
            EXPECT_FALSE(app->sceneFiles().openSceneFile(QString::fromStdString(*row.scene)));
        } else {
            app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(*row.scene)));
            app->onIdleTick();
        }
        machine.echo = nullptr;
        ASSERT_GT(stoppedAt, 0u);
        // The mesh file was not read whole, nor was its failure told.
        if (row.largeRead) {
            EXPECT_LT(kxproxytest::bytesReadByProcess() - readBefore, largeMeshBytes / 4);
            const std::string log = testing::readFile(logPath());
            EXPECT_EQ(log.find("cannot be loaded"), std::string::npos);
            EXPECT_EQ(log.find("cannot load"), std::string::npos);
        }
        // The parse told of itself while it read the include, not once the include was read whole.
        if (row.scene == &including) {
            ASSERT_LT(stoppedAt, machine.journal.size());
            ASSERT_EQ(machine.journal[stoppedAt].rfind("progress ", 0), 0u) << machine.journal[stoppedAt];
            EXPECT_LT(std::stoi(machine.journal[stoppedAt].substr(9)), 100)
                << "the parse's share ends at 100";
        }
        EXPECT_TRUE(buttonShown);
        EXPECT_TRUE(app->loadedScene().failed());

        // The stopped load told nothing after the user's request but its step again; the empty
        // scene's load follows.
        const auto fallback = std::find(machine.journal.begin() + long(stoppedAt), machine.journal.end(),
                                        "status Preparing geometry ... 10000");
        ASSERT_NE(fallback, machine.journal.end());
        for (auto e = machine.journal.begin() + long(stoppedAt); e != fallback; ++e)
            if (e->rfind("status ", 0) == 0) EXPECT_EQ(*e, machine.journal[stoppedAt - 1]);
        EXPECT_EQ(statuses("").back(), "status Scene load stopped. 10000");
        EXPECT_EQ(entries("progress").back(), "progress hidden");
        EXPECT_EQ(boxTitles(), std::vector<std::string>{});
        EXPECT_FALSE(stopButton->isVisibleTo(app->mainWindow()->window()));
        const std::string log = testing::readFile(logPath());
        EXPECT_NE(log.find("Scene load stopped."), std::string::npos);
        EXPECT_EQ(log.find("Error loading scene"), std::string::npos);
        expectAnEmptySceneThatRenders(emptyObjects);
        EXPECT_EQ(deviceMemory(), before);
        EXPECT_EQ(core().textureFiles().size(), 0u) << "no texture of the stopped load is held";

        // The next load works.
        machine.journal.clear();
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(small)));
        EXPECT_EQ(statuses("Scene ready.").size(), 1u);
        EXPECT_EQ(statuses("Building acceleration structures").back(),
                  "status Building acceleration structures 252/252 10000");
        ASSERT_TRUE(app->sceneFiles().onFileNew());
    }
    // The textures a stop dropped load whole the next time.
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(textured)));
    EXPECT_EQ(core().textureFiles().size(), size_t(kTextures));
    setAppMessageBoxHandler(nullptr);
}

// Whole loads give their device memory back: a load, then File > New, three times over ends
// where the empty scene began, as does a load after a load, for textured meshes (their level
// 0s and mip chains built on the device), meshes alone and a large HDR environment.
TEST_F(SceneLoadStopping, WholeLoadsThenFileNewGiveTheirDeviceMemoryBack) {
    const std::string meshes = meshesScene("many_meshes", 250);
    const std::string textured = home.path("scenes") + "/textured.tsscene";
    ASSERT_NO_FATAL_FAILURE(writeTexturedMeshes(home.path("scenes"), 32, 1024));
    const std::string environment = home.path("scenes") + "/environment.tsscene";
    std::string log;
    ASSERT_EQ(kxtest::runCommand("oiiotool --nosoftwareattrib --pattern noise:type=uniform:min=0:max=4 "
                                 "4096x2048 3 -d half -o " +
                                     kxtest::quote(home.path("scenes") + "/sky.exr"),
                                 &log),
              0)
        << log;
    std::ofstream(environment) << "BitmapBuffer sky_bitmap {\n  file=\"sky.exr\";\n}\nTexBitmap sky {\n  "
                                  "bitmap=sky_bitmap;\n}\nSettingsEnvironment env {\n  gi_tex=sky;\n  "
                                  "bg_tex=sky;\n  use_bg=1;\n}\n";
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    ASSERT_TRUE(app->sceneFiles().onFileNew());
    const uint64_t start = deviceMemory();

    const struct {
        const char* name;
        const std::string* scene;
        size_t textureFiles;  // of materials: the environment's image is the core's own
    } rows[] = {{"textured meshes", &textured, 32},
                {"meshes alone", &meshes, 0},
                {"an HDR environment", &environment, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int turn = 0; turn < 3; ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            // The second turn loads the scene over itself before File > New.
            for (int load = 0; load < (turn == 1 ? 2 : 1); ++load) {
                ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(*row.scene)));
                EXPECT_EQ(core().textureFiles().size(), row.textureFiles);
            }
            ASSERT_TRUE(app->sceneFiles().onFileNew());
            // Exactly: the memory managers' pooled heaps stay, but the load made none more.
            EXPECT_EQ(deviceMemory(), start);
        }
    }
}

// Escape outside a scene load reaches the window as before and stops no later load; during a
// scene load other input is swallowed; an import into the open scene cannot be stopped.
TEST_F(SceneLoadStopping, EscapeOutsideAScenesLoadDoesWhatItDid) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    QWidget* window = app->mainWindow()->window();
    KeyProbe probe;
    app->mainWindow()->viewportWidget()->installEventFilter(&probe);
    QTest::keyClick(app->mainWindow()->viewportWidget(), Qt::Key_Escape);
    EXPECT_EQ(probe.keys, std::vector<int>{Qt::Key_Escape});

    // During a scene load other keys and clicks reach nothing and stop nothing.
    QWidget* viewport = app->mainWindow()->viewportWidget();
    probe.keys.clear();
    machine.journal.clear();
    machine.echo = [&](const std::string& entry) {
        if (entry.rfind("status Building acceleration structures 100/", 0) != 0) return;
        QTest::keyClick(viewport, Qt::Key_W);
        QTest::keyClick(viewport, Qt::Key_Delete);
        QTest::mouseClick(viewport, Qt::LeftButton);
    };
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    machine.echo = nullptr;
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
    EXPECT_EQ(probe.keys, std::vector<int>{});
    EXPECT_EQ(probe.clicks, 0);
    QTest::mouseClick(viewport, Qt::LeftButton);
    EXPECT_EQ(probe.clicks, 1);

    // Escape during an import stops nothing.
    probe.keys.clear();
    machine.journal.clear();
    machine.echo = [&](const std::string& entry) {
        if (entry.rfind("status Building acceleration structures 100/", 0) == 0)
            QTest::keyClick(window, Qt::Key_Escape);
    };
    const float here[12] = {};
    EXPECT_TRUE(
        app->sceneFiles().appendScene(TsUtils::CharString(scene.c_str()), here, false, false, nullptr));
    machine.echo = nullptr;
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
    EXPECT_EQ(statuses("Scene load stopped.").size(), 0u);

    // After the load, Escape reaches the window again, and the next load runs to its end.
    QTest::keyClick(app->mainWindow()->viewportWidget(), Qt::Key_Escape);
    machine.journal.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    EXPECT_FALSE(app->loadedScene().failed());
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
    EXPECT_EQ(probe.keys.back(), Qt::Key_Escape);
    app->mainWindow()->viewportWidget()->removeEventFilter(&probe);
}

// A key and a button held as a load begins, released during it, are up once it is over: the
// viewport had them down for walking and for a drag.
TEST_F(SceneLoadStopping, AKeyOrButtonReleasedDuringALoadIsUpAfterIt) {
    const std::string scene = meshesScene("many_meshes", 250);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->onIdleTick();
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), app->commandShortcuts().inForce);
    QWidget* viewport = app->mainWindow()->viewportWidget();
    // W as the keyboard sends it (its xcb keycode on a US layout).
    const auto sendW = [viewport](QEvent::Type type) {
        QKeyEvent w(type, Qt::Key_W, Qt::NoModifier, 25, 0, 0);
        QCoreApplication::sendEvent(viewport, &w);
    };
    CameraController& camera = app->cameraController();
    ViewportForward forward(camera);
    viewport->installEventFilter(&forward);
    camera.setWalkNavigation(true);
    sendW(QEvent::KeyPress);
    QTest::mousePress(viewport, Qt::LeftButton);
    ASSERT_NE(camera.walkKeys(), 0u);
    ASSERT_TRUE(camera.leftButtonHeld());

    machine.journal.clear();
    machine.echo = [&](const std::string& entry) {
        if (entry.rfind("status Building acceleration structures 100/", 0) != 0) return;
        sendW(QEvent::KeyRelease);
        QTest::mouseRelease(viewport, Qt::LeftButton);
    };
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    machine.echo = nullptr;
    EXPECT_EQ(statuses("Scene ready.").size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(camera.walkKeys(), 0u);
    EXPECT_FALSE(camera.leftButtonHeld());
    viewport->removeEventFilter(&forward);
}

}  // namespace
}  // namespace kestrix
