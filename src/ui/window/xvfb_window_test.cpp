// The main window on a real X server (Xvfb, started by the wrapper script): mapped, with its
// menus, status widgets and state tag on screen, and a viewport that paints a presented image
// scaled to its size.
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_hub.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include <QScreen>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/swap_chain.h"
#include "src/app/app_renderer_services.h"
#include "src/app/native_paths.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/file_text.h"
#include "src/viewport/app_renderer.h"
#include "src/gpu/command_wrapper.h"
#include "src/animation/camera_config.h"
#include "src/preferences/app_props.h"
#include "src/ui/cameras/camera_card.h"
#include "src/ui/cameras/camera_card_list.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/window/about_dialog.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/recent_files.h"
#include "src/ui/debug_log_window.h"
#include "sdkutils/log/log.h"
#include <QTextBrowser>
#include "src/ui/window/window_settings.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment = testing::registerXcbApplication("xvfb_test");

TEST(MainWindowOnX, MenusAndStatusWidgetsAreShown) {
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.resize(1240, 680);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.menuBar()->actions().size(), 8);
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_TRUE(window.statusArea()->isVisible());
    EXPECT_TRUE(window.statusArea()->stateTag()->isVisible());
    EXPECT_EQ(window.statusArea()->stateLabel()->text(), QString("RENDERING"));
    EXPECT_FALSE(window.statusArea()->progressBar()->isVisible());
    // The three figures with their disabled icon buttons, and the debug-log button; the button
    // that stops a scene load shows only during one.
    EXPECT_FALSE(window.statusArea()->loadStopButton()->isVisible());
    int figures = 0;
    for (QPushButton* b : window.statusArea()->findChildren<QPushButton*>()) {
        if (b == window.statusArea()->loadStopButton()) continue;
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->size(), QSize(20, 20));
        ++figures;
    }
    EXPECT_EQ(figures, 3);
    EXPECT_EQ(window.statusArea()->findChildren<QToolButton*>().size(), 1);
    // A menu opens on screen with its entries.
    QMenu* file = window.menuBar()->actions().first()->menu();
    file->popup(window.mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_GE(file->actions().size(), 13);
    file->hide();
    window.statusArea()->setProgress(500);
    EXPECT_TRUE(window.statusArea()->progressBar()->isVisible());
    window.statusArea()->progressBar()->setValue(1000);
    window.statusArea()->showStatusMessage(QString(), 0);
    window.statusArea()->showStatusMessage("done", 0);
    window.statusArea()->showStatusMessage(QString(), 0);
    EXPECT_FALSE(window.statusArea()->progressBar()->isVisible());
}

