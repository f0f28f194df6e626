// A scene load in the application's own window over the real core, on a real X server (Xvfb,
// started by the wrapper script): what the user does during the load (stop it, drop a file,
// close the window by the window manager's button) and what the status bar tells after it,
// at start-up too. KESTRIX_SCENE_LOAD_SHOTS names a folder that keeps the window's pictures.
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/softgpu/adapter.h"
#include "src/app/app_message_box.h"
#include "src/animation/animation.h"
#include "src/animation/app_timeline.h"
#include "src/app/app_renderer_services.h"
#include "src/app/settings_file.h"
#include "src/app/task_info.h"
#include "src/app/testdata/file_text.h"
#include "src/app/testdata/generated_scenes.h"
#include "src/preferences/app_props.h"
#include "src/gpu/device.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/testdata/x_window_at.h"
#include "src/ui/window/viewport_frame.h"
#include "src/viewport/app_renderer.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("scene_load_xvfb_test");

constexpr const char* kShots = "KESTRIX_SCENE_LOAD_SHOTS";

using testing::writeManyMeshes;
using testing::writeTexturedMeshes;

// The boxes raised, by title; each runs the events as a real box's own loop does.
std::vector<std::string>& boxTitles() {
    static std::vector<std::string> titles;
    return titles;
}
int noteBox(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    boxTitles().push_back(title.toStdString());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return kButtonOk;
}

// Sees the window system's close of the main window before the load's filter does, and the
// close the main window then gets, with whether a scene load ran then.
class CloseProbe : public QObject {
public:
    CloseProbe(QWidget* window, TamiroApp& app) : m_window(window), m_app(app) {}
    bool asked = false;
    int closes = 0, closesDuringLoad = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        if (event->spontaneous() && watched == m_window->windowHandle()) asked = true;
        if (watched == m_window) {
            ++closes;
            closesDuringLoad += m_app.state() == kStateLoadingScene;
        }
        return false;
    }

private:
    QWidget* m_window;
    TamiroApp& m_app;
};

class SceneLoadOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        std::filesystem::create_directories(home.path("scenes"));
        boxTitles().clear();
        m_previousBox = setAppMessageBoxHandler(noteBox);
        m_quitOnClose = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        QGuiApplication::setQuitOnLastWindowClosed(m_quitOnClose);
        setAppMessageBoxHandler(m_previousBox);
        WindowOnCore::TearDown();
    }
    // The application on the real core in its own window, on screen; the live link's servers
    // read as the test sets them, and their starts are noted in serverStarts. The servers start
    // with the application on the port given, none with 0.
    void startShown(const char* serversPort = "0") {
        serverStarts.clear();
        const kxos::ScopedEnv port("KESTRIX_LIVE_LINK_PORT", serversPort);
        AppServices services = windowServices();
        services.liveLink = std::make_shared<testing::FakeLiveLink>(machine);
        services.startLiveLinkServers = [this](int port) { serverStarts.push_back(port); };
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
        showWindow();
    }
    void showWindow() {
        ASSERT_NO_FATAL_FAILURE(showAt(1100, 700));
        QCoreApplication::processEvents();
    }
    std::vector<int> serverStarts;
    QStatusBar* statusBar() const { return window->findChild<QStatusBar*>(); }
    QString status() const { return window->statusArea()->statusMessage(); }
    // While the next load runs: during(text) for each status the load shows, until it returns true.
    void duringLoad(std::function<bool(const QString&)> during) {
        auto done = std::make_shared<bool>(false);
        m_watch = QObject::connect(statusBar(), &QStatusBar::messageChanged,
                                   [during = std::move(during), done](const QString& text) {
                                       if (!*done && during(text)) *done = true;
                                   });
    }
    void endWatch() { QObject::disconnect(m_watch); }
    // The scene opened and stopped with the stop button once its textures load, waitMs after
    // that begins; true when the button showed then.
    bool openStoppedAtTextures(const std::string& scene, int waitMs = 0) {
        QAbstractButton* stop = window->statusArea()->loadStopButton();
        bool shown = false;
        duringLoad([&](const QString& text) {
            if (!text.startsWith("Loading textures")) return false;
            if (waitMs > 0) QTest::qWait(waitMs);
            shown = stop->isVisible();
            QTest::mouseClick(stop, Qt::LeftButton);
            return true;
        });
        EXPECT_FALSE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
        endWatch();
        return shown;
    }
    void shot(const char* name) {
        QTest::qWait(100);
        keepShot(grabOnScreen(window), kShots, QString::fromLatin1(name));
    }

