// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/path_tracing_kernels.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"

#include "src/ui/window/testdata/window_on_core.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "src/app/app_renderer_services.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix::testing {

// Sets up the static state that must be in place before an application is made: the hub's plugin
// folder and the preset download flag. Both outlive a single test, so TearDown puts them back.
void WindowOnCore::SetUp() {
    AppLoopTest::SetUp();
    const std::string module = PLUGSHELLS_MODULE;
    // Keeps what stands before the last "/plugins/": "/b/plugins/x/y.so" gives "/b". A path
    // without that part stays whole, as rfind then returns npos.
    m_plugins = module.substr(0, module.rfind("/plugins/"));
    // The pointer comes from a member, not from a local string, so it stays valid until TearDown
    // passes null.
    nebx::setHubPluginFolderForTesting(m_plugins.c_str());
    // The window's tests never fetch the presets from the maker's server.
    m_download = TamiroQMainWindow::downloadPresetsAtStart;
    TamiroQMainWindow::downloadPresetsAtStart = false;
}

// Takes things down in reverse order of their making. The present target goes while its viewport
// and the renderer still exist, and the test's own window goes before the application whose host
// and preferences it was built on. m_ownWindow is null unless startPresentingWindow ran.
void WindowOnCore::TearDown() {
    if (m_ownWindow) m_ownWindow->viewport().viewportWidget()->releasePresentTarget();
    m_ownWindow.reset();
    window = nullptr;
    app.reset();
    TamiroQMainWindow::downloadPresetsAtStart = m_download;
    nebx::setHubPluginFolderForTesting(nullptr);
    AppLoopTest::TearDown();
}

void WindowOnCore::startPresentingWindow(const std::function<void(TamiroQMainWindow&)>& beforeShow) {
    AppServices services = windowServices({.mainWindow = false});
    // The factory reads window when it is called, not when it is stored, so window has to be set
    // before the renderer is made.
    services.createRenderer = [this](qulonglong, int w, int h, const TsUtils::Table<int32_t>& requested) {
        return createAppRenderer(window->viewport().viewportWidget()->presentTarget(), w, h, requested);
    };
    app = std::make_unique<TamiroApp>(services);
    m_ownWindow = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
    window = m_ownWindow.get();
    if (beforeShow) beforeShow(*window);
    // The window is on screen before init, so that the present target belongs to an exposed window
    // when the renderer asks for it.
    ASSERT_NO_FATAL_FAILURE(showAt(1240, 680));
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    // The stand-in main window that start-up shows would cover the test's.
    app->mainWindow()->window()->hide();
}

// Here window can be the application's own main window, which the base's TearDown does not release
// since it looks at m_ownWindow only. The base then finds app already null, and its reset does
// nothing.
void PresentingWindowOnCore::TearDown() {
    if (window) window->viewport().viewportWidget()->releasePresentTarget();
    window = nullptr;
    app.reset();
    WindowOnCore::TearDown();
}

// Builds the services in layers: the real or recording set first, then the options' changes on
// top. Without mainWindow, the set's own createMainWindow stays in place.
AppServices WindowOnCore::windowServices(const WindowOnCoreOptions& options) {
    AppServices services;
    if (options.realCore) {
        services = realCoreServices(machine);
    } else {
        services = fakeAppServices(machine);
        services.idleTick = nullptr;
    }
    // Applies to the real core only; the recording set keeps its scene editing whatever
    // keepSceneEditing says.
    if (options.realCore && !options.keepSceneEditing) services.sceneEditing = nullptr;
    if (options.mainWindow)
        services.createMainWindow = [](TamiroApp& a) { return createTamiroMainWindow(a.windowHost()); };
    return services;
}