TEST(MainWindowOnX, TopBarToolBarsAndSideTabsAreShown) {
    AppProps appProps;
    SceneProps sceneProps;
    TamiroQMainWindow window(nullptr, &appProps, &sceneProps);
    window.panels().cameraOptionsPanel->connectOptions();
    window.resize(1400, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.panels().topBar->isVisible());
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_EQ(window.menuBar()->parentWidget(), window.panels().topBar);
    for (QToolBar* bar :
         {window.panels().toolBars->toolToolBar(), window.panels().toolBars->creationToolBar(),
          window.panels().toolBars->settingsToolBar()}) {
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->width(), 20);
    }
    // The bars sit between the two tab bars, below the top bar.
    SideTabs& w = *window.panels().sideTabs;
    EXPECT_TRUE(w.leftSideBar()->isVisible());
    EXPECT_TRUE(w.rightSideBar()->isVisible());
    EXPECT_EQ(w.leftSideBar()->count() + w.rightSideBar()->count(), 8);
    EXPECT_GE(window.panels().toolBars->toolToolBar()->mapTo(&window, QPoint()).y(),
              window.panels().topBar->geometry().bottom());
    EXPECT_LT(w.leftSideBar()->geometry().right(),
              window.panels().toolBars->toolToolBar()->mapTo(&window, QPoint()).x());
    for (TamiroSideBar* bar : {w.leftSideBar(), w.rightSideBar()})
        for (int i = 0; i < bar->count(); ++i) EXPECT_FALSE(bar->tabIcon(i).isNull()) << i;

    // The Camera tab pinned open: changing the field of view changes the focal length field.
    CameraOptionWidgets& camera = window.panels().cameraOptionsPanel->widgets();
    w.leftSideBar()->togglePin();
    w.leftSideBar()->setCurrentIndex(0);
    w.leftStack()->setCurrentIndex(0);
    QTest::qWait(50);
    ASSERT_TRUE(camera.fov->isVisible());
    camera.fov->setValue(60);
    const double focal = camera.focalLength->value();
    camera.fov->setValue(40);
    EXPECT_DOUBLE_EQ(sceneProps.camFov(), 40);
    EXPECT_GT(camera.focalLength->value(), focal + 5);  // a narrower view, a longer lens
    EXPECT_NEAR(camera.focalLength->value(), sceneProps.camFocalLengthMM(), 0.001);
    QTest::qWait(50);
    const QString shot = QString::fromLocal8Bit(qgetenv("KESTRIX_TOOLBARS_SHOT"));
    if (!shot.isEmpty()) window.screen()->grabWindow(window.winId()).save(shot);
}

TEST(MainWindowOnX, ViewportPaintsThePresentedImageScaled) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.resize(1240, 680);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TamiroViewportWidget* viewport = window.viewport().viewportWidget();
    ASSERT_GT(viewport->width(), 100);
    // Four quadrants at a quarter of the drawable size: red, white, blue, green.
    const int w = 160, h = 90;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint8_t c[4][3] = {{220, 30, 30}, {250, 250, 250}, {30, 30, 220}, {30, 200, 30}};
            const uint8_t* q = c[(bottom ? 2 : 0) + (right ? 1 : 0)];
            p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 255;
        }
    softgpu::PresentedImage image;
    image.width = w;
    image.height = h;
    image.rowPitch = w * 4;
    image.pixels = px.data();
    std::thread([&] { viewport->takeImage(image); }).join();
    QTest::qWait(50);
    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int sw = shot.width(), sh = shot.height();
    const struct {
        double fx, fy;
        QColor colour;
    } probes[] = {{0.25, 0.25, {220, 30, 30}}, {0.75, 0.25, {250, 250, 250}}, {0.25, 0.75, {30, 30, 220}},
                  {0.75, 0.75, {30, 200, 30}}, {0.05, 0.05, {220, 30, 30}},   {0.95, 0.95, {30, 200, 30}}};
    for (const auto& p : probes) {
        const QColor c = shot.pixelColor(int(p.fx * sw), int(p.fy * sh));
        EXPECT_NEAR(c.red(), p.colour.red(), 12) << p.fx << "," << p.fy;
        EXPECT_NEAR(c.green(), p.colour.green(), 12) << p.fx << "," << p.fy;
        EXPECT_NEAR(c.blue(), p.colour.blue(), 12) << p.fx << "," << p.fy;
    }
}