private:
    QMetaObject::Connection m_watch;
    AppMessageBoxHandler m_previousBox = nullptr;
    bool m_quitOnClose = true;
};

// The stop button as the load comes to its textures: the window shows the empty scene, says
// the load stopped and hides the bar and the button.
TEST_F(SceneLoadOnX, AStopWhileTexturesLoadSaysSoAndHidesTheBar) {
    ASSERT_TRUE(writeTexturedMeshes(home.path("scenes"), 32, 1024));
    ASSERT_NO_FATAL_FAILURE(startShown());
    QAbstractButton* stop = window->statusArea()->loadStopButton();
    EXPECT_TRUE(openStoppedAtTextures(home.path("scenes") + "/textured.tsscene"));
    frames(4);
    shot("stopped_while_textures_load");
    EXPECT_EQ(status(), "Scene load stopped.");
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(window->statusArea()->progressBar()->isVisible());
    EXPECT_TRUE(app->core()->tamiroCore()->textureFiles().empty());
    EXPECT_EQ(boxTitles(), std::vector<std::string>{});
}

// A file dropped on the viewport while a scene loads is refused, and the status bar says so:
// before, the drop did nothing and said nothing. No drop preview shows over the scene the load
// builds.
TEST_F(SceneLoadOnX, AFileDroppedDuringALoadIsRefusedWithAWord) {
    const std::string scene = home.path("scenes") + "/many_meshes.tsscene";
    writeManyMeshes(scene, 250);
    ASSERT_NO_FATAL_FAILURE(startShown());
    const QString before = app->core()->rendererOption("env_image_path").toString();
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(samplePath("textures/spot_sky.hdr"))});
    QString told;
    int picking = -1;
    duringLoad([&](const QString& text) {
        if (!text.startsWith("Building acceleration structures 100/")) return false;
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        picking = app->core()->scene()->gizmos()->surfacePicking;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        told = status();
        shot("dropped_during_load");
        return true;
    });
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(scene)));
    endWatch();
    EXPECT_EQ(told, "Nothing is imported while a scene loads.");
    EXPECT_EQ(picking, 0) << "no preview";
    EXPECT_EQ(app->core()->rendererOption("env_image_path").toString(), before) << "nothing was imported";
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_FALSE(app->loadedScene().failed());
}

// A scene of the command line that fails or is stopped at start-up: its message stays on the
// status bar when the live link's servers are announced after it (the menu tells of them),
// where the announcement took its place. A later change of the servers is told as before.
TEST_F(SceneLoadOnX, AStartUpLoadsMessageStaysOverTheServersAnnouncement) {
    const std::string broken = home.path("scenes") + "/broken.tsscene";
    {
        std::ofstream out(broken);
        out << "Node n { transform=\n";
    }
    const std::string large = home.path("scenes") + "/large.tsscene";
    writeManyMeshes(large, 15000);
    const struct {
        const char* name;
        const std::string* scene;
        bool stop;
        const char* message;
    } rows[] = {
        {"failed", &broken, false, "broken.tsscene could not be loaded"},
        {"stopped", &large, true, "Scene load stopped."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window = nullptr;
        app.reset();
        machine.live = LiveLinkReadings{};
        ASSERT_NO_FATAL_FAILURE(startShown("7100"));
        ASSERT_EQ(serverStarts, std::vector<int>{7100});
        // As start-up queues the command line's scene; the servers listen by the first tick.
        app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(QString::fromStdString(*row.scene)));
        machine.live.running = true;
        machine.live.port = 7100;
        machine.live.secondPort = 7101;
        if (row.stop)
            duringLoad([&](const QString& text) {
                if (!text.startsWith("Parsing scene")) return false;
                QTest::keyClick(window, Qt::Key_Escape);
                return true;
            });
        app->onIdleTick();
        endWatch();
        QCoreApplication::processEvents();
        ASSERT_TRUE(app->loadedScene().failed());
        EXPECT_TRUE(status().startsWith(row.message)) << status().toStdString();
        shot(row.stop ? "startup_stopped" : "startup_failed");
        machine.live.clientConnected = true;
        app->onIdleTick();
        EXPECT_EQ(status(), "Zelk live link established on port 7100");
    }
}

