// Tests: the application on the real renderer core (software GPU), with the real main window as
// its main window, so that the application's calls reach the window's panels and the panels'
// edits reach the core. Samples open through the application's own file flow. The options
// cover what the window's tests need besides: the recording stand-ins instead of the core, the
// stand-in scene editing kept, the path tracer's kernels, no main window of the application's.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "src/app/testdata/app_loop_support.h"
#include "src/ui/window/tamiro_main_window.h"

class QAction;
class QApplication;
class QKeySequence;
class QWidget;

class QStackedWidget;

namespace kestrix {
class TamiroRenderStartDialog;
class TamiroSideBar;
class TamiroTab;
class TamiroToolDialog;
}  // namespace kestrix

namespace kestrix::testing {

struct WindowOnCoreOptions {
    // The real renderer, hub and devices; off, the recording stand-ins journal the calls.
    bool realCore = true;
    // The stand-in scene editing kept on the real core; dropped, edits reach the core's scene.
    bool keepSceneEditing = false;
    // The path tracer's kernels registered afresh, whatever an earlier test left registered.
    bool pathTracingKernels = false;
    // The real main window as the application's; off, a test that needs one makes its own.
    bool mainWindow = true;
};

class WindowOnCore : public AppLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The services startWindow starts the application on, for tests that start it themselves.
    AppServices windowServices(const WindowOnCoreOptions& options = {});
    // The application started with its idle timer stopped (the tests tick it), and its main
    // window in window.
    void startWindow(const WindowOnCoreOptions& options = {});
    // The application on the real core with a window of the test's own whose viewport shows
    // what the renderer presents (the application's own main window hidden), 1240 x 680 on
    // screen; beforeShow runs on the window before it is shown. TearDown releases both.
    void startPresentingWindow(const std::function<void(TamiroQMainWindow&)>& beforeShow = {});
    bool openSample(const char* name);
    // The started window on screen at that size with the sample open, without the software
    // denoiser, which would take most of every frame and which the panels' tests need none of.
    // A small render keeps the frames quick: the viewport scales it up, and a test that reads
    // the render's own pixels (an overlay's line widths) asks for the viewport's size instead.
    void showWithSample(int width, int height, const char* sample, bool smallRender = true);
    // The window started and shown as the panels' tests look at it: 1300 x 760 on the render
    // sample, its first frames shown.
    void showPanelsWindow(bool smallRender = true);
    // The started window shown at that size on screen, once the platform exposes it.
    void showAt(int width, int height);
    // The render size the panels' tests render at while the viewport scales it up.
    void renderSmall();
    // The idle ticks that carry a load through, at the small render size, which is quick.
    void tickSmall();
    static QString samplePath(const char* name);
    // The render sample copied afresh into `folder` under the test's temporary folder, so that
    // its scene-changes file, removed, is written there: the copy's path and the changes file's.
    void copyRenderSample(const char* folder, QString& scene, QString& changes);
    // A sample opened for the render jobs' tests: the jobs render at their own sizes, and a
    // small viewport keeps the frames around them quick.
    bool openForRenderJobs(const char* name);
    // The deferred update of every bound editor.
    void flush();
    // The window's action under those keys (the last that findChildren lists); null without one.
    QAction* shortcutAction(const QKeySequence& keys) const;
    // The application's own frames, n of them (render, present, statistics), then a moment
    // for the window system to show them.
    void frames(int n);
    // Idle ticks, each with the events it posts, until done holds; false when the seconds run
    // out first.
    bool tickUntil(int seconds, const std::function<bool()>& done);
    // No render task queued, no offline job and no offline render settings in force.
    bool renderJobsDone() const;
    // Idle ticks until the offline job renders past its first samples; false when the seconds
    // run out first.
    bool tickUntilJobSamples(int seconds = 60);
    // The render setup's progress window on screen and blocking the window, as during a still.
    ::testing::AssertionResult progressBlocksTheWindow() const;
    // What the screen shows of a widget.
    static QImage grabOnScreen(QWidget* w);
    // The viewport as the screen shows it, after a moment for the window system to show it.
    // The folder that the environment variable shotsFolder names, when it names one, keeps it
    // as <name>.png.
    QImage viewportOnScreen(const char* shotsFolder, const QString& name);
    // The picture kept as <name>.png in the folder that the environment variable names, if any.
    static void keepShot(const QImage& image, const char* shotsFolder, const QString& name);
    // The side bar pinned open on the tab of that key, its stack showing the tab.
    static void openSideTab(TamiroSideBar* bar, QStackedWidget* stack, TamiroTab* tab, const char* key);
    // The bar's settings pop-ups (camera, navigation, render), each opened from its button in
    // turn and on screen when check runs on it with its name.
    void openEachSettingsPopup(const std::function<void(TamiroToolDialog* popup, const char* name)>& check);
    // The render setup as the window's command opens it; null unless it shows.
    TamiroRenderStartDialog* openRenderSetup();
    // Where the render jobs' tests let the jobs write, made.
    QString rendersFolder();
    static bool oiiotoolMissing();
    // What oiiotool prints for the arguments; empty when it cannot run or fails.
    static QString oiiotoolOutput(const QStringList& arguments);

    TamiroQMainWindow* window = nullptr;

private:
    std::unique_ptr<TamiroQMainWindow> m_ownWindow;
    std::string m_plugins;
    bool m_download = true;
};

// The window's tests on X whose main window presents the renders on screen: its present target
// is released before the application (and its renderer) goes.
class PresentingWindowOnCore : public WindowOnCore {
protected:
    void TearDown() override;
};

// The application object of a test program on a real X server, which its script starts: the
// programs that show windows register it as their global environment (registerXcbApplication).
// The name is argv[0].
class XcbApplication : public ::testing::Environment {
public:
    explicit XcbApplication(std::string name) : m_name(std::move(name)) {}
    ~XcbApplication() override;
    void SetUp() override;
    void TearDown() override;

private:
    std::string m_name;
    char* m_argv[2] = {nullptr, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

// Registers the program's application on the X server as its global environment.
inline ::testing::Environment* registerXcbApplication(const char* name) {
    return ::testing::AddGlobalTestEnvironment(new XcbApplication(name));
}

}  // namespace kestrix::testing