// The application on the recording stand-ins with the real presentation renderer presenting
// into the real window's viewport.
class ViewportOnX : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        AppServices services = testing::fakeAppServices(machine);
        services.idleTick = nullptr;
        services.createRenderer = [this](qulonglong, int w, int h, const TsUtils::Table<int32_t>& requested) {
            return createAppRenderer(window->viewport().viewportWidget()->presentTarget(), w, h, requested);
        };
        app = std::make_unique<TamiroApp>(services);
        window = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
        window->resize(1240, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        // The stand-in main window that start-up shows would cover the real one.
        app->mainWindow()->window()->hide();
        renderer = appRendererOf(*app->renderer());
        ASSERT_TRUE(renderer);
    }
    void TearDown() override {
        // No image may arrive once the window goes; the window goes before the application
        // whose log and renderer it uses.
        if (window) window->viewport().viewportWidget()->releasePresentTarget();
        window.reset();
        app.reset();
        AppLoopTest::TearDown();
    }
    // Clears the back buffer due now to the colour through the software GPU and presents it.
    void clearAndPresent(const float colour[4]) {
        const uint64_t before = window->viewport().viewportWidget()->presentedFrames();
        const uint32_t i = renderer->swapChain->getCurrentBackBufferIndex() % 2;
        nebx::CommandWrapper& c = *renderer->presentCommands;
        c.transition(renderer->backBuffers[i].resource, softgpu::ResourceStates::Present,
                     softgpu::ResourceStates::RenderTarget);
        c.list->clearRenderTargetView(renderer->backBuffers[i].view, colour, 0, nullptr);
        c.transition(renderer->backBuffers[i].resource, softgpu::ResourceStates::RenderTarget,
                     softgpu::ResourceStates::Present);
        c.execute();
        c.waitIdle();
        c.nextAllocator();
        renderer->swapChain->present(0, 0);
        for (int k = 0; k < 100 && window->viewport().viewportWidget()->presentedFrames() == before; ++k)
            QTest::qWait(10);
        QTest::qWait(60);
    }
    // What the screen shows at a point of the viewport.
    QColor onScreen(QPoint inViewport) {
        TamiroViewportWidget* v = window->viewport().viewportWidget();
        const QPoint at = v->mapTo(window.get(), inViewport);
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        return shot.pixelColor(at);
    }

    std::unique_ptr<TamiroQMainWindow> window;
    nebx::AppRenderer* renderer = nullptr;
};

TEST_F(ViewportOnX, ShowsAPresentedBackBufferAtItsPlaceAndTheNewSizeAfterAResize) {
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    // A resize after start-up brings the swap chain to the viewport's size.
    window->resize(1200, 660);
    QTest::qWait(100);
    const QSize first = viewport->devicePixelSize();
    ASSERT_GT(first.width(), 200);
    EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, uint64_t(first.width()));
    EXPECT_EQ(window->viewport().resolutionWidget()->viewportSize, first);
    EXPECT_NEAR(window->viewport().resolutionWidget()->ratioBox->value(), double(first.height()) / 720.0,
                1e-3);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    clearAndPresent(orange);
    EXPECT_EQ(viewport->latestImage().size(), first);
    const QPoint centre(viewport->width() / 2, viewport->height() / 2);
    for (const QPoint& p : {centre, QPoint(2, 2), QPoint(viewport->width() - 3, viewport->height() - 3)}) {
        const QColor c = onScreen(p);
        EXPECT_NEAR(c.red(), 255, 4) << p.x() << "," << p.y();
        EXPECT_NEAR(c.green(), 128, 4) << p.x() << "," << p.y();
        EXPECT_NEAR(c.blue(), 0, 4) << p.x() << "," << p.y();
    }
    // Just outside the viewport the window's own background shows.
    const QColor outside = onScreen(QPoint(viewport->width() / 2, -8));
    EXPECT_GT(std::abs(outside.red() - 255) + std::abs(outside.green() - 128), 40);

    window->resize(900, 560);
    QTest::qWait(100);
    const QSize second = viewport->devicePixelSize();
    ASSERT_NE(second, first);
    EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().width, uint64_t(second.width()));
    EXPECT_EQ(renderer->backBuffers[0].resource->getDesc().height, uint32_t(second.height()));
    const float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    clearAndPresent(teal);
    EXPECT_EQ(viewport->latestImage().size(), second);
    const QColor c = onScreen(QPoint(viewport->width() / 2, viewport->height() / 2));
    EXPECT_NEAR(c.red(), 0, 4);
    EXPECT_NEAR(c.green(), 128, 4);
    EXPECT_NEAR(c.blue(), 128, 4);
    window->screen()
        ->grabWindow(window->winId())
        .save(QString::fromLocal8Bit(qgetenv("KESTRIX_VIEWPORT_SHOT")));
}