// What start-up finds wrong (here a settings file under a regular file, which cannot be
// written) is told on the status line in its warning colour, naming the Debug Log for more,
// and in no box. The start-up's announcement of the live link's servers keeps it; behind the
// home window, or under the steps of a scene of the command line, it comes again once the
// first scene the main window loads has loaded. The next load's messages take its place for good.
TEST_F(SceneLoadOnX, AStartUpsWarningsAreToldOnceOnTheStatusLine) {
    const std::string notFolder = home.path("config-file");
    {
        std::ofstream out(notFolder);
        out << "not a folder\n";
    }
    const kxos::ScopedEnv config("XDG_CONFIG_HOME", notFolder.c_str());
    const kxos::ScopedEnv port("KESTRIX_LIVE_LINK_PORT", "7100");
    const QString warning = QString::fromStdString(
        "The settings file " + notFolder + "/Kestrix/kestrix.ini cannot be written (Not a directory)");
    const QString cube = samplePath("cube.tsscene");
    const struct {
        const char* name;
        bool homeWindow;
        bool sceneOfTheCommandLine;
    } cases[] = {
        {"without the home window", false, false},
        {"behind the home window", true, false},
        {"with a scene of the command line", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = nullptr;
        app.reset();
        boxTitles().clear();
        machine.live = LiveLinkReadings{};
        AppServices services = windowServices();
        services.liveLink = std::make_shared<testing::FakeLiveLink>(machine);
        services.startLiveLinkServers = [](int) {};
        app = std::make_unique<TamiroApp>(services);
        app->appProps()->setSkipHomeScreen(!c.homeWindow);
        // The interactive denoiser, which needs no fallback: the fallback's notice leads the line.
        app->appProps()->setDenoiserChoice(1);
        if (c.sceneOfTheCommandLine) app->enqueueTask(std::make_shared<LoadSceneTaskInfo>(cube));
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(showWindow());
        // The servers listen by the first tick, which announces them (and loads the queued scene).
        machine.live.running = true;
        machine.live.port = 7100;
        machine.live.secondPort = 7101;
        app->onIdleTick();
        frames(4);
        if (c.homeWindow) {
            window->homeLink().closeHomeWindow();
            ASSERT_TRUE(app->sceneFiles().openSceneFile(cube));
            frames(4);
        }
        // One warning or several, the count and the Debug Log first: a narrow bar cuts the end.
        EXPECT_TRUE(status().contains(warning)) << status().toStdString();
        EXPECT_TRUE(window->statusArea()->shownStatusMessage().contains("(see the Debug Log)"))
            << window->statusArea()->shownStatusMessage().toStdString();
        EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
        EXPECT_EQ(boxTitles(), std::vector<std::string>{});
        shot(c.homeWindow              ? "startup_warnings_after_home"
             : c.sceneOfTheCommandLine ? "startup_warnings_after_scene"
                                       : "startup_warnings");
        // Told once: the next scene's messages take its place, and once they have passed too.
        ASSERT_TRUE(app->sceneFiles().openSceneFile(cube));
        frames(4);
        EXPECT_FALSE(status().contains(warning)) << status().toStdString();
        window->statusArea()->showStatusMessage("Switched to camera 2", 40);
        EXPECT_TRUE(QTest::qWaitFor([&] { return status() != "Switched to camera 2"; }, 5000));
        EXPECT_FALSE(status().contains(warning)) << status().toStdString();
        EXPECT_TRUE(statusBar()->styleSheet().isEmpty()) << statusBar()->styleSheet().toStdString();
    }
}

// Textures the scene's paths do not find render black: the status line says so in the warning
// colour, once for all of them, naming the files (the log has where they were looked for), and
// no box stops the user.
TEST_F(SceneLoadOnX, TexturesNotFoundAreToldOnceOnTheStatusLine) {
    const struct {
        std::vector<int> missing;
        const char* line;
        const char* shot;
    } cases[] = {
        {{1}, "Warning (see the Debug Log): Texture not found: noise1.png", "missing_texture"},
        {{0, 2},
         "Warning (see the Debug Log): 2 textures not found: noise0.png, noise2.png",
         "missing_textures"},
    };
    ASSERT_NO_FATAL_FAILURE(startShown());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string folder = home.path("scenes");
        ASSERT_TRUE(writeTexturedMeshes(folder, 3, 16));
        for (int i : c.missing) std::filesystem::remove(folder + "/noise" + std::to_string(i) + ".png");
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(folder + "/textured.tsscene")));
        frames(4);
        shot(c.shot);
        EXPECT_EQ(status().toStdString(), c.line);
        EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
        EXPECT_EQ(boxTitles(), std::vector<std::string>{});
    }
    // A scene whose textures are all there tells of none.
    ASSERT_TRUE(writeTexturedMeshes(home.path("scenes"), 3, 16));
    ASSERT_TRUE(
        app->sceneFiles().openSceneFile(QString::fromStdString(home.path("scenes") + "/textured.tsscene")));
    frames(4);
    EXPECT_FALSE(status().contains("not found")) << status().toStdString();
}