// A failed assertion ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. With
// mainWindow off, window stays null, and helpers that use it must not be called until the test
// sets it.
void WindowOnCore::startWindow(const WindowOnCoreOptions& options) {
    if (options.pathTracingKernels) {
        // The old exports go first, so that the kernels are registered into an empty place, and
        // before the application exists to use them.
        nebx::testing::unregisterPipelineExports();
        nebx::kernels::registerPathTracingKernels();
    }
    app = std::make_unique<TamiroApp>(windowServices(options));
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    if (options.realCore) {
        ASSERT_TRUE(app->core() && app->core()->tamiroCore());
    }
    if (!options.mainWindow) return;
    window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
    ASSERT_TRUE(window);
}

QString WindowOnCore::samplePath(const char* name) {
    return QString(KESTRIX_SAMPLES_PATH) + QLatin1Char('/') + QLatin1String(name);
}

bool WindowOnCore::openSample(const char* name) { return app->sceneFiles().openSceneFile(samplePath(name)); }

void WindowOnCore::showAt(int width, int height) {
    window->resize(width, height);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

void WindowOnCore::showWithSample(int width, int height, const char* sample, bool smallRender) {
    ASSERT_NO_FATAL_FAILURE(showAt(width, height));
    // Set on both sides of the load: before it for the frames that loading may render, after it so
    // that the value holds whatever the load did to the options.
    app->core()->setPostOption("denoiser_duration", 0.0);
    ASSERT_TRUE(openSample(sample));
    app->core()->setPostOption("denoiser_duration", 0.0);
    if (smallRender) renderSmall();
}

void WindowOnCore::showPanelsWindow(bool smallRender) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    ASSERT_NO_FATAL_FAILURE(showWithSample(1300, 760, "render_sample.tsscene", smallRender));
    frames(4);
}

void WindowOnCore::renderSmall() { app->onResolutionChange(320, 180, false, 0, 0, nullptr); }

void WindowOnCore::tickSmall() {
    renderSmall();
    for (int i = 0; i < 4; ++i) app->onIdleTick();
}

void WindowOnCore::copyRenderSample(const char* folder, QString& scene, QString& changes) {
    const QString path = QString::fromStdString(::testing::TempDir()) + QLatin1String(folder);
    QDir().mkpath(path);
    scene = path + "/render_sample.tsscene";
    changes = path + "/render_sample.kestrix";
    // QFile::copy does not overwrite, so a scene left by an earlier run would make the copy fail.
    // Removing a file that is not there does no harm.
    QFile::remove(scene);
    QFile::remove(changes);
    ASSERT_TRUE(QFile::copy(samplePath("render_sample.tsscene"), scene));
}

bool WindowOnCore::openForRenderJobs(const char* name) {
    if (!openSample(name)) return false;
    app->onResolutionChange(288, 162, false, 0, 0, nullptr);
    for (int i = 0; i < 8; ++i) app->onIdleTick();
    return true;
}

// Delivers at once only the events of that type posted to the links manager; other posted events
// stay queued.
void WindowOnCore::flush() {
    QCoreApplication::sendPostedEvents(&app->propertyLinks(), PropertyUILinksManager::kUpdateEvent);
}

// Asks done after each tick, never before the first. With 0 seconds it returns false without a
// tick. A tick that overruns the limit still gets its check, so a late success counts.
bool WindowOnCore::tickUntil(int seconds, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        app->onIdleTick();
        QCoreApplication::processEvents();
        if (done()) return true;
    }
    return false;
}

bool WindowOnCore::renderJobsDone() const {
    return app->tasks().records().empty() && app->offlineJobs().currentOfflineJob().state == kOfflineNone &&
           !app->offlineJobs().offlineSettingsActive();
}

// Passes once at least three samples are done: with 100 samples, 98 left gives 2 and goes on
// waiting, 97 left gives 3 and stops. The job is read anew at each check.
bool WindowOnCore::tickUntilJobSamples(int seconds) {
    return tickUntil(seconds, [&] {
        const OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
        return job.state == kOfflineRendering && job.samples - job.samplesLeft > 2;
    });
}