// The Camera tab of the real window on the application: saved cameras made with the tab's
// button and a group made with its group button show as cards in the camera lister.
class CameraTabOnX : public testing::WindowOnCore {};

TEST_F(CameraTabOnX, SavedCamerasShowAsCardsInTheCameraLister) {
    ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
    ASSERT_NO_FATAL_FAILURE(showAt(1400, 860));
    SideTabs& w = *window->panels().sideTabs;
    w.leftSideBar()->togglePin();
    w.leftSideBar()->setCurrentIndex(0);
    w.leftStack()->setCurrentIndex(0);
    for (int i = 0; i < 3; ++i) w.createCamera()->click();
    w.createCameraGroup()->click();
    TamiroCameraGroupsList* panel = window->panels().cameraOptionsPanel->groupsList();
    panel->onCameraDroppedInGroup(app->editing().cameraConfigs()[2], -1, 0);
    QTest::qWait(100);
    ASSERT_EQ(panel->cameraCount(), 3);
    QPoint inside[3];
    for (int i = 0; i < 3; ++i) {
        nebx::CameraConfig* camera = app->editing().cameraConfigs()[i];
        TamiroCameraWidget* card = panel->listHolding(camera)->cardOf(camera);
        ASSERT_TRUE(card->isVisible()) << i;
        inside[i] = card->thumbnail()->mapTo(window, QPoint(70, 40));
        EXPECT_TRUE(w.cameraLister()->geometry().contains(
            w.cameraLister()->parentWidget()->mapFrom(window, inside[i])))
            << i;
    }
    // The cards' thumbnails are painted a moment after the cards are made, later on a loaded
    // machine: the screen is read again until all three show or a few seconds have passed
    // (the pixels are checked below, with what went wrong).
    QImage shot;
    (void)QTest::qWaitFor(
        [&] {
            shot = window->screen()->grabWindow(window->winId()).toImage();
            for (const QPoint& at : inside)
                if (shot.pixelColor(at) != QColor(Qt::black)) return false;
            return true;
        },
        5000);
    const QString path = QString::fromLocal8Bit(qgetenv("KESTRIX_CAMERA_TAB_SHOT"));
    if (!path.isEmpty()) shot.save(path);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shot.pixelColor(inside[i]), QColor(Qt::black)) << i;
    EXPECT_EQ(panel->listHolding(app->editing().cameraConfigs()[2])
                  ->cardOf(app->editing().cameraConfigs()[2])
                  ->nameLabel()
                  ->text(),
              "[F2] Camera 2");
}

// The window's Camera tab on the real renderer with the render sample: the field of view typed
// into it changes the image on screen, and Edit > Undo brings the first image back.
class CameraTabRenderOnX : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        startPresentingWindow([](TamiroQMainWindow& w) { w.panels().cameraOptionsPanel->connectOptions(); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openSample("render_sample.tsscene"));
        app->onResolutionChange(320, 180, false, 0, 0, nullptr);
        // Only the share of the cube's red is read: the software denoiser, which would take most
        // of every frame, stays off.
        app->core()->setPostOption("denoiser_duration", 0.0);
    }
    // The viewport as the screen shows it after a restarted accumulation of that many frames.
    QImage shown(int frames, const char* name) {
        for (int i = 0; i < frames; ++i) {
            app->frameLoop().renderFrame();
            QCoreApplication::processEvents();
        }
        return viewportOnScreen("KESTRIX_CAMERA_TAB_SHOTS", name);
    }
    // The share of the viewport's pixels that are the cube's red.
    static double redShare(const QImage& image) {
        int red = 0, all = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
                ++all;
            }
        return all ? double(red) / all : 0.0;
    }
};