// What a load changed or left out, each told of in a warning in the Debug Log, is told on the
// status line too, in the warning colour: counted, the first of them named. A clean load tells
// nothing of the one before.
TEST_F(SceneLoadOnX, AScenesLoadWarningsAreCountedOnTheStatusLine) {
    // The sample's camera, exposing by its values with an ISO that cannot be.
    std::string exposed = testing::readFile(samplePath("cube.tsscene").toStdString());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"ISO=200.0;", "ISO=-120;"},
                                   {"  exposure=0;", "  exposure=1;"}}) {
        const size_t at = exposed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        exposed.replace(at, from.size(), to);
    }
    const std::string cube = testing::readFile(samplePath("cube.tsscene").toStdString());
    const std::string camera =
        "Camera 'camera' has an ISO of -120, with which its exposure makes the picture black, negative or far "
        "too bright; it renders without its exposure correction instead.";
    const struct {
        const char* name;
        std::string scene;
        std::string line;
        std::vector<std::string> logged;
    } cases[] = {
        {"an impossible exposure", exposed, "Loaded with a warning (see the Debug Log): " + camera, {camera}},
        {"and a colour mapping of no type",
         exposed + "SettingsColorMapping cm { type=42; }\n",
         "Loaded with 2 warnings (see the Debug Log): " + camera,
         {camera, "The scene's colour mapping cm has type 42, which is no colour mapping"}},
        {"a clean scene", cube, "", {}},
    };
    ASSERT_NO_FATAL_FAILURE(startShown());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.path("scenes") + "/warned.tsscene";
        testing::writeFile(path, c.scene);
        app->log().state.records.clear();
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(path)));
        frames(4);
        shot(c.line.empty() ? "load_without_warnings" : "load_warnings");
        // (The start's own notice, which waited for a load without warnings, may show then.)
        if (c.line.empty()) {
            EXPECT_FALSE(status().startsWith("Loaded with")) << status().toStdString();
            continue;
        }
        EXPECT_TRUE(status().startsWith(QString::fromStdString(c.line))) << status().toStdString();
        EXPECT_TRUE(window->statusArea()->shownStatusMessage().contains("(see the Debug Log)"))
            << window->statusArea()->shownStatusMessage().toStdString();
        EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
        for (const std::string& text : c.logged)
            EXPECT_NE(app->log().state.records.find(text), std::string::npos) << text;
        EXPECT_EQ(boxTitles(), std::vector<std::string>{});
    }
}

// On a machine without the sky tables (none is bundled) the showcase loads without a warning:
// its sun's colour from a black body, a close stand-in for the measured spectrum that nobody
// chose, is a note in the Debug Log. A Hosek sky drawn as the Preetham sky instead is not what
// its scene chose: that load warns.
TEST_F(SceneLoadOnX, TheShowcaseLoadsCleanWithoutSkyTablesAndAHosekSkyWarns) {
    const kxos::ScopedEnv noTables("KESTRIX_SKY_DATA", nullptr);
    ASSERT_NO_FATAL_FAILURE(startShown());
    const std::string none = "No sky data folder (KESTRIX_SKY_DATA is not set): ";
    app->log().state.records.clear();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("showcase.tsscene")));
    frames(4);
    shot("showcase_without_sky_tables");
    // (The start's own notice, which waited for a load without warnings, may show then.)
    EXPECT_FALSE(status().startsWith("Loaded with")) << status().toStdString();
    // (Each fallback is told once a run: its note may have come with an earlier test's load.)
    EXPECT_EQ(app->log().state.records.find("Preetham"), std::string::npos);

    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("sky_sample.tsscene")));
    frames(4);
    shot("hosek_sky_without_sky_tables");
    EXPECT_EQ(status().toStdString(), "Loaded with a warning (see the Debug Log): " + none +
                                          "the Hosek sky falls back to the Preetham sky");
    EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
    EXPECT_EQ(boxTitles(), std::vector<std::string>{});
}