::testing::AssertionResult WindowOnCore::progressBlocksTheWindow() const {
    const TamiroRenderProgressDialog* progress = window->panels().renderSetup->progressDialog();
    if (!progress || !progress->isVisible())
        return ::testing::AssertionFailure() << "no progress window shows";
    // Being visible is not enough: the dialog must also be the active modal widget, or the window
    // would still take input.
    if (QApplication::activeModalWidget() != progress)
        return ::testing::AssertionFailure() << "the progress window does not block the window";
    return ::testing::AssertionSuccess();
}

QAction* WindowOnCore::shortcutAction(const QKeySequence& keys) const {
    QAction* found = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcut() == keys) found = a;
    return found;
}

void WindowOnCore::frames(int n) {
    for (int i = 0; i < n; ++i) {
        app->onIdleTick();
        QCoreApplication::processEvents();
    }
    QTest::qWait(80);
}

// Window 0 is the whole screen, so anything lying over the widget shows in the picture too.
QImage WindowOnCore::grabOnScreen(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

QImage WindowOnCore::viewportOnScreen(const char* shotsFolder, const QString& name) {
    QTest::qWait(150);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const QRect area(viewport->mapTo(window, QPoint()), viewport->size());
    const QImage image = window->screen()->grabWindow(window->winId()).toImage().copy(area);
    keepShot(image, shotsFolder, name);
    return image;
}

// An unset variable reads as empty and nothing is written. The folder must already exist, as
// saving does not make it, and a failed save goes unreported.
void WindowOnCore::keepShot(const QImage& image, const char* shotsFolder, const QString& name) {
    const QString folder = QString::fromLocal8Bit(qgetenv(shotsFolder));
    if (!folder.isEmpty()) image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void WindowOnCore::openSideTab(TamiroSideBar* bar, QStackedWidget* stack, TamiroTab* tab, const char* key) {
    // togglePin would unpin a bar that is already pinned, hence the check.
    if (!bar->isPinned()) bar->togglePin();
    const int index = bar->indexOfKey(QLatin1String(key));
    ASSERT_GE(index, 0) << key;
    bar->setCurrentIndex(index);
    stack->setCurrentWidget(tab);
    stack->show();
}

void WindowOnCore::openEachSettingsPopup(const std::function<void(TamiroToolDialog*, const char*)>& check) {
    SettingsPopups& p = *window->settingsPopups();
    // The action numbers index settingsActions(), so they follow the order in which
    // ToolBars::buildSettingsToolBar appends its entries.
    const struct {
        int action;
        TamiroToolDialog* popup;
        const char* name;
    } popups[3] = {
        {0, p.camera, "popup_camera"}, {1, p.navigation, "popup_navigation"}, {2, p.render, "popup_render"}};
    for (const auto& e : popups) {
        window->panels().toolBars->settingsActions()[e.action]->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(e.popup)) << e.name;
        QTest::qWait(100);
        check(e.popup, e.name);
    }
}

TamiroRenderStartDialog* WindowOnCore::openRenderSetup() {
    window->commands().action(36)->trigger();
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

QString WindowOnCore::rendersFolder() {
    const QString out = QString::fromStdString(home.path("renders"));
    QDir().mkpath(out);
    return out;
}

bool WindowOnCore::oiiotoolMissing() {
    return QStandardPaths::findExecutable(QStringLiteral("oiiotool")).isEmpty();
}

// A tool that does not start, runs past 30 seconds or exits with a code other than 0 gives an
// empty string, as does a successful run that prints nothing.
QString WindowOnCore::oiiotoolOutput(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("oiiotool"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Defined here because the header only declares QApplication, and unique_ptr needs the full type
// to delete it.
XcbApplication::~XcbApplication() = default;

void XcbApplication::SetUp() {
    // Qt picks its platform while QApplication is constructed, so the variable must be set first.
    qputenv("QT_QPA_PLATFORM", "xcb");
    m_argv[0] = m_name.data();
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members, as is the name that argv[0] points into.
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
}

void XcbApplication::TearDown() { m_app.reset(); }

}  // namespace kestrix::testing