TEST_F(CameraTabRenderOnX, TheFieldOfViewTypedInTheTabChangesTheViewAndUndoBringsItBack) {
    SideTabs& w = *window->panels().sideTabs;
    CameraOptionWidgets& camera = window->panels().cameraOptionsPanel->widgets();
    w.leftSideBar()->togglePin();
    w.leftSideBar()->setCurrentIndex(0);
    w.leftStack()->setCurrentIndex(0);
    QTest::qWait(50);
    ASSERT_TRUE(camera.fov->isVisible());
    EXPECT_NEAR(camera.fov->value(), 45.0, 1e-3) << "the tab shows the scene's camera";
    const double first = redShare(shown(16, "first"));
    ASSERT_GT(first, 0.05) << "the cube is on screen";

    const double focal = camera.focalLength->value();
    camera.fov->setValue(25.0);
    EXPECT_GT(camera.focalLength->value(), focal + 10.0);
    const double narrow = redShare(shown(16, "fov-25"));
    EXPECT_GT(narrow, first * 1.8) << "a narrower view shows the cube larger";

    QAction* undo = window->commands().action(30);
    ASSERT_TRUE(undo);
    undo->trigger();
    EXPECT_NEAR(camera.fov->value(), 45.0, 1e-3);
    EXPECT_NEAR(redShare(shown(16, "undone")), first, first * 0.1);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Closing the program and starting it again on a real X server: the window comes back with its
// size, its place on the screen, the pinned side bars, the key the user chose and the recent files.
class WindowStateOnX : public testing::WindowOnCore {
protected:
    TamiroQMainWindow& start(bool realCore = false) {
        app = std::make_unique<TamiroApp>(windowServices({.realCore = realCore}));
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
};

TEST_F(WindowStateOnX, ClosingAndRestartingRestoresSizePlacePinsKeyAndRecentFiles) {
    const QString scene = QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bool leftPinned = false, rightPinned = false;
    {
        TamiroQMainWindow& window = start();
        window.resize(1250, 720);
        window.move(screen.topLeft() + QPoint(70, 45));
        QTest::qWait(100);
        SideTabs& w = *window.panels().sideTabs;
        w.leftSideBar()->togglePin();
        leftPinned = w.leftSideBar()->isPinned();
        rightPinned = w.rightSideBar()->isPinned();
        app->commandShortcuts().inForce[27] = int(Qt::Key_K) | int(Qt::ControlModifier);
        window.commands().setShortcut(27, app->commandShortcuts().inForce[27]);
        window.windowSettings().recentList(0)->add(scene);
        ASSERT_EQ(window.size(), QSize(1250, 720));
        app.reset();
    }
    TamiroQMainWindow& window = start();
    QTest::qWait(100);
    EXPECT_EQ(window.size(), QSize(1250, 720));
    EXPECT_EQ(window.pos(), screen.topLeft() + QPoint(70, 45));
    EXPECT_TRUE(screen.contains(window.frameGeometry().topLeft()));
    EXPECT_EQ(window.panels().sideTabs->leftSideBar()->isPinned(), leftPinned);
    EXPECT_EQ(window.panels().sideTabs->rightSideBar()->isPinned(), rightPinned);
    EXPECT_EQ(app->commandShortcuts().inForce[27], int(Qt::Key_K) | int(Qt::ControlModifier));
    ASSERT_EQ(window.menuBar()->recentFilesMenu()->actions().size(), 1);
    EXPECT_EQ(window.menuBar()->recentFilesMenu()->actions()[0]->text(), QString("&1 render_sample.tsscene"));
    EXPECT_EQ(window.menuBar()->recentFilesMenu()->actions()[0]->toolTip(), scene);
    const QString shot = QString::fromLocal8Bit(qgetenv("KESTRIX_WINDOW_STATE_SHOT"));
    if (!shot.isEmpty()) window.screen()->grabWindow(0).save(shot);
}

// A scene at a path whose bytes are not UTF-8 (Latin-1 "caf\xE9"), opened on the real renderer, is
// in File > Recent Files after a restart under its readable name and opens again from there.
TEST_F(WindowStateOnX, AScenePathNotUtf8OpensAgainFromRecentFilesAfterARestart) {
    QTemporaryDir folder;
    const QByteArray bytes = QFile::encodeName(folder.path()) + "/caf\xE9.tsscene";
    const testing::FileCopyAtBytes copy(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene",
                                        bytes.toStdString());
    ASSERT_TRUE(copy.made());
    const QString scene = pathFromBytes(bytes);
    {
        TamiroQMainWindow& window = start(true);
        window.resize(1100, 640);
        ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
        app.reset();
    }
    TamiroQMainWindow& window = start(true);
    window.resize(1100, 640);
    QMenu* recent = window.menuBar()->recentFilesMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    QAction* entry = recent->actions()[0];
    EXPECT_EQ(entry->text(), QString::fromUtf8("&1 caf\xC3\xA9.tsscene"));
    // The menu as the user picks from it.
    const QString shots = QString::fromLocal8Bit(qgetenv("KESTRIX_AUX_WINDOW_SHOTS"));
    recent->popup(window.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
    QTest::qWait(200);
    if (!shots.isEmpty()) window.screen()->grabWindow(0).save(shots + "/recent_latin1_menu.png");
    recent->hide();
    entry->trigger();
    frames(6);
    EXPECT_EQ(pathToBytes(app->sceneProps()->filenameScene()), bytes);
    EXPECT_FALSE(app->loadedScene().failed());
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Morvek Kestrix - caf\xC3\xA9.tsscene"));
    EXPECT_EQ(window.windowSettings().recentList(0)->entries, QStringList({scene}));
    if (!shots.isEmpty()) window.screen()->grabWindow(0).save(shots + "/recent_latin1_opened.png");
}

// About and the Debug Log window as they show on screen: the green program icon and the white
// version text in About; the log's records in their level colours.
TEST_F(WindowStateOnX, AboutAndTheDebugLogShowTheirContents) {
    TamiroQMainWindow& window = start();
    window.showAboutDialog();
    QDialog* about = window.panels().about->dialog();
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    QTest::qWait(200);
    const QImage aboutShot = about->grab().toImage();
    const QString dir = QString::fromLocal8Bit(qgetenv("KESTRIX_AUX_WINDOW_SHOTS"));
    if (!dir.isEmpty()) aboutShot.save(dir + "/about.png");
    int green = 0, white = 0;
    for (int y = 0; y < aboutShot.height(); ++y)
        for (int x = 0; x < aboutShot.width(); ++x) {
            const QColor c = aboutShot.pixelColor(x, y);
            green += c.green() > 120 && c.red() < 80 && c.blue() < 110 ? 1 : 0;
            white += c.red() > 220 && c.green() > 220 && c.blue() > 220 ? 1 : 0;
        }
    EXPECT_GT(green, 300) << "the program icon";
    EXPECT_GT(white, 100) << "the texts";
    about->hide();

    logError("render device lost <gpu 0>");
    logWarning("slow disk");
    window.assetBrowser()->showDebugLog();
    DebugLogWindow* log = window.assetBrowser()->debugLog();
    ASSERT_TRUE(log);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    // This screen holds the log's own size.
    EXPECT_EQ(log->size(), QSize(1060, 800));
    EXPECT_TRUE(log->screen()->availableGeometry().contains(log->geometry()));
    log->refresh();
    QTest::qWait(200);
    EXPECT_TRUE(log->view()->toPlainText().contains("render device lost <gpu 0>"));
    const QImage logShot = log->grab().toImage();
    if (!dir.isEmpty()) logShot.save(dir + "/debug_log.png");
    int reddish = 0;
    for (int y = 0; y < logShot.height(); ++y)
        for (int x = 0; x < logShot.width(); ++x) {
            const QColor c = logShot.pixelColor(x, y);
            reddish += c.red() > 150 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
        }
    EXPECT_GT(reddish, 20) << "the error record in its colour";
}

}  // namespace
}  // namespace kestrix