// A load stopped after one of its textures was found missing leaves the empty scene: the
// status line says the load stopped, not that a texture of the scene given up is missing.
TEST_F(SceneLoadOnX, AStoppedLoadTellsNoneOfItsMissingTextures) {
    ASSERT_TRUE(writeTexturedMeshes(home.path("scenes"), 32, 1024));
    std::filesystem::remove(home.path("scenes") + "/noise0.png");
    ASSERT_NO_FATAL_FAILURE(startShown());
    EXPECT_TRUE(openStoppedAtTextures(home.path("scenes") + "/textured.tsscene", 200));
    frames(4);
    shot("stopped_with_missing_texture");
    EXPECT_EQ(status().toStdString(), "Scene load stopped.");
    EXPECT_EQ(boxTitles(), std::vector<std::string>{});
}

// A texture sequence missing its frames as the timeline moves on: one line gathers what the
// scene has missed so far, counted, naming the first. A passing message over it keeps its place
// while more frames are missed, and the line catches up once it shows again.
TEST_F(SceneLoadOnX, ASequenceMissingFramesGathersThemOnOneLine) {
    const std::string folder = home.path("scenes");
    std::filesystem::create_directories(folder + "/textures");
    // The sample's frames 0 to 10, of which only frame 0's file is there.
    {
        std::ifstream in(KESTRIX_SAMPLES_PATH "/image_sequence.tsscene");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string from : {"anim_end=2;", "List(List(0, 2))"}) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), from == "anim_end=2;" ? "anim_end=10;" : "List(List(0, 10))");
        }
        std::ofstream(folder + "/sequence.tsscene") << text;
    }
    std::filesystem::copy_file(KESTRIX_SAMPLES_PATH "/textures/sequence_0.png",
                               folder + "/textures/sequence_0.png");
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(folder + "/sequence.tsscene")));
    frames(4);
    EXPECT_FALSE(status().contains("not found")) << status().toStdString();
    nebx::Animation& tracks = app->timelineController().timeline().tracks;
    const auto toFrame = [&](int frame) {
        tracks.setTime(frame / 24.0, true);
        frames(2);
    };
    for (int frame = 1; frame <= 3; ++frame) toFrame(frame);
    EXPECT_EQ(status(),
              "Warning (see the Debug Log): 3 textures not found: sequence_1.png, sequence_2.png, "
              "sequence_3.png");
    const QString passing = QStringLiteral("Camera switched");
    window->statusArea()->showStatusMessage(passing, 60000);
    for (int frame = 4; frame <= 6; ++frame) {
        toFrame(frame);
        EXPECT_EQ(status().toStdString(), passing.toStdString()) << frame;
    }
    shot("sequence_missing_under_a_message");
    statusBar()->clearMessage();  // as the passing message's time ends
    frames(2);
    const QString gathered = QString::fromUtf8(
        "Warning (see the Debug Log): 6 textures not found: sequence_1.png, sequence_2.png, sequence_3.png, "
        "sequence_4.png, \u2026");
    EXPECT_EQ(status().toStdString(), gathered.toStdString());
    EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
    // Frames met before add nothing; the frame whose file is there neither.
    for (int frame : {2, 0}) toFrame(frame);
    EXPECT_EQ(status().toStdString(), gathered.toStdString());
    shot("sequence_missing_frames");
    EXPECT_EQ(boxTitles(), std::vector<std::string>{});
    // The next load starts afresh.
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(folder + "/sequence.tsscene")));
    frames(4);
    EXPECT_FALSE(status().contains("not found")) << status().toStdString();
}

// On an HDR display whose post-processing finds no memory for the new format, the switch the
// user turned on goes back off, as its button shows, and the status line says why in the
// warning colour; the settings file keeps the choice for the next start. With the memory back
// the switch works, and the choice is the user's again.
TEST_F(SceneLoadOnX, ARefusedHdrOutputIsToldAndItsSwitchShowsWhatIsInEffect) {
    struct HdrDisplay {
        HdrDisplay() { apply("1"); }
        ~HdrDisplay() { apply(nullptr); }
        static void apply(const char* value) {
            const kxos::ScopedEnv hdr("NEBX_SOFTGPU_HDR", value);
            softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
        }
    } display;
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_TRUE(app->sceneFiles().openSceneFile(samplePath("cube.tsscene")));
    frames(4);
    ASSERT_TRUE(app->renderer()->hdrOutput());
    nebx::AppRenderer* presentation = appRendererOf(*app->renderer());
    ASSERT_TRUE(presentation);
    QAction* button = window->settingsPopups()->hdr;
    ASSERT_TRUE(button);
    softgpu::Adapter* adapter = app->core()->tamiroCore()->devices()[0]->adapter.get();
    const auto local = softgpu::MemorySegmentGroup::Local;
    const uint64_t budget = adapter->budget(local);
    softgpu::VideoMemoryInfo info;
    ASSERT_EQ(adapter->queryVideoMemoryInfo(0, local, info), softgpu::kOk);

    adapter->setBudget(local, info.currentUsage);
    button->trigger();
    adapter->setBudget(local, budget);
    frames(2);
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(app->appProps()->hdrOn());
    EXPECT_FALSE(app->core()->postOption("hdr_on").toBool());
    EXPECT_EQ(presentation->backBufferFormat, 28) << "the swap chain keeps the format shown";
    EXPECT_TRUE(status().startsWith("Warning: HDR output stays off: not enough video memory"))
        << status().toStdString();
    EXPECT_TRUE(status().contains("the setting stays on for the next start")) << status().toStdString();
    EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
    shot("hdr_refused");
    app->saveSettings();
    {
        QSettings saved(settingsFilePath(), QSettings::IniFormat);
        EXPECT_TRUE(saved.value("Preferences/hdrOn").toBool());
    }

    button->trigger();
    frames(2);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(app->core()->postOption("hdr_on").toBool());
    EXPECT_EQ(presentation->backBufferFormat, 10);
    // The output is on now: the warning that it stays off goes, and comes back no more.
    EXPECT_FALSE(status().contains("HDR output stays")) << status().toStdString();
    window->statusArea()->showStatusMessage("Switched to camera 2", 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() != "Switched to camera 2"; }, 5000));
    EXPECT_FALSE(status().contains("HDR output stays")) << status().toStdString();
    button->trigger();
    frames(2);
    EXPECT_EQ(presentation->backBufferFormat, 28);
    // A save writes what differs from the file as this run read it: the file goes, so that
    // this one is written.
    std::filesystem::remove(settingsFilePath().toStdString());
    app->saveSettings();
    {
        QSettings saved(settingsFilePath(), QSettings::IniFormat);
        EXPECT_FALSE(saved.value("Preferences/hdrOn", true).toBool());
    }

    // Switched again before the refusal's pass has set the switch back, with the memory there
    // now: that last switch is in effect, and stays.
    adapter->setBudget(local, info.currentUsage);
    button->trigger();
    adapter->setBudget(local, budget);
    button->trigger();
    button->trigger();
    frames(2);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(app->appProps()->hdrOn());
    EXPECT_TRUE(app->core()->postOption("hdr_on").toBool());
    EXPECT_EQ(presentation->backBufferFormat, 10);
    EXPECT_FALSE(status().contains("HDR output stays")) << status().toStdString();
}

// The home window's New file opens the main window on an empty scene, whose load tells of its
// steps and its camera: the start's warning, which the home window hid, is there after it. A
// passing message of what the user does next (a camera switched to) shows for its time, and
// the warning then comes back to be read, in its colour.
TEST_F(SceneLoadOnX, AStartUpsWarningsOutlastTheHomeWindowsNewFileAndPassingMessages) {
    const std::string notFolder = home.path("config-file");
    {
        std::ofstream out(notFolder);
        out << "not a folder\n";
    }
    const kxos::ScopedEnv config("XDG_CONFIG_HOME", notFolder.c_str());
    const QString warning = QString::fromStdString(
        "The settings file " + notFolder + "/Kestrix/kestrix.ini cannot be written (Not a directory)");
    app = std::make_unique<TamiroApp>(windowServices());
    app->appProps()->setSkipHomeScreen(false);
    app->appProps()->setDenoiserChoice(1);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
    ASSERT_TRUE(window);
    QWidget* homeWindow = window->homeLink().homeWindow();
    ASSERT_TRUE(homeWindow);
    QAbstractButton* newFile = nullptr;
    for (QAbstractButton* b : homeWindow->findChildren<QAbstractButton*>())
        if (b->text().trimmed() == "New file") newFile = b;
    ASSERT_TRUE(newFile);
    newFile->click();
    ASSERT_NO_FATAL_FAILURE(showWindow());
    frames(4);
    EXPECT_TRUE(status().contains(warning)) << status().toStdString();

    const QString passing = "Switched to camera Original Camera";
    window->statusArea()->showStatusMessage(passing, 300);
    EXPECT_EQ(status(), passing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() != passing; }, 5000));
    frames(2);
    EXPECT_TRUE(status().contains(warning)) << status().toStdString();
    EXPECT_TRUE(statusBar()->styleSheet().contains("yellow")) << statusBar()->styleSheet().toStdString();
    shot("startup_warnings_after_new_file");
}

// Servers the user starts after a load failed (none start with the application) are told of:
// the message kept over the start-up's announcement is not kept over the user's own start.
TEST_F(SceneLoadOnX, ServersStartedByTheUserAfterAFailedLoadAreAnnounced) {
    const std::string broken = home.path("scenes") + "/broken.tsscene";
    {
        std::ofstream out(broken);
        out << "Node n { transform=\n";
    }
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_TRUE(serverStarts.empty());
    EXPECT_FALSE(app->sceneFiles().openSceneFile(QString::fromStdString(broken)));
    ASSERT_TRUE(status().startsWith("broken.tsscene could not be loaded")) << status().toStdString();
    // Live Link > Start server.
    app->onStartLiveLinkServer();
    ASSERT_EQ(serverStarts.size(), 1u);
    machine.live.running = true;
    machine.live.port = 7100;
    app->onIdleTick();
    shot("servers_started_after_a_failed_load");
    EXPECT_EQ(status().toStdString(), "Waiting for live link on port 7100 and 7101");
}

// The window manager's close of the window during a load comes once the whole load is over:
// not when the file's own read ends, before the scene-changes replay (whose box may run the
// events) or the fallback to the empty scene of a stopped load, where the close's question
// came inside them.
TEST_F(SceneLoadOnX, AWindowClosedDuringALoadClosesOnceTheWholeLoadIsOver) {
    const std::string scene = home.path("scenes") + "/many_meshes.tsscene";
    writeManyMeshes(scene, 250);
    const std::string changed = home.path("scenes") + "/changed.tsscene";
    writeManyMeshes(changed, 250);
    {
        // Not a scene-changes file: its replay raises a box.
        std::ofstream out(home.path("scenes") + "/changed.kestrix");
        out << "{ not json";
    }
    ASSERT_NO_FATAL_FAILURE(startShown());
    const struct {
        const char* name;
        const std::string* scene;
        bool stop;
    } rows[] = {{"a stopped load's fallback", &scene, true}, {"the scene-changes replay", &changed, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!window->isVisible()) ASSERT_NO_FATAL_FAILURE(showWindow());
        boxTitles().clear();
        CloseProbe probe(window, *app);
        bool asked = false;
        duringLoad([&](const QString& text) {
            if (!text.startsWith("Building acceleration structures 0/")) return false;
            // Seen before the load's own filter, which holds it.
            qApp->installEventFilter(&probe);
            EXPECT_TRUE(testing::sendWindowManagerClose(window->winId()));
            for (int i = 0; i < 500 && !probe.asked; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!probe.asked) QThread::msleep(5);
            }
            asked = probe.asked;
            if (row.stop) QTest::keyClick(window, Qt::Key_Escape);
            return true;
        });
        app->sceneFiles().openSceneFile(QString::fromStdString(*row.scene));
        endWatch();
        ASSERT_TRUE(asked) << "the window manager's close reached the program during the load";
        EXPECT_EQ(probe.closes, 0) << "held while the load ran";
        EXPECT_EQ(app->loadedScene().failed(), row.stop);
        if (!row.stop) EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error loading .kestrix file"});
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        qApp->removeEventFilter(&probe);
        EXPECT_EQ(probe.closes, 1) << "closed once the load was over";
        EXPECT_EQ(probe.closesDuringLoad, 0);
        EXPECT_FALSE(window->isVisible());
    }
}

}  // namespace
}  // namespace kestrix
